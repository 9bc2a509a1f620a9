#include "tools/plan_luminance.h"

#include "tools/plan_commands.h"
#include "tools/plan_rows.h"

namespace {

// Long enough for a photometer to settle on one phase at most display rates.
const int MeasuringPeriod = 250;

}  // namespace

void planLuminance(Plan &plan) {
    const PlanInput &input = plan.input;
    const std::string size = std::to_string(plan.size);
    const std::string mode =
        " -width " + std::to_string(plan.width) + " -height " + std::to_string(plan.height);
    if (input.white.given) {
        plan.luminance = true;
        plan.meanCd = (input.white.cd + input.black.cd) / 2.0;
        plan.michelsonPercent =
            (input.white.cd - input.black.cd) / (input.white.cd + input.black.cd) * 100.0;
    } else {
        plan.measureNotes.push_back(
            "Luminance is not measured. With a photometer on a large uniform patch, away from "
            "the fixation disc at the centre, measure white and black: `" +
            machinePrefix(plan) + " -pattern 0 -mode 0 -period " + std::to_string(MeasuringPeriod) +
            mode +
            "` shows the whole image white and black "
            "in turn, " +
            std::to_string(MeasuringPeriod) +
            " frames each. Give them as --white-cd and --black-cd (cd/m2).");
    }
    if (input.target.kind != PlanKind::Onset) {
        return;
    }
    if (input.blank.given && plan.luminance) {
        PlanRow row = valueRow("blankLuminance", "blank phase luminance", "cd/m2", input.blank.cd,
                               plan.meanCd, PlanBlankTolerancePercent);
        row.ownTolerance = true;
        plan.rows.push_back(row);
    } else if (!input.blank.given) {
        plan.measureNotes.push_back(
            "The blank phase is not measured. Its mean luminance must equal the pattern's, at "
            "onset and at offset; it does only when the display shows every pixel 1:1 and adds "
            "them up linearly. `" +
            machinePrefix(plan) + " -pattern 1 -mode 1 -size " + size + " -period " +
            std::to_string(MeasuringPeriod) + " -onsetwidth 1" + mode + "` shows it for " +
            std::to_string(MeasuringPeriod - 1) + " frames in " + std::to_string(MeasuringPeriod) +
            ": measure it with the photometer on the same patch and give it as --blank-cd.");
    }
}
