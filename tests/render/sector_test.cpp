// The windmill and dartboard decide their pixels without an arc sine or square root per pixel:
// each row is cut into runs of dx by per-row sector thresholds, ring starts and the edge of the
// pattern disc. Here the runs are held against the direct formulas, E = trunc(r) and
// F = trunc(24 asin(dy / (r + 0.000001)) / (2 pi)) with r = sqrt(dx dx + dy dy) in doubles,
// for every pixel of every resolution of the resolution table, both pattern radii, with and
// without rings.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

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

// What the formulas give at each dx of one row: OutsideDisc, or F plus the ring index.
struct DirectRow {
    std::vector<int> wholeRadius;
    std::vector<int> sector;

    DirectRow(int dy, int farthestDx) {
        for (int dx = 0; dx <= farthestDx; ++dx) {
            const double r = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
            wholeRadius.push_back(static_cast<int>(r));
            sector.push_back(
                static_cast<int>(24 * std::asin(dy / (r + 0.000001)) / (2 * StoredPi)));
        }
    }

    int expected(int dx, int radius, const std::vector<int16_t> *rings) const {
        const int e = wholeRadius[dx];
        if (e >= radius) {
            return OutsideDisc;
        }
        return sector[dx] + (rings != nullptr ? (*rings)[e] : 0);
    }
};

// The runs as one value per dx, or an empty vector when they do not tile 0 to farthestDx.
std::vector<int> expandRuns(const SectorRun *runs, int16_t count, int farthestDx) {
    std::vector<int> values;
    for (int16_t i = 0; i < count; ++i) {
        if (runs[i].first != static_cast<int>(values.size()) || runs[i].last < runs[i].first) {
            return {};
        }
        values.insert(values.end(), runs[i].last - runs[i].first + 1, runs[i].sector);
    }
    if (static_cast<int>(values.size()) != farthestDx + 1) {
        return {};
    }
    return values;
}

struct Mismatches {
    long count = 0;
    std::string first;

    void note(const std::string &where, int decided, int expected) {
        if (first.empty()) {
            first =
                where + ": " + std::to_string(decided) + " instead of " + std::to_string(expected);
        }
        ++count;
    }
};

TEST(SectorDecision, RunsEqualTheDirectFormulaOnEveryPixelOfTheResolutionTable) {
    simReset(SimConfig{});  // the runs reach the machine's square root and arc sine
    for (const Resolution &resolution : resolutionTable) {
        SCOPED_TRACE(testing::Message() << resolution.width << "x" << resolution.height);
        const int cx = resolution.width / 2;
        const int cy = resolution.height / 2;
        const int farthestDx = cx - 1;
        Mismatches mismatches;
        for (int radius : {cy, cx}) {  // types 4 and 6; types 5 and 7
            const std::vector<int16_t> ringTable = referenceRingTable(static_cast<int16_t>(radius));
            for (const std::vector<int16_t> *rings :
                 {static_cast<const std::vector<int16_t> *>(nullptr), &ringTable}) {
                prepareSectorDisc(static_cast<int16_t>(radius),
                                  rings != nullptr ? rings->data() : nullptr);
                for (int y = 0; y < resolution.height; ++y) {
                    const int dy = distanceFromCentre(y, cy);
                    const DirectRow direct(dy, farthestDx);
                    SectorRun runs[MaxSectorRuns];
                    const int16_t count = sectorRunsOfRow(static_cast<int16_t>(dy),
                                                          static_cast<int16_t>(farthestDx), runs);
                    const std::vector<int> decided = expandRuns(runs, count, farthestDx);
                    const std::string row = "R " + std::to_string(radius) +
                                            (rings != nullptr ? " rings" : "") + " row " +
                                            std::to_string(y);
                    if (decided.empty()) {
                        mismatches.note(row + " runs do not tile the row", count, 0);
                        continue;
                    }
                    for (int x = 0; x < resolution.width; ++x) {
                        const int dx = distanceFromCentre(x, cx);
                        const int expected = direct.expected(dx, radius, rings);
                        if (decided[dx] != expected) {
                            mismatches.note(row + " column " + std::to_string(x), decided[dx],
                                            expected);
                        }
                    }
                }
            }
        }
        EXPECT_EQ(mismatches.count, 0) << mismatches.first;
    }
}

// The largest pattern radius a 16-bit width allows has the most rings: its runs still fit.
TEST(SectorDecision, RunsOfTheLargestRadiusFitAndFollowTheFormula) {
    simReset(SimConfig{});
    const int16_t radius = 16383;
    const std::vector<int16_t> rings = referenceRingTable(radius);
    prepareSectorDisc(radius, rings.data());
    for (int dy : {0, 1, 7, 100, 5000, 16000, 16382, 16383}) {
        SCOPED_TRACE(testing::Message() << "dy " << dy);
        SectorRun runs[MaxSectorRuns];
        const int16_t count = sectorRunsOfRow(static_cast<int16_t>(dy), radius, runs);
        ASSERT_LE(count, MaxSectorRuns);
        const std::vector<int> decided = expandRuns(runs, count, radius);
        ASSERT_FALSE(decided.empty());
        const DirectRow direct(dy, radius);
        Mismatches mismatches;
        for (int dx = 0; dx <= radius; ++dx) {
            if (decided[dx] != direct.expected(dx, radius, &rings)) {
                mismatches.note("dx " + std::to_string(dx), decided[dx],
                                direct.expected(dx, radius, &rings));
            }
        }
        EXPECT_EQ(mismatches.count, 0) << mismatches.first;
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
