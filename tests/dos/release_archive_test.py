#!/usr/bin/env python3
"""The DOS release archive: exactly PATREV.COM, CRTFXCFG.COM, README.TXT and LICENSE.TXT, the programs as
built, stored the way DOS unzippers read, and a README.TXT in DOS line ends that covers the
requirements, the options, the keys, the remote commands and the wiring."""
import argparse
import os
import re
import sys
import unittest
import zipfile

ARGS = None
NAMES = {"PATREV.COM", "CRTFXCFG.COM", "README.TXT", "LICENSE.TXT"}
HEADINGS = ["REQUIREMENTS", "PATREV OPTIONS", "KEYS", "REMOTE COMMANDS", "WIRING", "CRTFXCFG"]
OPTIONS = ["-pattern", "-mode", "-size", "-period", "-onsetwidth", "-width", "-height", "-help"]
KEYWORDS = ["mode", "period", "onset", "fixcolor", "fixsize", "pattern", "size", "width",
            "height", "draw"]
KEYS = ["Escape", "+", "-", "D", "E", "R", "G", "B", "C", "M", "Y"]
ZIP64_EXTRA = 0x0001


class ReleaseArchive(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.zip = zipfile.ZipFile(ARGS.archive)
        cls.readme = cls.zip.read("README.TXT")

    def test_holds_the_four_files_as_built(self):
        self.assertEqual(set(self.zip.namelist()), NAMES)
        self.assertEqual(len(self.zip.namelist()), len(NAMES))
        for name in ("PATREV.COM", "CRTFXCFG.COM"):
            with open(os.path.join(ARGS.dos_dir, name), "rb") as built:
                self.assertEqual(self.zip.read(name), built.read(), name)

    def test_entries_are_plain_dos_entries(self):
        for info in self.zip.infolist():
            with self.subTest(info.filename):
                self.assertRegex(info.filename, r"^[A-Z0-9_]{1,8}\.[A-Z0-9_]{1,3}$")
                self.assertIn(info.compress_type, (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED))
                self.assertEqual(info.flag_bits & 0x08, 0, "no data descriptor")
                self.assertEqual(info.create_system, 0, "made by MS-DOS")
                self.assertNotIn(ZIP64_EXTRA.to_bytes(2, "little"), info.extra[:2])

    def test_licence_is_the_repository_s_in_dos_line_ends(self):
        with open(os.path.join(ARGS.source, "LICENSE"), "rb") as f:
            licence = f.read()
        self.assertEqual(self.zip.read("LICENSE.TXT"), licence.replace(b"\n", b"\r\n"))
        self.assertTrue(licence.startswith(b"MIT License\n"))

    def test_readme_has_dos_line_ends_and_dos_text(self):
        text = self.readme
        self.assertTrue(text.endswith(b"\r\n"))
        self.assertEqual(text.count(b"\n"), text.count(b"\r\n"), "every LF after a CR")
        self.assertEqual(text.count(b"\r"), text.count(b"\r\n"), "no CR alone")
        self.assertIsNone(re.search(rb"[^\x20-\x7e\r\n]", text), "printable ASCII only")
        for number, line in enumerate(text.split(b"\r\n"), 1):
            self.assertLessEqual(len(line), 79, f"line {number} wider than the DOS screen")

    def test_readme_covers_what_a_dos_user_needs(self):
        text = self.readme.decode("ascii")
        self.assertIn(f"version {ARGS.version}", text.splitlines()[0])
        lines = text.splitlines()
        for heading in HEADINGS:
            self.assertIn(heading, lines, heading)
        section = {h: text.split(h + "\r\n", 1)[1].split("\r\n\r\n\r\n", 1)[0] for h in HEADINGS}
        for option in OPTIONS:
            self.assertRegex(section["PATREV OPTIONS"], rf"(?m)^{re.escape(option)} ", option)
        for keyword in KEYWORDS:
            self.assertRegex(section["REMOTE COMMANDS"], rf"(?m)^{keyword} (N|\s)", keyword)
        for key in KEYS:
            self.assertRegex(section["KEYS"], rf"(?m)^(\S+ +)*{re.escape(key)}( |$)", key)
        for needed in ("386", "387", "VBE", "64 KB", "COM1", "378h"):
            self.assertIn(needed, section["REQUIREMENTS"], needed)
        for needed in ("9600 baud", "RxD", "DB-25 pins 2", "18 to 25", "255", "DTR", "RTS"):
            self.assertIn(needed, section["WIRING"] + section["REMOTE COMMANDS"], needed)


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--archive", required=True)
    parser.add_argument("--dos-dir", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--source", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
