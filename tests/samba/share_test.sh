#!/usr/bin/env bash
# Lock files on a real file server. Starts Samba on loopback inside a
# network namespace of its own, with a share over a temporary tree; an SMB
# client holds a PDOXUSRS.LCK open as a Paradox workstation does; the share
# is also mounted through FUSE (smbnetfs). Then dravell-scan --delete runs
# on the server's tree, as root and as an account that may write the files
# but owns none of them, and through the mount. Every process and mount it
# starts is gone when it ends, whatever happened.
#
# Usage: share_test.sh DRAVELL_SCAN   (exit 77: can't run here)
set -uo pipefail
scan=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)

if [ "$(id -u)" -ne 0 ]; then echo "skipped: needs root (namespaces, mounts)"; exit 77; fi
for tool in smbd smbstatus smbpasswd smbnetfs unshare setpriv /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done
if [ -z "${DRAVELL_SHARE_TEST_INSIDE:-}" ]; then
  # A network of its own (loopback only), mounts and processes of its own:
  # the server's port, the mount and every process it started vanish with
  # the namespaces, whatever happens.
  exec env DRAVELL_SHARE_TEST_INSIDE=1 unshare --net --mount --propagation private --pid --fork --mount-proc "$0" "$@"
fi

T=$(mktemp -d /tmp/dravell-share-XXXXXX)
chmod 755 "$T"  # the unprivileged run reads the share too
. "$here/server.sh"
cleanup() {
  release_smb
  mountpoint -q "$T/mnt" && { fusermount -u "$T/mnt" 2>/dev/null || umount -l "$T/mnt"; }
  samba_stop
  rm -rf "$T"
}
trap cleanup EXIT

. "$here/../checks.sh"
row() {  # row OUTPUT PATH: the fields of the row for PATH
  awk -F'\t' -v p="$2" '$1 == p' "$1"
}
deleted_cell() { row "$1" "$2" | cut -f5; }
absent() { for f; do [ ! -e "$f" ] || return 1; done; }
present() { for f; do [ -e "$f" ] || return 1; done; }
# Waits until COMMAND succeeds: for a minute at most, far longer than any
# machine, however busy, takes for what is waited for here.
mkdir -p "$T"/{run,lock,state,cache,private,ncalrpc,home/.smb,mnt}
samba_conf "$T/smb.conf" "$T/share" "pid directory = $T/run" "lock directory = $T/lock" \
  "state directory = $T/state" "cache directory = $T/cache" "private dir = $T/private" \
  "ncalrpc dir = $T/ncalrpc" "log file = $T/log.%m" "passdb backend = tdbsam:$T/private/passdb.tdb"

# The workstation's user, to be named as the file's holder.
add_account paradox1 4242
samba_password "$T/smb.conf" paradox1 Secret-42

# Samba's own report, for the server of this test: a stand-in on PATH. It
# answers with the report smbstatus gave once the workstation held its file
# (see hold): what must fit in the scan's time limit for the report is then
# a cat, however long smbstatus takes on a busy machine.
mkdir -p "$T/bin" "$T/nobin"
printf '#!/bin/sh\n[ "$*" = --json ] || exit 2\nexec cat "%s/report.json"\n' "$T" > "$T/bin/smbstatus"
chmod 755 "$T/bin/smbstatus"

samba_start "$T/smb.conf" || exit 1

# The tree: one lock file a workstation holds, two free ones; anyone may
# write them, root owns them.
lay_out_tree() {
  rm -rf "$T/share"
  mkdir -p "$T/share/held" "$T/share/free"
  cp "$here/../../../shared/fixtures/real-lock-files/unc-netdir-PDOXUSRS.LCK" "$T/share/held/PDOXUSRS.LCK"
  cp "$here/../../../shared/fixtures/real-lock-files/small-PDOXUSRS.LCK" "$T/share/free/PDOXUSRS.LCK"
  cp "$here/../../../shared/fixtures/real-lock-files/PARADOX.LCK" "$T/share/free/PARADOX.LCK"
  chmod -R a+rwX "$T/share"
}

hold() {  # keeps held/PDOXUSRS.LCK open over SMB until release, and notes Samba's report
  hold_smb "$T/smb.conf" 'held\PDOXUSRS.LCK' paradox1 Secret-42 || return 1
  /usr/bin/smbstatus -s "$T/smb.conf" --json > "$T/report.json"
  grep -q PDOXUSRS.LCK "$T/report.json" || { echo "smbstatus does not show the file held:"; cat "$T/report.json"; return 1; }
}
release() { release_smb "$T/share/held/PDOXUSRS.LCK"; }

scan_as() {  # scan_as USER FOLDER: dravell-scan --delete, rows in $T/out, messages in $T/err
  local user=$1 folder=$2
  if [ "$user" = root ]; then
    PATH="$T/bin:$PATH" LANG=C "$scan" --delete "$folder" > "$T/out" 2> "$T/err"
  else
    LANG=C setpriv --reuid="$user" --regid=nogroup --clear-groups "$scan" --delete "$folder" \
      > "$T/out" 2> "$T/err"
  fi
  echo $?
}

kept="Impossible de supprimer le fichier "

echo "== on the server, as root"
lay_out_tree
hold || exit 1
status=$(scan_as root "$T/share")
check "root: exit status 1 (one file kept)" [ "$status" = 1 ]
check "root: the held file is kept" [ -e "$T/share/held/PDOXUSRS.LCK" ]
check "root: its row says so" [ "$(deleted_cell "$T/out" "$T/share/held/PDOXUSRS.LCK")" = "$kept" ]
check "root: its net path is read" [ "$(row "$T/out" "$T/share/held/PDOXUSRS.LCK" | cut -f4)" = '\\\\SERVER\\CASH\\DATA\\' ]
check "root: the free files are gone" absent "$T/share/free/PDOXUSRS.LCK" "$T/share/free/PARADOX.LCK"
check "root: their rows say Oui" [ "$(deleted_cell "$T/out" "$T/share/free/PARADOX.LCK")" = Oui ]
check "root: standard error names who holds it" \
  grep -qxF "dravell-scan: kept $T/share/held/PDOXUSRS.LCK: in use over SMB by paradox1 from 127.0.0.1" "$T/err"
release

echo "== on the server, as root, --check while a workstation holds a file"
lay_out_tree
hold || exit 1
LANG=C "$scan" --check --summary "$T/share" > "$T/out" 2> "$T/err"
status=$?
check "check: exit status 1 (one would be kept)" [ "$status" = 1 ]
check "check: nothing is deleted" present "$T/share/held/PDOXUSRS.LCK" "$T/share/free/PDOXUSRS.LCK" "$T/share/free/PARADOX.LCK"
check "check: the held file would be kept, being in use" \
  [ "$(deleted_cell "$T/out" "$T/share/held/PDOXUSRS.LCK")" = "utilisé par un autre processus" ]
check "check: the free ones are deletable" [ "$(deleted_cell "$T/out" "$T/share/free/PARADOX.LCK")" = Supprimable ]
check "check: the summary counts them" grep -qxF "dravell-scan: 3 lock files found, 2 deletable, 1 would be kept" "$T/err"
release
LANG=C "$scan" --delete "$T/share" > /dev/null 2>&1
check "check: left nothing held, once the workstation let go" \
  absent "$T/share/held/PDOXUSRS.LCK" "$T/share/free/PDOXUSRS.LCK" "$T/share/free/PARADOX.LCK"

echo "== on the server, as root: who holds the file, from Samba's report"
lay_out_tree
hold || exit 1
held="$T/share/held/PDOXUSRS.LCK"
server=$(opened_by "$held")  # the server process that has the file open
PATH="$T/bin:$PATH" LANG=C "$scan" --check --json "$T/share/held" > "$T/out" 2> "$T/err"
status=$?
# The whole JSON row on one line; the client's fields, exactly.
holder_json="{\"pid\":$server,\"program\":\"smbd\",\"user\":\"root\",\"client_user\":\"paradox1\",\"client_machine\":\"127.0.0.1\"}"
check "holders: exit status 1" [ "$status" = 1 ]
check "holders: the file stays" [ -e "$held" ]
check "holders: --json names the SMB client as the holder" grep -qF "\"reason\":\"in_use\",\"holders\":[$holder_json]" "$T/out"
check "holders: standard error names it" \
  grep -qxF "dravell-scan: would keep $held: in use over SMB by paradox1 from 127.0.0.1" "$T/err"
# Whatever goes wrong with smbstatus, the file is still kept as in use and
# its server process named; only the client is not. Whether a stand-in was
# asked is seen from the kernel's open of it when it is started, which no
# speed of the machine can miss: one given up on may have been killed before
# it ran a line.
printf '#!/bin/sh\necho "{not json"\n' > "$T/nobin-garbage"
printf '#!/bin/sh\necho "{}"; exit 3\n' > "$T/nobin-failing"
printf '#!/bin/sh\nexec /bin/sleep 600\n' > "$T/nobin-slow"
stand_in_running() {  # a process running the stand-in, or the sleep it becomes
  local c
  for c in /proc/[0-9]*/cmdline; do
    case "$(tr '\0' ' ' 2> /dev/null < "$c")" in
      *"$T/badbin/smbstatus"* | "/bin/sleep 600 ") return 0 ;;
    esac
  done
  return 1
}
no_stand_in_running() { ! stand_in_running; }
for bad in missing garbage failing slow; do
  rm -rf "$T/badbin" "$T/opens" && mkdir "$T/badbin"
  if [ "$bad" = missing ]; then
    PATH="$T/badbin" LANG=C "$scan" --delete --json "$T/share/held" > "$T/out" 2> "$T/err"
  else
    install -m 755 "$T/nobin-$bad" "$T/badbin/smbstatus"
    PATH="$T/badbin" LANG=C /usr/bin/python3 "$here/count_opens.py" "$T/badbin/smbstatus" "$T/opens" \
      "$scan" --delete --json "$T/share/held" > "$T/out" 2> "$T/err"
  fi
  status=$?
  check "smbstatus $bad: exit status 1" [ "$status" = 1 ]
  check "smbstatus $bad: the file stays" [ -e "$held" ]
  check "smbstatus $bad: the server process is still named" \
    grep -qF "\"holders\":[{\"pid\":$server,\"program\":\"smbd\",\"user\":\"root\"}]" "$T/out"
  check "smbstatus $bad: standard error names it" \
    grep -qxF "dravell-scan: kept $held: in use by smbd (pid $server, user root)" "$T/err"
  [ "$bad" = missing ] || check "smbstatus $bad: it was asked" [ "$(cat "$T/opens" 2>/dev/null)" -ge 1 ]
done
check "smbstatus slow: given up, none left running" no_stand_in_running
release

echo "== on the server, as an account that owns none of the files"
lay_out_tree
hold || exit 1
status=$(scan_as nobody "$T/share")
check "nobody: exit status 1" [ "$status" = 1 ]
check "nobody: the held file is kept" [ -e "$T/share/held/PDOXUSRS.LCK" ]
check "nobody: free files it can't check are kept too" present "$T/share/free/PARADOX.LCK" "$T/share/free/PDOXUSRS.LCK"
check "nobody: every row says kept" [ "$(cut -f5 "$T/out" | sort -u)" = "$kept" ]
check "nobody: standard error says why, once" [ "$(grep -c 'run it as root or as the files' "$T/err")" = 1 ]
release

echo "== through the share mounted with FUSE"
lay_out_tree
printf '[global]\n  client min protocol = SMB2\n' > "$T/home/.smb/smb.conf"
printf 'auth "guest" ""\nsmb_query_browsers "false"\n' > "$T/home/.smb/smbnetfs.conf"
chmod 600 "$T/home/.smb/smbnetfs.conf"
HOME="$T/home" smbnetfs "$T/mnt" -o "config=$T/home/.smb/smbnetfs.conf" > "$T/smbnetfs.log" 2>&1
mounted="$T/mnt/127.0.0.1/data"
if ! wait_for "the share to show through the mount" [ -d "$mounted/held" ]; then
  cat "$T/smbnetfs.log"
  exit 1
fi
hold || exit 1
status=$(scan_as root "$mounted")
check "mount: exit status 1" [ "$status" = 1 ]
check "mount: the held file is kept (the server refused)" [ -e "$T/share/held/PDOXUSRS.LCK" ]
check "mount: its row says so" [ "$(deleted_cell "$T/out" "$mounted/held/PDOXUSRS.LCK")" = "$kept" ]
check "mount: its net path is read" [ "$(row "$T/out" "$mounted/held/PDOXUSRS.LCK" | cut -f4)" = '\\\\SERVER\\CASH\\DATA\\' ]
check "mount: the free files are gone" absent "$T/share/free/PDOXUSRS.LCK" "$T/share/free/PARADOX.LCK"
check "mount: standard error says why it was kept" grep -q "^dravell-scan: kept $mounted/held/PDOXUSRS.LCK: " "$T/err"
release

echo "== through the share, folders read ahead: the same rows in the same order"
fixture="$here/../../../shared/fixtures/real-lock-files/small-PDOXUSRS.LCK"
for a in 1 2 3 4 5 6; do
  for b in 1 2 3 4 5; do
    mkdir -p "$T/share/tree/a$a/b$b/c"
    echo x > "$T/share/tree/a$a/b$b/PARADOX.LCK"
    if [ $((a % 2)) = 0 ]; then cp "$fixture" "$T/share/tree/a$a/b$b/c/PDOXUSRS.LCK"; fi
  done
done
chmod -R a+rwX "$T/share/tree"
# A folder changed just before it is read ahead is read again on arrival:
# let the tree age past that, so that what was read ahead is used.
sleep 2.1
LANG=C "$scan" --read-ahead=0 "$mounted/tree" > "$T/one-at-a-time" 2> /dev/null
LANG=C "$scan" "$mounted/tree" > "$T/ahead" 2> /dev/null
check "mount: every lock file is listed" [ "$(wc -l < "$T/ahead")" = 45 ]
check "mount: the same rows in the same order as one folder at a time" cmp -s "$T/one-at-a-time" "$T/ahead"

tally
