// The editor's display formats: the patterns of its read-outs in the English number format.
#include <gtest/gtest.h>

#include "app/edit/EditorFormat.h"
#include "core/NumberFormat.h"

using halvora::app::EditorFormat;

namespace {

// Each row formats one value with one pattern, and a pattern may hold up to three parts, for
// positive, negative and zero values.
TEST(EditorFormat, ReadOutPatterns) {
    halvora::engine::core::ScopedCulture english(halvora::engine::core::FormatCulture::English());
    // The part follows the rounded value: 0.004 is 0.4%, rounds to nothing and shows "0%" rather
    // than "+0%", and -0.3 shows "0°" without a minus.
    const struct {
        double Value;
        const char* Format;
        const char* Shown;
    } cases[] = {
        {0.5, "{0:0.00}", "0.50"},
        {0.25, "{0:P0}", "25%"},
        {0.05, "{0:+0%;-0%;0%}", "+5%"},
        {-0.1, "{0:+0%;-0%;0%}", "-10%"},
        {0.004, "{0:+0%;-0%;0%}", "0%"},
        {0.0, "{0:+0.00;-0.00;0}", "0"},
        {-0.3, "{0:+0;-0;0}°", "0°"},
        {2.5, "{0:+0.0;-0.0;0.0}°", "+2.5°"},
        {12, "{0:0}%", "12%"},
        {3, "{0}", "3"},
        {1234.5, "{0:0.0}", "1234.5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EditorFormat::show(c.Value, QString::fromUtf8(c.Format)), QString::fromUtf8(c.Shown)) << c.Format;
}

}  // namespace

#include "app/edit/EditorViewModel.h"

namespace {

using halvora::app::EditorViewModel;

// Fifteen degrees make an hour, so 10.6847° is 42.7 minutes and shows 43m.
TEST(EditorSkyTexts, RightAscensionDeclinationAndField) {
    halvora::engine::core::ScopedCulture english(halvora::engine::core::FormatCulture::English());
    // Rounding up to 24h has to wrap round to 0h.
    EXPECT_EQ(EditorViewModel::RaText(359.999), QStringLiteral("RA 0h 00m"));
    EXPECT_EQ(EditorViewModel::RaText(10.6847), QStringLiteral("RA 0h 43m"));
    EXPECT_EQ(EditorViewModel::RaText(-15), QStringLiteral("RA 23h 00m"));
    // The minus must survive although the whole degrees are zero. The escape takes exactly four
    // hex digits, so the 0 after it is the degree figure.
    EXPECT_EQ(EditorViewModel::DecText(-0.2), QString::fromUtf8("Dec \u22120° 12′"));
    EXPECT_EQ(EditorViewModel::DecText(41.269), QStringLiteral("Dec +41° 16′"));
    // 59.994 minutes round to 60, which must carry into the degrees.
    EXPECT_EQ(EditorViewModel::DecText(29.9999), QStringLiteral("Dec +30° 00′"));
    EXPECT_EQ(EditorViewModel::FovText(0.5), QStringLiteral("30′"));
    EXPECT_EQ(EditorViewModel::FovText(1.234), QStringLiteral("1.23°"));
    EXPECT_EQ(EditorViewModel::FovText(2), QStringLiteral("2.0°"));
}

}  // namespace
