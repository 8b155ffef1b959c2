/*
 * Turns a Qt locale into the number culture of the engine. Of takes separators and signs straight
 * from the locale and chooses the percent patterns by language, and Install makes the result for
 * the default locale current.
 */
#include "shell/UserCulture.h"

#include <algorithm>
#include <array>

namespace halvora::app {

namespace {

// Qt has no percent pattern. These languages write a space between the number and the sign
// ("25 %"); Turkish puts the sign first ("%25"); the rest write "25%".
constexpr std::array kSpacedPercent{QLocale::German,   QLocale::French,    QLocale::Spanish,  QLocale::Swedish,
                                    QLocale::NorwegianBokmal, QLocale::NorwegianNynorsk, QLocale::Danish,
                                    QLocale::Finnish,  QLocale::Czech,     QLocale::Slovak,   QLocale::Russian,
                                    QLocale::Catalan,  QLocale::Romanian,  QLocale::Slovenian, QLocale::Croatian,
                                    QLocale::Lithuanian};

std::string Utf8(const QString& text) { return text.toStdString(); }

}  // namespace

engine::core::FormatCulture UserCulture::Of(const QLocale& locale) {
    engine::core::FormatCulture culture;
    culture.Numbers.DecimalSeparator = Utf8(locale.decimalPoint());
    culture.Numbers.GroupSeparator = Utf8(locale.groupSeparator());
    culture.Numbers.NegativeSign = Utf8(locale.negativeSign());
    culture.PercentSymbol = Utf8(locale.percent());
    // Only the language decides, not the territory: de_DE and de_AT both get "25 %". A language in
    // neither special case falls to "25%".
    const QLocale::Language language = locale.language();
    if (language == QLocale::Turkish) {
        culture.PercentPositivePattern = 2;  // "%n"
        culture.PercentNegativePattern = 2;  // "-%n"
    } else if (std::find(kSpacedPercent.begin(), kSpacedPercent.end(), language) != kSpacedPercent.end()) {
        culture.PercentPositivePattern = 0;  // "n %"
        culture.PercentNegativePattern = 0;  // "-n %"
    } else {
        culture.PercentPositivePattern = 1;  // "n%"
        culture.PercentNegativePattern = 1;  // "-n%"
    }
    return culture;
}

// QLocale() is read at the moment of the call, so a later QLocale::setDefault changes nothing in
// the engine until Install runs again.
void UserCulture::Install() { engine::core::NumberFormat::SetCurrent(Of(QLocale())); }

}  // namespace halvora::app
