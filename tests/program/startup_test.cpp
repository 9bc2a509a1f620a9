// Start-up and shut-down: the order of BIOS and UART calls, the first picture, every fatal
// exit with its message, its restored mode and its status.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/pc_hardware.h"
#include "tests/program/program_fixture.h"
#include "tests/support/patrev_texts.h"

namespace {

const uint16_t Com1 = 0x3F8;
const uint16_t TextMode = 0x0003;
const uint8_t Fixation = 4;

const char *const usageText = PatrevUsageText;

struct PortWrite {
    uint16_t port;
    uint8_t value;
    bool operator==(const PortWrite &other) const {
        return port == other.port && value == other.value;
    }
};

std::ostream &operator<<(std::ostream &out, const PortWrite &w) {
    return out << std::hex << w.port << "<-" << static_cast<int>(w.value) << std::dec;
}

std::vector<PortWrite> com1Writes() {
    std::vector<PortWrite> writes;
    for (const SimPortAccess &access : simPortLog()) {
        if (access.write && access.port >= Com1 && access.port <= Com1 + UART_SCR) {
            writes.push_back({access.port, access.value});
        }
    }
    return writes;
}

// The UART open of 8N1, divisor 12, DTR and RTS, FIFO on.
const std::vector<PortWrite> openSequence = {
    {Com1 + UART_LCR, 0x03}, {Com1 + UART_LCR, 0x83}, {Com1 + UART_DLL, 12},   {Com1 + UART_DLM, 0},
    {Com1 + UART_LCR, 0x03}, {Com1 + UART_MCR, 0x03}, {Com1 + UART_FCR, 0xC7},
};

std::vector<uint16_t> biosFunctions() {
    std::vector<uint16_t> functions;
    for (const SimBiosCall &call : simBiosLog()) {
        functions.push_back(call.ax);
    }
    return functions;
}

bool setsAGraphicsMode() {
    for (const SimBiosCall &call : simBiosLog()) {
        if (call.ax == VBE_SET_MODE && call.bx != TextMode) {
            return true;
        }
    }
    return false;
}

TEST(StartUpAndShutDown, DefaultRunFromSaveToRestore) {
    simReset(SimConfig{});
    std::vector<uint8_t> frame;
    captureAt(3, frame);
    escapeAt(5);
    ASSERT_EQ(runPatrev({}), 0);
    EXPECT_EQ(simConsoleOutput(), "");

    const std::vector<SimBiosCall> &bios = simBiosLog();
    ASSERT_GE(bios.size(), 4u);
    EXPECT_EQ(bios.front().ax, VBE_CURRENT_MODE);
    EXPECT_EQ(bios[1].ax, VBE_CONTROLLER_INFO);
    EXPECT_EQ(bios.back().ax, VBE_SET_MODE);
    EXPECT_EQ(bios.back().bx, TextMode);
    EXPECT_EQ(simCurrentMode(), TextMode);

    const std::vector<PortWrite> writes = com1Writes();
    ASSERT_GE(writes.size(), openSequence.size() + 2);
    EXPECT_EQ(std::vector<PortWrite>(writes.begin(), writes.begin() + 7), openSequence);
    // Closed at the end: OUT2 cleared in MCR, then every UART interrupt off.
    const PortWrite &mcr = writes[writes.size() - 2];
    EXPECT_EQ(mcr.port, Com1 + UART_MCR);
    EXPECT_EQ(mcr.value & MCR_OUT2, 0);
    EXPECT_EQ(writes.back(), (PortWrite{Com1 + UART_IER, 0}));

    // counterPalette, then patternPalette, both with the magenta disc; then the loop.
    const RunFrames run = runFrames();
    ASSERT_EQ(run.bareLoads, (std::vector<uint32_t>{1, 2}));
    const std::vector<SimTraceEntry> &trace = simTrace();
    EXPECT_EQ(paletteKind(trace[0].dac), 'R');
    EXPECT_EQ(paletteKind(trace[1].dac), 'P');
    for (const int i : {0, 1}) {
        EXPECT_EQ(std::vector<int>(trace[i].dac + 12, trace[i].dac + 15),
                  (std::vector<int>{63, 0, 63}));
    }
    EXPECT_EQ(palettes(run), "RRR");

    // Checkerboard of 45 centred on the screen, disc of radius 8.
    ASSERT_EQ(frame.size(), 1024u * 768);
    EXPECT_EQ(frame[15], 1);
    EXPECT_EQ(frame[16], 0);
    EXPECT_EQ(frame[17], 3);
    EXPECT_EQ(frame[18], 2);
    EXPECT_EQ(countIndex(frame, Fixation), 260);
}

TEST(StartUpAndShutDown, OnsetOffsetModeLoadsItsCounterPaletteFirst) {
    simReset(SimConfig{});
    escapeAt(3);
    ASSERT_EQ(runPatrev({"-mode", "1"}), 0);
    EXPECT_EQ(paletteKind(simTrace()[0].dac), 'O');
    EXPECT_EQ(paletteKind(simTrace()[1].dac), 'P');
}

TEST(StartUpAndShutDown, FixationRadiusIsAHundredAndTwentyEighthOfTheWidth) {
    simReset(SimConfig{});
    std::vector<uint8_t> frame;
    captureAt(3, frame);
    escapeAt(4);
    ASSERT_EQ(runPatrev({"-width", "640", "-height", "480"}), 0);
    ASSERT_EQ(frame.size(), 640u * 480);
    // Radius 5: 12 columns on a centre row.
    EXPECT_EQ(countIndexInRow(frame, 640, 240, Fixation), 12);
}

struct FatalCase {
    const char *name;
    void (*machine)(SimConfig &);
    std::vector<std::string> arguments;
    std::string serial;  // sent once the loop runs
    std::string output;
    bool comOpened;
    bool graphicsModeSet;
};

void standard(SimConfig &) {}

void PrintTo(const FatalCase &c, std::ostream *out) {
    *out << c.name;
}

class FatalExits : public testing::TestWithParam<FatalCase> {};

TEST_P(FatalExits, PrintTheMessageRestoreAndEndWithStatusOne) {
    const FatalCase &c = GetParam();
    SimConfig config;
    c.machine(config);
    simReset(config);
    if (!c.serial.empty()) {
        serialAt(5, c.serial);
    }
    escapeAt(100);
    EXPECT_EQ(runPatrev(c.arguments), 1);
    EXPECT_EQ(simConsoleOutput(), c.output);
    EXPECT_EQ(simCurrentMode(), TextMode);
    EXPECT_EQ(setsAGraphicsMode(), c.graphicsModeSet);
    EXPECT_LT(simPaletteLoads(), 100u);
    const std::vector<PortWrite> writes = com1Writes();
    if (c.comOpened) {
        // Opened, and not closed on the way out: IER is written only by the close.
        ASSERT_GE(writes.size(), openSequence.size());
        EXPECT_EQ(std::vector<PortWrite>(writes.begin(), writes.begin() + 7), openSequence);
        for (size_t i = openSequence.size(); i < writes.size(); ++i) {
            EXPECT_NE(writes[i].port, Com1 + UART_IER) << i;
        }
    } else {
        EXPECT_TRUE(writes.empty());
    }
    if (c.graphicsModeSet) {
        EXPECT_EQ(simBiosLog().back().ax, VBE_SET_MODE);
        EXPECT_EQ(simBiosLog().back().bx, TextMode);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fatal, FatalExits,
    testing::Values(FatalCase{"NoCom1",
                              [](SimConfig &c) { c.comTable[0] = 0; },
                              {},
                              "",
                              "Non existing port !",
                              false,
                              false},
                    FatalCase{"NoVbe",
                              [](SimConfig &c) { c.vbePresent = false; },
                              {},
                              "",
                              "No VESA VBE detected\n",
                              true,
                              false},
                    FatalCase{"NoModeOfTheRequestedResolution",
                              standard,
                              {"-width", "800"},
                              "",
                              "Attemp to switch to non-supported video mode\n",
                              true,
                              false},
                    FatalCase{"IllegalPatternAtTheFirstDraw",
                              standard,
                              {"-pattern", "9"},
                              "",
                              std::string("Illegal pattern type: 9\n") + usageText,
                              true,
                              true},
                    FatalCase{"NegativePattern",
                              standard,
                              {"-pattern", "-1"},
                              "",
                              std::string("Illegal pattern type: -1\n") + usageText,
                              true,
                              true},
                    FatalCase{"RemoteResolutionWithoutMode",
                              [](SimConfig &c) {
                                  std::vector<SimModeSpec> kept;
                                  for (const SimModeSpec &mode : c.modes) {
                                      if (mode.xResolution != 1280) {
                                          kept.push_back(mode);
                                      }
                                  }
                                  c.modes = kept;
                              },
                              {},
                              "height 1024\rdraw\r",
                              "Attemp to switch to non-supported video mode\n",
                              true,
                              true},
                    FatalCase{"RemoteIllegalPattern",
                              standard,
                              {},
                              "pattern 8\rdraw\r",
                              std::string("Illegal pattern type: 8\n") + usageText,
                              true,
                              true}),
    [](const testing::TestParamInfo<FatalCase> &info) { return std::string(info.param.name); });

TEST(StartUpAndShutDown, NoCom1EndsBeforeAnyVbeCall) {
    SimConfig config;
    config.comTable[0] = 0;
    simReset(config);
    EXPECT_EQ(runPatrev({}), 1);
    // Only the mode was saved: the port is selected before the display is looked at.
    EXPECT_EQ(biosFunctions(), std::vector<uint16_t>{VBE_CURRENT_MODE});
}

TEST(StartUpAndShutDown, NoVbeEndsWithoutARestoreAfterTheLineWasOpened) {
    SimConfig config;
    config.vbePresent = false;
    simReset(config);
    EXPECT_EQ(runPatrev({}), 1);
    EXPECT_EQ(biosFunctions(), (std::vector<uint16_t>{VBE_CURRENT_MODE, VBE_CONTROLLER_INFO}));
}

TEST(StartUpAndShutDown, IllegalPatternWritesNoPixel) {
    simReset(SimConfig{});
    EXPECT_EQ(runPatrev({"-pattern", "9"}), 1);
    // The first pixel of a mode always moves the window: no 4F05h call, no pixel.
    for (const uint16_t function : biosFunctions()) {
        EXPECT_NE(function, VBE_WINDOW_CONTROL);
    }
    EXPECT_EQ(simPaletteLoads(), 2u);
}

// However the run ends while phase 1 holds the trigger line at 255, the simulated PC leaves it
// at 0 afterwards, outside the trace: the program's last byte stays 255 there.
struct RestCase {
    const char *name;
    std::vector<std::string> arguments;
    std::string serial;  // arrives in phase 1
    int status;
};

void PrintTo(const RestCase &c, std::ostream *out) {
    *out << c.name;
}

class TriggerAtRest : public testing::TestWithParam<RestCase> {};

TEST_P(TriggerAtRest, TheLineEndsAtZeroWhateverEndedTheRun) {
    const RestCase &c = GetParam();
    simReset(SimConfig{});
    std::vector<std::string> arguments = {"-period", "10"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    // phase 1 shows from the loop's eleventh frame, two start-up loads before the loop
    if (!c.serial.empty()) {
        serialAt(13, c.serial);
    }
    escapeAt(20);
    EXPECT_EQ(runPatrev(arguments), c.status);
    uint8_t last = 0;
    for (const SimTraceEntry &entry : simTrace()) {
        if (entry.kind == SimTraceEntry::TriggerWrite) {
            last = entry.value;
        }
    }
    EXPECT_EQ(last, 255);
    EXPECT_EQ(simTriggerLine(), 0);
}

INSTANTIATE_TEST_SUITE_P(Endings, TriggerAtRest,
                         testing::Values(RestCase{"Escape", {}, "", 0},
                                         RestCase{"FatalRemoteDraw", {}, "pattern 8\rdraw\r", 1}),
                         [](const testing::TestParamInfo<RestCase> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
