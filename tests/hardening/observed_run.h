// patrev on the simulated PC with its settings record in view, on a cheap machine: the
// harness shared by the hardening tests and the fuzz targets.
#ifndef TESTS_HARDENING_OBSERVED_RUN_H
#define TESTS_HARDENING_OBSERVED_RUN_H

#include <stdint.h>

#include <string>
#include <vector>

#include "patrev/settings.h"
#include "platform/sim/sim.h"
#include "tests/hardening/patrev_model.h"

extern PatternSetup observedSetup;
// The record of the run under way (or of the last one).

int observedPatrevMain(int argc, char **argv);
// The program entry as patrevMain has it, but with the record in observedSetup.

int runObserved(const std::vector<std::string> &arguments);
// observedPatrevMain with "patrev" and these arguments; the exit status.

std::vector<SimModeSpec> smallModes();
// 8-bit modes 160x120, 320x200 and 640x480 only, behind a mode the search must skip.
std::vector<ModelResolution> resolutionsOf(const std::vector<SimModeSpec> &modes);
// The 8-bit packed-pixel resolutions of a mode list.

SimConfig cheapMachine();
// The default machine with the small modes, a small pixel cost and no port log.

// Bytes the loop has taken from the receive ring since the program started, from the ring's
// tail: call update at least once per frame (no frame takes a whole ring's worth).
struct RingTakeCounter {
    int16_t lastTail = 0;
    uint64_t taken = 0;
    void update();
};

bool ringConsistent();
// The serial state's ring indices and count lie within the ring's size.

const uint8_t EscapeByte = 27;

#endif
