// Trigger outputs (trigger_outputs.cpp): outer sides of the printer port model, each a
// listener of the data register's writes.
#ifndef PLATFORM_DESKTOP_TRIGGER_OUTPUTS_H
#define PLATFORM_DESKTOP_TRIGGER_OUTPUTS_H

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/desktop/device_identity.h"
#include "platform/desktop/host.h"
#include "platform/desktop/trigger_devices.h"

struct TriggerOutput {
    TriggerKind kind;
    std::string path;
    uint32_t baud;  // serial only
    int fd = -1;
    bool openedAtStart = false;
    bool down = false;      // failed during the run and closed: reopened when it returns
    bool stalled = false;   // writes fail (a full buffer) while the device stays open
    bool haveSent = false;  // serial: the interface holds lastSent on its lines
    uint8_t lastSent = 0;
    bool haveWanted = false;  // the last value the data register asked for
    uint8_t lastWanted = 0;
    bool fallDue = false;  // codes: the fall to 0 is to be sent at the next frame
    uint64_t written = 0;
    uint64_t failed = 0;    // bytes that should have reached it and did not
    uint32_t failures = 0;  // times it stopped taking bytes
    uint32_t reopened = 0;
    bool restWritten = false;  // the 0 written at the end, after a last byte that was not 0
    DeviceIdentity identity;   // the device opened at start, the only one taken up again
};
bool triggerOutputsStart(const HostSettings &settings);
// Opens every named output before the screen changes; false, with the reason on standard error,
// when one cannot be opened (a recording without its triggers does not start).
void triggerOutputsNoticeNone();
// Says on standard error that no output is named, if so; at the first graphics mode, so that
// patrev's usage text and option errors come alone.
void triggerOutputsListen(struct PrinterPort &port);
void triggerOutputsRest();
// Every open output left at 0 (its line at rest, whichever phase the run ended in): at every
// ending, before the report that says so.
void triggerOutputsStop();
// The same, then every output closed.
const std::vector<TriggerOutput> &triggerOutputs();
const char *triggerKindName(TriggerKind kind);
std::string triggerCodesText(const HostSettings &settings);
// "codes 1,2 held 10 ms" / "codes 1,2 held to the next change"; "level" without codes.
bool triggerBaudKnown(uint32_t baud);
// A rate the serial trigger interface can be set to.

#endif
