// The planner's arithmetic against values worked out by hand: exact visual angles, the whole
// pixel and the whole frame closest to the protocol, the ends of patrev's ranges, and the
// marking of what falls outside the protocol.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/plan.h"

namespace {

PlanInput screen(double widthCm, double heightCm, double distanceCm, int width, int height,
                 double hz, const std::string &protocol) {
    PlanInput input;
    input.widthCm = widthCm;
    input.heightCm = heightCm;
    input.distanceCm = distanceCm;
    input.resolutionWidth = width;
    input.resolutionHeight = height;
    input.refreshHz = hz;
    EXPECT_TRUE(planTargetFor(protocol, input.target)) << protocol;
    return input;
}

PlanInput customReversal(double distanceCm, double hz, double arcmin, double reversals) {
    PlanInput input = screen(40, 30, distanceCm, 1024, 768, hz, "reversal-large");
    input.target.name = "custom";
    input.target.checkArcmin = arcmin;
    input.target.reversalsPerSecond = reversals;
    return input;
}

PlanInput customOnset(double hz, double onsetMs, double offsetMs) {
    PlanInput input = screen(40, 30, 100, 1024, 768, hz, "onset-large");
    input.target.name = "custom";
    input.target.onsetMs = onsetMs;
    input.target.offsetMs = offsetMs;
    return input;
}

const PlanRow &row(const Plan &plan, const std::string &key) {
    for (const PlanRow &candidate : plan.rows) {
        if (candidate.key == key) {
            return candidate;
        }
    }
    ADD_FAILURE() << "no row " << key;
    static const PlanRow none;
    return none;
}

Plan planOf(const PlanInput &input) {
    Plan plan;
    std::string error;
    EXPECT_TRUE(makePlan(input, plan, error)) << error;
    return plan;
}

std::string failureOf(const PlanInput &input) {
    Plan plan;
    std::string error;
    EXPECT_FALSE(makePlan(input, plan, error));
    return error;
}

// Worked by hand: pitch p = width / pixels; a check of n pixels subtends 2 atan(n p / 2d);
// the field 2 atan(W / 2d).
struct GeometryCase {
    double widthCm, heightCm, distanceCm;
    int width, height;
    const char *protocol;
    int size;
    double checkArcmin;  // horizontal and vertical alike: square pixels
    double fieldWidthDeg, fieldHeightDeg;
};

const GeometryCase geometries[] = {
    // patrev's default 45: 1 deg on a 1024-pixel image 40 cm wide at 100 cm (44.68 exact)
    {40, 30, 100, 1024, 768, "reversal-large", 45, 60.428, 22.620, 17.062},
    {40, 30, 100, 1024, 768, "onset-small", 11, 14.772, 22.620, 17.062},        // 11.17
    {36, 27, 70, 800, 600, "reversal-large", 27, 59.668, 28.842, 21.832},       // 27.15
    {36, 27, 70, 800, 600, "reversal-small", 7, 15.470, 28.842, 21.832},        // 6.79
    {32, 24, 57, 640, 480, "onset-large", 20, 60.310, 31.359, 23.777},          // 19.90
    {40, 30, 114, 1600, 1200, "reversal-large", 80, 60.310, 19.901, 14.992},    // 79.59
    {37.5, 30, 100, 1280, 1024, "reversal-large", 60, 60.428, 21.239, 17.062},  // 59.58
    {48, 36, 150, 1152, 864, "reversal-small", 16, 15.279, 18.181, 13.686},     // 15.71
};

TEST(PlanGeometry, ChecksAndFieldsAsWorkedOutByHand) {
    for (const GeometryCase &c : geometries) {
        SCOPED_TRACE(std::string(c.protocol) + " at " + std::to_string(c.width) + " over " +
                     std::to_string(c.widthCm) + " cm, " + std::to_string(c.distanceCm) + " cm");
        const Plan plan =
            planOf(screen(c.widthCm, c.heightCm, c.distanceCm, c.width, c.height, 60, c.protocol));
        EXPECT_EQ(plan.size, c.size);
        EXPECT_NEAR(row(plan, "checkWidthHorizontal").achieved, c.checkArcmin, 0.001);
        EXPECT_NEAR(row(plan, "checkWidthVertical").achieved, c.checkArcmin, 0.001);
        EXPECT_NEAR(row(plan, "fieldHorizontal").achieved, c.fieldWidthDeg, 0.001);
        EXPECT_NEAR(row(plan, "fieldVertical").achieved, c.fieldHeightDeg, 0.001);
        EXPECT_EQ(plan.width, c.width);
        EXPECT_EQ(plan.height, c.height);
        for (const std::string &warning : plan.warnings) {
            EXPECT_EQ(warning.find("not square"), std::string::npos) << warning;
        }
    }
}

TEST(PlanGeometry, AnglesAreExactNotSmallAngle) {
    // 40 cm at 100 cm: 22.62 deg; the small-angle 0.4 rad would be 22.92.
    EXPECT_NEAR(subtendedArcmin(400, 1000) / 60, 22.6199, 0.0001);
    // A 10 deg custom check at 57 cm: 99.74 mm exact (small angle: 99.48), 255.3 pixels of
    // 0.3906 mm, so refused; at 50 cm, 87.49 mm = 223.97 pixels, so 224 (small angle: 223.40, so
    // 223).
    PlanInput input = customReversal(50, 60, 600, 2);
    EXPECT_EQ(planOf(input).size, 224);
    input.distanceCm = 57;
    EXPECT_NE(failureOf(input).find("255.3"), std::string::npos);
}

TEST(PlanGeometry, TheCheckIsChosenByAngleAtBothEndsOfPatrevsSizes) {
    struct Case {
        double distanceCm;
        double arcmin;
        int size;  // 0: refused
        const char *reason;
    } cases[] = {
        {560, 60, 250, nullptr},    // 250.22 pixels
        {560.5, 60, 250, nullptr},  // 250.44
        {561, 60, 0,
         "250.66 pixels wide at this geometry; patrev's element size goes up to 250 pixels (a "
         "shorter viewing distance or a coarser resolution would help)"},
        {100, 1, 1, nullptr},  // 0.74 of a pixel: one pixel, far outside the protocol
        {100, 0.5, 0, "0.37 pixels wide at this geometry; patrev's element size is at least 1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.distanceCm) + " cm, " + std::to_string(c.arcmin));
        const PlanInput input = customReversal(c.distanceCm, 60, c.arcmin, 2);
        if (c.size == 0) {
            EXPECT_NE(failureOf(input).find(c.reason), std::string::npos) << failureOf(input);
        } else {
            EXPECT_EQ(planOf(input).size, c.size);
        }
    }
    const Plan onePixel = planOf(customReversal(100, 60, 1, 2));
    EXPECT_NEAR(row(onePixel, "checkWidthHorizontal").achieved, 1.343, 0.001);
    EXPECT_FALSE(row(onePixel, "checkWidthHorizontal").within);
    EXPECT_FALSE(onePixel.withinTolerance);
}

// Frames: reversal rate = refresh / period; onset and offset = frames / refresh.
TEST(PlanTiming, RefreshRatesThatGiveNoWholeNumberOfFrames) {
    struct Case {
        double hz;
        int reversalPeriod;
        double reversalRate;
        int onset, offset;
        double onsetMs, offsetMs;
    } cases[] = {
        {60, 30, 2.0, 12, 24, 200.0, 400.0},
        // 37.5 frames: 37 give 2.027/s, 38 give 1.974/s, nearer the rate
        {75, 38, 1.97368, 15, 30, 200.0, 400.0},
        // 42.5 frames: 42 give 2.024/s, 43 give 1.977/s
        {85, 43, 1.97674, 17, 34, 200.0, 400.0},
        {100, 50, 2.0, 20, 40, 200.0, 400.0},
        {120, 60, 2.0, 24, 48, 200.0, 400.0},
        // onset 28.8 and offset 57.6 frames
        {144, 72, 2.0, 29, 58, 201.389, 402.778},
        {59.94, 30, 1.998, 12, 24, 200.200, 400.400},
        // 37.497 frames rounds to 37, but 38 come nearer 2 per second
        {74.994, 38, 1.97353, 15, 30, 200.016, 400.032},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.hz) + " Hz");
        const Plan reversal = planOf(screen(40, 30, 100, 1024, 768, c.hz, "reversal-large"));
        EXPECT_EQ(reversal.mode, 0);
        EXPECT_EQ(reversal.period, c.reversalPeriod);
        EXPECT_NEAR(row(reversal, "reversalRate").achieved, c.reversalRate, 0.00001);

        const Plan onset = planOf(screen(40, 30, 100, 1024, 768, c.hz, "onset-small"));
        EXPECT_EQ(onset.mode, 1);
        EXPECT_EQ(onset.onsetwidth, c.onset);
        EXPECT_EQ(onset.period, c.onset + c.offset);
        EXPECT_NEAR(row(onset, "onsetDuration").achieved, c.onsetMs, 0.001);
        EXPECT_NEAR(row(onset, "offsetDuration").achieved, c.offsetMs, 0.001);
        EXPECT_TRUE(onset.withinTolerance);
    }
}

TEST(PlanTiming, TheEndsOfPatrevsPeriodAndPhasesWithoutFrames) {
    struct Case {
        PlanInput input;
        int period;  // 0: refused
        const char *reason;
    } cases[] = {
        {customReversal(100, 500.8, 60, 2), 250, nullptr},  // 250.4 frames
        {customReversal(100, 501.2, 60, 2), 0,
         "2 reversals per second at 501.2 Hz need 250.60 frames per reversal; patrev's period "
         "goes up to 250 frames"},
        {customReversal(100, 60, 60, 100), 1, nullptr},  // 0.6 of a frame: one
        {customReversal(100, 60, 60, 150), 0, "less than one frame (16.67 ms)"},  // 0.4
        {customOnset(415, 200, 400), 249, nullptr},                               // 83 + 166
        {customOnset(420, 200, 400), 0, "need 84 + 168 frames per cycle"},
        {customOnset(60, 10, 400), 25, nullptr},  // 0.6 of a frame: one
        {customOnset(60, 5, 400), 0, "an onset of 5 ms at 60 Hz is less than half a frame"},
        {customOnset(60, 200, 5), 0, "an offset of 5 ms at 60 Hz is less than half a frame"},
        {customOnset(60, 300, 300), 36, nullptr},  // onset as long as the offset
        {customOnset(60, 400, 200), 0, "needs the onset no longer than the offset"},
        // 12 frames and 11.4, rounded to 11: the rounding makes the onset the longer
        {customOnset(60, 200, 190), 0, "give 12 and 11 frames"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.input.refreshHz) + " Hz");
        if (c.period == 0) {
            const std::string error = failureOf(c.input);
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        } else {
            EXPECT_EQ(planOf(c.input).period, c.period);
        }
    }
}

TEST(PlanMarking, DeviationsOutsideTheToleranceAndATooSmallFieldAreMarked) {
    // 0.25 deg at 70 cm on 800 pixels over 36 cm: 7 pixels, 15.47 arcmin, +3.13 %.
    PlanInput input = screen(36, 27, 70, 800, 600, 60, "reversal-small");
    Plan plan = planOf(input);
    EXPECT_NEAR(row(plan, "checkWidthHorizontal").deviationPercent, 3.132, 0.001);
    EXPECT_TRUE(plan.withinTolerance);
    input.tolerancePercent = 3;
    plan = planOf(input);
    EXPECT_FALSE(row(plan, "checkWidthHorizontal").within);
    EXPECT_FALSE(row(plan, "checkWidthVertical").within);
    EXPECT_TRUE(row(plan, "reversalRate").within);
    EXPECT_FALSE(plan.withinTolerance);

    // 30 cm high at 114 cm: 14.99 deg, just short of 15.
    plan = planOf(screen(40, 30, 114, 1600, 1200, 60, "reversal-large"));
    EXPECT_TRUE(row(plan, "fieldHorizontal").within);
    EXPECT_FALSE(row(plan, "fieldVertical").within);
    EXPECT_NEAR(row(plan, "fieldVertical").deviationPercent, -0.055, 0.001);
    EXPECT_EQ(row(plan, "fieldHorizontal").deviationPercent, 0.0);
    EXPECT_FALSE(plan.withinTolerance);

    // 75 Hz: 1.974 reversals per second is -1.3 %, inside 10 % and outside 1 %.
    input = screen(40, 30, 100, 1024, 768, 75, "reversal-large");
    input.tolerancePercent = 1;
    plan = planOf(input);
    EXPECT_FALSE(row(plan, "reversalRate").within);
    EXPECT_TRUE(row(plan, "checkWidthHorizontal").within);  // +0.71 %
}

TEST(PlanMarking, PixelsThatAreNotSquareWarnAndShowTheOblongCheck) {
    struct Case {
        double widthCm, heightCm;
        int width, height;
        bool warns;
    } cases[] = {
        {40, 30, 1024, 768, false}, {40, 30.8, 1024, 768, false},  // 2.7 % apart
        {40, 31, 1024, 768, true},                                 // 3.3 %
        {40, 30, 1280, 1024, true},  // a 5:4 mode on a 4:3 image: 6.7 %
        {40, 30, 640, 480, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.heightCm) + " cm, " + std::to_string(c.width));
        const Plan plan =
            planOf(screen(c.widthCm, c.heightCm, 100, c.width, c.height, 60, "reversal-large"));
        ASSERT_EQ(plan.warnings.size(), c.warns ? 1u : 0u);
        if (c.warns) {
            EXPECT_NE(plan.warnings[0].find("not square"), std::string::npos);
        }
    }
    // 1280x1024 over 40 x 30 cm: 0.3125 by 0.2930 mm. 56 pixels, the horizontal's own best,
    // are 60.16 arcmin across (+0.27 %) but 56.40 high (-6.00 %); 58 are +3.85 % and -2.64 %,
    // 57 are +2.06 % and -4.32 %: 58 has the smaller worse axis.
    const Plan plan = planOf(screen(40, 30, 100, 1280, 1024, 60, "reversal-large"));
    EXPECT_EQ(plan.size, 58);
    EXPECT_NEAR(row(plan, "checkWidthHorizontal").achieved, 62.307, 0.001);
    EXPECT_NEAR(row(plan, "checkWidthVertical").achieved, 58.413, 0.001);
    EXPECT_NEAR(row(plan, "checkWidthVertical").deviationPercent, -2.644, 0.001);

    // 1024x768 on a 66.7 x 53.4 cm image from 127 cm, 15 arcmin: 5.5415 mm, 8.51 pixels of
    // 0.6514 mm across but 7.97 of 0.6953 mm down. The horizontal alone would take 9 (+12.93 %
    // down); 8 pixels are -5.96 % across and +0.38 % down, both within.
    const Plan oblong = planOf(screen(66.7, 53.4, 127, 1024, 768, 60, "reversal-small"));
    EXPECT_EQ(oblong.size, 8);
    EXPECT_NEAR(row(oblong, "checkWidthHorizontal").deviationPercent, -5.964, 0.001);
    EXPECT_NEAR(row(oblong, "checkWidthVertical").deviationPercent, 0.380, 0.001);
    EXPECT_TRUE(oblong.withinTolerance);
}

TEST(PlanCommands, CommandLineAndRemoteLinesCarryThePlan) {
    const Plan reversal = planOf(screen(36, 27, 70, 800, 600, 75, "reversal-large"));
    EXPECT_EQ(reversal.arguments,
              (std::vector<std::string>{"-pattern", "1", "-mode", "0", "-size", "27", "-period",
                                        "38", "-width", "800", "-height", "600"}));
    // The disc as patrev's start-up gives it for the command line: width / 128.
    EXPECT_EQ(reversal.remoteLines,
              (std::vector<std::string>{"size 27", "period 38", "mode 0", "pattern 1", "fixsize 6",
                                        "fixcolor 4", "width 800", "draw"}));
    EXPECT_EQ(reversal.displaySettings,
              (std::vector<std::string>{"--display-mode=switch", "--display-refresh=75"}));
    const Plan onset = planOf(screen(40, 30, 100, 1024, 768, 144, "onset-large"));
    EXPECT_EQ(onset.arguments, (std::vector<std::string>{"-pattern", "1", "-mode", "1", "-size",
                                                         "45", "-period", "87", "-onsetwidth", "29",
                                                         "-width", "1024", "-height", "768"}));
    EXPECT_EQ(onset.remoteLines,
              (std::vector<std::string>{"size 45", "period 87", "onset 29", "mode 1", "pattern 1",
                                        "fixsize 8", "fixcolor 4", "width 1024", "draw"}));
}

PlanInput panel(int displayWidth, int displayHeight, double widthCm, double heightCm,
                double distanceCm, double hz, const std::string &protocol) {
    PlanInput input = screen(widthCm, heightCm, distanceCm, 1024, 768, hz, protocol);
    input.displayWidth = displayWidth;
    input.displayHeight = displayHeight;
    input.resolutionBest = true;
    return input;
}

// Worked by hand: the pitch is the panel's (visible size / native pixels), the field the
// image's pixels times that pitch; the image sits at ((W - w) / 2, (H - h) / 2). The range is
// where both check sides stay within +-10 % and both fields at 15 deg or more: from
// side / (2 tan(1.1 t / 2)) to the least of side / (2 tan(0.9 t / 2)) and
// length / (2 tan 7.5 deg), rounded inwards to the millimetre.
struct PanelCase {
    int displayWidth, displayHeight;
    double widthCm, heightCm;
    const char *protocol;
    int width, height, left, top;
    int size;
    double checkHorizontal, checkVertical;
    double fieldWidthDeg, fieldHeightDeg;
    double fromCm, toCm;  // 0: no range
};

const PanelCase panels[] = {
    // 0.27604 by 0.27778 mm; 1 deg is 63.23 and 62.83 pixels; the image 35.33 x 28.44 cm.
    // Nearest: 17.5 mm / (2 tan 33') = 911.5 mm; farthest 284.44 / (2 tan 7.5 deg) = 1080.3.
    {1920, 1080, 53, 30, "reversal-large", 1280, 1024, 320, 28, 63, 59.783, 60.159, 20.038, 16.189,
     91.2, 108.0},
    // 0.25 deg: 15.81 and 15.71 pixels; 16 pixels are 4.444 mm high: 926.0 mm at 16.5 arcmin.
    {1920, 1080, 53, 30, "onset-small", 1280, 1024, 320, 28, 16, 15.183, 15.279, 20.038, 16.189,
     92.6, 108.0},
    // 0.23359 by 0.23333 mm: 1600x1200 fits, the image 37.38 x 28.00 cm.
    {2560, 1440, 59.8, 33.6, "reversal-large", 1600, 1200, 480, 120, 75, 60.226, 60.159, 21.170,
     15.939, 91.3, 106.3},
    {2560, 1440, 59.8, 33.6, "reversal-small", 1600, 1200, 480, 120, 19, 15.258, 15.241, 21.170,
     15.939, 92.5, 106.3},
    // 0.15573 by 0.15556 mm: patrev's largest image is 24.92 x 18.67 cm, a field of 10.66 deg
    // at 100 cm. It needs 70.89 cm or less, and 112 pixels need 90.85 cm or more.
    {3840, 2160, 59.8, 33.6, "reversal-large", 1600, 1200, 1120, 480, 112, 59.959, 59.892, 14.203,
     10.664, 0, 0},
};

TEST(PlanPanels, NativePanelsAsWorkedOutByHand) {
    for (const PanelCase &c : panels) {
        SCOPED_TRACE(std::to_string(c.displayWidth) + " " + c.protocol);
        const Plan plan = planOf(
            panel(c.displayWidth, c.displayHeight, c.widthCm, c.heightCm, 100, 60, c.protocol));
        EXPECT_TRUE(plan.native);
        EXPECT_EQ(plan.width, c.width);
        EXPECT_EQ(plan.height, c.height);
        EXPECT_EQ(plan.imageLeft, c.left);
        EXPECT_EQ(plan.imageTop, c.top);
        EXPECT_EQ(plan.size, c.size);
        EXPECT_NEAR(row(plan, "checkWidthHorizontal").achieved, c.checkHorizontal, 0.001);
        EXPECT_NEAR(row(plan, "checkWidthVertical").achieved, c.checkVertical, 0.001);
        EXPECT_NEAR(row(plan, "fieldHorizontal").achieved, c.fieldWidthDeg, 0.001);
        EXPECT_NEAR(row(plan, "fieldVertical").achieved, c.fieldHeightDeg, 0.001);
        EXPECT_EQ(plan.seating.found, c.fromCm > 0);
        EXPECT_EQ(plan.withinTolerance, c.fromCm > 0);
        if (c.fromCm > 0) {
            EXPECT_DOUBLE_EQ(plan.seating.fromCm, c.fromCm);
            EXPECT_DOUBLE_EQ(plan.seating.toCm, c.toCm);
        }
        EXPECT_EQ(plan.machineSettings[0], "--display-mode=native");
        EXPECT_EQ(plan.arguments[plan.arguments.size() - 3], std::to_string(c.width));
    }
}

TEST(PlanPanels, AnImageOfOneShapeOnAPanelOfAnother) {
    // 5:4 on 16:9, given rather than chosen: the same plan as best, which takes it.
    PlanInput input = panel(1920, 1080, 53, 30, 100, 60, "reversal-large");
    input.resolutionBest = false;
    input.resolutionWidth = 1280;
    input.resolutionHeight = 1024;
    const Plan given = planOf(input);
    EXPECT_EQ(given.size, 63);
    EXPECT_EQ(given.imageLeft, 320);
    // 1024x768 on the same panel: (1920 - 1024) / 2 and (1080 - 768) / 2; 28.27 x 21.33 cm, a
    // field of 2 atan(14.133 / 100) = 16.09 by 2 atan(10.667 / 100) = 12.18 deg: the vertical
    // is short.
    input.resolutionWidth = 1024;
    input.resolutionHeight = 768;
    const Plan small = planOf(input);
    EXPECT_EQ(small.imageLeft, 448);
    EXPECT_EQ(small.imageTop, 156);
    EXPECT_EQ(small.size, 63);  // the pitch is the panel's, whatever the image
    EXPECT_NEAR(row(small, "fieldHorizontal").achieved, 16.089, 0.001);
    EXPECT_NEAR(row(small, "fieldVertical").achieved, 12.177, 0.001);
    EXPECT_FALSE(small.withinTolerance);
    // No patrev resolution fits a panel of 800x400.
    input = panel(800, 400, 15.4, 7.7, 50, 60, "reversal-large");
    EXPECT_NE(failureOf(input).find("fits 1:1 on the 800x400 display"), std::string::npos);
}

// The range's ends, planned again: within at both; beyond them, the settings' limiting value.
TEST(PlanSeating, TheRangeHoldsAtItsEndsAndNotBeyond) {
    struct Case {
        PlanInput input;
        double fromCm, toCm;
    } cases[] = {
        {panel(1920, 1080, 53, 30, 100, 60, "reversal-large"), 91.2, 108.0},
        // 1600x1200 over 40 x 30 cm from 114 cm: 80 pixels of 0.25 mm, 20 mm: from
        // 20 / (2 tan 33') = 1041.7 mm; the field of 30 cm needs 1139.36 mm or less.
        {screen(40, 30, 114, 1600, 1200, 60, "reversal-large"), 104.2, 113.9},
        // The oblong pixels above: 8 pixels are 5.211 by 5.5625 mm; from 5.5625 mm at 16.5
        // arcmin, 1158.9 mm; to 5.211 mm at 13.5 arcmin, 1327.0 mm.
        {screen(66.7, 53.4, 127, 1024, 768, 60, "reversal-small"), 115.9, 132.6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.fromCm));
        const Plan plan = planOf(c.input);
        ASSERT_TRUE(plan.seating.found);
        EXPECT_DOUBLE_EQ(plan.seating.fromCm, c.fromCm);
        EXPECT_DOUBLE_EQ(plan.seating.toCm, c.toCm);
        for (const double end : {c.fromCm, c.toCm}) {
            PlanInput at = c.input;
            at.distanceCm = end;
            const Plan there = planOf(at);
            EXPECT_TRUE(there.withinTolerance) << end;
        }
        // A millimetre beyond, the same pixels are outside.
        const double pitches[] = {plan.pitchHorizontalMm, plan.pitchVerticalMm};
        const double check = c.input.target.checkArcmin;
        bool outside = false;
        for (const double pitch : pitches) {
            const double deviation =
                subtendedArcmin(plan.size * pitch, c.fromCm * 10 - 1) / check - 1;
            outside = outside || deviation > 0.1;
        }
        EXPECT_TRUE(outside) << "before " << c.fromCm;
        outside = false;
        for (const double pitch : pitches) {
            outside = outside || subtendedArcmin(plan.size * pitch, c.toCm * 10 + 1) / check < 0.9;
        }
        const double image[] = {plan.imageWidthCm, plan.imageHeightCm};
        for (const double length : image) {
            outside = outside || subtendedArcmin(length * 10, c.toCm * 10 + 1) < 15 * 60;
        }
        EXPECT_TRUE(outside) << "after " << c.toCm;
    }
}

TEST(PlanSeating, WhereNoDistanceWorksTheNearestThatDoes) {
    // 3840x2160: 112 pixels need 90.9 cm, the field 70.8 cm. At 70.8 cm, 1 deg is
    // 12.357 mm, 79.35 and 79.44 pixels: 79, whose 12.303 mm reaches 54 arcmin at 64.08 cm.
    const Plan uhd = planOf(panel(3840, 2160, 59.8, 33.6, 100, 60, "reversal-large"));
    EXPECT_FALSE(uhd.seating.found);
    EXPECT_NE(uhd.seating.reason.find("70.8 cm or nearer"), std::string::npos)
        << uhd.seating.reason;
    EXPECT_NE(uhd.seating.reason.find("90.9 cm or further"), std::string::npos);
    ASSERT_TRUE(uhd.seating.alternative);
    EXPECT_EQ(uhd.seating.alternativeSize, 79);
    EXPECT_EQ(uhd.seating.alternativeWidth, 1600);
    EXPECT_DOUBLE_EQ(uhd.seating.alternativeFromCm, 64.1);
    EXPECT_DOUBLE_EQ(uhd.seating.alternativeToCm, 70.8);
    PlanInput there = panel(3840, 2160, 59.8, 33.6, 70.8, 60, "reversal-large");
    EXPECT_EQ(planOf(there).size, 79);
    EXPECT_TRUE(planOf(there).withinTolerance);

    // Pixels 10 % oblong with a 2 % tolerance: at no distance are both sides within.
    PlanInput oblong = screen(40, 33, 100, 1024, 768, 60, "reversal-large");
    oblong.tolerancePercent = 2;
    const Plan apart = planOf(oblong);
    EXPECT_FALSE(apart.seating.found);
    EXPECT_NE(apart.seating.reason.find("at no distance are both sides within"), std::string::npos)
        << apart.seating.reason;

    // Timing is outside at any distance: 25 reversals per second at 60 Hz are 2.4 frames, so
    // 2 (30/s, +20 %). 50, 75 and 100 Hz give exactly 2, 3 and 4 frames; 85 Hz 3.4, so 3
    // (28.3/s, +13 %); 120, 144 and 240 Hz 5, 6 and 10 frames (24/s, -4 %); 165 Hz 7 (-5.7 %).
    const Plan fast = planOf(customReversal(100, 60, 60, 25));
    EXPECT_TRUE(fast.seating.timingOutside);
    EXPECT_TRUE(fast.seating.found);
    EXPECT_EQ(fast.seating.timingRates, (std::vector<double>{50, 75, 100, 120, 144, 165, 240}));
}

TEST(PlanLuminance, MeanContrastAndTheBlankPhase) {
    struct Case {
        double white, black, blank;  // blank < 0: not measured
        double mean, michelson;
        bool blankWithin;
    } cases[] = {
        // (180 + 0.3) / 2; (180 - 0.3) / (180 + 0.3)
        {180, 0.3, 88, 90.15, 99.667, true},   // -2.38 %
        {180, 0.3, 84, 90.15, 99.667, false},  // -6.82 %, outside the planner's 5 %
        {100, 0, 47.5, 50, 100, true},         // exactly -5 %
        {120, 40, -1, 80, 50, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.blank));
        PlanInput input = screen(40, 30, 100, 1024, 768, 60, "onset-large");
        input.white = {true, c.white, "2026-12-01"};
        input.black = {true, c.black, "2026-12-01"};
        if (c.blank >= 0) {
            input.blank = {true, c.blank, "2026-12-02"};
        }
        const Plan plan = planOf(input);
        EXPECT_TRUE(plan.luminance);
        EXPECT_NEAR(plan.meanCd, c.mean, 1e-9);
        EXPECT_NEAR(plan.michelsonPercent, c.michelson, 0.001);
        if (c.blank >= 0) {
            const PlanRow &blank = row(plan, "blankLuminance");
            EXPECT_EQ(blank.within, c.blankWithin);
            EXPECT_EQ(blank.tolerancePercent, PlanBlankTolerancePercent);
            EXPECT_TRUE(blank.ownTolerance);
            EXPECT_EQ(plan.withinTolerance, c.blankWithin);
            EXPECT_TRUE(plan.measureNotes.empty());
        } else {
            ASSERT_EQ(plan.measureNotes.size(), 1u);
            EXPECT_NE(plan.measureNotes[0].find("-mode 1 -size 45 -period 250 -onsetwidth 1"),
                      std::string::npos)
                << plan.measureNotes[0];
        }
    }
    // Nothing measured: what to measure and with which command; reversal has no blank phase.
    const Plan bare = planOf(screen(40, 30, 100, 1024, 768, 60, "reversal-large"));
    EXPECT_FALSE(bare.luminance);
    ASSERT_EQ(bare.measureNotes.size(), 1u);
    EXPECT_NE(bare.measureNotes[0].find("`patrev --display-mode=switch --display-refresh=60 -- "
                                        "-pattern 0 -mode 0 -period 250 -width 1024 -height 768`"),
              std::string::npos)
        << bare.measureNotes[0];
    // Onset off a known 1:1 display warns; on a panel given by its native pixels it does not.
    const Plan crt = planOf(screen(40, 30, 100, 1024, 768, 60, "onset-large"));
    bool warned = false;
    for (const std::string &warning : crt.warnings) {
        // a CRT's reader is told to measure, not that a CRT is fine
        warned = warned || (warning.find("one-pixel checkerboard") != std::string::npos &&
                            warning.find("CRT's video amplifier often dims") != std::string::npos &&
                            warning.find("measure the blank phase") != std::string::npos);
    }
    EXPECT_TRUE(warned);
    EXPECT_TRUE(planOf(panel(1920, 1080, 53, 30, 100, 60, "onset-large")).warnings.empty());
}

// A display is drawn from its top row down over one frame: row r lights r / H frames after the
// flip that the trigger marks.
TEST(PlanLight, FromTheTriggerToTheImagesCentreAndThePhotodiode) {
    struct Case {
        int displayWidth, displayHeight;  // 0: the image fills the screen
        int width, height;
        double hz;
        const char *corner;  // nullptr: none
        int size;
        double centreMs;
        bool onImage;
        int top;
        double photodiodeMs;
    } cases[] = {
        // (28 + 512) / 1080 of 16.667 ms; bottom-right on the black: rows 1016 to 1079,
        // the middle 1048.
        {1920, 1080, 1280, 1024, 60, "bottom-right", 64, 8.3333, false, 1016, 16.1728},
        {1920, 1080, 1280, 1024, 60, "top-left", 64, 8.3333, false, 0, 0.4938},
        // No black around it: over the image's corner, rows 0 to 63 of 1024.
        {1280, 1024, 1280, 1024, 120, "top-left", 64, 4.1667, true, 0, 0.2604},
        // 28 columns and 16 rows of black, less than the square: over the image's corner.
        {1080, 800, 1024, 768, 60, "top-left", 64, 8.3333, true, 16, 1.0},
        {1080, 800, 1024, 768, 60, "bottom-left", 64, 8.3333, true, 720, 15.6667},
        // A smaller square fits the black: 16 rows.
        {1080, 800, 1024, 768, 60, "top-right", 16, 8.3333, false, 0, 0.1667},
        {0, 0, 1024, 768, 240, nullptr, 0, 2.0833, false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.displayWidth) + " " + (c.corner ? c.corner : "none"));
        PlanInput input = screen(40, 30, 100, c.width, c.height, c.hz, "reversal-large");
        input.displayWidth = c.displayWidth;
        input.displayHeight = c.displayHeight;
        if (c.corner != nullptr) {
            input.photodiode.given = true;
            input.photodiode.corner = c.corner;
            input.photodiode.size = c.size;
        }
        const Plan plan = planOf(input);
        EXPECT_NEAR(plan.light.imageCentreMs, c.centreMs, 0.0001);
        EXPECT_EQ(plan.light.photodiode, c.corner != nullptr);
        if (c.corner != nullptr) {
            EXPECT_EQ(plan.light.photodiodeOnImage, c.onImage);
            EXPECT_EQ(plan.light.photodiodeTop, c.top);
            EXPECT_NEAR(plan.light.photodiodeMs, c.photodiodeMs, 0.0001);
            EXPECT_EQ(plan.displaySettings.back(), std::string("--photodiode=") + c.corner);
        }
    }
}

TEST(PlanMonitorFile, WrittenAndReadBackToTheSameValues) {
    PlanInput input = panel(1920, 1080, 53.1, 29.87, 98.5, 59.94, "onset-small");
    input.monitorName = "Lab 2, 24-inch panel";
    input.white = {true, 181.7, "2026-12-20"};
    input.black = {true, 0.21, "2026-12-20"};
    input.blank = {true, 90.3, "2026-12-21"};
    input.station.parport = "/dev/parport0";
    input.station.triggerSerial = "/dev/ttyACM0,9600";
    input.station.triggerCodes = "1,2,10";
    input.station.serial = "/dev/ttyS0";
    input.station.realtime = true;
    input.station.reportFolder = "/srv/vep/Berichte Ö";
    input.station.recordFolder = "/srv/vep/records";
    const std::string text = monitorText(monitorOf(input));
    EXPECT_EQ(text.substr(0, text.find('\n')), "patrev-monitor 2");
    PlanMonitor back;
    std::string error;
    ASSERT_TRUE(readMonitorText(text, "lab.txt", back, error)) << error;
    EXPECT_EQ(back.name, input.monitorName);
    EXPECT_EQ(back.displayWidth, 1920);
    EXPECT_EQ(back.displayHeight, 1080);
    EXPECT_EQ(back.widthCm, 53.1);
    EXPECT_EQ(back.heightCm, 29.87);
    EXPECT_EQ(back.refreshHz, 59.94);
    EXPECT_EQ(back.distanceCm, 98.5);
    EXPECT_EQ(back.white.cd, 181.7);
    EXPECT_EQ(back.black.cd, 0.21);
    EXPECT_EQ(back.blank.cd, 90.3);
    EXPECT_EQ(back.blank.date, "2026-12-21");
    EXPECT_EQ(back.station.parport, "/dev/parport0");
    EXPECT_EQ(back.station.triggerSerial, "/dev/ttyACM0,9600");
    EXPECT_EQ(back.station.triggerFile, "");
    EXPECT_EQ(back.station.triggerCodes, "1,2,10");
    EXPECT_EQ(back.station.serial, "/dev/ttyS0");
    EXPECT_TRUE(back.station.realtime);
    EXPECT_EQ(back.station.reportFolder, "/srv/vep/Berichte Ö");
    EXPECT_EQ(back.station.recordFolder, "/srv/vep/records");
    // a file of the first version, without a station, still reads
    EXPECT_TRUE(
        readMonitorText("patrev-monitor 1\nwidth-cm 53\nheight-cm 30\n", "old.txt", back, error))
        << error;
    EXPECT_FALSE(back.station.anyTrigger());
    // CR LF line ends, comments and blank lines are read as well.
    std::string crlf;
    for (const char c : text) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    EXPECT_TRUE(readMonitorText(crlf + "\r\n# checked again\r\n", "lab.txt", back, error)) << error;
    // A CRT keeps the mode its image was measured in.
    const std::string crt =
        monitorText(monitorOf(screen(36, 27, 100, 800, 600, 85, "onset-large")));
    EXPECT_NE(crt.find("\nresolution 800x600\n"), std::string::npos) << crt;
    EXPECT_EQ(crt.find("\ndisplay "), std::string::npos);
}

TEST(PlanMonitorFile, NewerOrDamagedFilesAreRefusedWithTheirLine) {
    const std::string good = "patrev-monitor 1\nwidth-cm 53\nheight-cm 30\n";
    const struct {
        std::string text;
        const char *message;
    } cases[] = {
        {"patrev-monitor 3\nwidth-cm 53\n", "line 1: version 3 is newer than this patrev-plan"},
        {good + "trigger-codes 0,2\n", "line 4: trigger-codes wants ON,OFF"},
        {good + "trigger-codes 1,2,3,4\n", "line 4: trigger-codes wants ON,OFF"},
        {good + "trigger-codes 1,2,0\n", "line 4: trigger-codes wants ON,OFF"},
        {good + "realtime 1\n", "line 4: realtime wants yes or no"},
        {good + "parport\n", "line 4: parport wants a name"},
        {good + "record-folder /a\x7f\n", "line 4: record-folder wants a name on one line"},
        {"", "line 1: not a monitor file"},
        {"width-cm 53\n", "line 1: not a monitor file"},
        {"patrev-monitor one\n", "line 1: not a monitor file"},
        {good + "width-cm 54\n", "line 4: width-cm again (first on line 2)"},
        {good + "depth-cm 3\n", "line 4: unknown entry \"depth-cm\""},
        {"patrev-monitor 1\nwidth-cm nan\n", "line 2: width-cm wants a number, not \"nan\""},
        {"patrev-monitor 1\nwidth-cm inf\n", "line 2: width-cm wants a number"},
        {"patrev-monitor 1\nwidth-cm 1e999\n", "line 2: width-cm wants a number"},
        {"patrev-monitor 1\nwidth-cm -3\n", "line 2: width-cm must be greater than 0"},
        {good + "display 1920\n", "line 4: display wants WxH"},
        {good + "resolution 1366x768\n", "line 4: resolution wants one of patrev's"},
        {good + "display-refresh 0.5\n", "line 4: display-refresh must be at least 1"},
        {good + "white-cd 180\n", "line 4: white-cd wants its date after the value"},
        {good + "white-cd 180 yesterday\n", "line 4: white-cd wants its date"},
        {good + "white-cd 180 2026-13-01\n", "line 4: white-cd wants its date"},
        {good + std::string("name a\0b\n", 9), "line 4: not text"},
        {good + "name \x1b[2J\n", "line 4: name wants a name on one line"},
        {"patrev-monitor 1\nwidth-cm 53\n", "height-cm is missing"},
        {good + "display 1920x1080\nresolution 1024x768\n", "display and resolution"},
        {good + "white-cd 180 2026-12-01\n", "white-cd and black-cd go together"},
        {good + "blank-cd 90 2026-12-01\n", "blank-cd needs them"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        PlanMonitor monitor;
        std::string error;
        EXPECT_FALSE(readMonitorText(c.text, "lab.txt", monitor, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(error.compare(0, 20, "monitor file lab.txt"), 0) << error;
    }
}

}  // namespace

// The measured white and black against the standard's mean luminance and contrast, each marked
// like any deviation, with the luminance that would bring it in.
TEST(PlanLuminance, JudgedAgainstTheStandardWithWhatBringsItIn) {
    const struct {
        double white, black;
        bool meanWithin, contrastWithin;
        const char *remedy;  // "" when none is due
    } cases[] = {
        {250, 60, true, false, "a black of at most 27.8 cd/m2"},  // 61.3 %
        {250, 27.7, true, true, ""},                              // 80.05 %
        {250, 27.9, true, false, "a black of at most 27.8 cd/m2"},
        {70, 5, false, true, "a white of at least 75.0 cd/m2"},  // mean 37.5
        {80, 0, true, true, ""},                                 // mean 40 exactly
        {30, 20, false, false, "a white of at least 60.0 cd/m2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.white) + " / " + std::to_string(c.black));
        PlanInput input = screen(40, 30, 100, 1024, 768, 60, "reversal-large");
        input.white = {true, c.white, "2026-12-30"};
        input.black = {true, c.black, "2026-12-30"};
        const Plan plan = planOf(input);
        EXPECT_EQ(row(plan, "meanLuminance").within, c.meanWithin);
        EXPECT_EQ(row(plan, "contrast").within, c.contrastWithin);
        EXPECT_EQ(row(plan, "contrast").minimum, true);
        std::string remedies;
        for (const std::string &remedy : plan.remedies) {
            remedies += remedy + "\n";
        }
        EXPECT_EQ(remedies.empty(), c.meanWithin && c.contrastWithin) << remedies;
        EXPECT_NE(remedies.find(c.remedy), std::string::npos) << remedies;
        if (!c.meanWithin || !c.contrastWithin) {
            EXPECT_FALSE(plan.withinTolerance);
        }
    }
}

// The standard's flash: the luminance pattern once a second in onset/offset timing, as many
// frames as reach the least strength with the measured white, judged against the range.
TEST(PlanFlash, FramesAndStrengthFromTheMeasuredWhite) {
    const struct {
        double hz, white;
        int frames;
        double strength;
        bool within;
        const char *remedy;
    } cases[] = {
        {60, 250, 1, 4.1667, false, "a white of at most 180.0 cd/m2"},
        {120, 100, 2, 1.6667, true, ""},
        {60, 30, 3, 1.5, true, ""},  // exactly the least
        {60, 5, 18, 1.5, true, ""},  // many frames of a dim white
        {60, 2, 30, 1.0, false, "a white of at least 3.0 cd/m2"},
        {100, 300, 1, 3.0, true, ""},  // exactly the most
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.hz) + " Hz, white " + std::to_string(c.white));
        PlanInput input = screen(40, 30, 57, 1024, 768, c.hz, "flash");
        input.white = {true, c.white, "2026-12-30"};
        input.black = {true, 0.5, "2026-12-30"};
        const Plan plan = planOf(input);
        EXPECT_EQ(plan.pattern, 0);
        EXPECT_EQ(plan.mode, 1);
        EXPECT_EQ(plan.period, static_cast<int>(c.hz));
        EXPECT_EQ(plan.onsetwidth, c.frames);
        EXPECT_NEAR(row(plan, "flashStrength").achieved, c.strength, 0.0001);
        EXPECT_EQ(row(plan, "flashStrength").within, c.within);
        EXPECT_TRUE(row(plan, "flashRate").within);
        std::string remedies;
        for (const std::string &remedy : plan.remedies) {
            remedies += remedy;
        }
        EXPECT_EQ(remedies.empty(), c.within) << remedies;
        EXPECT_NE(remedies.find(c.remedy), std::string::npos) << remedies;
        for (const PlanRow &r : plan.rows) {
            EXPECT_NE(r.unit, "arcmin") << "a flash has no checks";
        }
    }
    // its field is the standard's 20 degrees: 30 cm of screen from 90 cm is 18.9
    const Plan far = planOf(screen(40, 30, 90, 1024, 768, 60, "flash"));
    EXPECT_FALSE(row(far, "fieldVertical").within);
    EXPECT_EQ(row(far, "fieldVertical").target, 20.0);
    EXPECT_TRUE(far.seating.found);
    EXPECT_NEAR(far.seating.toCm, 85.0, 0.05);
    EXPECT_EQ(far.arguments, (std::vector<std::string>{"-pattern", "0", "-mode", "1", "-size", "45",
                                                       "-period", "60", "-onsetwidth", "1",
                                                       "-width", "1024", "-height", "768"}));
}
