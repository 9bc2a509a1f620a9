// Built where libwayland-client is not: the Wayland display behind XWayland cannot be asked.
#include "platform/desktop/display_system.h"

std::string displayLossReason(SDL_Window *) {
    return "";
}

bool waylandOffersIdleInhibit(bool &offered) {
    offered = false;
    return false;
}

bool xwaylandOutputs(std::vector<WaylandOutput> &found) {
    found.clear();
    return false;
}
