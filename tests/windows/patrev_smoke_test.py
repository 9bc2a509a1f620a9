#!/usr/bin/env python3
"""patrev.exe under Wine, briefly: --help and --version, --parport refused with what to install
(Wine has no inpoutx64 driver), and short runs on a private Xvfb, one ended by Escape
(xdotool) and one by Ctrl-C, each with its report file written and its own exit status; one
whose report, record and trigger file are in Greek and German folders, the report's paths read
back by nlohmann/json (JSON_TEXT_OF, the Linux build's) byte for byte; the planner's monitor
file and sheet under such names, in UTF-8; Notepad opened over the stimulus, told at once and
warned of in the report; Escape, Ctrl-C and the task manager's End task in phase 1 each
leave the trigger line at 0, the last named as a closed window; started as by a double-click
(a console of its own), the console waits for a key at the end; a report file that another
program holds open cannot be replaced at the end: status 1, told after the text report, and
the record's copy said what such a failure makes the status.

usage: patrev_smoke_test.py WINE_RUN PREFIX PATREV_EXE PATREV_PLAN_EXE JSON_TEXT_OF
                           INPOUT_CLOSED_DLL INPOUT_32BIT_DLL FILE_HOLDER_EXE
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

(WINE_RUN, PREFIX, PATREV, PLAN, JSON_TEXT_OF, INPOUT_CLOSED, INPOUT_32BIT,
 FILE_HOLDER) = sys.argv[1:9]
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


def wine(arguments, **options):
    return subprocess.run([WINE_RUN, PREFIX, PATREV] + arguments, capture_output=True,
                          timeout=WAIT, check=False, **options)


def start_xvfb():
    """A private display: Xvfb picks a free number and tells it once it listens."""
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


def size(path):
    return os.path.getsize(path) if os.path.exists(path) else 0


def run_until(display, folder, end, frames="frames", report="report.json", settings=(),
              stimulus=(), ready=lambda frames: len(frames) >= 30):
    """A run of pattern 1 with a trigger file and a report; end() ends it once ready(the trigger
    bytes so far). The process's status, its standard error and the report (None if not
    written)."""
    frames = os.path.join(folder, frames)
    report = os.path.join(folder, report)
    environment = dict(os.environ, PATREV_WINE_DISPLAY=display)
    run = subprocess.Popen([WINE_RUN, PREFIX, PATREV, "--trigger-file=" + windows_path(frames),
                            "--report=" + windows_path(report), "--refresh=60", *settings, "--",
                            "-pattern", "1", "-width", "640", "-height", "480", *stimulus],
                           env=environment, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE)

    def bytes_so_far():
        with open(frames, "rb") if os.path.exists(frames) else open(os.devnull, "rb") as file:
            return file.read()
    try:
        if not check(wait_for(lambda: ready(bytes_so_far()) or run.poll() is not None),
                     "the run was not ready to be ended"):
            return None, "", None
        if run.poll() is None:
            end(run, environment)
        _, errors = run.communicate(timeout=WAIT)
    finally:
        if run.poll() is None:
            run.kill()
            run.communicate()
    errors = errors.decode(errors="replace").replace("\r\n", "\n")
    written = None
    if os.path.exists(report):
        with open(report, encoding="utf-8") as file:
            written = json.load(file)
    with open(frames, "rb") as file:
        check(set(file.read()) <= {0, 255}, "trigger bytes other than 0 and 255")
    return run.returncode, errors, written


def press_escape(_, environment):
    # the window takes keys once it has the focus; asked again a few times, each bounded
    for _ in range(5):
        found = subprocess.run(["xdotool", "search", "--name", "^patrev$"], env=environment |
                               {"DISPLAY": environment["PATREV_WINE_DISPLAY"]},
                               capture_output=True, text=True, timeout=30, check=False)
        windows = found.stdout.split()
        if windows:
            sent = subprocess.run(["xdotool", "windowfocus", "--sync", windows[0], "key",
                                   "Escape"], env=environment |
                                  {"DISPLAY": environment["PATREV_WINE_DISPLAY"]},
                                  capture_output=True, timeout=30, check=False)
            if sent.returncode == 0:
                return
        time.sleep(1)


def press_ctrl_c(run, _):
    # Wine turns a terminal's SIGINT into the console's CTRL_C_EVENT
    run.send_signal(signal.SIGINT)


def task_kill(_, environment):
    # without /F: the task manager's End task, a close message to the program's window
    subprocess.run([WINE_RUN, PREFIX, "taskkill.exe", "/IM", "patrev.exe"], env=environment,
                   capture_output=True, timeout=WAIT, check=False)


help_run = wine(["--help"])
text = help_run.stdout.decode(errors="replace")
check(help_run.returncode == 0 and "COM1 is this COM port" in text and "inpoutx64" in text,
      f"--help: status {help_run.returncode}, {text[:200]!r}")
version = wine(["--version"])
check(version.returncode == 0 and version.stdout.startswith(b"patrev "),
      f"--version: status {version.returncode}, {version.stdout!r}")
print("ok: --help and --version")

server, display = start_xvfb()
top = tempfile.mkdtemp(prefix="patrev_exe_smoke_")
try:
    refused = wine(["--parport=LPT1", "--", "-pattern", "1"],
                   env=dict(os.environ, PATREV_WINE_DISPLAY=display))
    errors = refused.stderr.decode(errors="replace")
    if check(refused.returncode == 1 and "inpoutx64.dll was not found" in errors
             and "does not start" in errors,
             f"--parport without its driver: status {refused.returncode}, {errors!r}"):
        print("ok: --parport refused, saying what to install")
    # the two other ways inpoutx64 fails, each with its own message: patrev.exe in a folder of
    # its own with that DLL beside it
    for name, dll, told in (("driver-closed", INPOUT_CLOSED, "its driver is not open"),
                            ("32-bit", INPOUT_32BIT, "not a 64-bit inpoutx64 DLL")):
        folder = os.path.join(top, name)
        os.mkdir(folder)
        for file in (PATREV, os.path.join(os.path.dirname(PATREV), "SDL2.dll"), dll):
            shutil.copy(file, folder)
        run = subprocess.run([WINE_RUN, PREFIX, os.path.join(folder, "patrev.exe"),
                              "--parport=LPT1", "--", "-pattern", "1"], capture_output=True,
                             timeout=WAIT, check=False,
                             env=dict(os.environ, PATREV_WINE_DISPLAY=display))
        errors = run.stderr.decode(errors="replace")
        if check(run.returncode == 1 and told in errors and "does not start" in errors,
                 f"--parport with a {name} inpoutx64.dll: {run.returncode}, {errors!r}"):
            print(f"ok: --parport refused with a {name} inpoutx64.dll, saying so")

    for name, end, how, status in (("escape", press_escape, "Escape", 0),
                                   ("ctrl-c", press_ctrl_c, "console Ctrl-C", 130)):
        folder = os.path.join(top, name)
        os.mkdir(folder)
        returncode, errors, report = run_until(display, folder, end)
        if returncode is None:
            continue
        ok = check(returncode == status, f"{how}: status {returncode}, {status} wanted: {errors}")
        ok &= check(report is not None, f"{how}: no report file")
        if report is not None:
            ok &= check(report["ended_by"] == how and report["exit_status"] == status,
                        f"{how}: the report says {report['ended_by']!r}, "
                        f"{report['exit_status']}")
            ok &= check(report["frames"] >= 30, f"{how}: {report['frames']} frames reported")
        ok &= check(f"ended by {how}, exit status {status}" in errors,
                    f"{how}: the report is not on standard error: {errors}")
        if ok:
            print(f"ok: a run ended by {how}, status {status}, {report['frames']} frames, "
                  "its report written")

    # Whatever ends a run in phase 1 (trigger 255, phases of 4 s), the trigger line ends at 0
    for name, end, how, status in (("rest-escape", press_escape, "Escape", 0),
                                   ("rest-ctrl-c", press_ctrl_c, "console Ctrl-C", 130),
                                   ("rest-taskkill", task_kill, "window closed", 1)):
        folder = os.path.join(top, name)
        os.mkdir(folder)
        returncode, errors, report = run_until(
            display, folder, end, stimulus=["-period", "250"],
            ready=lambda frames: frames[-1:] == b"\xff")
        if returncode is None:
            continue
        with open(os.path.join(folder, "frames"), "rb") as file:
            frames = file.read()
        ok = check(returncode == status, f"{how} in phase 1: status {returncode}: {errors}")
        ok &= check(frames[-2:] == b"\xff\0", f"{how} in phase 1: the trigger file ends with "
                    f"{frames[-4:]!r}, not 255 and the rest byte 0")
        ok &= check(report is not None and report["ended_by"] == how
                    and report["triggers"][0]["rest_written"],
                    f"{how} in phase 1: the report says {report and report.get('ended_by')!r}, "
                    f"{report and report.get('triggers')}")
        if how == "window closed":
            ok &= check("the stimulus window was closed" in errors
                        and "the display went away" not in errors,
                        f"the task manager's end is named as that: {errors}")
        if ok:
            print(f"ok: {how} in phase 1 leaves the trigger line at 0")

    # Notepad over the full-screen stimulus takes the focus: told at once, in the report's
    # first line and its JSON, and the triggers go on
    folder = os.path.join(top, "notepad")
    os.mkdir(folder)
    frames, report_file = os.path.join(folder, "frames"), os.path.join(folder, "report.json")
    errors_file = os.path.join(folder, "errors")
    environment = dict(os.environ, PATREV_WINE_DISPLAY=display)
    with open(errors_file, "wb") as errors_out:
        run = subprocess.Popen([WINE_RUN, PREFIX, PATREV, "--trigger-file=" + windows_path(frames),
                                "--report=" + windows_path(report_file), "--refresh=60", "--",
                                "-pattern", "1", "-width", "640", "-height", "480"],
                               env=environment, stdout=subprocess.DEVNULL, stderr=errors_out)
    notepad = None
    try:
        if check(wait_for(lambda: size(frames) >= 30), "Notepad run: no 30 frames shown"):
            notepad = subprocess.Popen([WINE_RUN, PREFIX, "notepad.exe"], env=environment,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            told = wait_for(lambda: b"lost the focus at frame" in open(errors_file, "rb").read())
            check(told, "Notepad over the stimulus: no notice that the focus went")
            before = size(frames)
            check(wait_for(lambda: size(frames) >= before + 30), "no triggers under Notepad")
        run.send_signal(signal.SIGINT)
        run.wait(timeout=WAIT)
    finally:
        for process in (run, notepad):
            if process is not None and process.poll() is None:
                process.kill()
                process.wait()
    errors = open(errors_file, "rb").read().decode(errors="replace").replace("\r\n", "\n")
    first = errors[errors.find("patrev: run report:"):].split("\n")[0]
    check("WARNING: the stimulus window lost the focus" in first,
          f"the report's first line warns of the focus: {first!r}")
    if os.path.exists(report_file):
        with open(report_file, encoding="utf-8") as file:
            away = json.load(file).get("window_away")
        check(bool(away) and away[0]["from_frame"] >= 30 and not away[0]["hidden"],
              f"the report's window_away: {away}")
    else:
        check(False, "Notepad run: no report")
    if not failures:
        print("ok: Notepad over the stimulus told at once and warned of in the report")

    # A console of its own, as a double-click gives (start /wait): after Escape the report is
    # written and the console stays, with the process, until a key is pressed in it
    folder = os.path.join(top, "own-console")
    os.mkdir(folder)
    frames, report_file = os.path.join(folder, "frames"), os.path.join(folder, "report.json")
    x_environment = dict(os.environ, DISPLAY=display)
    run = subprocess.Popen([WINE_RUN, PREFIX, "start.exe", "/wait", windows_path(PATREV),
                            "--trigger-file=" + windows_path(frames),
                            "--report=" + windows_path(report_file), "--refresh=60", "--",
                            "-pattern", "1", "-width", "640", "-height", "480"],
                           env=dict(os.environ, PATREV_WINE_DISPLAY=display),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def console_windows():
        found = subprocess.run(["xdotool", "search", "--name", r"patrev\.exe$"],
                               env=x_environment, capture_output=True, text=True, timeout=30,
                               check=False)
        return found.stdout.split()
    try:
        if check(wait_for(lambda: size(frames) >= 30), "own console: no 30 frames shown"):
            press_escape(run, environment)
            check(wait_for(lambda: os.path.exists(report_file)), "own console: no report")
            # the end that must not come by itself: bounded
            check(not wait_for(lambda: run.poll() is not None, 3),
                  "own console: the process ended without waiting for a key")
            consoles = console_windows()
            if check(consoles, "own console: no console window"):
                subprocess.run(["xdotool", "windowfocus", "--sync", consoles[0], "key", "space"],
                               env=x_environment, capture_output=True, timeout=30, check=False)
                check(wait_for(lambda: run.poll() is not None), "own console: a key did not end it")
                check(run.returncode == 0, f"own console: status {run.returncode}")
    finally:
        if run.poll() is None:
            run.kill()
            run.wait()
    if not failures:
        print("ok: a console of its own waits for a key after the report")

    # Names outside every ANSI code page, in folders and files alike
    folder = os.path.join(top, "Ψυχή Müller")
    os.mkdir(folder)
    record = os.path.join(folder, "Sitzung Ψ.rec")
    returncode, errors, report = run_until(
        display, folder, press_escape, frames="Auslöser ß", report="Bericht ψ.json",
        settings=["--record=" + windows_path(record)])
    if returncode is not None:
        check(returncode == 0, f"Greek and German names: status {returncode}: {errors}")
        check(os.path.getsize(os.path.join(folder, "Auslöser ß")) >= 30,
              "the trigger file under its German name")
        check(os.path.exists(record), f"no record at {record}: {os.listdir(folder)}")
        report_file = os.path.join(folder, "Bericht ψ.json")
        for pointer, path in (("/record/file", record),
                              ("/triggers/0/device", os.path.join(folder, "Auslöser ß"))):
            read = subprocess.run([JSON_TEXT_OF, report_file, pointer], capture_output=True,
                                  check=False)
            check(read.returncode == 0 and read.stdout == windows_path(path).encode(),
                  f"{pointer}: {read.stdout!r} {read.stderr!r}, {windows_path(path)!r} wanted")
        check(f"record {windows_path(record)}" in errors or windows_path(record) in errors,
              f"the text report names the record as it is: {errors}")
        if not failures:
            print("ok: report, record and trigger file under Greek and German names")

    # Last run's report held open by another program: the draft beside it is written, the
    # record's copy and the text report go out, and only then does the replacing fail.
    folder = os.path.join(top, "held")
    os.mkdir(folder)
    held = os.path.join(folder, "report.json")
    with open(held, "w", encoding="ascii") as file:
        file.write('{"last run": true}\n')
    record = os.path.join(folder, "session.rec")
    holder = subprocess.Popen([WINE_RUN, PREFIX, FILE_HOLDER, windows_path(held)],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        if check(holder.stdout.readline().strip() == b"holding", "the holder holds nothing"):
            returncode, errors, report = run_until(
                display, folder, press_escape, settings=["--record=" + windows_path(record)])
            if returncode is not None:
                check(returncode == 1, f"a held report file: status {returncode}: {errors}")
                check(report == {"last run": True}, f"the held report file changed: {report}")
                check("ended by Escape, exit status 0\n" in errors and
                      f"cannot write the report file {windows_path(held)}: " in errors and
                      ": the exit status is 1, not the 0 the report above gives\n" in errors,
                      f"the status is not corrected after the text report: {errors}")
                with open(record, "rb") as file:
                    copy = file.read().decode("utf-8", "replace")
                check("is finished after this record's end: if it cannot be, the exit status "
                      "is 1" in copy, "the record's copy does not say what a failure makes the "
                      "status")
                check(sorted(os.listdir(folder)) == ["frames", "report.json", "session.rec"],
                      f"left beside the report: {os.listdir(folder)}")
                if not failures:
                    print("ok: a report file held open: status 1, told in every copy")
    finally:
        holder.stdin.close()
        holder.wait(timeout=WAIT)

    # the planner's monitor file and sheet: UTF-8 on both desktop PCs
    monitor = os.path.join(top, "Bildschirm Ψ.monitor")
    sheet = os.path.join(top, "Blatt ü.md")
    screen = ["--width-cm", "40", "--height-cm", "30", "--distance-cm", "100", "--refresh", "60",
              "--protocol", "reversal-large"]
    saved = subprocess.run([WINE_RUN, PREFIX, PLAN, *screen, "--monitor-name", "Labor 2 Ψ",
                            "--save-monitor", windows_path(monitor), "--sheet",
                            windows_path(sheet)], capture_output=True, timeout=WAIT, check=False)
    check(saved.returncode == 0, f"--save-monitor: {saved.returncode} {saved.stderr!r}")
    if os.path.exists(monitor) and os.path.exists(sheet):
        check("name Labor 2 Ψ".encode() in open(monitor, "rb").read(), "the monitor file in UTF-8")
        check("Labor 2 Ψ".encode() in open(sheet, "rb").read(), "the sheet in UTF-8")
        again = subprocess.run([WINE_RUN, PREFIX, PLAN, "--monitor", windows_path(monitor),
                                "--protocol", "reversal-large", "--json"], capture_output=True,
                               timeout=WAIT, check=False)
        plan_json = os.path.join(top, "plan.json")
        with open(plan_json, "wb") as file:
            file.write(again.stdout)
        for pointer, text in (("/monitor/file", windows_path(monitor)),
                              ("/monitor/name", "Labor 2 Ψ")):
            read = subprocess.run([JSON_TEXT_OF, plan_json, pointer], capture_output=True,
                                  check=False)
            check(read.stdout == text.encode(), f"the plan's {pointer}: {read.stdout!r} "
                  f"{read.stderr!r} {again.stderr!r}")
    else:
        check(False, f"no monitor file or sheet: {os.listdir(top)}")
    if not failures:
        print("ok: the planner's monitor file and sheet under such names, in UTF-8")
finally:
    server.terminate()
    server.wait(timeout=WAIT)
    shutil.rmtree(top, ignore_errors=True)

if failures:
    sys.exit(1)
