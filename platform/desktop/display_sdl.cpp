// The picture side of the VBE BIOS model: one SDL window per mode, the index image shown through
// the DAC without scaling, each palette load ending with a flip at the retrace.
//
//  [X] The display's current mode with the image unscaled and centred on black (flat panels),
//      or with --display-mode=switch a real mode of the image's size (CRTs, X11 only); never a
//      scale of any kind: the one-pixel checkerboard must keep its mean luminance
//  [X] Every display server shows the drawable 1:1: Wayland without its emulated modes, HiDPI
//      windows, XWayland without its emulated RandR modes; checked after each window opens
//  [X] The VBE mode list holds the modes that can be shown 1:1 on the display in use
//  [X] Missed retraces from each flip's time against the retrace grid, named by their frame
//  [X] The photodiode patch: white in the frames whose trigger byte is not 0
//  [X] The DAC on the GPU where a GL context can be had (display_gl.cpp): a palette load uploads
//      256 entries; else conversion through the DAC on the CPU, only when the image or the DAC
//      changed. A notice on standard error says which one runs.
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
#include "platform/desktop/display_system.h"
#include "platform/desktop/gpu_display.h"
#include "platform/desktop/keyboard.h"
#include "platform/desktop/pc_host.h"
#include "platform/desktop/retrace_clock.h"
#include "platform/desktop/run_report.h"
#include "platform/devices/vbe_bios.h"

namespace {
const int DacBytes = 256 * 3;
const uint32_t DefaultMilliHz = 60000;
const int VsyncProbeFrames = 6;
// A flip that returns in less than this share of a refresh period is not waiting for vsync.
const double VsyncProbeShare = 0.5;
// A flip this long after its retrace is counted late (a viewer would see the old picture for
// a sixteenth of a frame at 60 Hz).
const int64_t LateFlipNs = 1000000;
const size_t PatchMemory = 16;  // palettes whose trigger byte the patch remembers
// A full-screen window not yet covering its output is asked again after this, refused after
// that (a loaded machine's window manager may take a while).
const int64_t PlacementAskAgainNs = 1000000000;
const int64_t PlacementWaitNs = 5000000000;

enum DisplayServer { ServerX11, ServerXWayland, ServerWayland, ServerOther };

// The photodiode patch must change on the flip that shows a palette, while the trigger byte of
// that frame is written after it: the patch takes the byte that followed the same palette the
// last time; a palette that no trigger byte followed yet is taken for a phase change.
struct PatchPalette {
    uint64_t hash;
    bool lit;
};

struct HostDisplay {
    HostSettings settings;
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
    int64_t lastFlipNs = 0;  // vsync: misses are told by the intervals
    uint64_t vsyncMissed = 0;
    uint64_t vsyncDrawn = 0;
    FlipGrid grid = {0, 0, -1};
    uint64_t earlierMissed = 0;  // of the windows before this one (a remote resolution change)
    uint64_t earlierDrawn = 0;
    std::vector<MissedFrame> missedFrames;
    bool triggerSeen = false;  // misses count from the first trigger byte on
    bool videoFailed = false;
    bool xwaylandRefused = false;  // said once
    DisplayServer server = ServerOther;
    int32_t outputWidth = 0;  // the drawable in pixels
    int32_t outputHeight = 0;
    GpuSquare patch = {0, 0, 0, false};
    bool patchOnBlack = false;
    bool patchShownLit = false;
    bool patchShown = false;
    bool triggerLit = false;  // the trigger byte in force is not 0
    uint64_t dacHash = 0;
    PatchPalette patchPalettes[PatchMemory] = {};
    size_t patchPaletteCount = 0;
    size_t patchPaletteNext = 0;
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
    uint64_t lateFlips = 0;
    int64_t latestFlipNs = 0;
};
HostDisplay display;

const double RateTolerance = 0.5;  // Hz

bool rateMatches(int reportedHz, double wantedHz) {
    return fabs(reportedHz - wantedHz) <= RateTolerance;
}

// --display-refresh: the mode of the stimulus's size at the rate asked for, or none.
bool findModeWithRate(int displayIndex, uint16_t width, uint16_t height, double wantedHz,
                      SDL_DisplayMode &found) {
    int count = SDL_GetNumDisplayModes(displayIndex);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(displayIndex, i, &mode) == 0 && mode.w == width &&
            mode.h == height && rateMatches(mode.refresh_rate, wantedHz)) {
            found = mode;
            return true;
        }
    }
    return false;
}

// Why --display-refresh cannot be met: the rates this size has (or that it has none).
void tellNoModeWithRate(int displayIndex, uint16_t width, uint16_t height, double wantedHz) {
    std::string rates;
    int count = SDL_GetNumDisplayModes(displayIndex);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(displayIndex, i, &mode) == 0 && mode.w == width &&
            mode.h == height) {
            rates += rates.empty() ? "" : ", ";
            rates += mode.refresh_rate > 0 ? std::to_string(mode.refresh_rate) + " Hz"
                                           : std::string("one with no rate reported");
        }
    }
    fprintf(stderr,
            "patrev: display %d has no mode of %ux%u at %g Hz (--display-refresh); its modes of "
            "that size: %s\n",
            displayIndex, width, height, wantedHz, rates.empty() ? "none" : rates.c_str());
}

const char *serverName(DisplayServer server) {
    switch (server) {
        case ServerX11:
            return "X11";
        case ServerXWayland:
            return "XWayland";
        case ServerWayland:
            return "Wayland";
        default:
            return SDL_GetCurrentVideoDriver() != nullptr ? SDL_GetCurrentVideoDriver() : "none";
    }
}

// XWayland's RandR modes are emulated by scaling the window: patrev must never set one.
DisplayServer serverInUse() {
    const char *driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr) {
        return ServerOther;
    }
    if (strcmp(driver, "wayland") == 0) {
        return ServerWayland;
    }
    if (strcmp(driver, "x11") != 0) {
        return ServerOther;
    }
    const char *wayland = getenv("WAYLAND_DISPLAY");
    const char *name = SDL_GetDisplayName(display.settings.displayIndex);
    bool xwayland = (wayland != nullptr && wayland[0] != '\0') ||
                    (name != nullptr && strncmp(name, "XWAYLAND", 8) == 0);
    return xwayland ? ServerXWayland : ServerX11;
}

// XWayland at an output scale other than 1 hands its windows to the compositor to be scaled.
bool xwaylandShowsOneToOne(int displayIndex, const SDL_DisplayMode &desktop) {
    std::vector<WaylandOutput> outputs;
    if (display.server != ServerXWayland || display.xwaylandRefused) {
        return !display.xwaylandRefused;
    }
    if (!xwaylandOutputs(outputs)) {
        return true;  // nothing to ask
    }
    for (const WaylandOutput &output : outputs) {
        bool other =
            outputs.size() == 1 && (output.width != desktop.w || output.height != desktop.h);
        if (output.scale != 1 || other) {
            fprintf(stderr,
                    "patrev: XWayland shows display %d as %dx%d while its Wayland output has "
                    "%dx%d pixels at scale %d: the compositor would scale the image; run on "
                    "Wayland itself (SDL_VIDEODRIVER=wayland), set the output's scale to 1, or "
                    "use an X session or the console\n",
                    displayIndex, desktop.w, desktop.h, output.width, output.height, output.scale);
            display.xwaylandRefused = true;
            return false;
        }
    }
    return true;
}

bool serverSwitchesModes() {
    return display.server == ServerX11 || display.server == ServerOther;
}

bool switchAllowed() {
    if (!display.settings.switchMode || display.settings.windowed || serverSwitchesModes()) {
        return true;
    }
    fprintf(stderr,
            "patrev: --display-mode=switch: %s cannot switch the display's mode (its other "
            "modes are the output's scaled); use --display-mode=native, or an X session or "
            "the console for a real mode of the image's size\n",
            serverName(display.server));
    return false;
}

// What the stimulus runs at, said once per window: a display at another rate than expected
// changes every phase that is counted in frames.
void tellModeInUse() {
    std::string pacing;
    char text[160];
    if (display.vsync) {
        pacing = "the display's vsync";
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
    fprintf(stderr, "patrev: display %d (%s) in %s %dx%d, %s, %s, frames paced by %s\n",
            display.settings.displayIndex, serverName(display.server), how, display.outputWidth,
            display.outputHeight, rate.c_str(), place.c_str(), pacing.c_str());
    if (display.patch.size > 0) {
        fprintf(stderr,
                "patrev: photodiode patch %dx%d at (%d,%d), %s, white while the trigger byte is "
                "not 0\n",
                display.patch.size, display.patch.size, display.patch.x, display.patch.y,
                display.patchOnBlack ? "on the black beside the image"
                                     : "over the image's corner (no room beside it)");
    }
}

uint32_t displayMilliHz(int displayIndex) {
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(displayIndex, &mode) == 0 && mode.refresh_rate > 0) {
        return static_cast<uint32_t>(mode.refresh_rate) * 1000;
    }
    return DefaultMilliHz;
}

// A display mode of exactly this size, preferring the desktop's refresh rate.
bool findDisplayMode(int displayIndex, uint16_t width, uint16_t height, SDL_DisplayMode &found) {
    if (display.settings.displayRefreshHz > 0) {
        return findModeWithRate(displayIndex, width, height, display.settings.displayRefreshHz,
                                found);
    }
    SDL_DisplayMode desktop;
    int desktopRate = 0;
    if (SDL_GetDesktopDisplayMode(displayIndex, &desktop) == 0) {
        desktopRate = desktop.refresh_rate;
    }
    bool any = false;
    int count = SDL_GetNumDisplayModes(displayIndex);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(displayIndex, i, &mode) != 0 || mode.w != width ||
            mode.h != height) {
            continue;
        }
        if (!any || mode.refresh_rate == desktopRate) {
            found = mode;
            any = true;
        }
    }
    return any;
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
        (drew ? display.vsyncDrawn : display.vsyncMissed) += static_cast<uint64_t>(passed);
    }
}

uint64_t missedSoFar() {
    return display.earlierMissed + display.clock.missed + display.vsyncMissed;
}

uint64_t hashDac(const uint8_t *dacRgb) {
    uint64_t hash = 14695981039346656037ULL;
    for (int i = 0; i < DacBytes; ++i) {
        hash = (hash ^ dacRgb[i]) * 1099511628211ULL;
    }
    return hash;
}

bool patchLitFor(uint64_t hash) {
    if (!display.triggerSeen) {
        return false;  // no trigger byte yet: 0
    }
    for (size_t i = 0; i < display.patchPaletteCount; ++i) {
        if (display.patchPalettes[i].hash == hash) {
            return display.patchPalettes[i].lit;
        }
    }
    // a palette not followed by a trigger byte yet: a phase change, which changes the byte
    return !display.triggerLit;
}

void rememberPatch(uint64_t hash, bool lit) {
    for (size_t i = 0; i < display.patchPaletteCount; ++i) {
        if (display.patchPalettes[i].hash == hash) {
            display.patchPalettes[i].lit = lit;
            return;
        }
    }
    display.patchPalettes[display.patchPaletteNext] = {hash, lit};
    display.patchPaletteNext = (display.patchPaletteNext + 1) % PatchMemory;
    if (display.patchPaletteCount < PatchMemory) {
        ++display.patchPaletteCount;
    }
}

// In the output's corner where that square leaves the image alone, else on the image's corner.
void placePatch() {
    const std::string &corner = display.settings.photodiode;
    display.patch = {0, 0, 0, false};
    if (corner.empty()) {
        return;
    }
    int32_t size = display.settings.photodiodeSize;
    bool right = corner.find("right") != std::string::npos;
    bool bottom = corner.find("bottom") != std::string::npos;
    int32_t x = right ? display.outputWidth - size : 0;
    int32_t y = bottom ? display.outputHeight - size : 0;
    const SDL_Rect &image = display.target;
    bool apart = x + size <= image.x || x >= image.x + image.w || y + size <= image.y ||
                 y >= image.y + image.h;
    if (!apart) {
        x = right ? image.x + image.w - size : image.x;
        y = bottom ? image.y + image.h - size : image.y;
    }
    display.patch = {x, y, size, false};
    display.patchOnBlack = apart;
    display.patchShown = false;
}

void destroyWindow() {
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
        fprintf(stderr,
                "patrev: palette loads on the GPU (%s): a phase change uploads 256 DAC "
                "entries\n",
                gpuDescription().c_str());
    } else {
        fprintf(stderr,
                "patrev: palette loads on the CPU (no GPU path: %s): a phase change "
                "converts the whole image\n",
                whyNotGpu.c_str());
    }
}
}  // namespace

void buildDacLookup(const uint8_t *dacRgb, uint32_t lookup[256]) {
    for (int i = 0; i < 256; ++i) {
        uint32_t red = vbeDacTo8Bit(dacRgb[3 * i] & 0x3F);
        uint32_t green = vbeDacTo8Bit(dacRgb[3 * i + 1] & 0x3F);
        uint32_t blue = vbeDacTo8Bit(dacRgb[3 * i + 2] & 0x3F);
        lookup[i] = 0xFF000000u | (red << 16) | (green << 8) | blue;
    }
}

void convertIndexImage(const uint8_t *indices, uint32_t indexPitch, uint16_t width, uint16_t height,
                       const uint32_t lookup[256], uint32_t *pixels, uint32_t pixelPitch) {
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t *from = indices + y * indexPitch;
        uint32_t *to = pixels + y * pixelPitch;
        for (uint32_t x = 0; x < width; ++x) {
            to[x] = lookup[from[x]];
        }
    }
}

Placement centreImage(int32_t imageWidth, int32_t imageHeight, int32_t outputWidth,
                      int32_t outputHeight) {
    Placement placement;
    placement.x = (outputWidth - imageWidth) / 2;
    placement.y = (outputHeight - imageHeight) / 2;
    return placement;
}

void displayConfigure(const HostSettings &settings) {
    display.settings = settings;
    display.triggerSeen = false;
    display.triggerLit = false;
    display.missedFrames.clear();
    display.patchPaletteCount = 0;
    display.patchPaletteNext = 0;
}

namespace {
bool invisibleDriver() {
    const char *driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0);
}

bool hasModeOfSize(int displayIndex, uint16_t width, uint16_t height) {
    int count = SDL_GetNumDisplayModes(displayIndex);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(displayIndex, i, &mode) == 0 && mode.w == width &&
            mode.h == height) {
            return true;
        }
    }
    return false;
}

// The output's real pixels. Wayland gives the desktop mode in the output's scaled units and, with
// its emulated modes off, lists the output's own mode first.
void outputPixels(int displayIndex, const SDL_DisplayMode &desktop, int &width, int &height) {
    width = desktop.w;
    height = desktop.h;
    SDL_DisplayMode native;
    if (display.server == ServerWayland && SDL_GetDisplayMode(displayIndex, 0, &native) == 0 &&
        native.w >= desktop.w && native.h >= desktop.h) {
        width = native.w;
        height = native.h;
    }
}

// The drawable in pixels, which every display server must show as it is.
void drawableSize(int &width, int &height) {
    if (display.gpu) {
        SDL_GL_GetDrawableSize(display.window, &width, &height);
    } else {
        SDL_GetRendererOutputSize(display.renderer, &width, &height);
    }
}

// A window manager gives a full-screen window the whole output some time after it shows (or,
// racing the request, keeps it a framed window on the desktop): waits a bounded time for it.
bool windowCoversOutput(int displayIndex) {
    SDL_Rect bounds;
    if (display.settings.windowed || invisibleDriver() ||
        SDL_GetDisplayBounds(displayIndex, &bounds) != 0) {
        return true;
    }
    Uint32 fullscreen = SDL_GetWindowFlags(display.window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    int64_t start = monotonicNs();
    bool askedAgain = false;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    while (true) {
        SDL_PumpEvents();
        if (!windowPlaceOnScreen(display.window, x, y, width, height)) {
            SDL_GetWindowPosition(display.window, &x, &y);
            SDL_GetWindowSize(display.window, &width, &height);
        }
        if (x == bounds.x && y == bounds.y && width == bounds.w && height == bounds.h) {
            return true;
        }
        int64_t waited = monotonicNs() - start;
        if (!askedAgain && waited > PlacementAskAgainNs) {
            SDL_SetWindowFullscreen(display.window, 0);
            SDL_SetWindowFullscreen(display.window, fullscreen);
            askedAgain = true;
        }
        if (waited > PlacementWaitNs) {
            break;
        }
        SDL_Delay(10);
    }
    fprintf(stderr,
            "patrev: the window manager did not give the full-screen window all of display %d "
            "(%dx%d at (%d,%d), the output %dx%d at (%d,%d)): the image would be moved or "
            "cropped; use an X session, the console, or Wayland itself\n",
            displayIndex, width, height, x, y, bounds.w, bounds.h, bounds.x, bounds.y);
    return false;
}

// After a window opened: the drawable is the output patrev believes in, and the image fits it.
bool shownOneToOne(uint16_t width, uint16_t height, int drawableWidth, int drawableHeight) {
    if (invisibleDriver()) {
        return true;  // shows nothing: no scale to fear
    }
    int wantedWidth = display.settings.windowed ? width : display.modeWidth;
    int wantedHeight = display.settings.windowed ? height : display.modeHeight;
    const char *remedy =
        "set the display's scaling to 100 %, use a native mode of the display, an X session or "
        "the console";
    if (drawableWidth != wantedWidth || drawableHeight != wantedHeight) {
        fprintf(stderr,
                "patrev: the window on display %d (%s) draws %dx%d pixels where the output has "
                "%dx%d: the desktop would scale the image; %s\n",
                display.settings.displayIndex, serverName(display.server), drawableWidth,
                drawableHeight, wantedWidth, wantedHeight, remedy);
        return false;
    }
    if (width > drawableWidth || height > drawableHeight) {
        fprintf(stderr,
                "patrev: the %ux%u image does not fit the %dx%d output of display %d: it would "
                "be cropped; choose a resolution of at most %dx%d\n",
                width, height, drawableWidth, drawableHeight, display.settings.displayIndex,
                drawableWidth, drawableHeight);
        return false;
    }
    return true;
}
}  // namespace

bool displayStartVideo() {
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
    // where both are there, Wayland itself: XWayland hides the output's scale from its clients
    const char *wayland = getenv("WAYLAND_DISPLAY");
    if (wayland != nullptr && wayland[0] != '\0') {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "wayland,x11");
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "patrev: no display: %s\n", SDL_GetError());
        display.videoFailed = true;
        return false;
    }
    // Without a display SDL falls back to drivers that show nothing and take no key, and
    // the run would send stimulus triggers with no stimulus: only when asked for by name.
    const char *driver = SDL_GetCurrentVideoDriver();
    const char *asked = getenv("SDL_VIDEODRIVER");
    if (invisibleDriver() && (asked == nullptr || asked[0] == '\0')) {
        fprintf(stderr,
                "patrev: no display: SDL found only its %s video driver, which shows nothing "
                "(set DISPLAY or WAYLAND_DISPLAY; SDL_VIDEODRIVER=%s runs without a screen "
                "on purpose)\n",
                driver, driver);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        display.videoFailed = true;
        return false;
    }
    display.videoStarted = true;
    // the GL library stays loaded from one window to the next (a remote resolution change)
    // instead of being unloaded with each; a failure shows when a window asks for GL
    SDL_GL_LoadLibrary(nullptr);
    display.server = serverInUse();
    displayWatchForLoss();
    return true;
}

std::vector<VbeModeSize> displayModesShown(const std::vector<VbeModeSize> &table) {
    int index = display.settings.displayIndex;
    SDL_DisplayMode desktop;
    if (!displayStartVideo() || invisibleDriver() || index < 0 ||
        index >= SDL_GetNumVideoDisplays() || SDL_GetDesktopDisplayMode(index, &desktop) != 0) {
        return table;  // the first mode set says what is wrong
    }
    // nothing can be shown 1:1: patrev's own answer to a mode the card lacks ends the run
    if (!switchAllowed() || !xwaylandShowsOneToOne(index, desktop)) {
        return {};
    }
    bool switching = display.settings.switchMode && !display.settings.windowed;
    int outputWidth = 0;
    int outputHeight = 0;
    outputPixels(index, desktop, outputWidth, outputHeight);
    std::vector<VbeModeSize> shown;
    std::string sizes;
    for (const VbeModeSize &size : table) {
        bool fits = switching ? hasModeOfSize(index, size.width, size.height)
                              : size.width <= outputWidth && size.height <= outputHeight;
        if (fits) {
            shown.push_back(size);
            sizes += (sizes.empty() ? "" : ", ") + std::to_string(size.width) + "x" +
                     std::to_string(size.height);
        }
    }
    if (shown.size() != table.size()) {
        fprintf(stderr, "patrev: display %d (%s) is %dx%d; the modes it shows 1:1%s: %s\n", index,
                serverName(display.server), outputWidth, outputHeight,
                switching ? " as modes of their own (--display-mode=switch)" : "",
                sizes.empty() ? "none" : sizes.c_str());
    }
    return shown;
}

bool displayOpen(uint16_t width, uint16_t height) {
    destroyWindow();
    if (!displayStartVideo()) {
        return false;
    }
    int index = display.settings.displayIndex;
    if (index < 0 || index >= SDL_GetNumVideoDisplays()) {
        fprintf(stderr, "patrev: there is no display %d\n", index);
        return false;
    }
    bool windowed = display.settings.windowed;
    bool switching = display.settings.switchMode && !windowed;
    if (!switchAllowed()) {
        return false;
    }
    SDL_DisplayMode desktop = {};
    bool desktopKnown = SDL_GetDesktopDisplayMode(index, &desktop) == 0;
    if (desktopKnown && !xwaylandShowsOneToOne(index, desktop)) {
        return false;
    }
    double wantedHz = display.settings.displayRefreshHz;
    // the mode to set: the image's size (switch), or the current size at the rate asked for
    SDL_DisplayMode mode = desktop;
    if (switching) {
        if (!findDisplayMode(index, width, height, mode)) {
            if (wantedHz > 0) {
                tellNoModeWithRate(index, width, height, wantedHz);
            } else {
                fprintf(stderr, "patrev: display %d has no mode of %ux%u (--display-mode=switch)\n",
                        index, width, height);
            }
            return false;
        }
    } else if (wantedHz > 0 && !rateMatches(desktop.refresh_rate, wantedHz)) {
        if (windowed || !serverSwitchesModes() ||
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
        outputPixels(index, desktop, display.modeWidth, display.modeHeight);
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
        fprintf(stderr, "patrev: cannot open a window: %s\n", SDL_GetError());
        return false;
    }
    if (setMode) {
        SDL_SetWindowDisplayMode(display.window, &mode);
    }
    bool setRate = display.settings.refreshHz > 0;
    display.gpu = glWindow && gpuDisplayOpen(display.window, width, height, !setRate, whyNotGpu);
    if (!display.gpu && !openCpuPath(width, height, !setRate)) {
        fprintf(stderr, "patrev: cannot draw into the window: %s\n", SDL_GetError());
        destroyWindow();
        return false;
    }
    // shown only now: an OpenGL renderer may have replaced the window it was created on
    SDL_ShowWindow(display.window);
    if (!windowed) {
        SDL_ShowCursor(SDL_DISABLE);
    }
    if (!windowCoversOutput(index)) {
        destroyWindow();
        return false;
    }
    int outputWidth = width;
    int outputHeight = height;
    drawableSize(outputWidth, outputHeight);
    if (!shownOneToOne(width, height, outputWidth, outputHeight)) {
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
    display.earlierMissed += display.clock.missed + display.vsyncMissed;
    display.earlierDrawn += display.clock.drawn + display.vsyncDrawn;
    display.vsyncMissed = 0;
    display.vsyncDrawn = 0;
    retraceClockStart(display.clock, display.milliHz, monotonicNs());
    flipGridStart(display.grid, display.milliHz);
    tellModeInUse();
    SDL_StartTextInput();
    announcePath(whyNotGpu);
    return true;
}

void displayClose() {
    // destroying a full-screen window gives the desktop its mode back; the video subsystem
    // stays up until the process ends, so that the next mode needs no new X connection
    destroyWindow();
}

bool displayIsOpen() {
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

// The patch for the palette about to be shown; true when it differs from the one on the screen.
bool patchChanges(const uint8_t *dacRgb, bool dacChanged) {
    if (display.patch.size == 0) {
        return false;
    }
    if (dacChanged || !display.patchShown) {
        display.dacHash = hashDac(dacRgb);
    }
    display.patch.white = patchLitFor(display.dacHash);
    bool changed = !display.patchShown || display.patch.white != display.patchShownLit;
    display.patchShown = true;
    display.patchShownLit = display.patch.white;
    return changed;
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

void displayPresent(const uint8_t *indices, uint32_t indexPitch, bool imageChanged,
                    const uint8_t *dacRgb) {
    if (display.texture == nullptr && !display.gpu) {
        return;
    }
    ++display.loads;
    uint64_t missedBefore = missedSoFar();
    int64_t workStart = threadCpuNs();
    bool dacChanged = !display.converted || memcmp(dacRgb, display.shownDac, DacBytes) != 0;
    bool changed = display.gpu ? uploadChanges(indices, indexPitch, imageChanged, dacRgb)
                               : convertChanges(indices, indexPitch, imageChanged, dacRgb);
    changed = patchChanges(dacRgb, dacChanged) || changed;
    display.dacWorkCpuNs += threadCpuNs() - workStart;
    // a draw holds the retraces up to the flip that first shows it, its upload included
    if (imageChanged && !display.vsync) {
        retraceClockDrew(display.clock, monotonicNs());
    }
    // with vsync every load flips, since the flip is the wait; with the retrace clock a picture
    // that did not change stays on the screen as it is
    bool flip = display.vsync || changed || display.exposed;
    if (flip && display.gpu) {
        gpuDraw(display.target.x, display.target.y, display.patch);
    } else if (flip) {
        SDL_SetRenderDrawColor(display.renderer, 0, 0, 0, 255);
        SDL_RenderClear(display.renderer);
        SDL_RenderCopy(display.renderer, display.texture, nullptr, &display.target);
        if (display.patch.size > 0) {
            Uint8 level = display.patch.white ? 255 : 0;
            SDL_Rect square = {display.patch.x, display.patch.y, display.patch.size,
                               display.patch.size};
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
        display.latestFlipNs = late > display.latestFlipNs ? late : display.latestFlipNs;
        if (late >= LateFlipNs) {
            ++display.lateFlips;
        }
    }
    uint64_t missed = missedSoFar() - missedBefore;
    if (missed > 0) {
        display.missedFrames.push_back({hostFrameNumber() + 1, static_cast<uint32_t>(missed)});
    }
}

void displayTriggerByte(uint8_t value) {
    if (!display.triggerSeen) {
        // what passed before the first trigger byte is the start-up's, not the stimulus's
        display.triggerSeen = true;
        display.earlierMissed = 0;
        display.earlierDrawn = 0;
        display.clock.missed = 0;
        display.clock.drawn = 0;
        display.vsyncMissed = 0;
        display.vsyncDrawn = 0;
        display.lateFlips = 0;
        display.latestFlipNs = 0;
        display.missedFrames.clear();
        display.missedFrames.reserve(1024);
        reportCountFromHere();
    }
    display.triggerLit = value != 0;
    if (display.patch.size > 0) {
        rememberPatch(display.dacHash, display.triggerLit);
    }
}

const std::vector<MissedFrame> &displayMissedFrames() {
    return display.missedFrames;
}

void displayPumpEvents() {
    if (!display.videoStarted) {
        return;
    }
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        uint8_t bytes[2];
        int count = 0;
        if (event.type == SDL_KEYDOWN) {
            count = translateKeyDown(event.key.keysym.sym, event.key.keysym.mod, bytes);
        } else if (event.type == SDL_TEXTINPUT) {
            count = translateText(event.text.text, bytes);
        } else if (event.type == SDL_WINDOWEVENT &&
                   (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                    event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
            display.exposed = true;
        } else if (event.type == SDL_WINDOWEVENT && display.window != nullptr &&
                   event.window.windowID == SDL_GetWindowID(display.window)) {
            windowFocusSdlEvent(event.window.event, hostFrameNumber());
        } else if (event.type == SDL_QUIT) {
            if (!display.settings.windowed && windowCloseAsked()) {
                hostWindowClosed();
            }
            if (!display.settings.windowed || display.server == ServerWayland) {
                // in full screen nobody closes the window: SDL says so when the connection to
                // the display broke (Wayland), and the run must not end as if by Escape
                hostDisplayLost();
            }
            // closing the preview window ends the run the way Escape does
            bytes[0] = 27;
            count = 1;
        }
        if (count > 0) {
            hostKeyBytes(bytes, count);
        }
    }
}

void displayStatistics(HostStatistics &statistics) {
    statistics.paletteLoads = display.loads;
    statistics.conversions = display.conversions;
    statistics.gpuPalette = display.gpu;
    statistics.imageUploads = display.imageUploads;
    statistics.dacWorkCpuNs = display.dacWorkCpuNs;
    statistics.loadWorkCpuNs = display.workCpuNs;
    statistics.lateFlips = display.lateFlips;
    statistics.latestFlipNs = display.latestFlipNs;
    statistics.missedRetraces = missedSoFar();
    statistics.drawRetraces = display.earlierDrawn + display.clock.drawn + display.vsyncDrawn;
    statistics.vsync = display.vsync;
    statistics.retraceHz = display.milliHz / 1000.0;
}

DisplayModeInUse displayModeInUse() {
    DisplayModeInUse mode = {};
    mode.known = display.width != 0;
    mode.width = display.outputWidth;
    mode.height = display.outputHeight;
    mode.switched = display.settings.switchMode && !display.settings.windowed;
    mode.imageX = display.target.x;
    mode.imageY = display.target.y;
    mode.photodiodeCorner = display.patch.size > 0 ? display.settings.photodiode.c_str() : nullptr;
    mode.photodiodeSize = display.patch.size;
    mode.photodiodeX = display.patch.x;
    mode.photodiodeY = display.patch.y;
    mode.photodiodeOnBlack = display.patchOnBlack;
    mode.imageWidth = display.width;
    mode.imageHeight = display.height;
    mode.reportedHz = display.reportedHz;
    mode.pacingHz = display.milliHz / 1000.0;
    mode.vsync = display.vsync;
    return mode;
}
