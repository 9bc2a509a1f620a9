// Palette loads on the Linux PC with a real GL context (a private Xvfb, Mesa's software renderer):
// a phase change must upload the palette and leave the image alone; a changed image goes up
// once, at the next load; what shows is the image through the DAC just loaded.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/desktop/host.h"
#include "platform/pc.h"
#include "platform/pc_hardware.h"
#include "tests/host/xvfb_harness.h"

// SDL's D-Bus library keeps blocks to the end, as in the patrev runs' suppressions.
extern "C" const char *__lsan_default_suppressions() {  // NOLINT(bugprone-reserved-identifier)
    return "leak:libdbus-1.so\n";
}

namespace {

const uint16_t Mode1024x768 = 0x105;
const int16_t Width = 1024;
const int16_t Height = 768;

void biosCall(uint16_t ax, uint16_t bx, uint16_t cx, void *esdi) {
    VideoBiosRegs regs = {ax, bx, cx, 0, esdi};
    videoBiosCall(regs);
}

void loadPalette(uint8_t (&entries)[5][4]) {
    biosCall(VBE_PALETTE_DATA, VBE_PALETTE_SET_RETRACE, 5, entries);
}

// Colour of the screen pixel at (x, y): red, green, blue.
uint32_t shownAt(const RgbImage &shot, int x, int y) {
    const uint8_t *p = &shot.rgb[(static_cast<size_t>(y) * shot.width + x) * 3];
    return (static_cast<uint32_t>(p[0]) << 16) | (p[1] << 8) | p[2];
}

TEST(GpuPalette, APhaseChangeUploadsThePaletteAndConvertsNothing) {
    XvfbServer server(Width, Height);
    ASSERT_TRUE(server.running());
    setenv("DISPLAY", server.display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    // no GL threads left at exit for the leak checker to stop (see the window tests)
    setenv("LP_NUM_THREADS", "0", 1);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    HostSettings settings;
    settings.refreshHz = 100;
    settings.triggerFile = "/dev/null";
    hostStart(settings);
    biosCall(VBE_SET_MODE, Mode1024x768, 0, nullptr);
    // columns alternate 0 1 0 1 ..., bank by bank
    for (uint16_t bank = 0; bank < Width * Height / 0x10000; ++bank) {
        VideoBiosRegs move = {VBE_WINDOW_CONTROL, VBE_WINDOW_A, 0, bank, nullptr};
        videoBiosCall(move);
        writeVideoRun(0, 0x8000, 0, 1);
        writeVideoRun(0x8000, 0x8000, 0, 1);
    }
    // blue, green, red, 0; 6-bit values
    uint8_t phase0[5][4] = {{0, 0, 0, 0}, {63, 63, 63, 0}, {0}, {0}, {0}};
    uint8_t phase1[5][4] = {{0, 0, 63, 0}, {63, 0, 0, 0}, {0}, {0}, {0}};
    loadPalette(phase0);
    const HostStatistics before = hostStatistics();
    ASSERT_TRUE(before.gpuPalette) << "no GL context under Xvfb: is Mesa's software GL there?";
    EXPECT_EQ(before.imageUploads, 1u);
    for (int i = 0; i < 10; ++i) {
        loadPalette((i & 1) == 0 ? phase1 : phase0);
    }
    loadPalette(phase1);
    HostStatistics after = hostStatistics();
    EXPECT_EQ(after.paletteLoads - before.paletteLoads, 11u);
    EXPECT_EQ(after.imageUploads, before.imageUploads);
    EXPECT_EQ(after.conversions, 0u);
    RgbImage shot = server.capture();
    ASSERT_EQ(shot.width, Width);
    EXPECT_EQ(shownAt(shot, 0, 0), 0xFF0000u);  // index 0 through phase 1: red
    EXPECT_EQ(shownAt(shot, 1, 0), 0x0000FFu);  // index 1: blue
    EXPECT_EQ(shownAt(shot, 1023, 767), 0x0000FFu);

    // one byte of the image changed: it goes up with the next load, once
    VideoBiosRegs move = {VBE_WINDOW_CONTROL, VBE_WINDOW_A, 0, 0, nullptr};
    videoBiosCall(move);
    writeVideoByte(0, 1);
    loadPalette(phase1);
    loadPalette(phase0);
    after = hostStatistics();
    EXPECT_EQ(after.imageUploads, before.imageUploads + 1);
    shot = server.capture();
    EXPECT_EQ(shownAt(shot, 0, 0), 0xFFFFFFu);  // now index 1 through phase 0: white
    EXPECT_EQ(shownAt(shot, 2, 0), 0x000000u);
    biosCall(VBE_SET_MODE, 0x0003, 0, nullptr);
    hostStop();
}

}  // namespace
