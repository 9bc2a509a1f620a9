// The retraces a display's flips missed and drew, which both displays (the window and the
// console's own) keep alike and count from the first trigger byte on.
#ifndef PLATFORM_DESKTOP_FLIP_TALLY_H
#define PLATFORM_DESKTOP_FLIP_TALLY_H

#include <stdint.h>

#include <vector>

#include "platform/desktop/display.h"
#include "platform/desktop/retrace_clock.h"

struct FlipTally {
    uint64_t earlierMissed = 0;  // of the outputs before this one (a remote resolution change)
    uint64_t earlierDrawn = 0;
    uint64_t flipMissed = 0;  // where the flips themselves tell the retraces (vsync)
    uint64_t flipDrawn = 0;
    std::vector<MissedFrame> missedFrames;
    bool triggerSeen = false;
    uint64_t lateFlips = 0;
    int64_t latestFlipNs = 0;
};

bool flipTallyTriggerByte(FlipTally &tally, RetraceClock &clock);
// At the first trigger byte (true then, once) everything so far is dropped, the clock's own
// counts with it: what passed before it is the start-up's, not the stimulus's.

#endif
