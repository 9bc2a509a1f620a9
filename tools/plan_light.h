// The time from the trigger to the light: at the image's centre and at the photodiode.
#ifndef TOOLS_PLAN_LIGHT_H
#define TOOLS_PLAN_LIGHT_H

#include "tools/plan.h"

void planLight(Plan &plan);

#endif
