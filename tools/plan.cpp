#include "tools/plan.h"

#include <cmath>

#include "patrev/resolutions.h"
#include "tools/plan_commands.h"
#include "tools/plan_light.h"
#include "tools/plan_luminance.h"
#include "tools/plan_rows.h"
#include "tools/plan_seating.h"
#include "tools/plan_timing.h"
#include "tools/plan_values.h"

namespace {

double subtendedDeg(double lengthMm, double distanceMm) {
    return subtendedArcmin(lengthMm, distanceMm) / 60.0;
}

void planWarnings(Plan &plan) {
    const PlanInput &input = plan.input;
    const double narrower = std::fmin(plan.pitchHorizontalMm, plan.pitchVerticalMm);
    const double apart =
        std::fabs(plan.pitchHorizontalMm - plan.pitchVerticalMm) / narrower * 100.0;
    if (apart > PlanSquarePixelPercent && input.target.kind != PlanKind::Flash) {
        std::string advice =
            plan.native
                ? "a panel's pixels are square, so measure its visible width and height again"
                : "measure the image again, or set the monitor's picture size so that the "
                  "image has the shape of its resolution; on a flat panel give --display with "
                  "its native pixels";
        plan.warnings.push_back(
            "pixels are not square: " + formatNumber(plan.pitchHorizontalMm, "%.4f") +
            " mm wide and " + formatNumber(plan.pitchVerticalMm, "%.4f") + " mm high (" +
            formatNumber(apart, "%.1f") + " % apart), so a check of " + std::to_string(plan.size) +
            " pixels is not square on the screen: " + advice);
    }
    if (input.target.kind == PlanKind::Onset && !plan.native) {
        // a CRT shows every pixel, but its video amplifier may not reach full swing in one
        plan.warnings.push_back(
            "the blank phase is a one-pixel checkerboard, whose mean luminance equals the "
            "pattern's only where the display shows each pixel whole: a CRT's video amplifier "
            "often dims a one-pixel checkerboard, and a panel of other native pixels than " +
            pixels(plan.width, plan.height) +
            " blurs it, so measure the blank phase with a photometer (--blank-cd) on this "
            "display before recording; for a panel give --display with its native pixels");
    }
    if (input.monitorResolutionWidth > 0 && (input.monitorResolutionWidth != plan.width ||
                                             input.monitorResolutionHeight != plan.height)) {
        plan.warnings.push_back(
            "the monitor file's image size was measured at " +
            pixels(input.monitorResolutionWidth, input.monitorResolutionHeight) +
            "; a CRT's image changes size with its mode, so measure it at " +
            pixels(plan.width, plan.height));
    }
}

void finishPlan(Plan &plan) {
    planCommands(plan);
    planLuminance(plan);
    for (const PlanRow &row : plan.rows) {
        plan.withinTolerance = plan.withinTolerance && row.within;
    }
    planSeating(plan);
    planLight(plan);
    planWarnings(plan);
}

// The whole image white for a few frames once a second: the luminance pattern in onset/offset
// timing, whose blank phase is black. The element size does not matter; patrev's default.
bool planFlashAt(const PlanInput &input, double distanceMm, Plan &plan, std::string &error) {
    plan.size = 45;
    std::vector<PlanRow> timing;
    if (!planTiming(input, input.refreshHz, plan, timing, error)) {
        return false;
    }
    const double leastDeg = planLeastFieldDeg(input.target);
    plan.rows.push_back(minimumRow("fieldHorizontal", "field, horizontal",
                                   subtendedDeg(plan.imageWidthCm * 10.0, distanceMm), "deg",
                                   leastDeg));
    plan.rows.push_back(minimumRow("fieldVertical", "field, vertical",
                                   subtendedDeg(plan.imageHeightCm * 10.0, distanceMm), "deg",
                                   leastDeg));
    plan.rows.insert(plan.rows.end(), timing.begin(), timing.end());
    finishPlan(plan);
    return true;
}

bool planAt(const PlanInput &input, int width, int height, Plan &plan, std::string &error) {
    plan = Plan();
    plan.input = input;
    plan.input.resolutionBest = false;
    plan.input.resolutionWidth = width;
    plan.input.resolutionHeight = height;
    plan.target = input.target;
    plan.width = width;
    plan.height = height;
    plan.native = input.displayWidth > 0;
    plan.outputWidth = plan.native ? input.displayWidth : width;
    plan.outputHeight = plan.native ? input.displayHeight : height;
    plan.imageLeft = (plan.outputWidth - width) / 2;
    plan.imageTop = (plan.outputHeight - height) / 2;
    plan.fixsize = width / 128;
    const double distanceMm = input.distanceCm * 10.0;
    plan.pitchHorizontalMm = input.widthCm * 10.0 / plan.outputWidth;
    plan.pitchVerticalMm = input.heightCm * 10.0 / plan.outputHeight;
    plan.imageWidthCm = width * plan.pitchHorizontalMm / 10.0;
    plan.imageHeightCm = height * plan.pitchVerticalMm / 10.0;

    const double check = input.target.checkArcmin;
    if (input.target.kind == PlanKind::Flash) {
        return planFlashAt(input, distanceMm, plan, error);
    }
    plan.size = leastWorsePixels(check, plan.pitchHorizontalMm, plan.pitchVerticalMm, distanceMm);
    if (plan.size < 1 || plan.size > PlanMaxSize) {
        const double exact =
            2.0 * distanceMm * std::tan(check / ArcminPerRadian / 2.0) / plan.pitchHorizontalMm;
        error = "a check of " + formatNumber(check, "%g") + " arcmin is " +
                formatNumber(exact, "%.2f") + " pixels wide at this geometry; " +
                (plan.size < 1 ? "patrev's element size is at least 1 pixel (a longer "
                                 "viewing distance or a finer resolution would help)"
                               : "patrev's element size goes up to " + std::to_string(PlanMaxSize) +
                                     " pixels (a shorter viewing distance or a coarser "
                                     "resolution would help)");
        return false;
    }
    std::vector<PlanRow> timing;
    if (!planTiming(input, input.refreshHz, plan, timing, error)) {
        return false;
    }
    const double tolerance = input.tolerancePercent;
    plan.rows.push_back(valueRow("checkWidthHorizontal", "check width, horizontal", "arcmin",
                                 subtendedArcmin(plan.size * plan.pitchHorizontalMm, distanceMm),
                                 check, tolerance));
    plan.rows.push_back(valueRow("checkWidthVertical", "check width, vertical", "arcmin",
                                 subtendedArcmin(plan.size * plan.pitchVerticalMm, distanceMm),
                                 check, tolerance));
    plan.rows.push_back(minimumRow("fieldHorizontal", "field, horizontal",
                                   subtendedDeg(plan.imageWidthCm * 10.0, distanceMm)));
    plan.rows.push_back(minimumRow("fieldVertical", "field, vertical",
                                   subtendedDeg(plan.imageHeightCm * 10.0, distanceMm)));
    plan.rows.insert(plan.rows.end(), timing.begin(), timing.end());
    finishPlan(plan);
    return true;
}

// Field first, then the check's worse axis, then the larger field.
bool betterThan(const Plan &a, const Plan &b) {
    const auto shortfall = [](const Plan &plan) {
        double most = 0.0;
        for (const PlanRow &row : plan.rows) {
            if (row.minimum && row.unit == "deg") {
                most = std::fmax(most, -row.deviationPercent);
            }
        }
        return most;
    };
    const auto worseCheck = [](const Plan &plan) {
        double most = 0.0;
        for (const PlanRow &row : plan.rows) {
            if (row.unit == "arcmin") {
                most = std::fmax(most, std::fabs(row.deviationPercent));
            }
        }
        return most;
    };
    const auto narrowerField = [](const Plan &plan) {
        double least = HUGE_VAL;
        for (const PlanRow &row : plan.rows) {
            if (row.minimum && row.unit == "deg") {
                least = std::fmin(least, row.achieved);
            }
        }
        return least;
    };
    if (std::fabs(shortfall(a) - shortfall(b)) > Epsilon) {
        return shortfall(a) < shortfall(b);
    }
    if (std::fabs(worseCheck(a) - worseCheck(b)) > Epsilon) {
        return worseCheck(a) < worseCheck(b);
    }
    return narrowerField(a) > narrowerField(b) + Epsilon;
}

}  // namespace

bool makePlan(const PlanInput &input, Plan &plan, std::string &error) {
    if (!input.resolutionBest) {
        return planAt(input, input.resolutionWidth, input.resolutionHeight, plan, error);
    }
    bool found = false;
    std::string firstError;
    for (const Resolution &r : resolutions) {
        if (!fits(r.width, r.height, input.displayWidth, input.displayHeight)) {
            continue;
        }
        Plan candidate;
        std::string reason;
        if (!planAt(input, r.width, r.height, candidate, reason)) {
            firstError = firstError.empty() ? reason : firstError;
            continue;
        }
        // On equal merit the larger image: the table runs from small to large.
        if (!found || !betterThan(plan, candidate)) {
            plan = candidate;
            found = true;
        }
    }
    if (!found) {
        error = firstError.empty()
                    ? "none of patrev's resolutions (" + planResolutionNames() +
                          ") fits 1:1 on the " + pixels(input.displayWidth, input.displayHeight) +
                          " display"
                    : firstError;
        return false;
    }
    plan.input.resolutionBest = true;
    return true;
}
