/*
 * Applies keys and command lines to a PatrevModel so that a test can compare the outcome with a
 * real run. modelAfterStartUp makes the state; intakeByte and completedLines cut serial bytes into
 * lines, which modelLine then applies, while modelKey takes single keys. Both can reach modelDraw,
 * and a draw may end the modelled run by setting fate. Neither function looks at fate first, so
 * the caller has to stop once it is no longer FateRunning. The palette and phase functions only
 * read the state and give what a frame should show and how long a phase lasts.
 */
#include "tests/hardening/patrev_model.h"
#include "tests/support/patrev_texts.h"

#include <cstring>

namespace {

const uint8_t Full = 63;

// Fixation colours by code, red green blue; any other code is green.
const uint8_t fixationColours[6][3] = {
    {Full, 0, 0}, {0, Full, 0}, {0, 0, Full}, {0, Full, Full}, {Full, 0, Full}, {Full, Full, 0},
};
const uint8_t otherColour[3] = {0, Full, 0};

// Reads the low 16 bits as a signed number: 40000 becomes -25536. Subtracting first keeps the
// value in int16_t's range, so the cast loses nothing.
int16_t low16(uint32_t value) {
    const uint16_t bits = static_cast<uint16_t>(value & 0xFFFF);
    return static_cast<int16_t>(bits >= 0x8000u ? static_cast<int32_t>(bits) - 0x10000 : bits);
}

bool hasMode(const PatrevModel &model, int16_t width, int16_t height) {
    for (const ModelResolution &mode : model.modes) {
        if (mode.width == width && mode.height == height) {
            return true;
        }
    }
    return false;
}

// drawPattern's effect on the model: the illegal-pattern exit when the region has a pixel.
void modelDraw(PatrevModel &model) {
    PatternSetup &s = model.setup;
    bool anyPixel = false;
    if (s.redraw == RedrawFull) {
        anyPixel = s.width > 0 && s.height > 0;
    } else if (s.redraw == RedrawFixation) {
        // The region spans the larger of the drawn and the new mark: going from 5 to 2 still
        // reaches 5. A reach of 0 counts as having a pixel; only two negative sizes leave the
        // region empty.
        const int32_t reach = model.drawnFixsize > s.fixsize ? model.drawnFixsize : s.fixsize;
        anyPixel = reach >= 0 && s.width > 0 && s.height > 0;
    } else {
        return;
    }
    if (anyPixel) {
        if (s.pattern < 0 || s.pattern > 7) {
            model.fate = FateIllegalPattern;
            model.illegalPattern = s.pattern;
            return;
        }
        ++model.draws;
    }
    // Updated even when no pixel was written, but not after an illegal pattern or with RedrawNone,
    // which return earlier.
    model.drawnFixsize = s.fixsize;
}

// The resolution table, both ways; anything else is 1024 by 768.
const ModelResolution resolutionTable[] = {
    {640, 480}, {800, 600}, {1024, 768}, {1152, 864}, {1280, 1024}, {1600, 1200},
};

ModelResolution byWidth(int16_t width) {
    for (const ModelResolution &r : resolutionTable) {
        if (r.width == width) {
            return r;
        }
    }
    return {1024, 768};
}

ModelResolution byHeight(int16_t height) {
    for (const ModelResolution &r : resolutionTable) {
        if (r.height == height) {
            return r;
        }
    }
    return {1024, 768};
}

void putEntry(uint8_t dac[15], int index, uint8_t red, uint8_t green, uint8_t blue) {
    dac[3 * index] = red;
    dac[3 * index + 1] = green;
    dac[3 * index + 2] = blue;
}

void putFixation(const PatrevModel &model, uint8_t dac[15]) {
    const int16_t code = model.fixationCode;
    // Codes outside 0 to 5, negative ones included, fall back to green, so the table is never read
    // out of bounds.
    const uint8_t *colour = code >= 0 && code < 6 ? fixationColours[code] : otherColour;
    putEntry(dac, 4, colour[0], colour[1], colour[2]);
}

}  // namespace

PatrevModel modelAfterStartUp(const PatternSetup &accepted,
                              const std::vector<ModelResolution> &modes) {
    PatrevModel model;
    model.setup = accepted;
    model.modes = modes;
    // A size of 0 asks for one derived from the width: 640 gives 5, 320 gives 2. This has to come
    // before modelDraw, which records the size as drawn.
    if (model.setup.fixsize == 0) {
        model.setup.fixsize = static_cast<int16_t>(model.setup.width / 128);
    }
    model.currentWidth = model.setup.width;
    model.fixationCode = model.setup.fixcolor;
    model.counterMode = model.setup.mode;
    // The first draw can already set FateIllegalPattern. It leaves redraw as accepted; only a
    // successful draw line sets it to RedrawNone.
    modelDraw(model);
    return model;
}

void modelKey(PatrevModel &model, uint8_t key) {
    PatternSetup &s = model.setup;
    int16_t k = key;
    if (k >= 'a' && k <= 'z') {
        k = static_cast<int16_t>(k - 32);
    }
    const char *colourKeys = "RGBCMY";
    for (int16_t code = 0; code < 6; ++code) {
        if (k == colourKeys[code]) {
            // Only the shown colour changes, not setup.fixcolor. With fixcolor 4, key R shows code
            // 0, and a later "fixcolor 4" changes nothing because the record still holds 4.
            model.fixationCode = code;
            return;
        }
    }
    if (k == '+') {
        // The limit is 20 at width 640. At the limit the size stays, but the key still causes a
        // fixation redraw.
        if (s.fixsize < s.width / 32) {
            ++s.fixsize;
        }
    } else if (k == '-') {
        if (s.fixsize > 0) {
            --s.fixsize;
        }
    } else if (k == 'D') {
        // A second D saves the 0 left by the first, so E then restores 0.
        model.savedFixsize = s.fixsize;
        s.fixsize = 0;
    } else if (k == 'E') {
        if (s.fixsize == 0) {
            s.fixsize = model.savedFixsize;
        }
    } else {
        return;
    }
    // This replaces a pending RedrawFull and stays set after the draw, so a following draw line
    // redraws the fixation again.
    s.redraw = RedrawFixation;
    modelDraw(model);
}

void modelLine(PatrevModel &model, const std::string &text) {
    std::string line = text.substr(0, text.find('\0'));
    if (line.size() < 4) {
        return;
    }
    size_t position = 0;
    // Lower-cases the text up to the first digit, so "MODE1" matches "mod". A minus sign is
    // skipped like other text: "size -5" gives 5.
    while (position < line.size() && !(line[position] >= '0' && line[position] <= '9')) {
        if (line[position] >= 'A' && line[position] <= 'Z') {
            line[position] = static_cast<char>(line[position] + 32);
        }
        ++position;
    }
    const bool hasValue = position < line.size();
    uint32_t number = 0;
    while (position < line.size() && line[position] >= '0' && line[position] <= '9') {
        // Masking at each digit keeps the number modulo 65536, however many digits follow: 70000
        // gives 4464.
        number = (number * 10 + static_cast<uint32_t>(line[position] - '0')) & 0xFFFF;
        ++position;
    }
    const int16_t v = low16(number);
    PatternSetup &s = model.setup;
    auto starts = [&line](const char *keyword, size_t length) {
        return line.compare(0, length, keyword, length) == 0;
    };
    const bool isDraw = !starts("mod", 3) && !starts("per", 3) && !starts("ons", 3) &&
                        !starts("fixcol", 6) && !starts("fixsi", 5) && !starts("pat", 3) &&
                        !starts("size", 4) && !starts("width", 5) && !starts("heigh", 5) &&
                        starts("dra", 3);
    // A line without a number carries no value: only draw goes on without one.
    if (!hasValue && !isDraw) {
        return;
    }
    if (starts("mod", 3)) {
        // An unchanged value is no change at all: counterMode, the mode the counter palette was
        // built for, moves only together with the record.
        if (v != s.mode) {
            s.mode = v;
            model.counterMode = v;
        }
    } else if (starts("per", 3)) {
        s.period = v;
    } else if (starts("ons", 3)) {
        s.onsetwidth = v;
    } else if (starts("fixcol", 6)) {
        if (v != s.fixcolor) {
            s.fixcolor = v;
            model.fixationCode = v;
        }
    } else if (starts("fixsi", 5)) {
        if (v != s.fixsize) {
            s.fixsize = v;
            // A full redraw already pending is kept, since it must not shrink to a fixation
            // redraw.
            if (s.redraw == RedrawNone) {
                s.redraw = RedrawFixation;
            }
        }
    } else if (starts("pat", 3)) {
        if (v != s.pattern) {
            s.pattern = v;
            s.redraw = RedrawFull;
        }
    } else if (starts("size", 4)) {
        if (v != s.size) {
            s.size = v;
            s.redraw = RedrawFull;
        }
    } else if (starts("width", 5)) {
        if (v != s.width) {
            // The table supplies both dimensions, and an unlisted width such as 700 gives 1024 by
            // 768. The mode itself is switched only by a later draw.
            const ModelResolution r = byWidth(v);
            s.width = r.width;
            s.height = r.height;
            s.redraw = RedrawFull;
        }
    } else if (starts("heigh", 5)) {
        if (v != s.height) {
            const ModelResolution r = byHeight(v);
            s.width = r.width;
            s.height = r.height;
            s.redraw = RedrawFull;
        }
    } else if (isDraw) {
        if (s.redraw == RedrawNone) {
            return;
        }
        // The width alone decides whether a switch is needed. If the mode is missing, the record
        // keeps the new size while currentWidth stays at the old one.
        if (s.width != model.currentWidth) {
            if (!hasMode(model, s.width, s.height)) {
                model.fate = FateUnsupportedMode;
                return;
            }
            model.currentWidth = s.width;
            ++model.modeSwitches;
        }
        modelDraw(model);
        if (model.fate == FateRunning) {
            s.redraw = RedrawNone;
        }
    }
}

std::string expectedFatalOutput(const PatrevModel &model) {
    if (model.fate == FateUnsupportedMode) {
        return "Attemp to switch to non-supported video mode\n";
    }
    if (model.fate == FateIllegalPattern) {
        return "Illegal pattern type: " + std::to_string(model.illegalPattern) + "\n" + usageText();
    }
    return "";
}

bool intakeByte(IntakeModel &intake, uint8_t byte, std::string &line) {
    char c = static_cast<char>(byte);
    if (byte == 13 || byte == 10) {
        c = 0;
        intake.complete = true;
    }
    intake.buffer[intake.fill++] = c;
    // Bytes behind a 0 byte count towards the 30; a run of 0 bytes that reaches the end of the
    // buffer drops the line as well, since nothing could be stored behind it.
    const bool dropped = c != 0 ? intake.fill >= 30 : (!intake.complete && intake.fill >= 32);
    // A nonzero character that brings fill to 30 drops the line, so at most 29 such characters fit
    // before the terminator. After 29 characters, 0 bytes may raise fill to 31, and a line end
    // still fits in the last place; another 0 byte drops the line. Later bytes start a new line at
    // the front of the buffer.
    if (dropped) {
        intake.buffer[30] = 0;
        intake.fill = 0;
        intake.complete = false;
    }
    if (c == 0 && intake.complete) {
        // The text stops at the first 0 byte, even with more characters stored behind it. The LF
        // of a CR LF pair completes an empty line, which modelLine ignores as shorter than four
        // characters.
        line.assign(intake.buffer, strnlen(intake.buffer, sizeof intake.buffer));
        intake.fill = 0;
        intake.complete = false;
        return true;
    }
    return false;
}

std::vector<std::string> completedLines(const std::string &stream, std::vector<size_t> *ends) {
    std::vector<std::string> lines;
    IntakeModel intake;
    std::string line;
    for (size_t i = 0; i < stream.size(); ++i) {
        // Text left without a line end when the stream stops is not returned.
        if (intakeByte(intake, static_cast<uint8_t>(stream[i]), line)) {
            lines.push_back(line);
            if (ends != nullptr) {
                ends->push_back(i + 1);
            }
        }
    }
    return lines;
}

void modelPatternPalette(const PatrevModel &model, uint8_t dac[15]) {
    putEntry(dac, 0, 0, 0, 0);
    putEntry(dac, 1, 0, 0, 0);
    putEntry(dac, 2, Full, Full, Full);
    putEntry(dac, 3, Full, Full, Full);
    putFixation(model, dac);
}

void modelCounterPalette(const PatrevModel &model, uint8_t dac[15]) {
    // Mode 1 makes entries 0 and 2 white and 1 and 3 black. In other modes entries 0 to 3 are the
    // reverse of the pattern palette.
    const bool onset = model.counterMode == 1;
    putEntry(dac, 0, Full, Full, Full);
    putEntry(dac, 1, onset ? 0 : Full, onset ? 0 : Full, onset ? 0 : Full);
    putEntry(dac, 2, onset ? Full : 0, onset ? Full : 0, onset ? Full : 0);
    putEntry(dac, 3, 0, 0, 0);
    putFixation(model, dac);
}

int16_t modelPhaseFrames(const PatternSetup &setup, int16_t phase) {
    // In mode 0 both phases last a whole period. Otherwise they share it: period 12 with
    // onsetwidth 4 gives 8 frames, then 4. An onsetwidth above the period makes phase 0 negative,
    // which a caller must treat as no frames.
    if (setup.mode == 0) {
        return setup.period;
    }
    return phase == 0 ? static_cast<int16_t>(setup.period - setup.onsetwidth) : setup.onsetwidth;
}

const std::string &usageText() {
    static const std::string text = PatrevUsageText;
    return text;
}
