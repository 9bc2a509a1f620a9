// patrev-plan's arithmetic: from a display, a viewing distance and a refresh rate to patrev's
// element size in pixels and phase lengths in frames, how far those land from a protocol
// stated in visual angle and time, where the subject may sit, the luminance and the time from
// trigger to light.
#ifndef TOOLS_PLAN_H
#define TOOLS_PLAN_H

#include <string>
#include <vector>

#include "tools/plan_input.h"
#include "tools/plan_monitor.h"
#include "tools/plan_options.h"
#include "tools/plan_rounding.h"

struct PlanRow {
    std::string key;    // JSON name: checkWidthHorizontal, fieldHorizontal, ...
    std::string label;  // text report
    std::string unit;   // arcmin, deg, per-second, ms, cd/m2
    double achieved = 0.0;
    double target = 0.0;
    bool minimum = false;  // target is a lower bound (the field) rather than a value
    double most = 0.0;     // with minimum, > 0: the upper bound of a range (a flash's strength)
    double tolerancePercent = 0.0;
    double deviationPercent = 0.0;  // (achieved - target) / target
    bool within = true;
    bool ownTolerance = false;  // a tolerance of the planner's, not the protocol's
};

// Where the subject may sit with the plan's settings.
struct PlanSeating {
    bool found = false;   // a range of at least a millimetre
    double fromCm = 0.0;  // inclusive, rounded inwards to the millimetre
    double toCm = 0.0;
    std::string reason;  // when not found
    // When not found: the nearest check size, at the plan's or another resolution, that has
    // a range.
    bool alternative = false;
    int alternativeWidth = 0;
    int alternativeHeight = 0;
    int alternativeSize = 0;
    double alternativeFromCm = 0.0;
    double alternativeToCm = 0.0;
    // When the timing is outside: display rates at which it would be within.
    bool timingOutside = false;
    std::vector<double> timingRates;
};

struct PlanLight {
    double frameMs = 0.0;
    double imageCentreMs = 0.0;  // from the trigger to the image's centre line
    bool photodiode = false;
    bool photodiodeOnImage = false;  // over the image's corner; else on the black beside it
    int photodiodeTop = 0;           // its first row on the display
    double photodiodeMs = 0.0;       // to the square's middle row
};

struct Plan {
    PlanTarget target;
    PlanInput input;
    bool native = false;  // --display: shown 1:1 at the display's centre; else it fills it
    int outputWidth = 0;  // the display's pixels in use: native, or the image's mode
    int outputHeight = 0;
    int imageLeft = 0;  // the image's place on the display
    int imageTop = 0;
    double imageWidthCm = 0.0;
    double imageHeightCm = 0.0;
    double pitchHorizontalMm = 0.0;
    double pitchVerticalMm = 0.0;
    // patrev's settings
    int pattern = 1;
    int mode = 0;
    int size = 0;
    int period = 0;
    int onsetwidth = 0;  // mode 1 only
    int width = 0;
    int height = 0;
    int fixsize = 0;  // what patrev's start-up gives: width / 128
    int fixcolor = 4;
    std::vector<std::string> machineSettings;  // the Linux PC's, before "--"
    std::vector<std::string> displaySettings;  // of them, the display's: for measuring lines
    std::string reportFile;                    // where the station keeps the run's; "" = none
    std::string recordFile;
    std::vector<std::string> arguments;    // patrev's own, without the program name
    std::vector<std::string> remoteLines;  // without line ends
    std::vector<PlanRow> rows;
    PlanSeating seating;
    PlanLight light;
    bool luminance = false;  // white and black measured
    double meanCd = 0.0;
    double michelsonPercent = 0.0;
    std::vector<std::string> warnings;
    std::vector<std::string> measureNotes;  // what to measure, and how, when not measured
    std::vector<std::string> remedies;      // what would bring a measured value in
    bool withinTolerance = true;
};

bool makePlan(const PlanInput &input, Plan &plan, std::string &error);
// False, with the reason, when patrev cannot show the target at this geometry at all. With
// resolutionBest, the plan of the resolution that fits 1:1 and meets the protocol best.

#endif
