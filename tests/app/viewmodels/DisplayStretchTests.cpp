// The stretch sliders' texts and the white point's scale.
#include <gtest/gtest.h>

#include <cmath>

#include "viewmodels/DisplayStretch.h"

namespace halvora::app {
namespace {

TEST(DisplayStretchTest, Texts) {
    struct Case {
        double value;
        const char* strength;
        const char* black;
        const char* white;
    };
    // Each value goes through all three formatters. White follows 10^(3v − 3), so -2.8 gives about
    // 10^−11.4 and prints as 0 %, while 0.999 already reads "max". Zero black carries no plus
    // sign.
    const Case table[] = {
        {0.1, "10 %", "+0.1 σ", "0.2 %"},  // 10^−2.7 = 0.0020
        {0.5, "50 %", "+0.5 σ", "3.2 %"},  // 10^−1.5 = 0.0316
        {0.0, "0 %", "0.0 σ", "0.1 %"},
        {1.5, "150 %", "+1.5 σ", "max"},
        {-2.8, "-280 %", "-2.8 σ", "0 %"},
        {0.999, "100 %", "+1.0 σ", "max"},
    };
    for (const Case& c : table) {
        EXPECT_EQ(DisplayStretch::StrengthText(c.value), QString::fromUtf8(c.strength)) << c.value;
        EXPECT_EQ(DisplayStretch::BlackText(c.value), QString::fromUtf8(c.black)) << c.value;
        EXPECT_EQ(DisplayStretch::WhiteText(c.value), QString::fromUtf8(c.white)) << c.value;
    }
}

TEST(DisplayStretchTest, WhiteFractionAndAuto) {
    EXPECT_DOUBLE_EQ(DisplayStretch::WhiteFraction(0), 0.001);
    // 3 · 2/3 − 3 = −1, hence a tenth; the tolerance absorbs the rounding of 2/3.
    EXPECT_NEAR(DisplayStretch::WhiteFraction(2.0 / 3), 0.1, 1e-12);
    // The plain power would give about 0.993; the top end snaps to exactly 1.
    EXPECT_EQ(DisplayStretch::WhiteFraction(0.999), 1.0);
    // White counts as automatic slightly below 1, but 0.99 is too low; a strength of 0.11 alone
    // also ends it.
    EXPECT_TRUE(DisplayStretch::IsAuto(0.1, -2.8, 0.9995));
    EXPECT_FALSE(DisplayStretch::IsAuto(0.1, -2.8, 0.99));
    EXPECT_FALSE(DisplayStretch::IsAuto(0.11, -2.8, 1));
}

}  // namespace
}  // namespace halvora::app
