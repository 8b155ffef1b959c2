/*
 * Checks conversion between float and 16-bit half patterns in both directions. An exhaustive round
 * trip comes first, then rounding around midpoints, then chosen limits. The midpoint test builds
 * its inputs with HalfBitsToFloat, so it relies on the decoding that the round trip exercises.
 * Where the compiler has its own half type, pseudo-random floats are compared with that as well.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/Half.h"

using namespace halvora::engine::core;

TEST(HalfPrecision, EveryHalfReadsBackToItself) {
    // The counter is wider than 16 bits because a uint16_t would wrap to 0 before reaching 65536
    // and the loop would never end.
    for (uint32_t bits = 0; bits < 65536; ++bits) {
        const auto h = static_cast<uint16_t>(bits);
        const float f = HalfBitsToFloat(h);
        if (std::isnan(f)) {
            // NaN is unequal even to itself, so the test asks only that it stays NaN, not that its
            // bits survive.
            EXPECT_TRUE(std::isnan(HalfBitsToFloat(FloatToHalfBits(f)))) << bits;
        } else {
            EXPECT_EQ(FloatToHalfBits(f), h) << bits;
        }
    }
}

TEST(HalfPrecision, MidpointsRoundToEven) {
    // Between two neighbouring finite halves the exact midpoint goes to the one with an even last
    // bit; anything just off the midpoint goes to the nearer one.
    for (uint16_t h = 0; h < 0x7BFF; ++h) {
        // The loop ends before 0x7BFF, the largest finite half, so h + 1 is still finite.
        const float low = HalfBitsToFloat(h), high = HalfBitsToFloat(static_cast<uint16_t>(h + 1));
        const float mid = low + (high - low) / 2;  // exact in float
        // For h = 1 the tie goes up to 2; for h = 2 it goes down to 2 again.
        const uint16_t even = (h & 1) ? static_cast<uint16_t>(h + 1) : h;
        EXPECT_EQ(FloatToHalfBits(mid), even) << h;
        EXPECT_EQ(FloatToHalfBits(std::nextafter(mid, 0.0f)), h) << h;
        EXPECT_EQ(FloatToHalfBits(std::nextafter(mid, 1e9f)), static_cast<uint16_t>(h + 1)) << h;
        EXPECT_EQ(FloatToHalfBits(-mid), static_cast<uint16_t>(even | 0x8000)) << h;
    }
}

TEST(HalfPrecision, LimitsAndSpecialValues) {
    EXPECT_EQ(FloatToHalfBits(65504.0f), 0x7BFF);
    EXPECT_EQ(FloatToHalfBits(65519.0f), 0x7BFF);
    // Halves near the top are 32 apart, so 65520 is the tie between 65504 and 65536. 0x7BFF is
    // odd, so the tie goes up, which is infinity.
    EXPECT_EQ(FloatToHalfBits(65520.0f), 0x7C00);
    EXPECT_EQ(FloatToHalfBits(std::numeric_limits<float>::infinity()), 0x7C00);
    EXPECT_EQ(FloatToHalfBits(-1e30f), 0xFC00);
    EXPECT_EQ(FloatToHalfBits(std::ldexp(1.0f, -25)), 0x0000);       // tie between 0 and the smallest: even
    EXPECT_EQ(FloatToHalfBits(std::ldexp(1.5f, -25)), 0x0001);
    EXPECT_EQ(FloatToHalfBits(std::ldexp(1.0f, -14)), 0x0400);       // smallest normal
    EXPECT_EQ(FloatToHalfBits(-0.0f), 0x8000);
    EXPECT_TRUE(std::isnan(static_cast<float>(Half(std::numeric_limits<float>::quiet_NaN()))));
    EXPECT_EQ(static_cast<float>(Half(0.333333f)), HalfBitsToFloat(0x3555));
}

#if defined(__FLT16_MAX__) && !defined(__clang__)
TEST(HalfPrecision, AgreesWithTheCompilersHalfType) {
    // Where the compiler has _Float16, its conversions are an independent oracle.
    uint32_t state = 12345;
    for (int i = 0; i < 200000; ++i) {
        state = state * 1664525u + 1013904223u;
        float f;
        const uint32_t bits = state;
        // Copying raw bits spreads the inputs over all float exponents, including values that
        // overflow or underflow a half.
        std::memcpy(&f, &bits, sizeof f);
        if (std::isnan(f)) continue;
        const _Float16 reference = static_cast<_Float16>(f);
        uint16_t referenceBits;
        std::memcpy(&referenceBits, &reference, sizeof referenceBits);
        EXPECT_EQ(FloatToHalfBits(f), referenceBits) << f;
    }
}
#endif
