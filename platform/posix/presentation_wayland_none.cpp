// Built where wayland-protocols or wayland-scanner is not: no presentation feedback.
#include "platform/posix/presentation_clock.h"

bool waylandFeedbackStart(wl_display *, wl_surface *, double) {
    return false;
}

void waylandFeedbackBeforeFlip(uint64_t) {}

void waylandFeedbackStop() {}
