/*
 * Answers questions about a display's modes from SDL's mode list, read afresh on each call, so
 * nothing is cached between them. findDisplayMode and findModeWithRate pick a mode to set, and
 * tellNoModeWithRate explains a search by rate that found none. modesShownOneToOne cuts the table
 * of VBE sizes down to those the output can show unscaled, measuring the output through
 * outputPixels. A mode SDL fails to describe is passed over as if it were not listed.
 */
#include "platform/desktop/display_modes.h"

#include <math.h>

#include <string>

#include "platform/desktop/notices.h"

namespace {
const uint32_t DefaultMilliHz = 60000;
const double RateTolerance = 0.5;  // Hz

bool hasModeOfSize(int displayIndex, uint16_t width, uint16_t height) {
    // SDL gives a negative count on error; the loop then does not run and the size counts as
    // absent.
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
}  // namespace

bool rateMatches(int reportedHz, double wantedHz) {
    // SDL reports whole hertz, so 59.94 wanted matches a reported 60 (0.06 apart) but not 59 (0.94
    // apart).
    return fabs(reportedHz - wantedHz) <= RateTolerance;
}

bool findModeWithRate(int displayIndex, uint16_t width, uint16_t height, double wantedHz,
                      SDL_DisplayMode &found) {
    int count = SDL_GetNumDisplayModes(displayIndex);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(displayIndex, i, &mode) == 0 && mode.w == width &&
            mode.h == height && rateMatches(mode.refresh_rate, wantedHz)) {
            // Written only on a match, so after false the caller's mode is unchanged; the first
            // match in SDL's order wins.
            found = mode;
            return true;
        }
    }
    return false;
}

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
    hostNotice(
        "display %d has no mode of %ux%u at %g Hz (--display-refresh); its modes of that size: %s",
        displayIndex, width, height, wantedHz, rates.empty() ? "none" : rates.c_str());
}

uint32_t displayMilliHz(int displayIndex) {
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(displayIndex, &mode) == 0 && mode.refresh_rate > 0) {
        return static_cast<uint32_t>(mode.refresh_rate) * 1000;
    }
    return DefaultMilliHz;
}

bool findDisplayMode(int displayIndex, uint16_t width, uint16_t height, double wantedHz,
                     SDL_DisplayMode &found) {
    // A rate asked for is binding: without a match the search fails instead of falling back to
    // another rate.
    if (wantedHz > 0) {
        return findModeWithRate(displayIndex, width, height, wantedHz, found);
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
        // The first mode of the size is the fallback, and a later one replaces it only at the
        // desktop's rate. With a 60 Hz desktop and modes listed at 75, 60 and 50, 75 is taken, 60
        // replaces it and 50 is ignored.
        if (!any || mode.refresh_rate == desktopRate) {
            found = mode;
            any = true;
        }
    }
    return any;
}

// Wayland gives the desktop mode in the output's scaled units and, with its emulated modes off,
// lists the output's own mode first.
void outputPixels(DisplayServer server, int displayIndex, const SDL_DisplayMode &desktop,
                  int &width, int &height) {
    width = desktop.w;
    height = desktop.h;
    SDL_DisplayMode native;
    // A 1280x720 desktop whose first listed mode is 1920x1080 gives 1920x1080; if either side of
    // that mode is smaller, the desktop's size stands.
    if (server == ServerWayland && SDL_GetDisplayMode(displayIndex, 0, &native) == 0 &&
        native.w >= desktop.w && native.h >= desktop.h) {
        width = native.w;
        height = native.h;
    }
}

std::vector<VbeModeSize> modesShownOneToOne(const std::vector<VbeModeSize> &table,
                                            DisplayServer server, int displayIndex,
                                            const SDL_DisplayMode &desktop, bool switching) {
    int outputWidth = 0;
    int outputHeight = 0;
    outputPixels(server, displayIndex, desktop, outputWidth, outputHeight);
    std::vector<VbeModeSize> shown;
    std::string sizes;
    for (const VbeModeSize &size : table) {
        // Switching needs an exact size, otherwise fitting inside is enough: on 1920x1080,
        // 1024x768 stays and 1600x1200 goes, its height being over 1080.
        bool fits = switching ? hasModeOfSize(displayIndex, size.width, size.height)
                              : size.width <= outputWidth && size.height <= outputHeight;
        if (fits) {
            shown.push_back(size);
            sizes += (sizes.empty() ? "" : ", ") + std::to_string(size.width) + "x" +
                     std::to_string(size.height);
        }
    }
    // Shown is a subset of the table, so equal counts mean nothing was dropped.
    if (shown.size() != table.size()) {
        hostNotice("display %d (%s) is %dx%d; the modes it shows 1:1%s: %s", displayIndex,
                   serverName(server), outputWidth, outputHeight,
                   switching ? " as modes of their own (--display-mode=switch)" : "",
                   sizes.empty() ? "none" : sizes.c_str());
    }
    return shown;
}
