// The tallies a display keeps of its flips.
#include "platform/desktop/flip_tally.h"

namespace {
const size_t MissedFramesReserved = 1024;  // no allocation in a run that misses a few
}  // namespace

bool flipTallyTriggerByte(FlipTally &tally, RetraceClock &clock) {
    if (tally.triggerSeen) {
        return false;
    }
    tally.triggerSeen = true;
    tally.earlierMissed = 0;
    tally.earlierDrawn = 0;
    clock.missed = 0;
    clock.drawn = 0;
    tally.flipMissed = 0;
    tally.flipDrawn = 0;
    tally.lateFlips = 0;
    tally.latestFlipNs = 0;
    tally.missedFrames.clear();
    tally.missedFrames.reserve(MissedFramesReserved);
    return true;
}
