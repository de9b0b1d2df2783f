#!/usr/bin/env bash
# An emulated USB stick for benches and tests, as root: an image file served by nbdkit through its
# rate filter (`rate` in bits per second: 160M is about 20 MB/s), exposed as a file by nbdfuse,
# attached with losetup, formatted ext4 or exFAT and mounted. Killing nbdkit pulls the stick;
# `replug` serves the same image again and mounts it at the same place; SIGSTOP stalls it.
#
#   stick.sh plug DIR ext4|exfat RATE MIB [direct]
#                                make DIR/img (formatted), serve it, mount DIR/mnt; RATE "full":
#                                no rate filter; "direct": the loop device reads the image past
#                                the page cache and with no read-ahead, so that after `remount`
#                                a look at the stick reaches nbdkit (and waits while it is stalled)
#   stick.sh pull DIR            kill nbdkit (the stick is gone; its mount stays)
#   stick.sh replug DIR [RATE]   drop the dead mount, serve the image again, mount it
#   stick.sh remount DIR         unmount (written out), drop the loop device's cache, mount again
#   stick.sh stall DIR | resume DIR   SIGSTOP / SIGCONT nbdkit
#   stick.sh written DIR         bytes written to the loop device so far
#   stick.sh eject DIR           unmount (written out) and stop everything (the image stays)
#   stick.sh unplug DIR          unmount and stop everything (the image stays)
#   stick.sh check               exit 0 when this machine can do all of it, else say why
#
# With STICK_WRITE_ERRORS set (a share: 0.5%), `plug` and `replug` serve a stick that fails that
# share of its writes with EIO (nbdkit's error filter); without it, one that fails none.
#
# DIR/mnt is the mount point, DIR/loop names the loop device. Everything it starts is stopped by
# `unplug`, by its own process ids.
set -euo pipefail

need() {
  for tool in nbdkit nbdfuse losetup blockdev fuser mkfs.ext4 mkfs.exfat mount.exfat-fuse fusermount; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$tool is not installed (scripts/install-deps.sh installs it)"; return 1; }
  done
  [[ $(id -u) == 0 ]] || { echo "needs root (losetup, mount)"; return 1; }
  [[ -e /dev/fuse ]] || { echo "no /dev/fuse"; return 1; }
  return 0
}

# Waits up to 10 s for a file to appear.
wait_for() {
  for _ in $(seq 1000); do [[ -e $1 ]] && return 0; sleep 0.01; done
  echo "timed out waiting for $1" >&2
  return 1
}

serve() {
  local dir=$1 rate=$2
  rm -f "$dir/sock" "$dir/nbdkit.pid" "$dir/nbdfuse.pid"
  local filter=(--filter=rate) limit=("rate=$rate")
  if [[ $rate == full ]]; then filter=() limit=(); fi
  if [[ -n ${STICK_WRITE_ERRORS:-} ]]; then
    filter+=(--filter=error) limit+=(error=EIO "error-pwrite-rate=$STICK_WRITE_ERRORS")
  fi
  nbdkit -U "$dir/sock" -P "$dir/nbdkit.pid" "${filter[@]}" file "file=$dir/img" "${limit[@]}" cache=none
  wait_for "$dir/nbdkit.pid"
  mkdir -p "$dir/fuse"
  nbdfuse -C 1 -P "$dir/nbdfuse.pid" "$dir/fuse/disk" --unix "$dir/sock" </dev/null >/dev/null 2>&1 &
  wait_for "$dir/nbdfuse.pid"
  wait_for "$dir/fuse/disk"
  if [[ -e $dir/direct ]]; then
    losetup -f --show --direct-io=on "$dir/fuse/disk" >"$dir/loop"
    blockdev --setra 0 "$(cat "$dir/loop")"
  else
    losetup -f --show --direct-io=off "$dir/fuse/disk" >"$dir/loop"
  fi
  mount_stick "$dir"
  echo "$rate" >"$dir/rate"
}

mount_stick() {
  local dir=$1
  mkdir -p "$dir/mnt"
  if [[ $(cat "$dir/kind") == ext4 ]]; then
    mount -t ext4 "$(cat "$dir/loop")" "$dir/mnt"
  else
    mount.exfat-fuse "$(cat "$dir/loop")" "$dir/mnt" >/dev/null 2>&1
    pgrep -n -f "mount.exfat-fuse $(cat "$dir/loop")" >"$dir/exfat.pid" || true
  fi
}

# Unmounts the live stick, its data written out first; the exFAT driver writes back and ends
# after the unmount returns, so the loop device is free only once nothing holds it (10 s at most).
unmount_stick() {
  local dir=$1 loop
  loop=$(cat "$dir/loop")
  umount "$dir/mnt"
  for _ in $(seq 1000); do fuser -s "$loop" 2>/dev/null || break; sleep 0.01; done
  rm -f "$dir/exfat.pid"
}

# The dead or live mount, the loop device, nbdfuse and nbdkit, each by what this script recorded.
drop() {
  local dir=$1
  if mountpoint -q "$dir/mnt"; then
    if [[ $(cat "$dir/kind") == exfat ]]; then fusermount -u -z "$dir/mnt" 2>/dev/null || umount -l "$dir/mnt"; else umount -l "$dir/mnt"; fi
  fi
  if [[ -s $dir/exfat.pid ]]; then kill "$(cat "$dir/exfat.pid")" 2>/dev/null || true; rm -f "$dir/exfat.pid"; fi
  if [[ -s $dir/loop ]]; then losetup -d "$(cat "$dir/loop")" 2>/dev/null || true; rm -f "$dir/loop"; fi
  if [[ -s $dir/nbdfuse.pid ]]; then
    fusermount -u -z "$dir/fuse" 2>/dev/null || true
    kill "$(cat "$dir/nbdfuse.pid")" 2>/dev/null || true
    rm -f "$dir/nbdfuse.pid"
  fi
  if [[ -s $dir/nbdkit.pid ]]; then
    kill -CONT "$(cat "$dir/nbdkit.pid")" 2>/dev/null || true
    kill "$(cat "$dir/nbdkit.pid")" 2>/dev/null || true
    rm -f "$dir/nbdkit.pid"
  fi
}

cmd=${1:-}
case $cmd in
  check) need ;;
  plug)
    dir=$2 kind=$3 rate=$4 mib=$5 mode=${6:-}
    need >&2
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    echo "$kind" >"$dir/kind"
    if [[ $mode == direct ]]; then touch "$dir/direct"; else rm -f "$dir/direct"; fi
    rm -f "$dir/img"
    truncate -s "${mib}M" "$dir/img"
    if [[ $kind == ext4 ]]; then mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 "$dir/img"; else mkfs.exfat "$dir/img" >/dev/null; fi
    serve "$dir" "$rate"
    ;;
  pull) kill -KILL "$(cat "$2/nbdkit.pid")"; rm -f "$2/nbdkit.pid" ;;
  replug)
    dir=$(cd "$2" && pwd)
    rate=${3:-$(cat "$dir/rate")}
    drop "$dir"
    serve "$dir" "$rate"
    ;;
  remount)
    dir=$(cd "$2" && pwd)
    unmount_stick "$dir"
    blockdev --flushbufs "$(cat "$dir/loop")"
    mount_stick "$dir"
    ;;
  stall) kill -STOP "$(cat "$2/nbdkit.pid")" ;;
  resume) kill -CONT "$(cat "$2/nbdkit.pid")" ;;
  written)
    dev=$(basename "$(cat "$2/loop")")
    awk '{ print $7 * 512 }' "/sys/block/$dev/stat"
    ;;
  eject)
    dir=$(cd "$2" && pwd)
    unmount_stick "$dir"
    drop "$dir"
    ;;
  unplug) drop "$(cd "$2" && pwd)" ;;
  *) sed -n '2,25p' "$0"; exit 2 ;;
esac
