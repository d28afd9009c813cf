#!/usr/bin/env bash
# The package's systemd units, on a machine where systemd need not be
# running: systemd-analyze verify with the package's files where it puts
# them; then the service's ExecStart, exactly as written with the
# instance's folder for %f, on a tree where a local process and a Samba
# client (a real server on loopback) hold lock files: plainly, and under
# what unshare and setpriv reproduce of its hardening (sandbox.sh), where
# both holders must still be named; what systemd would make of its exit
# statuses; and the drop-in that makes it delete, traced with strace to
# see that it keeps within the system calls, socket families and memory
# the unit allows.
#
# Usage: units_test.sh PACKAGE.deb   (exit 77: can't run here)
set -uo pipefail
deb=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)

if [ "$(id -u)" -ne 0 ]; then echo "skipped: needs root (namespaces, mounts)"; exit 77; fi
for tool in systemd-analyze systemd-escape smbd smbstatus smbpasswd strace unshare setpriv /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done
if [ -z "${DRAVELL_UNITS_TEST_INSIDE:-}" ]; then
  # Mounts, a network and processes of its own: what it lays out and
  # starts vanishes with them, whatever happens.
  exec env DRAVELL_UNITS_TEST_INSIDE=1 unshare --net --mount --propagation private --pid --fork \
    --mount-proc "$0" "$@"
fi

T=$(mktemp -d /tmp/dravell-units-XXXXXX)
. "$here/../samba/server.sh"
local_holder=
cleanup() {
  exec 8>&- 2>/dev/null
  [ -z "$local_holder" ] || wait "$local_holder" 2>/dev/null
  samba_stop
  rm -rf "$T"
}
trap cleanup EXIT

. "$here/../checks.sh"
said() { grep -qxF -- "$2" "$1" || { echo "  not said: $2"; sed 's/^/  | /' "$1"; return 1; }; }
not_said() { ! grep -qxF -- "$2" "$1" || { echo "  said: $2"; return 1; }; }
value() { sed -n "s/^$2=//p" "$1" | tail -n1; }  # value UNIT KEY: as systemd reads it, the last one

# The package installed, seen from this namespace alone: each of its
# folders laid over the nearest one the machine has. The machine's own
# packages are untouched.
package=$T/package
dpkg-deb -x "$deb" "$package"
(cd "$package" && find . -type f -printf '%h\n') | sed 's|^\./||' | sort -u | while read -r dir; do
  while [ ! -d "/$dir" ]; do dir=$(dirname "$dir"); done
  [ "$dir" != . ] && echo "$dir"
done | sort -u | while read -r dir; do
  target=$(realpath "/$dir")
  mount -t overlay overlay -o "lowerdir=$package/$dir:$target" "$target"
done
service=/lib/systemd/system/dravell-scan@.service
timer=/lib/systemd/system/dravell-scan@.timer

# The folder of the instance, and what %f gives for it: a name with a space
# and an accent, escaped as systemd-escape does.
mount -t tmpfs -o mode=755 tmpfs /srv
folder="/srv/Paradox données"
instance=$(systemd-escape --path "$folder")
percent_f=$(systemd-escape --unescape --path "$instance")
check "%f gives the folder back" is "$percent_f" "$folder"

verify() {  # verify UNIT...: systemd-analyze verify, which must say nothing
  local out rc
  out=$(cd / && systemd-analyze verify "$@" 2>&1)
  rc=$?
  echo "systemd-analyze verify $*: exit status $rc, ${out:+said:}${out:-said nothing}"
  [ -n "$out" ] && sed 's/^/  | /' <<< "$out"
  [ $rc -eq 0 ] && [ -z "$out" ]
}
echo "== systemd-analyze verify"
check "the service and the timer verify" verify "dravell-scan@$instance.service" "dravell-scan@$instance.timer"
check "the timer is persistent" is "$(value $timer Persistent)" true
check "the timer's start is spread: $(value $timer RandomizedDelaySec)" \
  grep -qE '^[1-9][0-9]*(h|min|s)?$' <<< "$(value $timer RandomizedDelaySec)"
normalized=$(systemd-analyze calendar "$(value $timer OnCalendar)" | sed -n 's/^ *Normalized form: //p')
check "the timer runs every night: $normalized" grep -qE '^\*-\*-\* 0[0-5]:[0-9]{2}:[0-9]{2}$' <<< "$normalized"
check "the timer is for timers.target" is "$(value $timer WantedBy)" timers.target

# The command of a unit as systemd runs it: its words, then %f in each.
# Another specifier, or a quote, would need more than this.
command_of() {  # command_of FILE...: the ExecStart the last file leaves, in $cmd
  local line= f
  for f; do
    while IFS= read -r l; do
      case "$l" in ExecStart=) line= ;; ExecStart=*) line=${l#ExecStart=} ;; esac
    done < "$f"
  done
  case "$line" in *\"* | *\'* | *%[!f]* | *'$'*) echo "  can't run it as written: $line"; return 1 ;; esac
  set -f
  cmd=($line)
  set +f
  local specifier=%f
  cmd=("${cmd[@]//"$specifier"/$percent_f}")
}
# As systemd starts a service: nothing from this environment but a PATH,
# standard input /dev/null, standard output and error no terminal (they go
# to the journal).
run_unit() {  # run_unit OUT ERR [SANDBOX...]: the command, its exit status in $status
  local out=$1 err=$2
  shift 2
  env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@" "${cmd[@]}" \
    < /dev/null > "$out" 2> "$err"
  status=$?
}
# Whether systemd counts an exit status as the service's success.
unit_succeeds() {  # unit_succeeds STATUS
  local s
  [ "$1" = 0 ] && return 0
  for s in $(value $service SuccessExitStatus); do [ "$s" = "$1" ] && return 0; done
  return 1
}
unit_fails() { ! unit_succeeds "$1"; }

echo "== a real Samba server, as Debian sets it up"
# Samba's configuration and its lock, state, cache and log folders where
# Debian's Samba has them (the unit makes its lock folder writable), over
# folders of this test.
mount -t tmpfs -o mode=755 tmpfs /run
mkdir -p /run/samba
for d in /etc/samba /var/lib/samba /var/cache/samba /var/log/samba; do
  [ -d "$d" ] || { echo "skipped: $d is missing"; exit 77; }
  mkdir -p "$T$d"
  mount --bind "$T$d" "$d"
done
mkdir -m 700 /var/lib/samba/private
samba_conf /etc/samba/smb.conf "$folder" "log file = /var/log/samba/log.%m"
add_account paradox1 4242  # a workstation's user over SMB
add_account paradox2 4243  # a user of this machine
samba_password /etc/samba/smb.conf paradox1 Secret-42
samba_start /etc/samba/smb.conf || exit 1

fixtures=$here/../../../shared/fixtures/real-lock-files
mkdir -p "$folder/compta" "$folder/ventes"
cp "$fixtures/unc-netdir-PDOXUSRS.LCK" "$folder/compta/PDOXUSRS.LCK"
cp "$fixtures/PARADOX.LCK" "$folder/compta/PARADOX.LCK"
cp "$fixtures/small-PDOXUSRS.LCK" "$folder/ventes/PDOXUSRS.LCK"
cp "$fixtures/PARADOX.LCK" "$folder/ventes/PARADOX.LCK"
chmod -R a+rwX "$folder"
by_smb=$folder/compta/PDOXUSRS.LCK
by_local=$folder/compta/PARADOX.LCK
hold_smb /etc/samba/smb.conf 'compta\PDOXUSRS.LCK' paradox1 Secret-42 || exit 1
# A local user's program keeps the other one open until this test lets go.
mkfifo "$T/local.in"
setpriv --reuid=paradox2 --regid=nogroup --clear-groups /usr/bin/python3 -c '
import sys
held = open(sys.argv[1], "r+b")
print("held", flush=True)
sys.stdin.read()' "$by_local" < "$T/local.in" > "$T/local.out" 2>&1 &
local_holder=$!
exec 8> "$T/local.in"
for _ in $(seq 300); do grep -q held "$T/local.out" && break; sleep 0.1; done
check "a local program holds $by_local" grep -q held "$T/local.out"
smb_line="dravell-scan: would keep $by_smb: in use over SMB by paradox1 from 127.0.0.1"
local_line="dravell-scan: would keep $by_local: in use by python3 (pid $local_holder, user paradox2)"

echo "== the service's command, as written"
check "the service's command can be run as written" command_of $service
echo "\$ $(printf '%q ' "${cmd[@]}")"
run_unit "$T/out" "$T/err"
sed 's/^/  (stdout) /' "$T/out"
sed 's/^/  (stderr) /' "$T/err"
echo "  exit status $status"
check "a row for each lock file" is "$(cut -f1 "$T/out" | sort | xargs -d'\n')" \
  "$(find "$folder" -type f | sort | xargs -d'\n')"
check "the free ones are deletable" is "$(grep -c $'\tSupprimable$' "$T/out")" 2
check "names the SMB client that holds one" said "$T/err" "$smb_line"
check "names the local program that holds the other" said "$T/err" "$local_line"
check "the summary counts them" said "$T/err" "dravell-scan: 4 lock files found, 2 deletable, 2 would be kept"
check "the summary tells the network paths" grep -q '^dravell-scan: network paths recorded: ' "$T/err"
check "exit status 1: files would be kept" is "$status" 1
check "which the unit takes for the search done" unit_succeeds "$status"
check "nothing is deleted" is "$(find "$folder" -type f | wc -l)" 4

echo "== the same, hardened as the unit says"
run_unit "$T/hardened.out" "$T/hardened.err" "$here/sandbox.sh" $service "$percent_f"
check "hardened: the same exit status" is "$status" 1
check "hardened: the same rows" cmp "$T/out" "$T/hardened.out"
check "hardened: the same messages, both holders named" cmp "$T/err" "$T/hardened.err"
check "hardened: the folder writable, /var and /root not, a /tmp of its own" \
  "$here/sandbox.sh" $service "$percent_f" sh -c 'touch "$1/w" && rm "$1/w" && ! touch /var/w 2>/dev/null && ! touch /root/w 2>/dev/null && [ -z "$(ls -A /tmp)" ]' - "$folder"

# Without what the unit grants the holders are not named, and the files
# are still kept: each grant is needed, and the sandbox really withdraws it.
sed 's/ CAP_SYS_PTRACE//' $service > "$T/no-ptrace.service"
sed 's|^\(ReadWritePaths=-%f\).*|\1|' $service > "$T/no-samba-dir.service"
run_unit "$T/no-ptrace.out" "$T/no-ptrace.err" "$here/sandbox.sh" "$T/no-ptrace.service" "$percent_f"
check "without CAP_SYS_PTRACE: the local program is not named" not_said "$T/no-ptrace.err" "$local_line"
check "without CAP_SYS_PTRACE: its file is still kept" grep -q "^dravell-scan: would keep $by_local: " "$T/no-ptrace.err"
run_unit "$T/no-samba.out" "$T/no-samba.err" "$here/sandbox.sh" "$T/no-samba-dir.service" "$percent_f"
check "Samba's lock folder read-only: the client is not named" not_said "$T/no-samba.err" "$smb_line"
check "Samba's lock folder read-only: its file is still kept" \
  grep -q "^dravell-scan: would keep $by_smb: " "$T/no-samba.err"

echo "== a folder it can't read fails the unit"
percent_f=/srv/absent
command_of $service
run_unit "$T/absent.out" "$T/absent.err" "$here/sandbox.sh" $service "$percent_f"
percent_f=$folder
check "a missing folder: exit status 3" is "$status" 3
check "a missing folder: said" grep -q '^dravell-scan: cannot read the folder /srv/absent: ' "$T/absent.err"
check "a missing folder: the unit fails" unit_fails "$status"

echo "== the drop-in that makes it delete"
dropin=$package/usr/share/doc/dravell/examples/delete.conf
mkdir -p "$T/etc/dravell-scan@.service.d"
cp "$dropin" "$T/etc/dravell-scan@.service.d/"
mount -t overlay overlay -o "lowerdir=$T/etc:/etc/systemd/system" /etc/systemd/system
check "with the drop-in, the service verifies" verify "dravell-scan@$instance.service"
check "the drop-in's command can be run as written" command_of $service "$dropin"
echo "\$ $(printf '%q ' "${cmd[@]}")"
run_unit "$T/delete.out" "$T/delete.err" "$here/sandbox.sh" $service "$percent_f"
sed 's/^/  (stdout) /' "$T/delete.out"
sed 's/^/  (stderr) /' "$T/delete.err"
echo "  exit status $status"
check "deleting: exit status 1, files kept" is "$status" 1
check "deleting: the free files are gone" is "$(find "$folder/ventes" -type f | wc -l)" 0
check "deleting: the held ones stay" test -e "$by_smb" -a -e "$by_local"
check "deleting: names the SMB client" said "$T/delete.err" "${smb_line/would keep/kept}"
check "deleting: names the local program" said "$T/delete.err" "${local_line/would keep/kept}"
check "deleting: the summary" said "$T/delete.err" "dravell-scan: 4 lock files found, 2 deleted, 2 kept"

# Once more under strace, free files to delete again. (Traced, smbstatus
# may outlast its time on a busy machine; what it did till then is seen.)
cp "$fixtures/small-PDOXUSRS.LCK" "$folder/ventes/PDOXUSRS.LCK"
cp "$fixtures/PARADOX.LCK" "$folder/ventes/PARADOX.LCK"
chmod a+rw "$folder"/ventes/*
run_unit "$T/traced.out" "$T/traced.err" "$here/sandbox.sh" $service "$percent_f" \
  strace -f -qq -o /proc/self/fd/7 7> "$T/strace.log"
check "traced: exit status 1" is "$status" 1
check "traced: the free files are gone again" is "$(find "$folder/ventes" -type f | wc -l)" 0

echo "== what the unit allows, against what the deleting run did (strace)"
expand_filter() {  # the system calls of a SystemCallFilter= group or name
  case "$1" in
    @*) systemd-analyze syscall-filter "$1" | sed -n 's/^    \([^#]\)/\1/p' |
          while read -r s; do expand_filter "$s"; done ;;
    *) echo "$1" ;;
  esac
}
filter=$(value $service SystemCallFilter)
case "$filter" in ~* | *:*) check "a SystemCallFilter= of names and groups: $filter" false ;; esac
allowed=$(for f in $filter; do expand_filter "$f"; done | sort -u)
used=$(sed -nE 's/^[0-9]+ +(<\.\.\. )?([a-z0-9_]+)[( ].*/\2/p' "$T/strace.log" | sort -u)
check "strace saw the run" grep -q 'execve("/usr/bin/smbstatus"' "$T/strace.log"
check "every system call is in SystemCallFilter=$filter" is "$(comm -23 <(echo "$used") <(echo "$allowed") | xargs)" ""
families=$(grep -oE '\b(socket|socketpair)\(AF_[A-Z0-9]+' "$T/strace.log" | sed 's/.*(//' | sort -u)
check "every socket of a family in RestrictAddressFamilies=$(value $service RestrictAddressFamilies)" \
  is "$(comm -23 <(echo "$families") <(tr ' ' '\n' <<< "$(value $service RestrictAddressFamilies)" | sort) | xargs)" ""
check "no memory both writable and executable (MemoryDenyWriteExecute)" \
  sh -c '! grep -E "mmap\([^)]*PROT_WRITE\|PROT_EXEC|(pkey_)?mprotect\([^)]*PROT_EXEC|shmat\([^)]*SHM_EXEC" "$1"' - "$T/strace.log"
check "no namespace made (RestrictNamespaces)" sh -c '! grep -E "CLONE_NEW|^[0-9]+ +(unshare|setns)\(" "$1"' - "$T/strace.log"
check "no foreign system call (SystemCallArchitectures=native)" sh -c '! grep -q "runs in .* mode" "$1"' - "$T/strace.log"

tally
