// The display's own record of the frames patrev flipped (frame_clock.cpp): which clock timed
// them, when the display showed each one and its retrace counter there, or that it never showed
// it. The display system's side tells it from any thread (an event thread of its own, the frame
// thread after a flip); the frame thread and the report read it. Times are monotonicNs().
#ifndef PLATFORM_DESKTOP_FRAME_CLOCK_H
#define PLATFORM_DESKTOP_FRAME_CLOCK_H

#include <stdint.h>

#include <string>
#include <vector>

enum FrameClockKind {
    FrameClockFlipReturn,    // no record from the display: the return of patrev's own flip
    FrameClockX11Present,    // the Present extension's completion events
    FrameClockWayland,       // wp_presentation feedback
    FrameClockKms,           // the kernel's page-flip events
    FrameClockWindowsStats,  // DWM or DXGI frame statistics
};

// What the display says of a frame it showed.
const uint32_t FrameShownVsync = 1;     // the flip happened at a vertical blank
const uint32_t FrameShownHwClock = 2;   // the time is the hardware's, not the compositor's guess
const uint32_t FrameShownSequence = 4;  // sequence is the display's retrace counter

void frameClockBegin(FrameClockKind kind, const std::string &name, double periodNs);
// A window opened: its frames are timed by this clock ("X11 Present", ...). periodNs: the
// refresh period, for the misses of a clock that gives times but no counter. Frames flipped
// before and not yet confirmed are forgotten.
void frameClockFallBack(const std::string &why);
// The display gave no record after all: the flip's return times the frames from here, and the
// report says why.
void frameClockFlipping(uint64_t frame, int64_t nowNs);
// Frame thread, just before the flip call: the display's word of this frame may come before
// the call returns (frames are numbered as the palette loads).
void frameClockFlipped(uint64_t frame, int64_t returnNs);
// Frame thread: the flip of this frame returned at returnNs (after frameClockFlipping, or
// alone). Under FrameClockFlipReturn that is the frame's time.
const uint64_t FrameOldestFlipped = 0;
void frameClockShown(uint64_t frame, int64_t shownNs, uint64_t sequence, uint32_t flags);
// The display showed this frame, or, given FrameOldestFlipped, the oldest flipped frame not
// yet confirmed (a clock that knows only the order of its flips).
void frameClockNotShown(uint64_t frame);
// The display never showed this frame (discarded, skipped, replaced before a retrace); frame
// may be FrameOldestFlipped.
void frameClockCountFromHere();
// The first trigger byte: what came before is the start-up's.

bool frameClockStopped(int64_t nowNs, uint64_t &frame);
// Frame thread: the display stopped showing what patrev flips: frames not shown one after
// another for longer than a few, or no word of a flipped frame for a long time from a clock
// that had confirmed frames before. frame: the first frame the display did not show.

struct FrameClockMiss {
    uint64_t frame;     // the frame whose flip came late
    uint32_t retraces;  // retraces before it without a new picture, by the display's clock
};
struct FrameClockSummary {
    FrameClockKind kind;
    std::string name;         // the clock that timed the frames
    std::string fallbackWhy;  // why the display's own record was not used ("" when it was)
    uint64_t flipped;         // frames flipped since counting began
    uint64_t shown;           // of them, confirmed shown
    uint64_t notShown;        // of them, never shown
    uint64_t vsyncShown;      // shown with the display's word that it was at a vertical blank
    uint64_t hwClockShown;    // shown with the hardware's time
    uint64_t missedRetraces;  // between shown frames, by the display's counter or clock
    uint64_t intervals;       // between consecutive shown frames
    int64_t minIntervalNs;    // 0 without intervals
    int64_t maxIntervalNs;
    double meanIntervalNs;
    bool counterKnown;        // the display gave its retrace counter
    uint64_t counterAdvance;  // the counter's steps between consecutive shown frames, summed
    uint64_t framesAdvance;   // patrev's frames between the same frames: equal when each
                              // frame had a retrace of its own
    std::vector<uint64_t> notShownFrames;
    std::vector<FrameClockMiss> misses;
};
FrameClockSummary frameClockSummary();

#endif
