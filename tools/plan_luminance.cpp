/*
 * Judges the measured luminances against the standard or, where a measurement is lacking, writes a
 * note with the patrev command line that shows what to measure. planLuminance decides by what was
 * given and by the kind of target: a flash is judged by its strength, the other kinds by mean and
 * contrast, and onset also by its blank phase. Results go to the plan's rows, and a mean, contrast
 * or strength outside its limits adds a remedy. The plan's size, width, height and onsetwidth must
 * be set beforehand, and planCommands must have filled displaySettings for machinePrefix.
 */
#include "tools/plan_luminance.h"

#include "tools/plan_commands.h"
#include "tools/plan_rows.h"
#include "tools/plan_values.h"

namespace {

// Long enough for a photometer to settle on one phase at most display rates.
const int MeasuringPeriod = 250;

// Against the standard's values, with what would bring each in: the white and black that the
// display's brightness and the room's light set.
void judgeLuminance(Plan &plan) {
    const double white = plan.input.white.cd;
    const double black = plan.input.black.cd;
    const PlanRow mean =
        minimumRow("meanLuminance", "mean luminance", plan.meanCd, "cd/m2", StandardLeastMeanCd);
    const PlanRow contrast = minimumRow("contrast", "Michelson contrast", plan.michelsonPercent,
                                        "%", StandardLeastContrastPercent);
    plan.rows.push_back(mean);
    plan.rows.push_back(contrast);
    // The mean is (white + black) / 2, so the least white is twice the standard's mean less the
    // black: 2 x 40 - 0.5 = 79.5 cd/m2 for a black of 0.5.
    if (!mean.within) {
        plan.remedies.push_back("The mean luminance is below the standard's " +
                                formatNumber(StandardLeastMeanCd, "%g") +
                                " cd/m2: with this black, a white of at least " +
                                formatNumber(2.0 * StandardLeastMeanCd - black, "%.1f") +
                                " cd/m2 brings it in (the display's brightness or backlight).");
    }
    if (!contrast.within) {
        // (w - b) / (w + b) >= c  <=>  b <= w (1 - c) / (1 + c)
        const double c = StandardLeastContrastPercent / 100.0;
        plan.remedies.push_back(
            "The contrast is below the standard's " +
            formatNumber(StandardLeastContrastPercent, "%g") +
            " %: with this white, a black of "
            "at most " +
            formatNumber(white * (1.0 - c) / (1.0 + c), "%.1f") +
            " cd/m2 brings it in (a darker room, no light on the screen, the display's black "
            "level), or with this black a white of at least " +
            formatNumber(black * (1.0 + c) / (1.0 - c), "%.1f") + " cd/m2.");
    }
}

// The flash's strength: its white times its frames' time, against the standard's range.
void judgeFlash(Plan &plan) {
    const double white = plan.input.white.cd;
    const double hz = plan.input.refreshHz;
    // One frame at 60 Hz lasts 1/60 s, so a white of 120 cd/m2 gives 2 cd.s/m2, inside the range
    // of 1.5 to 3. The onsetwidth must be above 0, since the remedies divide by this time.
    const double seconds = plan.onsetwidth / hz;
    const PlanRow strength = rangeRow("flashStrength", "flash strength", "cd.s/m2", white * seconds,
                                      StandardLeastFlashCds, StandardMostFlashCds);
    plan.rows.push_back(strength);
    if (strength.within) {
        return;
    }
    const std::string frames =
        std::to_string(plan.onsetwidth) + (plan.onsetwidth == 1 ? " frame" : " frames");
    // Outside the range and not above it means below it, so the else branch needs no test. In one
    // frame at 60 Hz the limits on white come to 180 cd/m2 at most and 90 at least. The wording of
    // both texts relies on onsetwidth already being the number of frames that comes closest to the
    // range.
    if (strength.achieved > StandardMostFlashCds) {
        plan.remedies.push_back("The flash is stronger than the standard's " +
                                formatNumber(StandardMostFlashCds, "%g") + " cd.s/m2 even in " +
                                frames + ": a white of at most " +
                                formatNumber(StandardMostFlashCds / seconds, "%.1f") +
                                " cd/m2 (the display's brightness) brings it in.");
    } else {
        plan.remedies.push_back(
            "The flash is weaker than the standard's " + formatNumber(StandardLeastFlashCds, "%g") +
            " cd.s/m2 in " + frames + ", the most that half a cycle holds: a white of at least " +
            formatNumber(StandardLeastFlashCds / seconds, "%.1f") + " cd/m2 brings it in.");
    }
}

}  // namespace

void planLuminance(Plan &plan) {
    const PlanInput &input = plan.input;
    const std::string size = std::to_string(plan.size);
    // This is the image's width and height, not patrev's -mode. It starts with a space because it
    // is joined straight onto the number before it.
    const std::string mode =
        " -width " + std::to_string(plan.width) + " -height " + std::to_string(plan.height);
    // White's flag stands for black as well: the monitor file's reader refuses one without the
    // other. A white of 100 and a black of 2 give a mean of 51 and a contrast of 98 / 102, or 96.1
    // %.
    if (input.white.given) {
        plan.luminance = true;
        plan.meanCd = (input.white.cd + input.black.cd) / 2.0;
        plan.michelsonPercent =
            (input.white.cd - input.black.cd) / (input.white.cd + input.black.cd) * 100.0;
        if (input.target.kind == PlanKind::Flash) {
            judgeFlash(plan);
        } else {
            judgeLuminance(plan);
        }
    } else {
        // MeasuringPeriod is already at PlanMaxPeriod, the top of patrev's range, so it cannot be
        // raised. At 60 Hz its 250 frames hold each phase for about 4.2 s.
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
    // The blank phase is compared with the pattern's mean, so it needs white and black too; a
    // blank value without them adds neither a row nor a note. For a mean of 51 the 5 % tolerance
    // accepts 48.45 to 53.55 cd/m2.
    if (input.blank.given && plan.luminance) {
        PlanRow row = valueRow("blankLuminance", "blank phase luminance", "cd/m2", input.blank.cd,
                               plan.meanCd, PlanBlankTolerancePercent);
        row.ownTolerance = true;
        plan.rows.push_back(row);
    } else if (!input.blank.given) {
        // An onsetwidth of 1 is the shortest pattern phase, which leaves 249 of 250 frames blank,
        // so the photometer sees almost nothing but the blank phase.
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
