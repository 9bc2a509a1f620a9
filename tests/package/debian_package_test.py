#!/usr/bin/env python3
"""The Debian package end to end: built by cpack from the install rules, its fields, file list
and dependencies inspected, installed into a scratch root with its own dpkg database, the
programs run from there, then purged without leftovers. The machine's own dpkg database and
log are never written."""
import argparse
import gzip
import os
import re
import subprocess
import sys
import tempfile

FORBIDDEN_DEPENDENCY = re.compile(r"asan|ubsan|gtest|gmock|benchmark|-dev\b")
DPKG_LOG = "/var/log/dpkg.log"
DPKG_STATUS = "/var/lib/dpkg/status"

problems = []


def problem(text):
    problems.append(text)
    print("FAIL:", text)


def run(command, **kwargs):
    kwargs.setdefault("capture_output", True)
    return subprocess.run(command, text=True, timeout=240, **kwargs)


def must(command, **kwargs):
    result = run(command, **kwargs)
    if result.returncode != 0:
        sys.exit(f"{' '.join(command)}: status {result.returncode}\n{result.stdout}{result.stderr}")
    return result.stdout


def expected_files(programs, docs):
    files = {f"usr/bin/{p}" for p in programs} | {f"usr/share/man/man1/{p}.1.gz" for p in programs}
    files |= {f"usr/share/doc/patrev/{name}"
              for name in ("README.md", "copyright", "changelog.gz", "LICENSE")}
    for folder, _, names in os.walk(docs):
        for name in names:
            if name.endswith((".md", ".png")):
                relative = os.path.relpath(os.path.join(folder, name), docs)
                files.add(f"usr/share/doc/patrev/docs/{relative}")
    return files


def check_fields(deb, version, programs):
    fields = {}
    for line in must(["dpkg-deb", "-f", deb, "Package", "Version", "Architecture",
                      "Depends"]).splitlines():
        name, _, value = line.partition(": ")
        fields[name] = value
    architecture = must(["dpkg", "--print-architecture"]).strip()
    for name, want in (("Package", "patrev"), ("Version", version),
                       ("Architecture", architecture)):
        if fields.get(name) != want:
            problem(f"{name} is {fields.get(name)!r}, want {want!r}")
    depends = [d.strip() for d in fields.get("Depends", "").split(",") if d.strip()]
    names = {re.match(r"[^\s(|]+", d).group(0) for d in depends}
    wanted = {"libc6", "libstdc++6"} | ({"libsdl2-2.0-0"} if "patrev" in programs else set()) \
        | ({"libpng16-16"} if "patrev-sim" in programs else set())
    for name in sorted(wanted - names):
        problem(f"Depends lacks {name}: {depends}")
    for dependency in depends:
        if FORBIDDEN_DEPENDENCY.search(dependency):
            problem(f"Depends names a build-only library: {dependency}")
        # Each one must be met on this Debian: the package installs here with apt.
        m = re.match(r"([^\s(]+)(?:\s*\((\S+)\s+([^)]+)\))?$", dependency.split("|")[0].strip())
        if not m:
            problem(f"cannot read dependency {dependency!r}")
            continue
        installed = run(["dpkg-query", "-W", "-f=${Version}", m.group(1)]).stdout
        if not installed:
            problem(f"{m.group(1)} is not installed on this machine")
        elif m.group(2):
            relation = {">=": "ge", ">>": "gt", "=": "eq", "<=": "le", "<<": "lt"}[m.group(2)]
            if run(["dpkg", "--compare-versions", installed, relation, m.group(3)]).returncode:
                problem(f"{m.group(1)} {installed} does not meet {dependency}")


def check_contents(deb, programs, docs):
    listed = {}
    for line in must(["dpkg-deb", "-c", deb]).splitlines():
        parts = line.split(None, 5)
        path = parts[5].split(" -> ")[0].removeprefix("./")
        if not parts[0].startswith("d"):
            listed[path] = (parts[0], parts[1])
    want = expected_files(programs, docs)
    for path in sorted(set(listed) - want):
        problem(f"the package holds {path}, which is not to be installed")
    for path in sorted(want - set(listed)):
        problem(f"the package lacks {path}")
    for program in programs:
        mode = listed.get(f"usr/bin/{program}")
        if mode and mode != ("-rwxr-xr-x", "root/root"):
            problem(f"usr/bin/{program} is {mode}, want -rwxr-xr-x root/root")


def check_licence(root, source, version):
    """Debian's machine-readable copyright file with the licence of the repository, and a
    changelog whose newest entry is this version."""
    doc = os.path.join(root, "usr/share/doc/patrev")
    with open(os.path.join(doc, "copyright"), encoding="utf-8") as f:
        copyright_text = f.read()
    with open(os.path.join(source, "LICENSE"), encoding="utf-8") as f:
        licence = f.read()
    if not copyright_text.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"):
        problem("copyright is not in Debian's machine-readable format")
    paragraphs = [p for p in copyright_text.split("\n\n") if p.strip()]
    files = [p for p in paragraphs if p.startswith("Files: *\n")]
    if not files or "License: Expat" not in files[0]:
        problem("copyright has no Files: * paragraph under the Expat (MIT) licence")
    standalone = [p for p in paragraphs if p.startswith("License: Expat\n")]
    # The licence text as the format folds it: each line indented, blank lines as " ."
    folded = [line[1:] if line != " ." else "" for line in
              (standalone[0].splitlines()[1:] if standalone else [])]
    permission = licence[licence.index("Permission"):].strip()
    if "\n".join(folded).strip() != permission:
        problem("copyright's Expat text differs from LICENSE")
    if not licence.startswith("MIT License\n"):
        problem("LICENSE is not the MIT licence")
    with gzip.open(os.path.join(doc, "changelog.gz"), "rt", encoding="utf-8") as f:
        first = f.readline()
    if not first.startswith(f"patrev ({version}) "):
        problem(f"changelog's newest entry is {first.strip()!r}, not version {version}")


def check_installed(root, work, programs, version):
    bin_dir = os.path.join(root, "usr/bin")
    # an installed user has the programs on the PATH, not in a build tree
    for folder, _, names in os.walk(os.path.join(root, "usr/share/doc/patrev")):
        for name in names:
            if not name.endswith(".md"):
                continue
            with open(os.path.join(folder, name), encoding="utf-8") as page:
                text = page.read()
            for program in programs:
                for built in (f"build/default/tools/{program}",
                              f"build/default/platform/posix/{program}"):
                    if built in text:
                        problem(f"installed {name} names {built}, not {program}")
    for program in programs:
        path = os.path.join(bin_dir, program)
        result = run([path, "--version"])
        first = result.stdout.splitlines()[0] if result.stdout else ""
        if result.returncode != 0 or first != f"{program} {version}":
            problem(f"installed {program} --version: status {result.returncode}, {first!r}")
        result = run([path, "--help"], cwd=work)
        if result.returncode != 0 or "--help" not in result.stdout:
            problem(f"installed {program} --help: status {result.returncode}")
        with gzip.open(os.path.join(root, f"usr/share/man/man1/{program}.1.gz"), "rt") as page:
            if not re.search(rf'^\.TH "?{re.escape(program)}"? "?1', page.read(), re.MULTILINE):
                problem(f"installed manual page of {program} has no .TH line")
    if "patrev-sim" in programs:
        log = os.path.join(work, "run.log")
        screen = os.path.join(work, "screen.png")
        result = run([os.path.join(bin_dir, "patrev-sim"), "--frames", "20", "--log", log,
                      "--at", f"10:screen:{screen}", "--", "-pattern", "1", "-period", "4"])
        if result.returncode != 0:
            problem(f"installed patrev-sim session: status {result.returncode} {result.stderr}")
        else:
            with open(log) as f:
                triggers = [line.split()[3] for line in f if line.startswith("lpt ")]
            # A period of 4 frames: the trigger changes between 255 and 0 during the session.
            if not {"0", "255"} <= set(triggers):
                problem(f"installed patrev-sim session: trigger bytes {sorted(set(triggers))}")
            with open(screen, "rb") as f:
                if f.read(8) != b"\x89PNG\r\n\x1a\n":
                    problem("installed patrev-sim session: no PNG written")
    if "crtfxcfg" in programs and "make_crtfx_fixture" in programs:
        must([os.path.join(bin_dir, "make_crtfx_fixture"), "crtfx.com"], cwd=work)
        result = run([os.path.join(bin_dir, "crtfxcfg")], cwd=work, input="0\n")
        if result.returncode != 0 or "Change which mode?" not in result.stdout:
            problem(f"installed crtfxcfg on a fixture: status {result.returncode}")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--cpack-config", required=True)
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--docs", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--programs", nargs="+", required=True)
    args = parser.parse_args()
    for tool in ("dpkg-deb", "dpkg-shlibdeps"):
        if run(["sh", "-c", f"command -v {tool}"]).returncode:
            sys.exit(f"{tool} is missing (scripts/install-deps installs dpkg-dev)")

    log_start = os.path.getsize(DPKG_LOG) if os.path.exists(DPKG_LOG) else 0
    with tempfile.TemporaryDirectory(prefix="patrev_package_") as top:
        out = os.path.join(top, "out")
        must([args.cpack, "--config", args.cpack_config, "-G", "DEB", "-B", out])
        debs = [f for f in os.listdir(out) if f.endswith(".deb")]
        if debs != [f"patrev_{args.version}_{must(['dpkg', '--print-architecture']).strip()}.deb"]:
            sys.exit(f"cpack made {debs}")
        deb = os.path.join(out, debs[0])
        check_fields(deb, args.version, args.programs)
        check_contents(deb, args.programs, args.docs)

        root = os.path.join(top, "root")
        work = os.path.join(top, "work")
        os.mkdir(work)
        if os.geteuid() != 0:
            # dpkg installs as root only: unpacked by hand, the removal is not tried.
            print("not root: the package is unpacked, not installed and purged")
            must(["dpkg-deb", "--extract", deb, root])
            check_licence(root, args.source, args.version)
            check_installed(root, work, args.programs, args.version)
            return report()
        admin = os.path.join(root, "var/lib/dpkg")
        for folder in ("info", "updates", "triggers"):
            os.makedirs(os.path.join(admin, folder))
        for name in ("status", "available"):
            open(os.path.join(admin, name), "w").close()
        # The scratch root has none of the libraries: they are this machine's, checked above.
        dpkg = ["dpkg", f"--root={root}", f"--log={os.path.join(top, 'dpkg.log')}"]
        must(dpkg + ["--force-depends", "--install", deb])
        if "install ok installed" not in run(dpkg + ["--status", "patrev"]).stdout:
            problem("patrev is not installed in the scratch root")
        check_licence(root, args.source, args.version)
        check_installed(root, work, args.programs, args.version)

        must(dpkg + ["--purge", "patrev"])
        left = [os.path.relpath(os.path.join(d, f), root) for d, _, files in os.walk(root)
                for f in files if not os.path.relpath(d, root).startswith("var/lib/dpkg")]
        left += [os.path.relpath(d, root) for d, _, _ in os.walk(root)
                 if os.path.relpath(d, root).startswith("usr")]
        if left:
            problem(f"left behind after purge: {sorted(left)}")
        info = os.listdir(os.path.join(admin, "info"))
        if any(name.startswith("patrev") for name in info):
            problem(f"dpkg still knows files of patrev: {info}")

    # The machine's own dpkg never heard of it.
    if os.path.exists(DPKG_LOG):
        with open(DPKG_LOG, errors="replace") as f:
            f.seek(log_start)
            if any(" patrev:" in line for line in f):
                problem(f"{DPKG_LOG} records patrev: the scratch install reached this machine")
    if os.path.exists(DPKG_STATUS):
        with open(DPKG_STATUS, errors="replace") as f:
            if any(line.strip() == "Package: patrev" for line in f):
                problem(f"{DPKG_STATUS} lists patrev")

    return report()


def report():
    print(f"{len(problems)} problems" if problems else "package: no problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
