// What a plan is made from: the display, the viewing distance, the protocol and the measured
// luminances, as the options and the monitor file give them.
#ifndef TOOLS_PLAN_INPUT_H
#define TOOLS_PLAN_INPUT_H

#include <string>
#include <vector>

// patrev's command-line ranges, which the planned settings must pass.
const int PlanMaxSize = 250;
const int PlanMaxPeriod = 250;
const double PlanMinFieldDeg = 15.0;
// The ISCEV standard for clinical VEPs (2016 update): the pattern's mean luminance and its
// Michelson contrast.
const double StandardLeastMeanCd = 40.0;
const double StandardLeastContrastPercent = 80.0;
// Its flash: one a second (+-10 %, the planner's tolerance by default), a field of at least 20
// degrees, a strength from 1.5 to 3 cd.s/m2.
const double StandardFlashesPerSecond = 1.0;
const double StandardFlashFieldDeg = 20.0;
const double StandardLeastFlashCds = 1.5;
const double StandardMostFlashCds = 3.0;
const double PlanDefaultTolerancePercent = 10.0;
// The planner's own tolerance for the blank phase's luminance against the pattern's mean.
const double PlanBlankTolerancePercent = 5.0;
// Horizontal and vertical pixel pitch further apart than this make a square check oblong.
const double PlanSquarePixelPercent = 3.0;
// patrev's --display-refresh range on the Linux PC.
const double PlanLeastRefreshHz = 1.0;
const double PlanMostRefreshHz = 1000.0;
const int PlanDefaultPhotodiodeSize = 64;
// The version of the monitor file that this planner writes and the newest it reads. Version 2
// adds the station's machine settings.
const int PlanMonitorVersion = 2;
// The standard's least number of sweeps in an average: the run's --stop-after unless asked.
const int PlanDefaultStopAfter = 64;

enum class PlanKind { Reversal, Onset, Flash };

struct PlanTarget {
    std::string name;  // "reversal-large", ..., or "custom"
    PlanKind kind = PlanKind::Reversal;
    double checkArcmin = 0.0;
    double reversalsPerSecond = 0.0;  // Reversal
    double onsetMs = 0.0;             // Onset: pattern shown
    double offsetMs = 0.0;            // Onset: pattern absent
    double flashesPerSecond = 0.0;    // Flash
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

// The machine settings of the PC the display belongs to: where its triggers go, its COM1, and
// where a run's report and record are kept.
struct PlanStation {
    std::string parport;        // --parport
    std::string triggerSerial;  // --trigger-serial, DEVICE[,BAUD]
    std::string triggerFile;    // --trigger-file
    std::string triggerCodes;   // --trigger-codes, ON,OFF[,MS]
    std::string serial;         // --serial: COM1
    bool realtime = false;
    std::string reportFolder;  // "" = the report on standard error only
    std::string recordFolder;  // "" = no record
    bool anyTrigger() const {
        return !parport.empty() || !triggerSerial.empty() || !triggerFile.empty();
    }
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
    PlanStation station;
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
    std::string sheetPdfFile;     // --sheet-pdf
    std::string today;            // YYYY-MM-DD: the date of new measurements and of the sheet
    std::string now;              // YYYYMMDD-HHMMSS: the time in the run's file names
    PlanStation station;          // from the monitor file
    std::string label;            // --label: the run's, and its files' names
    int stopAfter = PlanDefaultStopAfter;  // --stop-after; 0: until Escape
    bool json = false;
};

#endif
