#include "tools/plan_report.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include "platform/text/json_text.h"
#include "platform/text/text_format.h"
#include "tools/plan_rows.h"
#include "tools/plan_values.h"

namespace {

std::string format(const char *pattern, double value) {
    return textFormat(pattern, value);
}

std::string padded(const std::string &text, size_t width) {
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

std::string unitText(const std::string &unit) {
    return unit == "per-second" ? "/s" : unit;
}

// The mark is worked out from the exact value. A value printed at its usual precision may round
// onto the other side of the limit (15.00 deg for 14.9996, +10.00 % for +10.004 %): it is then
// printed with as many more decimals as it takes to show the side it is on.
const double Epsilon = 1e-9;
const int MostDecimals = 9;

std::string fixed(double value, int decimals, bool sign) {
    char text[64];
    std::snprintf(text, sizeof text, sign ? "%+.*f" : "%.*f", decimals, value);
    return text;
}

bool deviationWithin(const PlanRow &row, double deviation) {
    if (row.most > 0.0) {
        return deviation == 0.0;
    }
    return row.minimum ? deviation >= 0.0 : std::fabs(deviation) <= row.tolerancePercent + Epsilon;
}

bool achievedWithin(const PlanRow &row, double achieved) {
    if (row.minimum) {
        return achieved >= row.target - Epsilon &&
               (row.most <= 0.0 || achieved <= row.most + Epsilon);
    }
    return deviationWithin(row, (achieved - row.target) / row.target * 100.0);
}

std::string shown(double value, int decimals, bool sign, bool within,
                  bool (*judge)(const PlanRow &, double), const PlanRow &row) {
    std::string text = fixed(value, decimals, sign);
    while (decimals < MostDecimals && judge(row, std::strtod(text.c_str(), nullptr)) != within) {
        text = fixed(value, ++decimals, sign);
    }
    return text;
}

std::string achievedText(const PlanRow &row) {
    const int decimals = row.unit == "per-second" ? 3 : row.unit == "ms" ? 1 : 2;
    return shown(row.achieved, decimals, false, row.within, achievedWithin, row) + " " +
           unitText(row.unit);
}

std::string deviationText(const PlanRow &row) {
    if (row.minimum && row.within) {
        return "";
    }
    return shown(row.deviationPercent, 2, true, row.within, deviationWithin, row) + " %";
}

std::string protocolText(const PlanRow &row) {
    if (row.minimum && row.most > 0.0) {
        return format("%g", row.target) + " to " + format("%g", row.most) + " " +
               unitText(row.unit);
    }
    if (row.minimum) {
        return "at least " + format("%g", row.target) + " " + unitText(row.unit);
    }
    const std::string target =
        row.unit == "cd/m2" ? format("%.2f", row.target) : format("%g", row.target);
    return target + " " + unitText(row.unit) + " +-" + format("%g", row.tolerancePercent) + "%" +
           (row.ownTolerance ? "*" : "");
}

std::string describeTarget(const PlanTarget &target) {
    std::string text = target.name + ": ";
    if (target.kind == PlanKind::Flash) {
        return text + "luminance flashes, " + format("%g", target.flashesPerSecond) +
               " per second, over a field of at least " + format("%g", StandardFlashFieldDeg) +
               " deg";
    }
    text += target.kind == PlanKind::Reversal ? "pattern reversal" : "pattern onset/offset";
    text += ", checks of " + format("%g", target.checkArcmin) + " arcmin, ";
    if (target.kind == PlanKind::Reversal) {
        text += format("%g", target.reversalsPerSecond) + " reversals per second";
    } else {
        text += format("%g", target.onsetMs) + " ms of pattern and " +
                format("%g", target.offsetMs) + " ms without";
    }
    return text;
}

}  // namespace

std::string planCommandLine(const Plan &plan) {
    std::string line = "patrev";
    for (const std::string &setting : plan.machineSettings) {
        line += " " + shellWord(setting);
    }
    return line + " -- " + planOptionsLine(plan);
}

std::string planOptionsLine(const Plan &plan) {
    std::string line;
    for (const std::string &argument : plan.arguments) {
        line += (line.empty() ? "" : " ") + argument;
    }
    return line;
}

namespace {

std::string cm(double value) {
    return format("%.1f", value) + " cm";
}

std::string luminanceText(const PlanLuminance &luminance) {
    return format("%g", luminance.cd) + " cd/m2 (measured " + luminance.date + ")";
}

std::string ratesText(const std::vector<double> &rates) {
    std::string text;
    for (size_t i = 0; i < rates.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == rates.size() ? " and " : ", ") + format("%g", rates[i]);
    }
    return text + " Hz";
}

std::string alternativeText(const Plan &plan) {
    const PlanSeating &seating = plan.seating;
    std::string text = "checks of " + std::to_string(seating.alternativeSize) + " pixels (-size " +
                       std::to_string(seating.alternativeSize) + ")";
    if (seating.alternativeWidth != plan.width || seating.alternativeHeight != plan.height) {
        text = pixels(seating.alternativeWidth, seating.alternativeHeight) + " with " + text;
    }
    return text + " from " + format("%.1f", seating.alternativeFromCm) + " to " +
           cm(seating.alternativeToCm);
}

// The remedies and margins, one paragraph each, without line ends inside.
std::vector<std::string> seatingTexts(const Plan &plan) {
    const PlanSeating &seating = plan.seating;
    const PlanInput &in = plan.input;
    std::vector<std::string> texts;
    const std::string now = " (now " + format("%g", in.distanceCm) + " cm)";
    if (seating.found && plan.target.kind == PlanKind::Flash) {
        texts.push_back("The field is at least " + format("%g", StandardFlashFieldDeg) +
                        " deg up to " + cm(seating.toCm) + now +
                        (in.distanceCm <= seating.toCm ? "." : ": seat the subject nearer."));
    } else if (seating.found) {
        const bool inside = in.distanceCm >= seating.fromCm && in.distanceCm <= seating.toCm;
        texts.push_back(
            std::string(inside ? "With these settings the checks and the field are within "
                                 "tolerance from "
                               : "Seat the subject between ") +
            format("%.1f", seating.fromCm) + (inside ? " to " : " and ") + cm(seating.toCm) + now +
            (inside ? "."
                    : ": there the checks and the field are within tolerance with "
                      "these settings."));
    } else {
        std::string text =
            "No viewing distance puts the checks and the field within tolerance "
            "with these settings: " +
            seating.reason + ".";
        if (seating.alternative) {
            text += " Nearest that works: " + alternativeText(plan) +
                    "; seat the subject there and plan again.";
        } else {
            text += " No check size of patrev's works at any distance on this display.";
        }
        texts.push_back(text);
    }
    if (seating.timingOutside) {
        texts.push_back(
            "The timing is outside at any distance: it depends on the display's rate alone. " +
            (seating.timingRates.empty()
                 ? std::string("None of the common rates (50 to 240 Hz) brings it within.")
                 : "It would be within at " + ratesText(seating.timingRates) + "."));
    }
    return texts;
}

std::string lightText(const Plan &plan) {
    const PlanLight &light = plan.light;
    std::string text = "The image's centre line lights " + format("%.2f", light.imageCentreMs) +
                       " ms after the trigger at " + format("%g", plan.input.refreshHz) +
                       " Hz, plus the display's own response time: a display is drawn from the "
                       "top down over one frame (" +
                       format("%.2f", light.frameMs) + " ms)";
    if (plan.native) {
        text += ", and the image's centre is the display's";
    }
    text += ".";
    const PlanPhotodiode &photodiode = plan.input.photodiode;
    if (!light.photodiode) {
        return text +
               " To measure it, tape a photodiode over the square that patrev's "
               "--photodiode=CORNER shows in step with the trigger.";
    }
    const double lead = light.imageCentreMs - light.photodiodeMs;
    return text + " The photodiode square (" + photodiode.corner + ", " +
           std::to_string(photodiode.size) + " pixels, " +
           (light.photodiodeOnImage ? "over the image's corner" : "on the black beside the image") +
           ", rows " + std::to_string(light.photodiodeTop) + " to " +
           std::to_string(light.photodiodeTop + photodiode.size - 1) + ") lights " +
           format("%.2f", light.photodiodeMs) + " ms after the trigger: add " +
           format("%+.2f", lead) + " ms to what the photodiode measures for the image's centre.";
}

std::string luminanceSummary(const Plan &plan) {
    const PlanInput &in = plan.input;
    if (!plan.luminance) {
        return "";
    }
    std::string text = "White " + luminanceText(in.white) + ", black " + luminanceText(in.black) +
                       ": mean " + format("%.2f", plan.meanCd) + " cd/m2, Michelson contrast " +
                       format("%.1f", plan.michelsonPercent) + " %.";
    if (in.blank.given) {
        text += " Blank phase " + luminanceText(in.blank) +
                (in.target.kind == PlanKind::Onset ? ", in the table above."
                                                   : ", not shown in pattern reversal.");
    }
    for (const PlanRow &row : plan.rows) {
        if (row.key == "blankLuminance" && !row.within) {
            text += " The blank phase is " + format("%.1f", std::fabs(row.deviationPercent)) +
                    (row.deviationPercent < 0 ? " % darker" : " % brighter") +
                    " than the pattern's mean, so the mean luminance changes at onset and "
                    "offset: the display does not add a one-pixel checkerboard up to its mean "
                    "(a CRT's video bandwidth, a scaler, a panel's response). No viewing "
                    "distance changes it: show the image 1:1, on a CRT try a lower resolution "
                    "or refresh rate, and measure again.";
        }
    }
    return text;
}

// Lines of at most 96 characters where the words allow: lead first, then indent.
std::string wrapped(const std::string &lead, const std::string &indent, const std::string &text) {
    const size_t width = 96;
    std::string out = lead;
    size_t column = lead.size();
    bool first = true;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        end = end == std::string::npos ? text.size() : end;
        const std::string word = text.substr(start, end - start);
        if (!first && column + 1 + word.size() > width) {
            out += "\n" + indent;
            column = indent.size();
        } else if (!first) {
            out += " ";
            ++column;
        }
        out += word;
        column += word.size();
        first = false;
        start = end + 1;
    }
    return out + "\n";
}

std::string describeDisplay(const Plan &plan) {
    const PlanInput &in = plan.input;
    std::string text;
    if (!in.monitorName.empty() || !in.monitorFile.empty()) {
        text +=
            "Monitor:  " + (in.monitorName.empty() ? std::string("(no name)") : in.monitorName) +
            (in.monitorFile.empty() ? "" : ", from " + in.monitorFile) + "\n";
    }
    const std::string pitch = "pixels " + format("%.4f", plan.pitchHorizontalMm) + " mm wide, " +
                              format("%.4f", plan.pitchVerticalMm) + " mm high";
    if (!plan.native) {
        text += "Screen:   " + pixels(plan.width, plan.height) + " image, " +
                format("%g", in.widthCm) + " x " + format("%g", in.heightCm) + " cm, seen from " +
                format("%g", in.distanceCm) + " cm, " + format("%g", in.refreshHz) + " Hz\n";
        text += "          " + pitch + "; a frame lasts " + format("%.3f", 1000.0 / in.refreshHz) +
                " ms\n";
        return text;
    }
    text += "Display:  " + pixels(plan.outputWidth, plan.outputHeight) + " native, " +
            format("%g", in.widthCm) + " x " + format("%g", in.heightCm) + " cm visible, " +
            format("%g", in.refreshHz) + " Hz; " + pitch + "\n";
    text += "Image:    " + pixels(plan.width, plan.height) +
            (in.resolutionBest ? " (the best that fits)" : "") +
            " shown 1:1 at the display's centre, from column " + std::to_string(plan.imageLeft) +
            ", row " + std::to_string(plan.imageTop) + "\n";
    text += "          " + format("%.2f", plan.imageWidthCm) + " x " +
            format("%.2f", plan.imageHeightCm) + " cm, seen from " + format("%g", in.distanceCm) +
            " cm; a frame lasts " + format("%.3f", 1000.0 / in.refreshHz) + " ms\n";
    return text;
}

std::string phasesText(const Plan &plan) {
    if (plan.mode == 0) {
        return std::to_string(plan.period) + " frames per reversal";
    }
    if (plan.target.kind == PlanKind::Flash) {
        return std::to_string(plan.onsetwidth) + (plan.onsetwidth == 1 ? " frame" : " frames") +
               " of flash in a cycle of " + std::to_string(plan.period) + " frames";
    }
    return std::to_string(plan.onsetwidth) + " frames of onset in a cycle of " +
           std::to_string(plan.period) + " frames (" +
           format("%.1f", plan.period * 1000.0 / plan.input.refreshHz) + " ms)";
}

std::string stimulusText(const Plan &plan) {
    if (plan.target.kind == PlanKind::Flash) {
        return phasesText(plan);
    }
    return "checks of " + std::to_string(plan.size) + " pixels and " + phasesText(plan);
}

int outsideCount(const Plan &plan) {
    int outside = 0;
    for (const PlanRow &row : plan.rows) {
        outside += row.within ? 0 : 1;
    }
    return outside;
}

bool anyOwnTolerance(const Plan &plan) {
    for (const PlanRow &row : plan.rows) {
        if (row.ownTolerance) {
            return true;
        }
    }
    return false;
}

std::string jsonOrNull(bool present, double value) {
    return present ? jsonNumber(value) : std::string("null");
}

std::string jsonLuminance(const PlanLuminance &luminance) {
    if (!luminance.given) {
        return "null";
    }
    return "{\"cd\": " + jsonNumber(luminance.cd) + ", \"date\": " + jsonString(luminance.date) +
           "}";
}

}  // namespace

std::string planText(const Plan &plan) {
    std::string text = "Protocol: " + describeTarget(plan.target) + "\n";
    text += describeDisplay(plan);
    for (const std::string &warning : plan.warnings) {
        text += wrapped("Warning:  ", "          ", warning);
    }
    text += "\npatrev command line (on DOS and in patrev-sim, the options after \"--\"):\n  " +
            planCommandLine(plan) + "\n";
    if (!plan.input.station.anyTrigger()) {
        text += wrapped("  ", "  ",
                        "(This line sends no triggers: the station names no trigger output. "
                        "Give the monitor file a parport, trigger-serial or trigger-file line.)");
    }
    text +=
        "\nRemote lines that switch a running patrev to the same stimulus (each ended by CR):\n";
    for (const std::string &line : plan.remoteLines) {
        text += "  " + line + "\n";
    }
    text += "\nAchieved with " + stimulusText(plan) + ":\n";
    text += "  " + padded("quantity", 26) + padded("achieved", 16) + padded("protocol", 22) +
            "deviation\n";
    for (const PlanRow &row : plan.rows) {
        text += "  " + padded(row.label, 26) + padded(achievedText(row), 16) +
                padded(protocolText(row), 22) + padded(deviationText(row), 11) +
                (row.within ? "ok" : "OUTSIDE") + "\n";
    }
    if (anyOwnTolerance(plan)) {
        text += "  * the planner's own tolerance for the blank phase against the pattern's mean\n";
    }
    const int outside = outsideCount(plan);
    if (outside == 0) {
        text += "\nAll values are within the protocol's tolerances.\n";
    } else {
        text += "\n" + std::to_string(outside) + (outside == 1 ? " value is" : " values are") +
                " OUTSIDE the protocol's tolerances (marked OUTSIDE above).\n";
    }
    text += "\nViewing distance:\n";
    for (const std::string &paragraph : seatingTexts(plan)) {
        text += wrapped("  ", "  ", paragraph);
    }
    text += "\nLuminance:\n";
    if (plan.luminance) {
        text += wrapped("  ", "  ", luminanceSummary(plan));
    }
    for (const std::string &remedy : plan.remedies) {
        text += wrapped("  ", "  ", remedy);
    }
    for (const std::string &note : plan.measureNotes) {
        text += wrapped("  ", "  ", note);
    }
    text += "\nTime to light:\n" + wrapped("  ", "  ", lightText(plan));
    return text;
}

std::string planJson(const Plan &plan) {
    const PlanInput &in = plan.input;
    const PlanTarget &target = plan.target;
    std::string json = "{\n";
    json += "  \"format\": \"patrev-plan\",\n";
    json += "  \"version\": " + std::to_string(PlanJsonVersion) + ",\n";
    json += "  \"protocol\": {\"name\": " + jsonString(target.name) + ", \"kind\": " +
            (target.kind == PlanKind::Reversal ? "\"reversal\""
             : target.kind == PlanKind::Onset  ? "\"onset\""
                                               : "\"flash\"") +
            ", \"checkArcmin\": " + jsonNumber(target.checkArcmin);
    if (target.kind == PlanKind::Reversal) {
        json += ", \"reversalsPerSecond\": " + jsonNumber(target.reversalsPerSecond);
    } else if (target.kind == PlanKind::Flash) {
        json += ", \"flashesPerSecond\": " + jsonNumber(target.flashesPerSecond);
    } else {
        json += ", \"onsetMs\": " + jsonNumber(target.onsetMs) +
                ", \"offsetMs\": " + jsonNumber(target.offsetMs);
    }
    json += ", \"tolerancePercent\": " + jsonNumber(in.tolerancePercent) +
            ", \"minimumFieldDeg\": " + jsonNumber(planLeastFieldDeg(target)) +
            ", \"blankTolerancePercent\": " + jsonNumber(PlanBlankTolerancePercent) + "},\n";
    json += "  \"monitor\": {\"name\": " +
            (in.monitorName.empty() ? std::string("null") : jsonString(in.monitorName)) +
            ", \"file\": " +
            (in.monitorFile.empty() ? std::string("null") : jsonString(in.monitorFile)) + "},\n";
    json += "  \"display\": {\"mode\": " + std::string(plan.native ? "\"native\"" : "\"switch\"") +
            ", \"width\": " + std::to_string(plan.outputWidth) +
            ", \"height\": " + std::to_string(plan.outputHeight) +
            ", \"widthCm\": " + jsonNumber(in.widthCm) +
            ", \"heightCm\": " + jsonNumber(in.heightCm) +
            ", \"refreshHz\": " + jsonNumber(in.refreshHz) + "},\n";
    json += "  \"image\": {\"left\": " + std::to_string(plan.imageLeft) +
            ", \"top\": " + std::to_string(plan.imageTop) +
            ", \"best\": " + (in.resolutionBest ? "true" : "false") + "},\n";
    json += "  \"screen\": {\"widthCm\": " + jsonNumber(plan.imageWidthCm) +
            ", \"heightCm\": " + jsonNumber(plan.imageHeightCm) +
            ", \"distanceCm\": " + jsonNumber(in.distanceCm) +
            ", \"resolution\": {\"width\": " + std::to_string(plan.width) +
            ", \"height\": " + std::to_string(plan.height) +
            "}, \"refreshHz\": " + jsonNumber(in.refreshHz) +
            ", \"pixelWidthMm\": " + jsonNumber(plan.pitchHorizontalMm) +
            ", \"pixelHeightMm\": " + jsonNumber(plan.pitchVerticalMm) + "},\n";
    json += "  \"settings\": {\"pattern\": " + std::to_string(plan.pattern) +
            ", \"mode\": " + std::to_string(plan.mode) +
            ", \"size\": " + std::to_string(plan.size) +
            ", \"period\": " + std::to_string(plan.period) + ", \"onsetwidth\": " +
            (plan.mode == 1 ? std::to_string(plan.onsetwidth) : std::string("null")) +
            ", \"width\": " + std::to_string(plan.width) +
            ", \"height\": " + std::to_string(plan.height) +
            ", \"fixsize\": " + std::to_string(plan.fixsize) +
            ", \"fixcolor\": " + std::to_string(plan.fixcolor) + "},\n";
    json += "  \"commandLine\": " + jsonString(planCommandLine(plan)) + ",\n";
    json += "  \"machineSettings\": " + jsonStrings(plan.machineSettings) + ",\n";
    json += std::string("  \"sendsTriggers\": ") +
            (plan.input.station.anyTrigger() ? "true" : "false") + ",\n";
    json += "  \"label\": " +
            (plan.input.label.empty() ? std::string("null") : jsonString(plan.input.label)) + ",\n";
    json += "  \"arguments\": " + jsonStrings(plan.arguments) + ",\n";
    json += "  \"remoteLines\": " + jsonStrings(plan.remoteLines) + ",\n";
    json += "  \"achieved\": [\n";
    for (size_t i = 0; i < plan.rows.size(); ++i) {
        const PlanRow &row = plan.rows[i];
        json += "    {\"quantity\": " + jsonString(row.key) +
                ", \"unit\": " + jsonString(row.unit) + ", \"value\": " + jsonNumber(row.achieved) +
                ", \"target\": " + jsonNumber(row.target) +
                ", \"minimum\": " + (row.minimum ? "true" : "false") +
                ", \"maximum\": " + jsonOrNull(row.most > 0.0, row.most) +
                ", \"tolerancePercent\": " + jsonNumber(row.tolerancePercent) +
                ", \"deviationPercent\": " + jsonNumber(row.deviationPercent) +
                ", \"within\": " + (row.within ? "true" : "false") + "}" +
                (i + 1 < plan.rows.size() ? ",\n" : "\n");
    }
    json += "  ],\n";
    const PlanSeating &seating = plan.seating;
    json += "  \"distance\": {\"fromCm\": " + jsonOrNull(seating.found, seating.fromCm) +
            ", \"toCm\": " + jsonOrNull(seating.found, seating.toCm) +
            ", \"reason\": " + (seating.found ? std::string("null") : jsonString(seating.reason)) +
            ", \"alternative\": ";
    if (seating.alternative) {
        json += "{\"width\": " + std::to_string(seating.alternativeWidth) +
                ", \"height\": " + std::to_string(seating.alternativeHeight) +
                ", \"size\": " + std::to_string(seating.alternativeSize) +
                ", \"fromCm\": " + jsonNumber(seating.alternativeFromCm) +
                ", \"toCm\": " + jsonNumber(seating.alternativeToCm) + "}";
    } else {
        json += "null";
    }
    json += ", \"timingOutside\": " + std::string(seating.timingOutside ? "true" : "false") +
            ", \"timingRatesHz\": [";
    for (size_t i = 0; i < seating.timingRates.size(); ++i) {
        json += (i == 0 ? "" : ", ") + jsonNumber(seating.timingRates[i]);
    }
    json += "]},\n";
    json += "  \"luminance\": {\"white\": " + jsonLuminance(in.white) +
            ", \"black\": " + jsonLuminance(in.black) + ", \"blank\": " + jsonLuminance(in.blank) +
            ", \"meanCd\": " + jsonOrNull(plan.luminance, plan.meanCd) +
            ", \"michelsonPercent\": " + jsonOrNull(plan.luminance, plan.michelsonPercent) + "},\n";
    const PlanLight &light = plan.light;
    json += "  \"timeToLight\": {\"frameMs\": " + jsonNumber(light.frameMs) +
            ", \"imageCentreMs\": " + jsonNumber(light.imageCentreMs) + ", \"photodiode\": ";
    if (light.photodiode) {
        json += "{\"corner\": " + jsonString(in.photodiode.corner) +
                ", \"size\": " + std::to_string(in.photodiode.size) +
                ", \"onImage\": " + (light.photodiodeOnImage ? "true" : "false") +
                ", \"top\": " + std::to_string(light.photodiodeTop) +
                ", \"ms\": " + jsonNumber(light.photodiodeMs) + "}";
    } else {
        json += "null";
    }
    json += "},\n";
    json += "  \"warnings\": " + jsonStrings(plan.warnings) + ",\n";
    json += "  \"toMeasure\": " + jsonStrings(plan.measureNotes) + ",\n";
    json += "  \"remedies\": " + jsonStrings(plan.remedies) + ",\n";
    json +=
        "  \"withinTolerance\": " + std::string(plan.withinTolerance ? "true" : "false") + "\n}\n";
    return json;
}

namespace {

// Markdown table cells hold no bars or line ends.
std::string cell(const std::string &text) {
    std::string out;
    for (const char c : text) {
        if (c == '|') {
            out += "\\|";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::vector<SheetDeviation> planDeviations(const Plan &plan) {
    const PlanInput &in = plan.input;
    std::vector<SheetDeviation> list;
    for (const PlanRow &row : plan.rows) {
        if (!row.within) {
            list.push_back({true, row.label + " " + achievedText(row) + " against " +
                                      protocolText(row) + " (" + deviationText(row) + ")."});
        }
    }
    for (const PlanRow &row : plan.rows) {
        if (row.within && !row.minimum && std::fabs(row.deviationPercent) >= 0.005) {
            list.push_back({false, "Within tolerance: " + row.label + " " + achievedText(row) +
                                       " against " + protocolText(row) + " (" + deviationText(row) +
                                       ")."});
        }
    }
    const PlanSeating &seating = plan.seating;
    if (!seating.found || seating.timingOutside || in.distanceCm < seating.fromCm ||
        in.distanceCm > seating.toCm) {
        for (const std::string &paragraph : seatingTexts(plan)) {
            list.push_back({false, paragraph});
        }
    }
    for (const std::string &warning : plan.warnings) {
        list.push_back({false, "Warning: " + warning + "."});
    }
    for (const std::string &remedy : plan.remedies) {
        list.push_back({false, remedy});
    }
    if (!plan.luminance) {
        list.push_back({false, "Luminance and contrast were not measured."});
    }
    if (plan.target.kind == PlanKind::Onset && !in.blank.given) {
        list.push_back({false,
                        "The blank phase's luminance was not measured: onset needs it equal to "
                        "the pattern's mean."});
    }
    return list;
}

std::vector<SheetRow> planSheetRows(const Plan &plan) {
    std::vector<SheetRow> rows;
    for (const PlanRow &row : plan.rows) {
        rows.push_back(
            {row.label, achievedText(row), protocolText(row), deviationText(row), row.within});
    }
    return rows;
}

std::string planSheetTitle(const Plan &plan) {
    return "VEP stimulus: " + plan.target.name;
}

std::string describePlanTarget(const PlanTarget &target) {
    return describeTarget(target);
}

std::vector<SheetFact> planSheetFacts(const Plan &plan) {
    const PlanInput &in = plan.input;
    const double distanceMm = in.distanceCm * 10.0;
    std::vector<SheetFact> facts;
    if (!in.label.empty()) {
        facts.push_back({"Run", in.label});
    }
    facts.push_back(
        {"Station", (in.monitorName.empty() ? std::string("(no name)") : in.monitorName) +
                        (in.monitorFile.empty() ? "" : ", " + in.monitorFile)});
    const double checkW = plan.size * plan.pitchHorizontalMm;
    const double checkH = plan.size * plan.pitchVerticalMm;
    if (plan.target.kind == PlanKind::Flash) {
        facts.push_back({"Flash", "the whole image white for " + phasesText(plan) + " (" +
                                      format("%.1f", plan.onsetwidth * 1000.0 / in.refreshHz) +
                                      " ms), black between"});
    } else {
        facts.push_back({"Check", std::to_string(plan.size) + " pixels, " + format("%.1f", checkW) +
                                      " × " + format("%.1f", checkH) + " mm on the screen (" +
                                      format("%.2f", subtendedArcmin(checkW, distanceMm)) + " × " +
                                      format("%.2f", subtendedArcmin(checkH, distanceMm)) +
                                      " arcmin at " + format("%g", in.distanceCm) + " cm)"});
    }
    const double fieldW = plan.imageWidthCm * 10.0;
    const double fieldH = plan.imageHeightCm * 10.0;
    facts.push_back(
        {"Field", format("%.0f", fieldW) + " × " + format("%.0f", fieldH) + " mm (" +
                      format("%.2f", subtendedArcmin(fieldW, distanceMm) / 60.0) + " × " +
                      format("%.2f", subtendedArcmin(fieldH, distanceMm) / 60.0) + "°)"});
    static const char *const colours[] = {"red", "green", "blue", "cyan", "magenta", "yellow"};
    const char *colour = plan.fixcolor >= 0 && plan.fixcolor <= 5 ? colours[plan.fixcolor] : "?";
    facts.push_back(
        {"Fixation disc", "radius " + std::to_string(plan.fixsize) + " pixels, " +
                              format("%.1f", 2.0 * plan.fixsize * plan.pitchHorizontalMm) +
                              " mm across, " + colour + " (keys + and - change it)"});
    const PlanStation &station = in.station;
    std::string outputs;
    const struct {
        const char *name;
        const std::string &device;
    } named[] = {{"parallel port ", station.parport},
                 {"serial trigger interface ", station.triggerSerial},
                 {"file ", station.triggerFile}};
    for (const auto &output : named) {
        if (!output.device.empty()) {
            outputs += (outputs.empty() ? "" : "; ") + std::string(output.name) + output.device;
        }
    }
    facts.push_back(
        {"Trigger output", outputs.empty() ? "none: this line sends no triggers" : outputs});
    std::string codes = "the level: 255 in phase 1, 0 in phase 0, every frame";
    if (!station.triggerCodes.empty()) {
        const std::string &c = station.triggerCodes;
        const size_t first = c.find(',');
        const size_t second = c.find(',', first + 1);
        codes = "code " + c.substr(0, first) + " as phase 1 begins, " +
                c.substr(first + 1, second == std::string::npos ? second : second - first - 1) +
                " as phase 0 begins, " +
                (second == std::string::npos ? "held to the next change"
                                             : "then 0 after " + c.substr(second + 1) + " ms");
    }
    facts.push_back({"Trigger codes", codes});
    facts.push_back({"Photodiode", plan.light.photodiode
                                       ? in.photodiode.corner + ", " +
                                             std::to_string(in.photodiode.size) + " pixels, " +
                                             format("%.2f", plan.light.photodiodeMs) +
                                             " ms after the trigger"
                                       : "no patch"});
    std::string calibration;
    const struct {
        const char *name;
        const PlanLuminance &luminance;
    } measured[] = {{"white ", in.white}, {"black ", in.black}, {"blank ", in.blank}};
    for (const auto &entry : measured) {
        if (entry.luminance.given) {
            calibration += (calibration.empty() ? "" : "; ") + std::string(entry.name) +
                           luminanceText(entry.luminance);
        }
    }
    facts.push_back({"Calibration", calibration.empty() ? "not measured" : calibration});
    facts.push_back({"Stops after", in.stopAfter > 0
                                        ? std::to_string(in.stopAfter) +
                                              (plan.mode == 0 ? " reversals" : " onsets")
                                        : "Escape"});
    if (!plan.reportFile.empty()) {
        facts.push_back({"Report", plan.reportFile});
    }
    if (!plan.recordFile.empty()) {
        facts.push_back({"Record", plan.recordFile});
    }
    return facts;
}

std::string planSheet(const Plan &plan, const std::string &version) {
    const PlanInput &in = plan.input;
    std::string md =
        "<!-- patrev-plan protocol sheet, version " + std::to_string(PlanSheetVersion) + " -->\n";
    md += "# VEP stimulus: " + cell(plan.target.name) + "\n\n";
    md += "Date: " + in.today + ". Planned by patrev-plan " + cell(version) + ".\n\n";
    md += "## Stimulus and monitor\n\n| | |\n|---|---|\n";
    md += "| Protocol | " + cell(describeTarget(plan.target)) + " |\n";
    md += "| Monitor | " +
          (in.monitorName.empty() ? std::string("(no name)") : cell(in.monitorName)) +
          (in.monitorFile.empty() ? "" : " (" + cell(in.monitorFile) + ")") + " |\n";
    if (plan.native) {
        md += "| Display | " + pixels(plan.outputWidth, plan.outputHeight) + " native, " +
              format("%g", in.widthCm) + " × " + format("%g", in.heightCm) + " cm visible, " +
              format("%g", in.refreshHz) + " Hz |\n";
        md += "| Image | " + pixels(plan.width, plan.height) +
              " shown 1:1 at the display's centre, " + format("%.2f", plan.imageWidthCm) + " × " +
              format("%.2f", plan.imageHeightCm) + " cm |\n";
    } else {
        md += "| Display | " + pixels(plan.width, plan.height) + " filling the screen, " +
              format("%g", in.widthCm) + " × " + format("%g", in.heightCm) + " cm, " +
              format("%g", in.refreshHz) + " Hz |\n";
    }
    md += "| Pixel | " + format("%.4f", plan.pitchHorizontalMm) + " × " +
          format("%.4f", plan.pitchVerticalMm) + " mm |\n";
    md += "| Viewing distance | " + format("%g", in.distanceCm) + " cm" +
          (plan.seating.found
               ? " (checks and field within tolerance from " + format("%.1f", plan.seating.fromCm) +
                     " to " + cm(plan.seating.toCm) + ")"
               : "") +
          " |\n\n";
    md += "## patrev\n\n```sh\n" + planCommandLine(plan) + "\n```\n\n";
    md += "Remote lines for a running patrev, each ended by CR: ";
    for (size_t i = 0; i < plan.remoteLines.size(); ++i) {
        md += (i == 0 ? "`" : ", `") + plan.remoteLines[i] + "`";
    }
    md += ".\n\n";
    std::string achieved = stimulusText(plan);
    achieved[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(achieved[0])));
    md += "## Achieved\n\n" + achieved + ".\n\n";
    md += "| Quantity | Achieved | Protocol | Deviation | |\n|---|---|---|---|---|\n";
    for (const PlanRow &row : plan.rows) {
        md += "| " + row.label + " | " + achievedText(row) + " | " + protocolText(row) + " | " +
              deviationText(row) + " | " + (row.within ? "ok" : "**OUTSIDE**") + " |\n";
    }
    md += "\nThe tolerances are the planner's own, not the standard's: ±" +
          format("%g", in.tolerancePercent) +
          " % for the checks and the timing, a field of at least 15°";
    md += plan.input.target.kind == PlanKind::Onset
              ? ", ±" + format("%g", PlanBlankTolerancePercent) +
                    " % for the blank phase against the pattern's mean (*).\n\n"
              : ".\n\n";
    md += "## Luminance\n\n";
    if (plan.luminance) {
        md += "| White | Black | Mean | Michelson contrast |\n|---|---|---|---|\n";
        md += "| " + luminanceText(in.white) + " | " + luminanceText(in.black) + " | " +
              format("%.2f", plan.meanCd) + " cd/m2 | " + format("%.1f", plan.michelsonPercent) +
              " % |\n\n";
    } else {
        md += "Not measured.\n\n";
    }
    md += "## Time to light\n\n" + lightText(plan) + "\n\n";
    md += "## For the file\n\n| | |\n|---|---|\n";
    for (const SheetFact &fact : planSheetFacts(plan)) {
        md += "| " + cell(fact.label) + " | " + cell(fact.value) + " |\n";
    }
    md += "\n## Deviations from the protocol\n\n";
    const std::vector<SheetDeviation> deviations = planDeviations(plan);
    for (const SheetDeviation &deviation : deviations) {
        md += std::string(deviation.outside ? "- **Outside**: " : "- ") + deviation.text + "\n";
    }
    if (deviations.empty()) {
        md += "None: every value is the protocol's.\n";
    }
    md +=
        "\n## Recorded\n\nOperator: ________________________  Date: ____________  "
        "Signature: ________________________\n";
    return md;
}
