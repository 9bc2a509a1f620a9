// What a device is on a POSIX system: a character device by its device number (a node made
// again keeps it), anything else by its inode and filesystem.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/desktop/device_identity.h"

namespace {
DeviceIdentity identityOf(const struct stat &status) {
    DeviceIdentity identity;
    identity.known = true;
    identity.character = S_ISCHR(status.st_mode);
    identity.number = identity.character ? static_cast<uint64_t>(status.st_rdev)
                                         : static_cast<uint64_t>(status.st_ino);
    identity.filesystem = identity.character ? 0 : static_cast<uint64_t>(status.st_dev);
    return identity;
}
}  // namespace

DeviceIdentity deviceIdentityOf(int fd) {
    struct stat status;
    if (fd < 0 || fstat(fd, &status) != 0) {
        return DeviceIdentity{};
    }
    return identityOf(status);
}

bool deviceIdentityAt(const char *path, DeviceIdentity &identity) {
    struct stat status;
    if (stat(path, &status) != 0) {
        return false;
    }
    identity = identityOf(status);
    return true;
}

bool devicePinAt(const char *path, DevicePin &pin, DeviceIdentity &identity) {
    devicePinRelease(pin);
#ifdef O_PATH
    const int fd = open(path, O_PATH | O_CLOEXEC);
    struct stat status;
    if (fd >= 0 && fstat(fd, &status) == 0) {
        identity = identityOf(status);
        pin.fd = fd;
        // reopened through the process's own link to the held inode, not through the name
        const std::string held = "/proc/self/fd/" + std::to_string(fd);
        pin.openPath = access(held.c_str(), F_OK) == 0 ? held : path;
        return true;
    }
    if (fd >= 0) {
        close(fd);
    }
#endif
    if (!deviceIdentityAt(path, identity)) {
        return false;
    }
    pin.openPath = path;
    return true;
}

void devicePinRelease(DevicePin &pin) {
    if (pin.fd >= 0) {
        close(pin.fd);
    }
    pin = DevicePin{};
}

std::string deviceIdentityText(const DeviceIdentity &identity) {
    char text[64];
    if (identity.character) {
        dev_t number = static_cast<dev_t>(identity.number);
        snprintf(text, sizeof text, "character device %u:%u", major(number), minor(number));
    } else {
        snprintf(text, sizeof text, "inode %llu", static_cast<unsigned long long>(identity.number));
    }
    return text;
}
