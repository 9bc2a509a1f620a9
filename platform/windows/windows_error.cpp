// Win32 errors of devices and files as errno values, which strerror names and the desktop
// code compares.
#include <windows.h>

#include <errno.h>

#include "platform/windows/com_port.h"

int errnoFromWindowsError(unsigned long code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            return ENOENT;
        case ERROR_ACCESS_DENIED:  // a COM port another program has open
        case ERROR_SHARING_VIOLATION:
            return EBUSY;
        case ERROR_NOT_SUPPORTED:  // 50: no modem lines (Wine on a pseudo-terminal)
        case ERROR_INVALID_FUNCTION:
            return ENOSYS;  // the C library of Windows has no text for ENOTSUP
        case ERROR_INVALID_PARAMETER:
            return EINVAL;
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_DEV_NOT_EXIST:
        case ERROR_BAD_COMMAND:  // what a pulled USB adapter's port answers
        case ERROR_INVALID_HANDLE:
        case ERROR_OPERATION_ABORTED:
        case ERROR_BROKEN_PIPE:
            return ENODEV;
        default:
            return EIO;
    }
}
