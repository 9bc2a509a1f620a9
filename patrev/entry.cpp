// The program entry: every module back to its start state, the settings from the command line,
// then the run.
#include "patrev/loop.h"
#include "patrev/palette.h"
#include "patrev/render.h"
#include "patrev/settings.h"
#include "patrev/startup.h"
#include "serial/serial.h"
#include "vbe/vbe.h"

int patrevMain(int argc, char **argv) {
    // A test process runs the program many times: nothing may survive from an earlier run.
    resetVbeState();
    resetSerialState();
    resetPaletteState();
    resetRenderState();
    resetLoopState();
    PatternSetup setup;
    setDefaults(setup);
    parseCommandLine(static_cast<int16_t>(argc), argv, setup);
    runProgram(setup);
}
