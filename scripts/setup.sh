#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the benchmarks, the window and the demo
# need.
# Idempotent: packages already present are left alone, and apt's lists are refreshed only when
# something is missing. Run as root on Debian 12.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libfmt-dev libssl-dev libcurl4-openssl-dev zlib1g-dev
  libpng-dev libjpeg62-turbo-dev libwebp-dev libicu-dev libbrotli-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  clang-19 libclang-rt-19-dev
  zip unzip curl openssl python3 nodejs xvfb xauth chromium desktop-file-utils libglib2.0-bin dash
  nginx xdotool imagemagick
  # A game root on a partition whose owners and modes come from its mount options.
  ntfs-3g
  # The page's sans-serif fallback: narrow enough that the brand fits its sidebar at the page's
  # sizes, in Chromium and in the window alike.
  fonts-crosextra-carlito
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# Node 20 may come with the machine outside dpkg; only ask apt for it when no node is on PATH.
if command -v node >/dev/null 2>&1; then
  missing=("${missing[@]/nodejs}")
fi
read -r -a missing <<<"${missing[*]}"

if ((${#missing[@]})); then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: missing packages (${missing[*]}); run this script as root" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  # Packages such as nginx start their system service when installed; the demo and the tests
  # run their own server instead, so no service is started while installing (policy-rc.d).
  policy=/usr/sbin/policy-rc.d
  added_policy=
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' >"$policy"
    chmod 0755 "$policy"
    added_policy=1
    trap 'rm -f "$policy"' EXIT
  fi
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
  if [ -n "$added_policy" ]; then
    rm -f "$policy"
    trap - EXIT
  fi
fi

# The page tests' Node packages, pinned by tests/ui/package-lock.json.
bash "$(dirname "$0")/ui-deps.sh"
