// The monitor file: a display's geometry and measured luminances, kept between plans.
#ifndef TOOLS_PLAN_MONITOR_H
#define TOOLS_PLAN_MONITOR_H

#include <string>

#include "tools/plan_input.h"

bool readMonitorText(const std::string &text, const std::string &file, PlanMonitor &monitor,
                     std::string &error);
// A monitor file's contents; file names it in the error, which also gives the line.
std::string monitorText(const PlanMonitor &monitor);
PlanMonitor monitorOf(const PlanInput &input);
// The display of a plan's input, as a monitor file keeps it.

#endif
