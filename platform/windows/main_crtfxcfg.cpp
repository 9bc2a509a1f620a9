// crtfxcfg on Windows: the core over console_windows.cpp and file_windows.cpp, run in the
// current folder.
#include <stdio.h>
#include <string.h>

#include "crtfxcfg/crtfxcfg.h"
#include "patrev_version.h"

namespace {

const char Usage[] =
    "crtfxcfg " PATREV_VERSION
    "\n"
    "Usage: crtfxcfg\n"
    "\n"
    "Edits, in place, crtfx.com in the current directory: the program file of the resident\n"
    "refresh-rate driver, with its sixteen CRTC timing records and its override byte. It takes\n"
    "no arguments; the dialogue runs on standard input and output, so answers can come from a\n"
    "file (crtfxcfg < answers.txt). A missing crtfx.com is never created.\n"
    "\n"
    "  --help      this text, and nothing else done\n"
    "  --version   the version alone, and nothing else done\n"
    "\n"
    "Exit status:\n"
    "  0  normal end\n"
    "  1  crtfx.com cannot be opened (missing, read-only or not a file)\n"
    "  2  wrong version of crtfx.com\n"
    "  3  standard input ended\n"
    "  4  damaged file: too short, or a table entry outside it\n"
    "  5  a read or write the system refused\n";

}  // namespace

int main(int argc, char **argv) {
    // A closed output pipe is a failed write (Windows raises no signal), which the console
    // already rides out.
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--help") == 0) {
            fputs(Usage, stdout);
            return 0;
        }
        if (strcmp(argv[i], "--version") == 0) {
            fputs("crtfxcfg " PATREV_VERSION "\n", stdout);
            return 0;
        }
    }
    if (argc > 1) {
        fputs("crtfxcfg: arguments are ignored; the file is crtfx.com in the current directory\n",
              stderr);
    }
    return crtfxcfgMain();
}
