#!/usr/bin/env bash
# The demo distribution as nginx serves it, read the way the launcher reads it: over HTTPS through
# the generated authority and the loopback mapping of dist.tarnwhistle.test, with the media types,
# lengths and digests that the launcher's downloads check.
#
#   served_distribution_test.sh <tw_demo_distribution> <release private key> <launcher>
set -euo pipefail
cd "$(dirname "$0")/../.."
generator=$1 key=$2 launcher=$3

source scripts/demo/server.sh
# A folder that nginx's unprivileged worker can read, wherever the build folder lies.
scratch=$(mktemp -d /tmp/tarnwhistle-e2e.XXXXXX)
chmod 0755 "$scratch"
trap 'demo_server_stop; rm -rf "$scratch"' EXIT
trap 'exit 130' INT TERM
"$generator" --out "$scratch/www" --key "$key" --launcher "$launcher" --tls "$scratch/tls" \
  --payload-mib 2
# The same inputs give the same bytes: a second run changes nothing that is served.
digest() { (cd "$scratch/www" && find . -type f -print0 | sort -z | xargs -0 sha256sum); }
first=$(digest)
"$generator" --out "$scratch/www" --key "$key" --launcher "$launcher" --payload-mib 2 >/dev/null
[ "$first" = "$(digest)" ] || { echo "FAIL: a second generation changed the files"; exit 1; }

demo_server_start "$scratch/www" "$scratch/tls" "$scratch/nginx"
fetch() {
  curl -sS --fail --cacert "$scratch/tls/ca.pem" \
    --connect-to "dist.tarnwhistle.test:443:127.0.0.1:$DEMO_SERVER_PORT" "$@"
}
failures=0
expect() {  # <what> <expected> <actual>
  if [ "$2" = "$3" ]; then
    echo "ok: $1"
  else
    echo "FAIL: $1: expected '$2', got '$3'"
    failures=$((failures + 1))
  fi
}
media_type() { fetch -o /dev/null -w '%{content_type}' "https://dist.tarnwhistle.test$1"; }

# The feed and each image it names, with the media type the news refresh requires.
fetch -o "$scratch/news.json" https://dist.tarnwhistle.test/news/desktop/news.json
expect "feed media type" "application/json" "$(media_type /news/desktop/news.json)"
python3 - "$scratch/news.json" >"$scratch/images.txt" <<'PY'
import json, sys
feed = json.load(open(sys.argv[1], encoding="utf-8"))
assert feed["format"] == 1 and len(feed["articles"]) >= 3, feed
for article in feed["articles"]:
    if article["image"]:
        print(article["image"].removeprefix("https://dist.tarnwhistle.test"))
PY
declare -A expected_type=([png]=image/png [jpg]=image/jpeg [webp]=image/webp)
seen=""
while read -r image; do
  extension=${image##*.}
  expect "media type of $image" "${expected_type[$extension]}" "$(media_type "$image")"
  seen="$seen $extension"
done <"$scratch/images.txt"
expect "image formats in the feed" " png jpg webp" "$seen"

# The signed game release: the archive at its manifest URL, with the signed length and digest.
fetch -o "$scratch/manifest.json" https://dist.tarnwhistle.test/updates/game/desktop/manifest.json
expect "manifest signature length" 256 \
  "$(fetch https://dist.tarnwhistle.test/updates/game/desktop/manifest.sig | wc -c)"
read -r archive_path archive_size archive_sha <<<"$(python3 -c '
import json, sys
a = json.load(open(sys.argv[1]))["archive"]
print(a["url"].removeprefix("https://dist.tarnwhistle.test"), a["size"], a["sha256"])' \
  "$scratch/manifest.json")"
fetch -o "$scratch/client.zip" "https://dist.tarnwhistle.test$archive_path"
expect "archive length" "$archive_size" "$(stat -c %s "$scratch/client.zip")"
expect "archive digest" "$archive_sha" "$(sha256sum "$scratch/client.zip" | cut -d' ' -f1)"
expect "game client in the archive" "Tarnwhistle.exe" \
  "$(unzip -Z1 "$scratch/client.zip" | grep -x Tarnwhistle.exe)"

# The launcher publication: the executable at its URL, the signed length and digest, and the
# launcher's own bytes at its start.
fetch -o "$scratch/launcher.json" https://dist.tarnwhistle.test/updates/launcher/desktop/launcher.json
read -r exe_path exe_size exe_sha version <<<"$(python3 -c '
import json, sys
p = json.load(open(sys.argv[1]))
print(p["url"].removeprefix("https://dist.tarnwhistle.test"), p["size"], p["sha256"], p["version"])' \
  "$scratch/launcher.json")"
fetch -o "$scratch/launcher.exe" "https://dist.tarnwhistle.test$exe_path"
expect "publication version" "2.1.0" "$version"
expect "launcher length" "$exe_size" "$(stat -c %s "$scratch/launcher.exe")"
expect "launcher digest" "$exe_sha" "$(sha256sum "$scratch/launcher.exe" | cut -d' ' -f1)"
expect "launcher bytes kept" "$(sha256sum <"$launcher")" \
  "$(head -c "$(stat -c %s "$launcher")" "$scratch/launcher.exe" | sha256sum)"

# Only the one host name is served through the authority.
if curl -sS --cacert "$scratch/tls/ca.pem" --connect-to "other.test:443:127.0.0.1:$DEMO_SERVER_PORT" \
  -o /dev/null https://other.test/ 2>/dev/null; then
  echo "FAIL: the certificate was accepted for another host name"
  failures=$((failures + 1))
fi

demo_server_stop
[ "$failures" -eq 0 ]
