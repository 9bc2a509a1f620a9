// patrev-plan's outputs of one plan: the text report, the JSON document and the protocol sheet.
#ifndef TOOLS_PLAN_REPORT_H
#define TOOLS_PLAN_REPORT_H

#include <string>

#include "tools/plan.h"

// Raised whenever a field of the JSON document changes meaning or goes away; new fields may be
// added without raising it.
const int PlanJsonVersion = 3;
// Raised whenever the sheet's sections or their tables change.
const int PlanSheetVersion = 1;

std::string planText(const Plan &plan);
std::string planJson(const Plan &plan);
std::string planSheet(const Plan &plan, const std::string &version);
// The protocol sheet in Markdown, dated plan.input.today; version is patrev-plan's.

std::string planCommandLine(const Plan &plan);
// "patrev --display-mode=... --display-refresh=... -- -pattern 1 -mode 0 ..."
std::string planOptionsLine(const Plan &plan);
// patrev's own options: "-pattern 1 -mode 0 ..."

#endif
