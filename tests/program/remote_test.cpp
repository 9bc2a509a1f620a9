// The remote command interpreter: keyword matching, values, effects on the record, the
// palettes and the screen.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "patrev/palette.h"
#include "patrev/remote.h"
#include "patrev/render.h"
#include "patrev/settings.h"
#include "platform/pc_hardware.h"
#include "serial/serial.h"
#include "tests/program/program_fixture.h"
#include "vbe/vbe.h"

namespace {

// The record as it stands after start-up and a completed draw.
PatternSetup running() {
    PatternSetup s;
    setDefaults(s);
    s.fixsize = 8;
    s.redraw = RedrawNone;
    return s;
}

bool sameRecord(const PatternSetup &a, const PatternSetup &b) {
    return a.width == b.width && a.height == b.height && a.pattern == b.pattern &&
           a.size == b.size && a.mode == b.mode && a.fixsize == b.fixsize &&
           a.fixcolor == b.fixcolor && a.period == b.period && a.onsetwidth == b.onsetwidth &&
           a.redraw == b.redraw;
}

std::string describe(const PatternSetup &s) {
    return std::to_string(s.width) + "x" + std::to_string(s.height) + " pattern " +
           std::to_string(s.pattern) + " size " + std::to_string(s.size) + " mode " +
           std::to_string(s.mode) + " fixsize " + std::to_string(s.fixsize) + " fixcolor " +
           std::to_string(s.fixcolor) + " period " + std::to_string(s.period) + " onset " +
           std::to_string(s.onsetwidth) + " redraw " + std::to_string(s.redraw);
}

void execute(const std::string &text, PatternSetup &setup) {
    char line[32];
    ASSERT_LT(text.size(), sizeof(line));
    std::memcpy(line, text.c_str(), text.size() + 1);
    executeRemoteCommand(line, setup);
}

using Edit = void (*)(PatternSetup &);
void none(PatternSetup &) {}

struct RecordCase {
    const char *line;
    Edit before;  // applied to running() first
    Edit after;   // applied to the same start to give the expected record
};

void PrintTo(const RecordCase &c, std::ostream *out) {
    *out << "\"" << c.line << "\"";
}

class RecordEffects : public testing::TestWithParam<RecordCase> {
protected:
    void SetUp() override { resetPaletteState(); }
};

TEST_P(RecordEffects, StoreTheValueAsTheTableSays) {
    const RecordCase &c = GetParam();
    PatternSetup setup = running();
    c.before(setup);
    PatternSetup expected = setup;
    c.after(expected);
    execute(c.line, setup);
    EXPECT_TRUE(sameRecord(setup, expected))
        << "\"" << c.line << "\"\n got " << describe(setup) << "\nwant " << describe(expected);
}

INSTANTIATE_TEST_SUITE_P(
    Keywords, RecordEffects,
    testing::Values(
        // mode: compare length 3, any case before the digit, nothing needed between.
        RecordCase{"mode 1", none, [](PatternSetup &s) { s.mode = 1; }},
        RecordCase{"MODE 1", none, [](PatternSetup &s) { s.mode = 1; }},
        RecordCase{"mod 1", none, [](PatternSetup &s) { s.mode = 1; }},
        RecordCase{"modulation1", none, [](PatternSetup &s) { s.mode = 1; }},
        RecordCase{"mode1", none, [](PatternSetup &s) { s.mode = 1; }},
        RecordCase{"mode 0", none, none},
        // period and onset store even an equal value; nothing else changes.
        RecordCase{"period 37", none, [](PatternSetup &s) { s.period = 37; }},
        RecordCase{"PerXYZ 37", none, [](PatternSetup &s) { s.period = 37; }},
        RecordCase{"period 100", none, none},
        RecordCase{"period 0", none, [](PatternSetup &s) { s.period = 0; }},
        RecordCase{"onset 7", none, [](PatternSetup &s) { s.onsetwidth = 7; }},
        RecordCase{"ons7", none, [](PatternSetup &s) { s.onsetwidth = 7; }},
        // fixcolor before fixsize: both start with "fix".
        RecordCase{"fixcolor 2", none, [](PatternSetup &s) { s.fixcolor = 2; }},
        RecordCase{"FixCol9", none, [](PatternSetup &s) { s.fixcolor = 9; }},
        RecordCase{"fixsize 5", none,
                   [](PatternSetup &s) {
                       s.fixsize = 5;
                       s.redraw = RedrawFixation;
                   }},
        RecordCase{"fixsi3", none,
                   [](PatternSetup &s) {
                       s.fixsize = 3;
                       s.redraw = RedrawFixation;
                   }},
        RecordCase{"fixsize 5", [](PatternSetup &s) { s.redraw = RedrawFull; },
                   [](PatternSetup &s) { s.fixsize = 5; }},
        RecordCase{"fixsize 8", none, none},
        RecordCase{"pattern 3", none,
                   [](PatternSetup &s) {
                       s.pattern = 3;
                       s.redraw = RedrawFull;
                   }},
        RecordCase{"pat9", none,
                   [](PatternSetup &s) {
                       s.pattern = 9;
                       s.redraw = RedrawFull;
                   }},
        RecordCase{"pattern 1", none, none},
        // size: compare length 4, the sign is not part of the value, 16 bits kept.
        RecordCase{"size 30", none,
                   [](PatternSetup &s) {
                       s.size = 30;
                       s.redraw = RedrawFull;
                   }},
        RecordCase{"sizes 30", none,
                   [](PatternSetup &s) {
                       s.size = 30;
                       s.redraw = RedrawFull;
                   }},
        RecordCase{"size -3", none,
                   [](PatternSetup &s) {
                       s.size = 3;
                       s.redraw = RedrawFull;
                   }},
        RecordCase{"size 65535", none,
                   [](PatternSetup &s) {
                       s.size = -1;
                       s.redraw = RedrawFull;
                   }},
        RecordCase{"size 65536", none,
                   [](PatternSetup &s) {
                       s.size = 0;
                       s.redraw = RedrawFull;
                   }},
        RecordCase{"size 70000", none,
                   [](PatternSetup &s) {
                       s.size = 4464;
                       s.redraw = RedrawFull;
                   }},
        RecordCase{"size 32768", none,
                   [](PatternSetup &s) {
                       s.size = -32768;
                       s.redraw = RedrawFull;
                   }},
        RecordCase{"size 0045x", none, none},
        // width and height: paired through the resolution table both ways.
        RecordCase{"width 800", none,
                   [](PatternSetup &s) {
                       s.width = 800;
                       s.height = 600;
                       s.redraw = RedrawFull;
                   }},
        RecordCase{"width 640", none,
                   [](PatternSetup &s) {
                       s.width = 640;
                       s.height = 480;
                       s.redraw = RedrawFull;
                   }},
        RecordCase{"width 1152", none,
                   [](PatternSetup &s) {
                       s.width = 1152;
                       s.height = 864;
                       s.redraw = RedrawFull;
                   }},
        RecordCase{"width 1280", none,
                   [](PatternSetup &s) {
                       s.width = 1280;
                       s.height = 1024;
                       s.redraw = RedrawFull;
                   }},
        RecordCase{"width 1600", none,
                   [](PatternSetup &s) {
                       s.width = 1600;
                       s.height = 1200;
                       s.redraw = RedrawFull;
                   }},
        RecordCase{"width 700", [](PatternSetup &s) { s.width = 640; },
                   [](PatternSetup &s) {
                       s.width = 1024;
                       s.height = 768;
                       s.redraw = RedrawFull;
                   }},
        // 1024 is in the table: no change of the record, but a full redraw is marked.
        RecordCase{"width 700", none, [](PatternSetup &s) { s.redraw = RedrawFull; }},
        RecordCase{"width 1024", none, none},
        RecordCase{"width 1024", [](PatternSetup &s) { s.height = 600; }, none},
        RecordCase{"height 1024", none,
                   [](PatternSetup &s) {
                       s.width = 1280;
                       s.height = 1024;
                       s.redraw = RedrawFull;
                   }},
        RecordCase{"heigh 480", none,
                   [](PatternSetup &s) {
                       s.width = 640;
                       s.height = 480;
                       s.redraw = RedrawFull;
                   }},
        RecordCase{"height 1200", none,
                   [](PatternSetup &s) {
                       s.width = 1600;
                       s.height = 1200;
                       s.redraw = RedrawFull;
                   }},
        RecordCase{"height 700", [](PatternSetup &s) { s.width = 800; },
                   [](PatternSetup &s) {
                       s.width = 1024;
                       s.height = 768;
                       s.redraw = RedrawFull;
                   }},
        RecordCase{"height 768", none, none},
        RecordCase{"height 600", [](PatternSetup &s) { s.height = 600; }, none},
        // Ignored lines.
        RecordCase{"siz 5", none, none}, RecordCase{" mode 1", none, none},
        RecordCase{"abc", none, none}, RecordCase{"mo 1", none, none}, RecordCase{"", none, none},
        RecordCase{"colour 1", none, none},
        RecordCase{"fixcolour 1", none, [](PatternSetup &s) { s.fixcolor = 1; }},
        // Without a digit a line carries no value and is ignored (draw needs none).
        RecordCase{"period", none, none}, RecordCase{"fixcolor red", none, none},
        RecordCase{"size -", none, none}, RecordCase{"width", none, none}),
    [](const testing::TestParamInfo<RecordCase> &info) {
        std::string name = std::to_string(info.index) + "_";
        for (const char *c = info.param.line; *c != 0; ++c) {
            const bool plain =
                (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');
            name += plain ? *c : '_';
        }
        return name;
    });

TEST(LineText, LettersAreLoweredInPlaceOnlyBeforeTheFirstDigit) {
    struct Case {
        const char *line;
        const char *after;
    };
    for (const Case &c :
         {Case{"MODE 1X", "mode 1X"}, Case{"SIZE 3A4B", "size 3A4B"},
          Case{"HELLO THERE", "hello there"}, Case{"ABC", "ABC"}, Case{"Pattern 2", "pattern 2"}}) {
        resetPaletteState();
        PatternSetup setup = running();
        char line[32];
        std::strcpy(line, c.line);
        executeRemoteCommand(line, setup);
        EXPECT_STREQ(line, c.after);
    }
}

std::vector<int> entry(const uint8_t *buffer, int index) {
    // As red, green, blue.
    return {buffer[4 * index + 2], buffer[4 * index + 1], buffer[4 * index]};
}

TEST(PaletteEffects, ModeBuildsTheCounterPaletteOnlyWhenItChanges) {
    resetPaletteState();
    buildCounterPalette(0);
    PatternSetup setup = running();
    execute("MODE 1", setup);
    EXPECT_EQ(entry(counterPalette, 0), (std::vector<int>{63, 63, 63}));
    EXPECT_EQ(entry(counterPalette, 1), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(entry(counterPalette, 2), (std::vector<int>{63, 63, 63}));
    EXPECT_EQ(entry(counterPalette, 3), (std::vector<int>{0, 0, 0}));
    // With mode already 1 the same command, spelt otherwise, must not rebuild anything.
    setPaletteEntry(0, 1, 2, 3, counterPalette);
    execute("modulation1", setup);
    execute("mod 1", setup);
    EXPECT_EQ(entry(counterPalette, 0), (std::vector<int>{1, 2, 3}));
    execute("mode 2", setup);
    EXPECT_EQ(setup.mode, 2);
    EXPECT_EQ(entry(counterPalette, 0), (std::vector<int>{63, 63, 63}));
    EXPECT_EQ(entry(counterPalette, 1), (std::vector<int>{63, 63, 63}));
    EXPECT_EQ(entry(counterPalette, 2), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(entry(counterPalette, 3), (std::vector<int>{0, 0, 0}));
}

TEST(PaletteEffects, FixcolorColoursBothPalettesOnlyWhenTheCodeChanges) {
    struct Case {
        const char *line;
        std::vector<int> rgb;
        int16_t fixcolor;
    };
    // Entry 4 starts cyan, as after the key C, with the record's code still 4.
    for (const Case &c :
         {Case{"fixcolor 2", {0, 0, 63}, 2}, Case{"fixcolor 4", {0, 63, 63}, 4},
          Case{"fixcolor 0", {63, 0, 0}, 0}, Case{"fixcolor 5", {63, 63, 0}, 5},
          Case{"fixcolor 7", {0, 63, 0}, 7}, Case{"fixcolor 65535", {0, 63, 0}, -1}}) {
        resetPaletteState();
        setFixationColor(3);
        PatternSetup setup = running();
        execute(c.line, setup);
        EXPECT_EQ(setup.fixcolor, c.fixcolor) << c.line;
        EXPECT_EQ(entry(patternPalette, 4), c.rgb) << c.line;
        EXPECT_EQ(entry(counterPalette, 4), c.rgb) << c.line;
    }
}

// --- draw ---------------------------------------------------------------------------------

char paletteKindOfDac() {
    uint8_t dac[15];
    for (uint8_t i = 0; i < 5; ++i) {
        simDacEntry(i, dac + 3 * i);
    }
    return paletteKind(dac);
}

const uint8_t Fixation = 4;
const uint16_t TextMode = 0x0003;

// The program's state just before its loop: mode 1024x768 set, palettes loaded, first draw
// done, record as the start-up leaves it.
class DrawCommand : public testing::Test {
protected:
    PatternSetup setup;

    void SetUp() override { bringUp(machine()); }

    static SimConfig machine() {
        SimConfig config;
        config.modes.clear();
        const uint16_t sizes[][3] = {{0x101, 640, 480}, {0x103, 800, 600}, {0x105, 1024, 768}};
        for (const auto &size : sizes) {
            SimModeSpec mode{};
            mode.number = size[0];
            mode.xResolution = size[1];
            mode.yResolution = size[2];
            mode.bitsPerPixel = 8;
            mode.memoryModel = MEMORY_MODEL_PACKED_PIXEL;
            mode.numberOfPlanes = 1;
            mode.modeAttributes = MODE_ATTR_SUPPORTED;
            mode.winGranularityKb = 64;
            config.modes.push_back(mode);
        }
        return config;
    }

    void bringUp(const SimConfig &config, int16_t width = 1024, int16_t height = 768) {
        simReset(config);
        resetVbeState();
        resetSerialState();
        resetPaletteState();
        resetRenderState();
        setDefaults(setup);
        setup.width = width;
        setup.height = height;
        setup.fixsize = 8;
        saveVideoMode();
        selectSerialPort(1);
        openSerialPolled(3, 12, 3, 1024);
        ASSERT_EQ(setModeByResolution(width, height), 0);
        setPaletteEntry(2, 63, 63, 63, patternPalette);
        setPaletteEntry(3, 63, 63, 63, patternPalette);
        setFixationColor(4);
        buildCounterPalette(0);
        loadPalette(counterPalette, 5);
        drawPattern(setup);
    }

    void command(const char *text) { execute(text, setup); }
};

TEST_F(DrawCommand, FirstDrawAfterStartUpRedrawsTheWholeScreen) {
    // The start-up draw leaves RedrawFull: a plain draw draws everything once more, then
    // nothing is pending.
    const uint64_t before = simNowNs();
    command("draw");
    EXPECT_GT(simNowNs() - before, 1024ull * 768 * SimConfig{}.pixelWriteNs);
    EXPECT_EQ(setup.redraw, RedrawNone);
    const uint64_t after = simNowNs();
    command("draw");
    command("DRAW");
    EXPECT_EQ(simNowNs(), after);
}

TEST_F(DrawCommand, PatternAloneChangesNothingOnScreenUntilDraw) {
    command("draw");
    const std::vector<uint8_t> checkerboard = simFrameIndices();
    command("pattern 3");
    EXPECT_EQ(simFrameIndices(), checkerboard);
    command("draw");
    EXPECT_EQ(setup.redraw, RedrawNone);
    const std::vector<uint8_t> bars = simFrameIndices();
    // Horizontal bars of 45 rows, edges aligned to the centre row 384: oy = 45 - 384 mod 45
    // = 21, so rows 0 to 23 carry pattern bit 0 and rows 24 to 68 bit 1, at every column.
    for (const int column : {0, 16, 17, 500, 1023}) {
        EXPECT_EQ(bars[column] >> 1, 0) << column;
        EXPECT_EQ(bars[23 * 1024 + column] >> 1, 0) << column;
        EXPECT_EQ(bars[24 * 1024 + column] >> 1, 1) << column;
        EXPECT_EQ(bars[68 * 1024 + column] >> 1, 1) << column;
        EXPECT_EQ(bars[69 * 1024 + column] >> 1, 0) << column;
    }
}

TEST_F(DrawCommand, Width800SwitchesTheModeLoadsThePatternPaletteAndDraws) {
    command("width 800");
    EXPECT_EQ(simFrameWidth(), 1024);
    const size_t biosBefore = simBiosLog().size();
    command("draw");
    EXPECT_EQ(simFrameWidth(), 800);
    EXPECT_EQ(simFrameHeight(), 600);
    EXPECT_EQ(simCurrentMode(), 0x103);
    EXPECT_EQ(setup.redraw, RedrawNone);
    // The load after the switch: patternPalette, before any pixel of the new draw.
    const std::vector<SimBiosCall> &bios = simBiosLog();
    size_t setMode = 0;
    size_t firstWindow = 0;
    size_t palette = 0;
    for (size_t i = biosBefore; i < bios.size(); ++i) {
        if (bios[i].ax == VBE_SET_MODE && setMode == 0) {
            setMode = i;
        } else if (bios[i].ax == VBE_PALETTE_DATA && palette == 0) {
            palette = i;
        } else if (bios[i].ax == VBE_WINDOW_CONTROL && firstWindow == 0) {
            firstWindow = i;
        }
    }
    ASSERT_NE(setMode, 0u);
    EXPECT_GT(palette, setMode);
    EXPECT_GT(firstWindow, palette);
    EXPECT_EQ(paletteKindOfDac(), 'P');
    // Checkerboard of 45 at 800x600: ox = 45 - 400 mod 45 = 5, oy = 45 - 300 mod 45 = 15;
    // row 0 changes element between columns 39 and 40.
    const std::vector<uint8_t> frame = simFrameIndices();
    ASSERT_EQ(frame.size(), 800u * 600);
    EXPECT_EQ(frame[38], 0);
    EXPECT_EQ(frame[39], 1);
    EXPECT_EQ(frame[40], 2);
    EXPECT_EQ(frame[41], 3);
    EXPECT_EQ(countIndex(frame, Fixation), 260);
}

TEST_F(DrawCommand, FixsizeAfterADrawRedrawsOnlyTheFixationSquare) {
    command("draw");
    command("size 30");
    command("size 45");  // back to what is drawn, but a full redraw stays marked
    command("fixsize 20");
    EXPECT_EQ(setup.redraw, RedrawFull);
    command("draw");
    const std::vector<uint8_t> full = simFrameIndices();
    EXPECT_EQ(countIndexInRow(full, 1024, 384, Fixation), 42);

    command("fixsize 5");
    EXPECT_EQ(setup.redraw, RedrawFixation);
    // A mark outside the fixation square survives a fixation draw.
    putPixel(0, 0, 7);
    putPixel(510, 360, 7);  // dy = 23, outside the square of the larger radius 20
    command("draw");
    const std::vector<uint8_t> partial = simFrameIndices();
    EXPECT_EQ(partial[0], 7);
    EXPECT_EQ(partial[360 * 1024 + 510], 7);
    EXPECT_EQ(countIndexInRow(partial, 1024, 384, Fixation), 12);
    EXPECT_EQ(setup.redraw, RedrawNone);
}

TEST_F(DrawCommand, HeightAloneDifferingKeepsTheModeAndSkipsRowsBeyondIt) {
    SimConfig config = machine();
    SimModeSpec wide = config.modes.back();
    wide.number = 0x120;
    wide.yResolution = 600;
    config.modes.push_back(wide);
    bringUp(config, 1024, 600);
    command("draw");
    std::vector<uint8_t> frame = simFrameIndices();
    // The disc centred on rows 299/300.
    EXPECT_EQ(countIndexInRow(frame, 1024, 300, Fixation), 18);
    command("height 768");
    EXPECT_EQ(setup.width, 1024);
    EXPECT_EQ(setup.height, 768);
    command("draw");
    EXPECT_EQ(simFrameWidth(), 1024);
    EXPECT_EQ(simFrameHeight(), 600);
    EXPECT_EQ(simOutOfFrameWrites(), 0u);
    frame = simFrameIndices();
    // Drawn for 768 rows: the disc now centred on rows 383/384, the old one painted over.
    EXPECT_EQ(countIndexInRow(frame, 1024, 300, Fixation), 0);
    EXPECT_EQ(countIndexInRow(frame, 1024, 384, Fixation), 18);
    EXPECT_EQ(countIndex(frame, Fixation), 260);
}

TEST_F(DrawCommand, SizeBelowOneDrawsWithoutFailing) {
    for (const char *line : {"size 0", "size 65535", "size 32768"}) {
        command(line);
        command("draw");
        EXPECT_EQ(setup.redraw, RedrawNone) << line;
        EXPECT_EQ(simOutOfFrameWrites(), 0u) << line;
    }
}

TEST_F(DrawCommand, FixsizeBeyondTheScreenNeverWritesOutsideTheFrame) {
    command("draw");
    command("fixsize 400");
    command("draw");
    command("fixsize 3");
    command("draw");
    EXPECT_EQ(simOutOfFrameWrites(), 0u);
    EXPECT_EQ(countIndexInRow(simFrameIndices(), 1024, 384, Fixation), 8);
}

TEST_F(DrawCommand, UnsupportedResolutionRestoresTheModeAndEnds) {
    command("height 1024");
    EXPECT_EQ(setup.width, 1280);
    int status = -1;
    try {
        command("draw");
    } catch (const SimExit &exit) {
        status = exit.status;
    }
    EXPECT_EQ(status, 1);
    EXPECT_EQ(simConsoleOutput(), "Attemp to switch to non-supported video mode\n");
    EXPECT_EQ(simCurrentMode(), TextMode);
    const SimBiosCall &last = simBiosLog().back();
    EXPECT_EQ(last.ax, VBE_SET_MODE);
    EXPECT_EQ(last.bx, TextMode);
}

TEST_F(DrawCommand, IllegalPatternRestoresTheModeAndPrintsTheUsage) {
    command("pattern 8");
    int status = -1;
    try {
        command("draw");
    } catch (const SimExit &exit) {
        status = exit.status;
    }
    EXPECT_EQ(status, 1);
    EXPECT_EQ(simCurrentMode(), TextMode);
    EXPECT_EQ(simConsoleOutput().rfind("Illegal pattern type: 8\n\nUsage:\n", 0), 0u);
}

}  // namespace
