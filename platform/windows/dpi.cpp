// Each call is looked up at run time: per monitor v2 in user32 (Windows 10), per monitor in
// shcore (8.1), system-wide in user32 (Vista). Names, not headers: mingw's may lack the newer.
#include <windows.h>

#include "platform/windows/dpi.h"

namespace {
// GetProcAddress's result as the function it is (through a generic function pointer, which
// the compiler accepts as any other).
template <typename Function>
Function procedure(HMODULE module, const char *name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}
typedef BOOL(WINAPI *SetContextFunction)(HANDLE context);
typedef HRESULT(WINAPI *SetAwarenessFunction)(int awareness);
typedef BOOL(WINAPI *SetAwareFunction)();
// DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 and PROCESS_PER_MONITOR_DPI_AWARE
// Windows defines the context as the handle value -4.
const HANDLE PerMonitorV2Context =
    reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4));  // NOLINT(performance-no-int-to-ptr)
const int ProcessPerMonitorAware = 2;
const HRESULT AccessDenied = static_cast<HRESULT>(0x80070005L);  // already set (manifest)
}  // namespace

DpiAwareness declareDpiAware() {
    HMODULE user32 = GetModuleHandleA("user32.dll");
    if (user32 != nullptr) {
        SetContextFunction setContext =
            procedure<SetContextFunction>(user32, "SetProcessDpiAwarenessContext");
        if (setContext != nullptr &&
            (setContext(PerMonitorV2Context) || GetLastError() == ERROR_ACCESS_DENIED)) {
            return DpiPerMonitorV2;
        }
    }
    HMODULE shcore = LoadLibraryExA("shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (shcore != nullptr) {
        SetAwarenessFunction setAwareness =
            procedure<SetAwarenessFunction>(shcore, "SetProcessDpiAwareness");
        if (setAwareness != nullptr) {
            HRESULT result = setAwareness(ProcessPerMonitorAware);
            if (result == S_OK || result == AccessDenied) {
                return DpiPerMonitor;
            }
        }
    }
    if (user32 != nullptr) {
        SetAwareFunction setAware = procedure<SetAwareFunction>(user32, "SetProcessDPIAware");
        if (setAware != nullptr && setAware()) {
            return DpiSystemAware;
        }
    }
    return DpiUnaware;
}

const char *dpiAwarenessName(DpiAwareness awareness) {
    switch (awareness) {
        case DpiPerMonitorV2:
            return "per-monitor v2";
        case DpiPerMonitor:
            return "per-monitor";
        case DpiSystemAware:
            return "system";
        default:
            return "unaware";
    }
}
