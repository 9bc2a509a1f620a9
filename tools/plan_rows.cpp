/*
 * Builds table rows that set an achieved value against a target, a least value or a range, with a
 * deviation in percent and a verdict. The deviation divides by the target or the bound passed, so
 * that must not be zero.
 */
#include "tools/plan_rows.h"

#include <cmath>

#include "tools/plan_values.h"

PlanRow valueRow(const std::string &key, const std::string &label, const std::string &unit,
                 double achieved, double target, double tolerancePercent) {
    PlanRow row;
    row.key = key;
    row.label = label;
    row.unit = unit;
    row.achieved = achieved;
    row.target = target;
    row.tolerancePercent = tolerancePercent;
    // Signed: 54 against 60 gives -10, which a tolerance of 10 accepts, with Epsilon absorbing
    // rounding error.
    row.deviationPercent = (achieved - target) / target * 100.0;
    row.within = std::fabs(row.deviationPercent) <= tolerancePercent + Epsilon;
    return row;
}

PlanRow rangeRow(const std::string &key, const std::string &label, const std::string &unit,
                 double achieved, double least, double most) {
    PlanRow row = minimumRow(key, label, achieved, unit, least);
    // The row's target stays least even above most; only the deviation changes its reference.
    row.most = most;
    if (achieved > most) {
        row.deviationPercent = (achieved - most) / most * 100.0;
        row.within = achieved <= most + Epsilon;
    }
    return row;
}

double planLeastFieldDeg(const PlanTarget &target) {
    return target.kind == PlanKind::Flash ? StandardFlashFieldDeg : PlanMinFieldDeg;
}

PlanRow minimumRow(const std::string &key, const std::string &label, double achieved,
                   const std::string &unit, double least) {
    PlanRow row;
    row.key = key;
    row.label = label;
    row.unit = unit;
    row.achieved = achieved;
    row.target = least;
    row.minimum = true;
    // 12 against a least of 15 gives -20.
    row.deviationPercent = achieved >= least ? 0.0 : (achieved - least) / least * 100;
    row.within = achieved >= least - Epsilon;
    return row;
}
