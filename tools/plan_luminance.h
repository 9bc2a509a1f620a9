// The plan's luminance and contrast from measured values, or how to measure them.
#ifndef TOOLS_PLAN_LUMINANCE_H
#define TOOLS_PLAN_LUMINANCE_H

#include "tools/plan.h"

void planLuminance(Plan &plan);

#endif
