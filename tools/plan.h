// patrev-plan's arithmetic: from a display, a viewing distance and a refresh rate to patrev's
// element size in pixels and phase lengths in frames, how far those land from a protocol
// stated in visual angle and time, where the subject may sit, the luminance and the time from
// trigger to light.
#ifndef TOOLS_PLAN_H
#define TOOLS_PLAN_H

#include <string>
#include <vector>

// patrev's command-line ranges, which the planned settings must pass.
const int PlanMaxSize = 250;
const int PlanMaxPeriod = 250;
const double PlanMinFieldDeg = 15.0;
const double PlanDefaultTolerancePercent = 10.0;
// The planner's own tolerance for the blank phase's luminance against the pattern's mean.
const double PlanBlankTolerancePercent = 5.0;
// Horizontal and vertical pixel pitch further apart than this make a square check oblong.
const double PlanSquarePixelPercent = 3.0;
// patrev's --display-refresh range on the Linux PC.
const double PlanLeastRefreshHz = 1.0;
const double PlanMostRefreshHz = 1000.0;
const int PlanDefaultPhotodiodeSize = 64;
// The version of the monitor file that this planner writes and the newest it reads.
const int PlanMonitorVersion = 1;

enum class PlanKind { Reversal, Onset };

struct PlanTarget {
    std::string name;  // "reversal-large", ..., or "custom"
    PlanKind kind = PlanKind::Reversal;
    double checkArcmin = 0.0;
    double reversalsPerSecond = 0.0;  // Reversal
    double onsetMs = 0.0;             // Onset: pattern shown
    double offsetMs = 0.0;            // Onset: pattern absent
};

struct PlanLuminance {
    bool given = false;
    double cd = 0.0;   // cd/m2
    std::string date;  // YYYY-MM-DD, the day it was measured
};

struct PlanPhotodiode {
    bool given = false;
    std::string corner;  // top-left, top-right, bottom-left, bottom-right
    int size = PlanDefaultPhotodiodeSize;
    bool sizeGiven = false;
};

// What a monitor file keeps: the display's geometry and its measured luminances.
struct PlanMonitor {
    std::string name;
    int displayWidth = 0;  // native pixels; 0 for a display the image fills (a CRT)
    int displayHeight = 0;
    int resolutionWidth = 0;  // a CRT: the mode its image was measured in; else 0
    int resolutionHeight = 0;
    double widthCm = 0.0;  // visible area
    double heightCm = 0.0;
    double refreshHz = 0.0;   // 0: not kept
    double distanceCm = 0.0;  // 0: not kept
    PlanLuminance white, black, blank;
};

struct PlanInput {
    // The visible area: the display's when displayWidth is set, else the image's, which then
    // fills the screen.
    double widthCm = 0.0;
    double heightCm = 0.0;
    double distanceCm = 0.0;  // eye to screen
    int displayWidth = 0;     // native pixels; 0: no --display
    int displayHeight = 0;
    int resolutionWidth = 1024;
    int resolutionHeight = 768;
    bool resolutionBest = false;
    double refreshHz = 0.0;  // the display's rate, as measured
    PlanTarget target;
    double tolerancePercent = PlanDefaultTolerancePercent;
    PlanLuminance white, black, blank;
    PlanPhotodiode photodiode;
    std::string monitorName;
    std::string monitorFile;         // --monitor
    int monitorResolutionWidth = 0;  // a CRT's monitor file: the mode it was measured in
    int monitorResolutionHeight = 0;
    std::string saveMonitorFile;  // --save-monitor
    std::string sheetFile;        // --sheet
    std::string today;            // YYYY-MM-DD: the date of new measurements and of the sheet
    bool json = false;
};

enum class PlanParse { Ok, Help, Version, Error };

PlanParse parsePlanOptions(const std::vector<std::string> &arguments, PlanInput &input,
                           std::string &error);
// The options after the program name; input.today is set by the caller beforehand. Reads the
// --monitor file, whose values the options replace. Error: a message naming the option and
// the value, or the monitor file and its line.

bool planTargetFor(const std::string &protocol, PlanTarget &target);
// The named clinical protocol; false for an unknown name.

const char *planProtocolNames();
// "reversal-large, reversal-small, onset-large, onset-small"

bool planResolutionKnown(int width, int height);
std::string planResolutionNames();
// patrev's resolutions, "640x480, 800x600, ...".

bool readMonitorText(const std::string &text, const std::string &file, PlanMonitor &monitor,
                     std::string &error);
// A monitor file's contents; file names it in the error, which also gives the line.
std::string monitorText(const PlanMonitor &monitor);
PlanMonitor monitorOf(const PlanInput &input);
// The display of a plan's input, as a monitor file keeps it.

double subtendedArcmin(double lengthMm, double distanceMm);
// The angle at the eye of a length centred on the line of sight: 2 atan(l / 2d), exact.

int closestPixels(double targetArcmin, double pitchMm, double distanceMm);
// The whole number of pixels (0 included) whose subtended angle is closest to the target; on
// an exact tie the larger.

int leastWorsePixels(double targetArcmin, double pitchHorizontalMm, double pitchVerticalMm,
                     double distanceMm);
// The whole number of pixels (0 included) whose worse axis deviates least from the target; on
// an exact tie the larger. With square pixels, closestPixels.

int closestFramesForRate(double ratePerSecond, double refreshHz);
// The whole number of frames per phase (at least 1) whose rate, refresh / frames, is closest
// to the target; on an exact tie the larger. 0 when the phase would be under half a frame.

int closestFramesForDuration(double milliseconds, double refreshHz);
// The whole number of frames whose duration is closest to the target; 0 included.

struct PlanRow {
    std::string key;    // JSON name: checkWidthHorizontal, fieldHorizontal, ...
    std::string label;  // text report
    std::string unit;   // arcmin, deg, per-second, ms, cd/m2
    double achieved = 0.0;
    double target = 0.0;
    bool minimum = false;  // target is a lower bound (the field) rather than a value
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
    std::vector<std::string> arguments;        // patrev's own, without the program name
    std::vector<std::string> remoteLines;      // without line ends
    std::vector<PlanRow> rows;
    PlanSeating seating;
    PlanLight light;
    bool luminance = false;  // white and black measured
    double meanCd = 0.0;
    double michelsonPercent = 0.0;
    std::vector<std::string> warnings;
    std::vector<std::string> measureNotes;  // what to measure, and how, when not measured
    bool withinTolerance = true;
};

bool makePlan(const PlanInput &input, Plan &plan, std::string &error);
// False, with the reason, when patrev cannot show the target at this geometry at all. With
// resolutionBest, the plan of the resolution that fits 1:1 and meets the protocol best.

#endif
