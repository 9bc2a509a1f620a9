// Faults injected on the simulated PC: a sender that ignores RTS, UART overruns, a BIOS that
// refuses the mode set or the palette load, small video windows with padded lines, a COM
// table without COM1, extended keys and key bursts, 0 bytes on the line.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "patrev/loop.h"
#include "platform/sim/sim.h"
#include "tests/hardening/observed_run.h"

namespace {

struct Frame {
    uint8_t dac[15];
    int trigger;
};

// Loads followed by their trigger write: the loop's frames, in order.
std::vector<Frame> loopFrames() {
    std::vector<Frame> frames;
    const std::vector<SimTraceEntry> &trace = simTrace();
    for (size_t i = 0; i + 1 < trace.size(); ++i) {
        if (trace[i].kind == SimTraceEntry::PaletteLoad &&
            trace[i + 1].kind == SimTraceEntry::TriggerWrite) {
            Frame frame;
            std::copy(trace[i].dac, trace[i].dac + 15, frame.dac);
            frame.trigger = trace[i + 1].value;
            frames.push_back(frame);
        }
    }
    return frames;
}

std::string triggerLetters(const std::vector<Frame> &frames) {
    std::string letters;
    for (const Frame &frame : frames) {
        letters += frame.trigger == 255 ? '1' : (frame.trigger == 0 ? '0' : '?');
    }
    return letters;
}

void at(uint32_t loads, std::function<void()> action) {
    simAtLoads(loads, std::move(action));
}

void escapeAt(uint32_t loads) {
    at(loads, [] { simPressKey(EscapeByte); });
}

const uint8_t onsetCounter[12] = {63, 63, 63, 0, 0, 0, 63, 63, 63, 0, 0, 0};

// ---------------------------------------------------------------------------------------------
// The serial line.

TEST(SerialFaults, SenderIgnoringRtsDuringALongDrawLosesBytesButLaterCommandsWork) {
    SimConfig config = cheapMachine();
    config.senderHonoursRts = false;
    config.pixelWriteNs = 200000;  // 100 pixels between polls outlast the 16-byte FIFO
    simReset(config);
    std::string flood = "pattern 2\rdraw\r";
    for (int i = 0; i < 300; ++i) {
        flood += "period 20\r";
    }
    at(3, [flood] { simSendSerial(flood); });
    // A leading line end closes whatever the lost bytes left half collected.
    at(700, [] { simSendSerial("\rperiod 30\rmode 1\r"); });
    escapeAt(760);
    const int status = runObserved({"-width", "320", "-height", "200", "-period", "5"});

    EXPECT_EQ(status, 0);
    EXPECT_EQ(simConsoleOutput(), "");
    EXPECT_GT(simSerialBytesLost(), 0u) << "the fault was not injected";
    EXPECT_TRUE(ringConsistent());
    EXPECT_EQ(simOutOfFrameWrites(), 0u);
    EXPECT_EQ(observedSetup.pattern, 2);
    EXPECT_EQ(observedSetup.period, 30);
    EXPECT_EQ(observedSetup.mode, 1);
    const std::vector<Frame> frames = loopFrames();
    ASSERT_FALSE(frames.empty());
    // The last frames run onset/offset: phase 0 shows the fine checkerboard.
    const Frame &last = frames.back();
    EXPECT_EQ(last.trigger, 0);
    EXPECT_TRUE(std::equal(onsetCounter, onsetCounter + 12, last.dac));
}

TEST(SerialFaults, OverrunsInTheMiddleOfCommandLinesSpoilOnlyThoseLines) {
    SimConfig config = cheapMachine();
    config.pixelWriteNs = 1000000;  // 100 ms between polls: 16 bytes kept, the rest overrun
    simReset(config);
    // The fixcolor lines arrive while the full draw polls; most lose bytes in their middle.
    std::string lines = "size 9\rdraw\r";
    for (int i = 0; i < 40; ++i) {
        lines += "fixcolor 2\r";
    }
    at(3, [lines] { simSendSerial(lines); });
    // Sent after the draw: a line end closes the spoiled remains, then a whole line.
    at(400, [] { simSendSerial("\rperiod 17\r"); });
    escapeAt(460);
    const int status = runObserved({"-width", "320", "-height", "200"});

    EXPECT_EQ(status, 0);
    EXPECT_GT(simSerialBytesLost(), 0u) << "the fault was not injected";
    EXPECT_TRUE(ringConsistent());
    EXPECT_EQ(observedSetup.size, 9);
    // A spoiled line is ignored or still reads fixcolor 2: no other value can come of it.
    EXPECT_TRUE(observedSetup.fixcolor == 4 || observedSetup.fixcolor == 2);
    EXPECT_EQ(observedSetup.period, 17);
    EXPECT_EQ(observedSetup.mode, 0);
}

TEST(SerialFaults, ARunOfZeroBytesBehindAFullLineStaysInsideTheCommandLine) {
    simReset(cheapMachine());
    // 29 characters, then 0 bytes: they count towards the line but end no line, and the
    // collection behind them must not run past the 32 bytes of the command line.
    const std::string full = "m" + std::string(28, 'x');
    at(3, [full] { simSendSerial(full + std::string(4, '\0') + "ode 1\r"); });
    at(20, [] { simSendSerial("\rperiod 9\r"); });
    escapeAt(40);
    const int status = runObserved({"-width", "320", "-height", "200"});

    EXPECT_EQ(status, 0);
    EXPECT_EQ(observedSetup.mode, 0) << "text from an earlier line was executed";
    EXPECT_EQ(observedSetup.period, 9);
}

// ---------------------------------------------------------------------------------------------
// The video BIOS.

TEST(BiosFaults, ARefusedModeSetIsNotExaminedAndTheRunGoesOn) {
    SimConfig config = cheapMachine();
    config.refuseModeSet = true;
    simReset(config);
    escapeAt(12);
    const int status = runObserved({"-width", "320", "-height", "200", "-period", "3"});

    EXPECT_EQ(status, 0);
    EXPECT_EQ(simConsoleOutput(), "");
    EXPECT_EQ(simCurrentMode(), 0x0003);
    // Ten frames after the two start-up loads, three per phase from phase 0.
    EXPECT_EQ(triggerLetters(loopFrames()), "0001110001");
}

TEST(BiosFaults, ARefusedPaletteLoadStillPacesTheFramesAtTheRetrace) {
    SimConfig config = cheapMachine();
    config.refusePaletteLoad = true;
    simReset(config);
    escapeAt(12);
    const int status = runObserved({"-width", "320", "-height", "200", "-period", "2"});

    EXPECT_EQ(status, 0);
    EXPECT_EQ(triggerLetters(loopFrames()), "0011001100");
    std::vector<uint64_t> loadTimes;
    for (const SimTraceEntry &entry : simTrace()) {
        if (entry.kind == SimTraceEntry::PaletteLoad) {
            loadTimes.push_back(entry.timeNs);
        }
    }
    ASSERT_EQ(loadTimes.size(), 12u);
    for (size_t i = 3; i < loadTimes.size(); ++i) {
        const double gap = static_cast<double>(loadTimes[i] - loadTimes[i - 1]);
        EXPECT_NEAR(gap, 1e9 / 60.0, 1.0) << "load " << i;
    }
    // Nothing reached the DAC: every frame shows what it held before the run.
    const std::vector<Frame> frames = loopFrames();
    for (const Frame &frame : frames) {
        EXPECT_TRUE(std::equal(frame.dac, frame.dac + 15, frames.front().dac));
    }
}

// Window granularity and line padding change where the bytes go, never the picture.
struct LayoutCase {
    uint16_t granularityKb;
    uint16_t bytesPerScanLine;
};

class VideoMemoryLayout : public ::testing::TestWithParam<LayoutCase> {};

std::vector<SimModeSpec> layoutModes(uint16_t granularityKb, uint16_t bytesPerScanLine) {
    std::vector<SimModeSpec> modes = smallModes();
    for (SimModeSpec &mode : modes) {
        mode.winGranularityKb = granularityKb;
        if (mode.xResolution == 640 && mode.bitsPerPixel == 8) {
            mode.bytesPerScanLine = bytesPerScanLine;
        }
    }
    return modes;
}

std::vector<uint8_t> checkerboardFrame(uint16_t granularityKb, uint16_t bytesPerScanLine) {
    SimConfig config = cheapMachine();
    config.modes = layoutModes(granularityKb, bytesPerScanLine);
    simReset(config);
    std::vector<uint8_t> frame;
    at(4, [&frame] { frame = simFrameIndices(); });
    escapeAt(4);
    EXPECT_EQ(runObserved({"-width", "640", "-height", "480"}), 0);
    EXPECT_EQ(simOutOfFrameWrites(), 0u);
    return frame;
}

TEST_P(VideoMemoryLayout, TheCheckerboardComesOutAsOnAPlainWindow) {
    const LayoutCase layout = GetParam();
    const std::vector<uint8_t> frame =
        checkerboardFrame(layout.granularityKb, layout.bytesPerScanLine);
    ASSERT_EQ(frame.size(), 640u * 480u);
    // Size 45 at 640 by 480: ox = 40, oy = 30; columns 0-4 and rows 0-14 form the corner
    // element; the disc of radius 5 sits on the centre.
    auto pixel = [&frame](int x, int y) { return frame[static_cast<size_t>(y) * 640 + x]; };
    EXPECT_EQ(pixel(0, 0), 0);
    EXPECT_EQ(pixel(1, 0), 1);
    EXPECT_EQ(pixel(4, 0), 0);
    EXPECT_EQ(pixel(5, 0), 3);
    EXPECT_EQ(pixel(0, 15), 3);
    EXPECT_EQ(pixel(1, 15), 2);
    EXPECT_EQ(pixel(5, 15), 0);
    EXPECT_EQ(pixel(639, 479), 0);  // column element 15, row element 11: bit 0, parity 0
    EXPECT_EQ(pixel(320, 240), 4);
    EXPECT_EQ(pixel(319, 239), 4);
    EXPECT_EQ(frame, checkerboardFrame(64, 640));
}

INSTANTIATE_TEST_SUITE_P(Hardening, VideoMemoryLayout,
                         ::testing::Values(LayoutCase{1, 640}, LayoutCase{1, 672},
                                           LayoutCase{4, 672}, LayoutCase{4, 1024},
                                           LayoutCase{64, 1024}));

// ---------------------------------------------------------------------------------------------
// The COM table.

TEST(ComTable, OnlyCom2ListedEndsBeforeTheVideoModeIsTouched) {
    SimConfig config = cheapMachine();
    config.comTable[0] = 0;
    config.comTable[1] = 0x2F8;
    simReset(config);
    const int status = runObserved({"-width", "320", "-height", "200"});

    EXPECT_EQ(status, 1);
    EXPECT_EQ(simConsoleOutput(), "Non existing port !");
    EXPECT_EQ(simCurrentMode(), 0x0003);
    for (const SimBiosCall &call : simBiosLog()) {
        EXPECT_NE(call.ax, 0x4F02) << "a mode was set";
    }
    EXPECT_EQ(simPaletteLoads(), 0u);
}

// ---------------------------------------------------------------------------------------------
// The keyboard.

TEST(KeyboardFaults, ExtendedKeysWhoseScanCodesSpellCommandsDoNothing) {
    simReset(cheapMachine());
    // F10, Insert, Home, NumLock and a scan code 2Bh read as the bytes 0 then 'D', 'R', 'G',
    // 'E' and '+': only the 0 is a key; the flush takes the scan code.
    const uint8_t scanCodes[] = {0x44, 0x52, 0x47, 0x45, 0x2B};
    uint32_t load = 4;
    for (const uint8_t code : scanCodes) {
        at(load, [code] { simPressExtendedKey(code); });
        load += 2;
    }
    escapeAt(load + 2);
    const int status = runObserved({"-width", "320", "-height", "200"});

    EXPECT_EQ(status, 0);
    EXPECT_EQ(observedSetup.fixsize, 2);  // 320 / 128
    EXPECT_EQ(observedSetup.redraw, RedrawFull) << "a fixation key was taken";
    const std::vector<Frame> frames = loopFrames();
    ASSERT_FALSE(frames.empty());
    const uint8_t magenta[3] = {63, 0, 63};
    EXPECT_TRUE(std::equal(magenta, magenta + 3, frames.back().dac + 12));
}

TEST(KeyboardFaults, ABurstWithinOneFrameHandlesItsFirstKeyAndLosesTheRest) {
    simReset(cheapMachine());
    at(5, [] {
        simPressKey('+');
        simPressKey('+');
        simPressKey('+');
    });
    at(8, [] {
        simPressKey('D');
        simPressKey(EscapeByte);  // typed behind D: flushed, the run goes on
    });
    at(11, [] { simPressKey('e'); });
    escapeAt(14);
    const int status = runObserved({"-width", "320", "-height", "200"});

    EXPECT_EQ(status, 0);
    EXPECT_EQ(simPaletteLoads(), 14u);
    EXPECT_EQ(observedSetup.fixsize, 3);
    EXPECT_EQ(savedFixsize, 3);
    EXPECT_EQ(observedSetup.redraw, RedrawFixation);
}

}  // namespace
