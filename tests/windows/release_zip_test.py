#!/usr/bin/env python3
"""The Windows release zip: its files, README.TXT in CR LF line ends, the licence texts, and
programs that start from the unpacked folder under Wine with no DLL but SDL2.dll and the
system's beside them; with SESSION_TEST and SIM, a whole patrev session of the unpacked
patrev.exe held to the Linux build's patrev-sim (patrev_exe_test.py).

usage: release_zip_test.py ZIP WINE_RUN PREFIX OBJDUMP [SESSION_TEST SIM]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

ARCHIVE, WINE_RUN, PREFIX, OBJDUMP = sys.argv[1:5]
SESSION_TEST, SIM = (sys.argv[5:7] + [None, None])[:2]
name = os.path.basename(ARCHIVE)[:-len(".zip")]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


with zipfile.ZipFile(ARCHIVE) as archive:
    names = set(archive.namelist())
    for member in ("patrev.exe", "crtfxcfg.exe", "patrev-plan.exe", "SDL2.dll", "README.TXT",
                   "LICENSE.txt",
                   "LICENSES/SDL2.txt", "LICENSES/mingw-w64-runtime.txt",
                   "LICENSES/gcc-runtime.txt", "LICENSES/zlib.txt", "docs/windows.md",
                   "docs/recording.md"):
        check(f"{name}/{member}" in names, f"{member} is missing")
    check(all(n.startswith(name + "/") for n in names), f"not all in {name}/: {sorted(names)}")
    readme = archive.read(f"{name}/README.TXT")
    check(readme.count(b"\n") > 10 and readme.count(b"\n") == readme.count(b"\r\n"),
          "README.TXT has line ends other than CR LF")
    licence = archive.read(f"{name}/LICENSE.txt")
    check(licence.startswith(b"MIT License\r\n") and
          licence.count(b"\n") == licence.count(b"\r\n"),
          "LICENSE.txt is not the MIT licence in CR LF line ends")
    check(b"photodiode" in readme, "README.TXT does not ask for the photodiode check")
    check(b"patrev.exe " in readme, "README.TXT does not list patrev.exe")
    top = tempfile.mkdtemp(prefix="patrev_windows_release_")
    try:
        archive.extractall(top)
        folder = os.path.join(top, name)
        for program in ("patrev.exe", "crtfxcfg.exe", "patrev-plan.exe"):
            path = os.path.join(folder, program)
            imports = subprocess.run([OBJDUMP, "-p", path], capture_output=True, text=True,
                                     check=True).stdout
            dlls = {d.lower() for d in re.findall(r"DLL Name: (\S+)", imports)}
            runtime = {d for d in dlls if re.match(r"lib(stdc\+\+|gcc|winpthread)|zlib", d)}
            check(not runtime, f"{program} needs {sorted(runtime)} beside it")
            run = subprocess.run([WINE_RUN, PREFIX, path, "--version"], cwd=folder,
                                 capture_output=True, timeout=120, check=False)
            check(run.returncode == 0 and b"1." in run.stdout,
                  f"{program} --version from the zip: {run.returncode} {run.stderr!r}")
        if SESSION_TEST:
            session = subprocess.run(
                [sys.executable, SESSION_TEST, "--platform", "windows", "--patrev",
                 os.path.join(folder, "patrev.exe"), "--sim", SIM, "--prefix", PREFIX,
                 "--wine-run", WINE_RUN], timeout=600, check=False)
            check(session.returncode == 0, "a patrev session from the zip differs from the "
                                           "simulated PC's (output above)")
    finally:
        shutil.rmtree(top, ignore_errors=True)

if failures:
    sys.exit(1)
print(f"{os.path.basename(ARCHIVE)}: {len(names)} entries, programs start from it")
