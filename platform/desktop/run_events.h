// The run's frame count and the events that the device sides and the display tell from below
// (run_events.cpp). The machine (pc_host.cpp) sets the count and takes the events into the
// record and the report; the modules below it only tell, so that no call goes back up.
#ifndef PLATFORM_DESKTOP_RUN_EVENTS_H
#define PLATFORM_DESKTOP_RUN_EVENTS_H

#include <stdint.h>

#include <string>
#include <vector>

uint64_t runFrameNumber();
// Palette loads so far: the number of the frame on the screen.
void runFrameSet(uint64_t frame);

struct RunEvent {
    enum Kind { DeviceLost, DeviceBack, SerialByte, Overrun, LineDropped } kind;
    uint64_t frame;
    std::string device;  // DeviceLost, DeviceBack
    std::string reason;  // DeviceLost: why, "" when unknown; LineDropped: the line
    uint32_t point;      // SerialByte, Overrun: the program's receive reads in the frame so far
    uint8_t byte;
    uint32_t bytesLost;  // Overrun, LineDropped: bytes lost since the last one
};
void runTellDevice(uint64_t frame, const std::string &device, bool lost, const char *reason);
// A device went away (lost) or came back.
void runTellSerialByte(uint64_t frame, uint32_t point, uint8_t byte);
// The program's driver read a byte from COM1's receive register.
void runTellOverrun(uint64_t frame, uint32_t point, uint32_t bytesLost);
// The program's driver saw the receive FIFO's overrun at this read.
void runTellLineDropped(uint64_t frame, const std::string &line, uint32_t bytesLost);
// The program dropped a remote line damaged on the line.
void runEventsTake(std::vector<RunEvent> &events);
// The events told since the last take, in their order (appended to events).

void runOnDisplayEnd(void (*handler)(const std::string &message, const char *how));
// The machine's end for a display that can no longer show the run; the handler never returns.
[[noreturn]] void runDisplayEnds(const std::string &message, const char *how);
// The display cannot show the run any more: message for the operator ("the display went away
// at frame 120"), how for the report ("display lost"). Ends the process.

#endif
