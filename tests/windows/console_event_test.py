#!/usr/bin/env python3
"""Ctrl-C ends a Windows run with its own status: Wine turns the SIGINT of a terminal's Ctrl-C
into the console's CTRL_C_EVENT, which the module takes and the probe ends on.

usage: console_event_test.py WINE_RUN PREFIX PROBE
"""
import select
import signal
import subprocess
import sys
import time

WINE_RUN, PREFIX, PROBE = sys.argv[1:4]
WAIT = 60

probe = subprocess.Popen([WINE_RUN, PREFIX, PROBE], stdout=subprocess.PIPE)
try:
    ready, _, _ = select.select([probe.stdout], [], [], WAIT)
    line = probe.stdout.readline().decode().rstrip("\r\n") if ready else ""
    if line != "ready":
        sys.exit(f"FAIL: the probe said {line!r}, not ready")
    probe.send_signal(signal.SIGINT)
    status = probe.wait(timeout=WAIT)
    rest = probe.stdout.read().decode().replace("\r\n", "\n")
    print(rest, end="")
    if status != 130 or "ended by console Ctrl-C" not in rest:
        sys.exit(f"FAIL: status {status} (130 wanted), output {rest!r}")
finally:
    if probe.poll() is None:
        probe.kill()
        probe.wait()
print("Ctrl-C: the run ended by it, status 130")
