#!/usr/bin/env python3
"""The DOSBox end-to-end suite: one case per invocation, named on the command line.

    dosbox_suite.py CASE --dos DIR [--sim PATREV_SIM] [--png PNG_INDICES] [--keep]

DIR holds the real-mode programs (PATREV.COM, CRTFXCFG.COM and the test programs). Exit status
0 pass, 1 fail, 77 skipped (DOSBox, Xvfb or xdotool missing), with the reason on stdout.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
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
        s.start(status_lines("HELLO.COM  alpha\t-b=c  \"x\" > OUT.TXT", "STATUS.TXT")
                + status_lines("HELLO.COM > NONE.TXT", "STATUS2.TXT"))
        s.wait(60)
        check(crlf_lines(s.text("OUT.TXT")) == ["hello from real mode", "alpha", "-b=c", '"x"'],
              f"unexpected output {s.text('OUT.TXT')!r}")
        check(s.text("NONE.TXT") == "hello from real mode\r\n", "no arguments: extra lines")
        check(s.text("STATUS.TXT").strip() == "3", f"status {s.text('STATUS.TXT')!r}, not 3")
        check(s.text("STATUS2.TXT").strip() == "3", "second run: status not 3")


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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--dos", required=True)
    parser.add_argument("--sim")
    parser.add_argument("--png")
    parser.add_argument("--host-crtfxcfg")
    parser.add_argument("--keep", action="store_true", help="keep the session folders")
    args = parser.parse_args()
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
