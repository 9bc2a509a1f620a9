// Helpers for whole runs of patrev on the simulated PC: scripting, and reading the trace back
// as loop frames (one palette load followed by its trigger byte).
#ifndef TESTS_PROGRAM_PROGRAM_FIXTURE_H
#define TESTS_PROGRAM_PROGRAM_FIXTURE_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/sim.h"

// What the DAC entries 0 to 4 held after a load, as one letter: 'P' patternPalette (black,
// black, white, white), 'R' the reversal counterPalette (white, white, black, black), 'O' the
// onset/offset counterPalette (white, black, white, black), '?' anything else.
char paletteKind(const uint8_t dac[15]);

struct LoopFrame {
    uint32_t load;  // palette loads completed, this frame's included
    char palette;
    int trigger;
    uint8_t fixation[3];  // DAC entry 4, red green blue
    uint64_t timeNs;      // of the load
};

struct RunFrames {
    std::vector<LoopFrame> frames;    // loads followed by a trigger write
    std::vector<uint32_t> bareLoads;  // loads with no trigger behind them (start-up, mode switch)
    bool wellFormed = true;           // every trigger write follows a load of the same count
};

RunFrames runFrames();
// The trace of the last run, split as above.

std::string palettes(const RunFrames &run);
// The palette letter of every loop frame, in order.

std::string repeated(char letter, int count);

int runPatrev(const std::vector<std::string> &arguments);
// patrevMain with "patrev" and these arguments on the machine as it stands (simReset first).

void escapeAt(uint32_t loads);
void keyAt(uint32_t loads, char key);
void serialAt(uint32_t loads, const std::string &bytes);
void captureAt(uint32_t loads, std::vector<uint8_t> &indices);
// Copies the frame's colour indices once that many loads have completed.

int countIndex(const std::vector<uint8_t> &frame, uint8_t index);
int countIndexInRow(const std::vector<uint8_t> &frame, int width, int row, uint8_t index);

const uint8_t EscapeKey = 27;
const double FrameNs60Hz = 1e9 / 60.0;

#endif
