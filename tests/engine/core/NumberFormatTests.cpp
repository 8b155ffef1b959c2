/*
 * Checks that a double and a pattern give the expected text under a given culture. One table runs
 * each pattern through English and German, and further tests step through the percent layouts and
 * the values that ignore the pattern. The last test covers the overload without a culture
 * argument, which reads a current culture shared by the process. That test expects English to be
 * current when it starts, so a culture left changed by another test would break it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "core/NumberFormat.h"

namespace halvora::engine::core {
namespace {

// One value and pattern with its text in both cultures. In patterns with sections split by
// semicolons, the section is chosen after rounding: 0.01 under +0.0;-0.0;0 rounds to zero and
// prints 0. The negative section supplies its own minus, so none is added. P and a bare percent
// sign multiply by 100, while an escaped one is plain text: 2.5 gives 3%.
struct Case {
    double Value;
    const char* Pattern;
    const char* English;
    const char* German;
};

// Expectations follow the customary desktop meaning of each pattern; ties are exact binary
// values (x.5, x.25, x.125) so that half-away-from-zero is what is tested, not binary noise.
const Case kCases[] = {
    {2.5, "0", "3", "3"},
    {-2.5, "0", "-3", "-3"},
    {3.5, "0", "4", "4"},
    {1.25, "0.0", "1.3", "1,3"},
    {-1.25, "0.0", "-1.3", "-1,3"},
    {1.05, "0.0", "1.1", "1,1"},  // 1.05 is slightly above in binary
    {1.15, "0.0", "1.1", "1,1"},  // 1.15 is slightly below in binary
    {0.04, "0.0", "0.0", "0,0"},
    {-0.04, "0.0", "0.0", "0,0"},  // no minus on a value that rounds to zero
    {1.125, "0.00", "1.13", "1,13"},
    {3.4, "0.#", "3.4", "3,4"},
    {3.0, "0.#", "3", "3"},
    {0.12, "0.##", "0.12", "0,12"},
    {0.1, "0.##", "0.1", "0,1"},
    {2.0, "0.##", "2", "2"},
    {1234567.5, "N0", "1,234,568", "1.234.568"},
    {-1234.5, "N1", "-1,234.5", "-1.234,5"},
    {1234.5, "N", "1,234.50", "1.234,50"},
    {1234.5, "F1", "1234.5", "1234,5"},
    {0.4, "P0", "40%", "40 %"},
    {0.293, "P0", "29%", "29 %"},
    {0.125, "P1", "12.5%", "12,5 %"},
    {-0.125, "P0", "-13%", "-13 %"},
    {0.005, "P0", "1%", "1 %"},  // 0.005 is slightly above in binary: 0.5000000000000000104…%
    {12.5, "0%", "1250%", "1250%"},
    {1.25, "+0.0;-0.0;0", "+1.3", "+1,3"},
    {-1.25, "+0.0;-0.0;0", "-1.3", "-1,3"},
    {0.0, "+0.0;-0.0;0", "0", "0"},
    {0.01, "+0.0;-0.0;0", "0", "0"},  // rounds to zero: the zero section
    {-0.04, "+0.0;-0.0", "+0.0", "+0,0"},  // rounds to zero, no zero section: the first section
    {-0.000001, "+0.00000;-0.00000", "+0.00000", "+0,00000"},
    {-0.25, "+0.00000;-0.00000", "-0.25000", "-0,25000"},
    {1234567.0, "#,##0", "1,234,567", "1.234.567"},
    {7.0, "00", "07", "07"},
    {0.5, "#", "1", "1"},
    {0.4, "#", "", ""},
    {2.5, "'x='0' px'", "x=3 px", "x=3 px"},
    {2.5, "0\\%", "3%", "3%"},
};

TEST(NumberFormat, PatternsInEnglishAndGermanCultures) {
    const FormatCulture english = FormatCulture::English();
    const FormatCulture german = FormatCulture::German();
    for (const Case& c : kCases) {
        // The trace names the pattern and value in a failure, since the assertions alone would not
        // tell which row failed.
        SCOPED_TRACE(std::string(c.Pattern) + " on " + std::to_string(c.Value));
        EXPECT_EQ(NumberFormat::Format(c.Value, c.Pattern, english), c.English);
        EXPECT_EQ(NumberFormat::Format(c.Value, c.Pattern, german), c.German);
    }
}

TEST(NumberFormat, PercentPatternsOfTheCulture) {
    // A copy, so changing its pattern numbers below leaves the English culture itself alone.
    FormatCulture c = FormatCulture::English();
    // The position in each array is the pattern number, so the order of the entries is the
    // expectation and must not be rearranged.
    const char* positive[] = {"29 %", "29%", "%29", "% 29"};
    for (int p = 0; p < 4; ++p) {
        c.PercentPositivePattern = p;
        EXPECT_EQ(NumberFormat::Format(0.29, "P0", c), positive[p]) << p;
    }
    const char* negative[] = {"-29 %", "-29%", "-%29", "%-29", "%29-", "29-%",
                              "29%-",  "-% 29", "29 %-", "% 29-", "% -29", "29- %"};
    for (int p = 0; p < 12; ++p) {
        c.PercentNegativePattern = p;
        EXPECT_EQ(NumberFormat::Format(-0.29, "P0", c), negative[p]) << p;
    }
    EXPECT_EQ(NumberFormat::Format(0.29, "P0", FormatCulture::Invariant()), "29 %");
}

TEST(NumberFormat, SpecialValues) {
    const FormatCulture& c = FormatCulture::Invariant();
    EXPECT_EQ(NumberFormat::Format(std::nan(""), "0.0", c), "NaN");
    // Infinity and NaN bypass the pattern, so P0 adds no percent sign here.
    EXPECT_EQ(NumberFormat::Format(INFINITY, "P0", c), "Infinity");
    EXPECT_EQ(NumberFormat::Format(-INFINITY, "0", c), "-Infinity");
    // Large values keep every integer digit.
    EXPECT_EQ(NumberFormat::Format(1e20, "0", c), "100000000000000000000");
}

TEST(NumberFormat, CurrentCultureIsScopedAndSharedAcrossThreads) {
    EXPECT_EQ(*NumberFormat::Current(), FormatCulture::English());
    {
        // The German culture holds until the end of this block, then the former one returns, as
        // the final check confirms.
        ScopedCulture german(FormatCulture::German());
        std::string fromWorker;
        // The worker sets no culture itself, so getting a comma shows that the current culture is
        // not kept per thread.
        std::thread worker([&] { fromWorker = NumberFormat::Format(1.25, "0.0"); });
        // Joining first makes fromWorker safe to read and keeps the worker inside the German
        // scope.
        worker.join();
        EXPECT_EQ(fromWorker, "1,3");
        EXPECT_EQ(NumberFormat::Format(0.4, "P0"), "40 %");
    }
    EXPECT_EQ(NumberFormat::Format(1.25, "0.0"), "1.3");
}

}  // namespace
}  // namespace halvora::engine::core
