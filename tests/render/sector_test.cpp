// The windmill and dartboard decide each pixel without an arc sine or square root of its own:
// the whole radius is stepped from the neighbouring pixel's and the sector comes from per-row
// thresholds. Here both are held against the direct formulas, E = trunc(r) and
// F = trunc(24 asin(dy / (r + 0.000001)) / (2 pi)) with r = sqrt(dx dx + dy dy) in doubles,
// for every pixel of every resolution of the resolution table, and the inside test E < R for
// both pattern radii.
#include <gtest/gtest.h>

#include <cmath>

#include "patrev/render.h"
#include "platform/sim/sim.h"
#include "tests/render/render_support.h"

namespace {

struct Resolution {
    int width;
    int height;
};

const Resolution resolutionTable[] = {{640, 480},  {800, 600},   {1024, 768},
                                      {1152, 864}, {1280, 1024}, {1600, 1200}};

struct Mismatches {
    long radius = 0;
    long inside = 0;
    long sector = 0;
    std::string first;

    void note(long &counter, const char *what, int x, int y, long drawn, long expected) {
        if (first.empty()) {
            first = std::string(what) + " at (" + std::to_string(x) + ", " + std::to_string(y) +
                    "): " + std::to_string(drawn) + " instead of " + std::to_string(expected);
        }
        ++counter;
    }
};

TEST(SectorDecision, EqualsTheDirectFormulaOnEveryPixelOfTheResolutionTable) {
    simReset(SimConfig{});  // prepareSectorRow reaches the machine's arc sine
    for (const Resolution &resolution : resolutionTable) {
        SCOPED_TRACE(testing::Message() << resolution.width << "x" << resolution.height);
        const int cx = resolution.width / 2;
        const int cy = resolution.height / 2;
        const int radii[] = {cy, cx};  // types 4 and 6, types 5 and 7
        Mismatches mismatches;
        for (int y = 0; y < resolution.height; ++y) {
            const int dy = distanceFromCentre(y, cy);
            SectorRow row;
            prepareSectorRow(static_cast<int16_t>(dy), row);
            int16_t stepped = 0;
            for (int x = 0; x < resolution.width; ++x) {
                const int dx = distanceFromCentre(x, cx);
                const double r =
                    std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
                const long wholeRadius = static_cast<long>(r);
                const long sector =
                    static_cast<long>(24 * std::asin(dy / (r + 0.000001)) / (2 * StoredPi));
                // Like a row of a draw: the first pixel's radius is taken directly, every
                // further one stepped from the pixel before.
                stepped = x == 0 ? static_cast<int16_t>(wholeRadius)
                                 : stepWholeRadius(stepped, static_cast<int32_t>(dx) * dx +
                                                                static_cast<int32_t>(dy) * dy);
                if (stepped != wholeRadius) {
                    mismatches.note(mismatches.radius, "radius", x, y, stepped, wholeRadius);
                }
                for (int radius : radii) {
                    if ((stepped < radius) != (wholeRadius < radius)) {
                        mismatches.note(mismatches.inside, "inside", x, y, stepped, wholeRadius);
                    }
                }
                const long decided = sectorAt(row, static_cast<int16_t>(dx));
                if (decided != sector) {
                    mismatches.note(mismatches.sector, "sector", x, y, decided, sector);
                }
            }
        }
        EXPECT_EQ(mismatches.radius, 0) << mismatches.first;
        EXPECT_EQ(mismatches.inside, 0) << mismatches.first;
        EXPECT_EQ(mismatches.sector, 0) << mismatches.first;
    }
}

TEST(SectorDecision, ThresholdsOfTheAxesAndTheDiagonal) {
    simReset(SimConfig{});
    SectorRow row;
    // On the horizontal axis every dx has sector 0.
    prepareSectorRow(0, row);
    for (int k = 1; k < QuadrantSectors; ++k) {
        EXPECT_EQ(row.firstDxBelow[k], 0) << k;
    }
    // dy 100: dx 0 is just below 90 degrees (sector 5); dx 99 is above 45 degrees (sector 3),
    // dx 100 just below it (2: the 0.000001 tips the exact diagonal under).
    prepareSectorRow(100, row);
    EXPECT_EQ(sectorAt(row, 0), 5);
    EXPECT_EQ(sectorAt(row, 99), 3);
    EXPECT_EQ(sectorAt(row, 100), 2);
    // Far out along the row the angle falls below 15 degrees: tan 15 = 0.2679, so dx 374 has
    // dy / dx = 0.2674 and sector 0, dx 372 has 0.2688 and sector 1.
    EXPECT_EQ(sectorAt(row, 372), 1);
    EXPECT_EQ(sectorAt(row, 374), 0);
    EXPECT_EQ(sectorAt(row, 16000), 0);
}

TEST(SectorDecision, WholeRadiusStepsFromAnyNeighbour) {
    struct Case {
        int16_t previous;
        int32_t squared;
        int16_t expected;
    };
    const Case cases[] = {
        {0, 0, 0},          {0, 1, 1},          {1, 3, 1},
        {1, 4, 2},          {5, 24, 4},         {4, 25, 5},
        {800, 639999, 799}, {799, 640000, 800}, {0, 2 * 16383 * 16383, 23169},
        {23169, 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(stepWholeRadius(c.previous, c.squared), c.expected)
            << c.previous << ", " << c.squared;
    }
}

}  // namespace
