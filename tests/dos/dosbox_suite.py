#!/usr/bin/env python3
"""The DOSBox end-to-end suite: one case per invocation, named on the command line.

    dosbox_suite.py CASE --dos DIR [--sim PATREV_SIM] [--png PNG_INDICES] [--keep]

DIR holds the real-mode programs (PATREV.COM, CRTFXCFG.COM and the test programs). Exit status
0 pass, 1 fail, 77 skipped (DOSBox, Xvfb, xdotool, dosbox-debug or tmux missing), with the
reason on stdout.
"""

import argparse
import os
import re
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cpu_log  # noqa: E402
import debugger as debugger_module  # noqa: E402
import dosbox  # noqa: E402
from dosbox import Session, status_lines  # noqa: E402

CASES = {}


def case(function):
    CASES[function.__name__] = function
    return function


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def crlf_lines(text):
    """The lines of a DOS text output; every line must end with CR LF."""
    check(text is not None, "the program wrote no output file")
    check(text == "" or text.endswith("\r\n"), f"output does not end with CR LF: {text[-20:]!r}")
    body = text[:-2] if text.endswith("\r\n") else text
    check("\n" not in body.replace("\r\n", ""), "a line end without CR in the output")
    return body.split("\r\n") if text else []


# The platform on its own


@case
def platform_arguments_console_status(args):
    """Command tail split into arguments, CR LF line ends, the exit status through 21h/4Ch."""
    with Session("hello", keep=args.keep) as s:
        s.copy(os.path.join(args.dos, "HELLO.COM"))
        # The longest tail DOS passes: 126 characters, 63 arguments.
        many = [chr(ord("a") + i % 26) for i in range(63)]
        s.start(status_lines("HELLO.COM  alpha\t-b=c  \"x\" > OUT.TXT", "STATUS.TXT")
                + status_lines("HELLO.COM > NONE.TXT", "STATUS2.TXT")
                + ["HELLO.COM " + " ".join(many) + " > MANY.TXT"])
        s.wait(60)
        check(crlf_lines(s.text("OUT.TXT")) == ["hello from real mode", "alpha", "-b=c", '"x"'],
              f"unexpected output {s.text('OUT.TXT')!r}")
        check(s.text("NONE.TXT") == "hello from real mode\r\n", "no arguments: extra lines")
        check(s.text("STATUS.TXT").strip() == "3", f"status {s.text('STATUS.TXT')!r}, not 3")
        check(s.text("STATUS2.TXT").strip() == "3", "second run: status not 3")
        check(crlf_lines(s.text("MANY.TXT")) == ["hello from real mode"] + many,
              f"63 arguments: {s.text('MANY.TXT')!r}")


@case
def runtime_routines(args):
    """64-bit division and the block routines of the real-mode runtime, checked against exact
    arithmetic and string slicing."""
    with Session("runtime", keep=args.keep) as s:
        s.copy(os.path.join(args.dos, "RUNTIME.COM"))
        s.start(["RUNTIME.COM > OUT.TXT"])
        s.wait(60)
        lines = crlf_lines(s.text("OUT.TXT"))
    failures = []
    divisions = 0
    for line in lines:
        kind, *fields = line.split(" ")
        if kind in ("u", "s"):
            a, b, q, r = (int(f) for f in fields)
            if kind == "u":
                want = (a // b, a % b)
            else:
                magnitude = abs(a) // abs(b)
                quotient = magnitude if (a < 0) == (b < 0) else -magnitude
                want = (quotient, a - b * quotient)
            divisions += 1
            if (q, r) != want:
                failures.append(f"{line}: expected {want}")
    text = "abcdefghij"
    up = text[:3] + text[:5] + text[8:]
    down = text[3:8] + text[5:]
    expected_rest = [f"memmove up {up}", f"memmove down {down}",
                     f"memset {down[:2]}zzz{down[5:]}", "memcmp 1"]
    check(divisions == 17, f"{divisions} division lines, not 17:\n" + "\n".join(lines))
    check(lines[divisions:] == expected_rest, f"block routines: {lines[divisions:]}")
    check(not failures, "\n".join(failures))


@case
def frame_pacing(args):
    """One palette load per displayed frame in every 8-bit mode DOSBox offers."""
    results = []
    with Session("pace", keep=args.keep) as s:
        s.copy(os.path.join(args.dos, "PACE.COM"))
        lines = []
        for width, height in RESOLUTIONS:
            lines += [f"ECHO {width}x{height}>> OUT.TXT", f"PACE.COM {width} {height} >> OUT.TXT"]
        s.start(lines)
        s.wait(120)
        text = s.text("OUT.TXT")
        check(text is not None, "PACE.COM wrote nothing")
        blocks = re.findall(r"(\d+)x(\d+)\r\nretraces per second: ([\d.]+)\r\n"
                            r"palette loads per second: ([\d.]+)", text)
        check(len(blocks) == len(RESOLUTIONS), f"not every mode measured:\n{text}")
        for width, height, retraces, loads in blocks:
            retraces, loads = float(retraces), float(loads)
            results.append(f"{width}x{height}: {retraces:.2f} retraces/s, {loads:.2f} loads/s")
            check(50 <= retraces <= 100, f"{width}x{height}: implausible refresh {retraces}")
            check(abs(loads - retraces) <= 0.03 * retraces,
                  f"{width}x{height}: {loads} palette loads/s against {retraces} retraces/s")
    print("\n".join(results))


RETRACE_NOTICE = ("Note: the VGA status register showed no vertical retrace; the video BIOS "
                  "timed the palette loads.")
UNPACED_MESSAGE = ("The VGA status register showed no vertical retrace, and the video BIOS does "
                   "not wait for one either: its palette loads came faster than 200 Hz. An "
                   "unpaced stimulus is not shown.")


@case
def retrace_wait_bound(args):
    """The wait for the retrace gives up on a status bit that never moves, once, and leaves the
    rest of the run to the BIOS; on the real status register it paces every load. A BIOS whose
    wait returns at once (DOSBox's own) ends the run after the mode is restored, status 1; one
    that waits (RETRACE.COM's hook) paces the rest."""
    # port, what DOSBox reads there in every mode (E0h: nothing; 3C2h: input status 0, bit 3
    # clear), whether the wait must give up, whether the BIOS waits for the retrace
    runs = [("3DA", None, False, False), ("E0", "FF", True, False), ("3C2", "70", True, False),
            ("E0", "FF", True, True)]
    loads = 70
    with Session("retrace", keep=args.keep) as s:
        s.copy(os.path.join(args.dos, "RETRACE.COM"))
        s.copy(os.path.join(args.dos, "VIDMODE.COM"))
        lines = []
        for index, (port, _, _, waits) in enumerate(runs):
            lines += status_lines(f"RETRACE.COM {port} {loads}{' WAIT' if waits else ''}"
                                  f" > OUT{index}.TXT", f"STATUS{index}.TXT")
            lines.append(f"VIDMODE.COM > MODE{index}.TXT")
        s.start(lines)
        s.wait(90)
        failures = []
        for index, (port, reads, gives_up, waits) in enumerate(runs):
            what = f"port {port}{' with a waiting BIOS' if waits else ''}:"
            lines = crlf_lines(s.text(f"OUT{index}.TXT"))
            status = (s.text(f"STATUS{index}.TXT") or "").strip()
            if s.text(f"MODE{index}.TXT") != "video mode 03\r\n":
                failures.append(f"{what} left {s.text(f'MODE{index}.TXT')!r}")
            if gives_up and not waits:
                # unpaced: ended by the platform, before the program's own lines
                if status != "1":
                    failures.append(f"{what} status {status!r}, not 1")
                if lines != [UNPACED_MESSAGE]:
                    failures.append(f"{what} output {lines}")
                continue
            fields = {label: line[len(label) + 1:] for line in lines
                      for label in ("port reads", "first load ticks", "all loads ticks",
                                    "bios wait") if line.startswith(label + " ")}
            if len(fields) != 4:
                failures.append(f"{what} output {lines}")
                continue
            if status != "0":
                failures.append(f"{what} status {status!r}")
            first, total = int(fields["first load ticks"]), int(fields["all loads ticks"])
            if fields["bios wait"] != ("1" if gives_up else "0"):
                failures.append(f"{what} bios wait {fields['bios wait']}")
            if (RETRACE_NOTICE in lines) != gives_up:
                failures.append(f"{what} the end notice {'missing' if gives_up else 'given'}")
            if UNPACED_MESSAGE in lines:
                failures.append(f"{what} refused as unpaced")
            if gives_up:
                if fields["port reads"] != f"{reads} {reads}":
                    failures.append(f"{what} read {fields['port reads']}, not {reads} throughout")
                # Four frames at 40 Hz are 110 ms, two ticks; then the BIOS.
                if not 2 <= first <= 5:
                    failures.append(f"{what} the first load took {first} ticks")
            if total < loads * 18 // 100:  # 70 loads at no more than 100 Hz
                failures.append(f"{what} {loads} loads in {total} ticks: not paced")
        check(not failures, "\n".join(failures) + "\n" + "".join(
            s.text(f"OUT{i}.TXT") or "" for i in range(len(runs))))


@case
def serial_interrupt_reception(args):
    """The serial driver's interrupt mode on DOSBox's UART: bytes in order, the flow control,
    the vector put back."""
    payload = bytes((i * 37 + 11) & 0xFF for i in range(800))
    with Session("sertest", serial="nullmodem", keep=args.keep) as s:
        s.copy(os.path.join(args.dos, "SERTEST.COM"))
        s.start(status_lines(f"SERTEST.COM {len(payload)} > OUT.TXT", "STATUS.TXT"))
        s.connect()
        # The open raises DTR and RTS: the program is listening from then on.
        s.wait_for_frame(lambda frame: frame & 0x03 == 0x03, 30)
        raised = len(s.control_frames())
        s.send(payload)
        s.wait(60)
        frames = s.control_frames()[raised:]
        text = s.text("OUT.TXT")
        check(text is not None, "SERTEST.COM wrote nothing")
        got = bytes(int(h, 16) for h in re.findall(r"\b[0-9A-F]{2}\b", text.split("vector")[0]))
        check(got == payload, f"received {len(got)} bytes, differing from the {len(payload)} sent")
        check("vector restored" in text, "closeSerial did not put back the vector")
        check(s.text("STATUS.TXT").strip() == "0", f"status {s.text('STATUS.TXT')!r}")
        # Past the high mark the handler drops both lines; taking the last byte raises them.
        drop = next((i for i, f in enumerate(frames) if f & 0x03 == 0), None)
        check(drop is not None, f"DTR/RTS never dropped; frames after open: {frames}")
        check(any(f & 0x03 == 0x03 for f in frames[drop:]),
              f"DTR/RTS not raised again after the ring was emptied: {frames}")



RESOLUTIONS = [(640, 480), (800, 600), (1024, 768), (1152, 864), (1280, 1024)]

# DOSBox's S3 BIOS, as far as the resolution table goes (nothing above 1280x1024).
SIM_MODES = "101:640x480x8,103:800x600x8,105:1024x768x8,10A:1152x864x8,107:1280x1024x8"
USAGE = ("\nUsage:\n"
         "patrev  [-pattern n] [-mode n] [-size n] [-period n] [-onsetwidth n] [-width n] "
         "[-height n] [-help]\n\n"
         "-pattern n      0 Luminance    (white flashes)\n"
         "                1 Checkerboard (default)\n"
         "                2 Vertical bars, 3 Horizontal bars\n"
         "                4 Windmill, 5 Windmill (full screen)\n"
         "                6 Dartboard, 7 Dartboard (full screen)\n"
         "-mode n         0 = reversal (default), 1 = pattern onset/offset\n"
         "-size n         pattern size (60 default)\n"
         "-period n       period time of the stimulation\n"
         "                1/stimulation frequency in frames, default = 100\n"
         "-onsetwidth n   width of the pattern onset in frames, default = 10\n"
         "                (has no effect during pattern reversal)\n"
         "-width  n       horizontal resolution (default = 1024)\n"
         "-height n       vertical resolution (default = 768)\n"
         "-help           this message\n")
UNSUPPORTED = "Attemp to switch to non-supported video mode\n"
# Fixation colour codes, 6-bit red, green, blue.
FIXATION_COLOURS = {0: (63, 0, 0), 1: (0, 63, 0), 2: (0, 0, 63), 3: (0, 63, 63),
                    4: (63, 0, 63), 5: (63, 63, 0)}


def dos_text(text):
    return text.replace("\n", "\r\n")


def simulated_indices(args, workdir, patrev_arguments, serial_text=None, at=3, name="sim",
                      keys=()):
    """patrev-sim's picture of colour indices for the same arguments (serial text, keys)."""
    picture = os.path.join(workdir, name + ".pgm")
    command = [args.sim, "--modes", SIM_MODES, "--frames", str(at + 2)]
    if serial_text is not None:
        command += ["--at", "3:serial:" + serial_text.replace("\r", "\\r")]
    for number, key in enumerate(keys):
        command += ["--at", f"{10 * (number + 1)}:key:{key}"]
    command += ["--at", f"{at}:indices:{picture}", "--", *patrev_arguments]
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            timeout=120)
    check(result.returncode == 0 and os.path.exists(picture),
          f"patrev-sim failed ({result.returncode}): {result.stdout[-500:]!r}")
    return picture


def shot_report(args, shot, expected=None):
    command = [args.png, shot] + ([expected] if expected else [])
    result = subprocess.run(command, stdout=subprocess.PIPE, text=True, timeout=60)
    palette = {}
    for line in result.stdout.splitlines():
        fields = line.split()
        if fields[0] == "palette":
            palette[int(fields[1])] = tuple(int(v) for v in fields[2:5])
    return result.returncode, result.stdout, palette


def wait_for_picture(args, s, expected, timeout=150):
    """Screenshots until the captured indices equal the expected picture."""
    deadline = time.time() + timeout
    report = "no screenshot taken"
    while time.time() < deadline and s.running():
        status, report, palette = shot_report(args, s.screenshot(), expected)
        if status == 0:
            return palette
        time.sleep(0.5)
    raise AssertionError(f"the screen never equalled {os.path.basename(expected)}: {report}")


def end_run(s, marker, tries=3):
    """Escape, and again while the file the batch writes after the run has not appeared (a
    busy machine may lose the event); never once the run is over, since a second Escape would
    end the next run."""
    for _ in range(tries):
        s.key("Escape")
        deadline = time.time() + 20
        while time.time() < deadline:
            if s.read(marker) is not None or not s.running():
                return
            time.sleep(0.2)
    raise AssertionError(f"the run did not end after {tries} times Escape")


def six_bit(colour8):
    # DOSBox widens the DAC's 6-bit values to 8 bits; the top six bits are the DAC's.
    return tuple(v >> 2 for v in colour8)


def pattern_run(args, width, height):
    """Every pattern type at one resolution: DOSBox's screen equals patrev-sim's picture."""
    dosbox.skip_unless_installed("Xvfb", "xdotool")
    with tempfile.TemporaryDirectory() as workdir, \
            Session(f"patterns{width}", window=True, serial="dummy", keep=args.keep) as s:
        s.copy(os.path.join(args.dos, "PATREV.COM"))
        s.copy(os.path.join(args.dos, "VIDMODE.COM"))
        s.copy(os.path.join(args.dos, "SETTLE.COM"))
        lines = []
        for pattern in range(8):
            lines += status_lines(f"PATREV.COM -pattern {pattern} -wid {width} -hei {height}"
                                  f" > OUT{pattern}.TXT", f"STATUS{pattern}.TXT")
            # DOSBox's display set-up after the return to text mode, before the next mode set
            lines += [f"VIDMODE.COM > MODE{pattern}.TXT", "SETTLE.COM"]
        s.start(lines)
        for pattern in range(8):
            arguments = ["-pattern", str(pattern), "-wid", str(width), "-hei", str(height)]
            expected = simulated_indices(args, workdir, arguments, name=f"p{pattern}")
            palette = wait_for_picture(args, s, expected)
            check(six_bit(palette[4]) == FIXATION_COLOURS[4],
                  f"pattern {pattern}: fixation entry {palette[4]} is not magenta")
            end_run(s, f"MODE{pattern}.TXT")
            check(s.text(f"STATUS{pattern}.TXT").strip() == "0",
                  f"pattern {pattern}: status {s.text(f'STATUS{pattern}.TXT')!r} after Escape")
            check(s.text(f"MODE{pattern}.TXT") == "video mode 03\r\n",
                  f"pattern {pattern}: {s.text(f'MODE{pattern}.TXT')!r} after Escape")
            check(s.text(f"OUT{pattern}.TXT") == "", f"pattern {pattern}: console output")
        s.wait(30)


for _width, _height in RESOLUTIONS:
    CASES[f"patterns_{_width}x{_height}"] = \
        lambda args, w=_width, h=_height: pattern_run(args, w, h)


@case
def remote_commands(args):
    """Commands over the nullmodem line change the screen as the simulated run predicts."""
    dosbox.skip_unless_installed("Xvfb", "xdotool")
    with tempfile.TemporaryDirectory() as workdir, \
            Session("remote", window=True, serial="nullmodem", keep=args.keep) as s:
        s.copy(os.path.join(args.dos, "PATREV.COM"))
        s.copy(os.path.join(args.dos, "VIDMODE.COM"))
        s.start(status_lines("PATREV.COM > OUT.TXT", "STATUS.TXT") + ["VIDMODE.COM > MODE.TXT"])
        s.connect()
        s.wait_for_frame(lambda frame: frame & 0x03 == 0x03, 30)  # COM1 opened
        previous = simulated_indices(args, workdir, [], name="start")
        wait_for_picture(args, s, previous)

        steps = [
            ("pattern and size", "pattern 2\rsize 30\rdraw\r"),
            ("width 800", "pattern 2\rsize 30\rdraw\rwidth 800\rdraw\r"),
        ]
        sent = ""
        for label, cumulative in steps:
            s.send(cumulative[len(sent):].encode())
            sent = cumulative
            expected = simulated_indices(args, workdir, [], serial_text=cumulative, at=400,
                                         name=label.replace(" ", "_"))
            with open(previous, "rb") as before, open(expected, "rb") as after:
                check(before.read() != after.read(), f"{label}: no change predicted")
            wait_for_picture(args, s, expected)
            previous = expected
        s.send(b"fixcolor 5\r")
        deadline = time.time() + 20
        colour = None
        while time.time() < deadline and colour != FIXATION_COLOURS[5]:
            colour = six_bit(shot_report(args, s.screenshot())[2][4])
        check(colour == FIXATION_COLOURS[5], f"fixation entry {colour} after fixcolor 5, not yellow")
        end_run(s, "MODE.TXT")
        s.wait(30)
        check(s.text("STATUS.TXT").strip() == "0", f"status {s.text('STATUS.TXT')!r} after Escape")
        check(s.text("MODE.TXT") == "video mode 03\r\n", f"{s.text('MODE.TXT')!r} after Escape")


@case
def dropped_lines_exit_line(args):
    """The end of a run counts the remote lines dropped as damaged, after everything else the
    program wrote, in one line with the noun agreeing; nothing when none was dropped."""
    counts = [0, 1, 2, 12]
    with Session("dropped", keep=args.keep) as s:
        s.copy(os.path.join(args.dos, "DROPPED.COM"))
        lines = []
        for count in counts:
            lines += status_lines(f"DROPPED.COM {count} > OUT{count}.TXT", f"STATUS{count}.TXT")
        s.start(lines)
        s.wait(60)
        for count in counts:
            expected = ["run over"]
            if count == 1:
                expected.append("1 remote line damaged on the line and not carried out")
            elif count > 1:
                expected.append(f"{count} remote lines damaged on the line and not carried out")
            got = crlf_lines(s.text(f"OUT{count}.TXT") or "")
            check(got == expected, f"{count} dropped: {got}, not {expected}")
            check((s.text(f"STATUS{count}.TXT") or "").strip() == "0",
                  f"{count} dropped: status {s.text(f'STATUS{count}.TXT')!r}")


DROPPED_LINE = re.compile(r"^(\d+) remote lines? damaged on the line and not carried out$")


@case
def remote_burst(args):
    """A burst of far more than the UART's 16-byte FIFO in one write: no line is carried out
    merged with another (each fixcolor line alternates the colour, and a merged or cut line
    names no colour the burst sent last), the last line is carried out, and after the video
    mode is restored the exit line counts the lines dropped as damaged, if any."""
    dosbox.skip_unless_installed("Xvfb", "xdotool")
    with Session("burst", window=True, serial="nullmodem", keep=args.keep) as s:
        s.copy(os.path.join(args.dos, "PATREV.COM"))
        s.copy(os.path.join(args.dos, "VIDMODE.COM"))
        s.start(status_lines("PATREV.COM > OUT.TXT", "STATUS.TXT") + ["VIDMODE.COM > MODE.TXT"])
        s.connect()
        s.wait_for_frame(lambda frame: frame & 0x03 == 0x03, 30)  # COM1 opened
        burst = b"".join(b"fixcolor %d\r" % (1 + i % 3) for i in range(40)) + b"fixcolor 5\r"
        s.send(burst)
        deadline = time.time() + 30
        colour = None
        while time.time() < deadline and colour != FIXATION_COLOURS[5]:
            colour = six_bit(shot_report(args, s.screenshot())[2][4])
        check(colour == FIXATION_COLOURS[5], f"fixation entry {colour} after the burst, not yellow")
        end_run(s, "MODE.TXT")
        s.wait(30)
        check(s.text("STATUS.TXT").strip() == "0", f"status {s.text('STATUS.TXT')!r} after Escape")
        check(s.text("MODE.TXT") == "video mode 03\r\n", f"{s.text('MODE.TXT')!r} after Escape")
        lines = crlf_lines(s.text("OUT.TXT") or "")
        check(len(lines) <= 1 and all(DROPPED_LINE.match(line) for line in lines),
              f"the output is at most the exit line: {lines}")
        if lines:
            dropped = int(DROPPED_LINE.match(lines[0]).group(1))
            check(0 < dropped <= 41, f"{dropped} lines dropped of 41")
            check(lines[0].startswith(f"{dropped} remote line{'' if dropped == 1 else 's'} "),
                  f"the count and its noun agree: {lines[0]!r}")


@case
def keyboard_commands(args):
    """Keys through DOS: + grows the disc, an extended key (F10, scan code 44h, the code of D)
    is read as 0 and its scan code and changes nothing, c turns the disc cyan."""
    dosbox.skip_unless_installed("Xvfb", "xdotool")
    with tempfile.TemporaryDirectory() as workdir, \
            Session("keys", window=True, serial="dummy", keep=args.keep) as s:
        s.copy(os.path.join(args.dos, "PATREV.COM"))
        s.start(status_lines("PATREV.COM -pattern 0 > OUT.TXT", "STATUS.TXT"))
        start = simulated_indices(args, workdir, ["-pattern", "0"])
        wait_for_picture(args, s, start)
        for key in ("plus", "plus", "plus", "F10", "c"):
            s.key(key)
            time.sleep(0.3)  # each key in a frame of its own: a key's flush drops what waits
        expected = simulated_indices(args, workdir, ["-pattern", "0"], at=200, name="keys",
                                     keys=("+", "+", "+", "ext:44", "c"))
        with open(start, "rb") as before, open(expected, "rb") as after:
            check(before.read() != after.read(), "the keys are predicted to change nothing")
        palette = wait_for_picture(args, s, expected, timeout=30)
        check(six_bit(palette[4]) == FIXATION_COLOURS[3], f"fixation entry {palette[4]}, not cyan")
        end_run(s, "STATUS.TXT")
        s.wait(30)
        check(s.text("STATUS.TXT").strip() == "0", f"status {s.text('STATUS.TXT')!r} after Escape")


@case
def fatal_paths(args):
    """What a DOS user meets: each message with its exit status, the text mode kept."""
    runs = [
        # machine, serial1, arguments, expected output
        ("svga_s3", "dummy", "-help", USAGE),
        ("svga_s3", "dummy", "-wi 800", USAGE),
        ("svga_s3", "dummy", "-size 251",
         "Error: Wrong value assigned to pattern size !\n\n" + USAGE),
        ("vgaonly", "dummy", "", "No VESA VBE detected\n"),
        ("svga_s3", "disabled", "", "Non existing port !"),
        ("svga_s3", "dummy", "-width 800", UNSUPPORTED),
        ("svga_s3", "dummy", "-width 1600 -height 1200", UNSUPPORTED),
        # Long tails: the last arguments decide, past the first sixteen.
        ("svga_s3", "dummy", "-size 0 " + "-pa 1 " * 7 + "-size 45 -width 800", UNSUPPORTED),
        ("svga_s3", "dummy", "-pa 1 " * 19 + "-size 251",
         "Error: Wrong value assigned to pattern size !\n\n" + USAGE),
        ("svga_s3", "dummy", "-pa 1 " * 20 + "x", USAGE),
    ]
    failures = []
    for machine, serial, arguments, expected in runs:
        with Session("fatal", machine=machine, serial=serial, keep=args.keep) as s:
            s.copy(os.path.join(args.dos, "PATREV.COM"))
            s.copy(os.path.join(args.dos, "VIDMODE.COM"))
            s.start(status_lines(f"PATREV.COM {arguments} > OUT.TXT", "STATUS.TXT")
                    + ["VIDMODE.COM > MODE.TXT"])
            s.wait(60)
            what = f"{machine}, serial1={serial}, PATREV {arguments}:"
            if s.text("OUT.TXT") != dos_text(expected):
                failures.append(f"{what} output {s.text('OUT.TXT')!r}")
            if (s.text("STATUS.TXT") or "").strip() != "1":
                failures.append(f"{what} status {s.text('STATUS.TXT')!r}")
            if s.text("MODE.TXT") != "video mode 03\r\n":
                failures.append(f"{what} left {s.text('MODE.TXT')!r}")
    check(not failures, "\n".join(failures))


# The trigger, observed instruction by instruction under DOSBox's debugger

# In the link map, as GNU ld spells them.
TRIGGER_ROUTINE = "writeTrigger(short)"
REMOTE_ROUTINE = "executeRemoteCommand(char*, PatternSetup&)"
REST_ROUTINE = "patrevTriggerAtRest"
PALETTES = ("counterPalette", "patternPalette")
PALETTE_BYTES = 5 * 4  # the five entries loaded, blue, green, red, 0 each
# Start-up and the first draw make a few dozen VBE calls at 640x480.
VBE_CALLS_BEFORE_TRIGGER = 200
# 640x480 draws fastest, and DOSBox shows it at 70.0 Hz.
TRIGGER_SCREEN = ["-pattern", "0", "-width", "640", "-height", "480"]


def simulated_log(args, workdir, patrev_arguments, frames, serial=None, name="sim"):
    """patrev-sim's log for the same arguments: per frame, the DAC entries after the palette
    load and the trigger byte. serial = (loads, text): text starts arriving after that load."""
    path = os.path.join(workdir, name + ".log")
    command = [args.sim, "--modes", SIM_MODES, "--refresh", "70", "--frames", str(frames),
               "--log", path]
    if serial is not None:
        command += ["--at", f"{serial[0]}:serial:" + serial[1].replace("\r", "\\r")]
    command += ["--", *patrev_arguments]
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            timeout=120)
    check(result.returncode == 0 and os.path.exists(path),
          f"patrev-sim failed ({result.returncode}): {result.stdout[-500:]!r}")
    loads, triggers = {}, {}
    with open(path) as log:
        for line in log:
            fields = line.split()
            if fields[0] == "load":
                values = [int(v) for v in fields[3:]]
                loads[int(fields[1])] = [tuple(values[i:i + 3]) for i in range(0, 15, 3)]
            elif fields[0] == "lpt":
                check(int(fields[1]) not in triggers,
                      f"patrev-sim: two triggers in frame {fields[1]}")
                triggers[int(fields[1])] = int(fields[3])
    check(triggers, "patrev-sim wrote no trigger")
    return loads, triggers


def palette_entries(data):
    """Entries 0 to 4 of a palette buffer as the DAC gets them: red, green, blue."""
    check(all(data[i + 3] == 0 for i in range(0, len(data), 4)),
          f"a palette entry's fourth byte is not 0: {data.hex()}")
    return [(data[i + 2], data[i + 1], data[i]) for i in range(0, len(data), 4)]


def observe_triggers(args, name, arguments, wanted, serial_text=None, send_after=None):
    """Runs the real PATREV.COM under the debugger past its first draw and logs its frames.
    Returns the program's segment, its palettes' addresses and bytes, and the frames; the
    first frame is the trigger write the breakpoint stopped at."""
    dosbox.skip_unless_installed("dosbox-debug", "tmux")
    symbols = cpu_log.read_map(os.path.join(args.dos, "PATREV.COM.map"),
                               [TRIGGER_ROUTINE, REMOTE_ROUTINE, *PALETTES])
    serial = "nullmodem" if serial_text else "dummy"
    with Session(name, serial=serial, debugger=True, keep=args.keep) as s:
        s.copy(os.path.join(args.dos, "PATREV.COM"))
        s.start([f"DEBUG PATREV.COM {' '.join(arguments)}"])
        debugger = s.debugger
        # Nothing is typed before the debugger has taken its terminal: keys typed while it
        # starts are lost.
        debugger.wait_screen(lambda lines: debugger.registers(lines).get("EIP") == 0x100, 60,
                             "the stop at PATREV.COM's first instruction")
        registers = debugger.wait_stop(60, "the stop at PATREV.COM's first instruction")
        check(registers.get("EIP") == 0x100, f"the debugger stopped at {registers}, not at 100h")
        segment = registers["CS"]
        if serial_text:
            s.connect()
        # Every VBE call stops until the first trigger write: the palette loads before it
        # give that frame's number, and the last of them is its load.
        routine = symbols[TRIGGER_ROUTINE]
        debugger.command("BPINT 10 4F")
        debugger.command(f"BP {segment:04X}:{routine:04X}")
        palette_calls = []
        for _ in range(VBE_CALLS_BEFORE_TRIGGER):
            debugger.start_run()
            registers = debugger.wait_stop(300, "a VBE call or the trigger routine")
            if (registers.get("CS"), registers.get("EIP")) == (segment, routine):
                break
            if registers.get("EAX", 0) & 0xFFFF == cpu_log.VBE_PALETTE:
                palette_calls.append(registers)
        else:
            raise AssertionError(f"no trigger write after {VBE_CALLS_BEFORE_TRIGGER} VBE calls")
        check(palette_calls, "the first trigger write came before any palette load")
        debugger.command("BPDEL *")
        last = palette_calls[-1]
        first_load = cpu_log.Event("load", None, bl=last["EBX"] & 0xFF, cx=last["ECX"] & 0xFFFF,
                                   dx=last["EDX"] & 0xFFFF, es=last["ES"], di=last["EDI"] & 0xFFFF)
        palettes = {symbols[p]: debugger.memory(segment, symbols[p], PALETTE_BYTES)
                    for p in PALETTES}
        reader = cpu_log.LogReader(segment, {symbols[REMOTE_ROUTINE]: "remote"})
        sent = False
        # About 26,000 instructions a frame: four times that is plenty before giving up.
        while len(cpu_log.frames(reader.events)) < wanted:
            check(reader.count < 100000 * wanted,
                  f"only {len(cpu_log.frames(reader.events))} trigger writes in "
                  f"{reader.count} instructions, {wanted} wanted")
            reader.feed(debugger.log(debugger_module.LOG_CHUNK))
            if serial_text and not sent and len(cpu_log.frames(reader.events)) >= send_after:
                s.send(serial_text.encode())  # arrives while the emulation stands still
                sent = True
        for address, before in palettes.items():
            check(debugger.memory(segment, address, PALETTE_BYTES) == before,
                  f"the palette at {address:04X}h changed during the logged frames")
    frames = cpu_log.frames(reader.events)[:wanted]
    frames[0].loads = [first_load]
    return segment, palettes, len(palette_calls), frames


def check_frames(frames, segment, palettes, first, loads, triggers, label):
    """Every logged frame against patrev-sim's: one retrace, then one palette load of the
    right buffer with the right registers, then one trigger byte, as the simulated PC did."""
    failures = []
    names = {address: name for name, address in zip(PALETTES, palettes)}
    for number, frame in enumerate(frames):
        at = first + number
        if len(frame.triggers) != 1 or frame.triggers[0].wide:
            failures.append(f"frame {at}: trigger writes {frame.triggers}")
        elif triggers.get(at) != frame.triggers[0].value:
            failures.append(f"frame {at}: trigger {frame.triggers[0].value}, patrev-sim "
                            f"{triggers.get(at)}")
        if frame.dac_writes:
            failures.append(f"frame {at}: DAC port writes {frame.dac_writes[:3]}")
        # The first frame's load was seen at a breakpoint, before the log.
        if len(frame.loads) != 1 or (number > 0 and len(frame.retraces) != 1):
            failures.append(f"frame {at}: {len(frame.loads)} palette loads and "
                            f"{len(frame.retraces)} retrace starts, not one each")
            continue
        load = frame.loads[0]
        if number > 0 and not frame.retraces[0].index < load.index < frame.triggers[0].index:
            failures.append(f"frame {at}: not retrace, load, trigger in that order: "
                            f"{frame.retraces[0]}, {load}, {frame.triggers[0]}")
        if (load.bl, load.cx, load.dx, load.es) != (0, 5, 0, segment) or load.di not in palettes:
            failures.append(f"frame {at}: palette load with BL={load.bl:02X}h CX={load.cx} "
                            f"DX={load.dx} ES:DI={load.es:04X}:{load.di:04X}h; wanted BL=00h "
                            f"CX=5 DX=0 and ES:DI at {' or '.join(f'{a:04X}h' for a in palettes)}")
        elif palette_entries(palettes[load.di]) != loads.get(at):
            failures.append(f"frame {at}: {names[load.di]} loaded, "
                            f"{palette_entries(palettes[load.di])}; patrev-sim's DAC "
                            f"{loads.get(at)}")
    check(not failures, f"{label}:\n" + "\n".join(failures[:12]))


def frame_figures(frames, first, label):
    """Instructions between palette loads. A retrace that goes by without a load of its own
    (its start missed, or a frame's work longer than a frame) makes one gap about twice the
    others."""
    loads = [f.loads[0].index for f in frames[1:]]
    gaps = [b - a for a, b in zip(loads, loads[1:])]
    median = sorted(gaps)[len(gaps) // 2]
    odd = [f"frame {first + 2 + n} came {gap} instructions after frame {first + 1 + n}"
           for n, gap in enumerate(gaps) if not 0.75 * median <= gap <= 1.25 * median]
    check(not odd, f"{label}: frames {median} instructions apart (median), but "
                   + "; ".join(odd) + ": a retrace without its own palette load and trigger")
    to_load = [f.loads[0].index - f.retraces[0].index for f in frames[1:]]
    to_trigger = [f.triggers[0].index - f.loads[0].index for f in frames[1:]]
    print(f"{label}: {len(frames)} frames; palette loads {min(gaps)} to {max(gaps)} "
          f"instructions apart (median {median}); retrace seen to load {min(to_load)} to "
          f"{max(to_load)}, load to trigger {min(to_trigger)} to {max(to_trigger)} instructions")


def trigger_schedule(args, name, arguments, wanted):
    """Fixed arguments: every logged frame as patrev-sim has it."""
    arguments = TRIGGER_SCREEN + arguments
    segment, palettes, first, frames = observe_triggers(args, name, arguments, wanted)
    with tempfile.TemporaryDirectory() as workdir:
        loads, triggers = simulated_log(args, workdir, arguments, first + wanted + 5)
    check(min(triggers) == first, f"the first trigger write follows {first} palette loads, "
                                  f"patrev-sim's {min(triggers)}")
    check_frames(frames, segment, palettes, first, loads, triggers, " ".join(arguments))
    values = [f.triggers[0].value for f in frames]
    check(0 in values and 255 in values and sum(a != b for a, b in zip(values, values[1:])) >= 3,
          f"fewer than three phase changes in the logged frames: {values}")
    frame_figures(frames, first, " ".join(arguments))


@case
def trigger_reversal(args):
    """Mode 0, three frames a phase: palette load and trigger byte of every frame."""
    trigger_schedule(args, "trigger0", ["-mode", "0", "-period", "3"], 16)


@case
def trigger_onset(args):
    """Mode 1, three frames of offset and two of onset."""
    trigger_schedule(args, "trigger1", ["-mode", "1", "-period", "5", "-onsetwidth", "2"], 16)


@case
def trigger_remote_schedule(args):
    """A remote period and onset change over the nullmodem: the new schedule from the frame
    the simulated PC gives for the frame in which the lines arrived."""
    arguments = TRIGGER_SCREEN + ["-mode", "1", "-period", "6", "-onsetwidth", "2"]
    text = "period 4\ronsetwidth 1\r"
    wanted = 26
    segment, palettes, first, frames = observe_triggers(args, "triggerremote", arguments,
                                                        wanted, serial_text=text, send_after=5)
    with tempfile.TemporaryDirectory() as workdir:
        _, unchanged = simulated_log(args, workdir, arguments, first + wanted + 5, name="plain")
        check(min(unchanged) == first, f"the first trigger write follows {first} palette "
                                       f"loads, patrev-sim's {min(unchanged)}")
        executed = [number for number, f in enumerate(frames) for _ in f.calls]
        check(len(executed) == 2, f"{len(executed)} remote lines executed, not 2, in frames "
                                  f"{[first + n for n in executed]}")
        check(executed[1] == executed[0] + 1,
              f"the two lines ran in frames {first + executed[0]} and {first + executed[1]}, "
              "not in consecutive frames")
        # A line shorter than a frame at 9600 baud, starting after load N, is whole when pass
        # N + 2 looks at the line: the simulated PC is given the lines so that they run in
        # the same passes.
        arrival = first + executed[0] - 2
        loads, triggers = simulated_log(args, workdir, arguments, first + wanted + 5,
                                        serial=(arrival, text))
    check_frames(frames, segment, palettes, first, loads, triggers,
                 f"{text!r} after load {arrival}")
    logged = range(first, first + len(frames))
    check(any(triggers[n] != unchanged[n] for n in logged),
          "the change is predicted to show nowhere in the logged frames")
    frame_figures(frames, first, " ".join(arguments) + f" and {text!r}")


@case
def trigger_rest(args):
    """The run ended by Escape, from a loop whose phases change every frame: on the way out
    PATREV.COM writes 0 to 378h, whatever phase the last frame had."""
    dosbox.skip_unless_installed("dosbox-debug", "tmux")
    symbols = cpu_log.read_map(os.path.join(args.dos, "PATREV.COM.map"),
                               [TRIGGER_ROUTINE, REST_ROUTINE])
    with Session("triggerrest", serial="dummy", debugger=True, keep=args.keep) as s:
        s.copy(os.path.join(args.dos, "PATREV.COM"))
        s.start([f"DEBUG PATREV.COM {' '.join(TRIGGER_SCREEN)} -period 1"])
        debugger = s.debugger
        debugger.wait_screen(lambda lines: debugger.registers(lines).get("EIP") == 0x100, 60,
                             "the stop at PATREV.COM's first instruction")
        segment = debugger.wait_stop(60, "the stop at PATREV.COM's first instruction")["CS"]
        # the loop runs: its first trigger write
        debugger.command(f"BP {segment:04X}:{symbols[TRIGGER_ROUTINE]:04X}")
        debugger.start_run()
        debugger.wait_stop(300, "the first trigger write")
        debugger.command("BPDEL *")
        # Escape typed: its scan code and character at the tail of the BIOS keyboard buffer
        # (the debugger's DOSBox has no window to type into)
        tail = int.from_bytes(debugger.memory(0x40, 0x1C, 2), "little")
        debugger.command(f"SM 0040:{tail:04X} 1B 01")
        tail = tail + 2 if tail + 2 < 0x3E else 0x1E
        debugger.command(f"SM 0040:001C {tail & 0xFF:02X} {tail >> 8:02X}")
        debugger.command(f"BP {segment:04X}:{symbols[REST_ROUTINE]:04X}")
        debugger.start_run()
        registers = debugger.wait_stop(300, "the way out after Escape")
        check((registers.get("CS"), registers.get("EIP")) == (segment, symbols[REST_ROUTINE]),
              f"stopped at {registers}, not at the way out")
        reader = cpu_log.LogReader(segment, {})
        reader.feed(debugger.log(64))
        writes = [event.value for event in reader.events if event.kind == "trigger"]
        check(writes == [0], f"the way out wrote {writes} to 378h, not one 0")


# crtfxcfg


def driver_file(version=b"2.21", override=0):
    """A file of the driver's layout: the offset table at 4, sixteen 19-byte records from 40,
    the version text, then the override byte two bytes past slot 17's position."""
    timings = {  # slot: HorizontalTotal, HorizontalSyncStart, HorizontalSyncEnd, VerticalTotal,
                 # VerticalSyncStart, VerticalSyncEnd, Flags, PixelClock, RefreshRate
        10: (800, 656, 752, 525, 490, 492, 0x0C, 25175000, 5994),
        12: (1344, 1048, 1184, 806, 771, 777, 0x0C, 65000000, 6000),
        14: (2160, 1328, 1440, 1250, 1025, 1028, 0x00, 108000000, 6000),
    }
    data = bytearray(b"\xe9\x00\x00\x00")
    table_at = len(data)
    data += bytes(36)
    positions = []
    for slot in range(16):
        positions.append(len(data))
        ht, hss, hse, vt, vss, vse, flags, clock, rate = timings.get(
            slot, (400 + 16 * slot, 330 + 16 * slot, 360 + 16 * slot, 300 + 10 * slot,
                   280 + 10 * slot, 283 + 10 * slot, slot, 1000000 * (slot + 10), 7000))
        data += struct.pack("<6HBIH", ht, hss, hse, vt, vss, vse, flags, clock, rate)
    positions.append(len(data))
    data += version
    positions.append(len(data) + 4)  # slot 17: the override byte lies 2 bytes past it
    data += b"CRTFX" + bytes([override]) + b"\x90\x90"
    struct.pack_into("<18H", data, table_at, *positions)
    return bytes(data)


DIALOGUES = [
    # name, answers (one per line)
    ("quit", ["0"]),
    ("show", ["1", "0", "0"]),
    ("clock", ["1", "8", "25175000", "0", "0"]),
    ("rateyes", ["1", "9", "6000", "y", "0", "0"]),
    ("rateno", ["3", "9 7000", "n", "0", "0"]),
    ("fields", ["3", "3 640", "7", "300", "1", "0x40", "4", "abc", "0", "0"]),
    ("menu", ["abc", "010", "0", "0x10", "0", "17", "-1", "0"]),
    ("override", ["22", "c", "22", "C", "22", "x", "0"]),
    ("auto", ["23", "94", "120", "y", "0"]),
    ("autotext", ["23", "6x4", "85", "q", "Y", "0"]),
    ("autolow", ["23", "64", "70", "3", "0", "0"]),
]

# Input bytes given as they are to both builds: only CR LF is a line end on DOS, and every
# other CR must reach the reader as white space, as it does on the Linux PC.
RAW_DIALOGUES = [
    ("lonecr", b"1\r\n4\r600\r\n0\r\n0\r\n"),
    ("crlf", b"1\r\n4\r\n600\r\n0\r\n0\r\n"),
    ("lfonly", b"1\n4\n600\n0\n0\n"),
    ("crcrlf", b"1\r\r\n4\r\r600\r\n0\r\n0\r\n"),
    ("crmixed", b"1\r4 600\r\r\n3\n640\r9\r6000\ry\r0\r\n0\r"),
    ("crchar", b"22\r\rc\r\r\n0\r\n"),
    ("crend", b"1\r\n0\r"),
]

# The answers of the host transcript tests, run on the fixture maker's default file.
TRANSCRIPT_INPUTS = [
    "0\n", "8\n0\n0\n", "16\n0\n0\n", "010\n0\n0\n", "0x10\n0\n0\n", "08\n",
    "65537\n0\n0\n", "17\n18\n-1\n21\n24\n0\n", "abc\n0\n", "1\n0\n0\n",
    "1\n3 640\n0\n0\n", "1\n1\n800\n0\n0\n", "1\n2 -1\n0\n0\n", "1\n3 66176\n0\n0\n",
    "1\n4 0x3E8\n0\n0\n", "1\n5 0777\n0\n0\n", "1\n6 +500\n0\n0\n", "1\n7 300\n0\n0\n",
    "1\n7 0x0C\n0\n0\n", "1\n1 1000\n4 600\n7 1\n0\n0\n", "1\n1 800\n7 300\n0\n0\n",
    "1\n10\n-3\n0\n0\n", "1\nqq\n0\n0\n", "1\n1 abc\n0\n0\n", "1\n8 25175000\n0\n0\n",
    "1\n8 4294967297\n0\n0\n", "1\n8 4294967295\n0\n0\n", "1\n8 x\n0\n0\n",
    "1\n9 65535\ny\n0\n0\n", "1\n9 x\ny\n0\n0\n", "1\n8 25175000\n9 6000\ny\n0\n0\n",
    "1\n9 6000\ny\n0\n0\n", "1\n9 6000\nY\n0\n0\n", "1\n9 6000\nz\n0\n0\n",
    "1\n9 6000\nn\n0\n0\n", "22\n0\n0\n", "22\nC\n0\n", "22\nc\n0\n", "22\nn\n0\n",
    "22\nx\n0\n", "23\n200\n120\nn\n0\n", "23\n200\n120\ny\n0\n", "23\n200\n656\ny\n0\n",
    "23\n200\n70\n0\n", "23\n200\n85\nY\n0\n", "23\n4\n70\n0\n", "23\n5\n120\nn\n0\n",
    "23\n64\n85\nn\n0\n", "23\n94\n130\nn\n0\n", "23\nabc\n200\nx\n120\nq\nN\n0\n",
]


def fixture_maker_file(args, *options):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "crtfx.com")
        subprocess.run([args.fixture_maker, *options, path], check=True, timeout=30)
        with open(path, "rb") as f:
            return f.read()


def input_bytes(answers, line_end):
    """Answer lines with this line end, or raw bytes as they are."""
    if isinstance(answers, bytes):
        return answers
    return "".join(a + line_end for a in answers).encode()


def run_host_crtfxcfg(args, folder, answers):
    with open(os.path.join(folder, "IN.TXT"), "wb") as f:
        f.write(input_bytes(answers, "\n"))
    with open(os.path.join(folder, "IN.TXT"), "rb") as stdin:
        result = subprocess.run([args.host_crtfxcfg], stdin=stdin, stdout=subprocess.PIPE,
                                cwd=folder, timeout=60)
    return result.returncode, result.stdout.decode("latin-1")


@case
def crtfxcfg_dialogues(args):
    """The same dialogues, redirected, give the host build's transcript (modulo CR LF), its
    exit status and its file bytes."""
    check(args.host_crtfxcfg and args.fixture_maker, "no host build of crtfxcfg given")
    cases = [(name, answers, driver_file()) for name, answers in DIALOGUES]
    standard = fixture_maker_file(args)
    cases += [(f"transcript{i}", text.split("\n")[:-1], standard)
              for i, text in enumerate(TRANSCRIPT_INPUTS)]
    cases += [(name, data, driver_file()) for name, data in RAW_DIALOGUES]
    cases += [("version", ["0"], driver_file(version=b"2.20")),
              ("enabled", ["22", "c", "0"], driver_file(override=8)),
              ("missing", ["0"], None)]
    with tempfile.TemporaryDirectory() as host_root, \
            Session("crtfxcfg", keep=args.keep) as s:
        s.copy(os.path.join(args.dos, "CRTFXCFG.COM"))
        lines = []
        for index, (name, answers, fixture) in enumerate(cases):
            folder = f"D{index}"
            os.makedirs(os.path.join(s.drive, folder))
            if fixture is not None:
                s.put(f"{folder}/CRTFX.COM", fixture)
            s.put(f"{folder}/IN.TXT", input_bytes(answers, "\r\n"))
            lines += [f"CD {folder}"]
            lines += status_lines("..\\CRTFXCFG.COM < IN.TXT > OUT.TXT", "STATUS.TXT")
            lines += ["CD .."]
        s.start(lines)
        s.wait(150)
        failures = []
        for index, (name, answers, fixture) in enumerate(cases):
            host = os.path.join(host_root, name)
            os.makedirs(host)
            if fixture is not None:
                with open(os.path.join(host, "crtfx.com"), "wb") as f:
                    f.write(fixture)
            host_status, host_output = run_host_crtfxcfg(args, host, answers)
            folder = f"D{index}"
            dos_output = s.text(f"{folder}/OUT.TXT")
            dos_status = (s.text(f"{folder}/STATUS.TXT") or "").strip()
            if dos_output is None or dos_output.replace("\r\n", "\n") != host_output:
                failures.append(f"{name}: transcript differs from the host's:\n"
                                f"--- host\n{host_output[-600:]}\n--- DOS\n"
                                f"{(dos_output or '')[-600:]}")
            elif "\n" in dos_output.replace("\r\n", ""):
                failures.append(f"{name}: a line end without CR")
            if dos_status != str(host_status):
                failures.append(f"{name}: status {dos_status!r}, host {host_status}")
            host_file = os.path.join(host, "crtfx.com")
            dos_file = s.read(f"{folder}/CRTFX.COM")
            if fixture is None:
                if dos_file is not None or os.path.exists(host_file):
                    failures.append(f"{name}: a crtfx.com was created")
                continue
            with open(host_file, "rb") as f:
                if f.read() != dos_file:
                    failures.append(f"{name}: file bytes differ from the host's")
        # Documented anchors, so that a shared fault cannot pass as agreement.
        anchors = {"quit": ("", driver_file()), "version": (None, driver_file(version=b"2.20"))}
        for name, (_, unchanged) in anchors.items():
            index = [c[0] for c in cases].index(name)
            if s.read(f"D{index}/CRTFX.COM") != unchanged:
                failures.append(f"{name}: the file was changed")
        index = [c[0] for c in cases].index("clock")
        if "59" not in (s.text(f"D{index}/OUT.TXT") or ""):
            failures.append("clock: 25175000 Hz over 800 x 525 does not report 59")
        index = [c[0] for c in cases].index("auto")
        record = (s.read(f"D{index}/CRTFX.COM") or bytes(400))[40 + 19 * 14:40 + 19 * 15]
        clock, rate = struct.unpack_from("<IH", record, 13)
        if (rate, clock) != (7119, 192213000):
            failures.append(f"auto: 94 kHz over 2160 x 1250 gave {rate}, {clock}, "
                            "not 7119, 192213000")
        for name in ("lonecr", "crlf", "lfonly", "crcrlf", "crmixed"):
            index = [c[0] for c in cases].index(name)
            total = struct.unpack_from("<H", s.read(f"D{index}/CRTFX.COM") or bytes(400),
                                       40 + 19 * 10 + 6)[0]
            if total != 600:
                failures.append(f"{name}: VerticalTotal of 640x480 is {total}, not 600")
        for name, status in (("version", "2"), ("missing", "1"), ("quit", "0"),
                             ("crend", "3")):
            index = [c[0] for c in cases].index(name)
            if (s.text(f"D{index}/STATUS.TXT") or "").strip() != status:
                failures.append(f"{name}: status not {status}")
        check(not failures, "\n".join(failures))


# scripts/dosbox-run, as a user starts it


@case
def run_script(args):
    """The script ends with the program's own exit status, and refuses a bad folder before it
    starts DOSBox."""
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                          "dosbox-run")
    with tempfile.TemporaryDirectory() as root:
        good = os.path.join(root, "good")
        wrong = os.path.join(root, "wrong")
        empty = os.path.join(root, "empty")
        for folder, options in ((good, []), (wrong, ["--version=2.20"]), (empty, None)):
            os.makedirs(folder)
            if options is not None:
                subprocess.run([args.fixture_maker, *options, os.path.join(folder, "crtfx.com")],
                               check=True, timeout=30)
        env = dict(os.environ, HOME=root, SDL_VIDEODRIVER="dummy", PATREV_DOSBOX_PAUSE="0",
                   PATREV_NULLMODEM_PORT=str(dosbox.free_port()))
        cases = [
            # arguments, status, a text of the script's own message ("" when DOSBox runs)
            (["patrev", "-help"], 1, ""),
            (["crtfxcfg", wrong], 2, ""),
            (["crtfxcfg", os.path.join(root, "missing")], 125, "no folder"),
            (["crtfxcfg", empty], 125, "no crtfx.com in"),
            (["crtfxcfg", good, wrong], 125, "crtfxcfg takes one folder"),
            (["patrevv"], 125, "usage:"),
        ]
        failures = []
        for arguments, status, message in cases:
            run = subprocess.run([script, *arguments], env=env, cwd=root, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
            err = run.stderr.decode(errors="replace")
            said = f"{' '.join(arguments[:1])} ...: status {run.returncode}, {err[-300:]!r}"
            if run.returncode != status:
                failures.append(f"{said}; want status {status}")
            if message and ("dosbox-run: " + message) not in err:
                failures.append(f"{said}; want the message {message!r}")
            if message and "DOSBox version" in run.stdout.decode(errors="replace"):
                failures.append(f"{said}; DOSBox was started")
        check(not failures, "\n".join(failures))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--dos", required=True)
    parser.add_argument("--sim")
    parser.add_argument("--png")
    parser.add_argument("--host-crtfxcfg")
    parser.add_argument("--fixture-maker")
    parser.add_argument("--keep", action="store_true", help="keep the session folders")
    args = parser.parse_args()
    for name in ("dos", "sim", "png", "host_crtfxcfg", "fixture_maker"):
        if getattr(args, name):
            setattr(args, name, os.path.abspath(getattr(args, name)))
    dosbox.skip_unless_installed("dosbox")
    try:
        CASES[args.case](args)
    except AssertionError as failure:
        print(f"FAIL: {failure}")
        return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
