#pragma once
// Culture-free number parsing and formatting. Never strtod/printf here: the application sets
// the process locale, and files must read and write the same everywhere.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace halvora::engine::core {

// Integer style: optional surrounding white space and one leading sign, then decimal digits only.
// Out-of-range values do not parse.
std::optional<int32_t> ParseInt32(std::string_view text);
std::optional<int64_t> ParseInt64(std::string_view text);

// Float style: optional surrounding white space, a leading sign, digits with an optional decimal
// point and exponent; also "NaN", "Infinity" and "∞" (any letter case). No thousands separators.
// Magnitudes past the double range give ±infinity, below it ±0.
std::optional<double> ParseDouble(std::string_view text);

// The shortest text that reads back as the same double, in the customary desktop form:
// fixed notation for decimal exponents -4..14, otherwise "d.dddE+XX" (at least two exponent
// digits). "NaN", "Infinity", "-Infinity" for the special values.
std::string FormatShortest(double value);

// Separators of a culture for formatted numbers shown to users.
struct NumberCulture {
    std::string DecimalSeparator = ".";
    std::string GroupSeparator = ",";
    std::string NegativeSign = "-";
    static const NumberCulture& Invariant();
    bool operator==(const NumberCulture&) const = default;
};

// Fixed notation with exactly `decimals` digits after the separator, rounded half away from zero
// on the exact binary value; `grouped` inserts group separators every three integer digits.
std::string FormatFixed(double value, int decimals, const NumberCulture& culture = NumberCulture::Invariant(),
                        bool grouped = false);

// Inserts `separator` between groups of three digits of a run of integer digits.
std::string GroupDigits(const std::string& integer, const std::string& separator);

// Up to `maxDecimals` digits after the separator, trailing zeros (and a bare separator) removed:
// the custom format "0.##" for maxDecimals 2. Rounded half away from zero.
std::string FormatTrimmed(double value, int maxDecimals, const NumberCulture& culture = NumberCulture::Invariant());

}  // namespace halvora::engine::core
