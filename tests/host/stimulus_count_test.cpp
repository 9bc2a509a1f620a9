// The stimuli counted from the program's trigger bytes alone: when a stimulus is whole, the frame
// after which Escape is pressed, and runs whose phases change length under a remote command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/desktop/stimulus_count.h"

namespace {

int escapes = 0;
void pressed() {
    ++escapes;
}

// The bytes of phases of these lengths, phase 0 first.
std::vector<uint8_t> phases(const std::vector<int> &lengths) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < lengths.size(); ++i) {
        bytes.insert(bytes.end(), lengths[i], i % 2 == 0 ? 0 : 255);
    }
    return bytes;
}

struct CountCase {
    const char *name;
    int mode, period, onsetwidth;
    uint32_t stopAfter;
    std::vector<int> shown;  // the phase lengths the program shows
    size_t escapeAfter;      // bytes after which the first Escape is pressed; 0: none
    uint64_t complete, started;
    bool overshot;
};

void PrintTo(const CountCase &c, std::ostream *out) {
    *out << c.name;
}

class StimulusCounting : public ::testing::TestWithParam<CountCase> {};

TEST_P(StimulusCounting, WholeStimuliAndTheFrameOfTheStop) {
    const CountCase &c = GetParam();
    HostSettings settings;
    settings.stopAfter = c.stopAfter;
    escapes = 0;
    stimulusCountStart(settings, pressed);
    stimulusCountTiming(c.mode, c.period, c.onsetwidth);
    size_t firstEscape = 0;
    const std::vector<uint8_t> bytes = phases(c.shown);
    for (size_t i = 0; i < bytes.size(); ++i) {
        stimulusCountByte(bytes[i]);
        if (escapes > 0 && firstEscape == 0) {
            firstEscape = i + 1;
        }
    }
    const StimulusCount count = stimulusCount();
    EXPECT_EQ(firstEscape, c.escapeAfter);
    EXPECT_EQ(count.complete, c.complete);
    EXPECT_EQ(count.started, c.started);
    EXPECT_EQ(count.stopped, c.escapeAfter > 0);
    EXPECT_EQ(count.overshot, c.overshot);
    EXPECT_EQ(count.onsets, c.mode != 0);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, StimulusCounting,
    ::testing::Values(
        // the first phase is no stimulus; the 3rd reversal is whole after its 5th frame
        CountCase{"reversals_stop", 0, 5, 4, 3, {5, 5, 5, 5}, 20, 3, 3, false},
        // Escape by hand in the middle of the 2nd reversal: one whole, one cut short
        CountCase{"reversals_by_hand", 0, 5, 4, 0, {5, 5, 3}, 0, 1, 2, false},
        // an onset is whole once its offset has run: 7 + (3 + 7) * 2 frames
        CountCase{"onsets_stop", 1, 10, 3, 2, {7, 3, 7, 3, 7}, 27, 2, 2, false},
        CountCase{"onset_shown_not_offset", 1, 10, 3, 0, {7, 3, 2}, 0, 0, 1, false},
        // mode 2 times as onset/offset: counted as onsets
        CountCase{"mode_2_counts_onsets", 2, 10, 3, 1, {7, 3, 7}, 17, 1, 1, false},
        // a remote period of 8 from the second phase: once a phase of each kind has run 8
        // frames, the last reversal is whole after its 8th
        CountCase{"lengths_learnt", 0, 5, 4, 3, {5, 8, 8, 8}, 29, 3, 3, false},
        // the last phase shorter than all before it: whole only when the next stimulus begins,
        // which the count says
        CountCase{"shortened_last_phase", 0, 5, 4, 2, {5, 5, 3, 1}, 14, 2, 3, true},
        // onsetwidth 0: phase 1 never comes, so nothing is counted and nothing stops
        CountCase{"no_onset_phase", 1, 10, 0, 1, {40}, 0, 0, 0, false}),
    [](const ::testing::TestParamInfo<CountCase> &info) { return info.param.name; });

TEST(StimulusCounting, ItsWordsForTheReport) {
    HostSettings settings;
    settings.stopAfter = 1;
    stimulusCountStart(settings, nullptr);
    stimulusCountTiming(1, 10, 3);
    for (uint8_t byte : phases({7, 3, 7})) {
        stimulusCountByte(byte);
    }
    EXPECT_EQ(stimulusStopText(), "stopped after 1 onset");
    settings.stopAfter = 0;
    stimulusCountStart(settings, nullptr);
    EXPECT_EQ(stimulusStopText(), "");
    EXPECT_EQ(stimulusNoun(stimulusCount(), 2), "reversals");
}

}  // namespace
