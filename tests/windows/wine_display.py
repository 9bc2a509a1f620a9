"""What the Wine end-to-end scripts with a window share: a private display, bounded waits and
Windows paths of the test's folders."""
import os
import subprocess
import sys
import time

WAIT = 90  # seconds, for any one condition; a loaded two-core machine is slow, not stuck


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
    first one it met); Xvfb picks a free number and tells it once it listens."""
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
