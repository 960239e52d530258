# Drives the launcher's real window from outside, as a person would: a virtual display when there
# is none, mouse clicks on the page's buttons (xdotool), screenshots of the whole screen
# (ImageMagick's import), and waits on what the launcher leaves in its folders. The launcher
# gains no hook of its own for this. Sourced by scripts/demo.sh and by the end-to-end tests.
#
# The window opens at its configured 1280 x 800 on a screen of that size with no window manager,
# so page and screen coordinates agree; the button positions below were measured in that window.

source "$(dirname "${BASH_SOURCE[0]}")/process.sh"

WINDOW_XVFB_PID=

# Starts Xvfb on a free display and exports DISPLAY.
window_display_start() {
  local state=$1
  mkdir -p "$state"
  rm -f "$state/display"
  # -noreset: by default the server resets when its last client leaves, and a launcher started
  # again just then (the next start after an update) cannot open the display.
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$state/display" \
    2>"$state/xvfb.log" &
  WINDOW_XVFB_PID=$!
  local waited
  for waited in $(seq 1 200); do  # a generous bound for a start that happens anyway
    if [ -s "$state/display" ]; then
      export DISPLAY=":$(head -n 1 "$state/display")"
      # The number is written once the server listens; a client is served only once it has
      # set up its screen, which a loaded machine can delay.
      if xdotool getdisplaygeometry >/dev/null 2>&1; then
        return 0
      fi
    fi
    kill -0 "$WINDOW_XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "demo: Xvfb did not start:" >&2
  cat "$state/xvfb.log" >&2
  return 1
}

window_display_stop() {
  demo_stop_process "$WINDOW_XVFB_PID"
  WINDOW_XVFB_PID=
}

# Saves the screen as <folder>/<name>.png.
window_shot() {
  local folder=$1 name=$2
  mkdir -p "$folder"
  import -window root "$folder/$name.png"
}

# Waits until the command succeeds; fails after `seconds`, a generous bound for something that
# happens anyway.
window_wait() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      return 1
    fi
    sleep 0.1
  done
}

# Where the page's controls are, in the 1280 x 800 window (centre of each control). The update
# buttons sit at the end of the configuration view, which window_scroll_to_end brings into view.
declare -A WINDOW_AT=(
  [news]="108 199" [configuration]="108 250" [refresh]="1178 83"
  [install]="880 591" [verify]="1100 591" [repair]="990 632" [launch]="990 682"
  [update-check]="410 451" [update-apply]="665 451"
)

window_click() {
  local at=${WINDOW_AT[$1]:?unknown control $1}
  # shellcheck disable=SC2086  # "x y"
  xdotool mousemove --sync $at click 1
}

# Scrolls the page's middle section (news or configuration) to its end.
window_scroll_to_end() {
  xdotool mousemove --sync 740 400 click --repeat 15 --delay 30 5
}

# Whether the page has painted: its dark green sidebar is on the screen (a blank view is light).
window_page_painted() {
  local r g b
  read -r r g b < <(import -window root -crop 1x1+100+400 png:- 2>/dev/null |
    convert png:- -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info:- 2>/dev/null)
  [ -n "$b" ] && [ "$r" -lt 80 ] && [ "$g" -lt 120 ] && [ "$b" -lt 100 ] && [ $((g - r)) -gt 25 ]
}
