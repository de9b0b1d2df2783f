#!/usr/bin/env python3
"""How long calls wait while a stick stops answering: an emulated stick (nbdkit serving an image,
nbdfuse, a loop device, ext4 or exFAT mounted) is stopped with SIGSTOP for --stall seconds while
`quorvel --serve` checks a folder on it; meanwhile the cancel, the profile list, a check of
another drive and an event subscription are timed. Needs root, nbdkit, nbdfuse, losetup and the
exFAT driver. Prints one row per format:

    format  stalled check  cancel  profiles  other check  listen   (seconds)

Usage: bench/stalled_stick_calls.py [--binary build/quorvel] [--stall 30] [--format ext4 exfat]
"""
import argparse
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time
import http.client


def sh(*cmd):
    return subprocess.run(cmd, check=True, capture_output=True, text=True).stdout.strip()


def waiting_threads(pid):
    """Threads of `pid` that wait on a device: state D, or waiting for a FUSE driver's answer."""
    n = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
            with open(f"/proc/{pid}/task/{tid}/wchan") as f:
                wchan = f.read().strip()
        except OSError:
            continue
        if state == "D" or wchan == "request_wait_answer":
            n += 1
    return n


class Stick:
    def __init__(self, fmt, work):
        self.fmt, self.work = fmt, work
        self.image, self.sock = f"{work}/stick.img", f"{work}/nbd.sock"
        self.fuse, self.at = f"{work}/nbd", f"{work}/stick"
        os.makedirs(self.fuse)
        os.makedirs(self.at)
        sh("truncate", "-s", "64M", self.image)
        sh("mkfs.ext4", "-q", "-F", self.image) if fmt == "ext4" else sh("mkfs.exfat", self.image)
        self.nbdkit = subprocess.Popen(["nbdkit", "-f", "-U", self.sock, "file", self.image])
        while not os.path.exists(self.sock):
            time.sleep(0.01)
        self.nbdfuse = subprocess.Popen(["nbdfuse", self.fuse, "--unix", self.sock])
        while not os.path.exists(f"{self.fuse}/nbd"):
            time.sleep(0.01)
        # Past the page cache and with no read-ahead: what the stick holds is read when needed.
        self.loop = sh("losetup", "-f", "--show", "--direct-io=on", f"{self.fuse}/nbd")
        sh("blockdev", "--setra", "0", self.loop)
        self.mount()

    def mount(self):
        sh("mount", self.loop, self.at) if self.fmt == "ext4" else sh("mount.exfat-fuse", self.loop, self.at)

    def remount(self):
        sh("umount", self.at)
        while self.fmt == "exfat" and subprocess.run(["fuser", "-s", self.loop], stderr=subprocess.DEVNULL).returncode == 0:
            time.sleep(0.01)
        # What the loop device's cache holds of the stick is dropped: the next reads reach nbdkit.
        sh("blockdev", "--flushbufs", self.loop)
        self.mount()

    def stall(self):
        self.nbdkit.send_signal(signal.SIGSTOP)

    def resume(self):
        self.nbdkit.send_signal(signal.SIGCONT)

    def close(self):
        self.resume()
        subprocess.run(["umount", self.at])
        while self.fmt == "exfat" and subprocess.run(["fuser", "-s", self.loop], stderr=subprocess.DEVNULL).returncode == 0:
            time.sleep(0.01)
        subprocess.run(["losetup", "-d", self.loop])
        subprocess.run(["fusermount", "-u", self.fuse])
        self.nbdfuse.wait()
        self.nbdkit.terminate()
        self.nbdkit.wait()


def call(port, token, cmd, args=None):
    """The call's reply and how long it took, in seconds."""
    begun = time.monotonic()
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=600)
    c.request("POST", "/ipc", json.dumps({"cmd": cmd, "args": args or {}}),
              {"Authorization": f"Bearer {token}", "Content-Type": "application/json"})
    r = c.getresponse()
    body = r.read().decode()
    c.close()
    return body, time.monotonic() - begun


def measure(binary, fmt, stall):
    with tempfile.TemporaryDirectory() as work:
        stick = Stick(fmt, work)
        server = None
        try:
            os.makedirs(f"{stick.at}/deep/er/still")
            stick.remount()
            env = dict(os.environ, APPDATA=work, TMPDIR=work)
            server = subprocess.Popen([binary, "--serve", "--port", "0"], stdout=subprocess.PIPE, env=env, text=True)
            m = re.match(r"listening on http://127\.0\.0\.1:(\d+)/\?token=(\w+)", server.stdout.readline())
            port, token = int(m[1]), m[2]
            stick.stall()
            stalled_at = time.monotonic()
            resumer = threading.Timer(stall, stick.resume)
            resumer.start()
            check = {}
            t = threading.Thread(target=lambda: check.update(
                zip(("body", "seconds"), call(port, token, "cmd_get_dest_info", {"dest": f"{stick.at}/deep/er/still"})))
            )
            t.start()
            while waiting_threads(server.pid) < 1 and time.monotonic() - stalled_at < stall / 2:
                time.sleep(0.005)
            cancel = call(port, token, "cmd_cancel_copy")[1]
            profiles = call(port, token, "cmd_list_profiles")[1]
            other = call(port, token, "cmd_get_dest_info", {"dest": "/"})[1]
            listen = call(port, token, "plugin:event|listen", {"event": "copy://progress", "handler": 1})[1]
            t.join()
            resumer.join()
            return [check["seconds"], cancel, profiles, other, listen]
        finally:
            if server:
                server.terminate()
                server.wait()
            stick.close()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--binary", default="build/quorvel")
    p.add_argument("--stall", type=float, default=30)
    p.add_argument("--format", nargs="+", default=["ext4", "exfat"])
    a = p.parse_args()
    print(f"binary {a.binary}, stick stalled {a.stall:g} s; seconds per call")
    print(f"{'format':8}{'stalled check':>15}{'cancel':>10}{'profiles':>10}{'other check':>13}{'listen':>10}")
    for fmt in a.format:
        row = measure(a.binary, fmt, a.stall)
        print(f"{fmt:8}" + "".join(f"{v:>{w}.3f}" for v, w in zip(row, (15, 10, 10, 13, 10))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
