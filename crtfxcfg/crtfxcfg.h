// crtfxcfg: edits the CRTC timing records and the override byte of crtfx.com in place.
#ifndef CRTFXCFG_CRTFXCFG_H
#define CRTFXCFG_CRTFXCFG_H

#include <stdint.h>

int16_t crtfxcfgMain();
// The program: resets every module, opens crtfx.com in the current directory, checks its table
// and version, runs the dialogue and closes the file. Returns the exit status (0 to 2 as the
// start-up sequence lays down; 4 for a damaged file; 5 when the final close fails). Ends the
// program itself, through exitProgram with the file closed, at the end of input (3) and when a
// read or write is refused (5).

#endif
