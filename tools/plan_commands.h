// The plan as patrev's command line and as the remote lines for a running patrev.
#ifndef TOOLS_PLAN_COMMANDS_H
#define TOOLS_PLAN_COMMANDS_H

#include <string>

#include "tools/plan.h"

void planCommands(Plan &plan);
std::string machinePrefix(const Plan &plan);
// "patrev --display-mode=... --": the machine settings, for the measuring lines.

#endif
