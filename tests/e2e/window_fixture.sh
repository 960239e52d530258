# What the window runs share: the demo distribution in a scratch folder, nginx serving it, a
# virtual display, the launcher copied to its installed place, and a clean-up that stops every
# process on any exit. Sourced by the window tests, from the repository's root.
#
#   e2e_setup <launcher> <tw_demo_distribution> <release private key> <screenshots folder>
#     sets E2E_SCRATCH, E2E_LAUNCHER (the installed copy) and E2E_APPDATA

source scripts/demo/server.sh
source scripts/demo/window.sh
source scripts/demo/session.sh

E2E_SCRATCH=
e2e_cleanup() {
  session_stop
  session_end_processes
  demo_server_stop
  window_display_stop
  if [ -n "$E2E_SCRATCH" ]; then
    rm -rf "$E2E_SCRATCH"
  fi
}

e2e_setup() {
  local launcher=$1 generator=$2 key=$3 shots=$4
  trap e2e_cleanup EXIT
  trap 'exit 130' INT TERM
  E2E_SCRATCH=$(mktemp -d /tmp/tarnwhistle-e2e.XXXXXX)
  # nginx's unprivileged worker reads the distribution.
  chmod 0755 "$E2E_SCRATCH"
  rm -rf "$shots"
  "$generator" --out "$E2E_SCRATCH/www" --key "$key" --launcher "$launcher" \
    --tls "$E2E_SCRATCH/tls" --payload-mib 8 >/dev/null
  # 8 MiB at 2 MiB/s: the install's byte progress is on the screen for a few seconds.
  demo_server_start "$E2E_SCRATCH/www" "$E2E_SCRATCH/tls" "$E2E_SCRATCH/nginx" 2m
  demo_server_env "$E2E_SCRATCH/tls"
  mkdir -m 0700 -p "$E2E_SCRATCH/runtime" "$E2E_SCRATCH/appdata"
  export XDG_RUNTIME_DIR=$E2E_SCRATCH/runtime XDG_CACHE_HOME=$E2E_SCRATCH/cache
  export XDG_CONFIG_HOME=$E2E_SCRATCH/config NO_AT_BRIDGE=1 TW_FAKE_CLIENT_LIFETIME_MS=3000
  E2E_APPDATA=$E2E_SCRATCH/appdata
  E2E_LAUNCHER=$(session_installed_launcher "$launcher" "$E2E_APPDATA")
  window_display_start "$E2E_SCRATCH/display"
}
