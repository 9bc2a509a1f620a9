// What a device is on Windows: a file by its volume and file index; a port by its name (a COM
// port's number, a parallel port's address), since Windows gives a port no number that outlives
// its adapter (the port that answers to the name again is the one taken up).
#include <windows.h>

#include <io.h>
#include <stdio.h>

#include <string>

#include "platform/desktop/device_identity.h"
#include "platform/windows/com_port.h"
#include "platform/windows/parport_inpout.h"

namespace {
DeviceIdentity identityOfHandle(HANDLE handle) {
    DeviceIdentity identity;
    if (handle == INVALID_HANDLE_VALUE) {
        return identity;
    }
    if (GetFileType(handle) == FILE_TYPE_CHAR) {
        std::string name;
        if (comPortNameOf(handle, name)) {
            return comPortIdentity(name.c_str());
        }
        identity.known = true;
        identity.character = true;
        return identity;
    }
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(handle, &information)) {
        return identity;
    }
    identity.known = true;
    identity.number =
        (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    identity.filesystem = information.dwVolumeSerialNumber;
    return identity;
}

// A COM port's name or a parallel port's: what QueryDosDevice knows, or an address.
bool isPortName(const char *path) {
    std::string name = comPortDeviceName(path);
    return name.compare(0, 4, "\\\\.\\") == 0;
}
}  // namespace

DeviceIdentity deviceIdentityOf(int fd) {
    if (fd < 0) {
        return DeviceIdentity{};
    }
    // the C library hands its Win32 handle out as an integer
    HANDLE handle =
        reinterpret_cast<HANDLE>(_get_osfhandle(fd));  // NOLINT(performance-no-int-to-ptr)
    return identityOfHandle(handle);
}

bool deviceIdentityAt(const char *path, DeviceIdentity &identity) {
    uint16_t address = 0;
    if (isPortName(path) || parportAddressFrom(path, address)) {
        std::string name = comPortDeviceName(path);
        char target[512];
        // a port is there when its DOS device name is defined (a USB adapter plugged in)
        const char *bare = name.compare(0, 4, "\\\\.\\") == 0 ? name.c_str() + 4 : name.c_str();
        if (!parportAddressFrom(path, address) &&
            QueryDosDeviceA(bare, target, sizeof target) == 0) {
            return false;
        }
        if (parportAddressFrom(path, address)) {
            identity = DeviceIdentity{};
            identity.known = true;
            identity.character = true;
            identity.filesystem = PortNamespaceLpt;
            identity.number = address;
        } else {
            identity = comPortIdentity(path);
        }
        return true;
    }
    HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    identity = identityOfHandle(handle);
    CloseHandle(handle);
    return identity.known;
}

// A port's name is its identity on Windows (comPortIdentity); nothing is held.
bool devicePinAt(const char *path, DevicePin &pin, DeviceIdentity &identity) {
    pin = DevicePin{};
    if (!deviceIdentityAt(path, identity)) {
        return false;
    }
    pin.openPath = path;
    return true;
}

void devicePinRelease(DevicePin &pin) {
    pin = DevicePin{};
}

std::string deviceIdentityText(const DeviceIdentity &identity) {
    char text[64];
    if (identity.character) {
        snprintf(text, sizeof text, "a port");
    } else {
        snprintf(text, sizeof text, "file %llu on volume %llX",
                 static_cast<unsigned long long>(identity.number),
                 static_cast<unsigned long long>(identity.filesystem));
    }
    return text;
}
