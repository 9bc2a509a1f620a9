// COM ports through the Win32 communications functions, polled: ClearCommError says what is
// waiting and whether the port still answers, ReadFile then takes only that much, so no read
// waits (Wine and Windows treat the "return at once" read timeouts differently).
//
//  [X] COMn and \\.\COMn; exclusive, as Windows opens COM ports
//  [X] Any line settings of the 16550 (5 to 8 bits, N/O/E/M/S, 1 or 2 stop bits), break
//  [X] DTR and RTS driven by the program; a port without them (a pseudo-terminal under Wine,
//      error 50) gives one notice and the line goes on
//  [X] A port that fails (a USB adapter pulled): the read or write reports it, errno-style
#include <windows.h>

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <string.h>

#include "platform/windows/com_port.h"

namespace {
struct ComPort {
    HANDLE handle = INVALID_HANDLE_VALUE;
    int fd = -1;  // a line taken up again (serialDeviceAdopt): its C library descriptor
    bool modemKnown = false;
    bool dtr = false;
    bool rts = false;
    uint32_t modemChanges = 0;
    bool lossReported = false;  // ClearCommError said received bytes were lost
};
ComPort port;
bool modemErrorReported = false;  // once per run, not once per reopening

bool isBareComName(const char *name) {
    if ((name[0] != 'C' && name[0] != 'c') || (name[1] != 'O' && name[1] != 'o') ||
        (name[2] != 'M' && name[2] != 'm') || name[3] < '1' || name[3] > '9') {
        return false;
    }
    for (const char *at = name + 4; *at != '\0'; ++at) {
        if (*at < '0' || *at > '9') {
            return false;
        }
    }
    return true;
}

void modemRefused(const char *line) {
    if (!modemErrorReported) {
        hostNotice("the serial device does not set %s: %s", line,
                   strerror(errnoFromWindowsError(GetLastError())));
        modemErrorReported = true;
    }
}

// A failing call on an open port: the device is gone (ENODEV and kin) or failed (EIO). Access
// denied on a handle already open is what a pulled USB adapter answers, not another program.
int failure() {
    DWORD code = GetLastError();
    return code == ERROR_ACCESS_DENIED ? ENODEV : errnoFromWindowsError(code);
}
}  // namespace

std::string comPortDeviceName(const char *name) {
    if (isBareComName(name)) {
        return std::string("\\\\.\\") + name;
    }
    return name;
}

namespace {
// The port raw, its reads never waiting; INVALID_HANDLE_VALUE with errno set when it cannot be
// opened.
HANDLE openRaw(const char *path) {
    std::string name = comPortDeviceName(path);
    HANDLE handle = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = errnoFromWindowsError(GetLastError());
        return handle;
    }
    DCB dcb;
    memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    if (GetCommState(handle, &dcb)) {
        dcb.fBinary = TRUE;
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fDsrSensitivity = FALSE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        dcb.fErrorChar = FALSE;
        dcb.fNull = FALSE;
        dcb.fAbortOnError = FALSE;
        // the program drives the lines, not a handshake
        if (dcb.fDtrControl == DTR_CONTROL_HANDSHAKE) {
            dcb.fDtrControl = DTR_CONTROL_ENABLE;
        }
        if (dcb.fRtsControl == RTS_CONTROL_HANDSHAKE || dcb.fRtsControl == RTS_CONTROL_TOGGLE) {
            dcb.fRtsControl = RTS_CONTROL_ENABLE;
        }
        SetCommState(handle, &dcb);
    }
    // Reads take what is there and return; a write that the full buffer cannot take within a
    // millisecond is given up (the byte lost, as on a line without a listener).
    COMMTIMEOUTS timeouts = {};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = 1;
    SetCommTimeouts(handle, &timeouts);
    PurgeComm(handle, PURGE_RXCLEAR | PURGE_TXCLEAR);
    return handle;
}
}  // namespace

namespace {
void applyLine(HANDLE handle, const LineSettings &settings, bool breakOn) {
    DCB dcb;
    memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    if (GetCommState(handle, &dcb)) {
        dcb.BaudRate = settings.baud;
        dcb.ByteSize = settings.dataBits;
        // the 16550's "two" stop bits are one and a half with 5-bit words, as Windows wants them
        dcb.StopBits = settings.stopBits != 2   ? ONESTOPBIT
                       : settings.dataBits == 5 ? ONE5STOPBITS
                                                : TWOSTOPBITS;
        switch (settings.parity) {
            case 'O':
                dcb.Parity = ODDPARITY;
                break;
            case 'E':
                dcb.Parity = EVENPARITY;
                break;
            case 'M':
                dcb.Parity = MARKPARITY;
                break;
            case 'S':
                dcb.Parity = SPACEPARITY;
                break;
            default:
                dcb.Parity = NOPARITY;
                break;
        }
        dcb.fParity = dcb.Parity != NOPARITY;
        SetCommState(handle, &dcb);
    }
    if (breakOn) {
        SetCommBreak(handle);
    } else {
        ClearCommBreak(handle);
    }
}
}  // namespace

bool serialDeviceOpen(const char *path) {
    serialDeviceClose();
    HANDLE handle = openRaw(path);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    port = ComPort{};
    port.handle = handle;
    return true;
}

bool serialDeviceIsOpen() {
    return port.handle != INVALID_HANDLE_VALUE;
}

void serialDeviceClose() {
    if (port.fd >= 0) {
        _close(port.fd);  // a line taken up again: the C library owns its handle
    } else if (port.handle != INVALID_HANDLE_VALUE) {
        CloseHandle(port.handle);
    }
    port.handle = INVALID_HANDLE_VALUE;
    port.fd = -1;
}

DeviceIdentity serialDeviceIdentity() {
    // A COM port has no number of its own that outlives its adapter: the port that answers to
    // the name again is taken up (deviceIdentityAt says the same of a COM name).
    DeviceIdentity identity;
    identity.known = port.handle != INVALID_HANDLE_VALUE;
    identity.character = true;
    return identity;
}

int serialLineOpen(const char *path, const LineSettings *settings, bool breakOn, bool dtr, bool rts,
                   int &error) {
    HANDLE handle = openRaw(path);
    if (handle == INVALID_HANDLE_VALUE) {
        error = errno;
        return -1;
    }
    if (settings != nullptr) {
        applyLine(handle, *settings, breakOn);
    }
    EscapeCommFunction(handle, dtr ? SETDTR : CLRDTR);  // refusals were told at the first open
    EscapeCommFunction(handle, rts ? SETRTS : CLRRTS);
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    if (fd < 0) {
        error = EMFILE;
        CloseHandle(handle);
    }
    return fd;
}

void serialLineClose(int fd) {
    _close(fd);
}

void serialDeviceAdopt(int fd, bool dtr, bool rts) {
    serialDeviceClose();
    // the C library hands its Win32 handle out as an integer
    port.handle =
        reinterpret_cast<HANDLE>(_get_osfhandle(fd));  // NOLINT(performance-no-int-to-ptr)
    port.fd = fd;
    port.modemKnown = true;
    port.dtr = dtr;
    port.rts = rts;
    ++port.modemChanges;
}

void serialDeviceApply(const LineSettings &settings, bool breakOn) {
    if (port.handle != INVALID_HANDLE_VALUE) {
        applyLine(port.handle, settings, breakOn);
    }
}

void serialDeviceSetModem(bool dtr, bool rts) {
    if (port.handle == INVALID_HANDLE_VALUE ||
        (port.modemKnown && dtr == port.dtr && rts == port.rts)) {
        return;
    }
    if (!port.modemKnown || dtr != port.dtr) {
        if (!EscapeCommFunction(port.handle, dtr ? SETDTR : CLRDTR)) {
            modemRefused("DTR");
        }
    }
    if (!port.modemKnown || rts != port.rts) {
        if (!EscapeCommFunction(port.handle, rts ? SETRTS : CLRRTS)) {
            modemRefused("RTS");
        }
    }
    port.modemKnown = true;
    port.dtr = dtr;
    port.rts = rts;
    ++port.modemChanges;
}

int serialDeviceRead(uint8_t *bytes, int most, int &error) {
    if (port.handle == INVALID_HANDLE_VALUE || most <= 0) {
        return 0;
    }
    DWORD errors = 0;
    COMSTAT status = {};
    if (!ClearCommError(port.handle, &errors, &status)) {
        error = failure();
        return -1;
    }
    if ((errors & (CE_OVERRUN | CE_RXOVER)) != 0) {
        port.lossReported = true;
    }
    if (status.cbInQue == 0) {
        return 0;
    }
    DWORD wanted =
        status.cbInQue < static_cast<DWORD>(most) ? status.cbInQue : static_cast<DWORD>(most);
    DWORD got = 0;
    if (!ReadFile(port.handle, bytes, wanted, &got, nullptr)) {
        error = failure();
        return -1;
    }
    return static_cast<int>(got);
}

uint32_t serialDeviceLost() {
    // Windows says only that bytes were lost, not how many
    const bool lost = port.lossReported;
    port.lossReported = false;
    return lost ? 1 : 0;
}

bool serialDeviceWrite(uint8_t byte, int &error) {
    if (port.handle == INVALID_HANDLE_VALUE) {
        return true;
    }
    DWORD written = 0;
    if (!WriteFile(port.handle, &byte, 1, &written, nullptr)) {
        DWORD code = GetLastError();
        // a write timeout is the full buffer; anything else is the device
        if (code != ERROR_TIMEOUT && code != ERROR_SEM_TIMEOUT) {
            error = errnoFromWindowsError(code);
            return false;
        }
    }
    return true;
}

void serialDeviceModem(bool &dtr, bool &rts, uint32_t &changes) {
    dtr = port.dtr;
    rts = port.rts;
    changes = port.modemChanges;
}

int comPortOpenTrigger(const char *name, uint32_t baud, int &error) {
    HANDLE handle = openRaw(name);
    if (handle == INVALID_HANDLE_VALUE) {
        error = errno;
        return -1;
    }
    DCB dcb;
    memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle, &dcb)) {
        error = failure();  // not a serial port
        CloseHandle(handle);
        return -1;
    }
    dcb.BaudRate = baud;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.fParity = FALSE;
    dcb.StopBits = ONESTOPBIT;
    if (!SetCommState(handle, &dcb)) {
        error = failure();
        CloseHandle(handle);
        return -1;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    if (fd < 0) {
        error = EMFILE;
        CloseHandle(handle);
        return -1;
    }
    return fd;
}

bool comPortGone(int fd) {
    // the C library hands its Win32 handle out as an integer
    HANDLE handle =
        reinterpret_cast<HANDLE>(_get_osfhandle(fd));  // NOLINT(performance-no-int-to-ptr)
    DWORD errors = 0;
    COMSTAT status = {};
    return handle == INVALID_HANDLE_VALUE || !ClearCommError(handle, &errors, &status);
}
