// Built where libwayland-client is not: the Wayland display behind XWayland cannot be asked.
#include "platform/desktop/display_system.h"

bool xwaylandOutputs(std::vector<WaylandOutput> &found) {
    found.clear();
    return false;
}
