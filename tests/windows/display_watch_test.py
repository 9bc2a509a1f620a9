#!/usr/bin/env python3
"""patrev.exe's full-screen window under Wine, watched for the whole run: moved or resized by
another client on the private Xvfb (xdotool), it ends the run with status 1, "the display
changed at frame N" and the report; the report names the clock that timed the frames and what
DWM gave instead, and claims no record of the display's.

usage: display_watch_test.py WINE_RUN PREFIX PATREV_EXE
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

WINE_RUN, PREFIX, PATREV = sys.argv[1:4]
WAIT = 90  # seconds, for any one condition; a loaded two-core machine is slow, not stuck
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)
    return condition


def wait_for(condition, seconds=WAIT):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.1)
    return condition()


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def start_xvfb():
    """A private display of the size every Windows test with a window uses (Wine keeps the
    first one it met)."""
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "800x600x24",
                               "-nolisten", "tcp"], pass_fds=(write,),
                              stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    deadline = time.monotonic() + WAIT
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        chunk = os.read(read, 16)
        if not chunk:
            break
        number += chunk
    os.close(read)
    if not number.strip():
        server.kill()
        sys.exit("FAIL: Xvfb did not start")
    return server, ":" + number.decode().strip()


def on_window(display, *command):
    """An xdotool command on patrev's window, once the window is there (each try bounded)."""
    environment = dict(os.environ, DISPLAY=display)
    for _ in range(10):
        found = subprocess.run(["xdotool", "search", "--name", "^patrev$"], env=environment,
                               capture_output=True, text=True, timeout=30, check=False)
        windows = found.stdout.split()
        if windows and subprocess.run(["xdotool", command[0], windows[0], *command[1:]],
                                      env=environment, capture_output=True, timeout=30,
                                      check=False).returncode == 0:
            return True
        time.sleep(0.5)
    return False


def changed_run(display, folder, command, told):
    frames = os.path.join(folder, "frames")
    report = os.path.join(folder, "report.json")
    run = subprocess.Popen([WINE_RUN, PREFIX, PATREV, "--trigger-file=" + windows_path(frames),
                            "--report=" + windows_path(report), "--refresh=60", "--",
                            "-pattern", "1", "-width", "640", "-height", "480"],
                           env=dict(os.environ, PATREV_WINE_DISPLAY=display),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        flowing = wait_for(lambda: os.path.exists(frames) and os.path.getsize(frames) >= 30
                           or run.poll() is not None)
        if check(flowing and run.poll() is None, f"{command}: no run to change"):
            check(on_window(display, *command), f"{command}: xdotool found no window")
        _, errors = run.communicate(timeout=WAIT)
    finally:
        if run.poll() is None:
            run.kill()
            run.communicate()
    errors = errors.decode(errors="replace").replace("\r\n", "\n")
    check(run.returncode == 1, f"{command}: status {run.returncode}: {errors}")
    check("patrev: the display changed at frame " in errors and told in errors,
          f"{command}: not told as a changed display ({told}): {errors}")
    written = None
    if check(os.path.exists(report), f"{command}: no report"):
        with open(report, encoding="utf-8") as file:
            written = json.load(file)
        check(written["ended_by"] == "display changed" and written["exit_status"] == 1,
              f"{command}: ended by {written['ended_by']}, {written['exit_status']}")
    return errors, written


server, display = start_xvfb()
top = tempfile.mkdtemp(prefix="patrev-watch-")
try:
    cases = [(("windowmove", "10", "10"),
              "the window is 800x600 at (10,10), not 800x600 at (0,0)"),
             (("windowsize", "640", "480"), "the window draws 640x480 pixels, not 800x600")]
    for number, (command, told) in enumerate(cases):
        folder = os.path.join(top, str(number))
        os.mkdir(folder)
        errors, written = changed_run(display, folder, command, told)
        if number > 0 or written is None:
            continue
        # Wine's DWM keeps no retrace counter: the flip's return times the frames, and says why
        clock = written["frame_clock"]
        check(clock["clock"] == "flip return" and not clock["display_record"]
              and clock["counter"] is None, f"the frame clock: {clock}")
        check("DWM's retrace counter stays at 0" in (clock["fallback"] or ""),
              f"what DWM gave: {clock}")
        check(written["display"]["pacing_source"] != "display record",
              f"pacing source {written['display']['pacing_source']}")
        check("timed by the flip's return (DWM's retrace counter stays at 0" in errors,
              f"the start line: {errors}")
    if not failures:
        print("ok: a moved and a resized window end the run with the report; DWM's clock told")
finally:
    server.terminate()
    server.wait(timeout=WAIT)
    shutil.rmtree(top, ignore_errors=True)

if failures:
    sys.exit(1)
