// Built where libxcb-present is not: no Present completion events.
#include "platform/posix/presentation_clock.h"

bool presentX11Start(_XDisplay *, unsigned long, double) {
    return false;
}

void presentX11BeforeFlip(uint64_t) {}

void presentX11Stop() {}
