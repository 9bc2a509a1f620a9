#!/usr/bin/env python3
"""patrev-plan.exe under Wine replaces only a regular file or makes a new one: a folder, a name
Windows keeps for a device (NUL, CON, COM1, with an extension or in a folder too) and a pipe are
refused with status 2 before any output is written, and nothing is left beside them.

usage: plan_outputs_test.py WINE_RUN PREFIX PATREV_PLAN_EXE
"""
import os
import shutil
import subprocess
import sys
import tempfile

WINE_RUN, PREFIX, PLAN = sys.argv[1:4]
TIMEOUT = 120  # a loaded two-core machine; a run takes well under a second
PLAN_ARGUMENTS = ["--width-cm", "40", "--height-cm", "30", "--distance-cm", "100",
                  "--refresh", "60", "--protocol", "reversal-large"]
failures = []


def fail(what):
    failures.append(what)
    print("FAIL:", what)


def plan(folder, *arguments):
    done = subprocess.run([WINE_RUN, PREFIX, PLAN, *PLAN_ARGUMENTS, *arguments], cwd=folder,
                          capture_output=True, timeout=TIMEOUT, check=False)
    return done.returncode, done.stderr.decode("utf-8", "replace")


def listing(folder):
    return sorted(os.listdir(folder))


top = tempfile.mkdtemp(prefix="patrev_windows_plan_outputs_")
try:
    os.makedirs(os.path.join(top, "folder"))
    os.mkfifo(os.path.join(top, "fifo"))
    REFUSED = [
        ("folder", "it is a directory"),
        ("NUL", "it is a device"),
        ("CON", "it is a device"),
        ("con.txt", "it is a device"),
        ("folder\\nul.txt", "it is a device"),
        ("COM1", "it is a device"),
        ("\\\\.\\NUL", "it is a device"),
        ("fifo", "it is a pipe"),
    ]
    for option, kind in (("--save-monitor", "monitor file"), ("--sheet", "sheet")):
        for target, why in REFUSED:
            before = listing(top)
            # the other output is good: it must not be written either
            other = ["--sheet", "sheet.txt"] if option == "--save-monitor" else \
                ["--save-monitor", "lab.monitor"]
            status, errors = plan(top, *other, option, target)
            name = f"{option} {target}"
            if status != 2:
                fail(f"{name}: status {status}, not 2; {errors!r}")
            expected = f"patrev-plan: the {kind} {target} is not replaced: {why}\n"
            if expected not in errors.replace("\r\n", "\n"):
                fail(f"{name}: {errors!r}, not {expected!r}")
            if listing(top) != before:
                fail(f"{name}: the folder now holds {listing(top)}, before {before}")
            if listing(os.path.join(top, "folder")):
                fail(f"{name}: the folder inside holds {listing(os.path.join(top, 'folder'))}")
        print(f"ok: {option} refuses a folder, device names and a pipe")

    # A regular file is replaced, a new name made; the same file twice, through a device-looking
    # name that is none ("nullable.txt").
    with open(os.path.join(top, "old.monitor"), "w", encoding="ascii") as old:
        old.write("not yet a monitor file\n")
    status, errors = plan(top, "--save-monitor", "old.monitor", "--sheet", "nullable.txt")
    if status != 0:
        fail(f"a regular file and a new one: status {status}; {errors!r}")
    with open(os.path.join(top, "old.monitor"), "rb") as replaced:
        if not replaced.read().startswith(b"patrev-monitor "):
            fail("old.monitor was not replaced by a monitor file")
    if not os.path.isfile(os.path.join(top, "nullable.txt")):
        fail("nullable.txt was not made")
    leftover = [name for name in listing(top) if "partial" in name]
    if leftover:
        fail(f"left beside the outputs: {leftover}")
    print("ok: a regular file replaced, a new one made")
finally:
    shutil.rmtree(top, ignore_errors=True)

if failures:
    print(f"{len(failures)} failures")
    sys.exit(1)
print("patrev-plan.exe writes only its own files")
