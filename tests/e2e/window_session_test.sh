#!/usr/bin/env bash
# The real launcher window driven through its page, against the demo distribution served by
# nginx over HTTPS on loopback, under a virtual display: the window opens with the news; install
# with byte progress; verify; a damaged file is found by verify and mended by repair; the news
# refresh caches every picture as PNG; play starts the game client, which confirms its start, and
# the launcher ends with code 0. Screenshots of each step go to the folder given.
#
#   window_session_test.sh <launcher> <tw_demo_distribution> <release private key> <screenshots>
set -euo pipefail
cd "$(dirname "$0")/../.."
launcher=$1 generator=$2 key=$3 shots=$4

source tests/e2e/window_fixture.sh
e2e_setup "$launcher" "$generator" "$key" "$shots"

# The payload file the test damages, and its signed digest.
data=data/parcours-landes.bin
signed_digest=$(python3 -c '
import json, sys
files = json.load(open(sys.argv[1]))["files"]
print(next(f["sha256"] for f in files if f["path"] == sys.argv[2]))' \
  "$E2E_SCRATCH/www/updates/game/desktop/manifest.json" "$data")
# The installed copy of that file in the latest generation.
installed_file() {
  python3 - "$(game_root)" "$data" <<'PY'
import json, pathlib, sys
root = pathlib.Path(sys.argv[1])
latest = sorted((root / "state").glob("[0-9]" * 16 + ".json"))[-1]
print(root / "versions" / json.load(open(latest))["active"] / "payload" / sys.argv[2])
PY
}
installed_digest() { sha256sum "$(installed_file)" | cut -d' ' -f1; }

session_start "$E2E_LAUNCHER" "$E2E_APPDATA" "$shots"
session_open
session_install
[ "$(installed_digest)" = "$signed_digest" ] || session_fail "the installed file is not the signed one"

echo "step: verify the installation"
generations=$(session_generations)
session_game_operation verify
session_shot verified
[ "$(session_generations)" -eq "$generations" ] || session_fail "verify changed the installation"

echo "step: a damaged file: verify finds it, repair mends it"
printf 'damaged' | dd of="$(installed_file)" bs=1 seek=4096 conv=notrunc status=none
session_game_operation verify
session_shot damage-found
session_game_operation repair
session_shot repaired
[ "$(installed_digest)" = "$signed_digest" ] || session_fail "repair did not restore the file"

session_refresh_news
python3 - "$(news_cache)" <<'PY' || session_fail "the news cache does not hold every article with its picture"
import json, sys
cache = json.load(open(sys.argv[1], encoding="utf-8"))
articles = cache["articles"]
assert len(articles) == 4, len(articles)
pictures = [a["image"] for a in articles if a["image"]]
assert len(pictures) == 3 and all(p.startswith("data:image/png;base64,") for p in pictures), pictures
PY

session_launch
echo "window session: every step passed; screenshots in $shots"
