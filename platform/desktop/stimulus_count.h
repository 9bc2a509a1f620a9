// The stimuli of a run (stimulus_count.cpp), counted from the program's trigger bytes: a
// reversal at every phase change in the reversal mode, an onset at every change to phase 1
// otherwise; with --stop-after, the run ended by itself after the last one is complete.
#ifndef PLATFORM_DESKTOP_STIMULUS_COUNT_H
#define PLATFORM_DESKTOP_STIMULUS_COUNT_H

#include <stdint.h>

#include <string>

#include "platform/desktop/host.h"

void stimulusCountStart(const HostSettings &settings, void (*pressEscape)());
void stimulusCountTiming(int mode, int period, int onsetwidth);
// The program's timing at start, from its own arguments: the kind of stimulus, and the lengths
// of the phases until the run shows others.
void stimulusCountByte(uint8_t value);
// The program's trigger byte of one frame. Presses Escape at the end of the last stimulus.

struct StimulusCount {
    bool onsets;         // onsets, else reversals
    uint64_t started;    // phase changes that began a stimulus
    uint64_t complete;   // of them, shown whole
    uint32_t stopAfter;  // 0: none asked for
    bool stopped;        // the run ended itself after stopAfter
    bool overshot;       // the next stimulus had begun when it did (the timing changed)
};
StimulusCount stimulusCount();
std::string stimulusNoun(const StimulusCount &count, uint64_t number);
// "reversal" / "reversals", "onset" / "onsets".
std::string stimulusStopText();
// "stopped after 64 reversals" once the run stopped itself; else "".

#endif
