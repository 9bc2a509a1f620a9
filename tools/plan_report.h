// patrev-plan's outputs of one plan: the text report, the JSON document and the protocol sheet.
#ifndef TOOLS_PLAN_REPORT_H
#define TOOLS_PLAN_REPORT_H

#include <string>
#include <vector>

#include "tools/plan.h"

// Raised whenever a field of the JSON document changes meaning or goes away; new fields may be
// added without raising it.
const int PlanJsonVersion = 3;
// Raised whenever the sheet's sections or their tables change; the PDF sheet carries the same.
const int PlanSheetVersion = 2;

std::string planText(const Plan &plan);
std::string planJson(const Plan &plan);
std::string planSheet(const Plan &plan, const std::string &version);
// The protocol sheet in Markdown, dated plan.input.today; version is patrev-plan's.

// What the sheet says, for the Markdown and the PDF alike.
struct SheetFact {
    std::string label;
    std::string value;
};
std::vector<SheetFact> planSheetFacts(const Plan &plan);
// The stimulus as a technician checks it, the station, its triggers and the calibration.
struct SheetRow {
    std::string label, achieved, protocol, deviation;
    bool within;
};
std::vector<SheetRow> planSheetRows(const Plan &plan);
struct SheetDeviation {
    bool outside;  // else within tolerance, a warning or a note
    std::string text;
};
std::vector<SheetDeviation> planDeviations(const Plan &plan);
// Every departure from the protocol, the standard and a clean measurement; empty when none.
std::string planSheetTitle(const Plan &plan);
std::string describePlanTarget(const PlanTarget &target);

std::string planCommandLine(const Plan &plan);
// "patrev --display-mode=... --display-refresh=... -- -pattern 1 -mode 0 ..."
std::string planOptionsLine(const Plan &plan);
// patrev's own options: "-pattern 1 -mode 0 ..."

#endif
