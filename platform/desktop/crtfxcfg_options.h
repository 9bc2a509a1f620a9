// crtfxcfg's command line on the desktop PCs, Linux and Windows alike: --help, --version, and
// a word on arguments the program does not use.
#ifndef PLATFORM_DESKTOP_CRTFXCFG_OPTIONS_H
#define PLATFORM_DESKTOP_CRTFXCFG_OPTIONS_H

bool crtfxcfgOptionsEnd(int argc, char **argv, int &status);
// True when the options settle the run (--help, --version: their text printed, status 0); else
// false, with a notice on standard error when arguments were given, and the dialogue runs.

#endif
