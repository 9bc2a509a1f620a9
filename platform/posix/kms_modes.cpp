/*
 * Picks a display mode from a list, works out its exact rate, and judges whether page flips really
 * waited for the retrace. The functions work on their arguments alone, keep no state and touch no
 * device. Modes are handed back as indexes into the caller's list, so they hold only while that
 * list is unchanged. kmsModeMilliHz is the base of the rest: choosing, matching and listing all
 * use its rate.
 */
#include "platform/posix/kms_modes.h"

#include <math.h>
#include <stdio.h>

namespace {
const double PacedShare = 0.5;     // of a period: less is a flip that waited for no retrace
const double RateTolerance = 0.5;  // Hz, as --display-refresh is documented

// The tolerance lets 60 match a mode of 59.94 Hz.
bool rateMatches(const KmsMode &mode, double wantedHz) {
    return fabs(kmsModeMilliHz(mode) / 1000.0 - wantedHz) <= RateTolerance;
}
}  // namespace

uint32_t kmsModeMilliHz(const KmsMode &mode) {
    if (mode.htotal == 0 || mode.vtotal == 0 || mode.clockKhz == 0) {
        return mode.vrefresh * 1000;
    }
    // For example 148500 kHz over 2200 x 1125 is 60 Hz, returned as 60000.
    double hz = mode.clockKhz * 1000.0 / (static_cast<double>(mode.htotal) * mode.vtotal);
    // The totals describe a whole frame, but an interlaced mode scans two fields in it; a
    // double-scan mode sends each line twice, which halves the rate.
    if (mode.interlaced) {
        hz *= 2;
    }
    if (mode.doubleScan) {
        hz /= 2;
    }
    return static_cast<uint32_t>(lround(hz * 1000));
}

int32_t kmsNativeMode(const std::vector<KmsMode> &modes, int32_t currentAt) {
    if (currentAt >= 0 && currentAt < static_cast<int32_t>(modes.size())) {
        return currentAt;
    }
    for (size_t i = 0; i < modes.size(); ++i) {
        if (modes[i].preferred) {
            return static_cast<int32_t>(i);
        }
    }
    return modes.empty() ? -1 : 0;
}

int32_t kmsChooseMode(const std::vector<KmsMode> &modes, const KmsModeWish &wish) {
    bool hasCurrent = wish.currentAt >= 0 && wish.currentAt < static_cast<int32_t>(modes.size());
    uint32_t currentMilliHz =
        hasCurrent ? kmsModeMilliHz(modes[static_cast<size_t>(wish.currentAt)]) : 0;
    // Starts below the lowest rank, so that the first fitting mode is taken even at rank 0.
    int32_t best = -1;
    int bestRank = -1;
    uint32_t bestMilliHz = 0;
    for (size_t i = 0; i < modes.size(); ++i) {
        const KmsMode &mode = modes[i];
        // an interlaced mode shows each line every other field: never a stimulus's
        if (mode.width != wish.width || mode.height != wish.height || mode.interlaced ||
            (wish.refreshHz > 0 && !rateMatches(mode, wish.refreshHz))) {
            continue;
        }
        uint32_t milliHz = kmsModeMilliHz(mode);
        // the console's rate as the modes of another size have it (75.03 and 75.00 Hz alike)
        bool currentRate = hasCurrent && fabs(static_cast<double>(milliHz) - currentMilliHz) <=
                                             RateTolerance * 1000;
        int rank = currentRate ? 2 : mode.preferred ? 1 : 0;
        // Rate decides only within a rank: with the console at 60 Hz, a 60 Hz mode beats a
        // preferred one at 75 Hz. On a full tie the earlier mode stays.
        if (rank > bestRank || (rank == bestRank && milliHz > bestMilliHz)) {
            best = static_cast<int32_t>(i);
            bestRank = rank;
            bestMilliHz = milliHz;
        }
    }
    return best;
}

std::string kmsRatesOfSize(const std::vector<KmsMode> &modes, uint16_t width, uint16_t height) {
    std::string rates;
    for (const KmsMode &mode : modes) {
        if (mode.width == width && mode.height == height) {
            char text[32];
            snprintf(text, sizeof text, "%.2f Hz%s", kmsModeMilliHz(mode) / 1000.0,
                     mode.interlaced ? " interlaced" : "");
            rates += (rates.empty() ? "" : ", ") + std::string(text);
        }
    }
    return rates.empty() ? "none" : rates;
}

// flips and milliHz are divisors here and must not be zero.
bool kmsFlipsPaced(int64_t firstNs, uint32_t firstSequence, int64_t lastNs, uint32_t lastSequence,
                   int flips, uint32_t milliHz, std::string &why) {
    char text[160];
    if (lastSequence == firstSequence) {
        snprintf(text, sizeof text, "the vblank sequence stayed at %u over %d flips", firstSequence,
                 flips);
        why = text;
        return false;
    }
    double meanNs = static_cast<double>(lastNs - firstNs) / flips;
    // 1e12 over mHz gives nanoseconds: 60000 mHz is about 16.67 ms, so flips averaging under 8.33
    // ms are refused.
    double periodNs = 1e12 / milliHz;
    if (meanNs < PacedShare * periodNs) {
        snprintf(text, sizeof text, "flips completed every %.2f ms of a %.2f ms period",
                 meanNs / 1e6, periodNs / 1e6);
        why = text;
        return false;
    }
    return true;
}
