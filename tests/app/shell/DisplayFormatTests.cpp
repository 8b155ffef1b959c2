// The display formats of the windows' read-outs in the English number format, and the user's
// culture the application hands the engine.
#include <gtest/gtest.h>

#include <QLocale>

#include "shell/App.h"
#include "shell/DisplayFormat.h"
#include "shell/UserCulture.h"
#include "core/NumberFormat.h"

using halvora::app::DisplayFormat;

namespace {

TEST(DisplayFormat, ReadOutPatterns) {
    // Pins the culture for this test, because the decimal separator in the read-outs comes from
    // the engine's current culture.
    halvora::engine::core::ScopedCulture english(halvora::engine::core::FormatCulture::English());
    // Three sections separated by semicolons serve positive, negative and zero values. A value
    // that rounds to zero takes the zero section: 0.004 is 0.4%, shown as "0%" and not "+0%", and
    // -0.3 gives "0°". A percent sign inside the braces multiplies by 100; outside them it is
    // plain text, so 12 stays 12.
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
        EXPECT_EQ(DisplayFormat::show(c.Value, QString::fromUtf8(c.Format)), QString::fromUtf8(c.Shown)) << c.Format;
}

}  // namespace

namespace halvora::app {
namespace {

using engine::core::NumberFormat;

// The separators and minus sign the engine takes from a locale write numbers as Qt's own
// formatting of that locale does.
TEST(UserCulture, SeparatorsFollowTheLocale) {
    const QLocale locales[] = {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German, QLocale::Germany),
                               QLocale(QLocale::French, QLocale::France), QLocale(QLocale::German, QLocale::Switzerland),
                               QLocale(QLocale::Russian, QLocale::Russia), QLocale::c()};
    for (const QLocale& locale : locales)
        for (const double value : {1234567.25, -0.5, 12.0}) {
            // The C locale leaves out group separators by default, while the pattern asks for
            // them. Resetting the options on a copy makes Qt group the digits as well, so the two
            // texts can be compared.
            QLocale grouped = locale;
            grouped.setNumberOptions(QLocale::DefaultNumberOptions);
            EXPECT_EQ(QString::fromStdString(NumberFormat::Format(value, "#,##0.00", UserCulture::Of(locale))),
                      grouped.toString(value, 'f', 2))
                << locale.name().toStdString() << " " << value;
        }
}

TEST(UserCulture, PercentSignGoesWhereTheLanguageWritesIt) {
    // P1 multiplies by 100 and keeps one decimal, so 0.255 becomes 25.5. In Turkish the percent
    // sign comes before the digits but after the minus sign.
    const struct {
        QLocale Locale;
        double Value;
        const char* Shown;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), 0.255, "25.5%"},
        {QLocale(QLocale::English, QLocale::UnitedStates), -0.255, "-25.5%"},
        {QLocale(QLocale::German, QLocale::Germany), 0.255, "25,5 %"},
        {QLocale(QLocale::German, QLocale::Germany), -0.255, "-25,5 %"},
        {QLocale(QLocale::Turkish, QLocale::Turkey), 0.255, "%25,5"},
        {QLocale(QLocale::Turkish, QLocale::Turkey), -0.255, "-%25,5"},
        {QLocale(QLocale::Italian, QLocale::Italy), 0.255, "25,5%"},
        {QLocale::c(), 0.255, "25.5%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NumberFormat::Format(c.Value, "P1", UserCulture::Of(c.Locale)), c.Shown) << c.Shown;
}

// The started application formats the engine's texts in the user's culture, not in English.
TEST(UserCulture, TheStartedApplicationUsesTheUsersCulture) {
    // Start switches the engine's current culture. This guard puts the earlier one back when the
    // test ends.
    const engine::core::ScopedCulture restore(engine::core::FormatCulture::English());
    const QLocale before;
    // Set before Start, which takes the user's culture from the default locale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    {
        App app;
        ASSERT_TRUE(app.Start());
        EXPECT_EQ(NumberFormat::Current()->Numbers.DecimalSeparator, ",");
        EXPECT_EQ(DisplayFormat::show(0.25, QStringLiteral("{0:P0}")), QStringLiteral("25 %"));
        EXPECT_EQ(DisplayFormat::number(2.5, QStringLiteral("0.##")), QStringLiteral("2,5"));
    }
    // The inner block has ended by now, so the application is gone before the default locale
    // changes back.
    QLocale::setDefault(before);
}

}  // namespace
}  // namespace halvora::app
