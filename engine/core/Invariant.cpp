/*
 * Converts numbers to and from text without consulting the process locale: from_chars and to_chars
 * do the conversions, and separators and the negative sign come from a NumberCulture. The parsers
 * trim the text, take off one sign, check the syntax by hand and return nothing for malformed
 * input. FormatFixed and FormatTrimmed share one path: RoundedDigits yields the digits of the
 * magnitude, by integer arithmetic where that fits and by full decimal expansion otherwise, and
 * Compose adds sign and separators. FormatShortest instead rearranges the shortest digits that
 * read back as the same double.
 */
#include "core/Invariant.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <limits>
#include <vector>

#include "core/Text.h"

namespace halvora::engine::core {
namespace {

// Int must be a signed type. "+7" gives 7, while "+-7", "1 2" and a lone sign give nothing.
template <typename Int>
std::optional<Int> ParseInteger(std::string_view text) {
    text = Trim(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    // Parse the magnitude as unsigned so the most negative value still fits.
    using Unsigned = std::make_unsigned_t<Int>;
    Unsigned magnitude = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    // For 32 bits the limit is 2147483648 after a minus and 2147483647 otherwise, so "-2147483648"
    // is accepted and "2147483648" is not.
    const Unsigned limit = negative ? Unsigned(std::numeric_limits<Int>::max()) + 1u
                                    : Unsigned(std::numeric_limits<Int>::max());
    if (magnitude > limit) return std::nullopt;
    // Subtracting in the unsigned type avoids signed overflow, which negating the most negative
    // value would cause.
    if (negative) return static_cast<Int>(Unsigned(0) - magnitude);
    return static_cast<Int>(magnitude);
}

// Decimal exponent of the leading significant digit of a well-formed number text, used to tell an
// overflow from an underflow when from_chars reports the value out of range.
long LeadingExponent(std::string_view digits) {
    // "123.4e5" has three integer digits, giving 2 + 5 = 7. "0.004e-2" has two zeros after the
    // point, giving -3 - 2 = -5.
    long exponent = 0;
    size_t i = 0;
    long integerDigits = 0;
    bool seenSignificant = false;
    long leadingFractionZeros = 0;
    for (; i < digits.size() && digits[i] >= '0' && digits[i] <= '9'; ++i) {
        if (digits[i] != '0') seenSignificant = true;
        // Leading zeros do not count: "007" has one integer digit.
        if (seenSignificant) ++integerDigits;
    }
    if (i < digits.size() && digits[i] == '.') {
        ++i;
        for (; i < digits.size() && digits[i] >= '0' && digits[i] <= '9'; ++i) {
            if (!seenSignificant) {
                if (digits[i] == '0') ++leadingFractionZeros;
                else seenSignificant = true;
            }
        }
    }
    if (i < digits.size() && (digits[i] == 'e' || digits[i] == 'E')) {
        // The syntax was checked before, so a failed parse means the exponent is too large even
        // for 64 bits, and its sign alone picks the direction. The clamp keeps the later sum well
        // within range.
        auto value = ParseInteger<int64_t>(digits.substr(i + 1));
        if (value) exponent = static_cast<long>(std::clamp<int64_t>(*value, -100000, 100000));
        else if (digits.size() > i + 1 && digits[i + 1] == '-') exponent = -100000;
        else exponent = 100000;
    }
    return integerDigits > 0 ? integerDigits - 1 + exponent : -(leadingFractionZeros + 1) + exponent;
}

// Accepts "1." and ".5" but refuses ".", "1e" and a second sign. It also keeps out words such as
// "inf", which from_chars would take.
bool IsFloatSyntax(std::string_view s) {
    // digits [. digits] [e [sign] digits], with at least one digit in the mantissa.
    size_t i = 0, mantissaDigits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++mantissaDigits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++mantissaDigits;
    }
    if (mantissaDigits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        size_t expDigits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++expDigits;
        if (expDigits == 0) return false;
    }
    // Trailing characters make the whole text invalid; from_chars by itself would stop at them and
    // succeed.
    return i == s.size();
}

}  // namespace

std::optional<int32_t> ParseInt32(std::string_view text) { return ParseInteger<int32_t>(text); }
std::optional<int64_t> ParseInt64(std::string_view text) { return ParseInteger<int64_t>(text); }

std::optional<double> ParseDouble(std::string_view text) {
    text = Trim(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // A sign before NaN is accepted and has no effect.
    if (EqualsIgnoreCase(text, "NaN")) return std::numeric_limits<double>::quiet_NaN();
    if (EqualsIgnoreCase(text, "Infinity") || text == "\xE2\x88\x9E") {
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    if (!IsFloatSyntax(text)) return std::nullopt;
    double value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // from_chars leaves value untouched when out of range, so the result is chosen here: "1e400"
    // becomes infinity and "1e-400" becomes zero.
    if (ec == std::errc::result_out_of_range) {
        value = LeadingExponent(text) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc() || ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    // The sign is applied last, so "-0" gives negative zero.
    return negative ? -value : value;
}

std::string FormatShortest(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    if (value == 0) return std::signbit(value) ? "-0" : "0";
    std::array<char, 64> buffer{};
    // Without a precision, to_chars writes the fewest digits that restore the same double; 64
    // characters are more than enough for that.
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
    std::string_view sci(buffer.data(), static_cast<size_t>(end - buffer.data()));
    // sci is "[-]d[.ddd]e±XX": split into sign, digits and exponent.
    const bool negative = sci[0] == '-';
    if (negative) sci.remove_prefix(1);
    const size_t ePos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, ePos))
        if (c != '.') digits += c;
    // Dereferenced without a check because to_chars always writes a sign and at least two digits
    // here, which ParseInt32 accepts.
    const int exponent = *ParseInt32(sci.substr(ePos + 1));
    std::string out = negative ? "-" : "";
    // Very large and very small values keep an exponent of at least two digits: 1e15 becomes
    // "1E+15" and 0.00001 becomes "1E-05".
    if (exponent >= 15 || exponent < -4) {
        out += digits[0];
        if (digits.size() > 1) out += "." + digits.substr(1);
        out += exponent < 0 ? "E-" : "E+";
        const int magnitude = std::abs(exponent);
        if (magnitude < 10) out += '0';
        out += std::to_string(magnitude);
    } else if (exponent < 0) {
        // 0.0012 has digits "12" and exponent -3, so two zeros go in between: "0.0012".
        out += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    } else if (static_cast<size_t>(exponent) + 1 >= digits.size()) {
        // 1500 has digits "15" and exponent 3, so two zeros are added.
        out += digits + std::string(static_cast<size_t>(exponent) + 1 - digits.size(), '0');
    } else {
        // 12.5 has digits "125" and exponent 1, so the point goes after the second digit.
        out += digits.substr(0, static_cast<size_t>(exponent) + 1) + "." + digits.substr(static_cast<size_t>(exponent) + 1);
    }
    return out;
}

const NumberCulture& NumberCulture::Invariant() {
    // Built on first use, once even with several threads, so the returned reference stays valid
    // until the program ends.
    static const NumberCulture invariant;
    return invariant;
}

namespace {

// Integer and fraction digits of |value| rounded half away from zero to `decimals` places,
// working on the exact decimal expansion of the double.
// The same digits by integer arithmetic, for magnitudes below 2^53 and up to 15 decimals: |value|
// is m × 2^e exactly, so m × 10^decimals fits 128 bits and its remainder decides the rounding.
// Formatting many numbers (report tables) would otherwise expand every one to 1074 digits.
std::optional<std::pair<std::string, std::string>> FastRoundedDigits(double value, int decimals) {
    const double a = std::fabs(value);
    // The negated comparison also turns NaN away. The bound lies just under 2^53, and 53 bits
    // times 10^15 needs about 103 bits, so scaled cannot overflow.
    if (!(a < 9.0e15) || decimals < 0 || decimals > 15) return std::nullopt;
    int exponent = 0;
    const double fraction = std::frexp(a, &exponent);
    // frexp gives a fraction from 0.5 up to 1, or 0 for zero; scaled by 2^53 it is a whole number,
    // so the cast loses nothing.
    const auto mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));
    const int shift = 53 - exponent;  // a = mantissa / 2^shift, shift ≥ 0 below 2^53
    unsigned __int128 scaled = mantissa;
    for (int i = 0; i < decimals; ++i) scaled *= 10;
    // Stays 0 for shifts of 127 and more: scaled is below 2^103 there, so the value is far under
    // half a unit, and shifting by 128 or more would be undefined.
    unsigned __int128 q = 0;
    if (shift <= 0) {
        q = scaled << -shift;
    } else if (shift < 127) {
        q = scaled >> shift;
        const unsigned __int128 remainder = scaled - (q << shift);
        // A remainder of exactly half rounds up: 0.125 to two decimals is 12.5 hundredths and
        // gives 13. 1.005 gives "1.00", because the stored double lies slightly below it.
        if (remainder >= (static_cast<unsigned __int128>(1) << (shift - 1))) ++q;
    }
    std::string digits;
    do {
        // Digits come out last one first. Padding guarantees an integer digit: q = 5 with two
        // decimals becomes "005", split into "0" and "05".
        digits.push_back(static_cast<char>('0' + static_cast<int>(q % 10)));
        q /= 10;
    } while (q != 0);
    while (digits.size() < static_cast<size_t>(decimals) + 1) digits.push_back('0');
    std::reverse(digits.begin(), digits.end());
    const size_t split = digits.size() - static_cast<size_t>(decimals);
    return std::pair{digits.substr(0, split), digits.substr(split)};
}

// Needs a finite value and fewer than 1074 decimals; both callers filter and clamp first. The slow
// road serves magnitudes from 9.0e15 and more than 15 decimals.
std::pair<std::string, std::string> RoundedDigits(double value, int decimals) {
    if (auto fast = FastRoundedDigits(value, decimals)) return *std::move(fast);
    // Every finite double has an exact expansion of at most 1074 fraction digits.
    std::vector<char> buffer(1500);
    // At most 309 integer digits, the point and 1074 decimals make 1384 characters, which fit the
    // buffer.
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::fabs(value),
                                   std::chars_format::fixed, 1074);
    std::string exact(buffer.data(), static_cast<size_t>(end - buffer.data()));
    const size_t dot = exact.find('.');
    std::string integer = exact.substr(0, dot);
    std::string fraction = exact.substr(dot + 1);
    // The expansion is exact, so the first dropped digit alone decides, with halves going away
    // from zero.
    const bool roundUp = fraction[static_cast<size_t>(decimals)] >= '5';
    fraction.resize(static_cast<size_t>(decimals));
    if (roundUp) {
        std::string all = integer + fraction;
        // The carry runs left through nines: "9" and "99" turn into "000", then "1000". Splitting
        // from the right afterwards gives "10" and "00".
        int i = static_cast<int>(all.size()) - 1;
        while (i >= 0 && all[static_cast<size_t>(i)] == '9') all[static_cast<size_t>(i--)] = '0';
        if (i < 0) all.insert(all.begin(), '1');
        else ++all[static_cast<size_t>(i)];
        integer = all.substr(0, all.size() - static_cast<size_t>(decimals));
        fraction = all.substr(all.size() - static_cast<size_t>(decimals));
    }
    return {integer, fraction};
}

std::string Compose(bool negative, const std::string& integer, const std::string& fraction,
                    const NumberCulture& culture, bool grouped) {
    // Judged on the rounded digits, so -0.001 to two decimals shows as "0.00" without a sign.
    const bool isZero = integer.find_first_not_of('0') == std::string::npos &&
                        fraction.find_first_not_of('0') == std::string::npos;
    std::string out = (negative && !isZero) ? culture.NegativeSign : "";
    out += grouped ? GroupDigits(integer, culture.GroupSeparator) : integer;
    if (!fraction.empty()) out += culture.DecimalSeparator + fraction;
    return out;
}

}  // namespace

std::string GroupDigits(const std::string& integer, const std::string& separator) {
    std::string out;
    const size_t n = integer.size();
    for (size_t i = 0; i < n; ++i) {
        // Counts from the right: "1234567" gets separators before the 2 and the 5. The i > 0 test
        // keeps "123" from starting with one. The input must be bare digits, since a sign would be
        // counted as one.
        if (i > 0 && (n - i) % 3 == 0) out += separator;
        out += integer[i];
    }
    return out;
}

std::string FormatFixed(double value, int decimals, const NumberCulture& culture, bool grouped) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    // Keeps the digit index in RoundedDigits within its expansion; a negative count is treated as
    // 0.
    decimals = std::clamp(decimals, 0, 99);
    auto [integer, fraction] = RoundedDigits(value, decimals);
    return Compose(std::signbit(value), integer, fraction, culture, grouped);
}

std::string FormatTrimmed(double value, int maxDecimals, const NumberCulture& culture) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    maxDecimals = std::clamp(maxDecimals, 0, 99);
    // Rounding comes before the zeros are cut: 2.999 to two decimals is "3.00" and ends as "3".
    // Only the fraction is cut, so 100 keeps its zeros.
    auto [integer, fraction] = RoundedDigits(value, maxDecimals);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    return Compose(std::signbit(value), integer, fraction, culture, false);
}

}  // namespace halvora::engine::core
