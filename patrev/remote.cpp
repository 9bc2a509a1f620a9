// The remote command interpreter: a keyword at the start of the line, a decimal value after it.
#include "patrev/remote.h"

#include "patrev/palette.h"
#include "patrev/render.h"
#include "patrev/resolutions.h"
#include "patrev/startup.h"
#include "vbe/vbe.h"

namespace {

const int16_t ShortestLine = 4;
const int16_t LoadedEntries = 5;
const int16_t CaseDistance = 'a' - 'A';

enum Keyword {
    KeyMode,
    KeyPeriod,
    KeyOnset,
    KeyFixcolor,
    KeyFixsize,
    KeyPattern,
    KeySize,
    KeyWidth,
    KeyHeight,
    KeyDraw
};

struct KeywordEntry {
    const char *text;
    int16_t compareLength;
    Keyword keyword;
};

// Tried in this order; the first whose leading characters match is taken.
const KeywordEntry keywords[] = {
    {"mode", 3, KeyMode},         {"period", 3, KeyPeriod},   {"onset", 3, KeyOnset},
    {"fixcolor", 6, KeyFixcolor}, {"fixsize", 5, KeyFixsize}, {"pattern", 3, KeyPattern},
    {"size", 4, KeySize},         {"width", 5, KeyWidth},     {"height", 5, KeyHeight},
    {"draw", 3, KeyDraw},
};
const int16_t keywordCount = static_cast<int16_t>(sizeof(keywords) / sizeof(keywords[0]));

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int16_t textLength(const char *text) {
    int16_t length = 0;
    while (text[length] != 0) {
        length = static_cast<int16_t>(length + 1);
    }
    return length;
}

// The low 16 bits read as signed, written out so that no conversion is implementation-defined.
int16_t asSigned16(uint16_t bits) {
    const int32_t wide =
        bits >= 0x8000u ? static_cast<int32_t>(bits) - 0x10000 : static_cast<int32_t>(bits);
    return static_cast<int16_t>(wide);
}

bool startsWith(const char *line, const KeywordEntry &entry) {
    for (int16_t i = 0; i < entry.compareLength; ++i) {
        if (line[i] != entry.text[i]) {
            return false;
        }
    }
    return true;
}

Resolution byWidth(int16_t width) {
    for (int16_t i = 0; i < resolutionCount; ++i) {
        if (resolutions[i].width == width) {
            return resolutions[i];
        }
    }
    return fallbackResolution;
}

Resolution byHeight(int16_t height) {
    for (int16_t i = 0; i < resolutionCount; ++i) {
        if (resolutions[i].height == height) {
            return resolutions[i];
        }
    }
    return fallbackResolution;
}

void draw(PatternSetup &setup) {
    if (setup.redraw == RedrawNone) {
        return;
    }
    // Only the widths are compared: a height that alone differs keeps the mode, and the
    // display layer skips the rows the mode does not have.
    if (setup.width != currentWidth()) {
        if (setModeByResolution(setup.width, setup.height) != 0) {
            endWithUnsupportedMode();
        }
        loadPalette(patternPalette, LoadedEntries);
    }
    drawPattern(setup);
    setup.redraw = RedrawNone;
}

void apply(Keyword keyword, int16_t v, PatternSetup &setup) {
    switch (keyword) {
        case KeyMode:
            if (v != setup.mode) {
                setup.mode = v;
                buildCounterPalette(v);
            }
            break;
        case KeyPeriod:
            setup.period = v;
            break;
        case KeyOnset:
            setup.onsetwidth = v;
            break;
        case KeyFixcolor:
            if (v != setup.fixcolor) {
                setup.fixcolor = v;
                setFixationColor(v);
            }
            break;
        case KeyFixsize:
            if (v != setup.fixsize) {
                setup.fixsize = v;
                if (setup.redraw == RedrawNone) {
                    setup.redraw = RedrawFixation;
                }
            }
            break;
        case KeyPattern:
            if (v != setup.pattern) {
                setup.pattern = v;
                setup.redraw = RedrawFull;
            }
            break;
        case KeySize:
            if (v != setup.size) {
                setup.size = v;
                setup.redraw = RedrawFull;
            }
            break;
        case KeyWidth:
            if (v != setup.width) {
                const Resolution r = byWidth(v);
                setup.width = r.width;
                setup.height = r.height;
                setup.redraw = RedrawFull;
            }
            break;
        case KeyHeight:
            if (v != setup.height) {
                const Resolution r = byHeight(v);
                setup.width = r.width;
                setup.height = r.height;
                setup.redraw = RedrawFull;
            }
            break;
        case KeyDraw:
            draw(setup);
            break;
    }
}

}  // namespace

void executeRemoteCommand(char *line, PatternSetup &setup) {
    if (textLength(line) < ShortestLine) {
        return;
    }
    int16_t position = 0;
    while (line[position] != 0 && !isDigit(line[position])) {
        if (line[position] >= 'A' && line[position] <= 'Z') {
            line[position] = static_cast<char>(line[position] + CaseDistance);
        }
        position = static_cast<int16_t>(position + 1);
    }
    const bool hasValue = line[position] != 0;
    // Taken modulo 65536 as it is read: only the low 16 bits count.
    uint16_t bits = 0;
    while (isDigit(line[position])) {
        bits = static_cast<uint16_t>(bits * 10u + static_cast<uint16_t>(line[position] - '0'));
        position = static_cast<int16_t>(position + 1);
    }
    for (int16_t i = 0; i < keywordCount; ++i) {
        if (startsWith(line, keywords[i])) {
            // A line without a number carries no value: only draw needs none.
            if (hasValue || keywords[i].keyword == KeyDraw) {
                apply(keywords[i].keyword, asSigned16(bits), setup);
            }
            return;
        }
    }
}
