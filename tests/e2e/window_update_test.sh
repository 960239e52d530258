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

published_digest=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["sha256"])' \
  "$E2E_SCRATCH/www/updates/launcher/desktop/launcher.json")

session_start "$E2E_LAUNCHER" "$E2E_APPDATA" "$shots"
session_open
session_update_check
session_update_apply
[ "$(sha256sum "$E2E_LAUNCHER" | cut -d' ' -f1)" = "$published_digest" ] ||
  session_fail "the installed launcher is not the published executable"
relaunched=$SESSION_PID
session_stop
window_wait 60 bash -c "! kill -0 $relaunched 2>/dev/null" || session_fail "it did not close"

echo "step: the next start finds the launcher current"
session_start "$E2E_LAUNCHER" "$E2E_APPDATA" "$shots"
session_open
session_update_check
[ "$(session_update_sequence)" = 5 ] || session_fail "the accepted state is not the publication"
echo "window update: every step passed; screenshots in $shots"
