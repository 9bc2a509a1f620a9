// COM ports through the Win32 communications functions, polled: ClearCommError says what is
// waiting and whether the port still answers, ReadFile then takes only that much, so no read
// waits (Wine and Windows treat the "return at once" read timeouts differently).
//
//  [X] COMn and \\.\COMn; exclusive, as Windows opens COM ports
//  [X] Any line settings of the 16550 (5 to 8 bits, N/O/E/M/S, 1 or 2 stop bits), break
//  [X] DTR and RTS driven by the program; a port without them (a pseudo-terminal under Wine,
//      error 50) gives one notice and the line goes on
//  [X] A port that fails (a USB adapter pulled): the read or write reports it, errno-style; a
//      write that timed out is not written: lost on a port that still answers, else the end
//  [X] Every setup step checked: a port that cannot be set up raw is not opened
//  [X] Each port its own identity, by its name
#include <windows.h>

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <mutex>

#include "platform/windows/com_port.h"

namespace {
struct ComPort {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::string name;  // as given: the notices' name and the port's identity
    int fd = -1;       // a line taken up again (serialDeviceAdopt): its C library descriptor
    uint64_t bytesNotSent = 0;  // writes that timed out on a port that still answers
    bool modemKnown = false;
    bool dtr = false;
    bool rts = false;
    uint32_t modemChanges = 0;
    bool lossReported = false;  // ClearCommError said received bytes were lost
};
ComPort port;
bool modemErrorReported = false;  // once per run, not once per reopening
bool lineErrorReported = false;

// The name each handle of a port was opened by (the C library's descriptors hide it): a port's
// identity is its name. The looking thread opens ports too.
std::mutex namesLock;
std::map<HANDLE, std::string> handleNames;

void rememberName(HANDLE handle, const char *name) {
    std::lock_guard<std::mutex> held(namesLock);
    handleNames[handle] = name;
}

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
        hostNotice("the serial device %s does not set %s: %s", port.name.c_str(), line,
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
// opened or set up so (a port whose reads could wait would hold up the frames).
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
    if (!GetCommState(handle, &dcb)) {
        errno = ENOTTY;  // not a serial port
        CloseHandle(handle);
        return INVALID_HANDLE_VALUE;
    }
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
    // Reads take what is there and return; a write that the full buffer cannot take within a
    // millisecond is given up (a failed write, never a wait).
    COMMTIMEOUTS timeouts = {};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = 1;
    if (!SetCommState(handle, &dcb) || !SetCommTimeouts(handle, &timeouts) ||
        !PurgeComm(handle, PURGE_RXCLEAR | PURGE_TXCLEAR)) {
        errno = errnoFromWindowsError(GetLastError());
        CloseHandle(handle);
        return INVALID_HANDLE_VALUE;
    }
    rememberName(handle, path);
    return handle;
}
}  // namespace

namespace {
// false when the port does not take the line settings
bool applyLine(HANDLE handle, const LineSettings &settings, bool breakOn) {
    DCB dcb;
    memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    bool applied = GetCommState(handle, &dcb) != 0;
    if (applied) {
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
        applied = SetCommState(handle, &dcb) != 0;
    }
    // a line without break (some virtual ports) still carries the bytes
    if (breakOn) {
        SetCommBreak(handle);
    } else {
        ClearCommBreak(handle);
    }
    return applied;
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
    port.name = path;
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
    return port.handle != INVALID_HANDLE_VALUE ? comPortIdentity(port.name.c_str())
                                               : DeviceIdentity{};
}

DeviceIdentity comPortIdentity(const char *name) {
    DeviceIdentity identity;
    identity.known = true;
    identity.character = true;
    const std::string device = comPortDeviceName(name);
    const char *bare = device.compare(0, 4, "\\\\.\\") == 0 ? device.c_str() + 4 : device.c_str();
    if (isBareComName(bare)) {
        identity.filesystem = PortNamespaceCom;
        identity.number = strtoull(bare + 3, nullptr, 10);
        return identity;
    }
    // another device name: its letters, case aside (FNV-1a)
    identity.filesystem = PortNamespaceOther;
    identity.number = 1469598103934665603ULL;
    for (const char *at = bare; *at != '\0'; ++at) {
        const char c = *at >= 'a' && *at <= 'z' ? static_cast<char>(*at - 32) : *at;
        identity.number = (identity.number ^ static_cast<uint8_t>(c)) * 1099511628211ULL;
    }
    return identity;
}

bool comPortNameOf(void *handle, std::string &name) {
    std::lock_guard<std::mutex> held(namesLock);
    const auto found = handleNames.find(static_cast<HANDLE>(handle));
    if (found == handleNames.end()) {
        return false;
    }
    name = found->second;
    return true;
}

int serialLineOpen(const char *path, const LineSettings *settings, bool breakOn, bool dtr, bool rts,
                   int &error) {
    HANDLE handle = openRaw(path);
    if (handle == INVALID_HANDLE_VALUE) {
        error = errno;
        return -1;
    }
    if (settings != nullptr && !applyLine(handle, *settings, breakOn)) {
        error = errnoFromWindowsError(GetLastError());
        CloseHandle(handle);
        return -1;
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
    if (port.handle != INVALID_HANDLE_VALUE && !applyLine(port.handle, settings, breakOn) &&
        !lineErrorReported) {
        hostNotice("the serial device %s does not take the line settings (%u baud, %u%c%u): %s",
                   port.name.c_str(), static_cast<unsigned>(settings.baud),
                   static_cast<unsigned>(settings.dataBits), settings.parity,
                   static_cast<unsigned>(settings.stopBits),
                   strerror(errnoFromWindowsError(GetLastError())));
        lineErrorReported = true;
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
    const bool done = WriteFile(port.handle, &byte, 1, &written, nullptr) != 0;
    if (done && written == 1) {
        return true;
    }
    // Not written: a timeout (Windows says so by a success with nothing written) or an error.
    // A port that still answers has a full buffer, and the byte is lost as on a line without a
    // listener; one that does not is gone.
    const DWORD code = done ? ERROR_TIMEOUT : GetLastError();
    DWORD errors = 0;
    COMSTAT status = {};
    if ((code == ERROR_TIMEOUT || code == ERROR_SEM_TIMEOUT) &&
        ClearCommError(port.handle, &errors, &status)) {
        ++port.bytesNotSent;
        return true;
    }
    error = code == ERROR_TIMEOUT || code == ERROR_SEM_TIMEOUT ? failure()
                                                               : errnoFromWindowsError(code);
    return false;
}

uint64_t comPortBytesNotSent() {
    return port.bytesNotSent;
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
