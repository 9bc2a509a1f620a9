// A protocol's rate or durations in whole frames at one display rate.
#ifndef TOOLS_PLAN_TIMING_H
#define TOOLS_PLAN_TIMING_H

#include <string>
#include <vector>

#include "tools/plan.h"

bool planTiming(const PlanInput &input, double hz, Plan &plan, std::vector<PlanRow> &rows,
                std::string &error);
// Sets plan's mode, period and onsetwidth and adds the timing rows; false, with the reason,
// when patrev cannot show the timing at this rate.

#endif
