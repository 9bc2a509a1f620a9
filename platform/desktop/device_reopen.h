// Devices that went away, looked for again off the frame path (device_reopen.cpp).
#ifndef PLATFORM_DESKTOP_DEVICE_REOPEN_H
#define PLATFORM_DESKTOP_DEVICE_REOPEN_H

#include <functional>
#include <string>

#include "platform/desktop/device_identity.h"

bool sameDevice(const DeviceIdentity &a, const DeviceIdentity &b);
enum { ReopenCom1 = 0, ReopenFirstTrigger = 1, ReopenSlots = 4 };
struct ReopenRequest {
    std::string path;
    DeviceIdentity identity;  // the device that went away
    // opens the device at this path (the one the look found, held) and sets it up, on the
    // looking thread
    std::function<int(const char *path, int &error)> open;
    std::function<void(int fd)> close;  // for one opened and then not wanted
    int lost = -1;  // the lost device's own descriptor, closed by the looking thread, not the
                    // caller (a close can wait for as long as the device likes)
};
void reopenLookFor(int slot, const ReopenRequest &request);
// From now on the path is looked at four times a second, opened when it names that device.
enum ReopenFound { ReopenNothing, ReopenBack, ReopenStranger };
ReopenFound reopenTake(int slot, int &fd, DeviceIdentity &stranger);
// Never waits. ReopenBack: fd is the device, opened and set up again; the slot stops looking.
// ReopenStranger, once per request: the path names another device (stranger), which is left
// alone; the slot goes on looking for the one that went.
void reopenForget(int slot);
// Stops looking; a device found and not taken is closed.

#endif
