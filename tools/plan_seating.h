// Where the subject may sit with a plan's settings, and what would help when nowhere.
#ifndef TOOLS_PLAN_SEATING_H
#define TOOLS_PLAN_SEATING_H

#include "tools/plan.h"

void planSeating(Plan &plan);

#endif
