/*
 * Turns a protocol's flash rate, reversal rate or onset and offset durations into whole frames at
 * one refresh rate. planTiming takes one branch per kind: it rounds to frames, refuses what
 * patrev's limits exclude, then records the rate or durations really achieved as rows. Rows are
 * added only on success, but plan.period may already be written when it returns false, so a caller
 * should not use the plan's timing then. planSeating calls it again with other rates to find ones
 * that would work.
 */
#include "tools/plan_timing.h"

#include "tools/plan_rows.h"
#include "tools/plan_values.h"

namespace {

// The fewest frames whose flash reaches the standard's least strength with the measured white;
// one without a white. At most half the cycle, as patrev's onset/offset mode allows.
int flashFrames(const PlanInput &input, double hz, int period) {
    int frames = 1;
    // Strength is luminance times time: a white of 300 at 60 Hz gives 5 for one frame and 10 for
    // two. The integer half caps a period of 5 at 2 frames, and the least strength may then stay
    // unreached.
    while (input.white.given && input.white.cd * frames / hz < StandardLeastFlashCds &&
           frames < period / 2) {
        ++frames;
    }
    return frames;
}

std::string frameMs(double refreshHz) {
    return formatNumber(1000.0 / refreshHz, "%.2f ms");
}

}  // namespace

bool planTiming(const PlanInput &input, double hz, Plan &plan, std::vector<PlanRow> &rows,
                std::string &error) {
    const PlanTarget &target = input.target;
    const std::string at = " at " + formatNumber(hz, "%g") + " Hz";
    if (target.kind == PlanKind::Flash) {
        plan.period = closestFramesForRate(target.flashesPerSecond, hz);
        // A cycle needs at least one frame on and one off. This also catches the 0 that
        // closestFramesForRate gives for less than half a frame.
        if (plan.period < 2 || plan.period > PlanMaxPeriod) {
            error = formatNumber(target.flashesPerSecond, "%g") + " flashes per second" + at +
                    " need " + formatNumber(hz / target.flashesPerSecond, "%.2f") +
                    " frames per flash; patrev's onset/offset cycle is 2 to " +
                    std::to_string(PlanMaxPeriod) + " frames";
            return false;
        }
        plan.mode = 1;
        plan.pattern = 0;
        plan.onsetwidth = flashFrames(input, hz, plan.period);
        // The row holds the rate of the whole-frame cycle: 1.4 per second at 60 Hz takes 43
        // frames, so it shows 1.395, about 0.33% low.
        rows.push_back(valueRow("flashRate", "flash rate", "per-second", hz / plan.period,
                                target.flashesPerSecond, input.tolerancePercent));
        return true;
    }
    if (target.kind == PlanKind::Reversal) {
        // The exact figure serves only the messages. The period comes from comparing rates: 2
        // reversals per second at 75 Hz is 37.5 frames, and 38 is chosen because 1.974 is closer
        // to 2 than 2.027.
        const double exact = hz / target.reversalsPerSecond;
        plan.period = closestFramesForRate(target.reversalsPerSecond, hz);
        const std::string wants = formatNumber(target.reversalsPerSecond, "%g") +
                                  " reversals per second" + at + " need " +
                                  formatNumber(exact, "%.2f") + " frames per reversal";
        if (plan.period < 1) {
            error = wants + ", less than one frame (" + frameMs(hz) + "): patrev cannot show it";
            return false;
        }
        if (plan.period > PlanMaxPeriod) {
            error =
                wants + "; patrev's period goes up to " + std::to_string(PlanMaxPeriod) + " frames";
            return false;
        }
        plan.mode = 0;
        rows.push_back(valueRow("reversalRate", "reversal rate", "per-second", hz / plan.period,
                                target.reversalsPerSecond, input.tolerancePercent));
        return true;
    }
    // Each part is rounded by itself, so the cycle is the sum of two rounded counts: 200 and 400
    // ms at 144 Hz give 29 and 58 frames, a period of 87.
    const int onset = closestFramesForDuration(target.onsetMs, hz);
    const int offset = closestFramesForDuration(target.offsetMs, hz);
    // At 60 Hz, 8 ms is 0.48 frames and rounds to 0, which would leave that part out of the cycle.
    if (onset < 1 || offset < 1) {
        error = std::string(onset < 1 ? "an onset of " : "an offset of ") +
                formatNumber(onset < 1 ? target.onsetMs : target.offsetMs, "%g") + " ms" + at +
                " is less than half a frame (" + frameMs(hz) + "): patrev cannot show it";
        return false;
    }
    if (onset + offset > PlanMaxPeriod) {
        error = formatNumber(target.onsetMs, "%g") + " ms of onset and " +
                formatNumber(target.offsetMs, "%g") + " ms of offset" + at + " need " +
                std::to_string(onset) + " + " + std::to_string(offset) +
                " frames per cycle; patrev's period goes up to " + std::to_string(PlanMaxPeriod) +
                " frames";
        return false;
    }
    // Compared in frames, not milliseconds: 200 ms on and 199 ms off at 60 Hz both round to 12 and
    // pass, while 13 and 12 fail because 25 / 2 is 12.
    if (onset > (onset + offset) / 2) {
        error = "patrev's onset/offset mode needs the onset no longer than the offset; " +
                formatNumber(target.onsetMs, "%g") + " ms and " +
                formatNumber(target.offsetMs, "%g") + " ms" + at + " give " +
                std::to_string(onset) + " and " + std::to_string(offset) + " frames";
        return false;
    }
    plan.mode = 1;
    plan.period = onset + offset;
    plan.onsetwidth = onset;
    // Durations are turned back from frames, so the rows carry the rounding: 29 frames at 144 Hz
    // is 201.4 ms.
    rows.push_back(valueRow("onsetDuration", "onset (pattern shown)", "ms", onset * 1000.0 / hz,
                            target.onsetMs, input.tolerancePercent));
    rows.push_back(valueRow("offsetDuration", "offset (pattern absent)", "ms", offset * 1000.0 / hz,
                            target.offsetMs, input.tolerancePercent));
    return true;
}
