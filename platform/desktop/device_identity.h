// What a device is, whatever its name: so that only the device that went away is taken up
// again. One implementation per operating system (platform/posix/device_identity_posix.cpp,
// platform/windows/device_identity_windows.cpp).
#ifndef PLATFORM_DESKTOP_DEVICE_IDENTITY_H
#define PLATFORM_DESKTOP_DEVICE_IDENTITY_H

#include <stdint.h>

#include <string>

struct DeviceIdentity {
    bool known = false;
    bool character = false;   // a character device: its device number is what it is
    uint64_t number = 0;      // the device number of a character device, else the inode
    uint64_t filesystem = 0;  // the inode's filesystem
};
DeviceIdentity deviceIdentityOf(int fd);
// Of an open descriptor; not known when it cannot be asked.
bool deviceIdentityAt(const char *path, DeviceIdentity &identity);
// Of what the path names now, without opening it; false when nothing is there.
// The device a path names now, held without opening it (no driver's open runs), so that an open
// of openPath reaches that device whatever the name comes to name meanwhile.
struct DevicePin {
    int fd = -1;
    std::string openPath;
};
bool devicePinAt(const char *path, DevicePin &pin, DeviceIdentity &identity);
// false when nothing is there. Where the system cannot hold a device unopened, openPath is the
// name itself.
void devicePinRelease(DevicePin &pin);
std::string deviceIdentityText(const DeviceIdentity &identity);
// "character device 136:5" or "inode 1234", for a notice.

#endif
