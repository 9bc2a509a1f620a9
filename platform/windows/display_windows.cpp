// The display's system side on Windows: SDL's own window events tell everything patrev needs.
// A display that goes away (a monitor unplugged, a remote session closed) arrives as SDL's
// window and display events, which the display already handles; where SDL put the window is
// where it is; and there is no Wayland, so the mode is what SDL reports.
#include "platform/desktop/display_system.h"

void displayWatchForLoss() {}

bool windowPlaceOnScreen(SDL_Window *, int &, int &, int &, int &) {
    return false;
}

bool windowManagerRuns(SDL_Window *) {
    return true;
}

std::string displayLossReason(SDL_Window *) {
    return "";
}

bool screenSizeOnSystem(SDL_Window *, int &, int &) {
    return false;
}

bool xServerIsXwayland() {
    return false;
}

bool waylandOffersIdleInhibit(bool &offered) {
    offered = false;
    return false;
}

bool waylandOutputs(std::vector<WaylandOutput> &found) {
    found.clear();
    return false;
}

// DWM's frame statistics (DwmGetCompositionTimingInfo) and DXGI's are not asked: SDL's GL or
// Direct3D swap hides the swap chain, and Wine answers neither. The flip's return times the
// frames, and the report says so.
bool presentationClockStart(SDL_Window *, double) {
    return false;
}

void presentationClockBeforeFlip(uint64_t) {}

void presentationClockStop() {}
