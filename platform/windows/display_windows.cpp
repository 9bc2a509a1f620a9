// The display's system side on Windows. A display that goes away (a monitor unplugged, a remote
// session closed) arrives as SDL's window and display events, which the display already handles.
// Where the window really is comes from the window itself: SDL gives a full-screen window its
// display's place whatever was done to it. There is no Wayland, and DWM's frame statistics give
// no record of which frames it showed (see presentationClockStart).
#include <SDL.h>
#include <SDL_syswm.h>
#include <dwmapi.h>
#include <stdio.h>
#include <windows.h>

#include <string>

#include "platform/desktop/display_system.h"
#include "platform/desktop/frame_clock.h"

namespace {
HWND windowHandle(SDL_Window *window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_WINDOWS) {
        return nullptr;
    }
    return info.info.win.window;
}

bool underWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string hresultText(HRESULT result) {
    char text[16];
    snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(result));
    return text;
}

// Three periods at 50 Hz: long enough for a live retrace counter to move.
const DWORD CounterWaitMs = 60;
}  // namespace

void displayWatchForLoss() {}

bool windowPlaceOnScreen(SDL_Window *window, int &x, int &y, int &width, int &height) {
    HWND handle = windowHandle(window);
    RECT client;
    POINT origin = {0, 0};
    // the client area is what patrev draws: a frame or a border around it is not the picture
    if (handle == nullptr || !IsWindowVisible(handle) || IsIconic(handle) ||
        !GetClientRect(handle, &client) || !ClientToScreen(handle, &origin)) {
        return false;
    }
    x = origin.x;
    y = origin.y;
    width = client.right - client.left;
    height = client.bottom - client.top;
    return true;
}

bool windowManagerRuns(SDL_Window *) {
    return true;
}

std::string displayLossReason(SDL_Window *) {
    return "";
}

bool screenSizeOnSystem(SDL_Window *window, int &width, int &height) {
    HWND handle = windowHandle(window);
    if (handle == nullptr) {
        return false;
    }
    // the mode of the monitor the window is on, asked afresh: SDL keeps what it last heard
    MONITORINFOEXW monitor;
    monitor.cbSize = sizeof monitor;
    DEVMODEW mode;
    mode.dmSize = sizeof mode;
    mode.dmDriverExtra = 0;
    if (!GetMonitorInfoW(MonitorFromWindow(handle, MONITOR_DEFAULTTONEAREST), &monitor) ||
        !EnumDisplaySettingsW(monitor.szDevice, ENUM_CURRENT_SETTINGS, &mode)) {
        return false;
    }
    width = static_cast<int>(mode.dmPelsWidth);
    height = static_cast<int>(mode.dmPelsHeight);
    return true;
}

bool xServerIsXwayland() {
    return false;
}

bool waylandOffersIdleInhibit(bool &offered) {
    offered = false;
    return false;
}

bool waylandOutputs(std::vector<WaylandOutput> &found) {
    found.clear();
    return false;
}

// patrev's GL path has no DXGI swap chain and SDL's renderer keeps its own to itself, so DXGI's
// frame statistics are out of reach; DWM's composition timing is the one record left. It is the
// desktop's, not the window's: it says when the desktop composed, never which of patrev's frames
// it showed, so the flip's return still times the frames and the report says what DWM gave.
bool presentationClockStart(SDL_Window *, double periodNs) {
    BOOL composing = FALSE;
    if (FAILED(DwmIsCompositionEnabled(&composing))) {
        composing = FALSE;
    }
    DWM_TIMING_INFO first = {};
    first.cbSize = sizeof first;
    DWM_TIMING_INFO later = {};
    later.cbSize = sizeof later;
    std::string why;
    HRESULT result = DwmGetCompositionTimingInfo(nullptr, &first);
    if (SUCCEEDED(result)) {
        Sleep(CounterWaitMs);
        result = DwmGetCompositionTimingInfo(nullptr, &later);
    }
    if (FAILED(result)) {
        why = "DWM gives no composition timing, error " + hresultText(result);
    } else if (later.cRefresh == first.cRefresh) {
        why = "DWM's retrace counter stays at " + std::to_string(later.cRefresh);
    } else {
        why =
            "DWM's retrace counter advances, but DWM tells no program which of its frames were "
            "shown";
    }
    if (!composing) {
        why += "; DWM composes nothing";
    }
    if (SUCCEEDED(result) && underWine()) {
        why += "; under Wine, DWM's vertical blank times are the system clock's";
    }
    frameClockBegin(FrameClockFlipReturn, "the flip's return", periodNs);
    frameClockFallBack(why);
    return true;
}

void presentationClockBeforeFlip(uint64_t) {}

void presentationClockStop() {}
