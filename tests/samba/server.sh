# Samba on loopback for the tests, and an SMB client that holds a file open
# as a Paradox workstation does. Sourced by a test that runs as root in
# network, mount and process namespaces of its own (the server's port, its
# mounts and every process it started vanish with them) and has made $T, a
# private temporary folder.

samba_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
smbd_pid=
smb_holder=

# Waits for a condition, a minute at most, and says what it gave up on.
wait_for() {  # wait_for WHAT COMMAND...
  local what=$1 end=$((SECONDS + 60))
  shift
  until "$@"; do
    if [ "$SECONDS" -ge "$end" ]; then echo "gave up after a minute waiting for $what"; return 1; fi
    sleep 0.1
  done
}
opened_by() {  # opened_by FILE: the pid of a process that has FILE open, if any
  local fd
  fd=$(find /proc/[0-9]*/fd -mindepth 1 -maxdepth 1 -lname "$1" -print -quit 2> /dev/null)
  [ -n "$fd" ] && echo "$fd" | cut -d/ -f3
}
open_by_none() { ! opened_by "$1" > /dev/null; }
ended() {  # ended PID: gone, or a zombie waiting to be collected
  [ ! -e "/proc/$1" ] || [ "$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1)" = Z ]
}

# An account known to this namespace alone (/etc/passwd is a copy bound
# over it), for a workstation's user.
add_account() {  # add_account NAME UID
  if [ ! -e "$T/passwd" ]; then
    cp /etc/passwd "$T/passwd"
    mount --bind "$T/passwd" /etc/passwd
  fi
  echo "$1:x:$2:65534:Paradox workstation:/nonexistent:/usr/sbin/nologin" >> "$T/passwd"
}

# A standalone server on loopback with one share, [data], that anyone may
# write, its files served as root. Samba's own folders are given as more
# lines of [global] ("lock directory = ..."), or are its defaults.
samba_conf() {  # samba_conf CONF SHARE_FOLDER [GLOBAL_LINE...]
  local conf=$1 share=$2
  shift 2
  {
    echo "[global]"
    printf '  %s\n' "netbios name = DRAVELLTEST" "workgroup = WORKGROUP" "interfaces = lo" \
      "bind interfaces only = yes" "server role = standalone server" "map to guest = Bad User" \
      "guest account = root" "load printers = no" "disable spoolss = yes" "$@"
    echo "[data]"
    printf '  %s\n' "path = $share" "read only = no" "guest ok = yes" "force user = root"
  } > "$conf"
}

samba_password() {  # samba_password CONF NAME PASSWORD
  printf '%s\n%s\n' "$3" "$3" | smbpasswd -c "$1" -s -a "$2" > /dev/null
}

# smbd in the foreground, in a process group of its own (on its way out it
# signals its whole group); returns once it takes connections.
samba_start() {  # samba_start CONF
  ip link set lo up
  smbd --foreground -s "$1" --debug-stdout -d0 > "$T/smbd.log" 2>&1 &
  smbd_pid=$!
  accepting() { (: <> /dev/tcp/127.0.0.1/445) 2> /dev/null || ended "$smbd_pid"; }
  if wait_for "smbd to accept connections" accepting && ! ended "$smbd_pid"; then return 0; fi
  echo "smbd did not start:"
  cat "$T/smbd.log"
  return 1
}

# Keeps NAME (in the share, "\" between folders) open over SMB as USER until
# release_smb.
hold_smb() {  # hold_smb CONF NAME USER PASSWORD
  rm -f "$T/hold.in" "$T/hold.out"
  mkfifo "$T/hold.in"
  /usr/bin/python3 "$samba_here/hold_open.py" "$1" data "$2" "$3" "$4" \
    < "$T/hold.in" > "$T/hold.out" 2>&1 &
  smb_holder=$!
  exec 9> "$T/hold.in"
  holding() { grep -q held "$T/hold.out" || ended "$smb_holder"; }
  if wait_for "the SMB client to open the file" holding && grep -q held "$T/hold.out"; then return 0; fi
  echo "the SMB client could not open the file:"
  cat "$T/hold.out"
  return 1
}

# The workstation lets go: its client ends, and then the server closes the
# file (FILE, its path on the server, when given).
release_smb() {  # release_smb [FILE]
  exec 9>&-
  if [ -n "$smb_holder" ]; then
    wait_for "the SMB client to end" ended "$smb_holder"
    wait "$smb_holder" 2>/dev/null
  fi
  smb_holder=
  [ -z "${1:-}" ] || wait_for "the server to close the file" open_by_none "$1"
}

samba_stop() {
  release_smb 2>/dev/null
  if [ -n "$smbd_pid" ]; then
    kill -TERM "$smbd_pid" 2>/dev/null
    wait "$smbd_pid" 2>/dev/null
    pkill -KILL -g "$smbd_pid" 2>/dev/null
  fi
  smbd_pid=
}
