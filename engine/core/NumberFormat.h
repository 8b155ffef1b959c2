#pragma once
// Numbers shown to users, in the user's culture: the custom patterns ("0.0", "0.##", "#,##0",
// "+0.0;-0.0;0", "0%") and the standard ones ("N0", "F2", "P0"). Every pattern rounds half away
// from zero on the exact binary value, unlike printf. Never used for files (see Invariant.h).
#include <memory>
#include <string>
#include <string_view>

#include "core/Invariant.h"

namespace halvora::engine::core {

// A culture's separators plus where its percent sign goes.
struct FormatCulture {
    NumberCulture Numbers;
    std::string PercentSymbol = "%";
    // 0 "n %", 1 "n%", 2 "%n", 3 "% n".
    int PercentPositivePattern = 0;
    // 0 "-n %", 1 "-n%", 2 "-%n", 3 "%-n", 4 "%n-", 5 "n-%", 6 "n%-", 7 "-% n", 8 "n %-", 9 "% n-",
    // 10 "% -n", 11 "n- %".
    int PercentNegativePattern = 0;

    bool operator==(const FormatCulture&) const = default;

    // Full stop, comma groups, "n %".
    static const FormatCulture& Invariant();
    // Full stop, comma groups, "n%": the usual English desktop culture.
    static FormatCulture English();
    // Decimal comma, full-stop groups, "n %".
    static FormatCulture German();
};

class NumberFormat {
public:
    // Formats value with a custom or standard pattern. Custom patterns: '0' and '#' digit
    // placeholders, the first '.' as decimal point, ',' between integer placeholders for groups,
    // '%' (value × 100, the culture's symbol), quoted text and backslash escapes as literals, and
    // up to three sections "positive;negative;zero". Literal text keeps its place before or after
    // the digits. Standard patterns: a letter N, F or P with an optional precision (default 2).
    static std::string Format(double value, std::string_view pattern, const FormatCulture& culture);
    // The same in the current culture.
    static std::string Format(double value, std::string_view pattern);

    // The culture user-facing texts use; English until the application sets the user's one.
    // Safe to read and set from any thread.
    static std::shared_ptr<const FormatCulture> Current();
    static void SetCurrent(FormatCulture culture);
};

// Sets the current culture for a scope and puts the previous one back (tests, tools).
class ScopedCulture {
public:
    explicit ScopedCulture(FormatCulture culture) : previous_(NumberFormat::Current()) {
        NumberFormat::SetCurrent(std::move(culture));
    }
    ~ScopedCulture() { NumberFormat::SetCurrent(*previous_); }
    ScopedCulture(const ScopedCulture&) = delete;
    ScopedCulture& operator=(const ScopedCulture&) = delete;

private:
    std::shared_ptr<const FormatCulture> previous_;
};

}  // namespace halvora::engine::core
