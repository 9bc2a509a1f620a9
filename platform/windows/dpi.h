// Display scaling on Windows: the process declares itself DPI-aware per monitor, so that a
// scaled desktop (125 %, 150 %) never stretches patrev's window; a pixel of the mode is a pixel
// of the screen, which the never-scaled check then confirms.
#ifndef PLATFORM_WINDOWS_DPI_H
#define PLATFORM_WINDOWS_DPI_H

enum DpiAwareness {
    DpiUnaware = 0,   // none of the calls took: Windows may scale the window
    DpiSystemAware,   // Windows Vista's call only: right on the main monitor
    DpiPerMonitor,    // Windows 8.1's per-monitor awareness
    DpiPerMonitorV2,  // Windows 10 1703 and later
};

DpiAwareness declareDpiAware();
// Before any window opens (before SDL's video starts): the best awareness this Windows offers.
// An awareness set already (by a manifest) is kept and counts as the level asked for.
const char *dpiAwarenessName(DpiAwareness awareness);
// "per-monitor v2", "per-monitor", "system", "unaware": for the notice and the report.

#endif
