#!/usr/bin/env bash
# Installs the page tests' Node packages from the committed lock file. Idempotent: npm ci runs only
# when the installed tree does not come from the current lock file.
set -euo pipefail
cd "$(dirname "$0")/../tests/ui"

stamp=node_modules/.tw-lock.sha256
want=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
  exit 0
fi
npm ci --ignore-scripts --no-audit --no-fund --loglevel=error
echo "$want" >"$stamp"
