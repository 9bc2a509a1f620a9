// The display's record of the flips, as each display system's side feeds it.
#include "platform/desktop/frame_clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// Feeds made-up flips and the display's answers to the frame clock, then checks its summary and
// its verdict on whether the display has stopped showing frames. The clock's state lives behind
// free functions and is shared by all the tests, so each scenario starts it again with
// frameClockBegin, marks where counting starts, reports flips and answers, and only then reads the
// results. Times are computed nanoseconds passed in as arguments, so nothing here waits.
const int64_t Period = 16666667;  // 60 Hz

// Drops what an earlier scenario left and counts from the very next flip. A test that needs
// start-up frames calls the two steps apart, with flips between them.
void beginCounting(FrameClockKind kind, double periodNs = Period) {
    frameClockBegin(kind, "test clock", periodNs);
    frameClockCountFromHere();
}

// Each frame flipped at its own time and then told: shown at a retrace (0: not shown).
struct Told {
    uint64_t frame;
    uint64_t retrace;
};

// Every frame is answered before the next is flipped, so no more than one is ever waiting. Tests
// that need several waiting at once call the clock directly.
void flipAndTell(const std::vector<Told> &told, uint32_t flags) {
    for (const Told &t : told) {
        frameClockFlipped(t.frame, static_cast<int64_t>(t.frame) * Period);
        if (t.retrace == 0) {
            frameClockNotShown(t.frame);
        } else {
            // The fixed 1000 ns cancels out between frames, which leaves intervals of whole
            // periods. The retrace is passed as the counter even when the flags lack
            // FrameShownSequence, and the clock must then ignore it.
            frameClockShown(t.frame, static_cast<int64_t>(t.retrace) * Period + 1000, t.retrace,
                            flags);
        }
    }
}

TEST(FrameClock, MissesNotShownFramesAndTheCounterByTheDisplaysRecord) {
    struct Case {
        const char *name;
        uint32_t flags;
        std::vector<Told> told;
        uint64_t shown;
        std::vector<uint64_t> notShown;
        std::vector<FrameClockMiss> misses;
        // Both advances run from the first shown frame to the last. With frame 3 late, the counter
        // goes from 101 to 106, which is 5, while the frames go from 1 to 4, which is 3: the
        // difference is the 2 retraces missed. Frames never shown still use up their retrace, so
        // 101 to 105 over frames 1 to 5 is no miss.
        uint64_t counterAdvance;
        uint64_t framesAdvance;
    };
    const uint32_t Counter = FrameShownVsync | FrameShownSequence;
    const Case cases[] = {
        {"every frame at its own retrace",
         Counter,
         {{1, 101}, {2, 102}, {3, 103}, {4, 104}},
         4,
         {},
         {},
         3,
         3},
        {"two retraces lost before frame 3",
         Counter,
         {{1, 101}, {2, 102}, {3, 105}, {4, 106}},
         4,
         {},
         {{3, 2}},
         5,
         3},
        {"frames 2 and 4 never shown",
         Counter,
         {{1, 101}, {2, 0}, {3, 103}, {4, 0}, {5, 105}},
         3,
         {2, 4},
         {},
         4,
         4},
        // a clock with times but no counter: the misses from the intervals and the period
        {"times only", FrameShownVsync, {{1, 101}, {2, 102}, {3, 104}}, 3, {}, {{3, 1}}, 0, 0},
    };
    for (const Case &c : cases) {
        beginCounting(FrameClockWayland);
        flipAndTell(c.told, c.flags);
        FrameClockSummary summary = frameClockSummary();
        EXPECT_EQ(summary.kind, FrameClockWayland) << c.name;
        EXPECT_EQ(summary.flipped, c.told.size()) << c.name;
        EXPECT_EQ(summary.shown, c.shown) << c.name;
        EXPECT_EQ(summary.vsyncShown, c.shown) << c.name;
        EXPECT_EQ(summary.notShownFrames, c.notShown) << c.name;
        EXPECT_EQ(summary.notShown, c.notShown.size()) << c.name;
        // Stops the test on a different size, as the loop below indexes both lists.
        ASSERT_EQ(summary.misses.size(), c.misses.size()) << c.name;
        for (size_t i = 0; i < c.misses.size(); ++i) {
            EXPECT_EQ(summary.misses[i].frame, c.misses[i].frame) << c.name;
            EXPECT_EQ(summary.misses[i].retraces, c.misses[i].retraces) << c.name;
        }
        EXPECT_EQ(summary.counterKnown, (c.flags & FrameShownSequence) != 0) << c.name;
        EXPECT_EQ(summary.counterAdvance, c.counterAdvance) << c.name;
        EXPECT_EQ(summary.framesAdvance, c.framesAdvance) << c.name;
        uint64_t stoppedAt = 0;
        EXPECT_FALSE(frameClockStopped(0, stoppedAt)) << c.name;
    }
}

TEST(FrameClock, AClockThatKnowsOnlyTheOrderConfirmsTheOldestFlippedFrame) {
    beginCounting(FrameClockX11Present);
    frameClockFlipped(7, 0);
    frameClockFlipped(8, Period);
    frameClockFlipped(9, 2 * Period);
    // The three answers fall to frames 7, 8 and 9 in turn. Frame 8's place is kept, so the
    // counter's step from 50 to 52 matches the step from 7 to 9.
    frameClockShown(FrameOldestFlipped, 10, 50, FrameShownSequence);
    frameClockNotShown(FrameOldestFlipped);
    frameClockShown(FrameOldestFlipped, 2 * Period + 10, 52, FrameShownSequence);
    FrameClockSummary summary = frameClockSummary();
    EXPECT_EQ(summary.shown, 2u);
    EXPECT_EQ(summary.notShownFrames, std::vector<uint64_t>{8});
    EXPECT_TRUE(summary.misses.empty());  // two frames, two retraces
    EXPECT_EQ(summary.counterAdvance, 2u);
    EXPECT_EQ(summary.framesAdvance, 2u);

    // the word may come while the flip call has not yet returned
    frameClockFlipping(10, 3 * Period);
    // Frame 10 is already waiting since its flip began, so it takes this answer. The flip's return
    // that follows must count it as flipped without making it wait again.
    frameClockShown(FrameOldestFlipped, 3 * Period + 10, 53, FrameShownSequence);
    frameClockFlipped(10, 3 * Period + 20);
    summary = frameClockSummary();
    EXPECT_EQ(summary.shown, 3u);
    EXPECT_EQ(summary.flipped, 4u);
    EXPECT_EQ(summary.counterAdvance, 3u);
}

TEST(FrameClock, FramesFlippedBeforeTheFirstTriggerAreTheStartUps) {
    frameClockBegin(FrameClockWayland, "test clock", Period);
    frameClockFlipped(1, 0);
    frameClockFlipped(2, Period);
    frameClockCountFromHere();
    frameClockFlipped(3, 2 * Period);
    // Answers for frames 1 and 2 arrive after counting began, but the moment of the flip decides:
    // neither the discard nor the showing may enter the summary.
    frameClockNotShown(1);
    frameClockShown(2, 2 * Period, 0, 0);
    frameClockNotShown(3);
    FrameClockSummary summary = frameClockSummary();
    EXPECT_EQ(summary.notShownFrames, std::vector<uint64_t>{3});
    EXPECT_EQ(summary.shown, 0u);
}

TEST(FrameClock, ALaterFrameConfirmedFirstLeavesTheEarlierOnesNotShown) {
    beginCounting(FrameClockKms);
    frameClockFlipped(1, 0);
    frameClockFlipped(2, Period);
    frameClockFlipped(3, 2 * Period);
    // Frame 3's answer settles 1 and 2 as not shown, so the late word for 2 finds nothing waiting
    // and shown stays at 1.
    frameClockShown(3, 3 * Period, 3, FrameShownSequence);
    frameClockShown(2, 3 * Period, 3, FrameShownSequence);  // too late: no longer waiting
    FrameClockSummary summary = frameClockSummary();
    EXPECT_EQ(summary.shown, 1u);
    EXPECT_EQ(summary.notShownFrames, (std::vector<uint64_t>{1, 2}));
}

TEST(FrameClock, ADisplayThatStopsShowingIsToldAtTheFirstFrameItDidNotShow) {
    // a burst of frames discarded by a busy compositor, then one shown: it goes on
    beginCounting(FrameClockWayland);
    flipAndTell({{1, 101}, {2, 102}}, FrameShownSequence);
    uint64_t stoppedAt = 0;
    // Eighteen discards in a row are too few for a stop, and the shown frame 21 must end the run:
    // the later stop is dated from frame 22, not from 3.
    for (uint64_t frame = 3; frame <= 20; ++frame) {
        flipAndTell({{frame, 0}}, 0);
    }
    flipAndTell({{21, 121}}, FrameShownSequence);
    EXPECT_FALSE(frameClockStopped(0, stoppedAt));

    // frames discarded one after another for half a second: 30 at 60 Hz
    for (uint64_t frame = 22; frame < 22 + 30; ++frame) {
        flipAndTell({{frame, 0}}, 0);
        EXPECT_FALSE(frameClockStopped(0, stoppedAt)) << frame;
    }
    // Frame 52 is flipped 30 periods after frame 22, 500000010 ns, the first to reach half a
    // second. Frame 51 was at 483333343 ns.
    flipAndTell({{52, 0}}, 0);
    EXPECT_TRUE(frameClockStopped(0, stoppedAt));
    EXPECT_EQ(stoppedAt, 22u);

    // a clock that confirmed frames and then falls silent
    beginCounting(FrameClockX11Present);
    flipAndTell({{1, 101}}, FrameShownSequence);
    frameClockFlipped(2, 2 * Period);
    // Silence is measured from the flip of the waiting frame to the time passed in: one second is
    // still tolerated, two are not.
    EXPECT_FALSE(frameClockStopped(2 * Period + 1000000000, stoppedAt));
    EXPECT_TRUE(frameClockStopped(2 * Period + 2000000000, stoppedAt));
    EXPECT_EQ(stoppedAt, 2u);

    // silent from the start: no record to go by, nothing said to have stopped
    beginCounting(FrameClockX11Present);
    frameClockFlipped(1, 0);
    EXPECT_FALSE(frameClockStopped(10000000000, stoppedAt));
}

TEST(FrameClock, AFallBackTimesByTheFlipsReturnAndSaysWhy) {
    beginCounting(FrameClockX11Present);
    frameClockFallBack("the X server sent no completion events");
    frameClockFlipped(1, 0);
    // Were this answer taken, the counter would become known and the first interval would start at
    // 5 instead of 0.
    frameClockShown(1, 5, 1, FrameShownSequence);  // ignored: the clock is the flip's return
    frameClockFlipped(2, Period);
    frameClockFlipped(3, 3 * Period);
    FrameClockSummary summary = frameClockSummary();
    EXPECT_EQ(summary.kind, FrameClockFlipReturn);
    EXPECT_EQ(summary.name, "the flip's return");
    EXPECT_EQ(summary.fallbackWhy, "the X server sent no completion events");
    // Each flip counts as shown at its own return: times 0, one period and three periods give two
    // intervals, of one and two periods.
    EXPECT_EQ(summary.shown, 3u);
    EXPECT_EQ(summary.vsyncShown, 0u);  // never a vsync it did not see
    EXPECT_EQ(summary.intervals, 2u);
    EXPECT_EQ(summary.minIntervalNs, Period);
    EXPECT_EQ(summary.maxIntervalNs, 2 * Period);
    EXPECT_FALSE(summary.counterKnown);
    uint64_t stoppedAt = 0;
    EXPECT_FALSE(frameClockStopped(10000000000, stoppedAt));
}
}  // namespace
