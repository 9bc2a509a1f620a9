#!/usr/bin/env python3
"""Ctrl-C ends a Windows run with its own status: Wine turns the SIGINT of a terminal's Ctrl-C
into the console's CTRL_C_EVENT, which the module takes and the probe ends on. A second Ctrl-C
before the end ends the process at once and leaves no partial report; one during the end is
taken as part of the first, and the report is finished whole.

usage: console_event_test.py WINE_RUN PREFIX PROBE
"""
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile

WINE_RUN, PREFIX, PROBE = sys.argv[1:4]
WAIT = 60


class Probe:
    def __init__(self, *arguments):
        self.process = subprocess.Popen([WINE_RUN, PREFIX, PROBE, *arguments],
                                        stdout=subprocess.PIPE)
        self.pending = b""

    def says(self, expected):
        """Reads from the pipe itself, line by line, until the expected line (bounded)."""
        while True:
            while b"\n" not in self.pending:
                ready, _, _ = select.select([self.process.stdout], [], [], WAIT)
                got = os.read(self.process.stdout.fileno(), 256) if ready else b""
                if not got:
                    sys.exit(f"FAIL: the probe said {self.pending!r}, not {expected!r}")
                self.pending += got
            line, self.pending = self.pending.split(b"\n", 1)
            line = line.decode(errors="replace").rstrip("\r")
            if line == expected:
                return
            sys.exit(f"FAIL: the probe said {line!r}, not {expected!r}")

    def ctrl_c(self):
        self.process.send_signal(signal.SIGINT)

    def ends(self):
        status = self.process.wait(timeout=WAIT)
        return status, (self.pending + self.process.stdout.read()).decode().replace("\r\n", "\n")

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


probe = Probe()
try:
    probe.says("ready")
    probe.ctrl_c()
    status, rest = probe.ends()
    print(rest, end="")
    if status != 130 or "ended by console Ctrl-C" not in rest:
        sys.exit(f"FAIL: status {status} (130 wanted), output {rest!r}")
finally:
    probe.kill()
print("Ctrl-C: the run ended by it, status 130")

folder = tempfile.mkdtemp(prefix="console-events-")
try:
    probe = Probe("--stuck", windows_path(folder))
    try:
        probe.says("ready")
        probe.ctrl_c()
        probe.says("first taken")
        probe.ctrl_c()
        status, rest = probe.ends()
    finally:
        probe.kill()
    if status != 130 or rest or os.listdir(folder):
        sys.exit(f"FAIL: a second Ctrl-C before the end: status {status} (130 wanted), output "
                 f"{rest!r}, left behind {os.listdir(folder)}")
    print("a second Ctrl-C before the end: ended at once with status 130, no partial file")

    probe = Probe("--ending", windows_path(folder))
    try:
        probe.says("ready")
        probe.ctrl_c()
        probe.says("ending")
        probe.ctrl_c()
        status, rest = probe.ends()
    finally:
        probe.kill()
    report = os.path.join(folder, "report.json")
    written = open(report, "rb").read() if os.path.exists(report) else None
    if status != 130 or "whole" not in rest or written != b"whole\n" or os.listdir(folder) != [
            "report.json"]:
        sys.exit(f"FAIL: a second Ctrl-C during the end: status {status} (130 wanted), output "
                 f"{rest!r}, the report {written!r}, the folder {os.listdir(folder)}")
    print("a second Ctrl-C during the end: taken as part of the first, the report whole")
finally:
    shutil.rmtree(folder, ignore_errors=True)
