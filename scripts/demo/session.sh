# The scripted session in the launcher's real window: each step clicks what a person would click,
# waits for what the launcher leaves in its folders, and saves a screenshot. Sourced by
# scripts/demo.sh and by the end-to-end tests, after server.sh and window.sh.
#
#   session_start <launcher executable> <LOCALAPPDATA> <screenshots folder> [arguments...]
#   session_open, session_install, session_refresh_news, session_update_check,
#   session_update_apply, session_launch ...
#   session_stop     ends a launcher that is still running (safe to call twice)
#
# Every wait is bounded generously for something that happens anyway; a step that does not
# happen fails with what it waited for. The pauses before screenshots only let the page's
# 500 ms polling catch up, so the picture shows the state just reached; no verdict rests on them.

source "$(dirname "${BASH_SOURCE[0]}")/process.sh"

SESSION_PID=
# Whether SESSION_PID is this shell's child, whose exit code it can read: a launcher relaunched by
# its update helper is the helper's child.
SESSION_OURS=0
SESSION_APPDATA=
SESSION_SHOTS=
SESSION_STEP=0
SESSION_LOG=

session_start() {
  local launcher=$1
  SESSION_APPDATA=$2
  SESSION_SHOTS=$3
  shift 3
  mkdir -p "$SESSION_APPDATA" "$SESSION_SHOTS"
  SESSION_LOG=$SESSION_SHOTS/launcher.log
  LOCALAPPDATA=$SESSION_APPDATA "$launcher" "$@" >>"$SESSION_LOG" 2>&1 &
  SESSION_PID=$!
  SESSION_OURS=1
}

session_stop() {
  demo_stop_process "$SESSION_PID"
  SESSION_PID=
}

session_shot() {
  SESSION_STEP=$((SESSION_STEP + 1))
  local name
  name=$(printf '%02d-%s' "$SESSION_STEP" "$1")
  window_shot "$SESSION_SHOTS" "$name"
  echo "  screenshot $SESSION_SHOTS/$name.png"
}

session_fail() {
  echo "session: $*" >&2
  session_shot failure || true
  echo "session: the launcher's output:" >&2
  tail -n 20 "$SESSION_LOG" >&2 || true
  return 1
}

session_settle() { sleep "${1:-1.5}"; }

session_running() { kill -0 "$SESSION_PID" 2>/dev/null; }

game_root() { echo "$SESSION_APPDATA/Tarnwhistle"; }
news_cache() { echo "$SESSION_APPDATA/TarnwhistleLauncher/news/news-cache.json"; }

# The number of install generations committed so far.
session_generations() {
  { find "$(game_root)/state" -maxdepth 1 -regextype posix-extended \
    -regex '.*/[0-9]{16}\.json' 2>/dev/null || true; } | wc -l
}

session_downloading() {
  [ -n "$(find "$(game_root)/downloads" -type f -size +64k 2>/dev/null | head -n 1)" ]
}

session_has_generations() { [ "$(session_generations)" -ge "$1" ]; }

session_file_newer() { [ -f "$1" ] && [ "$(stat -c %.9Y "$1" 2>/dev/null)" != "$2" ]; }

# The window is open, has painted its page and shows the news it fetched at start.
session_open() {
  echo "step: the window opens and shows the news"
  window_wait 120 window_page_painted || session_fail "the page never painted" || return 1
  window_wait 120 test -s "$(news_cache)" || session_fail "no news was cached" || return 1
  session_settle 2
  session_shot news
}

# Install: the byte progress while the archive downloads, then the verified installation.
session_install() {
  echo "step: install, with its byte progress"
  local before
  before=$(session_generations)
  window_click install
  window_wait 120 session_downloading || session_fail "no download started" || return 1
  session_settle 1
  session_shot install-progress
  window_wait 300 session_has_generations $((before + 1)) ||
    session_fail "the install never committed" || return 1
  session_settle 2
  session_shot installed
}

# Refresh the news: the cache is written again.
session_refresh_news() {
  echo "step: refresh the news"
  local cache stamp
  cache=$(news_cache)
  stamp=$(stat -c %.9Y "$cache")
  window_click refresh
  window_wait 120 session_file_newer "$cache" "$stamp" ||
    session_fail "the news cache was not written again" || return 1
  session_settle 2
  session_shot news-refreshed
}

# The update helper's reports so far: each run leaves one in its request folder.
session_helper_reports() {
  { find "$SESSION_APPDATA/TarnwhistleLauncher/bootstrap" -path '*/request-*/report.json' \
    2>/dev/null || true; } | wc -l
}

# Whether a helper has reported since `count` reports were there, and none runs now.
session_helper_reported_since() {
  [ "$(session_helper_reports)" -gt "$1" ] && ! session_helper_running
}

# The launcher update check, in the configuration view. Done once its helper has reported and
# ended, however long a busy machine takes to start it.
session_update_check() {
  echo "step: check for a launcher update"
  local reports
  reports=$(session_helper_reports)
  session_show_update_box
  window_click update-check
  window_wait 300 session_helper_reported_since "$reports" ||
    session_fail "the update check never reported" || return 1
  session_settle 2
  session_shot update-check
  window_click news
  session_settle 1
}

# The configuration view scrolled to its end, where the update box is.
session_show_update_box() {
  window_click configuration
  session_settle 1
  window_scroll_to_end
  session_settle 1
}

# The sequence of the launcher publication the launcher has accepted, or nothing before any.
session_update_sequence() {
  local state
  state=$(find "$SESSION_APPDATA/TarnwhistleLauncher" -name launcher-state.json -type f 2>/dev/null |
    head -n 1)
  [ -n "$state" ] || return 0
  python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["sequence"])' "$state"
}

session_acknowledged() {
  [ -n "$(find "$SESSION_APPDATA/TarnwhistleLauncher" -name 'ack-*.json' 2>/dev/null)" ]
}

# Apply the launcher update found by the check: the launcher closes with code 0, its helper puts
# the published executable in place and relaunches it, and the relaunched launcher acknowledges
# once its page runs. SESSION_PID then names the relaunched launcher.
session_update_apply() {
  echo "step: apply the launcher update: the launcher closes, the updated one opens and confirms"
  local first=$SESSION_PID code=0 launcher pid
  launcher=$(readlink "/proc/$first/exe")
  session_show_update_box
  window_click update-apply
  window_wait 300 bash -c "! kill -0 $first 2>/dev/null" ||
    session_fail "the launcher did not close for its update" || return 1
  wait "$first" || code=$?
  SESSION_PID=
  [ "$code" -eq 0 ] || session_fail "the launcher closed with code $code for its update" || return 1
  window_wait 300 session_acknowledged ||
    session_fail "the relaunched launcher never acknowledged" || return 1
  for pid in $(session_processes); do
    if [ "$(readlink "/proc/$pid/exe")" = "$launcher" ]; then
      SESSION_PID=$pid
      SESSION_OURS=0
    fi
  done
  [ -n "$SESSION_PID" ] || session_fail "the relaunched launcher is not running" || return 1
  window_wait 120 window_page_painted || session_fail "the relaunched window never painted" || return 1
  session_settle 2
  session_show_update_box
  session_shot relaunched-updated
  window_click news
  session_settle 1
}

# Launch: the fake game client acknowledges its start and the launcher ends with code 0.
session_launch() {
  echo "step: play: the game starts and confirms, the launcher closes"
  window_click launch
  local code=0
  window_wait 120 test -s "$(game_root)/client-ack.json" ||
    session_fail "the game client never acknowledged its start" || return 1
  session_shot launched
  window_wait 120 bash -c "! kill -0 $SESSION_PID 2>/dev/null" ||
    session_fail "the launcher did not close after the game started" || return 1
  if [ "$SESSION_OURS" -ne 1 ]; then
    SESSION_PID=
    echo "  the launcher closed (its update helper started it: its exit code is the helper's to read)"
    return 0
  fi
  wait "$SESSION_PID" || code=$?
  SESSION_PID=
  [ "$code" -eq 0 ] || session_fail "the launcher ended with code $code" || return 1
  echo "  the launcher closed with code 0"
}

# The processes that run an executable from the session's LOCALAPPDATA: the launcher (also once
# an update has relaunched it), its update helper and the game client. All of them were started
# by this session, directly or through the launcher.
session_processes() {
  [ -n "$SESSION_APPDATA" ] || return 0
  local exe
  for exe in $(find /proc -mindepth 2 -maxdepth 2 -name exe -lname "$SESSION_APPDATA/*" \
    2>/dev/null); do
    exe=${exe#/proc/}
    echo "${exe%/exe}"
  done
}

session_none_running() { [ -z "$(session_processes)" ]; }

# Ends every process of session_processes, so nothing outlives the session.
session_end_processes() {
  local pid
  for pid in $(session_processes); do
    kill "$pid" 2>/dev/null || true
  done
}

# Whether a game operation runs: the launcher has its "game-operation" thread. Read with shell
# built-ins only, so a short operation is not missed between two looks.
session_operation_running() {
  local comm name
  for comm in /proc/"$SESSION_PID"/task/*/comm; do
    read -r name <"$comm" 2>/dev/null || continue
    [ "$name" = game-operation ] && return 0
  done
  return 1
}

# Whether the launcher's update helper runs (a copy of the launcher named helper.exe).
session_helper_running() {
  [ -n "$SESSION_APPDATA" ] && [ -n "$(find /proc -mindepth 2 -maxdepth 2 -name exe -lname "$SESSION_APPDATA/*/helper.exe" \
    2>/dev/null)" ]
}

# Waits until the work that `probe` sees has come and gone. Work too short to be seen counts as
# done once the page has had time to start it.
session_await_work() {
  local probe=$1 what=$2
  local deadline=$((SECONDS + 10)) seen=0
  while [ "$SECONDS" -lt "$deadline" ]; do
    if "$probe"; then
      seen=1
      break
    fi
    sleep 0.005
  done
  if [ "$seen" -eq 1 ]; then
    window_wait 300 session_not "$probe" || session_fail "$what never ended" || return 1
  fi
  session_settle 2
}

session_not() { ! "$@"; }

# Clicks a game operation's button and waits until its thread has come and gone.
session_game_operation() {
  window_click "$1"
  session_await_work session_operation_running "the $1 operation"
}

# Copies the launcher to where Setup installs it under LOCALAPPDATA and prints the copy's path,
# so that a launcher update replaces that copy, never the build's own executable.
session_installed_launcher() {
  local launcher=$1 appdata=$2
  local target=$appdata/Programs/TarnwhistleLauncher/TarnwhistleLauncher.exe
  mkdir -p "$(dirname "$target")"
  cp "$launcher" "$target"
  echo "$target"
}
