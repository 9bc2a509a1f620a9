// The program's run once the command line was accepted: start-up, loop, shut-down.
#ifndef PATREV_STARTUP_H
#define PATREV_STARTUP_H

#include "patrev/settings.h"

[[noreturn]] void runProgram(PatternSetup &setup);
// Saves the mode, opens COM1, sets the mode, loads the palettes, draws, runs the loop until
// Escape, restores the mode, closes the line and ends with status 0.

[[noreturn]] void endWithUnsupportedMode();
// Restores the saved video mode, prints the unsupported-mode message and ends with status 1.

#endif
