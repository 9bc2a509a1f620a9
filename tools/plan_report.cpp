#include "tools/plan_report.h"

#include "platform/text/json_text.h"
#include "platform/text/text_format.h"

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

std::string achievedText(const PlanRow &row) {
    const char *pattern = row.unit == "per-second" ? "%.3f" : row.unit == "ms" ? "%.1f" : "%.2f";
    return format(pattern, row.achieved) + " " + unitText(row.unit);
}

std::string protocolText(const PlanRow &row) {
    if (row.minimum) {
        return "at least " + format("%g", row.target) + " " + unitText(row.unit);
    }
    return format("%g", row.target) + " " + unitText(row.unit) + " +-" +
           format("%g", row.tolerancePercent) + "%";
}

std::string describeTarget(const PlanTarget &target) {
    std::string text = target.name + ": ";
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
    for (const std::string &argument : plan.arguments) {
        line += " " + argument;
    }
    return line;
}

std::string planText(const Plan &plan) {
    const PlanInput &in = plan.input;
    std::string text = "Protocol: " + describeTarget(plan.target) + "\n";
    text += "Screen:   " + std::to_string(plan.width) + "x" + std::to_string(plan.height) +
            " image, " + format("%g", in.widthCm) + " x " + format("%g", in.heightCm) +
            " cm, seen from " + format("%g", in.distanceCm) + " cm, " + format("%g", in.refreshHz) +
            " Hz\n";
    text += "          pixels " + format("%.4f", plan.pitchHorizontalMm) + " mm wide, " +
            format("%.4f", plan.pitchVerticalMm) + " mm high; a frame lasts " +
            format("%.3f", 1000.0 / in.refreshHz) + " ms\n";
    for (const std::string &warning : plan.warnings) {
        text += "Warning:  " + warning + "\n";
    }
    text += "\npatrev command line:\n  " + planCommandLine(plan) + "\n";
    text +=
        "\nRemote lines that switch a running patrev to the same stimulus (each ended by CR):\n";
    for (const std::string &line : plan.remoteLines) {
        text += "  " + line + "\n";
    }
    text += "\nAchieved with checks of " + std::to_string(plan.size) + " pixels and ";
    if (plan.mode == 0) {
        text += std::to_string(plan.period) + " frames per reversal:\n";
    } else {
        text += std::to_string(plan.onsetwidth) + " frames of onset in a cycle of " +
                std::to_string(plan.period) + " frames (" +
                format("%.1f", plan.period * 1000.0 / in.refreshHz) + " ms):\n";
    }
    text += "  " + padded("quantity", 26) + padded("achieved", 16) + padded("protocol", 22) +
            "deviation\n";
    int outside = 0;
    for (const PlanRow &row : plan.rows) {
        const std::string deviation =
            row.minimum ? (row.within ? "" : format("%+.2f %%", row.deviationPercent))
                        : format("%+.2f %%", row.deviationPercent);
        text += "  " + padded(row.label, 26) + padded(achievedText(row), 16) +
                padded(protocolText(row), 22) + padded(deviation, 11) +
                (row.within ? "ok" : "OUTSIDE") + "\n";
        outside += row.within ? 0 : 1;
    }
    if (outside == 0) {
        text += "\nAll values are within the protocol's tolerances.\n";
    } else {
        text += "\n" + std::to_string(outside) + (outside == 1 ? " value is" : " values are") +
                " OUTSIDE the protocol's tolerances (marked OUTSIDE above).\n";
    }
    return text;
}

std::string planJson(const Plan &plan) {
    const PlanInput &in = plan.input;
    const PlanTarget &target = plan.target;
    std::string json = "{\n";
    json += "  \"format\": \"patrev-plan\",\n";
    json += "  \"version\": " + std::to_string(PlanJsonVersion) + ",\n";
    json += "  \"protocol\": {\"name\": " + jsonString(target.name) +
            ", \"kind\": " + (target.kind == PlanKind::Reversal ? "\"reversal\"" : "\"onset\"") +
            ", \"checkArcmin\": " + jsonNumber(target.checkArcmin);
    if (target.kind == PlanKind::Reversal) {
        json += ", \"reversalsPerSecond\": " + jsonNumber(target.reversalsPerSecond);
    } else {
        json += ", \"onsetMs\": " + jsonNumber(target.onsetMs) +
                ", \"offsetMs\": " + jsonNumber(target.offsetMs);
    }
    json += ", \"tolerancePercent\": " + jsonNumber(in.tolerancePercent) +
            ", \"minimumFieldDeg\": " + jsonNumber(PlanMinFieldDeg) + "},\n";
    json += "  \"screen\": {\"widthCm\": " + jsonNumber(in.widthCm) +
            ", \"heightCm\": " + jsonNumber(in.heightCm) +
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
            ", \"height\": " + std::to_string(plan.height) + "},\n";
    json += "  \"commandLine\": " + jsonString(planCommandLine(plan)) + ",\n";
    json += "  \"arguments\": " + jsonStrings(plan.arguments) + ",\n";
    json += "  \"remoteLines\": " + jsonStrings(plan.remoteLines) + ",\n";
    json += "  \"achieved\": [\n";
    for (size_t i = 0; i < plan.rows.size(); ++i) {
        const PlanRow &row = plan.rows[i];
        json += "    {\"quantity\": " + jsonString(row.key) +
                ", \"unit\": " + jsonString(row.unit) + ", \"value\": " + jsonNumber(row.achieved) +
                ", \"target\": " + jsonNumber(row.target) +
                ", \"minimum\": " + (row.minimum ? "true" : "false") +
                ", \"tolerancePercent\": " + jsonNumber(row.tolerancePercent) +
                ", \"deviationPercent\": " + jsonNumber(row.deviationPercent) +
                ", \"within\": " + (row.within ? "true" : "false") + "}" +
                (i + 1 < plan.rows.size() ? ",\n" : "\n");
    }
    json += "  ],\n";
    json += "  \"warnings\": " + jsonStrings(plan.warnings) + ",\n";
    json +=
        "  \"withinTolerance\": " + std::string(plan.withinTolerance ? "true" : "false") + "\n}\n";
    return json;
}
