// What the display needs of the operating system's window system: the display's loss, where a
// window really is, the scale of a Wayland output behind XWayland. One implementation per
// system (platform/posix/display_lost_x11.cpp with display_xwayland.cpp or
// display_xwayland_none.cpp; platform/windows/display_windows.cpp).
#ifndef PLATFORM_DESKTOP_DISPLAY_SYSTEM_H
#define PLATFORM_DESKTOP_DISPLAY_SYSTEM_H

#include <stdint.h>

#include <string>
#include <vector>

struct SDL_Window;

void displayWatchForLoss();
// Once the video subsystem is up: a lost connection to the display ends the run (through
// runDisplayEnds), where SDL's own events would not tell it.
bool windowManagerRuns(SDL_Window *window);
// A window manager looks after the window system's windows (X11: one announces itself on the
// root window); false where none does or it cannot be told.
std::string displayLossReason(SDL_Window *window);
// Why the connection to the display ended, where the window system says ("" where it does not).
bool windowPlaceOnScreen(SDL_Window *window, int &x, int &y, int &width, int &height);
// Where the window system really has the window; false when it cannot say (SDL's own answer,
// where it asked for the window, is then used).
bool screenSizeOnSystem(SDL_Window *window, int &width, int &height);
// The size of the screen the window system puts the window on (X11's root window, which follows
// a mode change even where no window manager tells SDL of it); false when it cannot say.
bool xServerIsXwayland();
// The X server named by DISPLAY says it is XWayland (its own extension, from Xwayland 23.1 on).

bool presentationClockStart(SDL_Window *window, double periodNs);
// The display system's own record of the window's flips, fed to the frame clock
// (frame_clock.h) from here on: X11's Present completion events, Wayland's presentation
// feedback. false where it has none (the frame clock then times by the flip's return); true
// also where it told the frame clock why it times by the flip's return (Windows' DWM).
void presentationClockBeforeFlip(uint64_t frame);
// Frame thread, just before the flip that shows this frame.
void presentationClockStop();
// Before the window is destroyed; waits for nothing the display server must answer.

struct WaylandOutput {
    int32_t scale;
    int32_t width;  // the current mode in pixels, as the output is turned
    int32_t height;
};
bool waylandOutputs(std::vector<WaylandOutput> &found);
// The outputs of the Wayland display named by WAYLAND_DISPLAY; false when it cannot be asked
// (always where there is no Wayland).
bool waylandOffersIdleInhibit(bool &offered);
// Whether the Wayland display named by WAYLAND_DISPLAY lets a client keep its outputs from
// blanking (idle inhibit); false when it cannot be asked.

#endif
