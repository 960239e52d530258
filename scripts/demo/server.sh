# Serves a demo distribution over HTTPS with nginx on a free loopback port, with its own
# configuration, logs and temporary folders in a scratch folder: never the system's nginx service.
# Sourced by scripts/demo.sh and by the end-to-end tests.
#
#   demo_server_start <www folder> <tls folder with server.pem/server.key> <state folder> [rate]
#     starts nginx and sets DEMO_SERVER_PORT and DEMO_SERVER_PID; `rate` (nginx limit_rate, e.g.
#     "4m") slows the game archives down so that an install shows its progress
#   demo_server_stop
#     stops it (safe to call twice, or when it never started)
#   demo_server_env <tls folder>
#     exports the test flavour's variables that point the launcher at it
#   demo_worker_can_reach <folder>
#     whether nginx's worker can pass every folder down to that one and list it

source "$(dirname "${BASH_SOURCE[0]}")/process.sh"

DEMO_SERVER_PID=
DEMO_SERVER_PORT=
# Run as root, nginx hands requests to this unprivileged user, which must be able to read the
# files it serves; run as anyone else, its worker is that user.
DEMO_SERVER_WORKER=nobody

demo_worker_can_reach() {
  local folder=$1
  if [ "$(id -u)" -ne 0 ]; then
    [ -x "$folder" ] && [ -r "$folder" ]
    return
  fi
  runuser -u "$DEMO_SERVER_WORKER" -- test -x "$folder" -a -r "$folder" 2>/dev/null
}

demo_free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

demo_server_config() {
  local www=$1 tls=$2 state=$3 port=$4 rate=$5
  cat <<CONF
# Written by the demo: one static HTTPS host on loopback.
worker_processes 1;
pid $state/nginx.pid;
error_log $state/error.log warn;
events { worker_connections 64; }
http {
  access_log $state/access.log;
  client_body_temp_path $state/tmp/body;
  proxy_temp_path $state/tmp/proxy;
  fastcgi_temp_path $state/tmp/fastcgi;
  uwsgi_temp_path $state/tmp/uwsgi;
  scgi_temp_path $state/tmp/scgi;
  types {
    application/json json;
    image/png png;
    image/jpeg jpg;
    image/webp webp;
    text/plain txt;
  }
  default_type application/octet-stream;
  sendfile on;
  gzip off;
  server_tokens off;
  server {
    listen 127.0.0.1:$port ssl;
    server_name dist.tarnwhistle.test;
    ssl_certificate $tls/server.pem;
    ssl_certificate_key $tls/server.key;
    root $www;
    location /files/ {
      limit_rate $rate;
    }
  }
}
CONF
}

demo_server_start() {
  local www=$1 tls=$2 state=$3 rate=${4:-0}
  mkdir -p "$state/tmp"
  if [ "$(id -u)" -eq 0 ]; then
    local user="user $DEMO_SERVER_WORKER nogroup;"
  else
    local user=""
  fi
  local attempt
  for attempt in 1 2 3 4 5; do
    DEMO_SERVER_PORT=$(demo_free_port)
    { echo "$user"; demo_server_config "$www" "$tls" "$state" "$DEMO_SERVER_PORT" "$rate"; } \
      >"$state/nginx.conf"
    : >"$state/error.log"
    nginx -p "$state" -c "$state/nginx.conf" -e "$state/error.log" -g 'daemon off;' &
    DEMO_SERVER_PID=$!
    # A generous bound for a start that happens anyway; the port may have been taken meanwhile.
    local waited
    for waited in $(seq 1 100); do
      if ! kill -0 "$DEMO_SERVER_PID" 2>/dev/null; then
        break
      fi
      if curl -s -o /dev/null --cacert "$tls/ca.pem" \
        --connect-to "dist.tarnwhistle.test:443:127.0.0.1:$DEMO_SERVER_PORT" \
        https://dist.tarnwhistle.test/; then
        return 0
      fi
      sleep 0.1
    done
    demo_server_stop
  done
  echo "demo: nginx did not start; its log:" >&2
  cat "$state/error.log" >&2
  return 1
}

demo_server_stop() {
  demo_stop_process "$DEMO_SERVER_PID"
  DEMO_SERVER_PID=
}

demo_server_env() {
  local tls=$1
  export TARNWHISTLE_TEST_CA_FILE="$tls/ca.pem"
  export TARNWHISTLE_TEST_CONNECT_TO="dist.tarnwhistle.test:443:127.0.0.1:$DEMO_SERVER_PORT"
}
