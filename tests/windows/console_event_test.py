#!/usr/bin/env python3
"""Ctrl-C ends a Windows run with its own status: Wine turns the SIGINT of a terminal's Ctrl-C
into the console's CTRL_C_EVENT, which the module takes and the probe ends on. A second Ctrl-C
during the end is part of the first (the end finishes, its status the first's); a second one
before the end began ends the process at once, and the partial report goes with it.

usage: console_event_test.py WINE_RUN PREFIX PROBE
"""
import os
import select
import signal
import subprocess
import sys
import tempfile

WINE_RUN, PREFIX, PROBE = sys.argv[1:4]
WAIT = 60


def line_of(probe):
    ready, _, _ = select.select([probe.stdout], [], [], WAIT)
    return probe.stdout.readline().decode().rstrip("\r\n") if ready else ""


def expect_line(probe, wanted):
    line = line_of(probe)
    if line != wanted:
        sys.exit(f"FAIL: the probe said {line!r}, not {wanted}")


def run(mode, folder):
    return subprocess.Popen([WINE_RUN, PREFIX, PROBE, *([mode] if mode else [])],
                            stdout=subprocess.PIPE, cwd=folder)


folder = tempfile.mkdtemp(prefix="patrev_console_events_")


def partials():
    return [name for name in os.listdir(folder) if name.startswith("partial.json.")]


probes = []
try:
    probe = run("", folder)
    probes.append(probe)
    expect_line(probe, "ready")
    probe.send_signal(signal.SIGINT)
    status = probe.wait(timeout=WAIT)
    rest = probe.stdout.read().decode().replace("\r\n", "\n")
    print(rest, end="")
    if status != 130 or "ended by console Ctrl-C" not in rest:
        sys.exit(f"FAIL: status {status} (130 wanted), output {rest!r}")
    print("Ctrl-C: the run ended by it, status 130")

    probe = run("during-end", folder)
    probes.append(probe)
    expect_line(probe, "ready")
    probe.send_signal(signal.SIGINT)
    expect_line(probe, "ending")
    probe.send_signal(signal.SIGINT)
    status = probe.wait(timeout=WAIT)
    rest = probe.stdout.read().decode().replace("\r\n", "\n")
    if status != 130 or "ended by console Ctrl-C" not in rest:
        sys.exit(f"FAIL: a second Ctrl-C during the end: status {status}, output {rest!r}")
    if not partials():
        sys.exit("FAIL: a second Ctrl-C during the end took the partial report away")
    for name in partials():
        os.remove(os.path.join(folder, name))
    print("a second Ctrl-C during the end: the end finished, status 130")

    probe = run("before-end", folder)
    probes.append(probe)
    expect_line(probe, "ready")
    probe.send_signal(signal.SIGINT)
    expect_line(probe, "held")
    probe.send_signal(signal.SIGINT)
    status = probe.wait(timeout=WAIT)
    rest = probe.stdout.read().decode()
    if "ended by" in rest or status != 130:
        sys.exit(f"FAIL: a second Ctrl-C before the end: status {status} (130 wanted), "
                 f"output {rest!r}")
    if partials():
        sys.exit(f"FAIL: a second Ctrl-C before the end left the partial report behind: "
                 f"{partials()}")
    print("a second Ctrl-C before the end: the process ended at once, status 130, no partial "
          "report left")
finally:
    for probe in probes:
        if probe.poll() is None:
            probe.kill()
            probe.wait()
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))
    os.rmdir(folder)
