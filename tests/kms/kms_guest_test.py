#!/usr/bin/env python3
"""patrev on a console-only PC: Debian's own kernel under QEMU (scripts/linux-guest), no X, no
Wayland, the KMS device of QEMU's VGA (bochs-drm) or virtio-gpu, held to the simulated PC.

One case per run, each a boot of its own:
  vga-native      bochs-drm in its own mode, as root: both phases' screens (QMP screendump)
                  equal patrev-sim's pictures unscaled at the centre on black, at the start,
                  after keys typed on the console's keyboard (QMP send-key) and after remote
                  lines on the guest's ttyS0 from a host socket, a resolution change among
                  them; a keyboard pulled and another
                  plugged in are said, and the new one's Escape ends the run; the trigger bytes that
                  QEMU's parallel port traced equal the trigger file; Escape from QMP send-key
                  ends the run with status 0; the start line and the report say the device has
                  no vertical blank and that the retrace clock paced the frames; nothing of
                  SDL's on the console.
  vga-switch      bochs-drm switched to a mode of the image's size, as an unprivileged user in
                  the video, input, dialout and lp groups: the screen is the picture itself.
  virtio-native   virtio-gpu in its own mode, as that user.
  virtio-switch   virtio-gpu switched, at a rate asked for by --display-refresh, as root.
  keymap          bochs-drm, patrev started on a virtual console (openvt) whose keymap puts +
                  where a US keyboard has ]: that key typed grows the fixation disc; the keys
                  patrev took are not left for the shell; Ctrl-C on that console ends a second
                  run with status 130 and its report.
  refusals        one boot, five runs that must not start: a display the PC lacks, a rate the
                  mode lacks, an image larger than the console's mode, a photodiode square
                  that would hide the stimulus, a user outside the video group; each says why
                  and writes no trigger byte.

usage: kms_guest_test.py --case CASE --patrev PATREV --sim PATREV_SIM
"""
import argparse
import grp
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import types

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
import png_rgb  # noqa: E402  (the PNG reader the end-to-end tests share)
from checks import Failed, check, failures, read, require  # noqa: E402
WAIT = 120  # seconds for each condition: software emulation on a loaded two-core machine
CASES = {
    "vga-native": {"display": "vga", "driver": "bochs-drm", "switch": False, "user": False,
                   "remote": True},
    "vga-switch": {"display": "vga", "driver": "bochs-drm", "switch": True, "user": True,
                   "remote": False},
    "virtio-native": {"display": "virtio", "driver": "virtio_gpu", "switch": False, "user": True,
                      "remote": False},
    "virtio-switch": {"display": "virtio", "driver": "virtio_gpu", "switch": True, "user": False,
                      "remote": False, "refresh": "60"},
    "keymap": {"display": "vga", "driver": "bochs-drm", "switch": False, "user": False,
               "remote": False, "keymap": True},
    "refusals": {"display": "vga"},
}
# Each refused before any trigger byte, with status 1 and the reason on the console: the
# machine settings, patrev's own arguments, whether patrev's user is in the video group, and
# the line that must say why.
REFUSALS = [
    (["--display=1"], ["-width", "640", "-height", "480"], True,
     "patrev: no display: there is no display 1: the KMS devices have 1 connected output"),
    (["--display-mode=switch", "--display-refresh=100"], ["-width", "640", "-height", "480"],
     True, "patrev: /dev/dri/card0 connector Virtual-1 has no mode of 640x480 at 100 Hz "
           "(--display-refresh); its modes of that size: 60.00 Hz, 59.94 Hz"),
    ([], ["-width", "1600", "-height", "1200"], True,
     "Attemp to switch to non-supported video mode"),
    # a square larger than half the output's shorter side would hide the stimulus
    (["--photodiode=bottom-right,4096"], ["-width", "640", "-height", "480"], True,
     "patrev: the 4096-pixel photodiode square does not fit the bottom-right corner of the "),
    ([], ["-width", "640", "-height", "480"], False,
     "patrev: no display: /dev/dri/card0: Permission denied (patrev's user needs the video "
     "group)"),
]
GO_ON = "go-on"  # the guest ends once this file is in the work folder
USER_ID = 4242  # no account of the host's: only the groups make the devices the user's

parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
parser.add_argument("--case", choices=sorted(CASES), required=True)
parser.add_argument("--patrev", required=True)
parser.add_argument("--sim", required=True)
options = parser.parse_args()
options.patrev, options.sim = os.path.abspath(options.patrev), os.path.abspath(options.sim)
case = CASES[options.case]

# scripts/linux-guest, a script without .py: its Guest for the boots
GUEST_SCRIPT = os.path.join(SOURCE, "scripts", "linux-guest")
linux_guest = types.ModuleType("linux_guest")
with open(GUEST_SCRIPT) as script_file:
    exec(compile(script_file.read(), GUEST_SCRIPT, "exec"), linux_guest.__dict__)

def wait_until(condition, seconds=WAIT):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


# ---- the pictures ----------------------------------------------------------------------------

def read_png(path):
    try:
        return png_rgb.read_png(path)
    except png_rgb.NotRead as error:
        raise Failed(str(error)) from error


def read_ppm(data):
    """(width, height, RGB bytes) of QEMU's screendump, a binary PPM."""
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    if fields[0] != b"P6" or fields[3] != b"255":
        raise Failed(f"a screendump of a kind not read here: {fields}")
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[at + 1:at + 1 + width * height * 3]


def on_black(picture, width, height):
    w, h, rgb = picture
    left, top = (width - w) // 2, (height - h) // 2
    screen = bytearray(width * height * 3)
    for y in range(h):
        at = ((y + top) * width + left) * 3
        screen[at:at + w * 3] = rgb[y * w * 3:(y + 1) * w * 3]
    return bytes(screen)


def describe(shot, expected):
    width, height, got = shot
    if len(got) != len(expected):
        return f"a {width}x{height} screen, {len(expected)} bytes expected"
    differing = sum(1 for i in range(0, len(got), 3) if got[i:i + 3] != expected[i:i + 3])
    return f"{differing} pixels differ" if differing else "equal"


def simulated(arguments, script, frames, work):
    """patrev-sim's pictures at these frames and its trigger bytes, for the same arguments."""
    argv = [options.sim, "--frames", str(max(frames) + 1), "--log", os.path.join(work, "sim.log")]
    argv += script
    for frame in frames:
        argv += ["--at", f"{frame}:screen:{work}/sim-{frame}.png"]
    done = subprocess.run([*argv, "--", *arguments], capture_output=True, timeout=WAIT,
                          check=False)
    require(done.returncode == 0, f"patrev-sim {' '.join(script)} ran: {done.stderr!r}")
    return [read_png(f"{work}/sim-{frame}.png") for frame in frames]


# ---- QEMU's monitor --------------------------------------------------------------------------

class Monitor:
    """QMP on QEMU's unix socket: screendumps and keys."""

    def __init__(self, path):
        require(wait_until(lambda: os.path.exists(path)), f"QEMU's QMP socket {path}")
        self.socket = socket.socket(socket.AF_UNIX)
        self.socket.settimeout(WAIT)
        self.socket.connect(path)
        self.buffer = b""
        self.answer()  # the greeting
        self.command("qmp_capabilities")

    def answer(self):
        while True:
            while b"\n" not in self.buffer:
                got = self.socket.recv(65536)
                if not got:
                    raise Failed("QEMU closed its monitor")
                self.buffer += got
            line, self.buffer = self.buffer.split(b"\n", 1)
            message = json.loads(line)
            if "event" not in message:
                return message

    def command(self, name, **arguments):
        self.socket.sendall(json.dumps({"execute": name, "arguments": arguments}).encode() + b"\n")
        message = self.answer()
        if "error" in message:
            raise Failed(f"QMP {name}: {message['error']}")
        return message.get("return")

    def screen(self, path):
        self.command("screendump", filename=path)
        return read_ppm(read(path))

    def keys(self, names):
        """One chord: the keys pressed together, then released."""
        self.command("send-key", keys=[{"type": "qcode", "data": name} for name in names])


def shows_both(monitor, pictures, work, guest):
    """Screendumps until both phases' pictures were on the screen; once one was, every dump is
    one of the two."""
    seen, last = [False, False], None
    want = None
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline and not all(seen):
        if guest.process.poll() is not None:
            return "the guest ended:\n" + guest.console_text()
        shot = monitor.screen(os.path.join(work, "screen.ppm"))
        width, height, rgb = shot
        if want is None or len(want[0]) != len(rgb):
            want = [on_black(picture, width, height) for picture in pictures]
        hits = [rgb == wanted for wanted in want]
        if not any(hits) and any(seen):
            return ("a screen of neither phase: phase 0 " + describe(shot, want[0]) +
                    "; phase 1 " + describe(shot, want[1]))
        last = shot if not any(hits) else last
        seen = [s or h for s, h in zip(seen, hits)]
    if all(seen):
        return ""
    return (f"phase 0 seen {seen[0]}, phase 1 seen {seen[1]}; the last dump against phase 0: "
            + (describe(last, want[0]) if last else "none"))


# ---- the case ----------------------------------------------------------------------------------

def write_keymap(path):
    """A console keymap in busybox loadkmap's form: a US layout's characters, but + and * on the
    key of ] and }, as a German keyboard has them. Its plain and shifted tables only."""
    import struct
    rows = {2: "1234567890-=", 16: "qwertyuiop[]", 30: "asdfghjkl;'`", 43: "\\zxcvbnm,./",
            57: " "}
    shifted = {2: "!@#$%^&*()_+", 16: "QWERTYUIOP{}", 30: 'ASDFGHJKL:"~', 43: "|ZXCVBNM<>?",
               57: " "}
    hole, latin, letter = 0x0200, 0x0000, 0x0B00
    tables = [[hole] * 128, [hole] * 128]
    for start, text in rows.items():
        for at, (plain, upper) in enumerate(zip(text, shifted[start])):
            kind = letter if plain.isalpha() else latin
            tables[0][start + at] = kind | ord(plain)
            tables[1][start + at] = kind | ord(upper)
    tables[0][27], tables[1][27] = latin | ord("+"), latin | ord("*")  # KEY_RIGHTBRACE
    # the console's own keys stay: Escape, Backspace, Tab, Enter, Shift, Ctrl and Alt
    for code, value in ((1, 0x001B), (14, 0x007F), (15, 0x0009), (28, 0x0201), (29, 0x0702),
                        (42, 0x0700), (54, 0x0700), (56, 0x0703), (97, 0x0702)):
        tables[0][code] = tables[1][code] = value
    flags = bytes([1, 1] + [0] * 254)
    with open(path, "wb") as f:
        f.write(b"bkeymap" + flags + b"".join(struct.pack("<128H", *t) for t in tables))


def data_writes(trace):
    """The bytes written to the parallel port's data register, in order, from QEMU's trace."""
    return bytes(int(line.rsplit("val ", 1)[1], 16) for line in read(trace, "r").splitlines()
                 if "parallel_ioport_write" in line and "addr 0x00 " in line)


def phase_changes_after_flips(trace, triggers):
    """From QEMU's trace, as the devices saw it: for each trigger byte that changes the phase,
    whether the VGA's scan-out start (its VBE Y offset, bochs-drm's page flip) moved since the
    trigger byte before it, and how long after that move it came. triggers: patrev's bytes,
    the last data-register writes of the trace."""
    events = []  # ("flip" | "data", host seconds, value)
    for line in read(trace, "r").splitlines():
        stamp = line.split("@", 1)[1].split(":", 1)[0] if "@" in line else None
        if stamp is None:
            continue
        if "vga_vbe_write index 0x9," in line:
            events.append(("flip", float(stamp), 0))
        elif "parallel_ioport_write" in line and "addr 0x00 " in line:
            events.append(("data", float(stamp), int(line.rsplit("val ", 1)[1], 16)))
    data_at = [i for i, event in enumerate(events) if event[0] == "data"]
    ours = data_at[len(data_at) - len(triggers):]
    changes = []
    for before, at in zip(ours, ours[1:]):
        if events[at][2] == events[before][2]:
            continue
        flips = [events[i][1] for i in range(before + 1, at) if events[i][0] == "flip"]
        changes.append((events[at][1] - flips[-1]) if flips else None)
    return changes


def run_case(work):
    period = 24
    arguments = ["-pattern", "2", "-size", "40", "-period", str(period), "-width", "640",
                 "-height", "480"]
    frames = [3 + 2 * period, 3 + 2 * period + period // 2]
    pictures = simulated(arguments, [], frames, work)
    # the console's keys (QMP's, through the PS/2 keyboard and evdev), then the remote lines
    keys_script = ["--at", "2:key:+", "--at", "3:key:+", "--at", "4:key:r"]
    remote_lines = [b"fixcolor 5\r", b"pattern 3\r", b"size 20\r", b"draw\r"]
    remote_script = keys_script + ["--at", "5:serial:" + "".join(l.decode() for l in remote_lines)
                                   .replace("\r", "\\r")]
    later = [frame + 4 * period for frame in frames]
    # each key's picture: the program drops keys typed while it draws, so each is typed once the
    # one before it shows
    key_stages = [simulated(arguments, keys_script[:2 * count], later, work)
                  for count in (1, 2)] if case["remote"] else []
    after_keys = simulated(arguments, keys_script, later, work) if case["remote"] else []
    after_remote = simulated(arguments, remote_script, later, work) if case["remote"] else []
    # a remote resolution change: the console's mode given back and the output taken again
    resolution_lines = [b"width 800\r", b"draw\r"]
    resolution_script = remote_script + ["--at", "6:serial:width 800\\rdraw\\r"]
    after_resolution = (simulated(arguments, resolution_script, later, work)
                        if case["remote"] else [])
    after_plus = (simulated(arguments, ["--at", "2:key:+"], later, work)
                  if case.get("keymap") else [])

    triggers = os.path.join(work, "triggers")
    report = os.path.join(work, "report.json")
    machine = [f"--trigger-file={triggers}", "--parport=/dev/parport0", f"--report={report}"]
    # COM1 in every case, the unprivileged user's by the dialout group (with no line behind it
    # where the case sends nothing)
    machine.append("--serial=/dev/ttyS0")
    if case["switch"]:
        machine.append("--display-mode=switch")
    if case.get("refresh"):
        machine.append(f"--display-refresh={case['refresh']}")
    patrev = linux_guest.shell_words(["env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u",
                                      "SDL_VIDEODRIVER", "-u", "XDG_RUNTIME_DIR", options.patrev,
                                      *machine, "--", *arguments])
    # after patrev the guest holds the screen for a dump of what it gave back, a bounded time
    if case.get("keymap"):
        # on the second virtual console, its keymap loaded; what patrev says on the serial one
        write_keymap(os.path.join(work, "keymap"))
        # Escape ends the first run, the keys it took must not be left for the shell (Ctrl-C
        # would flush them itself); Ctrl-C ends a second, as the console's SIGINT. The shell
        # outlives it (a handler, not an ignore, which patrev would inherit).
        inner = (f"trap true INT; {patrev} 2>/dev/console; echo $? > status; "
                 "stty -icanon min 0 time 0; echo \"patrev-guest: left for the shell: "
                 "[$(dd bs=64 count=1 2>/dev/null | od -An -c)]\" > /dev/console; "
                 f"{patrev.replace(report, report + '.second')} 2>/dev/console; "
                 "echo \"patrev-guest: the second run ended $?\" > /dev/console")
        patrev = ("busybox loadkmap < keymap && busybox openvt -c 2 -s -w -- sh -c " +
                  linux_guest.shell_words([inner]) +
                  "; (exit $(cat status))")  # openvt's own status is not the command's
    script = ('echo "patrev-guest: as $(id -u) in $(id -G)"; ' + patrev + ' 2>&1; s=$?; '
              'echo "patrev-guest: patrev ended"; n=0; '
              f'while [ ! -e {GO_ON} ] && [ $n -lt 1200 ]; do sleep 0.1; n=$((n+1)); done; '
              'exit $s')
    command = linux_guest.shell_words(["sh", "-c", script])
    qmp, com1, trace = (os.path.join(work, name) for name in ("qmp", "com1", "trace"))
    user = None
    if case["user"]:
        groups = ",".join(str(grp.getgrnam(name).gr_gid)
                          for name in ("video", "input", "dialout", "lp"))
        user = f"{USER_ID}:{USER_ID}:{groups}"  # uid:gid:supplementary groups
    guest = linux_guest.Guest(command, work, case["display"], qmp=qmp,
                              com1=com1 if case["remote"] else None, trace=trace, user=user,
                              trace_events=["vga_vbe_write"] if case["display"] == "vga" else [],
                              devices=["virtio-keyboard-pci,id=kbd"] if case["remote"] else [])
    try:
        # the console streams: a line is read once its line end has come
        started = guest.wait_for("frames paced by") and wait_until(
            lambda: "\n" in guest.console_text().split("frames paced by", 1)[1])
        require(started, "patrev's start line on the console\n" + guest.console_text())
        console = guest.console_text()
        start = next(line for line in console.splitlines() if "frames paced by" in line)
        print("start line:", start)
        mode = "switched mode 640x480" if case["switch"] else "native mode"
        check(f"(KMS /dev/dri/card0 {case['driver']}, connector Virtual-1)" in start
              and mode in start,
              f"the start line names the device, its driver, the connector and the {mode}: "
              f"{start}")
        if case["user"]:
            wanted = {str(USER_ID), *user.split(":")[2].split(",")}
            said = next((line.split(" in ", 1)[1].split() for line in console.splitlines()
                         if line.startswith(f"patrev-guest: as {USER_ID} in ")), [])
            check(set(said) == wanted, f"patrev ran as user {USER_ID} in the groups "
                                       f"{sorted(wanted)} alone: {said}")
        check("the retrace clock at" in start and
              "the device has no vertical blank: drmWaitVBlank: Operation not supported" in start,
              f"the start line says the device has no vertical blank and the retrace clock "
              f"paces the frames: {start}")
        if case.get("refresh"):
            check(" 59.9" in start or " 60.0" in start,
                  f"the mode's rate is the one --display-refresh asked for: {start}")
        patrev_lines = [line for line in console.splitlines() if "patrev" in line or "SDL" in line
                        or "XDG_RUNTIME_DIR" in line]
        check(all(line.startswith(("patrev: ", "patrev-guest: ")) for line in patrev_lines)
              and "XDG_RUNTIME_DIR" not in console,
              "nothing but patrev's own lines on the console: " + repr(patrev_lines[:3]))

        monitor = Monitor(qmp)
        problem = shows_both(monitor, pictures, work, guest)
        require(not problem, "the screen equals patrev-sim's picture in both phases\n" + problem)
        if case.get("keymap"):
            monitor.keys(["bracket_right"])
            problem = shows_both(monitor, after_plus, work, guest)
            require(not problem, "the key the console's keymap makes + grows the fixation disc "
                                 "as patrev-sim's + does\n" + problem)
        if case["remote"]:
            require(after_keys[0] != pictures[0] and after_remote[0] != after_keys[0],
                    "the simulated picture changes after the keys and after the remote lines")
            typed = (("+", ["shift", "equal"]), ("+ +", ["shift", "equal"]), ("+ + r", ["r"]))
            for (what, keys), wanted in zip(typed, key_stages + [after_keys]):
                monitor.keys(keys)
                problem = shows_both(monitor, wanted, work, guest)
                require(not problem, f"after {what} on the console's keyboard the screen equals "
                                     f"patrev-sim's picture in both phases\n" + problem)
            line_socket = socket.socket(socket.AF_UNIX)
            line_socket.settimeout(WAIT)
            line_socket.connect(com1)
            for line in remote_lines:
                before = len(read(triggers))
                line_socket.sendall(line)
                require(wait_until(lambda: len(read(triggers)) >= before + 3),
                        "frames go on while the remote lines arrive")
            problem = shows_both(monitor, after_remote, work, guest)
            require(not problem, "after fixcolor, pattern, size and draw on ttyS0 the screen "
                                 "equals patrev-sim's picture in both phases\n" + problem)
            for line in resolution_lines:
                line_socket.sendall(line)
            problem = shows_both(monitor, after_resolution, work, guest)
            require(not problem, "after width 800 and draw on ttyS0 the screen equals "
                                 "patrev-sim's 800x600 picture in both phases\n" + problem)
        # a few cycles, for the phase changes in the trace
        require(wait_until(lambda: len(read(triggers)) >= 6 * period),
                f"{6 * period} trigger bytes written")
        shown_before = monitor.screen(os.path.join(work, "screen.ppm"))
        if case["remote"]:
            # a keyboard pulled and another plugged in mid-run: said, and the new one's keys read
            monitor.command("device_del", id="kbd")
            require(guest.wait_for(" went away at frame "),
                    "the keyboard pulled is said to be gone\n" + guest.console_text())
            monitor.command("device_add", driver="virtio-keyboard-pci", id="kbd2")
            require(guest.wait_for(" plugged in at frame "),
                    "the keyboard plugged in is said to be taken\n" + guest.console_text())
        # QEMU hands the keys to the keyboard whose guest driver started last: the new one
        monitor.keys(["esc"])
        if case.get("keymap"):
            require(guest.wait_for("patrev-guest: left for the shell: "),
                    "Escape from QMP's keys ends the first run\n" + guest.console_text())
            check("patrev-guest: left for the shell: []" in guest.console_text(),
                  "the keys patrev took are not left for the console's shell")
            require(wait_until(lambda: guest.console_text().count("frames paced by") == 2),
                    "the second run's start line\n" + guest.console_text())
            monitor.keys(["ctrl", "c"])
            require(guest.wait_for("patrev-guest: the second run ended "),
                    "Ctrl-C on the console ends the second run\n" + guest.console_text())
            check("patrev-guest: the second run ended 130" in guest.console_text() and
                  "ended by signal SIGINT, exit status 130" in guest.console_text(),
                  "Ctrl-C on the console ends the run with status 130 and a report that says "
                  "so\n" + guest.console_text())
        require(guest.wait_for("patrev-guest: patrev ended"), "Escape from QMP's keys ends the "
                "run\n" + guest.console_text())
        after = monitor.screen(os.path.join(work, "screen.ppm"))
        check(after[:2] != shown_before[:2] if case["switch"] else after[2] != shown_before[2],
              f"the console's screen is back once patrev ended: {after[0]}x{after[1]} after, "
              f"{shown_before[0]}x{shown_before[1]} during the run")
        open(os.path.join(work, GO_ON), "w").close()
        status = guest.exit_status()
        console = guest.console_text()
        check(status == 0 and "ended by Escape, exit status 0" in console,
              f"Escape from QMP's keys ends the run with status 0 ({status}) and a report that "
              f"says so\n{console}")
        sent = read(triggers)
        traced = data_writes(trace)
        check(len(sent) >= 6 * period and traced.endswith(sent),
              f"the parallel port's data register took the trigger file's {len(sent)} bytes, "
              f"in order, and nothing after them ({len(traced)} writes traced)")
        if case["display"] == "vga":
            changes = phase_changes_after_flips(trace, sent)
            after = sorted(delay for delay in changes if delay is not None)
            check(changes and None not in changes,
                  f"every phase's first trigger byte reached the port after the VGA's scan-out "
                  f"moved to its picture ({changes.count(None)} of {len(changes)} before)")
            if after:
                print(f"trigger minus scan-out move, as QEMU traced them: min "
                      f"{after[0] * 1e3:.3f} ms, median {after[len(after) // 2] * 1e3:.3f} ms, "
                      f"max {after[-1] * 1e3:.3f} ms over {len(after)} phase changes")
        figures = json.loads(read(report, "r") or "{}")
        display = figures.get("display", {})
        check(display.get("pacing") == "retrace clock" and display.get("mode") ==
              ("switch" if case["switch"] else "native"),
              f"the report: paced by the retrace clock, {'switched' if case['switch'] else 'native'}"
              f" mode: {display}")
        spread = figures.get("trigger_minus_flip_ms")
        written = [entry.get("written") for entry in figures.get("triggers", [])
                   if entry.get("kind") == "file"]
        # every load flips: each trigger byte has its flip, a resolution change mid-run too
        check(isinstance(spread, dict) and written and spread.get("count") == written[0]
              and spread.get("before_flip") == 0 and spread.get("min", -1) >= 0,
              f"the report gives each of the {written} trigger bytes' place after its flip: "
              f"{spread}")
        print("trigger minus flip:", spread)
        print("console:\n" + console)
    finally:
        guest.stop()


def refusals_case(work):
    groups = ",".join(str(grp.getgrnam(name).gr_gid) for name in ("input", "dialout", "lp"))
    lines = []
    for number, (machine, arguments, video, _) in enumerate(REFUSALS):
        triggers = os.path.join(work, f"triggers-{number}")
        patrev = linux_guest.shell_words([options.patrev, f"--trigger-file={triggers}", *machine,
                                          "--", *arguments])
        if not video:
            patrev = (f"setpriv --reuid={USER_ID} --regid={USER_ID} --groups={groups} -- "
                      + patrev)
        lines.append(f'echo "patrev-guest: run {number}"; env -u DISPLAY -u WAYLAND_DISPLAY '
                     f'-u SDL_VIDEODRIVER {patrev} 2>&1; '
                     f'echo "patrev-guest: run {number} ended $?"')
    command = linux_guest.shell_words(["sh", "-c", "; ".join(lines)])
    guest = linux_guest.Guest(command, work, "vga")
    try:
        status = guest.exit_status()
        require(status is not None, "the guest ran the refused runs\n" + guest.console_text())
        console = guest.console_text()
        for number, (machine, arguments, _, said) in enumerate(REFUSALS):
            part = console.split(f"patrev-guest: run {number}\n", 1)[-1].split(
                f"patrev-guest: run {number} ended", 1)
            ended = part[1].split("\n", 1)[0].strip() if len(part) > 1 else "never"
            what = " ".join(machine + arguments)
            triggers = os.path.join(work, f"triggers-{number}")
            written = os.path.getsize(triggers) if os.path.exists(triggers) else 0
            check(ended == "1" and said in part[0] and written == 0,
                  f"{what}: refused with status 1 ({ended}) before any trigger byte, saying "
                  f"{said!r}\n{part[0]}")
    finally:
        guest.stop()


def main():
    for tool in ("qemu-system-x86_64",):
        if shutil.which(tool) is None:
            print(f"FAIL: {tool} is not installed (scripts/install-deps)")
            return 1
    work = tempfile.mkdtemp(prefix=f"patrev-kms-{options.case}-")
    os.chmod(work, 0o777)  # the unprivileged user in the guest writes its files here
    try:
        (refusals_case if options.case == "refusals" else run_case)(work)
    except Failed as error:
        if not failures or failures[-1] != str(error):
            failures.append(str(error))
            print("FAIL:", error)
    finally:
        if not failures:
            shutil.rmtree(work, ignore_errors=True)
        else:
            print("work folder kept:", work)
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    print("all checks passed")
    return 0


sys.exit(main())
