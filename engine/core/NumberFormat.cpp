/*
 * Formats doubles by a pattern and a culture. NumberFormat::Format handles NaN and infinities,
 * then tries the pattern as a standard one (N, F or P with optional digits) and otherwise reads it
 * as a custom one with up to three sections. Both ways get their digits from ExactDigits, which
 * works on the absolute value, so the sign is decided separately and only after rounding. Calls
 * that name no culture use a process-wide current one, kept in a mutex-guarded slot as an
 * immutable shared object.
 */
#include "core/NumberFormat.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>
#include <vector>

namespace halvora::engine::core {

namespace {

// Integer and fraction digits of |value| × 10^shift, rounded half away from zero at `decimals`
// places on the exact binary value (FormatFixed does the rounding before the shift).
struct Digits {
    std::string Integer;   // no leading zeros; empty for zero
    std::string Fraction;  // exactly `decimals` digits
    // Tells whether the value is zero as displayed, after rounding: 0.004 at two places has the
    // fraction "00" and counts as zero. The callers use it to drop the sign or pick the zero
    // section.
    bool IsZero() const {
        return Integer.find_first_not_of('0') == std::string::npos &&
               Fraction.find_first_not_of('0') == std::string::npos;
    }
};

Digits ExactDigits(double value, int decimals, int shift) {
    // Caps the work a pattern can ask for: "N99" yields 60 decimals.
    decimals = std::clamp(decimals, 0, 60);
    // Asks for the digits the shift will consume as well, so rounding happens once. For 0.12345
    // with one decimal and shift 2 the text is "0.123"; "12" moves over to the integer and "3"
    // remains, giving 12.3. The default culture guarantees the '.' searched for next.
    std::string text = FormatFixed(std::fabs(value), decimals + std::max(shift, 0));
    const size_t dot = text.find('.');
    std::string integer = dot == std::string::npos ? text : text.substr(0, dot);
    std::string fraction = dot == std::string::npos ? std::string() : text.substr(dot + 1);
    if (shift > 0) {
        integer += fraction.substr(0, static_cast<size_t>(shift));
        fraction.erase(0, static_cast<size_t>(shift));
    }
    // Removes the "0" before the point, and zeros in front of shifted digits such as "012".
    // Callers put back the zeros their pattern demands.
    const size_t first = integer.find_first_not_of('0');
    integer = first == std::string::npos ? std::string() : integer.substr(first);
    return {integer, fraction};
}

std::string JoinDigits(std::string integer, const std::string& fraction, const NumberCulture& numbers, bool grouped) {
    if (integer.empty()) integer = "0";
    std::string out = grouped ? GroupDigits(integer, numbers.GroupSeparator) : integer;
    if (!fraction.empty()) out += numbers.DecimalSeparator + fraction;
    return out;
}

// ---- standard patterns ----

bool IsStandard(std::string_view pattern, char& letter, int& precision) {
    // One letter and at most two digits, so precision cannot exceed 99. Longer patterns, and ones
    // like "N2x" that fail in the digit loop, are read as custom patterns.
    if (pattern.empty() || pattern.size() > 3) return false;
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(pattern[0])));
    if (c != 'N' && c != 'F' && c != 'P') return false;
    // A bare letter means two decimals; "N0" asks for none.
    precision = 2;
    if (pattern.size() > 1) {
        precision = 0;
        for (char d : pattern.substr(1)) {
            if (d < '0' || d > '9') return false;
            precision = precision * 10 + (d - '0');
        }
    }
    letter = c;
    return true;
}

// Takes the unsigned number text and places the sign and symbol around it. Pattern numbers without
// a case use the default order, "12 %" and "-12 %".
std::string PercentPattern(const std::string& n, bool negative, const FormatCulture& c) {
    const std::string& p = c.PercentSymbol;
    const std::string& m = c.Numbers.NegativeSign;
    if (!negative) {
        switch (c.PercentPositivePattern) {
            case 1: return n + p;
            case 2: return p + n;
            case 3: return p + " " + n;
            default: return n + " " + p;
        }
    }
    switch (c.PercentNegativePattern) {
        case 1: return m + n + p;
        case 2: return m + p + n;
        case 3: return p + m + n;
        case 4: return p + n + m;
        case 5: return n + m + p;
        case 6: return n + p + m;
        case 7: return m + p + " " + n;
        case 8: return n + " " + p + m;
        case 9: return p + " " + n + m;
        case 10: return p + " " + m + n;
        case 11: return n + m + " " + p;
        default: return m + n + " " + p;
    }
}

std::string FormatStandard(double value, char letter, int precision, const FormatCulture& culture) {
    const Digits d = ExactDigits(value, precision, letter == 'P' ? 2 : 0);
    // A negative value that rounds to zero loses its sign: -0.004 with "F2" gives "0.00".
    const bool negative = std::signbit(value) && !d.IsZero();
    // Only 'F' goes ungrouped: 1234.5 is "1,234.50" with "N2" but "1234.50" with "F2" in the
    // English culture.
    const std::string n = JoinDigits(d.Integer, d.Fraction, culture.Numbers, letter != 'F');
    if (letter == 'P') return PercentPattern(n, negative, culture);
    return negative ? culture.Numbers.NegativeSign + n : n;
}

// ---- custom patterns ----

struct Section {
    std::string Before;  // literal text before the digits
    std::string After;   // literal text after them
    bool HasNumber = false;
    // Placeholders from the first '0' up to the point: "#,##0" gives 1, "0#" gives 2.
    int MinInteger = 0;
    // Position of the last '0' after the point: "0.#0" gives 2, so the earlier '#' is printed as
    // well.
    int MinFraction = 0;
    int MaxFraction = 0;
    bool Grouped = false;
    int Shift = 0;  // +2 per '%'
};

// Cuts at semicolons outside quotes and escapes, into at least one and at most three sections; a
// further ';' stays in the third as text. The views point into the pattern, which must outlive
// them.
std::vector<std::string_view> SplitSections(std::string_view pattern) {
    std::vector<std::string_view> out;
    size_t start = 0;
    char quote = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\\') {
            ++i;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == ';' && out.size() < 2) {
            out.push_back(pattern.substr(start, i - start));
            start = i + 1;
        }
    }
    out.push_back(pattern.substr(start));
    return out;
}

Section ParseSection(std::string_view s, const FormatCulture& culture) {
    Section out;
    bool seenPoint = false;
    bool seenZero = false;
    int pendingCommas = 0;  // commas after the last integer placeholder (trailing ones are ignored)
    // Text goes in front of the number until the first placeholder or point has been seen, and
    // behind it from then on.
    auto literal = [&](const std::string& text) { (out.HasNumber ? out.After : out.Before) += text; };
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '0' || c == '#') {
            out.HasNumber = true;
            if (seenPoint) {
                ++out.MaxFraction;
                if (c == '0') out.MinFraction = out.MaxFraction;
            } else {
                // A comma groups only when another integer placeholder follows it, as in "#,##0".
                if (pendingCommas > 0) out.Grouped = true;
                pendingCommas = 0;
                if (c == '0') seenZero = true;
                if (seenZero) ++out.MinInteger;
            }
        } else if (c == '.' && !seenPoint) {
            // The point counts as a number part even without a digit before it, so ".##" prints
            // 0.5 as ".5".
            out.HasNumber = true;
            seenPoint = true;
            pendingCommas = 0;
        } else if (c == ',' && !seenPoint && out.HasNumber) {
            ++pendingCommas;
        } else if (c == '%') {
            out.Shift += 2;
            literal(culture.PercentSymbol);
        } else if (c == '\\' && i + 1 < s.size()) {
            literal(std::string(1, s[++i]));
        } else if (c == '\'' || c == '"') {
            const size_t end = s.find(c, i + 1);
            // A quote that is not closed runs to the end of the section.
            const size_t stop = end == std::string_view::npos ? s.size() : end;
            literal(std::string(s.substr(i + 1, stop - i - 1)));
            i = stop;
        } else if (c != ',') {
            literal(std::string(1, c));
        }
    }
    return out;
}

std::string Render(const Section& section, const Digits& d, const NumberCulture& numbers) {
    // A section of pure text, such as "none", shows that text and ignores the digits.
    if (!section.HasNumber) return section.Before + section.After;
    std::string integer = d.Integer;
    // Padding comes before grouping, so 7 with "0,000" becomes "0007" and then "0,007".
    if (static_cast<int>(integer.size()) < section.MinInteger)
        integer.insert(0, static_cast<size_t>(section.MinInteger) - integer.size(), '0');
    // The digits come with MaxFraction places; trailing zeros beyond MinFraction go. With "0.0##",
    // "500" shrinks to "5". An empty fraction also drops the separator.
    std::string fraction = d.Fraction;
    while (static_cast<int>(fraction.size()) > section.MinFraction && fraction.back() == '0') fraction.pop_back();
    std::string number = section.Grouped ? GroupDigits(integer, numbers.GroupSeparator) : integer;
    if (!fraction.empty()) number += numbers.DecimalSeparator + fraction;
    return section.Before + number + section.After;
}

std::string FormatCustom(double value, std::string_view pattern, const FormatCulture& culture) {
    const std::vector<std::string_view> parts = SplitSections(pattern);
    const bool negative = std::signbit(value) && value != 0;
    // An empty second section does not count; the first is then used with a minus sign.
    const bool useNegativeSection = negative && parts.size() >= 2 && !parts[1].empty();
    const Section main = ParseSection(useNegativeSection ? parts[1] : parts[0], culture);
    // The digits carry no sign, so a negative section must write its own: -1.25 with "0.0;(0.0)"
    // gives "(1.3)".
    const Digits digits = ExactDigits(value, main.MaxFraction, main.Shift);
    // Without a zero section, a negative value that rounds to zero is a zero of the first section.
    if (useNegativeSection && parts.size() == 2 && digits.IsZero()) {
        const Section first = ParseSection(parts[0], culture);
        return Render(first, ExactDigits(0.0, first.MaxFraction, first.Shift), culture.Numbers);
    }
    // Zero is judged after rounding in the section chosen above: 0.004 with "0.00;-0.00;none"
    // gives "none".
    if (parts.size() >= 3 && digits.IsZero()) {
        const Section zero = ParseSection(parts[2], culture);
        return Render(zero, ExactDigits(0.0, zero.MaxFraction, zero.Shift), culture.Numbers);
    }
    std::string out = Render(main, digits, culture.Numbers);
    // The sign goes before the literal text too: -5 with "$0" gives "-$5".
    if (negative && !useNegativeSection && !digits.IsZero()) out.insert(0, culture.Numbers.NegativeSign);
    return out;
}

std::mutex& CurrentLock() {
    static std::mutex lock;
    return lock;
}
// Created on first use, starting out as English. Hold CurrentLock() while reading or replacing the
// pointer this refers to.
std::shared_ptr<const FormatCulture>& CurrentSlot() {
    static std::shared_ptr<const FormatCulture> current = std::make_shared<const FormatCulture>(FormatCulture::English());
    return current;
}

}  // namespace

const FormatCulture& FormatCulture::Invariant() {
    static const FormatCulture invariant;
    return invariant;
}

// Pattern 1 writes the symbol without a space: "12%" and "-12%".
FormatCulture FormatCulture::English() {
    FormatCulture c;
    c.PercentPositivePattern = 1;
    c.PercentNegativePattern = 1;
    return c;
}

// 1234.5 with "N2" reads "1.234,50". The percent order stays as FormatCulture declares it.
FormatCulture FormatCulture::German() {
    FormatCulture c;
    c.Numbers.DecimalSeparator = ",";
    c.Numbers.GroupSeparator = ".";
    return c;
}

std::string NumberFormat::Format(double value, std::string_view pattern, const FormatCulture& culture) {
    // Special values leave here, with the same text in every culture, because the digit code needs
    // a finite number.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    char letter = 0;
    int precision = 0;
    if (IsStandard(pattern, letter, precision)) return FormatStandard(value, letter, precision, culture);
    return FormatCustom(value, pattern, culture);
}

// The pointer returned by Current() lives until the call ends, so a SetCurrent on another thread
// cannot free the culture in use.
std::string NumberFormat::Format(double value, std::string_view pattern) { return Format(value, pattern, *Current()); }

std::shared_ptr<const FormatCulture> NumberFormat::Current() {
    std::lock_guard lock(CurrentLock());
    return CurrentSlot();
}

void NumberFormat::SetCurrent(FormatCulture culture) {
    // Built before locking, so the lock covers only the swap. Callers holding the previous culture
    // keep it unchanged.
    auto next = std::make_shared<const FormatCulture>(std::move(culture));
    std::lock_guard lock(CurrentLock());
    CurrentSlot() = std::move(next);
}

}  // namespace halvora::engine::core
