// The quotients of the editor and of automatic configuration: the worked figures, exact integer
// references, and the extended-precision step against the x87's own long double where the host
// has one.
#include <float.h>
#include <gtest/gtest.h>

#include "crtfxcfg/autoconfig.h"

namespace {

struct ScanCase {
    int32_t scanRate;
    uint16_t verticalTotal;
    uint16_t rate;
};

void PrintTo(const ScanCase &c, std::ostream *out) {
    *out << c.scanRate << " / " << c.verticalTotal << " -> " << c.rate;
}

class ScanRefresh : public testing::TestWithParam<ScanCase> {};

TEST_P(ScanRefresh, WorkedFigures) {
    const ScanCase &c = GetParam();
    EXPECT_EQ(scanRefreshRate(c.scanRate, c.verticalTotal), c.rate);
}

INSTANTIATE_TEST_SUITE_P(
    Figures, ScanRefresh,
    testing::Values(ScanCase{89000, 1250, 7119},  // 71.2 rounded below, so 7119.99.. not 7120
                    ScanCase{59000, 806, 7320},   // 7320.09
                    ScanCase{-1000, 525, 65346},  // -190.47 truncated to -190
                    ScanCase{0, 525, 0},          // an answer of 5 kHz
                    ScanCase{100, 1, 10000},      // exact
                    ScanCase{89000, 0, 0},        // no frame: 0, as the editor shows
                    ScanCase{-89000, 0, 0},
                    ScanCase{INT32_MIN, 1, 0},      // -2^31 x 100 = -2^37.6..: low 16 bits 0
                    ScanCase{INT32_MAX, 1, 65436},  // 214748364700 modulo 65536
                    ScanCase{1, 65535, 0}));        // 0.0015 truncated

// P = floor(r x h x v / 100), low 32 bits; Q = floor(c / (h x v)).
TEST(EditorQuotients, WorkedFigures) {
    EXPECT_EQ(pixelClockQuotient(6000, 800, 525), 25200000u);
    EXPECT_EQ(pixelClockQuotient(7320, 1344, 806), 79294924u);
    EXPECT_EQ(pixelClockQuotient(7119, 2160, 1250), 192213000u);
    EXPECT_EQ(pixelClockQuotient(7000, 800, 525), 29400000u);
    EXPECT_EQ(refreshQuotient(25175000, 800, 525), 59u);
    EXPECT_EQ(refreshQuotient(25200000, 800, 525), 60u);
}

TEST(EditorQuotients, ZeroTotalsGiveZero) {
    EXPECT_EQ(refreshQuotient(25175000, 0, 525), 0u);
    EXPECT_EQ(refreshQuotient(25175000, 800, 0), 0u);
    EXPECT_EQ(pixelClockQuotient(6000, 0, 525), 0u);
    EXPECT_EQ(pixelClockQuotient(6000, 800, 0), 0u);
}

// A deterministic spread over the whole range of every argument, with the edges.
struct Spread {
    uint32_t state = 12345;
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state;
    }
};

TEST(EditorQuotients, MatchExact64BitArithmetic) {
    Spread spread;
    const uint16_t edges[] = {1, 2, 99, 100, 101, 255, 256, 32767, 32768, 65534, 65535};
    auto check = [](uint16_t r, uint16_t h, uint16_t v, uint32_t c) {
        uint64_t product = static_cast<uint64_t>(r) * h * v;
        ASSERT_EQ(pixelClockQuotient(r, h, v), static_cast<uint32_t>(product / 100))
            << r << " " << h << " " << v;
        uint32_t frame = static_cast<uint32_t>(h) * v;
        ASSERT_EQ(refreshQuotient(c, h, v), frame == 0 ? 0 : c / frame)
            << c << " " << h << " " << v;
    };
    for (uint16_t r : edges) {
        for (uint16_t h : edges) {
            for (uint16_t v : edges) {
                check(r, h, v, 0xFFFFFFFFu - r);
            }
        }
    }
    for (int i = 0; i < 200000; ++i) {
        uint32_t a = spread.next();
        uint32_t b = spread.next();
        check(static_cast<uint16_t>(a), static_cast<uint16_t>(a >> 16), static_cast<uint16_t>(b),
              spread.next());
    }
}

#if LDBL_MANT_DIG == 64
// The reference: the two steps in the host's x87 extended format, rounding to nearest even.
uint16_t extendedReference(int32_t scanRate, uint16_t verticalTotal) {
    volatile long double quotient = static_cast<long double>(scanRate) / verticalTotal;
    volatile long double scaled = quotient * 100.0L;
    return static_cast<uint16_t>(static_cast<int64_t>(scaled));
}
#endif

TEST(ScanRefreshSweep, EqualsX87ExtendedPrecision) {
#if LDBL_MANT_DIG == 64
    uint64_t compared = 0;
    // Every answer a user might give, against every total that a mode can have.
    for (int32_t answer = -20; answer <= 300; answer += 3) {
        const int32_t scanRate = (answer - 5) * 1000;
        for (uint32_t v = 1; v <= 65535; v += (v < 2100 ? 1 : 97)) {
            ASSERT_EQ(scanRefreshRate(scanRate, static_cast<uint16_t>(v)),
                      extendedReference(scanRate, static_cast<uint16_t>(v)))
                << scanRate << " / " << v;
            ++compared;
        }
    }
    // Scan rates whose quotient x 100 is whole but whose quotient is not (89000 / 1250 = 71.2):
    // there the two roundings decide on which side of the whole number the result falls.
    for (uint32_t v = 2; v <= 4096; ++v) {
        uint32_t common = 1;
        for (uint32_t d : {100u, 50u, 25u, 20u, 10u, 5u, 4u, 2u}) {
            if (v % d == 0) {
                common = d;
                break;
            }
        }
        if (common == 1) {
            continue;
        }
        for (uint32_t j = 1; j <= 300; ++j) {
            if (j % common == 0) {
                continue;
            }
            const int32_t scanRate = static_cast<int32_t>(j * (v / common));
            for (int32_t signedRate : {scanRate, -scanRate}) {
                ASSERT_EQ(scanRefreshRate(signedRate, static_cast<uint16_t>(v)),
                          extendedReference(signedRate, static_cast<uint16_t>(v)))
                    << signedRate << " / " << v;
                ++compared;
            }
        }
    }
    // Arbitrary 32-bit scan rates.
    Spread spread;
    for (int i = 0; i < 300000; ++i) {
        const int32_t scanRate = static_cast<int32_t>(spread.next());
        const uint16_t v = static_cast<uint16_t>(spread.next() | 1);
        ASSERT_EQ(scanRefreshRate(scanRate, v), extendedReference(scanRate, v))
            << scanRate << " / " << v;
        ++compared;
    }
    RecordProperty("compared", static_cast<int>(compared));
#else
    GTEST_SKIP() << "long double is not the x87 extended format here";
#endif
}

}  // namespace
