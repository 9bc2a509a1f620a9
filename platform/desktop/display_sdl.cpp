// The picture side of the VBE BIOS model: one SDL window per mode, the index image shown through
// the DAC without scaling, each palette load ending with a flip at the retrace.
//
//  [X] The display's current mode with the image unscaled and centred on black (flat panels),
//      or with --display-mode=switch a real mode of the image's size (CRTs, X11 only); never a
//      scale of any kind: the one-pixel checkerboard must keep its mean luminance
//  [X] Every display server shows the drawable 1:1 (display_truth.cpp), checked after each
//      window opens
//  [X] The VBE mode list holds the modes that can be shown 1:1 on the display in use
//      (display_modes.cpp)
//  [X] Missed retraces from each flip's time against the retrace grid, named by their frame
//  [X] The photodiode patch (photodiode_patch.cpp): white in the frames whose trigger byte is
//      not 0
//  [X] The DAC on the GPU where a GL context can be had (display_gl.cpp): a palette load uploads
//      256 entries; else conversion through the DAC on the CPU (dac_image.cpp), only when the
//      image or the DAC changed. A notice on standard error says which one runs.
//  [X] vsync where it really paces the flips; else the retrace clock at the display's rate
//  [X] Windowed previews
#include "platform/desktop/display.h"
#include "platform/desktop/window_focus.h"

#include <SDL.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/desktop/clock.h"
#include "platform/desktop/dac_image.h"
#include "platform/desktop/display_kms.h"
#include "platform/desktop/display_modes.h"
#include "platform/desktop/display_system.h"
#include "platform/desktop/display_truth.h"
#include "platform/desktop/flip_tally.h"
#include "platform/desktop/frame_clock.h"
#include "platform/desktop/gpu_display.h"
#include "platform/desktop/keyboard.h"
#include "platform/desktop/notices.h"
#include "platform/desktop/photodiode.h"
#include "platform/desktop/photodiode_patch.h"
#include "platform/desktop/retrace_clock.h"
#include "platform/desktop/run_events.h"

namespace {
const int DacBytes = 256 * 3;
const uint32_t DefaultMilliHz = 60000;
const int VsyncProbeFrames = 6;
// A flip that returns in less than this share of a refresh period is not waiting for vsync.
const double VsyncProbeShare = 0.5;
// A flip this long after its retrace is counted late (a viewer would see the old picture for
// a sixteenth of a frame at 60 Hz).
const int64_t LateFlipNs = 1000000;

struct HostDisplay {
    HostSettings settings;
    bool kms = false;  // no display server: the console's own (display_kms.h)
    bool videoStarted = false;
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;
    SDL_Texture *texture = nullptr;
    uint16_t width = 0;
    uint16_t height = 0;
    SDL_Rect target = {0, 0, 0, 0};
    bool vsync = false;
    uint32_t milliHz = DefaultMilliHz;
    RetraceClock clock = {0, DefaultMilliHz, -1, 0, 0};
    int32_t modeWidth = 0;  // the display mode in use
    int32_t modeHeight = 0;
    int32_t reportedHz = 0;
    FlipGrid grid = {0, 0, -1};
    FlipTally tally;
    bool videoFailed = false;
    DisplayServer server = ServerOther;
    int32_t outputWidth = 0;  // the drawable in pixels
    int32_t outputHeight = 0;
    WindowGeometry geometry = {};  // as the window opened, the window where it was checked to be
    bool geometryDue = false;      // an event that may have moved the picture
    uint64_t geometryCheckedAt = 0;
    int64_t geometryOffSinceNs = 0;  // a change seen, not yet lasting: 0 for none
    uint64_t geometryOffFrame = 0;
    PhotodiodePatch patch;
    uint8_t shownDac[DacBytes] = {};
    bool converted = false;
    bool exposed = false;  // the window system lost the picture: flip it again
    uint32_t lookup[256] = {};
    uint64_t loads = 0;
    uint64_t conversions = 0;
    bool gpu = false;  // the DAC's work on the GPU (display_gl.cpp), not SDL's renderer
    uint64_t imageUploads = 0;
    int64_t dacWorkCpuNs = 0;  // of workCpuNs: the uploads or the conversion, the flip left out
    std::string announcedPath;
    int64_t workCpuNs = 0;
    std::string photodiodeRefusal;  // of the sizes displayModesShown found
};
HostDisplay display;

// What the stimulus runs at, said once per window: a display at another rate than expected
// changes every phase that is counted in frames.
void tellModeInUse() {
    std::string pacing;
    char text[160];
    if (display.vsync) {
        // what the probe saw, not more: the display's record, if any, says the rest
        pacing = "the display's vsync, as the flips' timing shows it";
    } else if (display.settings.refreshHz > 0) {
        snprintf(text, sizeof text, "the retrace clock at %g Hz (--refresh)",
                 display.milliHz / 1000.0);
        pacing = text;
    } else {
        snprintf(text, sizeof text, "the retrace clock at %g Hz (no vsync that paces the flips)",
                 display.milliHz / 1000.0);
        pacing = text;
    }
    std::string rate = display.reportedHz > 0 ? std::to_string(display.reportedHz) + " Hz reported"
                                              : std::string("no refresh rate reported");
    std::string place;
    if (display.outputWidth == display.width && display.outputHeight == display.height) {
        place = "the image fills it 1:1";
    } else {
        snprintf(text, sizeof text, "the %ux%u image 1:1 at (%d,%d) on black", display.width,
                 display.height, display.target.x, display.target.y);
        place = text;
    }
    const char *how = display.settings.windowed     ? "a window"
                      : display.settings.switchMode ? "switched mode"
                                                    : "native mode";
    FrameClockSummary clock = frameClockSummary();
    std::string timedBy = clock.name;
    if (!clock.fallbackWhy.empty()) {
        timedBy += " (" + clock.fallbackWhy + ")";
    }
    hostNotice("display %d (%s) in %s %dx%d, %s, %s, frames paced by %s, timed by %s",
               display.settings.displayIndex, serverName(display.server), how, display.outputWidth,
               display.outputHeight, rate.c_str(), place.c_str(), pacing.c_str(), timedBy.c_str());
    const GpuSquare &square = display.patch.square;
    if (square.size > 0) {
        hostNotice("photodiode patch %dx%d at (%d,%d), %s, white while the trigger byte is not 0",
                   square.size, square.size, square.x, square.y,
                   display.patch.onBlack ? "on the black beside the image"
                                         : "over the image's corner (no room beside it)");
    }
}

void clearAndPresent() {
    if (display.gpu) {
        gpuClearAndFlip();
        return;
    }
    SDL_SetRenderDrawColor(display.renderer, 0, 0, 0, 255);
    SDL_RenderClear(display.renderer);
    SDL_RenderPresent(display.renderer);
}

// Some drivers accept the vsync flag and then flip at once (Xvfb, llvmpipe): time a few flips.
bool vsyncPacesFlips() {
    if (display.gpu) {
        if (SDL_GL_GetSwapInterval() != 1) {
            return false;
        }
    } else {
        SDL_RendererInfo info;
        if (SDL_GetRendererInfo(display.renderer, &info) != 0 ||
            (info.flags & SDL_RENDERER_PRESENTVSYNC) == 0) {
            return false;
        }
    }
    clearAndPresent();
    int64_t start = monotonicNs();
    for (int i = 0; i < VsyncProbeFrames; ++i) {
        clearAndPresent();
    }
    double meanNs = static_cast<double>(monotonicNs() - start) / VsyncProbeFrames;
    double periodNs = 1e12 / display.milliHz;
    return meanNs >= VsyncProbeShare * periodNs;
}

// Under vsync each flip waits for its own retrace: the flip's place on the grid tells the
// retraces that passed without a new picture, the program's or the draw's.
void countVsyncMisses(int64_t nowNs, bool drew) {
    int64_t passed = flipGridPlace(display.grid, nowNs);
    if (passed > 0) {
        (drew ? display.tally.flipDrawn : display.tally.flipMissed) +=
            static_cast<uint64_t>(passed);
    }
}

uint64_t missedSoFar() {
    return display.tally.earlierMissed + display.clock.missed + display.tally.flipMissed;
}

void destroyWindow() {
    presentationClockStop();
    gpuDisplayClose();
    display.gpu = false;
    if (display.texture != nullptr) {
        SDL_DestroyTexture(display.texture);
        display.texture = nullptr;
    }
    if (display.renderer != nullptr) {
        SDL_DestroyRenderer(display.renderer);
        display.renderer = nullptr;
    }
    if (display.window != nullptr) {
        SDL_DestroyWindow(display.window);
        display.window = nullptr;
    }
}
// SDL's renderer and a streaming texture that the CPU fills through the DAC lookup.
bool openCpuPath(uint16_t width, uint16_t height, bool vsync) {
    display.renderer =
        SDL_CreateRenderer(display.window, -1, vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
    if (display.renderer == nullptr) {
        display.renderer = SDL_CreateRenderer(display.window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (display.renderer != nullptr) {
        display.texture = SDL_CreateTexture(display.renderer, SDL_PIXELFORMAT_ARGB8888,
                                            SDL_TEXTUREACCESS_STREAMING, width, height);
    }
    return display.texture != nullptr;
}

// One line whenever the path differs from the one last announced.
void announcePath(const std::string &whyNotGpu) {
    std::string path = display.gpu ? "gpu" : "cpu:" + whyNotGpu;
    if (path == display.announcedPath) {
        return;
    }
    display.announcedPath = path;
    if (display.gpu) {
        hostNotice("palette loads on the GPU (%s): a phase change uploads 256 DAC entries",
                   gpuDescription().c_str());
    } else {
        hostNotice(
            "palette loads on the CPU (no GPU path: %s): a phase change converts the whole image",
            whyNotGpu.c_str());
    }
}

// SDL keeps the screen saver off (X11's, and Wayland's idle inhibit where the compositor has
// it). A compositor without idle inhibit blanks and locks after its idle time: the run would end
// there, so the operator is told now.
void tellBlanking() {
    bool offered = false;
    if (display.server == ServerWayland && waylandOffersIdleInhibit(offered) && !offered) {
        hostNotice(
            "the compositor offers no idle inhibit: it will blank or lock the screen after its "
            "idle time, which ends the run; set its idle time to 0 (weston: --idle-time=0, or "
            "idle-time=0 under [core] in weston.ini)");
    }
}

// The display's own record where it gives one, else the flip's return; said with the mode.
void startFrameClock() {
    double periodNs = 1e12 / display.milliHz;
    if (invisibleDriver() || !presentationClockStart(display.window, periodNs)) {
        frameClockBegin(FrameClockFlipReturn, "the flip's return", periodNs);
    }
}

void placePatch() {
    patchPlace(display.patch, display.settings.photodiode, display.settings.photodiodeSize,
               display.outputWidth, display.outputHeight, display.target.x, display.target.y,
               display.target.w, display.target.h);
}

// The drawable in pixels, which every display server must show as it is.
void drawableSize(int &width, int &height) {
    if (display.gpu) {
        SDL_GL_GetDrawableSize(display.window, &width, &height);
    } else {
        SDL_GetRendererOutputSize(display.renderer, &width, &height);
    }
}

// "1:1 at the centre" for the whole run: after any event that may have moved the picture, and
// once a second (SDL follows a mode change without an event for it). A window manager may move
// the window for a moment while it places it (framing it, then not): a change
// ends the run once it has lasted, looked at every frame till then.
void checkGeometry(uint64_t frame) {
    const uint64_t EveryFrames = 60;
    const int64_t LastingNs = 500000000;
    bool pending = display.geometryOffSinceNs != 0;
    if (display.window == nullptr || invisibleDriver() ||
        (!display.geometryDue && !pending && frame - display.geometryCheckedAt < EveryFrames)) {
        return;
    }
    display.geometryDue = false;
    display.geometryCheckedAt = frame;
    int width = 0;
    int height = 0;
    drawableSize(width, height);
    std::string what;
    if (!geometryChanged(display.geometry,
                         geometryNow(display.window, display.settings.displayIndex, width, height),
                         display.settings.windowed, what)) {
        display.geometryOffSinceNs = 0;
        return;
    }
    int64_t now = monotonicNs();
    if (!pending) {
        display.geometryOffSinceNs = now;
        display.geometryOffFrame = frame;
    } else if (now - display.geometryOffSinceNs >= LastingNs) {
        runDisplayEnds("the display changed at frame " + std::to_string(display.geometryOffFrame) +
                           ": " + what,
                       "display changed");
    }
}
}  // namespace

void displayConfigure(const HostSettings &settings) {
    display.kms = kmsDisplayChosen();
    if (display.kms) {
        display.settings = settings;
        kmsStart(settings);
        return;
    }
    display.settings = settings;
    display.tally.triggerSeen = false;
    display.tally.missedFrames.clear();
    patchReset(display.patch);
}

bool displayStartVideo() {
    if (display.kms) {
        return kmsDeviceReady();
    }
    if (display.videoStarted || display.videoFailed) {
        return display.videoStarted;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "1");
    // Wayland's display modes other than the output's own are faked by scaling the surface;
    // full screen needs no decorations, and libdecor's crash on a resize is left out with them
    SDL_SetHint(SDL_HINT_VIDEO_WAYLAND_MODE_EMULATION, "0");
    SDL_SetHint(SDL_HINT_VIDEO_WAYLAND_ALLOW_LIBDECOR, "0");
    // where both are there, Wayland itself: XWayland hides what the compositor shows
    const char *wayland = getenv("WAYLAND_DISPLAY");
    if (wayland != nullptr && wayland[0] != '\0') {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "wayland,x11");
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        hostNotice("no display: %s", SDL_GetError());
        display.videoFailed = true;
        return false;
    }
    // Without a display SDL falls back to drivers that show nothing and take no key, and
    // the run would send stimulus triggers with no stimulus: only when asked for by name.
    const char *driver = SDL_GetCurrentVideoDriver();
    const char *asked = getenv("SDL_VIDEODRIVER");
    if (invisibleDriver() && (asked == nullptr || asked[0] == '\0')) {
        hostNotice(
            "no display: SDL found only its %s video driver, which shows nothing (set DISPLAY or "
            "WAYLAND_DISPLAY; SDL_VIDEODRIVER=%s runs without a screen on purpose)",
            driver, driver);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        display.videoFailed = true;
        return false;
    }
    display.videoStarted = true;
    // the GL library stays loaded from one window to the next (a remote resolution change)
    // instead of being unloaded with each; a failure shows when a window asks for GL
    SDL_GL_LoadLibrary(nullptr);
    display.server = serverInUse(display.settings.displayIndex);
    displayWatchForLoss();
    // SDL's default, made sure of: SDL_VIDEO_ALLOW_SCREENSAVER in the environment would let the
    // screen blank under the stimulus
    SDL_DisableScreenSaver();
    tellBlanking();
    return true;
}

std::vector<VbeModeSize> displayModesShown(const std::vector<VbeModeSize> &table) {
    if (display.kms) {
        return kmsModesShown(table, display.photodiodeRefusal);
    }
    int index = display.settings.displayIndex;
    SDL_DisplayMode desktop;
    if (!displayStartVideo() || invisibleDriver() || index < 0 ||
        index >= SDL_GetNumVideoDisplays() || SDL_GetDesktopDisplayMode(index, &desktop) != 0) {
        return table;  // the first mode set says what is wrong
    }
    // nothing can be shown 1:1: patrev's own answer to a mode the card lacks ends the run
    if (xwaylandRefused(display.server, index) ||
        !switchAllowed(display.settings, display.server)) {
        return {};
    }
    bool switching = display.settings.switchMode && !display.settings.windowed;
    std::vector<VbeModeSize> shown =
        modesShownOneToOne(table, display.server, index, desktop, switching);
    int outputWidth = 0;
    int outputHeight = 0;
    outputPixels(display.server, index, desktop, outputWidth, outputHeight);
    display.photodiodeRefusal = photodiodeRefusalForModes(
        display.settings.photodiode, display.settings.photodiodeSize,
        switching || display.settings.windowed, outputWidth, outputHeight, shown);
    return shown;
}

const std::string &displayPhotodiodeRefusal() {
    return display.photodiodeRefusal;
}

bool displayOpen(uint16_t width, uint16_t height) {
    if (display.kms) {
        return kmsOpen(width, height);
    }
    destroyWindow();
    if (!displayStartVideo()) {
        return false;
    }
    int index = display.settings.displayIndex;
    if (index < 0 || index >= SDL_GetNumVideoDisplays()) {
        hostNotice("there is no display %d", index);
        return false;
    }
    bool windowed = display.settings.windowed;
    bool switching = display.settings.switchMode && !windowed;
    if (xwaylandRefused(display.server, index) ||
        !switchAllowed(display.settings, display.server)) {
        return false;
    }
    SDL_DisplayMode desktop = {};
    bool desktopKnown = SDL_GetDesktopDisplayMode(index, &desktop) == 0;
    double wantedHz = display.settings.displayRefreshHz;
    // the mode to set: the image's size (switch), or the current size at the rate asked for
    SDL_DisplayMode mode = desktop;
    if (switching) {
        if (!findDisplayMode(index, width, height, wantedHz, mode)) {
            if (wantedHz > 0) {
                tellNoModeWithRate(index, width, height, wantedHz);
            } else {
                hostNotice("display %d has no mode of %ux%u (--display-mode=switch)", index, width,
                           height);
            }
            return false;
        }
    } else if (wantedHz > 0 && !rateMatches(desktop.refresh_rate, wantedHz)) {
        if (windowed || !serverSwitchesModes(display.server) ||
            !findModeWithRate(index, static_cast<uint16_t>(desktop.w),
                              static_cast<uint16_t>(desktop.h), wantedHz, mode)) {
            tellNoModeWithRate(index, static_cast<uint16_t>(desktop.w),
                               static_cast<uint16_t>(desktop.h), wantedHz);
            return false;
        }
    }
    bool setMode = !windowed && (!desktopKnown || mode.w != desktop.w || mode.h != desktop.h ||
                                 mode.refresh_rate != desktop.refresh_rate);
    Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI;
    if (!windowed) {
        flags |= setMode ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_FULLSCREEN_DESKTOP;
    }
    display.modeWidth = mode.w;
    display.modeHeight = mode.h;
    if (!setMode) {
        outputPixels(display.server, index, desktop, display.modeWidth, display.modeHeight);
    }
    display.reportedHz = windowed ? desktop.refresh_rate : mode.refresh_rate;
    int x = static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(index));
    int y = x;
    int windowWidth = width;
    int windowHeight = height;
    SDL_Rect bounds;
    if (!windowed && !setMode && SDL_GetDisplayBounds(index, &bounds) == 0) {
        // the whole display from the start, so that it is covered without a window manager too
        x = bounds.x;
        y = bounds.y;
        windowWidth = bounds.w;
        windowHeight = bounds.h;
        flags |= SDL_WINDOW_BORDERLESS;
    }
    std::string whyNotGpu;
    display.window = SDL_CreateWindow("patrev", x, y, windowWidth, windowHeight,
                                      flags | SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
    bool glWindow = display.window != nullptr;
    if (!glWindow) {
        whyNotGpu = std::string("no GL window: ") + SDL_GetError();
        display.window =
            SDL_CreateWindow("patrev", x, y, windowWidth, windowHeight, flags | SDL_WINDOW_HIDDEN);
    }
    if (display.window == nullptr) {
        hostNotice("cannot open a window: %s", SDL_GetError());
        return false;
    }
    if (setMode) {
        SDL_SetWindowDisplayMode(display.window, &mode);
    }
    bool setRate = display.settings.refreshHz > 0;
    display.gpu = glWindow && gpuDisplayOpen(display.window, width, height, !setRate, whyNotGpu);
    if (!display.gpu && !openCpuPath(width, height, !setRate)) {
        hostNotice("cannot draw into the window: %s", SDL_GetError());
        destroyWindow();
        return false;
    }
    // shown only now: an OpenGL renderer may have replaced the window it was created on
    SDL_ShowWindow(display.window);
    if (!windowed) {
        SDL_ShowCursor(SDL_DISABLE);
    }
    if (!windowCoversOutput(display.window, index, windowed)) {
        destroyWindow();
        return false;
    }
    int outputWidth = width;
    int outputHeight = height;
    drawableSize(outputWidth, outputHeight);
    // the output patrev believes in: the mode's, or the window's own size
    int wantedWidth = windowed ? width : display.modeWidth;
    int wantedHeight = windowed ? height : display.modeHeight;
    if (!shownOneToOne(display.settings, display.server, width, height, wantedWidth, wantedHeight,
                       outputWidth, outputHeight)) {
        destroyWindow();
        return false;
    }
    display.outputWidth = outputWidth;
    display.outputHeight = outputHeight;
    Placement placement = centreImage(width, height, outputWidth, outputHeight);
    display.target = {placement.x, placement.y, width, height};
    display.width = width;
    display.height = height;
    display.converted = false;
    placePatch();
    display.milliHz = setRate ? static_cast<uint32_t>(lround(display.settings.refreshHz * 1000))
                              : displayMilliHz(index);
    if (!setRate && display.reportedHz > 0) {
        display.milliHz = static_cast<uint32_t>(display.reportedHz) * 1000;
    }
    display.vsync = !setRate && vsyncPacesFlips();
    display.tally.earlierMissed += display.clock.missed + display.tally.flipMissed;
    display.tally.earlierDrawn += display.clock.drawn + display.tally.flipDrawn;
    display.tally.flipMissed = 0;
    display.tally.flipDrawn = 0;
    retraceClockStart(display.clock, display.milliHz, monotonicNs());
    flipGridStart(display.grid, display.milliHz);
    startFrameClock();
    display.geometry = geometryNow(display.window, index, outputWidth, outputHeight);
    if (!windowed && SDL_GetDisplayBounds(index, &bounds) == 0) {
        // where windowCoversOutput saw it, not a window manager's moment in between
        display.geometry.windowX = bounds.x;
        display.geometry.windowY = bounds.y;
        display.geometry.windowWidth = bounds.w;
        display.geometry.windowHeight = bounds.h;
    }
    display.geometryDue = false;
    display.geometryOffSinceNs = 0;
    tellModeInUse();
    SDL_StartTextInput();
    announcePath(whyNotGpu);
    return true;
}

void displayClose() {
    if (display.kms) {
        kmsClose();
        return;
    }
    // destroying a full-screen window gives the desktop its mode back; the video subsystem
    // stays up until the process ends, so that the next mode needs no new X connection
    destroyWindow();
}

bool displayIsOpen() {
    if (display.kms) {
        return kmsIsOpen();
    }
    return display.window != nullptr;
}

namespace {
// The GPU keeps the index image and the DAC: each goes up only when it changed.
bool uploadChanges(const uint8_t *indices, uint32_t indexPitch, bool imageChanged,
                   const uint8_t *dacRgb) {
    bool newImage = imageChanged || !display.converted;
    bool newDac = !display.converted || memcmp(dacRgb, display.shownDac, DacBytes) != 0;
    if (newImage) {
        gpuUploadImage(indices, indexPitch);
        ++display.imageUploads;
    }
    if (newDac) {
        memcpy(display.shownDac, dacRgb, DacBytes);
        gpuUploadPalette(dacRgb);
    }
    display.converted = true;
    return newImage || newDac;
}

bool convertChanges(const uint8_t *indices, uint32_t indexPitch, bool imageChanged,
                    const uint8_t *dacRgb) {
    bool changed =
        imageChanged || !display.converted || memcmp(dacRgb, display.shownDac, DacBytes) != 0;
    if (changed) {
        memcpy(display.shownDac, dacRgb, DacBytes);
        buildDacLookup(dacRgb, display.lookup);
        void *pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(display.texture, nullptr, &pixels, &pitch) == 0) {
            convertIndexImage(indices, indexPitch, display.width, display.height, display.lookup,
                              static_cast<uint32_t *>(pixels), static_cast<uint32_t>(pitch) / 4);
            SDL_UnlockTexture(display.texture);
        }
        display.converted = true;
        ++display.conversions;
    }
    return changed;
}
}  // namespace

void displayPresent(uint64_t frame, const uint8_t *indices, uint32_t indexPitch, bool imageChanged,
                    const uint8_t *dacRgb) {
    if (display.kms) {
        kmsPresent(frame, indices, indexPitch, imageChanged, dacRgb);
        return;
    }
    if (display.texture == nullptr && !display.gpu) {
        return;
    }
    ++display.loads;
    uint64_t missedBefore = missedSoFar();
    int64_t workStart = threadCpuNs();
    bool dacChanged = !display.converted || memcmp(dacRgb, display.shownDac, DacBytes) != 0;
    bool changed = display.gpu ? uploadChanges(indices, indexPitch, imageChanged, dacRgb)
                               : convertChanges(indices, indexPitch, imageChanged, dacRgb);
    changed = patchForPalette(display.patch, dacRgb, dacChanged) || changed;
    display.dacWorkCpuNs += threadCpuNs() - workStart;
    // a draw holds the retraces up to the flip that first shows it, its upload included
    if (imageChanged && !display.vsync) {
        retraceClockDrew(display.clock, monotonicNs());
    }
    // with vsync every load flips, since the flip is the wait; with the retrace clock a picture
    // that did not change stays on the screen as it is
    bool flip = display.vsync || changed || display.exposed;
    if (flip && display.gpu) {
        gpuDraw(display.target.x, display.target.y, display.patch.square);
    } else if (flip) {
        SDL_SetRenderDrawColor(display.renderer, 0, 0, 0, 255);
        SDL_RenderClear(display.renderer);
        SDL_RenderCopy(display.renderer, display.texture, nullptr, &display.target);
        const GpuSquare &patch = display.patch.square;
        if (patch.size > 0) {
            Uint8 level = patch.white ? 255 : 0;
            SDL_Rect square = {patch.x, patch.y, patch.size, patch.size};
            SDL_SetRenderDrawColor(display.renderer, level, level, level, 255);
            SDL_RenderFillRect(display.renderer, &square);
        }
        SDL_RenderFlush(display.renderer);  // the copy now, not after the retrace
    }
    int64_t retrace = 0;
    if (!display.vsync) {
        display.workCpuNs += threadCpuNs() - workStart;
        retrace = retraceClaimNext(display.clock, monotonicNs());
        sleepUntilNs(retrace);
        workStart = threadCpuNs();
    }
    if (flip) {
        frameClockFlipping(frame, monotonicNs());
        presentationClockBeforeFlip(frame);
        if (display.gpu) {
            gpuFlip();
        } else {
            SDL_RenderPresent(display.renderer);
        }
        display.exposed = false;
    }
    display.workCpuNs += threadCpuNs() - workStart;
    if (display.vsync) {
        countVsyncMisses(monotonicNs(), imageChanged);
    } else {
        int64_t now = monotonicNs();
        retraceClockFlipped(display.clock, now, imageChanged);
        int64_t late = now - retrace;
        display.tally.latestFlipNs =
            late > display.tally.latestFlipNs ? late : display.tally.latestFlipNs;
        if (late >= LateFlipNs) {
            ++display.tally.lateFlips;
        }
    }
    uint64_t missed = missedSoFar() - missedBefore;
    if (missed > 0) {
        display.tally.missedFrames.push_back({frame, static_cast<uint32_t>(missed)});
    }
    checkGeometry(frame);
    if (flip) {
        int64_t now = monotonicNs();
        frameClockFlipped(frame, now);
        uint64_t notShown = 0;
        if (frameClockStopped(now, notShown)) {
            runDisplayEnds(
                "the display stopped showing the stimulus at frame " + std::to_string(notShown),
                "display stopped showing");
        }
    }
}

void displayTriggerByte(uint8_t value) {
    if (display.kms) {
        kmsTriggerByte(value);
        return;
    }
    if (flipTallyTriggerByte(display.tally, display.clock)) {
        frameClockCountFromHere();
    }
    patchTriggerByte(display.patch, value);
}

const std::vector<MissedFrame> &displayMissedFrames() {
    if (display.kms) {
        return kmsMissedFrames();
    }
    return display.tally.missedFrames;
}

void displayPumpEvents(std::vector<DisplayKey> &keys) {
    if (display.kms) {
        kmsPumpEvents(keys);
        return;
    }
    if (!display.videoStarted) {
        return;
    }
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        DisplayKey key = {{0, 0}, 0};
        if (event.type == SDL_KEYDOWN) {
            key.count = translateKeyDown(event.key.keysym.sym, event.key.keysym.mod, key.bytes);
        } else if (event.type == SDL_TEXTINPUT) {
            key.count = translateText(event.text.text, key.bytes);
        } else if (event.type == SDL_WINDOWEVENT &&
                   (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                    event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
            display.exposed = true;
            display.geometryDue = true;
        } else if ((event.type == SDL_WINDOWEVENT &&
                    (event.window.event == SDL_WINDOWEVENT_MOVED ||
                     event.window.event == SDL_WINDOWEVENT_RESIZED)) ||
                   event.type == SDL_DISPLAYEVENT) {
            display.geometryDue = true;
        } else if (event.type == SDL_WINDOWEVENT && display.window != nullptr &&
                   event.window.windowID == SDL_GetWindowID(display.window)) {
            windowFocusSdlEvent(event.window.event, runFrameNumber());
        } else if (event.type == SDL_QUIT) {
            if (!display.settings.windowed && windowCloseAsked()) {
                runDisplayEnds(
                    "the stimulus window was closed (Alt+F4, its close button or the "
                    "task manager) at frame " +
                        std::to_string(runFrameNumber()),
                    "window closed");
            }
            if (!display.settings.windowed || display.server == ServerWayland) {
                // in full screen nobody closes the window: SDL says so when the connection to
                // the display broke (Wayland), and the run must not end as if by Escape
                std::string why = displayLossReason(display.window);
                runDisplayEnds("the display went away at frame " +
                                   std::to_string(runFrameNumber()) +
                                   (why.empty() ? "" : " (" + why + ")"),
                               "display lost");
            }
            // closing the preview window ends the run the way Escape does
            key.bytes[0] = 27;
            key.count = 1;
        }
        if (key.count > 0) {
            keys.push_back(key);
        }
    }
}

void displayStatistics(HostStatistics &statistics) {
    if (display.kms) {
        kmsStatistics(statistics);
        return;
    }
    statistics.paletteLoads = display.loads;
    statistics.conversions = display.conversions;
    statistics.gpuPalette = display.gpu;
    statistics.imageUploads = display.imageUploads;
    statistics.dacWorkCpuNs = display.dacWorkCpuNs;
    statistics.loadWorkCpuNs = display.workCpuNs;
    statistics.lateFlips = display.tally.lateFlips;
    statistics.latestFlipNs = display.tally.latestFlipNs;
    statistics.missedRetraces = missedSoFar();
    statistics.drawRetraces =
        display.tally.earlierDrawn + display.clock.drawn + display.tally.flipDrawn;
    statistics.vsync = display.vsync;
    statistics.retraceHz = display.milliHz / 1000.0;
}

DisplayModeInUse displayModeInUse() {
    if (display.kms) {
        return kmsModeInUse();
    }
    DisplayModeInUse mode = {};
    mode.known = display.width != 0;
    mode.width = display.outputWidth;
    mode.height = display.outputHeight;
    mode.switched = display.settings.switchMode && !display.settings.windowed;
    mode.imageX = display.target.x;
    mode.imageY = display.target.y;
    const GpuSquare &patch = display.patch.square;
    mode.photodiodeCorner = patch.size > 0 ? display.settings.photodiode.c_str() : nullptr;
    mode.photodiodeSize = patch.size;
    mode.photodiodeX = patch.x;
    mode.photodiodeY = patch.y;
    mode.photodiodeOnBlack = display.patch.onBlack;
    mode.imageWidth = display.width;
    mode.imageHeight = display.height;
    mode.reportedHz = display.reportedHz;
    mode.pacingHz = display.milliHz / 1000.0;
    mode.vsync = display.vsync;
    mode.unseenByCompositor = display.server == ServerXWayland;
    return mode;
}
