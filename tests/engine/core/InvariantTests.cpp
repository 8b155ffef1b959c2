/*
 * Checks number parsing and formatting that must give the same text whatever locale the process
 * runs in. The tables pair inputs with exact expected results, and an empty optional stands for
 * rejected text. Shortest formatting is also fed back through ParseDouble, which ties the two
 * halves together. A global test environment can switch the locale before the tests run, so the
 * same expectations can be repeated under a comma-decimal locale.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/Invariant.h"

using namespace halvora::engine::core;

namespace {
// Under ORVELLA_SET_LOCALE the process adopts the environment's locale, as the application does.
struct LocaleFromEnvironment : ::testing::Environment {
    void SetUp() override {
        if (std::getenv("ORVELLA_SET_LOCALE")) {
            // setlocale returns null when the requested locale is not installed; the assertion
            // stops that from passing as a run under the default locale.
            ASSERT_NE(std::setlocale(LC_ALL, ""), nullptr);
        }
    }
};
// GoogleTest takes ownership of the environment, so it must not be deleted here. The variable
// exists only to make the registration happen during static initialization, before the tests
// start.
const auto* const kLocale = ::testing::AddGlobalTestEnvironment(new LocaleFromEnvironment);
}  // namespace

TEST(InvariantParse, Integers) {
    struct Case { const char* text; std::optional<int64_t> int64; std::optional<int32_t> int32; };
    // Surrounding white space and one sign are accepted, but the whole remaining text must be
    // digits. Out-of-range values are refused, not wrapped or clamped: 2147483648 fits int64 but
    // gives no int32, and 9223372036854775808 gives neither.
    const Case cases[] = {
        {"42", 42, 42}, {"  -7 ", -7, -7}, {"+3", 3, 3}, {"\t16\n", 16, 16},
        {"2147483647", 2147483647, 2147483647}, {"-2147483648", -2147483648LL, INT32_MIN},
        {"2147483648", 2147483648LL, std::nullopt}, {"-9223372036854775808", INT64_MIN, std::nullopt},
        {"9223372036854775808", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt}, {"-", std::nullopt, std::nullopt}, {"1.0", std::nullopt, std::nullopt},
        {"1e3", std::nullopt, std::nullopt}, {"1,000", std::nullopt, std::nullopt}, {"0x10", std::nullopt, std::nullopt},
        {"--1", std::nullopt, std::nullopt}, {"1 2", std::nullopt, std::nullopt}, {"abc", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseInt64(c.text), c.int64) << c.text;
        EXPECT_EQ(ParseInt32(c.text), c.int32) << c.text;
    }
}

TEST(InvariantParse, Doubles) {
    struct Case { const char* text; std::optional<double> value; };
    const double inf = std::numeric_limits<double>::infinity();
    // Unlike the integers, doubles do not fail on range: 1e400 becomes infinity and 1e-400 becomes
    // zero. A comma is refused both as decimal and as group separator, and infinity is accepted
    // only when spelled out.
    const Case cases[] = {
        {"1.5", 1.5}, {" -2.25e3 ", -2250.0}, {"+.5", 0.5}, {"3.", 3.0}, {"1E-3", 0.001},
        {"0.1", 0.1}, {"1e400", inf}, {"-1e400", -inf}, {"1e-400", 0.0}, {"Infinity", inf},
        {"-infinity", -inf}, {"1,5", std::nullopt}, {"1.000,5", std::nullopt}, {"", std::nullopt},
        {"e5", std::nullopt}, {"1e", std::nullopt}, {"inf", std::nullopt}, {"0x1p3", std::nullopt},
        {"1.2.3", std::nullopt}, {"abc", std::nullopt}, {".", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseDouble(c.text), c.value) << c.text;
    // NaN stays out of the table because an equality check against it would fail even for a
    // correct result.
    auto nan = ParseDouble("NaN");
    ASSERT_TRUE(nan.has_value());
    EXPECT_TRUE(std::isnan(*nan));
}

TEST(InvariantFormat, ShortestRoundTrip) {
    struct Case { double value; const char* text; };
    // Plain digits run from 0.0001 up to 1e14; 0.00001 and 1e15 already take an exponent, which
    // has a sign and at least two digits.
    const Case cases[] = {
        {0.1, "0.1"}, {1.0, "1"}, {-2.5, "-2.5"}, {100.0, "100"}, {1e14, "100000000000000"},
        {1e15, "1E+15"}, {1.2345678901234568e17, "1.2345678901234568E+17"}, {0.0001, "0.0001"},
        {0.00001, "1E-05"}, {1.5e-7, "1.5E-07"}, {1e100, "1E+100"}, {0.0, "0"},
        {123.456, "123.456"}, {1.0 / 3.0, "0.3333333333333333"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatShortest(c.value), c.text);
        // The text must be long enough to read back as exactly the same double, not merely a close
        // one.
        EXPECT_EQ(ParseDouble(FormatShortest(c.value)), c.value) << c.text;
    }
    EXPECT_EQ(FormatShortest(std::numeric_limits<double>::quiet_NaN()), "NaN");
}

TEST(InvariantFormat, FixedRoundsHalfAwayFromZeroOnExactValue) {
    // The fields are decimal separator, group separator and minus sign, in that order, as
    // 1.234.567,89 below shows.
    NumberCulture german{",", ".", "-"};
    struct Case { double value; int decimals; const NumberCulture* culture; bool grouped; const char* text; };
    // Grouping has to follow rounding: 999.995 carries to 1000.00, which gains a separator that
    // the unrounded integer part would not need.
    const Case cases[] = {
        {0.125, 2, &NumberCulture::Invariant(), false, "0.13"},     // exact tie: away from zero
        {2.5, 0, &NumberCulture::Invariant(), false, "3"},
        {-2.5, 0, &NumberCulture::Invariant(), false, "-3"},
        {1.005, 2, &NumberCulture::Invariant(), false, "1.00"},     // 1.005 is stored just below
        {-0.001, 2, &NumberCulture::Invariant(), false, "0.00"},    // no negative zero
        {1234567.891, 2, &german, true, "1.234.567,89"},
        {999.995, 2, &NumberCulture::Invariant(), true, "1,000.00"},  // stored just above: carries
        {9.999, 2, &NumberCulture::Invariant(), true, "10.00"},
        {1234.0, 0, &NumberCulture::Invariant(), true, "1,234"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatFixed(c.value, c.decimals, *c.culture, c.grouped), c.text) << c.value;
    EXPECT_EQ(FormatTrimmed(1.5, 2), "1.5");
    // Trimming drops trailing zeros after rounding, and the decimal separator too when no decimals
    // remain.
    EXPECT_EQ(FormatTrimmed(2.0, 2), "2");
    EXPECT_EQ(FormatTrimmed(0.125, 2, german), "0,13");
}
