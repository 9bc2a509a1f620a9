// inpoutx64.dll: its kernel driver writes the port for a user program, which Windows forbids
// itself. Loaded by name from the program's folder or the system's, never bundled: the driver
// needs an administrator's installation of its own.
#include <windows.h>

#include <errno.h>

#include "platform/windows/parport_inpout.h"

namespace {
// GetProcAddress's result as the function it is (through a generic function pointer, which
// the compiler accepts as any other).
template <typename Function>
Function procedure(HMODULE module, const char *name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}
typedef void(__stdcall *WritePortFunction)(USHORT port, UCHAR value);
typedef BOOL(__stdcall *DriverOpenFunction)();

HMODULE library = nullptr;
WritePortFunction writePort = nullptr;

// 0, or why the driver cannot be had: ENOENT no DLL, ENOEXEC a DLL this 64-bit program cannot
// use (a 32-bit one, or one without the port functions), EACCES a DLL whose driver is not open.
int loadDriver() {
    if (writePort != nullptr) {
        return 0;
    }
    // only the program's folder and System32: never the current folder
    library = LoadLibraryExA("inpoutx64.dll", nullptr,
                             LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (library == nullptr) {
        return GetLastError() == ERROR_BAD_EXE_FORMAT ? ENOEXEC : ENOENT;
    }
    WritePortFunction write = procedure<WritePortFunction>(library, "DlPortWritePortUchar");
    if (write == nullptr) {
        write = procedure<WritePortFunction>(library, "Out32");
    }
    DriverOpenFunction driverOpen = procedure<DriverOpenFunction>(library, "IsInpOutDriverOpen");
    // the DLL alone is not enough: without its driver the writes go nowhere
    const int failure = write == nullptr                           ? ENOEXEC
                        : (driverOpen != nullptr && !driverOpen()) ? EACCES
                                                                   : 0;
    if (failure != 0) {
        FreeLibrary(library);
        library = nullptr;
        return failure;
    }
    writePort = write;
    return 0;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}
}  // namespace

bool parportAddressFrom(const char *name, uint16_t &address) {
    const struct {
        const char *name;
        uint16_t address;
    } named[] = {{"LPT1", 0x378}, {"LPT2", 0x278}, {"LPT3", 0x3BC}};
    for (const auto &port : named) {
        if (_stricmp(name, port.name) == 0) {
            address = port.address;
            return true;
        }
    }
    const char *at = name;
    if (at[0] == '0' && (at[1] == 'x' || at[1] == 'X')) {
        at += 2;
    }
    uint32_t value = 0;
    int digits = 0;
    for (; *at != '\0'; ++at, ++digits) {
        int digit = hexDigit(*at);
        if (digit < 0 || digits == 4) {
            return false;
        }
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    if (digits == 0 || value == 0) {
        return false;
    }
    address = static_cast<uint16_t>(value);
    return true;
}

int ppdevOpen(const char *path, int &error) {
    uint16_t address = 0;
    if (!parportAddressFrom(path, address)) {
        error = EINVAL;
        return -1;
    }
    if (const int failure = loadDriver(); failure != 0) {
        error = failure;
        return -1;
    }
    return address;
}

bool ppdevWrite(int fd, uint8_t value, int &) {
    writePort(static_cast<USHORT>(fd), value);
    return true;
}

void ppdevClose(int) {
    // the DLL stays loaded for the next opening; the port has nothing to release
}

const char *parportDriverText(int error) {
    switch (error) {
        case ENOENT:
            return "the parallel port needs the inpoutx64 driver, and inpoutx64.dll was not "
                   "found: put the 64-bit inpoutx64.dll beside patrev.exe (or in System32) and "
                   "install its driver once as administrator (README.TXT)";
        case ENOEXEC:
            return "the inpoutx64.dll found is not a 64-bit inpoutx64 DLL (a 32-bit one, such "
                   "as inpout32.dll renamed, cannot be loaded by patrev.exe): put the x64 "
                   "inpoutx64.dll of its package in its place (README.TXT)";
        case EACCES:
            return "inpoutx64.dll was loaded but its driver is not open: install the driver once "
                   "as administrator, by its installer or by running a program that uses it "
                   "once as administrator, then start patrev again (README.TXT)";
        default:
            return nullptr;
    }
}
