/*
 * Turns target angles, rates and durations into the whole pixels or frames that come nearest. For
 * an angle or a rate, the exact count is worked out first, then its two whole neighbours are
 * compared by what they achieve; a duration is simply rounded. An exact count that reaches
 * LargestCount, or is not a number, gives LargestCount instead of being converted to int.
 */
#include "tools/plan_rounding.h"

#include <cmath>

#include "tools/plan_input.h"
#include "tools/plan_values.h"

double subtendedArcmin(double lengthMm, double distanceMm) {
    return 2.0 * std::atan(lengthMm / (2.0 * distanceMm)) * ArcminPerRadian;
}

int closestPixels(double targetArcmin, double pitchMm, double distanceMm) {
    const double exact =
        2.0 * distanceMm * std::tan(targetArcmin / ArcminPerRadian / 2.0) / pitchMm;
    if (!(exact < LargestCount)) {
        return static_cast<int>(LargestCount);
    }
    const int below = static_cast<int>(std::floor(exact));
    const double missBelow = targetArcmin - subtendedArcmin(below * pitchMm, distanceMm);
    const double missAbove = subtendedArcmin((below + 1) * pitchMm, distanceMm) - targetArcmin;
    return missBelow < missAbove ? below : below + 1;
}

int leastWorsePixels(double targetArcmin, double pitchHorizontalMm, double pitchVerticalMm,
                     double distanceMm) {
    const int across = closestPixels(targetArcmin, pitchHorizontalMm, distanceMm);
    const int down = closestPixels(targetArcmin, pitchVerticalMm, distanceMm);
    // Leaving here for sizes beyond PlanMaxSize also keeps the loop below short.
    if (across == down || across >= PlanMaxSize + 1 || down >= PlanMaxSize + 1) {
        return across >= down ? across : down;
    }
    // The best lies between the two axes' own best sizes.
    const auto worse = [&](int size) {
        return std::fmax(
            std::fabs(subtendedArcmin(size * pitchHorizontalMm, distanceMm) - targetArcmin),
            std::fabs(subtendedArcmin(size * pitchVerticalMm, distanceMm) - targetArcmin));
    };
    int best = across < down ? across : down;
    for (int size = best + 1; size <= (across > down ? across : down); ++size) {
        // With <=, the larger size wins a tie.
        if (worse(size) <= worse(best)) {
            best = size;
        }
    }
    return best;
}

int closestFramesForRate(double ratePerSecond, double refreshHz) {
    const double exact = refreshHz / ratePerSecond;
    if (exact < 0.5) {
        return 0;
    }
    if (!(exact < LargestCount)) {
        return static_cast<int>(LargestCount);
    }
    const int below = static_cast<int>(std::floor(exact));
    // From half a frame up to one the answer is one frame; this also keeps the next step from
    // dividing by zero.
    if (below < 1) {
        return 1;
    }
    // Compares rates, not frame counts: 42 per second at 60 Hz is 1.43 frames, but 1 frame misses
    // by 18 and 2 frames by 12, so 2 is chosen.
    const double missBelow = refreshHz / below - ratePerSecond;
    const double missAbove = ratePerSecond - refreshHz / (below + 1);
    return missBelow < missAbove ? below : below + 1;
}

int closestFramesForDuration(double milliseconds, double refreshHz) {
    const double exact = milliseconds * refreshHz / 1000.0;
    if (!(exact < LargestCount)) {
        return static_cast<int>(LargestCount);
    }
    return static_cast<int>(std::floor(exact + 0.5));
}
