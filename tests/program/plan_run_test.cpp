// The planner's settings run through the real patrev on the simulated PC: its command line is
// accepted, its remote lines switch a running patrev, and what patrev then shows, in pixels
// and in simulated time, is what the plan says it achieves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/program/program_fixture.h"
#include "tools/plan.h"

namespace {

struct Geometry {
    double widthCm, heightCm, distanceCm;
    int width, height;  // 0: the best that fits the display
    double hz;
    const char *protocol;
    int displayWidth = 0;  // a panel's native pixels; 0: the image fills the screen
    int displayHeight = 0;
};

const Geometry geometries[] = {
    {40, 30, 100, 1024, 768, 60, "reversal-large"},
    {36, 27, 70, 800, 600, 75, "reversal-small"},  // 37.5 frames per reversal
    {40, 30, 100, 1024, 768, 60, "onset-large"},
    {37.5, 30, 100, 1280, 1024, 144, "onset-small"},  // 28.8 and 57.6 frames
    // Panels: the image of patrev's table that fits, shown 1:1 at their centre.
    {53, 30, 100, 0, 0, 60, "reversal-large", 1920, 1080},
    {53, 30, 100, 0, 0, 120, "onset-small", 1920, 1080},
    {59.8, 33.6, 100, 0, 0, 144, "reversal-small", 2560, 1440},
    {53, 30, 100, 800, 600, 60, "onset-large", 1920, 1080},
};

Plan planFor(const Geometry &g) {
    PlanInput input;
    input.widthCm = g.widthCm;
    input.heightCm = g.heightCm;
    input.distanceCm = g.distanceCm;
    input.resolutionWidth = g.width;
    input.resolutionHeight = g.height;
    input.resolutionBest = g.width == 0;
    input.displayWidth = g.displayWidth;
    input.displayHeight = g.displayHeight;
    input.refreshHz = g.hz;
    EXPECT_TRUE(planTargetFor(g.protocol, input.target));
    Plan plan;
    std::string error;
    EXPECT_TRUE(makePlan(input, plan, error)) << error;
    return plan;
}

double achieved(const Plan &plan, const std::string &key) {
    for (const PlanRow &row : plan.rows) {
        if (row.key == key) {
            return row.achieved;
        }
    }
    ADD_FAILURE() << "no row " << key;
    return 0;
}

// One cycle of the loop's palettes under the plan: phase 0 first, then phase 1.
std::string cycleOf(const Plan &plan) {
    if (plan.mode == 0) {
        return repeated('R', plan.period) + repeated('P', plan.period);
    }
    return repeated('O', plan.period - plan.onsetwidth) + repeated('P', plan.onsetwidth);
}

int patternBit(const std::vector<uint8_t> &frame, int width, int x, int y) {
    return (frame[static_cast<size_t>(y) * width + x] >> 1) & 1;
}

// Elements start at the screen's centre and repeat every size pixels, across and down.
void expectElements(const std::vector<uint8_t> &frame, int width, int height, int size) {
    ASSERT_EQ(frame.size(), static_cast<size_t>(width) * height);
    const int cx = width / 2;
    const int cy = height / 2;
    ASSERT_LT(cx + size, width);
    ASSERT_LT(cy + size, height);
    EXPECT_NE(patternBit(frame, width, cx - 1, 0), patternBit(frame, width, cx, 0));
    EXPECT_NE(patternBit(frame, width, 0, cy - 1), patternBit(frame, width, 0, cy));
    for (int k = 1; k < size; ++k) {
        EXPECT_EQ(patternBit(frame, width, cx + k, 0), patternBit(frame, width, cx, 0)) << k;
        EXPECT_EQ(patternBit(frame, width, 0, cy + k), patternBit(frame, width, 0, cy)) << k;
    }
    EXPECT_NE(patternBit(frame, width, cx + size, 0), patternBit(frame, width, cx, 0));
    EXPECT_NE(patternBit(frame, width, 0, cy + size), patternBit(frame, width, 0, cy));
}

// Simulated seconds from the first frame of the phase starting at frame index `start` to the
// first frame of the next one.
double phaseSeconds(const RunFrames &run, size_t start, int frames) {
    return (run.frames[start + frames].timeNs - run.frames[start].timeNs) / 1e9;
}

void expectTiming(const Plan &plan, const RunFrames &run, size_t cycleStart) {
    if (plan.mode == 0) {
        EXPECT_NEAR(1.0 / phaseSeconds(run, cycleStart, plan.period),
                    achieved(plan, "reversalRate"), 1e-6);
    } else {
        const int offset = plan.period - plan.onsetwidth;
        EXPECT_NEAR(phaseSeconds(run, cycleStart, offset) * 1000, achieved(plan, "offsetDuration"),
                    1e-3);
        EXPECT_NEAR(phaseSeconds(run, cycleStart + offset, plan.onsetwidth) * 1000,
                    achieved(plan, "onsetDuration"), 1e-3);
    }
}

TEST(PlannedSettings, TheCommandLineRunsAndShowsWhatThePlanSays) {
    for (const Geometry &g : geometries) {
        SCOPED_TRACE(std::string(g.protocol) + " at " + std::to_string(g.hz) + " Hz");
        const Plan plan = planFor(g);
        SimConfig config;
        config.refreshHz = g.hz;
        simReset(config);
        std::vector<uint8_t> frame;
        captureAt(5, frame);
        const std::string cycles = cycleOf(plan) + cycleOf(plan);
        escapeAt(2 + static_cast<uint32_t>(cycles.size()) + 2);
        ASSERT_EQ(runPatrev(plan.arguments), 0) << simConsoleOutput();
        EXPECT_EQ(simConsoleOutput(), "");

        const RunFrames run = runFrames();
        ASSERT_TRUE(run.wellFormed);
        EXPECT_EQ(palettes(run).substr(0, cycles.size()), cycles);
        expectTiming(plan, run, cycleOf(plan).size());
        expectElements(frame, plan.width, plan.height, plan.size);
    }
}

TEST(PlannedSettings, TheRemoteLinesSwitchARunningPatrevToTheSameStimulus) {
    for (const Geometry &g : geometries) {
        SCOPED_TRACE(std::string(g.protocol) + " at " + std::to_string(g.hz) + " Hz");
        const Plan plan = planFor(g);
        SimConfig config;
        config.refreshHz = g.hz;
        simReset(config);
        std::string text;
        for (const std::string &line : plan.remoteLines) {
            ASSERT_LE(line.size(), 29u);  // patrev's longest line
            text += line + "\r";
        }
        // The command line's picture, disc included, for the remote lines to match.
        simReset(config);
        std::vector<uint8_t> started;
        captureAt(5, started);
        escapeAt(6);
        ASSERT_EQ(runPatrev(plan.arguments), 0) << simConsoleOutput();

        // patrev starts as it comes: 1024x768, reversal every 100 frames, a disc of 8.
        simReset(config);
        serialAt(10, text);
        std::vector<uint8_t> frame;
        captureAt(80, frame);
        const std::string cycles = cycleOf(plan) + cycleOf(plan);
        escapeAt(2 + 1 + 100 + static_cast<uint32_t>(cycles.size()) + 2);
        ASSERT_EQ(runPatrev({}), 0) << simConsoleOutput();

        // The first phase keeps the 100 frames it started with; the plan's timing follows.
        const RunFrames run = runFrames();
        ASSERT_TRUE(run.wellFormed);
        ASSERT_GE(run.frames.size(), 100 + cycles.size());
        const std::string after = palettes(run).substr(100, cycles.size());
        // Phase 1 comes next, so the cycle is seen from its second half.
        const std::string phaseOne =
            plan.mode == 0 ? repeated('P', plan.period) : repeated('P', plan.onsetwidth);
        EXPECT_EQ(after.substr(0, phaseOne.size()), phaseOne);
        EXPECT_EQ(after.substr(phaseOne.size()), cycles.substr(0, cycles.size() - phaseOne.size()));
        expectTiming(plan, run, 100 + phaseOne.size());
        EXPECT_EQ(run.bareLoads.size(), plan.width == 1024 ? 2u : 3u);  // + the mode switch
        expectElements(frame, plan.width, plan.height, plan.size);
        EXPECT_TRUE(frame == started) << "the remote lines drew another picture";
    }
}

}  // namespace
