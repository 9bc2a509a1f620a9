// The desktop PC's machine (pc_host.cpp): the run events where the report and the session record
// hook in. The modules below it never call it: they tell the frame count's module
// (run_events.h), which the machine reads.
#ifndef PLATFORM_DESKTOP_PC_HOST_H
#define PLATFORM_DESKTOP_PC_HOST_H

#include <stdint.h>

void hostKeyBytes(const uint8_t *bytes, int count);
// A key's bytes (from translateKeyDown or translateText) into the keyboard queue.

void hostEventFrame(uint64_t frame, int64_t flipNs, bool drew);
// A palette load returned after its flip; drew: the program wrote video memory since the last.
void hostEventTrigger(uint64_t frame, uint8_t value);
// The program wrote the trigger byte (the printer port's data register).
void hostEventKey(uint64_t frame, uint8_t byte);
// The program read a key byte.
void hostTakeRunEvents();
// What the modules below told since (run_events.h), into the record and the report now; the
// machine does it before each thing it records and at every end.

#endif
