#!/usr/bin/env python3
"""The COM port module under Wine: COM1 of the prefix maps to PREFIX/ports/com1, pointed here at
a pseudo-terminal whose other side this script plays. The port is then lost (the terminal
hangs up) and comes back (the link points at a new one), as a USB adapter pulled and plugged.
COM2, on a second terminal, is a serial trigger interface: its bytes arrive unchanged, and its
hang-up is seen.

usage: com_port_test.py WINE_RUN PREFIX PROBE
"""
import os
import select
import subprocess
import sys
import time
import tty

WINE_RUN, PREFIX, PROBE = sys.argv[1:4]
WAIT = 60  # seconds, each wait bounded; on a quiet machine each step takes milliseconds
LINK = os.path.join(PREFIX, "ports", "com1")
TRIGGER_LINK = os.path.join(PREFIX, "ports", "com2")


notices = []
held = []  # the slaves stay open here: a master reads EIO while its slave is open nowhere


def terminal():
    master, slave = os.openpty()
    tty.setraw(slave)
    held.append(slave)
    return master, os.ttyname(slave)


def point_link_at(name, link=LINK):
    temporary = link + ".new"
    if os.path.lexists(temporary):
        os.unlink(temporary)
    os.symlink(name, temporary)
    os.replace(temporary, link)


def read_until(master, text):
    got = b""
    deadline = time.monotonic() + WAIT
    while text not in got:
        left = deadline - time.monotonic()
        if left <= 0:
            sys.exit(f"FAIL: waited for {text!r}, got {got!r}")
        ready, _, _ = select.select([master], [], [], left)
        if ready:
            got += os.read(master, 256)
    return got


class Lines:
    """The probe's standard output, line by line. Read from the pipe itself: a buffered reader
    would keep lines that came in one read where select no longer sees them."""

    def __init__(self, probe):
        self.probe, self.pending = probe, b""

    def next(self, expected):
        deadline = time.monotonic() + WAIT
        while b"\n" not in self.pending:
            left = deadline - time.monotonic()
            ready, _, _ = select.select([self.probe.stdout], [], [], max(0, left))
            if not ready:
                sys.exit(f"FAIL: the probe never said {expected!r}")
            got = os.read(self.probe.stdout.fileno(), 256)
            if not got:
                self.probe.wait()
                sys.exit(f"FAIL: the probe ended ({self.probe.returncode}) before {expected!r}"
                         f"{', its last words ' + repr(self.pending) if self.pending else ''}")
            self.pending += got
        line, self.pending = self.pending.split(b"\n", 1)
        return line.decode(errors="replace").rstrip("\r")


def line_from(lines, expected):
    while True:
        line = lines.next(expected)
        print("probe:", line)
        if line.startswith("notice:"):
            notices.append(line)
        if line.startswith(expected):
            return line
        if not line.startswith("notice:"):
            sys.exit(f"FAIL: {line!r} where {expected!r} was due")


os.makedirs(os.path.dirname(LINK), exist_ok=True)
first, first_name = terminal()
point_link_at(first_name)
probe = subprocess.Popen([WINE_RUN, PREFIX, PROBE, "COM1"], stdout=subprocess.PIPE)
lines = Lines(probe)
try:
    line_from(lines, "open")
    read_until(first, b"ping\n")
    os.write(first, b"pong\n")
    line_from(lines, "received pong")
    # the new terminal in place before the old one goes: the reopening finds it
    second, second_name = terminal()
    point_link_at(second_name)
    os.close(first)
    line_from(lines, "lost: ")
    read_until(second, b"again\n")
    line_from(lines, "back")
    status = probe.wait(timeout=WAIT)
    if status != 0:
        sys.exit(f"FAIL: the probe ended with {status}")
finally:
    if probe.poll() is None:
        probe.kill()
        probe.wait()
# a pseudo-terminal has no modem lines: said once, naming the port
modem = [n for n in notices if "does not set" in n]
if len(modem) != 1 or "COM1" not in modem[0]:
    sys.exit(f"FAIL: the modem lines' notices {modem}: one, naming COM1, wanted")
print("COM1: opened, bytes both ways, lost and back; the DTR notice names its port")

trigger, trigger_name = terminal()
point_link_at(trigger_name, TRIGGER_LINK)
probe = subprocess.Popen([WINE_RUN, PREFIX, PROBE, "--trigger", "COM2"], stdout=subprocess.PIPE)
lines = Lines(probe)
try:
    line_from(lines, "open")
    line_from(lines, "identity its own")
    line_from(lines, "sent")
    sent = b"\x00\x1a\x0a\x0d\xff\x0a"
    got = read_until(trigger, sent)
    if got != sent:
        sys.exit(f"FAIL: the trigger bytes arrived as {got!r}, not {sent!r}")
    os.close(trigger)
    line_from(lines, "gone")
    status = probe.wait(timeout=WAIT)
    if status != 0:
        sys.exit(f"FAIL: the trigger probe ended with {status}")
finally:
    if probe.poll() is None:
        probe.kill()
        probe.wait()
print("COM2: its own identity, the trigger bytes unchanged, the hang-up seen")
