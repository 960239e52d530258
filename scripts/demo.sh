#!/usr/bin/env bash
# The launcher's main job, shown on a fresh Debian 12 (run as root):
#   1. installs what it needs (scripts/setup.sh) and builds the test flavour (preset "demo");
#   2. writes a signed sample distribution (a game release whose small client confirms its start,
#      a French news feed with PNG, JPEG and WebP pictures, a newer launcher publication) and a
#      certificate authority with the certificate of dist.tarnwhistle.test;
#   3. serves it with nginx over HTTPS on a free loopback port, with its own configuration in a
#      scratch folder (never the system's nginx service);
#   4. starts tarnwhistle-launcher-test against it, with LOCALAPPDATA in the scratch folder.
# With a display ($DISPLAY) the window opens for you: install, play, refresh the news, check for
# a launcher update; the demo ends when the launcher closes. Without one (a server, a container),
# the same runs under Xvfb: a short scripted session drives the page (install with its progress,
# news refresh, launcher update check and apply with the relaunched window, play) and saves
# screenshots, whose folder it prints.
# Every process it starts is stopped when it ends, however it ends.
#
# Settings: TW_DEMO_DIR, the scratch folder (default /tmp/tarnwhistle-demo, made anew each run);
# TW_DEMO_HEADLESS=1 runs the scripted session even with a display.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

bash scripts/setup.sh
build=$repo/build/demo
launcher=$build/src/main/tarnwhistle-launcher-test

source scripts/demo/server.sh
source scripts/demo/window.sh
source scripts/demo/session.sh

scratch=${TW_DEMO_DIR:-/tmp/tarnwhistle-demo}
shots=$build/screenshots
www=
cleanup() {
  session_stop
  session_end_processes
  demo_server_stop
  window_display_stop
  if [ -n "$www" ] && [ "$www" != "$scratch/www" ]; then
    rm -rf "$www"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

rm -rf "$scratch" "$shots"
mkdir -p "$scratch" "$shots"
# nginx's unprivileged worker reads the distribution; the launcher's folders stay private. A
# scratch folder inside a private one (mktemp -d, /root) is out of the worker's reach whatever
# its own mode: the distribution is then served from a folder of its own that the worker can reach.
chmod 0755 "$scratch"
www=$scratch/www
if ! demo_worker_can_reach "$scratch"; then
  www=$(mktemp -d /tmp/tarnwhistle-demo-www.XXXXXX)
  chmod 0755 "$www"
  if ! demo_worker_can_reach "$www"; then
    echo "demo: nginx's worker (user $DEMO_SERVER_WORKER) can reach neither $scratch nor $www:" \
      "a folder above them is closed to other users; set TW_DEMO_DIR to a folder it can reach" >&2
    exit 2
  fi
  echo "demo: nginx's worker (user $DEMO_SERVER_WORKER) cannot pass a folder above $scratch;" \
    "the distribution is served from $www"
fi

echo "demo: building the test flavour (preset demo)"
cmake --preset demo >/dev/null
cmake --build --preset demo --target tarnwhistle-launcher-test tw_demo_distribution
"$build/tools/demo_distribution/tw_demo_distribution" --out "$www" \
  --key "$build/config/test/release_private_key.pem" --launcher "$launcher" --tls "$scratch/tls"
# Slow enough for the install's progress to be seen: 24 MiB at 4 MiB/s.
demo_server_start "$www" "$scratch/tls" "$scratch/nginx" 4m
echo "demo: https://dist.tarnwhistle.test served by nginx on 127.0.0.1:$DEMO_SERVER_PORT"
demo_server_env "$scratch/tls"

mkdir -m 0700 -p "$scratch/runtime" "$scratch/appdata"
export XDG_RUNTIME_DIR=$scratch/runtime XDG_CACHE_HOME=$scratch/cache
export XDG_CONFIG_HOME=$scratch/config NO_AT_BRIDGE=1
# The demo's game client ends a few seconds after it has confirmed its start.
export TW_FAKE_CLIENT_LIFETIME_MS=5000
# The launcher runs from where Setup installs it, so an update never replaces the build's own.
installed=$(session_installed_launcher "$launcher" "$scratch/appdata")

if [ -n "${DISPLAY:-}" ] && [ "${TW_DEMO_HEADLESS:-0}" != 1 ]; then
  echo "demo: the launcher window opens on $DISPLAY; close it (or press Jouer) to end the demo"
  session_start "$installed" "$scratch/appdata" "$shots"
  code=0
  wait "$SESSION_PID" || code=$?
  SESSION_PID=
  echo "demo: the launcher closed with code $code"
  # A launcher update relaunches the launcher, and play starts the game: the demo lasts until
  # they have ended too.
  until session_none_running; do
    sleep 1
  done
  exit 0
fi

echo "demo: no display: a virtual one (Xvfb) and a scripted session"
window_display_start "$scratch/display"
session_start "$installed" "$scratch/appdata" "$shots"
session_open
session_install
session_refresh_news
session_update_check
# Before any update the launcher runs its own publication, sequence 4.
before=$(session_update_sequence)
before=${before:-4}
session_update_apply
# Every build of this launcher is version 2.1.0, so the update box shows the same version before
# and after: what the update changed is the accepted publication's sequence.
echo "demo: the launcher was updated: publication sequence $before -> $(session_update_sequence);" \
  "the version stays 2.1.0"
session_launch
echo "demo: done. Screenshots: $shots"
