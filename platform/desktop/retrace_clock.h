// The retrace clock and the flip grid: where retraces fall, without a display's vsync or with
// it. Pure arithmetic on nanoseconds of the monotonic clock (clock.h).
#ifndef PLATFORM_DESKTOP_RETRACE_CLOCK_H
#define PLATFORM_DESKTOP_RETRACE_CLOCK_H

#include <stdint.h>

// Stands in for a display without vsync. Retrace k falls at start + k / rate exactly, so a late
// frame never shifts the later ones.
struct RetraceClock {
    int64_t startNs;
    uint32_t milliHz;
    int64_t lastIndex;  // retrace of the last wait; -1 before the first
    uint64_t missed;    // retraces that passed without a wait for them
    uint64_t drawn;     // retraces that passed while the program drew
};

void retraceClockStart(RetraceClock &clock, uint32_t milliHz, int64_t nowNs);
int64_t retraceDeadline(const RetraceClock &clock, int64_t index);
// The time of retrace number index.
int64_t retraceClaimNext(RetraceClock &clock, int64_t nowNs);
// The first retrace strictly after nowNs: counts the ones skipped since the last claim, returns
// its time.
void retraceClockDrew(RetraceClock &clock, int64_t nowNs);
// The program drew since the last load: retraces that passed up to nowNs are the draw's (a
// phase lengthened by it), not missed ones.
void retraceClockFlipped(RetraceClock &clock, int64_t nowNs, bool drew);
// The flip of the last claim happened at nowNs: retraces that passed since the claimed one
// showed no new picture; they count as missed, or as the draw's when the flip shows a new image.

// Under vsync: each flip's time placed on the grid of retraces, never an interval rounded on
// its own, so that many flips a little more than a period apart add up to the retraces they
// lost. The grid starts at the first flip and follows the earliest returns; a flip may return up
// to three quarters of a period after its retrace.
struct FlipGrid {
    double periodNs;    // the reported rate's
    double anchorNs;    // the earliest return from the last flip's retrace, as the flips place it
    int64_t lastIndex;  // the retrace of the last flip; -1 before the first
};
void flipGridStart(FlipGrid &grid, uint32_t milliHz);
int64_t flipGridPlace(FlipGrid &grid, int64_t flipNs);
// The retraces that passed without a new picture since the previous flip (0 for the first).

void sleepUntilNs(int64_t deadlineNs);
// Returns no earlier than deadlineNs (sleeps, then spins the last stretch).

#endif
