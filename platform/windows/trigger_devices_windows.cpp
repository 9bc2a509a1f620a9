// The trigger outputs' devices on Windows: the serial trigger interface as a COM port
// (com_port.h), a plain file appended in binary, and what to do when one cannot be opened.
#include <windows.h>

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <string>

#include "platform/desktop/trigger_devices.h"
#include "platform/windows/com_port.h"
#include "platform/windows/parport_inpout.h"

int triggerSerialOpen(const char *path, uint32_t baud, int &error) {
    return comPortOpenTrigger(path, baud, error);
}

bool triggerSerialHungUp(int fd) {
    return comPortGone(fd);
}

int triggerFileOpen(const char *path, int &error) {
    int fd = _open(path, _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY | _O_NOINHERIT,
                   _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        error = errno;
    }
    return fd;
}

bool triggerDeviceWrite(int fd, uint8_t value, int &error) {
    int written = _write(fd, &value, 1);
    if (written == 1) {
        return true;
    }
    error = written < 0 ? errno : EAGAIN;
    // The C library's errno for a failing port is a guess (EINVAL for most causes): a port that
    // no longer answers is gone, as a hung-up line is on Linux, not a full one.
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the C library hands its handle out as an integer
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_CHAR &&
        comPortGone(fd)) {
        error = ENODEV;
    }
    return false;
}

void triggerDeviceClose(int fd) {
    _close(fd);
}

bool triggerDeviceGone(int error) {
    return error == EPIPE || error == EIO || error == ENODEV || error == ENXIO || error == EBADF;
}

const char *triggerDeviceHint(TriggerKind kind, int error) {
    if (kind == TriggerParport && parportDriverText(error) != nullptr) {
        static std::string hint;
        hint = std::string(" (") + parportDriverText(error) + ")";
        return hint.c_str();
    }
    if (kind == TriggerParport && error == EINVAL) {
        return " (name LPT1, LPT2, LPT3 or the port's address, as 0xD010)";
    }
    if (kind == TriggerSerial && error == EBUSY) {
        return " (another program holds the port)";
    }
    if (kind == TriggerSerial && error == ENOENT) {
        return " (no such COM port: Device Manager lists them under Ports)";
    }
    return "";
}

const char *triggerDeviceExamples() {
    return "--parport=LPT1 or --trigger-serial=COM4";
}
