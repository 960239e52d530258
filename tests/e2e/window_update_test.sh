#!/usr/bin/env bash
# The launcher's self-update through its real window, against the demo distribution (a newer
# publication of the same version with a higher sequence): the check finds it, apply closes the
# launcher with code 0, the helper puts the published executable in place and relaunches it, the
# relaunched launcher acknowledges once its page runs, and the next start's check finds it
# current. Screenshots of each step go to the folder given.
#
#   window_update_test.sh <launcher> <tw_demo_distribution> <release private key> <screenshots>
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/e2e/window_fixture.sh
e2e_setup "$@"
shots=$4

bootstrap_file() {  # the first file of that name under the launcher's own folder
  find "$E2E_APPDATA/TarnwhistleLauncher" -name "$1" -type f 2>/dev/null | head -n 1
}
published_digest=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["sha256"])' \
  "$E2E_SCRATCH/www/updates/launcher/desktop/launcher.json")

session_start "$E2E_LAUNCHER" "$E2E_APPDATA" "$shots"
session_open
session_update_check

echo "step: apply the launcher update: the launcher closes, the new one opens and confirms"
first=$SESSION_PID
window_click configuration
session_settle 1
window_scroll_to_end
window_click update-apply
window_wait 300 bash -c "! kill -0 $first 2>/dev/null" ||
  session_fail "the launcher did not close for its update"
code=0
wait "$first" || code=$?
SESSION_PID=
[ "$code" -eq 0 ] || session_fail "the launcher closed with code $code for its update"
window_wait 300 bash -c "[ -n \"\$(find '$E2E_APPDATA/TarnwhistleLauncher' -name 'ack-*.json')\" ]" ||
  session_fail "the relaunched launcher never acknowledged"
[ "$(sha256sum "$E2E_LAUNCHER" | cut -d' ' -f1)" = "$published_digest" ] ||
  session_fail "the installed launcher is not the published executable"
window_wait 120 window_page_painted || session_fail "the relaunched window never painted"
session_settle 2
session_shot relaunched
# The relaunched launcher is the helper's child, not ours: found by its installed executable.
relaunched=
for pid in $(session_processes); do
  if [ "$(readlink "/proc/$pid/exe")" = "$E2E_LAUNCHER" ]; then
    relaunched=$pid
  fi
done
[ -n "$relaunched" ] || session_fail "the relaunched launcher is not running"
kill "$relaunched"
window_wait 60 bash -c "! kill -0 $relaunched 2>/dev/null" || session_fail "it did not close"

echo "step: the next start finds the launcher current"
session_start "$E2E_LAUNCHER" "$E2E_APPDATA" "$shots"
session_open
session_update_check
python3 - "$(bootstrap_file launcher-state.json)" <<'PY' || session_fail "the accepted state is not the publication"
import json, sys
assert json.load(open(sys.argv[1]))["sequence"] == 5
PY
echo "window update: every step passed; screenshots in $shots"
