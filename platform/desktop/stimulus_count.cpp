// The stimuli of a run, from what passes the seam: the program's trigger bytes, one per frame.
// A phase lasts a whole number of frames, fixed at its start, so the frame that ends a phase is
// known one frame ahead from the lengths the program started with, and then from the lengths
// the run has shown (a remote command may change them); Escape pressed then ends the run through
// the program's own path before the next stimulus is shown.
#include "platform/desktop/stimulus_count.h"

namespace {
struct Counter {
    StimulusCount count = {};
    void (*pressEscape)() = nullptr;
    bool havePhase = false;
    bool phaseOn = false;
    uint64_t phaseFrames = 0;       // frames shown of the current phase
    uint64_t expected[2] = {0, 0};  // frames of phase 0 and phase 1
    bool inStimulus = false;        // a stimulus has begun and its last phase is not over
};
Counter counter;

// The phase that completes a stimulus: each reversal's own, an onset's following offset.
bool lastPhaseOfStimulus(bool phaseOn) {
    return !counter.count.onsets || !phaseOn;
}

bool phaseWhole() {
    uint64_t expected = counter.expected[counter.phaseOn ? 1 : 0];
    return expected > 0 && counter.phaseFrames >= expected;
}
}  // namespace

void stimulusCountStart(const HostSettings &settings, void (*pressEscape)()) {
    counter = Counter();
    counter.count.stopAfter = settings.stopAfter;
    counter.pressEscape = pressEscape;
}

void stimulusCountTiming(int mode, int period, int onsetwidth) {
    counter.count.onsets = mode != 0;
    int phase0 = mode != 0 ? period - onsetwidth : period;
    int phase1 = mode != 0 ? onsetwidth : period;
    counter.expected[0] = phase0 > 0 ? static_cast<uint64_t>(phase0) : 0;
    counter.expected[1] = phase1 > 0 ? static_cast<uint64_t>(phase1) : 0;
}

void stimulusCountByte(uint8_t value) {
    bool phaseOn = value != 0;
    if (!counter.havePhase) {
        counter.havePhase = true;
        counter.phaseOn = phaseOn;
        counter.phaseFrames = 1;
    } else if (phaseOn == counter.phaseOn) {
        ++counter.phaseFrames;
    } else {
        // the phase that ended is the length of its kind from now on
        counter.expected[counter.phaseOn ? 1 : 0] = counter.phaseFrames;
        if (counter.inStimulus && lastPhaseOfStimulus(counter.phaseOn)) {
            ++counter.count.complete;
            counter.inStimulus = false;
        }
        counter.phaseOn = phaseOn;
        counter.phaseFrames = 1;
        if (!counter.count.onsets || phaseOn) {
            ++counter.count.started;
            counter.inStimulus = true;
            if (counter.count.stopped) {
                counter.count.overshot = true;  // the phase ended sooner than it had
            }
        }
    }
    StimulusCount &count = counter.count;
    if (counter.inStimulus && lastPhaseOfStimulus(counter.phaseOn) && phaseWhole()) {
        // whole now: told at once, so that an Escape in the next frame finds it complete
        ++count.complete;
        counter.inStimulus = false;
    }
    if (!count.stopped && count.stopAfter > 0 && count.complete >= count.stopAfter) {
        count.stopped = true;
        // whole only when its phase ended sooner than it had: the next one is on the screen
        count.overshot = count.started > count.complete;
    }
    if (count.stopped && counter.pressEscape != nullptr) {
        counter.pressEscape();  // again each frame, in case a key flush took it
    }
}

StimulusCount stimulusCount() {
    return counter.count;
}

std::string stimulusNoun(const StimulusCount &count, uint64_t number) {
    std::string noun = count.onsets ? "onset" : "reversal";
    return number == 1 ? noun : noun + "s";
}

std::string stimulusStopText() {
    const StimulusCount &count = counter.count;
    if (!count.stopped) {
        return "";
    }
    return "stopped after " + std::to_string(count.stopAfter) + " " +
           stimulusNoun(count, count.stopAfter);
}
