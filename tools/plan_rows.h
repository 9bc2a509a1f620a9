// One line of a plan's table: a value achieved against the protocol's, and whether it is
// within.
#ifndef TOOLS_PLAN_ROWS_H
#define TOOLS_PLAN_ROWS_H

#include <string>

#include "tools/plan.h"

PlanRow valueRow(const std::string &key, const std::string &label, const std::string &unit,
                 double achieved, double target, double tolerancePercent);
PlanRow minimumRow(const std::string &key, const std::string &label, double achieved,
                   const std::string &unit = "deg", double least = PlanMinFieldDeg);
// A value that must be at least least: the field in degrees, the luminance, the contrast.
PlanRow rangeRow(const std::string &key, const std::string &label, const std::string &unit,
                 double achieved, double least, double most);
// A value from least to most; its deviation from the bound it passes.
double planLeastFieldDeg(const PlanTarget &target);

#endif
