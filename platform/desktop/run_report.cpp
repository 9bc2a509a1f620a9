// The timing report of a run: what a laboratory keeps as evidence that the stimulus ran as
// planned. A few lines on standard error, the same figures as JSON on request.
//
//  [X] Frames, the mode and its rates (reported, measured, over the first second), the pacing
//  [X] Frame intervals of the steady presentation (mean, deviation, extremes, longest frame);
//      frames behind a draw are told apart, since a draw lengthens its phase by design
//  [X] Late flips, missed retraces, serial bytes and overruns, each trigger output's account
//  [X] The report file written beside its place and renamed over it: never half-written, its
//      folder synchronised after the rename; the target checked before the run
//  [X] The clock that timed the frames: the display's own record where it gives one (frames
//      never shown, misses and intervals by it, its counter against patrev's frames), and
//      where the pacing claim comes from
//  [X] The laboratory's fields: start time, version, arguments and machine settings, the
//      scheduling asked for and obtained, notices dropped
#include "platform/desktop/run_report.h"

#include <errno.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>
#include <utility>
#include <vector>

#include "patrev_version.h"
#include "platform/desktop/clock.h"
#include "platform/desktop/display.h"
#include "platform/desktop/display_kms.h"
#include "platform/desktop/frame_clock.h"
#include "platform/desktop/notices.h"
#include "platform/desktop/process.h"
#include "platform/desktop/stimulus_count.h"
#include "platform/desktop/trigger_outputs.h"
#include "platform/desktop/window_focus.h"
#include "platform/record/file_io.h"
#include "platform/record/session_record.h"
#include "platform/text/json_text.h"
#include "platform/text/text_format.h"

namespace {
const int64_t NanosecondsPerSecond = 1000000000;
const int ReportFormatVersion = 3;
// room the draft leaves for what the end may still change (a count's digits, the record's state)
const size_t DraftSlack = 512;
const size_t MissesInText = 10;      // the first misses named on standard error
const double RateTolerance = 0.005;  // a first second this far off the display's rate is told

// Running figures filled by reportFrame, one flip at a time, so no list of intervals is kept. The
// shortest, longest and mean values mean something only once intervals is above 0. The three file
// fields at the end outlive reportReset.
struct RunReport {
    uint64_t frames = 0;
    // False until a flip has set lastFlipNs. The first flip gives only a starting point, so n
    // flips in a row yield n - 1 intervals.
    bool anyFlip = false;
    int64_t lastFlipNs = 0;
    uint64_t intervals = 0;  // steady ones: no draw before them
    double meanNs = 0;
    // The sum of squared distances from the mean, kept up to date with each interval; deviationNs
    // divides it by the count.
    double sumSquaredDeviations = 0;
    int64_t shortestNs = 0;
    int64_t longestNs = 0;
    uint64_t longestFrame = 0;
    uint64_t draws = 0;
    int64_t longestDrawNs = 0;
    uint64_t longestDrawFrame = 0;
    int64_t firstSecondNs = 0;
    uint64_t firstSecondIntervals = 0;
    // Stays 0 until the first second is full, and so also serves as the flag that ends the summing
    // in reportFrame.
    double firstSecondHz = 0;
    bool counting = false;  // from the first trigger byte on: the stimulus's frames
    std::string filePath;
    std::string partialPath;
    // -1 while no report file is open; the prepare, write and discard functions test it before
    // they touch the file.
    int fileFd = -1;
};
RunReport report;

// What the run was started with: kept over reportReset, which a run's start calls.
struct RunStart {
    // The start is kept three ways: UTC text for the JSON, calendar seconds for the operator's
    // local time, and the monotonic clock for durations, which a change of the system's date does
    // not disturb.
    std::string started;
    time_t startTime = 0;
    int64_t startNs = 0;
    std::string ended;  // "" until the end has begun
    time_t endTime = 0;
    int64_t endNs = 0;
    std::vector<std::string> arguments;
    std::vector<std::string> settings;
    bool realtimeAsked = false;
    int realtimePriorityAsked = 0;
    // A bare pointer that is printed at the end of the run, so the text behind it has to last
    // until then.
    const char *policy = "";  // obtained, as the system says
    int priority = 0;
    std::vector<std::pair<std::string, int>> stimulus;  // empty until the program's are known
    std::string label;
};
RunStart runStart;

// What changes the stimulus settings during the run, each with the frame it was read in: the
// remote command lines as received and the key bytes. The settings themselves are the
// program's; a replay of the record gives their values after each.
const size_t MostInputs = 10000;
// One entry of either sort: with serial set, line holds the text and key is 0; otherwise key holds
// the byte and line is empty.
struct StimulusInput {
    uint64_t frame;
    int64_t sinceStartNs;
    bool serial;
    uint8_t key;
    std::string line;
};
struct StimulusInputs {
    std::vector<StimulusInput> list;
    uint64_t leftOut = 0;
    // The remote line still being received. The frame and time beside it belong to its first byte
    // and mean something only while this is not empty.
    std::string partialLine;
    uint64_t partialFrame = 0;
    int64_t partialSinceNs = 0;
};
StimulusInputs stimulusInputs;

// Keeps the earliest inputs and only counts the rest once the list is full, so memory stays
// bounded on a long run and the report can still say how many there were.
void addInput(StimulusInput input) {
    if (stimulusInputs.list.size() >= MostInputs) {
        ++stimulusInputs.leftOut;
        return;
    }
    stimulusInputs.list.push_back(std::move(input));
}

// The attribute lets the compiler check the arguments against the pattern. It stands on a
// declaration of its own because GCC does not take it in this place on a definition.
std::string format(const char *pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *pattern, ...) {
    va_list arguments;
    va_start(arguments, pattern);
    std::string text = textFormatList(pattern, arguments);
    va_end(arguments);
    return text;
}

// Remote lines that lost bytes on the line and were dropped whole: what arrived of each.
struct DroppedLine {
    uint64_t frame;
    std::string text;
    uint32_t lost;  // bytes COM1 lost since the line dropped before it
};
struct DroppedLines {
    std::vector<DroppedLine> list;
    // Counts each dropped line, while the list stops growing at MostInputs, so this may be larger
    // than the list's size.
    uint64_t count = 0;
};
DroppedLines droppedLines;

std::string droppedLinesText(uint64_t count) {
    return format("%llu remote line%s damaged on the line and not carried out",
                  static_cast<unsigned long long>(count), count == 1 ? "" : "s");
}

std::string droppedLinesJson() {
    std::string json = "  \"remote_lines_dropped\": [";
    for (size_t i = 0; i < droppedLines.list.size(); ++i) {
        const DroppedLine &line = droppedLines.list[i];
        // The separator goes before an entry, not after it, so the first gets none and the last
        // leaves no trailing comma, which JSON forbids.
        json += format("%s\n    {\"frame\": %llu, \"received\": %s, \"bytes_lost\": %u}",
                       i == 0 ? "" : ",", static_cast<unsigned long long>(line.frame),
                       jsonString(line.text).c_str(), line.lost);
    }
    json += droppedLines.list.empty() ? "],\n" : "\n  ],\n";
    return json;
}

double milliseconds(double ns) {
    return ns / 1e6;
}

// The deviation of the whole set of intervals: the sum is divided by n, not n - 1. Intervals of 16
// and 18 ms have a mean of 17 ms and a sum of 2, so the result is 1 ms. A single interval gives 0.
double deviationNs() {
    return report.intervals > 1 ? sqrt(report.sumSquaredDeviations / report.intervals) : 0;
}

// The rate as the inverse of the mean interval: 16,666,667 ns gives about 60 Hz. 0 stands for no
// measurement, and the first test keeps an empty run from being divided by zero.
double measuredHz() {
    return report.intervals > 0 && report.meanNs > 0 ? 1e9 / report.meanNs : 0;
}

uint64_t triggerBytesFailed() {
    uint64_t failed = 0;
    for (const TriggerOutput &output : triggerOutputs()) {
        failed += output.failed;
    }
    return failed;
}

std::string timesText(uint32_t count) {
    return count == 1 ? std::string("once") : format("%u times", count);
}

// The rate the display reports, or the one patrev paces at where it reports none.
double rateOfDisplay() {
    DisplayModeInUse mode = displayModeInUse();
    return mode.reportedHz > 0 ? mode.reportedHz : mode.pacingHz;
}

// A rate of 0 on either side means unknown and counts as no difference. The tolerance is a share
// of the display's rate: at 60 Hz it is 0.3 Hz, so 59.94 Hz passes and 59.6 Hz is told.
bool rateDiffers(double measured) {
    double displayHz = rateOfDisplay();
    return measured > 0 && displayHz > 0 && fabs(measured - displayHz) > RateTolerance * displayHz;
}

// Names at most the first few misses, each with its retraces in brackets, and counts the rest.
// Three misses with most at 2 might read "120 (1), 340 (2) and 1 more".
std::string missedFramesText(const std::vector<MissedFrame> &missed, size_t most) {
    std::string text;
    for (size_t i = 0; i < missed.size() && i < most; ++i) {
        text += format("%s%llu (%u)", i == 0 ? "" : ", ",
                       static_cast<unsigned long long>(missed[i].frame), missed[i].retraces);
    }
    if (missed.size() > most) {
        text += format(" and %llu more", static_cast<unsigned long long>(missed.size() - most));
    }
    return text;
}

std::string pacingText(const DisplayModeInUse &mode) {
    return mode.vsync ? "vsync" : "retrace clock";
}

// Decides much of the report's wording. A clock of flip returns knows only when the flip came back
// to the program; each other kind is taken as the display's own account of what it showed.
bool displayRecord(const FrameClockSummary &clock) {
    return clock.kind != FrameClockFlipReturn;
}

// Where the claim of vsync comes from: a vsync is claimed only where something saw it.
const char *pacingSource(const DisplayModeInUse &mode, const FrameClockSummary &clock) {
    if (!mode.vsync) {
        return "retrace clock";
    }
    return displayRecord(clock) ? "display record" : "flip timing";
}

// Words the claim no more strongly than its evidence: the program's own clock, the return times of
// the flips, or the display's record. Keep the order of the tests, since vsyncShown is looked at
// only where a record exists.
std::string pacingClaimText(const DisplayModeInUse &mode, const FrameClockSummary &clock) {
    if (!mode.vsync) {
        return format("the retrace clock at %g Hz", mode.pacingHz);
    }
    if (!displayRecord(clock)) {
        return format("vsync at %g Hz, as the flips' return times show it", mode.pacingHz);
    }
    // A record may exist and still mark no frame as shown at a vertical blank; the claim then
    // falls back to the weaker wording below.
    if (clock.vsyncShown > 0) {
        return format("vsync at %g Hz, as the display's record shows it", mode.pacingHz);
    }
    return format("the display's flips at %g Hz (its record shows no vertical blank)",
                  mode.pacingHz);
}

// Missed retraces by the clock that timed the frames.
uint64_t missedByClock(const HostStatistics &statistics, const FrameClockSummary &clock) {
    // Used for the report's opening line. The later "late flips" line prints the flip statistics'
    // own count, so the two figures may differ when the display keeps a record.
    return displayRecord(clock) ? clock.missedRetraces : statistics.missedRetraces;
}

std::string frameClockText(const FrameClockSummary &clock) {
    std::string text = "  frames timed by " + clock.name;
    if (!clock.fallbackWhy.empty()) {
        text += " (" + clock.fallbackWhy + ")";
    }
    // Without a display record the text ends here, and none of the counts of shown frames,
    // intervals or counter steps is printed.
    if (!displayRecord(clock)) {
        return text + "; the display gives no record of what it showed\n";
    }
    text += format(": %llu flipped, %llu shown, %llu never shown",
                   static_cast<unsigned long long>(clock.flipped),
                   static_cast<unsigned long long>(clock.shown),
                   static_cast<unsigned long long>(clock.notShown));
    // With no interval there is no mean or extreme to print, so the figures are left out rather
    // than shown as zeros.
    if (clock.intervals > 0) {
        text += format(", interval mean %.3f ms, min %.3f ms, max %.3f ms",
                       milliseconds(clock.meanIntervalNs),
                       milliseconds(static_cast<double>(clock.minIntervalNs)),
                       milliseconds(static_cast<double>(clock.maxIntervalNs)));
    }
    text += format(", missed retraces %llu", static_cast<unsigned long long>(clock.missedRetraces));
    text +=
        format(", vsync in the record for %llu", static_cast<unsigned long long>(clock.vsyncShown));
    text += "\n";
    // Two independent counts over the same stretch: how far the display's counter moved and how
    // many retraces patrev's frames account for. Equality is exact; a difference of one already
    // gives the warning.
    if (clock.counterKnown) {
        text += format("  the display's counter advanced %llu for %llu frames: %s\n",
                       static_cast<unsigned long long>(clock.counterAdvance),
                       static_cast<unsigned long long>(clock.framesAdvance),
                       clock.counterAdvance == clock.framesAdvance
                           ? "agrees with patrev's frame count"
                           : "WARNING: differs from patrev's frame count");
    } else {
        text += "  the display gives no retrace counter to hold patrev's frame count to\n";
    }
    // Only the first MissesInText frames are named here; the JSON lists each one held in the
    // summary.
    if (!clock.notShownFrames.empty()) {
        text += "  never shown: frame";
        for (size_t i = 0; i < clock.notShownFrames.size() && i < MissesInText; ++i) {
            text += format("%s %llu", i == 0 ? "" : ",",
                           static_cast<unsigned long long>(clock.notShownFrames[i]));
        }
        if (clock.notShownFrames.size() > MissesInText) {
            text +=
                format(" and %llu more",
                       static_cast<unsigned long long>(clock.notShownFrames.size() - MissesInText));
        }
        text += "\n";
    }
    return text;
}

std::string frameClockJson(const FrameClockSummary &clock) {
    // Indexed directly by clock.kind, so the order must follow the enumeration's and a new kind
    // needs its string added at the same position.
    static const char *const kinds[] = {"flip return", "x11 present", "wayland presentation",
                                        "kms page flip", "windows frame statistics"};
    std::string json = "  \"frame_clock\": {\"clock\": \"" + std::string(kinds[clock.kind]) +
                       "\", \"name\": " + jsonString(clock.name) + ", \"fallback\": ";
    // null tells a reader of the JSON that no reason for a fallback was given, which an empty
    // string would leave open.
    json += clock.fallbackWhy.empty() ? std::string("null") : jsonString(clock.fallbackWhy);
    json += format(", \"display_record\": %s", displayRecord(clock) ? "true" : "false");
    json += format(
        ", \"flipped\": %llu, \"shown\": %llu, \"not_shown\": %llu, \"vsync_shown\": %llu, "
        "\"hw_clock_shown\": %llu, \"missed_retraces\": %llu",
        static_cast<unsigned long long>(clock.flipped),
        static_cast<unsigned long long>(clock.shown),
        static_cast<unsigned long long>(clock.notShown),
        static_cast<unsigned long long>(clock.vsyncShown),
        static_cast<unsigned long long>(clock.hwClockShown),
        static_cast<unsigned long long>(clock.missedRetraces));
    json += format(
        ", \"interval_ms\": {\"mean\": %.6f, \"min\": %.6f, \"max\": %.6f, \"count\": %llu}",
        milliseconds(clock.meanIntervalNs), milliseconds(static_cast<double>(clock.minIntervalNs)),
        milliseconds(static_cast<double>(clock.maxIntervalNs)),
        static_cast<unsigned long long>(clock.intervals));
    // An object where the display has a counter and null where it has none, so a reader can tell
    // "not known" from a counter that disagrees.
    if (clock.counterKnown) {
        json += format(", \"counter\": {\"advance\": %llu, \"frames\": %llu, \"agrees\": %s}",
                       static_cast<unsigned long long>(clock.counterAdvance),
                       static_cast<unsigned long long>(clock.framesAdvance),
                       clock.counterAdvance == clock.framesAdvance ? "true" : "false");
    } else {
        json += ", \"counter\": null";
    }
    json += ", \"not_shown_frames\": [";
    for (size_t i = 0; i < clock.notShownFrames.size(); ++i) {
        json += format("%s%llu", i == 0 ? "" : ", ",
                       static_cast<unsigned long long>(clock.notShownFrames[i]));
    }
    json += "], \"missed\": [";
    for (size_t i = 0; i < clock.misses.size(); ++i) {
        json += format("%s{\"frame\": %llu, \"retraces\": %u}", i == 0 ? "" : ", ",
                       static_cast<unsigned long long>(clock.misses[i].frame),
                       clock.misses[i].retraces);
    }
    json += "]},\n";
    return json;
}

// The key as the keyboard shows it: its letter or sign, or what it is called.
std::string keyName(uint8_t key) {
    switch (key) {
        case 27:
            return "Escape";
        case 0:
            return "extended key";
        case 8:
            return "Backspace";
        case 9:
            return "Tab";
        case 13:
            return "Enter";
        case 32:
            return "Space";
        default:
            break;
    }
    // The visible signs of ASCII. Space is handled above, and 127 and beyond have no sign in
    // ASCII, so 200 comes out as "byte 200".
    if (key > 32 && key < 127) {
        return std::string(1, static_cast<char>(key));
    }
    return format("byte %u", key);
}

double seconds(int64_t ns) {
    return static_cast<double>(ns) / 1e9;
}

// The stimuli presented, and what --stop-after asked for.
std::string stimuliText() {
    const StimulusCount count = stimulusCount();
    std::string text =
        format("  stimuli: %llu %s complete", static_cast<unsigned long long>(count.complete),
               stimulusNoun(count, count.complete).c_str());
    // The counts are unsigned, so the comparison comes before the subtraction. With 12 started and
    // 11 complete, 1 was cut short.
    if (count.started > count.complete) {
        text += format(", %llu cut short",
                       static_cast<unsigned long long>(count.started - count.complete));
    }
    // A stopAfter of 0 means that no limit was asked for, and nothing is said about one.
    if (count.stopAfter > 0) {
        text += format("; --stop-after=%u %s", count.stopAfter,
                       count.stopped ? "reached" : "NOT reached");
        if (count.overshot) {
            text += " (the next had begun: its phase came sooner than the last)";
        }
    }
    return text + "\n";
}

std::string stimuliJson() {
    const StimulusCount count = stimulusCount();
    std::string json = format(
        "  \"stimuli\": {\"kind\": \"%s\", \"complete\": %llu, \"started\": %llu, "
        "\"stop_after\": ",
        count.onsets ? "onset" : "reversal", static_cast<unsigned long long>(count.complete),
        static_cast<unsigned long long>(count.started));
    json += count.stopAfter > 0 ? format("%u", count.stopAfter) : std::string("null");
    // null when no limit was set, so that false keeps one meaning: a limit was set and the run
    // ended before it.
    json += format(", \"stop_after_reached\": %s},\n",
                   count.stopAfter > 0 ? jsonBool(count.stopped) : "null");
    return json;
}

// Builds the entries first and puts the heading before them at the end, since the heading needs
// the counts of keys and lines.
std::string stimulusInputsText() {
    std::string text;
    for (const StimulusInput &input : stimulusInputs.list) {
        text += format("    frame %llu, %.3f s: ", static_cast<unsigned long long>(input.frame),
                       seconds(input.sinceStartNs));
        text += input.serial ? "remote \"" + input.line + "\"\n"
                             : format("key %s (%u)%s\n", keyName(input.key).c_str(), input.key,
                                      input.key == 27 && stimulusCount().stopped
                                          ? ", pressed by --stop-after"
                                          : "");
    }
    if (stimulusInputs.leftOut > 0) {
        text +=
            format("    and %llu more\n", static_cast<unsigned long long>(stimulusInputs.leftOut));
    }
    // Nothing listed and nothing left out: either one would have added text above.
    if (text.empty()) {
        return "  inputs: none\n";
    }
    uint64_t keys = 0;
    for (const StimulusInput &input : stimulusInputs.list) {
        keys += input.serial ? 0 : 1;
    }
    const uint64_t listed = stimulusInputs.list.size();
    const uint64_t lines = listed - keys;
    // The total includes the inputs left out, but the split in brackets covers the listed ones
    // only. With 8000 keys and 2000 lines listed and 5 more left out, it reads 10005 (8000 keys,
    // 2000 remote lines).
    return format(
               "  inputs: %llu (%llu key%s, %llu remote line%s), by frame and time since the "
               "start:\n",
               static_cast<unsigned long long>(listed) + stimulusInputs.leftOut,
               static_cast<unsigned long long>(keys), keys == 1 ? "" : "s",
               static_cast<unsigned long long>(lines), lines == 1 ? "" : "s") +
           text;
}

std::string stimulusInputsJson() {
    std::string json = "  \"stimulus_inputs\": [";
    bool first = true;
    for (const StimulusInput &input : stimulusInputs.list) {
        json += first ? "\n" : ",\n";
        first = false;
        json += format("    {\"frame\": %llu, \"seconds\": %.6f, ",
                       static_cast<unsigned long long>(input.frame), seconds(input.sinceStartNs));
        // The plus binds tighter than the conditional, so each branch must build the whole rest of
        // the object, its closing brace included.
        json += input.serial ? "\"serial\": " + jsonString(input.line) + "}"
                             : format("\"key\": %u, \"key_name\": ", input.key) +
                                   jsonString(keyName(input.key)) + "}";
    }
    json += first ? "],\n" : "\n  ],\n";
    json += format("  \"stimulus_inputs_left_out\": %llu,\n",
                   static_cast<unsigned long long>(stimulusInputs.leftOut));
    return json;
}

std::string noticesDroppedText(uint64_t dropped) {
    return format("  notices: %llu dropped, standard error took them too slowly\n",
                  static_cast<unsigned long long>(dropped));
}

// The fields a laboratory keeps with the run: when, what and how it was started.
std::string runStartJson() {
    std::string json = "  \"started\": " + jsonString(runStart.started) + ",\n";
    json += "  \"patrev_version\": " + jsonString(PATREV_VERSION) + ",\n";
    json += "  \"arguments\": " + jsonStrings(runStart.arguments) + ",\n";
    json += "  \"machine_settings\": " + jsonStrings(runStart.settings) + ",\n";
    // null until hostStimulusAtStart has been called with settings, so a run that ended before the
    // program's settings were known does not look like one with an empty set.
    if (runStart.stimulus.empty()) {
        json += "  \"stimulus_at_start\": null,\n";
    } else {
        json += "  \"stimulus_at_start\": {";
        for (size_t i = 0; i < runStart.stimulus.size(); ++i) {
            json +=
                format("%s%s: %d", i == 0 ? "" : ", ",
                       jsonString(runStart.stimulus[i].first).c_str(), runStart.stimulus[i].second);
        }
        json += "},\n";
    }
    // What was asked for and what schedulingNow found at the start are written side by side, so a
    // request that the system did not grant shows as a difference.
    json += format(
        "  \"realtime\": {\"asked\": %s, \"policy_asked\": %s, \"priority_asked\": %d, "
        "\"policy\": \"%s\", \"priority\": %d},\n",
        jsonBool(runStart.realtimeAsked),
        runStart.realtimeAsked ? jsonString(realtimePolicyAsked()).c_str() : "null",
        runStart.realtimePriorityAsked, runStart.policy, runStart.priority);
    return json;
}

// The operator's clock: local time with its offset from UTC, as 2027-01-02 05:06:07 +0100.
std::string localTimeText(time_t when) {
    tm parts;
    long offset = 0;
    if (!localCalendarOf(when, parts, offset)) {
        return "unknown";
    }
    // The pattern gives 19 characters for a four-digit year, so 32 bytes leave room for the
    // terminator.
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    // The sign is taken off before the division and printed apart, so hours and minutes both come
    // out positive. An offset of -12600 seconds is 210 minutes and prints as -0330.
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    return format("%s %c%02ld%02ld", text, offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

// endNs is 0 until reportRunEnded sets it, so a report made before the end gives a duration of 0
// instead of a negative one.
double durationSeconds() {
    return runStart.endNs > runStart.startNs
               ? static_cast<double>(runStart.endNs - runStart.startNs) / 1e9
               : 0;
}

std::string joined(const std::vector<std::string> &words) {
    std::string text;
    for (const std::string &word : words) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text.empty() ? std::string("none") : text;
}

// What the operator keeps of the run: when, how long, with what, and how often it was changed.
std::string runStartText() {
    // Times here are local, for the operator; the JSON carries the UTC text taken at the same
    // moments.
    std::string text =
        "  started " + localTimeText(runStart.startTime) + ", ended " +
        (runStart.ended.empty() ? std::string("not yet") : localTimeText(runStart.endTime)) +
        format(", %.1f s\n", durationSeconds());
    text += "  machine settings: " + joined(runStart.settings) + "\n";
    text += "  arguments: " + joined(runStart.arguments) + "\n";
    if (!runStart.stimulus.empty()) {
        text += "  stimulus at start:";
        for (size_t i = 0; i < runStart.stimulus.size(); ++i) {
            text += format("%s %s %d", i == 0 ? "" : ",", runStart.stimulus[i].first.c_str(),
                           runStart.stimulus[i].second);
        }
        text += "\n";
    }
    return text;
}

}  // namespace

// Gathers bytes into a remote line and files it when a carriage return, line feed or zero arrives.
// A terminator that finds no text does nothing, so a CR LF pair ends one line and does not add an
// empty one.
void reportSerialByte(uint64_t frame, uint8_t byte) {
    if (byte == '\r' || byte == '\n' || byte == 0) {
        if (!stimulusInputs.partialLine.empty()) {
            addInput(StimulusInput{stimulusInputs.partialFrame, stimulusInputs.partialSinceNs, true,
                                   0, std::move(stimulusInputs.partialLine)});
        }
        // A string that was moved from holds an unspecified value. Without the clear, the
        // emptiness test for the next byte could fail and the new line would keep the old frame
        // and time.
        stimulusInputs.partialLine.clear();
        return;
    }
    // The line is dated by its first byte, not by its terminator, so a line sent slowly shows the
    // frame in which it began.
    if (stimulusInputs.partialLine.empty()) {
        stimulusInputs.partialFrame = frame;
        stimulusInputs.partialSinceNs = monotonicNs() - runStart.startNs;
    }
    // Caps a line that is never terminated. Further bytes are dropped without a mark, and the
    // first 256 are still filed when a terminator comes.
    if (stimulusInputs.partialLine.size() < 256) {
        stimulusInputs.partialLine += static_cast<char>(byte);
    }
}

// Has to come after reportRunStarted, which replaces the whole of runStart and would empty these
// settings again.
void hostStimulusAtStart(const std::vector<std::pair<std::string, int>> &settings) {
    runStart.stimulus = settings;
}

void reportLineDropped(uint64_t frame, const std::string &text, uint32_t bytesLost) {
    // Counted before the list's limit is tested, so the total stays right when the list is full.
    ++droppedLines.count;
    if (droppedLines.list.size() < MostInputs) {
        droppedLines.list.push_back(DroppedLine{frame, text, bytesLost});
    }
}

// A key is complete in one byte, so it is filed at once. A remote line begun before it but ended
// later therefore stands after it in the list, though its frame is the earlier one.
void reportKey(uint64_t frame, uint8_t byte) {
    addInput(StimulusInput{frame, monotonicNs() - runStart.startNs, false, byte, std::string()});
}

// Clears what belongs to the run's start and its inputs, and takes the start times. The frame
// figures live in report and are cleared by reportReset, so a new run needs both calls. Inputs are
// timed from startNs, so this must precede them.
void reportRunStarted(const HostSettings &settings, int realtimePriorityAsked) {
    runStart = RunStart{};
    stimulusInputs = StimulusInputs{};
    // Comes after the reset, which would give the room away again. The first 256 inputs then need
    // no reallocation of the list while frames are being presented.
    stimulusInputs.list.reserve(256);
    droppedLines = DroppedLines{};
    runStart.started = utcTimestamp();
    runStart.startTime = time(nullptr);
    runStart.startNs = monotonicNs();
    runStart.label = settings.label;
    runStart.arguments = settings.programArguments;
    runStart.settings = settings.givenSettings;
    runStart.realtimeAsked = settings.realtime;
    // Without real time the priority handed in is ignored and reported as 0.
    runStart.realtimePriorityAsked = settings.realtime ? realtimePriorityAsked : 0;
    // The scheduling in force is read at this moment, so a request for real time must have been
    // made before this call to appear as obtained.
    const SchedulingNow now = schedulingNow();
    runStart.policy = now.policy;
    runStart.priority = now.priority;
}

// Call before the final text and JSON are built; until then they give the end as not yet known and
// the duration as 0.
void reportRunEnded() {
    runStart.ended = utcTimestamp();
    runStart.endTime = time(nullptr);
    runStart.endNs = monotonicNs();
}

// Clears the figures but carries the open report file across, since losing the descriptor and the
// partial name would leave a file that nothing closes or removes. Counting is switched off too, so
// reportCountFromHere must be called again before intervals are gathered.
void reportReset() {
    std::string path = report.filePath;
    std::string partial = report.partialPath;
    int fd = report.fileFd;
    report = RunReport{};
    report.filePath = path;
    report.partialPath = partial;
    report.fileFd = fd;
}

// Forgetting the last flip makes the next one a starting point, so no interval spans this call.
// Sums gathered before it stay as they are.
void reportCountFromHere() {
    report.counting = true;
    report.anyFlip = false;
}

// Takes the flips in order of time, and sorts each interval either to the draws or to the steady
// figures. With flips at 0, 16, 50 and 66 ms and a draw before the third, the steady intervals are
// 16 and 16 ms and the draw's is 34 ms.
void reportFrame(uint64_t frame, int64_t flipNs, bool drew) {
    // Stored before the counting test, so the frame total includes the start-up while the interval
    // figures do not.
    report.frames = frame;
    if (!report.counting) {
        return;  // the start-up's loads
    }
    if (!report.anyFlip) {
        report.anyFlip = true;
        report.lastFlipNs = flipNs;
        return;
    }
    int64_t interval = flipNs - report.lastFlipNs;
    // Updated before the draw branch returns, so the steady frame after a draw is measured from
    // the drawn one and does not include the draw's time.
    report.lastFlipNs = flipNs;
    if (drew) {
        ++report.draws;
        if (interval > report.longestDrawNs) {
            report.longestDrawNs = interval;
            report.longestDrawFrame = frame;
        }
        return;
    }
    ++report.intervals;
    // Mean and squared deviations are updated in one pass. The first factor uses the mean before
    // this interval, the second the mean after it, so the order of these lines matters. For 16
    // then 18 ms: the mean goes 16, 17 and the sum 0, then 2 * 1 = 2.
    double delta = interval - report.meanNs;
    report.meanNs += delta / static_cast<double>(report.intervals);
    report.sumSquaredDeviations += delta * (interval - report.meanNs);
    // The first interval has to set both extremes, because the fields start at 0 and no ordinary
    // interval is shorter than that.
    if (report.intervals == 1 || interval < report.shortestNs) {
        report.shortestNs = interval;
    }
    // The comparison is strict, so among equally long intervals the earliest frame keeps its place
    // as the longest.
    if (report.intervals == 1 || interval > report.longestNs) {
        report.longestNs = interval;
        report.longestFrame = frame;
    }
    if (report.firstSecondHz == 0) {
        // Adds up steady intervals only, so with draws among them the stretch on the wall clock is
        // longer than a second.
        report.firstSecondNs += interval;
        ++report.firstSecondIntervals;
        if (report.firstSecondNs >= NanosecondsPerSecond) {
            // Divides by the time really summed, which runs past the second by part of a frame.
            // Sixty intervals of 16.7 ms make 1.002 s and give 59.88 Hz, not 60. Once this is
            // above 0 the block is not entered again, so one notice is sent per run.
            report.firstSecondHz =
                report.firstSecondIntervals * 1e9 / static_cast<double>(report.firstSecondNs);
            double displayHz = rateOfDisplay();
            if (rateDiffers(report.firstSecondHz)) {
                hostNotice(
                    "WARNING: measured %.2f Hz over the first second of frames, the display "
                    "reports %g Hz: the phases counted in frames do not last as planned",
                    report.firstSecondHz, displayHz);
            } else {
                hostNotice("measured %.2f Hz over the first second of frames",
                           report.firstSecondHz);
            }
        }
    }
}

// Builds the opening line as a verdict, with each warning that applies, then the details below it.
// Statistics, mode and clock are fetched once at the top, so the lines that use them agree with
// each other. With withRecord false, both mentions of the session record are left out.
std::string reportText(const ReportEnd &end, bool withRecord) {
    HostStatistics statistics = hostStatistics();
    DisplayModeInUse mode = displayModeInUse();
    FrameClockSummary clock = frameClockSummary();
    uint64_t failed = triggerBytesFailed();
    std::string text =
        format("patrev: run report: %llu frames", static_cast<unsigned long long>(report.frames));
    uint64_t missedRetraces = missedByClock(statistics, clock);
    if (missedRetraces > 0) {
        text +=
            format(", WARNING: %llu missed retrace%s",
                   static_cast<unsigned long long>(missedRetraces), missedRetraces == 1 ? "" : "s");
    } else {
        text += ", no missed retrace";
    }
    // Only told where the frames were timed by flip returns; a display record would show the
    // dropped frames itself.
    if (mode.known && mode.unseenByCompositor && !displayRecord(clock)) {
        text += ", WARNING: frames the compositor dropped are not counted (XWayland)";
    }
    if (clock.notShown > 0) {
        text +=
            format(", WARNING: %llu frame%s never shown",
                   static_cast<unsigned long long>(clock.notShown), clock.notShown == 1 ? "" : "s");
    }
    // Three outcomes are kept apart: bytes failed, outputs present without a failure, and no
    // output at all, which must not read as a success.
    if (failed > 0) {
        text += format(", WARNING: %llu trigger byte%s failed",
                       static_cast<unsigned long long>(failed), failed == 1 ? "" : "s");
    } else if (!triggerOutputs().empty()) {
        text += ", no failed trigger";
    } else {
        text += ", no trigger device";
    }
    if (droppedLines.count > 0) {
        text += ", WARNING: " + droppedLinesText(droppedLines.count);
    }
    uint64_t recordFrom = 0;
    // The order of the tests matters: recordIncomplete is asked only about a record that was
    // started, and recordFrom is read only after it has answered true.
    if (withRecord && recordStarted() && recordIncomplete(recordFrom)) {
        text += format(", WARNING: the record is incomplete from frame %llu on",
                       static_cast<unsigned long long>(recordFrom));
    }
    if (rateDiffers(report.firstSecondHz)) {
        text += format(", WARNING: %.2f Hz in the first second where the display reports %g Hz",
                       report.firstSecondHz, rateOfDisplay());
    }
    text += windowFocusWarning();
    text += "\n";
    if (!runStart.label.empty()) {
        text += "  label: " + runStart.label + "\n";
    }
    text += stimuliText();
    if (mode.known) {
        text += format("  display %dx%d, %s mode", mode.width, mode.height,
                       mode.switched ? "switched" : "native");
        // An image that fills the display needs no position; otherwise its size and corner are
        // given, since it is shown unscaled.
        if (mode.width != mode.imageWidth || mode.height != mode.imageHeight) {
            text += format(" (image %ux%u 1:1 at %d,%d)", mode.imageWidth, mode.imageHeight,
                           mode.imageX, mode.imageY);
        }
        text += mode.reportedHz > 0 ? format(", %d Hz reported", mode.reportedHz)
                                    : std::string(", no rate reported");
        if (report.intervals > 0) {
            text += format(", %.2f Hz measured", measuredHz());
        } else {
            text += report.draws > 0 ? ", no steady frame to measure" : ", no frame presented";
        }
        if (report.firstSecondHz > 0) {
            text += format(" (%.2f Hz in the first second)", report.firstSecondHz);
        }
        text += ", paced by " + pacingClaimText(mode, clock) + "\n";
        // A null corner means that no patch was shown.
        if (mode.photodiodeCorner != nullptr) {
            text += format("  photodiode patch %dx%d %s at %d,%d (%s)\n", mode.photodiodeSize,
                           mode.photodiodeSize, mode.photodiodeCorner, mode.photodiodeX,
                           mode.photodiodeY,
                           mode.photodiodeOnBlack ? "on the black" : "over the image");
        }
    }
    text +=
        format("  frame interval mean %.3f ms, sd %.3f ms, min %.3f ms, max %.3f ms (frame %llu)\n",
               milliseconds(report.meanNs), milliseconds(deviationNs()),
               milliseconds(static_cast<double>(report.shortestNs)),
               milliseconds(static_cast<double>(report.longestNs)),
               static_cast<unsigned long long>(report.longestFrame));
    // Available only where the kernel's flip events were gathered. The function's answer says
    // whether spread was filled, so the zeros set here are not printed.
    TriggerFlipSpread spread = {};
    if (kmsTriggerFlipSpread(spread)) {
        text += format(
            "  trigger minus flip (the kernel's page-flip event): min %.3f ms, median %.3f ms, "
            "max %.3f ms over %llu triggers, %llu before their flip\n",
            milliseconds(static_cast<double>(spread.minNs)),
            milliseconds(static_cast<double>(spread.medianNs)),
            milliseconds(static_cast<double>(spread.maxNs)),
            static_cast<unsigned long long>(spread.count),
            static_cast<unsigned long long>(spread.before));
    }
    // These counts come from the flip statistics whichever clock timed the frames; the display
    // record's own count is given further down.
    text += format("  late flips %llu, missed retraces %llu",
                   static_cast<unsigned long long>(statistics.lateFlips),
                   static_cast<unsigned long long>(statistics.missedRetraces));
    if (report.draws > 0) {
        text += format("; draws %llu, holding %llu retraces (longest %.1f ms, frame %llu)",
                       static_cast<unsigned long long>(report.draws),
                       static_cast<unsigned long long>(statistics.drawRetraces),
                       milliseconds(static_cast<double>(report.longestDrawNs)),
                       static_cast<unsigned long long>(report.longestDrawFrame));
    }
    text += "\n";
    const std::vector<MissedFrame> &missed = displayMissedFrames();
    if (!missed.empty()) {
        text += format("  missed at frame (retraces): %s\n",
                       missedFramesText(missed, MissesInText).c_str());
    }
    if (mode.known) {
        text += frameClockText(clock);
    }
    text += format("  serial: %llu bytes received, %u lost to overrun",
                   static_cast<unsigned long long>(statistics.serialBytesReceived),
                   statistics.serialBytesLost);
    if (statistics.serialHangups > 0) {
        text += ", the device went away " + timesText(statistics.serialHangups);
    }
    if (droppedLines.count > 0) {
        text += ", " + droppedLinesText(droppedLines.count);
        for (size_t i = 0; i < droppedLines.list.size() && i < MissesInText; ++i) {
            text += format("%s at frame %llu", i == 0 ? ":" : ",",
                           static_cast<unsigned long long>(droppedLines.list[i].frame));
        }
        // How many frames the loop above has named: the smaller of the list's size and
        // MissesInText. With 12 dropped lines, 10 are named and 2 more are counted. The
        // subtraction uses count, so lines beyond the list's limit are included.
        const uint64_t named =
            droppedLines.list.size() < MissesInText ? droppedLines.list.size() : MissesInText;
        if (droppedLines.count > named) {
            text += format(" and %llu more",
                           static_cast<unsigned long long>(droppedLines.count - named));
        }
    }
    text += "\n";
    for (const TriggerOutput &output : triggerOutputs()) {
        text += format("  trigger %s (%s): ", output.path.c_str(), triggerKindName(output.kind));
        // An output that did not open at the start gets a short line with its failed bytes; the
        // counts of writes, stops and reopenings are skipped.
        if (!output.openedAtStart) {
            text += format("not opened, %llu bytes failed\n",
                           static_cast<unsigned long long>(output.failed));
            continue;
        }
        text += format("%llu written, %llu failed", static_cast<unsigned long long>(output.written),
                       static_cast<unsigned long long>(output.failed));
        if (output.failures > 0) {
            text += ", stopped " + timesText(output.failures) + ", reopened " +
                    timesText(output.reopened);
        }
        text += "\n";
    }
    uint64_t incompleteFrom = 0;
    if (withRecord && recordStarted()) {
        // The condition is evaluated before either branch, so incompleteFrom is already filled
        // when the text for it is formatted.
        text += recordIncomplete(incompleteFrom)
                    ? format("  record %s: WARNING: incomplete from frame %llu on\n",
                             recordPath().c_str(), static_cast<unsigned long long>(incompleteFrom))
                    : format("  record %s: complete\n", recordPath().c_str());
    }
    text += windowFocusText();
    if (hostNoticesDropped() > 0) {
        text += noticesDroppedText(hostNoticesDropped());
    }
    text += runStartText();
    text += stimulusInputsText();
    const std::string stopped = stimulusStopText();
    // Compares the characters, as one side is a std::string. When the ending is the stimulus
    // count's own text, it stands as a phrase by itself and takes no "ended by" before it.
    text += stopped == end.how ? format("  %s, exit status %d\n", end.how, end.status)
                               : format("  ended by %s, exit status %d\n", end.how, end.status);
    return text;
}

// Draws on the same sources as reportText but writes the lists in full. Each top-level part ends
// with its own comma and line break, and the exit status closes the object, so a new field must go
// before that. Strings that come from outside, such as paths and arguments, pass through
// jsonString.
std::string reportJson(const ReportEnd &end) {
    HostStatistics statistics = hostStatistics();
    DisplayModeInUse mode = displayModeInUse();
    FrameClockSummary clock = frameClockSummary();
    std::string json = "{\n";
    json +=
        format("  \"format\": \"patrev run report\",\n  \"version\": %d,\n", ReportFormatVersion);
    json += format("  \"frames\": %llu,\n", static_cast<unsigned long long>(report.frames));
    // Made into text first so that null can stand for a rate that was not measured, where 0 would
    // look like a measurement.
    std::string measured =
        report.intervals > 0 ? format("%.4f", measuredHz()) : std::string("null");
    json += format(
        "  \"display\": {\"width\": %d, \"height\": %d, \"image_width\": %u, "
        "\"image_height\": %u, \"reported_hz\": %d, \"measured_hz\": %s, "
        "\"first_second_hz\": %.4f, \"pacing\": \"%s\", \"pacing_source\": \"%s\", "
        "\"pacing_hz\": %g, "
        "\"mode\": \"%s\", \"image_x\": %d, \"image_y\": %d, \"rate_differs\": %s, "
        "\"compositor_unseen\": %s},\n",
        mode.width, mode.height, mode.imageWidth, mode.imageHeight, mode.reportedHz,
        measured.c_str(), report.firstSecondHz, pacingText(mode).c_str(), pacingSource(mode, clock),
        mode.pacingHz, mode.switched ? "switch" : "native", mode.imageX, mode.imageY,
        rateDiffers(report.firstSecondHz) ? "true" : "false",
        mode.unseenByCompositor && !displayRecord(clock) ? "true" : "false");
    if (mode.photodiodeCorner != nullptr) {
        json += format(
            "  \"photodiode\": {\"corner\": \"%s\", \"size\": %d, \"x\": %d, \"y\": %d, "
            "\"on_black\": %s},\n",
            mode.photodiodeCorner, mode.photodiodeSize, mode.photodiodeX, mode.photodiodeY,
            mode.photodiodeOnBlack ? "true" : "false");
    } else {
        json += "  \"photodiode\": null,\n";
    }
    // With no steady interval these values are all 0; the count beside them tells that case apart.
    json += format(
        "  \"interval_ms\": {\"mean\": %.6f, \"sd\": %.6f, \"min\": %.6f, "
        "\"max\": %.6f, \"longest_frame\": %llu, \"count\": %llu},\n",
        milliseconds(report.meanNs), milliseconds(deviationNs()),
        milliseconds(static_cast<double>(report.shortestNs)),
        milliseconds(static_cast<double>(report.longestNs)),
        static_cast<unsigned long long>(report.longestFrame),
        static_cast<unsigned long long>(report.intervals));
    TriggerFlipSpread spread = {};
    // The call fills spread as the condition, before the branch reads it, and null takes the
    // object's place when there is nothing to tell.
    json += kmsTriggerFlipSpread(spread)
                ? format(
                      "  \"trigger_minus_flip_ms\": {\"min\": %.6f, \"median\": %.6f, "
                      "\"max\": %.6f, \"count\": %llu, \"before_flip\": %llu},\n",
                      milliseconds(static_cast<double>(spread.minNs)),
                      milliseconds(static_cast<double>(spread.medianNs)),
                      milliseconds(static_cast<double>(spread.maxNs)),
                      static_cast<unsigned long long>(spread.count),
                      static_cast<unsigned long long>(spread.before))
                : std::string("  \"trigger_minus_flip_ms\": null,\n");
    json += format(
        "  \"late_flips\": %llu,\n  \"missed_retraces\": %llu,\n"
        "  \"draws\": %llu,\n  \"draw_retraces\": %llu,\n",
        static_cast<unsigned long long>(statistics.lateFlips),
        static_cast<unsigned long long>(statistics.missedRetraces),
        static_cast<unsigned long long>(report.draws),
        static_cast<unsigned long long>(statistics.drawRetraces));
    json += "  \"missed\": [";
    const std::vector<MissedFrame> &missed = displayMissedFrames();
    for (size_t i = 0; i < missed.size(); ++i) {
        json += format("%s{\"frame\": %llu, \"retraces\": %u}", i == 0 ? "" : ", ",
                       static_cast<unsigned long long>(missed[i].frame), missed[i].retraces);
    }
    json += "],\n";
    json += frameClockJson(clock);
    json += format(
        "  \"serial\": {\"bytes_received\": %llu, \"bytes_lost\": %u, "
        "\"hangups\": %u},\n",
        static_cast<unsigned long long>(statistics.serialBytesReceived), statistics.serialBytesLost,
        statistics.serialHangups);
    json += droppedLinesJson();
    json += "  \"triggers\": [";
    bool first = true;
    for (const TriggerOutput &output : triggerOutputs()) {
        json += first ? "\n" : ",\n";
        first = false;
        json += "    {\"device\": " + jsonString(output.path);
        json += format(
            ", \"kind\": \"%s\", \"opened\": %s, \"written\": %llu, \"failed\": %llu, "
            "\"failures\": %u, \"reopened\": %u, \"rest_written\": %s}",
            triggerKindName(output.kind), output.openedAtStart ? "true" : "false",
            static_cast<unsigned long long>(output.written),
            static_cast<unsigned long long>(output.failed), output.failures, output.reopened,
            jsonBool(output.restWritten));
    }
    json += first ? "],\n" : "\n  ],\n";
    // Unlike most optional parts, this one is left out altogether, not written as null, when no
    // record was started.
    uint64_t recordFrom = 0;
    if (recordStarted()) {
        // Asked in a statement of its own, so recordFrom holds its value before the text below
        // reads it.
        const bool incomplete = recordIncomplete(recordFrom);
        json += "  \"record\": {\"file\": " + jsonString(recordPath()) +
                format(", \"complete\": %s, \"incomplete_from_frame\": ",
                       incomplete ? "false" : "true");
        json += incomplete ? format("%llu},\n", static_cast<unsigned long long>(recordFrom))
                           : std::string("null},\n");
    }
    json += format("  \"notices_dropped\": %llu,\n",
                   static_cast<unsigned long long>(hostNoticesDropped()));
    json += windowFocusJson();
    json += runStartJson();
    json += "  \"ended\": " +
            (runStart.ended.empty() ? std::string("null") : jsonString(runStart.ended)) + ",\n";
    json += format("  \"duration_s\": %.3f,\n", durationSeconds());
    json += "  \"text_report\": " + jsonString(end.textReport) + ",\n";
    json += "  \"label\": " +
            (runStart.label.empty() ? std::string("null") : jsonString(runStart.label)) + ",\n";
    json += stimuliJson();
    json += stimulusInputsJson();
    json += "  \"ended_by\": " + jsonString(end.how);
    json += format(",\n  \"exit_status\": %d\n}\n", end.status);
    return json;
}

// Gives up any report file still open, checks the target, then creates the partial file beside it.
// The fields in report are set only when each step has worked, so after a failure there is no open
// file and error says why.
bool reportFileOpen(const std::string &path, std::string &error) {
    reportFileDiscard();
    if (!fileTargetUsable(path, error)) {
        return false;
    }
    std::string partial;
    int fd = fileCreatePartial(path, partial);
    if (fd < 0) {
        // errno is read at once, before another call can change it.
        error = strerror(errno);
        return false;
    }
    report.filePath = path;
    report.partialPath = partial;
    report.fileFd = fd;
    // Registered while the partial file exists; reportFileWrite and reportFileDiscard pass null
    // once it has been renamed or removed.
    endingEventsPartialFile(partial.c_str());
    return true;
}

// Writes a complete draft while the run can still react to a failure, so that the final write only
// goes over space the file already has. With no report file open there is nothing to prepare, and
// that counts as success.
bool reportFilePrepare(const ReportEnd &end, std::string &error) {
    if (report.fileFd < 0) {
        return true;
    }
    // the longest of the texts the end may still choose, and room beyond
    ReportEnd draft = end;
    draft.textReport = "dropped";
    // Spaces after the closing brace are plain white space to a JSON reader, so even the padded
    // draft is a valid document.
    const std::string json = reportJson(draft) + std::string(DraftSlack, ' ');
    int failure = fileWriteAll(report.fileFd, json.data(), json.size());
    if (failure == 0) {
        // A file system may accept a write and find its disk full only when the data is really
        // placed, so the draft is not relied on until the sync has succeeded.
        failure = fileSyncData(report.fileFd);
    }
    if (failure != 0) {
        error = strerror(failure);
        // A draft that failed takes the partial file with it. reportFileWrite then finds no open
        // file and returns at once.
        reportFileDiscard();
        return false;
    }
    return true;
}

// Rewrites the draft, synchronises, closes and renames, each step only if the ones before it
// succeeded, except the close, which is done in either case. Until the rename, whatever stood at
// the target path is untouched. With no file open it reports success.
ReportFileResult reportFileWrite(const ReportEnd &end, std::string &error) {
    if (report.fileFd < 0) {
        return ReportFileWritten;
    }
    const std::string json = reportJson(end);
    // over blocks the draft holds already: a full disk cannot refuse it now
    int failure = fileRewriteAll(report.fileFd, json.data(), json.size());
    if (failure == 0) {
        // Must precede the rename: otherwise a power loss could leave the final name pointing at
        // contents that never reached the disk.
        failure = fileSyncAll(report.fileFd);
    }
    const int closed = fileClose(report.fileFd);
    // The close's own error counts only when nothing failed earlier, so the message names the
    // first cause.
    if (failure == 0) {
        failure = closed;
    }
    // Cleared right after the close, so a later discard does not close a number that the system
    // may have given to another file by then.
    report.fileFd = -1;
    bool renamed = false;
    if (failure == 0) {
        // The rename and the folder's synchronisation can fail separately, so renamed tells how
        // far it got.
        failure = fileReplace(report.partialPath, report.filePath, &renamed);
    }
    ReportFileResult result = ReportFileWritten;
    if (failure != 0) {
        error = strerror(failure);
        // After the rename the report stands under its own name and only its folder's entry may
        // not be on disk yet; before it, the report was not delivered.
        result = renamed ? ReportFileFolderNotSynced : ReportFileFailed;
        // Only an unrenamed partial file is still there to be removed.
        if (!renamed) {
            fileRemove(report.partialPath);
        }
    }
    endingEventsPartialFile(nullptr);
    report.partialPath.clear();
    return result;
}

// May be called with or without an open file, and a second call does nothing more. The partial
// name is cleared last because the removal needs it; filePath keeps its value.
void reportFileDiscard() {
    if (report.fileFd >= 0) {
        fileClose(report.fileFd);
        fileRemove(report.partialPath);
    }
    endingEventsPartialFile(nullptr);
    report.fileFd = -1;
    report.partialPath.clear();
}
