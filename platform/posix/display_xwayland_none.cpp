// Built where libwayland-client is not: no Wayland display can be asked.
#include "platform/desktop/display_system.h"

std::string displayLossReason(SDL_Window *) {
    return "";
}

bool waylandOffersIdleInhibit(bool &offered) {
    offered = false;
    return false;
}

bool waylandOutputs(std::vector<WaylandOutput> &found) {
    found.clear();
    return false;
}
