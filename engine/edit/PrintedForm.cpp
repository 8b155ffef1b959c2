#include "engine/edit/PrintedForm.h"

#include "core/Invariant.h"
#include "core/NumberFormat.h"

namespace halvora::engine::edit {

std::string CultureNumber(double value) {
    const std::string invariant = core::FormatShortest(value);
    const auto culture = core::NumberFormat::Current();
    std::string text;
    text.reserve(invariant.size() + 2);
    for (size_t i = 0; i < invariant.size(); ++i) {
        const char c = invariant[i];
        // The exponent's sign ("1E+20", "1E-05") stays as written; only a leading minus is the
        // culture's negative sign.
        if (c == '.') text += culture->Numbers.DecimalSeparator;
        else if (c == '-' && i == 0) text += culture->Numbers.NegativeSign;
        else text += c;
    }
    return text;
}

PrintedForm& PrintedForm::Add(std::string_view name, std::string_view value) {
    if (!first_) text_ += ", ";
    first_ = false;
    text_ += name;
    text_ += " = ";
    text_ += value;
    return *this;
}

}  // namespace halvora::engine::edit
