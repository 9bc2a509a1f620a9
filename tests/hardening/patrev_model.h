// A shadow model of patrev's documented run-time behaviour, written independently of the core:
// the serial line intake, the remote keywords, the keys, the draws' fatal paths, the palettes
// and the phase schedule. The fuzz targets and the soak test compare the real run with it.
#ifndef TESTS_HARDENING_PATREV_MODEL_H
#define TESTS_HARDENING_PATREV_MODEL_H

#include <stdint.h>

#include <string>
#include <vector>

#include "patrev/settings.h"

struct ModelResolution {
    int16_t width;
    int16_t height;
};

enum ModelFate { FateRunning, FateUnsupportedMode, FateIllegalPattern };

struct PatrevModel {
    PatternSetup setup;
    int16_t savedFixsize = 0;
    int16_t drawnFixsize = 0;
    int16_t currentWidth = 0;
    int16_t fixationCode = 4;            // the colour code entry 4 shows
    int16_t counterMode = 0;             // the mode counterPalette was last built for
    std::vector<ModelResolution> modes;  // the 8-bit modes the machine has
    ModelFate fate = FateRunning;
    int16_t illegalPattern = 0;
    uint32_t modeSwitches = 0;  // successful switches by draw (each loads patternPalette)
    uint32_t draws = 0;         // draws that wrote pixels
};

PatrevModel modelAfterStartUp(const PatternSetup &accepted,
                              const std::vector<ModelResolution> &modes);
// The state after a start-up that succeeded with this record (fixsize still 0 in it).

void modelKey(PatrevModel &model, uint8_t key);
// One key byte as the loop reads it (not Escape).

void modelLine(PatrevModel &model, const std::string &line);
// One completed command line, the text up to its first 0 byte.

std::string expectedFatalOutput(const PatrevModel &model);
// The console output of the fate the model reached (empty while running).

// The loop's collection of serial bytes into command lines.
struct IntakeModel {
    char buffer[32] = {};
    int16_t fill = 0;
    bool complete = false;
};

bool intakeByte(IntakeModel &intake, uint8_t byte, std::string &line);
// Takes one byte; true when it completed a line, whose text is then in line.

std::vector<std::string> completedLines(const std::string &stream, std::vector<size_t> *ends);
// Every line the stream completes, in order; ends (when given) receives, for each, the number
// of stream bytes taken up to and including its terminator.

// Palettes and phases.
void modelPatternPalette(const PatrevModel &model, uint8_t dac[15]);
void modelCounterPalette(const PatrevModel &model, uint8_t dac[15]);
// DAC entries 0 to 4 (red, green, blue each) after loading that palette.

int16_t modelPhaseFrames(const PatternSetup &setup, int16_t phase);

const std::string &usageText();

#endif
