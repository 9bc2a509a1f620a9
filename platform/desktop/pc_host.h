// The desktop PC's machine (pc_host.cpp): what its device sides tell it, and the run events
// where the report and the session record hook in.
#ifndef PLATFORM_DESKTOP_PC_HOST_H
#define PLATFORM_DESKTOP_PC_HOST_H

#include <stdint.h>

void hostKeyBytes(const uint8_t *bytes, int count);
// A key's bytes (from translateKeyDown or translateText) into the keyboard queue.
uint64_t hostFrameNumber();
// Palette loads so far: the number of the frame on the screen.
[[noreturn]] void hostDisplayLost();
// The display went away: message, report, devices released, exit status 1; nothing of the
// display is touched again.
[[noreturn]] void hostWindowClosed();
// The same for a full-screen window closed from outside (Alt+F4, the task manager).

void hostEventFrame(uint64_t frame, int64_t flipNs, bool drew);
// A palette load returned after its flip; drew: the program wrote video memory since the last.
void hostEventTrigger(uint64_t frame, uint8_t value);
// The program wrote the trigger byte (the printer port's data register).
void hostEventSerialByte(uint64_t frame, uint32_t point, uint8_t byte);
// The program's driver read a byte from COM1's receive register.
void hostEventKey(uint64_t frame, uint8_t byte);
// The program read a key byte.
void hostEventDevice(uint64_t frame, const char *device, bool lost, const char *reason);
// A device went away (lost) or came back.

#endif
