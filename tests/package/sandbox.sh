#!/usr/bin/env bash
# Runs a command under what unshare and setpriv can reproduce of a systemd
# service's sandbox, read from its unit file: ProtectSystem=strict and
# ProtectHome (everything read-only but /dev, /proc and /sys), then
# ReadWritePaths= writable again, PrivateTmp (a /tmp and /var/tmp of its
# own), PrivateDevices (a /dev with only the harmless devices),
# ProtectKernelTunables and ProtectControlGroups (/proc/sys and /sys
# read-only), ProtectKernelLogs (/proc/kmsg empty), PrivateNetwork (a
# network of its own, loopback only), ProtectHostname (a host name of its
# own), NoNewPrivileges and CapabilityBoundingSet. A value it does not know
# how to reproduce stops it. The filters systemd makes with seccomp
# (SystemCallFilter= and the like) are not reproduced.
#
# Usage: sandbox.sh UNIT_FILE INSTANCE_FOLDER COMMAND...   (as root; the
# instance's folder is what %f gives)
set -euo pipefail
# A value as systemd reads it: the last one given.
value() { sed -n "s/^$1=//p" <<< "$DRAVELL_SANDBOX_UNIT" | tail -n1; }
if [ -z "${DRAVELL_SANDBOX_INSIDE:-}" ]; then
  # The unit is read now, while its file can still be seen.
  DRAVELL_SANDBOX_UNIT=$(cat "$1")
  export DRAVELL_SANDBOX_UNIT
  namespaces=(--mount --propagation private)
  [ "$(value PrivateNetwork)" = yes ] && namespaces+=(--net)
  [ "$(value ProtectHostname)" = yes ] && namespaces+=(--uts)
  exec env DRAVELL_SANDBOX_INSIDE=1 unshare "${namespaces[@]}" "$0" "$@"
fi

folder=$2
shift 2
refuse() { echo "sandbox.sh: can't reproduce $1" >&2; exit 125; }
# Nothing written of the mounts made here: /run is read-only soon.
mount() { command mount --no-mtab "$@"; }

[ "$(value PrivateNetwork)" = yes ] && ip link set lo up

protect_system=$(value ProtectSystem)
protect_home=$(value ProtectHome)
case "$protect_system" in strict) ;; '' | no) refuse "a unit without ProtectSystem=strict" ;; *) refuse "ProtectSystem=$protect_system" ;; esac
case "$protect_home" in read-only | '' | no) ;; *) refuse "ProtectHome=$protect_home" ;; esac
# strict: every mount read-only, but the API file systems. (Under strict,
# ProtectHome=read-only has nothing left to do.) A mount point hidden by
# another mount can't be reached, and is let be.
awk '{ print $5 }' /proc/self/mountinfo | sort -u | while read -r mp; do
  mp=$(printf '%b' "$mp")  # mountinfo writes a space as \040
  case "$mp" in /dev | /dev/* | /proc | /proc/* | /sys | /sys/*) continue ;; esac
  [ -e "$mp" ] || continue
  mount -o remount,bind,ro "$mp" || refuse "a read-only $mp"
done

private_tmp=$(value PrivateTmp)
if [ "$private_tmp" = yes ]; then
  for d in /tmp /var/tmp; do mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$d"; done
fi

if [ "$(value PrivateDevices)" = yes ]; then
  # Made in the private /tmp, then moved over /dev.
  [ "$private_tmp" = yes ] || refuse "PrivateDevices= without PrivateTmp="
  mkdir /tmp/dev
  mount -t tmpfs -o mode=755,nosuid,noexec tmpfs /tmp/dev
  for node in null zero full random urandom tty; do
    touch "/tmp/dev/$node"
    mount --bind "/dev/$node" "/tmp/dev/$node"
  done
  mkdir /tmp/dev/shm /tmp/dev/pts
  mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs /tmp/dev/shm
  ln -s /proc/self/fd /tmp/dev/fd
  ln -s /proc/self/fd/0 /tmp/dev/stdin
  ln -s /proc/self/fd/1 /tmp/dev/stdout
  ln -s /proc/self/fd/2 /tmp/dev/stderr
  mount --move /tmp/dev /dev
  rmdir /tmp/dev
fi

read_only_again() { mount --bind "$1" "$1" && mount -o remount,bind,ro "$1"; }
[ "$(value ProtectKernelTunables)" = yes ] && { read_only_again /proc/sys; read_only_again /sys; }
[ "$(value ProtectControlGroups)" = yes ] && [ -d /sys/fs/cgroup ] && read_only_again /sys/fs/cgroup
if [ "$(value ProtectKernelLogs)" = yes ] && [ -e /proc/kmsg ]; then
  [ "$private_tmp" = yes ] || refuse "ProtectKernelLogs= without PrivateTmp="
  : > /tmp/kmsg
  chmod 000 /tmp/kmsg
  mount --bind /tmp/kmsg /proc/kmsg
  rm /tmp/kmsg
fi

# ReadWritePaths=: its words, then %f in each the instance's folder (as
# systemd reads it, so a folder may hold spaces); "-": one that is missing
# is let be.
set -f
specifier=%f
for word in $(value ReadWritePaths); do
  path=${word//"$specifier"/$folder}
  optional=
  case "$path" in -*) optional=1 path=${path#-} ;; esac
  case "$path" in *%*) refuse "ReadWritePaths=$word" ;; esac
  if [ ! -e "$path" ]; then
    [ -n "$optional" ] || { echo "sandbox.sh: ReadWritePaths: $path is missing" >&2; exit 226; }
    continue
  fi
  mount --bind "$path" "$path"
  mount -o remount,bind,rw "$path"
done
set +f

privileges=()
[ "$(value NoNewPrivileges)" = yes ] && privileges+=(--no-new-privs)
caps=$(value CapabilityBoundingSet)
if [ -n "$caps" ]; then
  case "$caps" in ~*) refuse "CapabilityBoundingSet=$caps" ;; esac
  set_=-all
  for cap in $caps; do set_+=,+$(tr 'A-Z' 'a-z' <<< "${cap#CAP_}"); done
  privileges+=(--bounding-set="$set_" --inh-caps=-all)
fi
unset DRAVELL_SANDBOX_INSIDE DRAVELL_SANDBOX_UNIT
exec setpriv "${privileges[@]}" -- "$@"
