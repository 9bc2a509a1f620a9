#!/usr/bin/env python3
"""The Windows release zip: its files, every text file in CR LF line ends, README.TXT as the
Windows guide, the Windows checklist (not the Linux one), every document the programs' --help
and README.TXT name and every page the shipped pages link to, the licence texts, and programs
that start from the unpacked folder under Wine with no DLL but SDL2.dll and the system's beside
them; with SESSION_TEST and SIM, a whole patrev session of the unpacked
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
                   "docs/recording-windows.md", "docs/record.md"):
        check(f"{name}/{member}" in names, f"{member} is missing")
    check(f"{name}/docs/recording.md" not in names, "the Linux checklist is in the zip")
    check(all(n.startswith(name + "/") for n in names), f"not all in {name}/: {sorted(names)}")
    for member in sorted(n for n in names if re.search(r"\.(txt|TXT|md)$", n)):
        text = archive.read(member)
        check(text.count(b"\n") > 3 and text.count(b"\n") == text.count(b"\r\n"),
              f"{member} has line ends other than CR LF")
    readme = archive.read(f"{name}/README.TXT").decode()
    # the guide a Windows laboratory needs, each part under its own heading
    for heading, words in (("INSTALLING", ["Unpack", "SDL2.dll", "1903"]),
                           ("KEYS", ["Escape", "+  -", "R G B C M Y"]),
                           ("REMOTE COMMANDS", ["9600 baud", "fixcolor N", "draw"]),
                           ("WIRING", ["RxD", "DB-25", "pins 2", "latency timer"]),
                           ("THE PARALLEL PORT DRIVER (inpoutx64)",
                            ["inpoutx64.dll", "administrator", "32-bit", "not open"]),
                           ("ENDING A RUN", ["Ctrl-C", "Alt+F4", "task manager", "focus"]),
                           ("THE REPORT AND THE RECORD", ["--report=", "--record=", "WARNING"]),
                           ("BEFORE A RECORDING", ["photodiode", "recording-windows.md"])):
        at = readme.find("\r\n" + heading + "\r\n")
        part = readme[at:readme.find("\r\n\r\n\r\n", at + 1)] if at >= 0 else ""
        check(at >= 0 and all(word in part for word in words),
              f"README.TXT: {heading} missing or without {words}")
    check("patrev.exe " in readme, "README.TXT does not list patrev.exe")
    licence = archive.read(f"{name}/LICENSE.txt")
    check(licence.startswith(b"MIT License\r\n"), "LICENSE.txt is not the MIT licence")
    check(not re.search(r"patrev-plan .*--refresh ", readme),
          "README.TXT uses the planner's old --refresh")
    # every page named or linked is in the zip
    named = set(re.findall(r"docs\\([\w-]+\.md)", readme))
    for member in (n for n in names if n.endswith(".md")):
        named |= set(re.findall(r"\]\(([\w-]+\.md)(?:#[\w-]*)?\)", archive.read(member).decode()))
    for page in sorted(named):
        check(f"{name}/docs/{page}" in names, f"docs/{page} is named or linked but not shipped")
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
            helped = subprocess.run([WINE_RUN, PREFIX, path, "--help"], cwd=folder,
                                    capture_output=True, timeout=120, check=False)
            for page in set(re.findall(r"docs[/\\]([\w-]+\.\w+)",
                                       (helped.stdout + helped.stderr).decode(errors="replace"))):
                check(f"{name}/docs/{page}" in names,
                      f"{program} --help names docs/{page}, which is not in the zip")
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
