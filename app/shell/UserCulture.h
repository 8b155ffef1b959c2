#pragma once
// The engine formats the numbers it shows users (tooltips, reasons, version texts) in its current
// culture; the application hands it the user's one, taken from the system's locale.
#include <QLocale>

#include "core/NumberFormat.h"

namespace halvora::app {

class UserCulture {
public:
    // Separators, minus sign and percent sign of the locale, and where its percent sign goes.
    static engine::core::FormatCulture Of(const QLocale& locale);
    // Makes the default locale (the system's unless a test set another) the engine's current culture.
    static void Install();
};

}  // namespace halvora::app
