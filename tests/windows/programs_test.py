#!/usr/bin/env python3
"""crtfxcfg.exe and patrev-plan.exe under Wine against the Linux build's programs: the same
inputs give the same files byte for byte, the same output (lines compared without the CR
that ends each of the Windows console's lines), the same exit status.

usage: programs_test.py WINE_RUN PREFIX WINDOWS_BIN_DIR LINUX_BUILD
"""
import os
import shutil
import subprocess
import sys
import tempfile

WINE_RUN, PREFIX, WINDOWS_BIN, LINUX_BUILD = sys.argv[1:5]
LINUX_CRTFXCFG = os.path.join(LINUX_BUILD, "tools", "crtfxcfg")
LINUX_FIXTURE = os.path.join(LINUX_BUILD, "tools", "make_crtfx_fixture")
LINUX_PLAN = os.path.join(LINUX_BUILD, "tools", "patrev-plan")
TIMEOUT = 120  # a loaded two-core machine; a run takes well under a second
failures = []


def fail(what):
    failures.append(what)
    print("FAIL:", what)


for program in (LINUX_CRTFXCFG, LINUX_FIXTURE, LINUX_PLAN):
    if not os.access(program, os.X_OK):
        print(f"{program} is missing: build the preset default first")
        sys.exit(1)


def run(command, folder, stdin=b""):
    done = subprocess.run(command, cwd=folder, input=stdin, capture_output=True,
                          timeout=TIMEOUT, check=False)
    return done.returncode, done.stdout, done.stderr


def windows(program, arguments, folder, stdin=b""):
    return run([WINE_RUN, PREFIX, os.path.join(WINDOWS_BIN, program), *arguments], folder, stdin)


def lines(output):
    """The lines of a program's output, each without the CR of a CR LF line end."""
    return [line[:-1] if line.endswith(b"\r") else line for line in output.split(b"\n")]


def same_run(name, linux, win):
    if linux[0] != win[0]:
        fail(f"{name}: status {linux[0]} on Linux, {win[0]} on Windows; {win[2]!r}")
    for stream, index in (("output", 1), ("errors", 2)):
        if lines(linux[index]) != lines(win[index]):
            fail(f"{name}: {stream} differ:\n{linux[index]!r}\n{win[index]!r}")


# Fixtures: the fixture maker's arguments. The second and third hold 1Ah (a text-mode read
# stops there) and 0Ah (a text-mode write makes it 0Dh 0Ah) in the timing records, the version
# field's neighbours and the override byte.
STANDARD = []
CONTROL_BYTES = ["--record=0:26,10,26,10,13,26,10,0x0A1A0D1A,2570",
                 "--record=10:800,656,752,525,490,492,0x1A,0x1A0A1A0A,6000",
                 "--record=15:2586,1664,1856,1250,1201,1204,10,0x0D0A0D0A,6666",
                 "--override=26"]
NEWLINE_OVERRIDE = ["--record=5:10,10,10,10,10,10,10,10,10", "--override=10"]
SHORT = ["--length=100"]

EDIT = b"1\n1 1000\n7 300\n9 6000\ny\n0\n22\nc\n0\n"
RECONFIGURE = b"23\n64\n85\nn\n0\n"
CASES = [
    ("standard fixture, a record edited and the override toggled", STANDARD, EDIT),
    ("standard fixture, every mode reconfigured", STANDARD, RECONFIGURE),
    ("1Ah and 0Ah in the records, a record edited", CONTROL_BYTES, EDIT),
    ("1Ah and 0Ah in the records, every mode reconfigured", CONTROL_BYTES, RECONFIGURE),
    ("0Ah everywhere, answers with CR LF line ends", NEWLINE_OVERRIDE,
     EDIT.replace(b"\n", b"\r\n")),
    ("answers holding a 1Ah byte", CONTROL_BYTES, b"1\n\x1a\n1 26\n0\n0\n"),
    ("input ends in the dialogue", CONTROL_BYTES, b"1\n1 1000\n"),
    ("a damaged, short file", SHORT, b"0\n"),
]

top = tempfile.mkdtemp(prefix="patrev_windows_programs_")
try:
    for name, fixture, answers in CASES:
        folders = {}
        for side in ("linux", "windows"):
            folders[side] = os.path.join(top, side)
            shutil.rmtree(folders[side], ignore_errors=True)
            os.makedirs(folders[side])
            made = run([LINUX_FIXTURE, *fixture, "crtfx.com"], folders[side])
            if made[0] != 0:
                fail(f"{name}: fixture maker: {made[2]!r}")
        linux = run([LINUX_CRTFXCFG], folders["linux"], answers)
        win = windows("crtfxcfg.exe", [], folders["windows"], answers)
        same_run(name, linux, win)
        with open(os.path.join(folders["linux"], "crtfx.com"), "rb") as f:
            linux_file = f.read()
        with open(os.path.join(folders["windows"], "crtfx.com"), "rb") as f:
            windows_file = f.read()
        if linux_file != windows_file:
            fail(f"{name}: crtfx.com differs ({len(linux_file)} and {len(windows_file)} bytes)")
        if b"\x1a" in answers or "1Ah" in name:
            print(f"ok: {name} ({len(linux_file)} bytes, {linux_file.count(26)} of 1Ah, "
                  f"{linux_file.count(10)} of 0Ah)")
        else:
            print(f"ok: {name}")

    # No crtfx.com, and a read-only one: refused, nothing created or changed.
    empty = os.path.join(top, "empty")
    os.makedirs(empty)
    same_run("no crtfx.com", run([LINUX_CRTFXCFG], empty, b"0\n"),
             windows("crtfxcfg.exe", [], empty, b"0\n"))
    if os.listdir(empty):
        fail(f"no crtfx.com: the folder now holds {os.listdir(empty)}")
    sides = {}
    for side in ("linux", "windows"):
        sides[side] = os.path.join(top, "readonly_" + side)
        os.makedirs(sides[side])
        run([LINUX_FIXTURE, "crtfx.com"], sides[side])
        os.chmod(os.path.join(sides[side], "crtfx.com"), 0o444)
    with open(os.path.join(sides["linux"], "crtfx.com"), "rb") as f:
        before = f.read()
    same_run("read-only crtfx.com", run([LINUX_CRTFXCFG], sides["linux"], RECONFIGURE),
             windows("crtfxcfg.exe", [], sides["windows"], RECONFIGURE))
    with open(os.path.join(sides["windows"], "crtfx.com"), "rb") as f:
        if f.read() != before:
            fail("read-only crtfx.com: changed")
    same_run("crtfxcfg --version", run([LINUX_CRTFXCFG, "--version"], top),
             windows("crtfxcfg.exe", ["--version"], top))
    print("ok: missing, read-only, --version")

    # The planner: reports, its JSON document, refusals, help.
    screen = ["--width-cm", "40", "--height-cm", "30", "--distance-cm", "100"]
    for arguments in (
        [*screen, "--refresh", "60", "--protocol", "reversal-large"],
        [*screen, "--refresh", "144", "--protocol", "onset-small", "--json"],
        [*screen, "--refresh", "75", "--resolution", "1280x1024", "--check-deg", "0.5",
         "--onset-ms", "100", "--offset-ms", "500", "--tolerance", "1", "--json"],
        [*screen, "--refresh", "60", "--protocol", "reversal-large", "--distance-cm", "0"],
        [*screen, "--refresh", "60", "--protocol"],
        [*screen, "--refresh", "60", "--protocol", "reversal-large", "--display", "1920x1080",
         "--photodiode", "top-right,433"],
        ["--help"],
        ["--version"],
    ):
        same_run("patrev-plan " + " ".join(arguments), run([LINUX_PLAN, *arguments], top),
                 windows("patrev-plan.exe", arguments, top))
    print("ok: patrev-plan")
finally:
    shutil.rmtree(top, ignore_errors=True)

if failures:
    print(f"{len(failures)} differences between the Linux and the Windows programs")
    sys.exit(1)
print("the Windows programs agree with the Linux ones")
