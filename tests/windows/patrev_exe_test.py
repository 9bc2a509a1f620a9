#!/usr/bin/env python3
"""patrev end to end on a private Xvfb, as a laboratory runs it: the same script for the Linux
program and for patrev.exe under Wine, so that both are held to the same account.

  picture run: the window equals patrev-sim's picture for the same arguments, pixel for pixel,
      in both phases, at the start, after keys typed by xdotool, after a remote fixcolor and
      after a remote redraw on COM1; Escape ends it with status 0 and takes the window away;
      the trigger bytes in the trigger file are the simulated run's, the serial trigger
      interface on COM2 gets each change of them; the run report counts the frames, the
      triggers, the serial bytes and the draw.
  devices run: the onset/offset picture filling the screen; COM1 and the trigger interface
      pulled (their pseudo-terminals hung up) and plugged back under the same names while the
      stimulus goes on, each told once gone and once back, COM1 taking commands again; Ctrl-C
      ends the run with status 130 and a report that says so.

usage: patrev_exe_test.py --platform linux --patrev PATREV --sim PATREV_SIM
       patrev_exe_test.py --platform windows --patrev PATREV_EXE --sim PATREV_SIM
                          --prefix WINEPREFIX [--wine-run WINE_RUN]

On Linux, COM1 and the trigger interface are pseudo-terminals named by their /dev/pts paths
(links beside the run where they are pulled); under Wine they are COM1 and COM2 of the prefix,
whose links PREFIX/ports/com1 and com2 point at the pseudo-terminals.
"""
import argparse
import ctypes
import ctypes.util
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "support"))
import png_rgb  # noqa: E402  (tests/support: the PNG reader the end-to-end tests share)
from checks import Failed, check, failures, read, require  # noqa: E402

WAIT = 60  # seconds, each wait bounded; a loaded two-core machine under Wine's software GL
END_WAIT = 30
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))

parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
parser.add_argument("--platform", choices=("linux", "windows"), required=True)
parser.add_argument("--patrev", required=True)
parser.add_argument("--sim", required=True, help="the Linux build's patrev-sim")
parser.add_argument("--prefix", help="the Wine prefix (windows)")
parser.add_argument("--wine-run", default=os.path.join(SOURCE, "scripts", "wine-run"))
options = parser.parse_args()
WINDOWS = options.platform == "windows"
if WINDOWS and not options.prefix:
    parser.error("--platform windows needs --prefix")
for program in (options.patrev, options.sim):
    if not os.path.isfile(program):
        print(f"FAIL: {program} is missing: build it first")
        sys.exit(1)
for tool in ("Xvfb", "xdotool"):
    if shutil.which(tool) is None:
        print(f"FAIL: {tool} is not installed (scripts/install-deps)")
        sys.exit(1)

def wait_until(condition, seconds=WAIT):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True


def changes_of(sequence):
    """What a serial trigger interface receives of a sequence: each change, once."""
    out = bytearray()
    for byte in sequence:
        if not out or out[-1] != byte:
            out.append(byte)
    return bytes(out)


# ---- pictures: PNG files of the simulated PC, captures of the X screen --------------------

def read_png(path):
    try:
        return png_rgb.read_png(path)
    except png_rgb.NotRead as error:
        raise Failed(str(error)) from error


def on_black(picture, width, height):
    """The picture unscaled at the centre of a black screen of that size."""
    w, h, rgb = picture
    left, top = (width - w) // 2, (height - h) // 2
    screen = bytearray(width * height * 3)
    for y in range(h):
        if 0 <= y + top < height and left >= 0 and left + w <= width:
            at = ((y + top) * width + left) * 3
            screen[at:at + w * 3] = rgb[y * w * 3:(y + 1) * w * 3]
    return bytes(screen)


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
xlib.XOpenDisplay.restype = ctypes.c_void_p
xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
xlib.XDefaultRootWindow.restype = ctypes.c_ulong
xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
xlib.XGetImage.restype = ctypes.POINTER(XImage)
xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                           ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
xlib.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
xlib.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
xlib.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
# a window that goes between two requests must not end this script, as Xlib's handler would
X_ERRORS = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
xlib.XSetErrorHandler(X_ERRORS)
Z_PIXMAP = 2
ALL_PLANES = (1 << (8 * ctypes.sizeof(ctypes.c_ulong))) - 1


def set_death_signal():
    # no server or program left behind by a test killed on its time-out
    ctypes.CDLL(None).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


class Xvfb:
    def __init__(self, width, height):
        self.width, self.height = width, height
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24",
             "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=set_death_signal)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + WAIT
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([read_end], [], [], 0.2)
            if ready:
                got = os.read(read_end, 16)
                if not got:
                    break
                number += got
        os.close(read_end)
        self.display = ":" + number.decode().strip()
        self.connection = xlib.XOpenDisplay(self.display.encode()) if number.strip() else None
        if not self.connection:
            self.stop()
            raise Failed(f"Xvfb did not start within {WAIT} s")

    def capture(self):
        """The whole screen as RGB bytes."""
        root = xlib.XDefaultRootWindow(self.connection)
        shot = xlib.XGetImage(self.connection, root, 0, 0, self.width, self.height, ALL_PLANES,
                              Z_PIXMAP)
        if not shot:
            return b""
        image = shot.contents
        if (image.bits_per_pixel != 32 or image.byte_order != 0 or image.red_mask != 0xFF0000
                or image.bytes_per_line != self.width * 4):
            xlib.XDestroyImage(shot)
            raise Failed("the X screen is not 24-bit BGRX")
        data = ctypes.string_at(image.data, image.bytes_per_line * self.height)
        xlib.XDestroyImage(shot)
        rgb = bytearray(self.width * self.height * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = data[2::4], data[1::4], data[0::4]
        return bytes(rgb)

    def describe(self, got, expected):
        if len(got) != len(expected):
            return f"{len(got)} bytes captured, {len(expected)} expected"
        row = self.width * 3
        differing, first = 0, None
        for y in range(self.height):
            if got[y * row:(y + 1) * row] == expected[y * row:(y + 1) * row]:
                continue
            for x in range(self.width):
                at = (y * self.width + x) * 3
                if got[at:at + 3] != expected[at:at + 3]:
                    differing += 1
                    first = first or (x, y, tuple(got[at:at + 3]), tuple(expected[at:at + 3]))
        if not differing:
            return "equal"
        x, y, had, wanted = first
        return f"{differing} pixels differ, the first at ({x}, {y}): {had}, expected {wanted}"

    def xdotool(self, *arguments):
        done = subprocess.run(["xdotool", *arguments], env={**os.environ, "DISPLAY": self.display},
                              capture_output=True, timeout=END_WAIT, check=False)
        return done.returncode, done.stdout.decode(errors="replace")

    def windows_named_patrev(self):
        status, found = self.xdotool("search", "--onlyvisible", "--name", "^patrev$")
        return found.split() if status == 0 else []

    def visible_windows(self):
        """Each visible window's name and geometry, for a failure's account of the screen."""
        status, found = self.xdotool("search", "--onlyvisible", "--name", "")
        if status != 0:
            return "no visible window"
        described = []
        for window in found.split()[:20]:
            _, name = self.xdotool("getwindowname", window)
            _, geometry = self.xdotool("getwindowgeometry", window)
            described.append(f"{window} {name.strip()!r}: " + " ".join(geometry.split()[2:]))
        return "; ".join(described)

    def keys(self, *names):
        """Keys typed into patrev's window, given the focus first (Wine wants it)."""
        found = []
        require(wait_until(lambda: bool(found.extend(self.windows_named_patrev()) or found)),
                "a visible window named patrev to type into")
        status, _ = self.xdotool("windowfocus", "--sync", found[0], "key", "--delay", "250",
                                 *names)
        require(status == 0, f"xdotool typed {' '.join(names)}")

    def stop(self):
        if getattr(self, "connection", None):
            xlib.XCloseDisplay(self.connection)
            self.connection = None
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


# ---- patrev-sim ---------------------------------------------------------------------------

def simulated(arguments, script, frames, work):
    """The pictures at the given frames and the trigger bytes of a simulated run."""
    argv = [options.sim, "--frames", str(max(frames) + 1), "--log", os.path.join(work, "sim.log")]
    argv += script
    for frame in frames:
        argv += ["--at", f"{frame}:screen:{work}/sim-{frame}.png"]
    done = subprocess.run([*argv, "--", *arguments], capture_output=True, timeout=WAIT,
                          check=False)
    require(done.returncode == 0, f"patrev-sim {' '.join(script)} ran: {done.stderr!r}")
    pictures = [read_png(f"{work}/sim-{frame}.png") for frame in frames]
    triggers = bytes(int(line.split()[3]) for line in read(f"{work}/sim.log", "r").splitlines()
                     if line.startswith("lpt "))
    return pictures, triggers


def phase_frames(period, phase0_frames, cycle=0):
    """The frames at which phase 0 and phase 1 of a cycle are first on the simulated screen:
    two palette loads at start-up, then the loop's first frame in phase 0."""
    return [3 + cycle * period, 3 + cycle * period + phase0_frames]


# ---- pseudo-terminals and the names patrev is given for them ---------------------------------

class Terminal:
    """A pseudo-terminal whose other side this script plays. Its slave stays open here too: a
    master reads EIO while its slave is open nowhere (before patrev opens it, between opens)."""

    def __init__(self, master=None, slave=None):
        if master is None:
            master, slave = os.openpty()
        tty.setraw(slave)
        self.master, self.slave = master, slave
        self.name = os.ttyname(slave)
        self.received = b""

    def number(self):
        return int(self.name.rsplit("/", 1)[1])

    def send(self, text):
        os.write(self.master, text)

    def drain(self):
        while self.master is not None:
            ready, _, _ = select.select([self.master], [], [], 0)
            if not ready:
                break
            try:
                got = os.read(self.master, 4096)
            except OSError:
                break
            if not got:
                break
            self.received += got
        return self.received

    def hang_up(self):
        for fd in (self.master, self.slave):
            if fd is not None:
                os.close(fd)
        self.master = self.slave = None


def terminal_numbered(number, seconds=10):
    """A pseudo-terminal of this number, as a USB adapter plugged in again keeps its device:
    the kernel gives the lowest free number, so the ones below are held until it comes. The
    number is free once patrev, too, has closed the old one. None when another process took it."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        below = []
        try:
            while True:
                master, slave = os.openpty()
                got = int(os.ttyname(slave).rsplit("/", 1)[1])
                if got == number:
                    return Terminal(master, slave)
                below.append((master, slave))
                if got > number:
                    break
        finally:
            for fds in below:
                for fd in fds:
                    os.close(fd)
        time.sleep(0.05)
    return None


def point_link(link, target):
    fresh = link + ".new"
    if os.path.lexists(fresh):
        os.unlink(fresh)
    os.symlink(target, fresh)
    os.replace(fresh, link)


class Port:
    """COM1 or COM2 as patrev is told of it: its /dev/pts path or a link beside the run on Linux,
    COMn of the prefix under Wine (its link in PREFIX/ports)."""

    def __init__(self, number, work, linked):
        self.terminal = Terminal()
        if WINDOWS:
            self.link = os.path.join(options.prefix, "ports", f"com{number}")
            self.name = f"COM{number}"
        elif linked:
            self.link = os.path.join(work, f"com{number}")
            self.name = self.link
        else:
            self.link = None
            self.name = self.terminal.name
        if self.link:
            os.makedirs(os.path.dirname(self.link), exist_ok=True)
            point_link(self.link, self.terminal.name)

    def pull(self):
        """The device gone, its name with it, as udev removes its links."""
        os.unlink(self.link)
        self.number = self.terminal.number()
        self.terminal.hang_up()

    def plug(self):
        """The device back under its name: the same pseudo-terminal number where it can be had
        (Linux holds a device that came back to its number), a new one otherwise."""
        self.terminal = terminal_numbered(self.number)
        if self.terminal is None and not WINDOWS:
            return False
        self.terminal = self.terminal or Terminal()
        point_link(self.link, self.terminal.name)
        return True


# ---- patrev -------------------------------------------------------------------------------

def native(path):
    """A file's name as patrev is given it: under Wine, the Z: drive is the Unix root."""
    return "Z:" + path.replace("/", "\\") if WINDOWS else path


started_runs = []  # a failed case shows what each of its runs said


class Patrev:
    def __init__(self, server, machine, arguments, work):
        self.out = os.path.join(work, "stdout")
        self.err = os.path.join(work, "stderr")
        environment = dict(os.environ, LP_NUM_THREADS="0", MESA_SHADER_CACHE_DISABLE="true")
        if WINDOWS:
            argv = [options.wine_run, options.prefix, options.patrev]
            environment["PATREV_WINE_DISPLAY"] = server.display
        else:
            argv = [options.patrev]
            environment.update(DISPLAY=server.display, SDL_VIDEODRIVER="x11", LSAN_OPTIONS=(
                "suppressions=" + os.path.join(SOURCE, "tests", "host", "lsan_third_party.supp")))
        argv += [*machine, "--", *arguments]
        print("run:", " ".join(argv))
        with open(self.out, "wb") as out, open(self.err, "wb") as err:
            self.process = subprocess.Popen(argv, stdout=out, stderr=err, env=environment,
                                            preexec_fn=set_death_signal)
        started_runs.append(self)

    def errors(self):
        return read(self.err).decode(errors="replace").replace("\r\n", "\n")

    def output(self):
        return read(self.out).decode(errors="replace").replace("\r\n", "\n")

    def says(self, text, seconds=WAIT):
        return wait_until(lambda: text in self.errors() or self.process.poll() is not None,
                          seconds) and text in self.errors()

    def ends(self):
        """The exit status, 128 + N for an end by signal N as a shell gives it; None when the
        run did not end in time."""
        try:
            status = self.process.wait(timeout=END_WAIT)
        except subprocess.TimeoutExpired:
            return None
        return 128 - status if status < 0 else status

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def shows_both(server, run, pictures, seconds=WAIT):
    """Captures until both phase pictures were on the screen. Once one was, every capture must
    be one of the two: nothing scaled, torn or half-converted shows."""
    want = [on_black(picture, server.width, server.height) for picture in pictures]
    seen = [False, False]
    last = ""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and not all(seen):
        if run.process.poll() is not None:
            return f"patrev ended ({run.process.returncode}): {run.errors()}"
        shot = server.capture()
        hits = [shot == wanted for wanted in want]
        if not any(hits):
            if any(seen):
                return ("a picture of neither phase showed: phase 0 "
                        f"{server.describe(shot, want[0])}; phase 1 "
                        f"{server.describe(shot, want[1])}")
            last = shot
        seen = [s or h for s, h in zip(seen, hits)]
    if all(seen):
        return ""
    against = server.describe(last, want[0]) if last else "none"
    return (f"phase 0 seen {seen[0]}, phase 1 seen {seen[1]}; the last capture against phase 0: "
            f"{against}; the visible windows: {server.visible_windows()}")


def report_of(path):
    try:
        return json.loads(read(path, "r"))
    except ValueError as error:
        raise Failed(f"the report {path} is no JSON: {error}: {read(path, 'r')!r}") from error


def triggers_of(report, kind):
    return [entry for entry in report.get("triggers", []) if entry.get("kind") == kind]


def program_bytes(sequence, report, what):
    """An output's bytes less the rest byte: every output ends at 0, the platform writing one 0
    after a last byte that was not 0 (the report's rest_written); the simulated PC's log has
    only the program's bytes."""
    files = triggers_of(report, "file")
    check(sequence[-1:] in (b"", b"\0"), f"{what} ends at 0: ...{sequence[-4:]!r}")
    if files and files[0].get("rest_written"):
        check(len(sequence) >= 2 and sequence[-2] != 0, f"{what}: a rest byte after a 0")
        return sequence[:-1]
    return sequence


# ---- the runs -----------------------------------------------------------------------------

def picture_run(work):
    """The pictures through keys and remote commands, the trigger outputs, the report, Escape."""
    period = 30
    arguments = ["-pattern", "2", "-size", "30", "-period", str(period), "-width", "640",
                 "-height", "480"]
    # the inputs of the live run, as the simulated PC's script: each stage's pictures in the
    # second cycle, when every input of its stage has long been taken
    keys = ["--at", "2:key:+", "--at", "3:key:+", "--at", "4:key:r"]
    fixcolor = ["--at", "5:serial:fixcolor 5\\r"]
    redraw_lines = [b"pattern 3\r", b"size 20\r", b"draw\r"]
    redraw = ["--at", "6:serial:" + "".join(line.decode() for line in redraw_lines)
              .replace("\r", "\\r")]
    frames = phase_frames(period, period, cycle=2)
    stages = [("at the start", []), ("after + + r typed", keys),
              ("after fixcolor 5 on COM1", keys + fixcolor),
              ("after pattern 3, size 20 and draw on COM1", keys + fixcolor + redraw)]
    pictures = []
    for _, script in stages:
        got, triggers = simulated(arguments, script, frames, work)
        pictures.append(got)
    for (stage, _), before, after in zip(stages[1:], pictures, pictures[1:]):
        require(before[0] != after[0], f"the simulated picture changes {stage}")

    server = Xvfb(800, 600)  # the image unscaled at the centre, on black
    com1 = Port(1, work, linked=False)
    interface = Port(2, work, linked=False)
    trigger_file = os.path.join(work, "triggers")
    report = os.path.join(work, "report.json")
    run = Patrev(server, ["--refresh=30", f"--serial={com1.name}",
                          f"--trigger-serial={interface.name}",
                          f"--trigger-file={native(trigger_file)}", f"--report={native(report)}"],
                 arguments, work)
    try:
        sent = b""
        for number, (stage, _) in enumerate(stages):
            if stage.startswith("after + + r"):
                server.keys("plus", "plus", "r")
            elif stage.startswith("after fixcolor"):
                com1.terminal.send(b"fixcolor 5\r")
                sent += b"fixcolor 5\r"
            elif stage.startswith("after pattern"):
                # the three lines in one write, more than the UART's 16-byte FIFO: what does
                # not fit waits in the operating system's buffer, none is lost
                frames_before = len(read(trigger_file))
                com1.terminal.send(b"".join(redraw_lines))
                sent += b"".join(redraw_lines)
                require(wait_until(lambda: len(read(trigger_file)) >= frames_before + 3),
                        "frames go on while the commands arrive")
            problem = shows_both(server, run, pictures[number])
            require(not problem, f"the window equals patrev-sim's picture in both phases {stage}"
                                 f"\n{problem}")
        require(wait_until(lambda: len(interface.terminal.drain()) >= 6),
                f"the trigger interface {interface.name} receives the changes")
        server.keys("Escape")
        status = run.ends()
        require(status is not None, "Escape ends the run")
        errors = run.errors()
        check(status == 0, f"Escape ends the run with status 0, not {status}\n{errors}")
        check(run.output() == "", f"nothing on standard output: {run.output()!r}")
        check(wait_until(lambda: not server.windows_named_patrev(), 10), "the window is gone")

        figures = report_of(report)
        on_file = read(trigger_file)
        sequence = program_bytes(on_file, figures, "the trigger file")
        if len(triggers) < len(sequence):
            _, triggers = simulated(arguments, stages[-1][1], [len(sequence) + 2], work)
        check(len(sequence) >= 2 * period and sequence == triggers[:len(sequence)],
              f"the trigger file holds the simulated run's {len(sequence)} trigger bytes")
        received = interface.terminal.drain()
        check(received == changes_of(sequence + b"\0"),
              f"{interface.name} got each change of the trigger bytes once, then 0: "
              f"{received!r}")
        check(f"run report: {len(sequence) + 2} frames" in errors,
              f"the report on standard error counts {len(sequence) + 2} frames\n{errors}")
        check("ended by Escape, exit status 0" in errors, f"the report says Escape\n{errors}")
        figures = report_of(report)
        check(figures.get("format") == "patrev run report", f"a run report: {figures}")
        check(figures.get("frames") == len(sequence) + 2,
              f"the report file counts {len(sequence) + 2} frames: {figures.get('frames')}")
        files, interfaces = triggers_of(figures, "file"), triggers_of(figures, "serial")
        check(len(files) == 1 and files[0]["written"] == len(sequence)
              and files[0]["failed"] == 0,
              f"the report file counts the trigger file's bytes: {files}")
        check(len(interfaces) == 1 and interfaces[0]["opened"] and interfaces[0]["failed"] == 0
              and interfaces[0]["failures"] == 0,
              f"the report file has the trigger interface, no byte failed: {interfaces}")
        serial = figures.get("serial", {})
        check(serial.get("bytes_received") == len(sent) and serial.get("bytes_lost") == 0
              and serial.get("hangups") == 0,
              f"the report file counts {len(sent)} bytes on COM1, none lost: {serial}")
        check(figures.get("remote_lines_dropped") == [],
              f"no remote line dropped: {figures.get('remote_lines_dropped')}")
        # each + draws the disc again, draw the whole picture; r and fixcolor only load colours
        check(figures.get("draws") == 3,
              f"the report file counts three draws: {figures.get('draws')}")
        display = figures.get("display", {})
        check((display.get("width"), display.get("height"), display.get("image_x"),
               display.get("image_y")) == (800, 600, 80, 60),
              f"the report file has the 640x480 image at the centre of 800x600: {display}")
        lines = [entry.get("serial") for entry in figures.get("stimulus_inputs", [])
                 if "serial" in entry]
        key_list = [entry.get("key") for entry in figures.get("stimulus_inputs", [])
                    if "key" in entry]
        check(lines == ["fixcolor 5", "pattern 3", "size 20", "draw"] and
              key_list == [ord("+"), ord("+"), ord("r"), 27],
              f"the report file lists the keys and the command lines: {key_list} {lines}")
        check(figures.get("ended_by") == "Escape" and figures.get("exit_status") == 0,
              f"the report file says Escape, status 0: {figures.get('ended_by')}, "
              f"{figures.get('exit_status')}")
    finally:
        run.kill()
        server.stop()
        com1.terminal.hang_up()
        interface.terminal.hang_up()


def devices_run(work):
    """The onset/offset picture; COM1 and the trigger interface pulled and back; Ctrl-C."""
    period, onset = 6, 2
    arguments = ["-pattern", "4", "-mode", "1", "-period", str(period), "-onsetwidth",
                 str(onset), "-width", "640", "-height", "480"]
    pictures, triggers = simulated(arguments, [], phase_frames(period, period - onset), work)
    # Wine keeps the screen size of the first display its server met for the server's life, so
    # every Windows run shares one size: there the image sits on black too
    server = Xvfb(800, 600) if WINDOWS else Xvfb(640, 480)
    com1 = Port(1, work, linked=True)
    interface = Port(2, work, linked=True)
    trigger_file = os.path.join(work, "triggers")
    report = os.path.join(work, "report.json")
    run = Patrev(server, ["--refresh=100", f"--serial={com1.name}",
                          f"--trigger-serial={interface.name}",
                          f"--trigger-file={native(trigger_file)}", f"--report={native(report)}"],
                 arguments, work)
    frames = lambda: len(read(trigger_file))  # noqa: E731 - one byte a frame
    try:
        problem = shows_both(server, run, pictures)
        require(not problem, f"the onset/offset window equals patrev-sim's picture in both "
                             f"phases, pixel for pixel\n{problem}")
        require(wait_until(lambda: frames() >= 30), f"30 frames\n{run.errors()}")
        com1.pull()
        interface.pull()
        gone = f"the serial device {com1.name} went away at frame"
        failed = f"the trigger device {interface.name} failed at frame"
        require(run.says(gone), f"told: {gone}\n{run.errors()}")
        require(run.says(failed), f"told: {failed}\n{run.errors()}")
        at_loss = frames()
        require(wait_until(lambda: frames() >= at_loss + 50), "the frames go on without them")
        back = f"the serial device {com1.name} is back at frame"
        interface_back = f"the trigger device {interface.name} is back at frame"
        command = b"fixcolor 3\r"
        plugged = com1.plug() and interface.plug()
        if plugged:
            require(run.says(back), f"told: {back}\n{run.errors()}")
            require(run.says(interface_back), f"told: {interface_back}\n{run.errors()}")
            com1.terminal.send(command)
            at_return = frames()
            require(wait_until(lambda: len(interface.terminal.drain()) >= 3
                               and frames() >= at_return + 30),
                    f"the trigger interface that came back gets the changes\n{run.errors()}")
        else:
            print("SKIP: the devices back: another process took a pseudo-terminal's number")

        run.process.send_signal(signal.SIGINT)  # under Wine, the console's CTRL_C_EVENT
        status = run.ends()
        require(status is not None, "Ctrl-C ends the run")
        errors = run.errors()
        check(status == 130, f"Ctrl-C ends the run with status 130, not {status}\n{errors}")
        check(wait_until(lambda: not server.windows_named_patrev(), 10), "the window is gone")
        for told in (gone, failed, back, interface_back) if plugged else (gone, failed):
            check(errors.count(told) == 1, f"told once: {told}\n{errors}")
        check("WARNING" in errors, f"the report warns of the lost trigger bytes\n{errors}")
        ended = "console Ctrl-C" if WINDOWS else "signal SIGINT"
        check(f"ended by {ended}, exit status 130" in errors, f"the report says {ended}\n{errors}")

        sequence = program_bytes(read(trigger_file), report_of(report), "the trigger file")
        if len(triggers) < len(sequence):
            _, triggers = simulated(arguments, [], [len(sequence) + 2], work)
        check(sequence == triggers[:len(sequence)],
              f"the trigger file has the simulated run's {len(sequence)} bytes, one a frame "
              f"throughout")
        figures = report_of(report)
        check(figures.get("frames") == len(sequence) + 2,
              f"the report file counts {len(sequence) + 2} frames: {figures.get('frames')}")
        check(figures.get("ended_by") == ended and figures.get("exit_status") == 130,
              f"the report file says {ended}, status 130: {figures.get('ended_by')}, "
              f"{figures.get('exit_status')}")
        files = triggers_of(figures, "file")
        check(len(files) == 1 and files[0]["written"] == len(sequence) and files[0]["failed"] == 0,
              f"the report file counts every byte of the trigger file: {files}")
        if not plugged:
            return
        # the interface that came back starts with the value of its frame, then each change,
        # then the 0 every output ends at
        again = interface.terminal.drain()
        check(len(again) >= 3 and changes_of(sequence + b"\0").endswith(again),
              f"the trigger interface that came back got the last changes: {again!r}")
        serial = figures.get("serial", {})
        check(serial.get("hangups") == 1 and serial.get("bytes_received") == len(command),
              f"the report file counts COM1's hang-up and its {len(command)} bytes: {serial}")
        interfaces = triggers_of(figures, "serial")
        check(len(interfaces) == 1 and interfaces[0]["failures"] == 1
              and interfaces[0]["reopened"] == 1 and interfaces[0]["failed"] > 0,
              f"the report file counts the interface's loss and return: {interfaces}")
    finally:
        run.kill()
        server.stop()
        for port in (com1, interface):
            if port.terminal is not None:
                port.terminal.hang_up()


for name, case in (("picture, keys, remote commands, triggers, report", picture_run),
                   ("devices pulled and back, Ctrl-C", devices_run)):
    print(f"== {name}")
    started = time.monotonic()
    failed_before = len(failures)
    del started_runs[:]
    work = tempfile.mkdtemp(prefix="patrev-exe-test-")
    try:
        case(work)
    except Failed:
        pass
    except (OSError, subprocess.SubprocessError) as error:
        check(False, f"{name}: {error!r}")
    finally:
        if len(failures) > failed_before:
            for run in started_runs:
                print(f"-- patrev's standard error (status {run.process.poll()}):\n"
                      f"{run.errors()}-- end of patrev's standard error")
        shutil.rmtree(work, ignore_errors=True)
    print(f"== {name}: {time.monotonic() - started:.1f} s")

if failures:
    print(f"{len(failures)} failed")
    sys.exit(1)
