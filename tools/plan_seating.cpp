/*
 * Works out the span of viewing distances at which a plan's checks and field stay within
 * tolerance, and looks for other settings when there is none. planSeating reads the plan's rows,
 * pitches, size and resolution, so those must be filled in first, and it writes its results to
 * plan.seating. Timing comes first and is independent of distance; a flash plan then needs only
 * the field, while the others intersect the ranges of both check sides with the field's limit.
 * Distances are worked out in millimetres and stored in centimetres.
 */
#include "tools/plan_seating.h"

#include <cmath>
#include <vector>

#include "patrev/resolutions.h"
#include "tools/plan_rows.h"
#include "tools/plan_timing.h"
#include "tools/plan_values.h"

namespace {

// Rates that displays commonly run at, offered when a plan's timing is outside at its own.
const double CommonRates[] = {50, 60, 75, 85, 100, 120, 144, 165, 240};

// Distances, in mm, between which one check side stays within tolerance.
struct Range {
    double nearMm;
    double farMm;
};

// Inverts the subtended angle at both ends of the tolerance; the largest angle gives the nearest
// distance. A side of 17.45 mm meant as 60 arcmin within 10% may span 54 to 66 arcmin, so it works
// from about 909 to 1111 mm.
Range checkRange(double sideMm, double targetArcmin, double tolerancePercent) {
    const double most = targetArcmin * (1.0 + tolerancePercent / 100.0);
    const double least = targetArcmin * (1.0 - tolerancePercent / 100.0);
    Range range;
    // An upper limit of half a turn or more is met however near the subject sits, and a lower
    // limit of zero or less however far. Handling both apart keeps tan away from angles where the
    // formula breaks down.
    range.nearMm =
        most >= HalfTurnArcmin ? 0.0 : sideMm / (2.0 * std::tan(most / ArcminPerRadian / 2));
    range.farMm = least <= 0.0 ? HUGE_VAL : sideMm / (2.0 * std::tan(least / ArcminPerRadian / 2));
    return range;
}

// The field shrinks with distance, so it sets only a far limit: 300 mm still spans 15 degrees at
// about 1139 mm, but not beyond.
double fieldFarMm(double lengthMm, double leastDeg = PlanMinFieldDeg) {
    return lengthMm / (2.0 * std::tan(leastDeg * 60.0 / ArcminPerRadian / 2));
}

struct Geometry {
    double pitchHorizontalMm;
    double pitchVerticalMm;
    double imageWidthMm;
    double imageHeightMm;
};

// Every geometric value within tolerance, for checks of `size` pixels; rounded inwards to the
// millimetre.
bool seatRange(const Geometry &g, int size, const PlanInput &input, double &fromMm, double &toMm) {
    const double check = input.target.checkArcmin;
    const Range across = checkRange(size * g.pitchHorizontalMm, check, input.tolerancePercent);
    const Range down = checkRange(size * g.pitchVerticalMm, check, input.tolerancePercent);
    // Both axes must hold at once, so the later near limit and the earliest far limit count.
    const double nearMm = std::fmax(across.nearMm, down.nearMm);
    const double farMm =
        std::fmin(std::fmin(across.farMm, down.farMm),
                  std::fmin(fieldFarMm(g.imageWidthMm), fieldFarMm(g.imageHeightMm)));
    // Epsilon keeps a limit that is a whole millimetre, but for rounding error, from losing that
    // millimetre. Starting at 1 keeps the distance above zero. Both outputs are written even when
    // the range is empty.
    fromMm = std::fmax(1.0, std::ceil(nearMm - Epsilon));
    toMm = std::floor(farMm + Epsilon);
    return fromMm <= toMm;
}

// The pitch is the plan's for whichever resolution is passed; only the image's size changes.
Geometry geometryOf(const Plan &plan, int width, int height) {
    Geometry g;
    g.pitchHorizontalMm = plan.pitchHorizontalMm;
    g.pitchVerticalMm = plan.pitchVerticalMm;
    g.imageWidthMm = width * plan.pitchHorizontalMm;
    g.imageHeightMm = height * plan.pitchVerticalMm;
    return g;
}

std::string cm(double mm) {
    return formatNumber(mm / 10.0, "%.1f") + " cm";
}

}  // namespace

void planSeating(Plan &plan) {
    const PlanInput &input = plan.input;
    PlanSeating &seating = plan.seating;
    for (const PlanRow &row : plan.rows) {
        // Timing rows are recognised by their unit alone, so these two must match the units that
        // planTiming gives its rows.
        const bool timing = row.unit == "ms" || row.unit == "per-second";
        seating.timingOutside = seating.timingOutside || (timing && !row.within);
    }
    if (seating.timingOutside) {
        for (const double hz : CommonRates) {
            // planTiming writes into the plan it is given, so each rate is tried on a scratch plan
            // and the real one keeps its timing.
            Plan other;
            other.input = input;
            std::vector<PlanRow> rows;
            std::string error;
            bool within = planTiming(input, hz, other, rows, error);
            for (const PlanRow &row : rows) {
                within = within && row.within;
            }
            if (within) {
                seating.timingRates.push_back(hz);
            }
        }
    }

    const Geometry g = geometryOf(plan, plan.width, plan.height);
    if (input.target.kind == PlanKind::Flash) {
        // no checks: only the field bounds the distance
        const double leastDeg = planLeastFieldDeg(input.target);
        const double farMm =
            std::fmin(fieldFarMm(g.imageWidthMm, leastDeg), fieldFarMm(g.imageHeightMm, leastDeg));
        seating.found = farMm >= 1.0;
        seating.fromCm = 0.1;
        // Rounded down to the millimetre, then turned into centimetres: 1234.6 mm becomes 123.4
        // cm.
        seating.toCm = std::floor(farMm + Epsilon) / 10.0;
        seating.reason = "the field needs the subject nearer than a millimetre";
        return;
    }
    double fromMm = 0.0;
    double toMm = 0.0;
    seating.found = seatRange(g, plan.size, input, fromMm, toMm);
    if (seating.found) {
        seating.fromCm = fromMm / 10.0;
        seating.toCm = toMm / 10.0;
        return;
    }
    const double check = input.target.checkArcmin;
    const Range across = checkRange(plan.size * g.pitchHorizontalMm, check, input.tolerancePercent);
    const Range down = checkRange(plan.size * g.pitchVerticalMm, check, input.tolerancePercent);
    const double fieldMm = std::fmin(fieldFarMm(g.imageWidthMm), fieldFarMm(g.imageHeightMm));
    const std::string checks = "checks of " + std::to_string(plan.size) + " pixels";
    // The causes are tried in order: the two check sides exclude each other, then the checks and
    // the field do. What remains is a range too narrow to hold a whole millimetre.
    if (std::fmax(across.nearMm, down.nearMm) > std::fmin(across.farMm, down.farMm)) {
        seating.reason = checks + " are " + formatNumber(plan.size * g.pitchHorizontalMm, "%.2f") +
                         " mm wide and " + formatNumber(plan.size * g.pitchVerticalMm, "%.2f") +
                         " mm high: at no distance are both sides within +-" +
                         formatNumber(input.tolerancePercent, "%g") + "%";
    } else if (std::fmax(across.nearMm, down.nearMm) > fieldMm) {
        seating.reason = "the field needs the subject at " + cm(std::floor(fieldMm)) +
                         " or nearer, and " + checks + " need " +
                         cm(std::ceil(std::fmax(across.nearMm, down.nearMm))) + " or further";
    } else {
        seating.reason = "with " + checks + " every value is within over less than a millimetre";
    }

    // The nearest distance at which some check size works, at this resolution or, on a
    // panel, at another that fits; then the size that the planner would choose there.
    const double distanceMm = input.distanceCm * 10.0;
    double best = HUGE_VAL;
    double bestMm = 0.0;
    for (const Resolution &r : resolutions) {
        const bool same = r.width == plan.width && r.height == plan.height;
        if (!same &&
            !(plan.native && fits(r.width, r.height, plan.outputWidth, plan.outputHeight))) {
            continue;
        }
        const Geometry other = geometryOf(plan, r.width, r.height);
        for (int size = 1; size <= PlanMaxSize; ++size) {
            if (!seatRange(other, size, input, fromMm, toMm)) {
                continue;
            }
            // The point of this range nearest to the present distance: at 1000 mm, a range of 1050
            // to 1200 gives 1050.
            const double pointMm = std::fmin(std::fmax(distanceMm, fromMm), toMm);
            // At a tie, the plan's resolution.
            const double away = std::fabs(pointMm - distanceMm) + (same ? 0.0 : 0.5);
            if (away < best) {
                best = away;
                bestMm = pointMm;
                seating.alternativeWidth = r.width;
                seating.alternativeHeight = r.height;
            }
        }
    }
    // When no size worked at any resolution tried, the alternative fields are left as they were.
    if (best < HUGE_VAL) {
        const Geometry other =
            geometryOf(plan, seating.alternativeWidth, seating.alternativeHeight);
        const int size = leastWorsePixels(input.target.checkArcmin, g.pitchHorizontalMm,
                                          g.pitchVerticalMm, bestMm);
        // leastWorsePixels may pick another size than the one that gave bestMm, so its range is
        // worked out anew, and alternative tells whether it has one.
        seating.alternative = seatRange(other, size, input, fromMm, toMm);
        seating.alternativeSize = size;
        seating.alternativeFromCm = fromMm / 10.0;
        seating.alternativeToCm = toMm / 10.0;
    }
}
