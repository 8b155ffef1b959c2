// The editor's sky texts (right ascension, declination and field) in the English number format.
#include <gtest/gtest.h>

#include "core/NumberFormat.h"
#include "app/edit/EditorViewModel.h"

namespace {

using halvora::app::EditorViewModel;

TEST(EditorSkyTexts, RightAscensionDeclinationAndField) {
    halvora::engine::core::ScopedCulture english(halvora::engine::core::FormatCulture::English());
    // 359.999° is 23.9999 h, which rounds up to 24h 00m and has to wrap to 0h; 10.6847° is 42.7
    // minutes of time and reads 43m.
    EXPECT_EQ(EditorViewModel::RaText(359.999), QStringLiteral("RA 0h 00m"));
    EXPECT_EQ(EditorViewModel::RaText(10.6847), QStringLiteral("RA 0h 43m"));
    EXPECT_EQ(EditorViewModel::RaText(-15), QStringLiteral("RA 23h 00m"));
    // The whole degrees are 0 here, so the minus has to come from the value itself.
    EXPECT_EQ(EditorViewModel::DecText(-0.2), QString::fromUtf8("Dec \u22120° 12′"));
    EXPECT_EQ(EditorViewModel::DecText(41.269), QStringLiteral("Dec +41° 16′"));
    // 59.994′ rounds to 60′ and carries into the degrees.
    EXPECT_EQ(EditorViewModel::DecText(29.9999), QStringLiteral("Dec +30° 00′"));
    // Below one degree the field is in arcminutes: 0.5 × 60 = 30.
    EXPECT_EQ(EditorViewModel::FovText(0.5), QStringLiteral("30′"));
    EXPECT_EQ(EditorViewModel::FovText(1.234), QStringLiteral("1.23°"));
    EXPECT_EQ(EditorViewModel::FovText(2), QStringLiteral("2.0°"));
}

}  // namespace
