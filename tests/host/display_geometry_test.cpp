// What "1:1 at the centre" rests on, compared between the window's opening and later.
#include <gtest/gtest.h>

#include <string>

#include "platform/desktop/display_truth.h"

namespace {
// Takes a 1280x1024 window that fills its output as the baseline, makes one change to a copy per
// table row, and asks geometryChanged how the two differ. Each row is judged twice, as a
// full-screen window and as a preview, since a preview tolerates every change in the table but the
// resize. The baseline is built anew for each comparison, so no row can affect another.
WindowGeometry opened() {
    // The zeroing also sets windowX and windowY, which are not assigned below: the window's
    // expected (0,0) comes from here.
    WindowGeometry geometry = {};
    geometry.drawableWidth = 1280;
    geometry.drawableHeight = 1024;
    geometry.windowWidth = 1280;
    geometry.windowHeight = 1024;
    geometry.bounds = {0, 0, 1280, 1024};
    geometry.modeWidth = 1280;
    geometry.modeHeight = 1024;
    geometry.orientation = SDL_ORIENTATION_LANDSCAPE;
    geometry.screenWidth = 1280;
    geometry.screenHeight = 1024;
    return geometry;
}

TEST(DisplayGeometry, AChangeThatMovesCropsOrScalesThePictureIsTold) {
    struct Case {
        const char *name;
        void (*change)(WindowGeometry &);
        bool fullScreenChanged;
        bool windowedChanged;  // a preview may be moved, never resized
        const char *told;
    };
    const Case cases[] = {
        {"nothing", [](WindowGeometry &) {}, false, false, ""},
        {"window moved", [](WindowGeometry &g) { g.windowX = 10; }, true, false,
         "the window is 1280x1024 at (10,0), not 1280x1024 at (0,0)"},
        {"window resized",
         [](WindowGeometry &g) {
             // Window and drawable shrink together, yet the expected text speaks only of the
             // pixels drawn, so that difference has to win over the window's size.
             g.windowWidth = 1024;
             g.drawableWidth = 1024;
         },
         true, true, "the window draws 1024x1024 pixels, not 1280x1024"},
        {"mode changed",
         [](WindowGeometry &g) {
             g.modeWidth = 1024;
             g.modeHeight = 768;
         },
         true, false, "the output's mode is 1024x768, not 1280x1024"},
        {"screen made smaller with no window manager to follow",
         [](WindowGeometry &g) {
             g.screenWidth = 1024;
             g.screenHeight = 768;
         },
         true, false, "the screen is 1024x768, not 1280x1024"},
        {"screen's mode no longer readable",
         [](WindowGeometry &g) {
             // Zero stands for a mode that could not be read, and must not be told as a 0x0
             // screen.
             g.screenWidth = 0;
             g.screenHeight = 0;
         },
         true, false, "the screen's mode cannot be read any more (it was 1280x1024)"},
        {"output turned", [](WindowGeometry &g) { g.orientation = SDL_ORIENTATION_PORTRAIT; }, true,
         false, "the output was turned"},
        {"output moved", [](WindowGeometry &g) { g.bounds.x = 1920; }, true, false,
         "the output is 1280x1024 at (1920,0), not 1280x1024 at (0,0)"},
    };
    for (const Case &c : cases) {
        WindowGeometry now = opened();
        c.change(now);
        std::string what;
        EXPECT_EQ(geometryChanged(opened(), now, false, what), c.fullScreenChanged) << c.name;
        EXPECT_EQ(what, c.told) << c.name;
        std::string windowedWhat;
        EXPECT_EQ(geometryChanged(opened(), now, true, windowedWhat), c.windowedChanged) << c.name;
    }
}
}  // namespace
