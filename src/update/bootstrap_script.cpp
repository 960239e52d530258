// The bootstrap entry's script text. Any change here makes every installed launcher refuse the
// script written by an earlier build ("Existing bootstrap entry differs"), so change it only with
// a plan for the scripts already on disk.
#include "update/bootstrap_script.h"

namespace tarnwhistle::update_core {

namespace {

// The folder comes from $0, made absolute with pwd; appending x and stripping two characters keeps
// trailing newlines that command substitution would drop. read_bundle always sets the variable
// bundle, its second argument being only the JSON key, so when transaction.json exists its
// owner_bundle digest replaces the one from active.json. In refuse_shared, the patterns on stat's
// octal mode catch a group or others digit of 2, 3, 6 or 7, the write-bit digits: 755 passes,
// while 775 and 1777 fail. The helper runs via exec only when its sha256sum equals that
// 64-character digest.
constexpr std::string_view kScript = R"script(#!/bin/sh
# Tarnwhistle Launcher bootstrap entry.
#
# Starts the update helper in recover mode without needing anything of the launcher itself, so
# the launcher can be started again after an interrupted update. The helper is the one that owns
# a pending update (transaction.json), or else the active one (active.json); it runs only when
# its bytes hash to its bundle name. It works on the installation that holds this script,
# whatever the environment names. This script writes no file. The launcher wrote it once and
# refuses to start beside any other text, so it is never edited in place.
#
# Exit status: 1 with one line on standard error when a check fails; otherwise the helper's.

LC_ALL=C
export LC_ALL

fail() {
  printf '%s\n' "$1" >&2
  exit 1
}

# Refuses (with $2) a symbolic link at $1 or at any folder above it.
refuse_links() {
  p=$1
  while [ -n "$p" ]; do
    if [ -L "$p" ]; then
      fail "$2"
    fi
    case $p in
      */*) p=${p%/*} ;;
      *) p= ;;
    esac
  done
}

# Refuses (with $2) an entry that another user owns or that its group or others may write: it
# could change between this check and its use, as a planted link could.
refuse_shared() {
  owner_mode=$(stat -c '%u %a' -- "$1") || exit 1
  case $owner_mode in
    "$me "*) ;;
    *) fail "$2" ;;
  esac
  case ${owner_mode#* } in
    *[2367]? | *[2367]) fail "$2" ;;
  esac
}

# Sets bundle to the digest that the record $1 (at most $3 bytes) holds under the key $2. Only
# the launcher's compact record writer makes these files, always with "format" first and the
# bundle key second, so matching that writer's prefix is enough and no JSON is parsed here; any
# other form is refused.
read_bundle() {
  if [ -L "$1" ]; then
    fail "Bootstrap metadata refused"
  fi
  if [ -e "$1" ] && [ ! -f "$1" ]; then
    fail "Bootstrap metadata refused"
  fi
  refuse_shared "$1" "Bootstrap metadata refused"
  # A record that cannot be opened stops here with the tool's own message.
  record=$(dd if="$1" iflag=nofollow,nonblock,fullblock bs=$(($3 + 1)) count=1 status=none &&
    echo x) || exit 1
  record=${record%x}
  # Counted on the bytes themselves: the shell drops NUL bytes, which no record holds.
  size=$(dd if="$1" iflag=nofollow,nonblock,fullblock bs=$(($3 + 1)) count=1 status=none |
    wc -c) || exit 1
  if [ "$size" -gt "$3" ] || [ "$size" -ne "${#record}" ]; then
    fail "Bootstrap metadata refused"
  fi
  head="{\"format\":1,\"$2\":\""
  case $record in
    "$head"*\"*}) ;;
    *) fail "Bootstrap metadata refused" ;;
  esac
  bundle=${record#"$head"}
  bundle=${bundle%%\"*}
}

# The folder that holds this script.
case $0 in
  */*) root=${0%/*} ;;
  *) root=. ;;
esac
case $root in
  /*) ;;
  *)
    here=$(pwd && echo x) || exit 1
    here=${here%??}
    root=$here/$root
    ;;
esac
refuse_links "$root" "Bootstrap path refused"
me=$(id -u) || exit 1
refuse_shared "$root" "Bootstrap path refused"
refuse_shared "$root/${0##*/}" "Bootstrap path refused"

# The helper finds the installation from LOCALAPPDATA: it is set to the one whose bootstrap
# folder holds this script, which must lie at TarnwhistleLauncher/bootstrap below it.
local_app_data=$(cd -- "$root/../.." && pwd && echo x) || exit 1
local_app_data=${local_app_data%??}
if [ ! "$local_app_data/TarnwhistleLauncher/bootstrap" -ef "$root" ]; then
  fail "Bootstrap path refused"
fi
LOCALAPPDATA=$local_app_data
export LOCALAPPDATA

read_bundle "$root/active.json" bundle 4096
if [ -e "$root/transaction.json" ] || [ -L "$root/transaction.json" ]; then
  # A pending update is recovered by the helper that prepared it.
  read_bundle "$root/transaction.json" owner_bundle 16384
fi

case $bundle in
  *[!0-9a-f]*) fail "Bootstrap bundle refused" ;;
esac
if [ "${#bundle}" -ne 64 ]; then
  fail "Bootstrap bundle refused"
fi

helper=$root/$bundle/helper.exe
refuse_links "$helper" "Bootstrap helper path refused"
refuse_shared "$root/$bundle" "Bootstrap helper path refused"
refuse_shared "$helper" "Bootstrap helper path refused"
# A missing helper stops here with the tool's own message.
dd if="$helper" iflag=nofollow,nonblock count=0 status=none || exit 1
digest=$(dd if="$helper" iflag=nofollow,nonblock bs=65536 status=none | sha256sum) || exit 1
digest=${digest%% *}
if [ "$digest" != "$bundle" ]; then
  fail "Bootstrap helper hash refused"
fi

exec "$helper" --launcher-helper=recover
)script";

}  // namespace

// Returns a view of the static literal above, so it stays valid for the whole run. ensure_script
// writes it with mode 0755 only when no script exists. Otherwise it compares the file byte for
// byte with this text after read_bounded with kBootstrapScriptReadMax. The literal must therefore
// stay non-empty and within that bound, or the launcher would refuse the very copy it wrote.
// check_bootstrap_entry repeats the same comparison without writing.
std::string_view bootstrap_script() { return kScript; }

}  // namespace tarnwhistle::update_core
