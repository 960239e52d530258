# Stops a background process this script started, by its id, and reaps it; nothing when the id
# is empty or the process already ended. Sourced by the other demo scripts.
demo_stop_process() {
  local pid=$1
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
}
