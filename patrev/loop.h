// The stimulation loop: one pass per displayed frame, the trigger byte and the keys.
#ifndef PATREV_LOOP_H
#define PATREV_LOOP_H

#include <stdint.h>

#include "patrev/settings.h"

const uint16_t TriggerPort = 0x378;

extern int16_t savedFixsize;
// Written by key D, read by key E; 0 at start.

void resetLoopState();
// Program-start state of the loop's module data.

void runPresentation(PatternSetup &setup);
// Runs the frames until Escape is read.

void handleKey(int16_t key, PatternSetup &setup);
// Applies one (upper-cased) keyboard command to the record and the palettes.

void flushKeyboard();
// Reads and discards keys while one is waiting.

void writeTrigger(int16_t value);
// The low 8 bits of value to the printer port's data register.

#endif
