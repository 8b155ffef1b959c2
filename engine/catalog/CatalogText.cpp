/*
 * Turns catalogue text into values and comparable names. Tables go from lines to fields to rows
 * keyed by column name, from which cells are fetched and parsed as numbers, sky positions or
 * sizes. Names are cut down, put into a standard form or reduced to a lower-case key. Everything
 * is scanned by byte offset with small helpers that return the end of a match, and no state is
 * kept between calls. A number that cannot be read comes back as NaN and a name that is not found
 * as an empty string; a missing column throws.
 */
#include "catalog/CatalogText.h"

#include <cmath>
#include <limits>

#include "core/Error.h"
#include "core/Invariant.h"
#include "core/Text.h"

namespace halvora::engine::catalog {
namespace {

// Stands for "no value". It compares unequal to everything, itself included, so callers have to
// test for it with std::isnan.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Decodes one UTF-8 sequence at `i`; malformed bytes come back one at a time as U+FFFD.
char32_t DecodeAt(std::string_view s, size_t i, size_t& length) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    // Checks the bounds before reading, so a sequence cut off by the end of the text falls through
    // to the malformed case.
    auto cont = [&](size_t k) { return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
    auto at = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F); };
    if (b0 < 0x80) { length = 1; return b0; }
    // For "é", the bytes C3 A9, this gives (3 << 6) | 0x29 = 0xE9.
    if ((b0 & 0xE0) == 0xC0 && cont(1)) { length = 2; return (char32_t(b0 & 0x1F) << 6) | at(1); }
    if ((b0 & 0xF0) == 0xE0 && cont(1) && cont(2)) {
        length = 3;
        return (char32_t(b0 & 0x0F) << 12) | (at(1) << 6) | at(2);
    }
    if ((b0 & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
        length = 4;
        return (char32_t(b0 & 0x07) << 18) | (at(1) << 12) | (at(2) << 6) | at(3);
    }
    // The length is 1 even here, so a caller that steps by it always moves forward and looks at
    // the next byte afresh.
    length = 1;
    return 0xFFFD;
}

// The inverse of DecodeAt. The limits are the largest values that 7, 11 and 16 payload bits can
// hold: α, 0x3B1, takes two bytes, CE B1.
void Encode(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Letters and digits of the scripts that catalogue and target names use (Latin, Greek, Cyrillic,
// CJK and Hangul); punctuation and symbols are not.
bool IsLetterOrDigit(char32_t c) {
    if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // The Latin-1 letters outside the main block: ª, µ and º. The next line leaves out × and ÷,
    // which sit between the accented letters.
    if (c == 0xAA || c == 0xB5 || c == 0xBA) return true;
    if (c >= 0xC0 && c <= 0x24F) return c != 0xD7 && c != 0xF7;
    if (c >= 0x370 && c <= 0x3FF) return c != 0x375 && c != 0x37E && c != 0x384 && c != 0x385 && c != 0x387;
    // Leaves out the Cyrillic thousands sign and the combining marks after it.
    if (c >= 0x400 && c <= 0x52F) return c < 0x482 || c > 0x489;
    if (c >= 0x3040 && c <= 0x9FFF) return c != 0x30FB;
    // U+FFFD lies outside all these ranges, so a malformed byte is dropped from keys and ends a
    // word.
    return c >= 0xAC00 && c <= 0xD7A3;
}

// Covers the scripts of IsLetterOrDigit that have case, without using the locale. A character with
// no rule here comes back unchanged.
char32_t ToLower(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
        // In this block a capital is followed directly by its small letter, but which of them is
        // even changes along the way: Ō (0x14C) goes to 0x14D, while Ł (0x141) goes to 0x142. The
        // codes excluded above do not follow that pairing.
        const bool evenUpper = (c < 0x139) || (c > 0x148 && c < 0x179);
        if (evenUpper ? (c % 2 == 0) : (c % 2 == 1)) return c + 1;
        return c;
    }
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    // Ё and its neighbours lie 80 below their small letters, not 32: 0x401 becomes 0x451.
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    return c;
}

// The offset must lie inside the text, since DecodeAt reads that byte unchecked. Both callers test
// this first.
bool IsWordChar(std::string_view s, size_t i) {
    size_t length = 0;
    const char32_t c = DecodeAt(s, i, length);
    return c == '_' || IsLetterOrDigit(c);
}

// Whether the character before byte offset `i` is a word character (false at the start).
bool WordBefore(std::string_view s, size_t i) {
    if (i == 0) return false;
    // Steps back over continuation bytes to the first byte of the previous character, so a letter
    // such as "é" is judged whole and not by its last byte.
    size_t start = i - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    return IsWordChar(s, start);
}

// Compares the letters only and does not look at what stands around them; callers that need a
// whole word test its edges themselves. The length test comes first because substr throws for a
// start past the end.
bool MatchWordIgnoreCase(std::string_view s, size_t i, std::string_view word) {
    return i + word.size() <= s.size() && core::EqualsIgnoreCase(s.substr(i, word.size()), word);
}

size_t SkipWhiteSpace(std::string_view s, size_t i) {
    while (i < s.size() && core::IsWhiteSpace(s[i])) ++i;
    return i;
}

size_t SkipDigits(std::string_view s, size_t i) {
    while (i < s.size() && IsDigit(s[i])) ++i;
    return i;
}

// \d+(?:\.\d+)? at i; returns the end or npos.
size_t MatchDecimal(std::string_view s, size_t i) {
    size_t end = SkipDigits(s, i);
    if (end == i) return std::string_view::npos;
    // The point is taken only with a digit after it, so "12.5" matches whole and "12." matches as
    // "12".
    if (end + 1 < s.size() && s[end] == '.' && IsDigit(s[end + 1])) end = SkipDigits(s, end + 1);
    return end;
}

double ParseDigits(std::string_view s) {
    const auto v = core::ParseDouble(s);
    return v ? *v : kNaN;
}

}  // namespace

// Quotes switch the separator off and on and are not copied to the field: a,"b,c" gives a and b,c.
// There is always at least one field, and a separator at the end of the line adds an empty one.
std::vector<std::string> SplitCsv(std::string_view line, char separator) {
    std::vector<std::string> fields;
    std::string current;
    bool quoted = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == separator && !quoted) {
            fields.push_back(std::move(current));
            // A string that has been moved from holds an unspecified value, so it is cleared
            // before the next field is collected.
            current.clear();
        } else {
            current += c;
        }
    }
    fields.push_back(std::move(current));
    return fields;
}

// The views point into the given text, which must outlive them. Empty lines inside the text are
// kept, but a final line break does not add one.
std::vector<std::string_view> SplitLines(std::string_view text) {
    // A byte order mark left in place would become part of the first column's name, and looking
    // that column up would fail.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            lines.push_back(text.substr(start, i - start));
            // Takes "\r\n" as one break; otherwise each such line would be followed by an empty
            // one.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            start = i + 1;
        }
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

std::vector<CsvRow> ReadCsvRows(std::string_view text) {
    const auto lines = SplitLines(text);
    std::vector<CsvRow> rows;
    const std::vector<std::string> header =
        lines.empty() ? std::vector<std::string>{""} : SplitCsv(lines.front());
    for (size_t l = 1; l < lines.size(); ++l) {
        // Blank lines make no row, so a row's position can differ from its line in the text.
        if (lines[l].empty()) continue;
        const auto fields = SplitCsv(lines[l]);
        CsvRow row;
        // A row shorter than the header gets empty strings for the rest, so every row has every
        // column; fields beyond the header are dropped.
        for (size_t c = 0; c < header.size(); ++c) row[header[c]] = c < fields.size() ? fields[c] : std::string();
        rows.push_back(std::move(row));
    }
    return rows;
}

// Tells an absent column, which throws, from an empty cell, which is returned as it is. The
// reference points into the row and is valid only as long as the row is.
const std::string& Column(const CsvRow& row, std::string_view column, std::string_view file) {
    const auto it = row.find(column);
    if (it == row.end())
        throw MissingKeyError("The catalogue text " + std::string(file) + " has no column " + std::string(column) + ".");
    return it->second;
}

// " -5.2e3 " gives -5200; an empty cell and "12,5" both give NaN.
double Num(std::string_view text) {
    const std::string_view t = core::Trim(text);
    if (t.empty()) return kNaN;
    // Only the plain decimal notation: words such as "NaN" or "Infinity" are not numbers here.
    for (char c : t)
        if (!(IsDigit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E')) return kNaN;
    const auto v = core::ParseDouble(t);
    return v ? *v : kNaN;
}

// Makes spellings comparable by keeping only letters and digits, in lower case: "Sh2-155" becomes
// "sh2155" and "NGC 7000" becomes "ngc7000".
std::string Normalise(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t length = 0;
        const char32_t c = DecodeAt(text, i, length);
        if (IsLetterOrDigit(c)) Encode(ToLower(c), out);
        i += length;
    }
    return out;
}

// Puts NGC, IC and Messier names into one form: "ngc0224" becomes "NGC 224" and "m 031" becomes
// "M31". Text after an NGC or IC number is kept, as in "IC 1318b". Anything else comes back
// trimmed but otherwise unchanged.
std::string Designation(std::string_view text) {
    const std::string_view t = core::Trim(text);
    size_t prefix = 0;
    if (MatchWordIgnoreCase(t, 0, "NGC")) prefix = 3;
    else if (MatchWordIgnoreCase(t, 0, "IC")) prefix = 2;
    if (prefix > 0) {
        size_t i = SkipWhiteSpace(t, prefix);
        size_t digits = i;
        while (digits < t.size() && t[digits] == '0') ++digits;
        size_t end = SkipDigits(t, digits);
        if (end > i) {
            // Leading zeros are dropped, but at least one digit stays ("NGC 0" keeps its zero).
            if (end == digits) digits = end - 1;
            return core::ToUpperInvariant(t.substr(0, prefix)) + " " + std::string(t.substr(digits, end - digits)) +
                   std::string(t.substr(end));
        }
    }
    if (!t.empty() && (t[0] == 'M' || t[0] == 'm')) {
        size_t i = SkipWhiteSpace(t, 1);
        size_t digits = i;
        while (digits < t.size() && t[digits] == '0') ++digits;
        const size_t end = SkipDigits(t, digits);
        // The number must run to the end of the text here, unlike for NGC and IC, because a single
        // M begins many other names: "Melotte 15" and "M31 core" are left as they are.
        if (end > i && end == t.size()) {
            if (end == digits) digits = end - 1;
            return "M" + std::string(t.substr(digits, end - digits));
        }
    }
    return std::string(t);
}

// Finds the first number followed by "h" and returns degrees, at 15 to the hour: "20h 58m 54s" is
// 20.98167 hours, or 314.725.
double Hms(std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        if (!IsDigit(s[i])) continue;
        const size_t hoursEnd = SkipDigits(s, i);
        if (hoursEnd >= s.size() || s[hoursEnd] != 'h') {
            // The loop's own step then passes the character after the number, which is not a
            // digit, so no other number is missed.
            i = hoursEnd;
            continue;
        }
        const double hours = ParseDigits(s.substr(i, hoursEnd - i));
        size_t p = SkipWhiteSpace(s, hoursEnd + 1);
        double minutes = 0;
        const size_t minutesEnd = SkipDigits(s, p);
        if (minutesEnd > p) {
            minutes = ParseDigits(s.substr(p, minutesEnd - p));
            p = minutesEnd;
        }
        if (p < s.size() && s[p] == 'm') ++p;
        p = SkipWhiteSpace(s, p);
        // Without seconds the middle of the minute is taken: "05h 35m" is read as 5h 35m 30s,
        // which is 83.875 degrees.
        double seconds = 30;
        const size_t secondsEnd = MatchDecimal(s, p);
        if (secondsEnd != std::string_view::npos && secondsEnd < s.size() && s[secondsEnd] == 's')
            seconds = ParseDigits(s.substr(p, secondsEnd - p));
        return (hours + minutes / 60 + seconds / 3600) * 15;
    }
    return kNaN;
}

// Finds the first number followed by a degree sign, with an optional sign before it that may be
// the typographic minus. In "M 31 +41° 16'" the 31 is passed over and the result is 41.275, again
// with 30 seconds assumed.
double Dms(std::string_view s) {
    static constexpr std::string_view kMinus = "\xE2\x88\x92";  // U+2212
    static constexpr std::string_view kDegree = "\xC2\xB0";
    for (size_t i = 0; i < s.size(); ++i) {
        bool negative = false;
        size_t p = i;
        if (s[i] == '+' || s[i] == '-') {
            negative = s[i] == '-';
            p = SkipWhiteSpace(s, i + 1);
        } else if (s.substr(i, kMinus.size()) == kMinus) {
            negative = true;
            p = SkipWhiteSpace(s, i + kMinus.size());
        } else if (!IsDigit(s[i])) {
            continue;
        }
        const size_t degreesEnd = SkipDigits(s, p);
        if (degreesEnd == p || s.substr(degreesEnd, kDegree.size()) != kDegree) continue;
        const double degrees = ParseDigits(s.substr(p, degreesEnd - p));
        p = SkipWhiteSpace(s, degreesEnd + kDegree.size());
        double minutes = 0;
        const size_t minutesEnd = SkipDigits(s, p);
        if (minutesEnd > p) {
            minutes = ParseDigits(s.substr(p, minutesEnd - p));
            p = minutesEnd;
        }
        if (p < s.size() && s[p] == '\'') ++p;
        p = SkipWhiteSpace(s, p);
        double seconds = 30;
        const size_t secondsEnd = MatchDecimal(s, p);
        if (secondsEnd != std::string_view::npos && secondsEnd < s.size() && s[secondsEnd] == '"')
            seconds = ParseDigits(s.substr(p, secondsEnd - p));
        const double value = degrees + minutes / 60 + seconds / 3600;
        // The sign is applied at the end because a degree part of 0 cannot carry it: -0° 12' 30"
        // must give -0.20833.
        return negative ? -value : value;
    }
    return kNaN;
}

// Takes the first two numbers, the larger first: "20' x 30'" gives 30 and 20. A single number
// counts for both sides, and none at all gives two NaN.
std::pair<double, double> Dimensions(std::string_view s) {
    std::vector<double> numbers;
    for (size_t i = 0; i < s.size() && numbers.size() < 2;) {
        const size_t end = MatchDecimal(s, i);
        if (end == std::string_view::npos) {
            ++i;
            continue;
        }
        numbers.push_back(ParseDigits(s.substr(i, end - i)));
        i = end;
    }
    if (numbers.empty()) return {kNaN, kNaN};
    if (numbers.size() == 1) return {numbers[0], numbers[0]};
    return {std::max(numbers[0], numbers[1]), std::min(numbers[0], numbers[1])};
}

std::string FindNgcOrIc(std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        for (std::string_view prefix : {std::string_view("NGC"), std::string_view("IC")}) {
            if (!MatchWordIgnoreCase(s, i, prefix)) continue;
            size_t p = i + prefix.size();
            // At most one white space is allowed between the prefix and the number, and it is
            // skipped only when a digit follows.
            if (p < s.size() && core::IsWhiteSpace(s[p]) && p + 1 < s.size() && IsDigit(s[p + 1])) ++p;
            const size_t end = SkipDigits(s, p);
            // Returned as written, with its own case, spacing and zeros; Designation brings it
            // into the standard form.
            if (end > p) return std::string(s.substr(i, end - i));
        }
    }
    return {};
}

// Returns the digits alone, without the name: "sharpless 155" gives "155".
std::string FindSharpless(std::string_view s) {
    for (size_t i = 0; i + 9 <= s.size(); ++i) {
        if (!MatchWordIgnoreCase(s, i, "Sharpless")) continue;
        const size_t p = SkipWhiteSpace(s, i + 9);
        const size_t end = SkipDigits(s, p);
        if (end > p) return std::string(s.substr(p, end - p));
    }
    return {};
}

// Cuts the name before the first whole word that marks a panel, version or mosaic part: "M31 panel
// 2", "M31 v2" and "M31 2x3" all give "M31 ". The space before the word stays, and a name that
// begins with such a word becomes empty.
std::string StripPanelWords(std::string_view s) {
    auto boundaryAfter = [&](size_t end) { return end >= s.size() || !IsWordChar(s, end); };
    for (size_t i = 0; i < s.size(); ++i) {
        // Only the first byte of a character can start a word; a continuation byte decoded alone
        // would be taken for a malformed one.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
        if (WordBefore(s, i) || !IsWordChar(s, i)) continue;
        size_t end = std::string_view::npos;
        for (std::string_view word : {std::string_view("panel"), std::string_view("pnl")})
            if (end == std::string_view::npos && MatchWordIgnoreCase(s, i, word) && boundaryAfter(i + word.size()))
                end = i + word.size();
        // A "v" counts only with digits directly after it and nothing more in the word, so "v2"
        // matches but "veil" and "v2b" do not.
        if (end == std::string_view::npos && (s[i] == 'v' || s[i] == 'V')) {
            const size_t digits = SkipDigits(s, i + 1);
            if (digits > i + 1 && boundaryAfter(digits)) end = digits;
        }
        for (std::string_view word : {std::string_view("mosaic"), std::string_view("part")})
            if (end == std::string_view::npos && MatchWordIgnoreCase(s, i, word) && boundaryAfter(i + word.size()))
                end = i + word.size();
        // Needs digits on both sides of the "x", so "2x3" matches and "2x" does not.
        if (end == std::string_view::npos && IsDigit(s[i])) {
            const size_t first = SkipDigits(s, i);
            if (first < s.size() && (s[first] == 'x' || s[first] == 'X')) {
                const size_t second = SkipDigits(s, first + 1);
                if (second > first + 1 && boundaryAfter(second)) end = second;
            }
        }
        if (end != std::string_view::npos) return std::string(s.substr(0, i));
    }
    return std::string(s);
}

// Removes one type word from the end and the white space before it: "Orion Nebula" becomes
// "Orion". The name "Nebula" alone becomes empty.
std::string StripTypeWord(std::string_view s) {
    for (std::string_view word : {std::string_view("nebula"), std::string_view("galaxy"), std::string_view("cluster")}) {
        if (s.size() >= word.size() && core::EqualsIgnoreCase(s.substr(s.size() - word.size()), word)) {
            return std::string(core::TrimEnd(s.substr(0, s.size() - word.size())));
        }
    }
    return std::string(s);
}

// Expects a key in the form Normalise gives, since the comparison is case-sensitive. It brings
// long and short catalogue names together: "sharpless155" becomes "sh2155", the same key as for
// "Sh2-155".
std::string Respell(std::string_view key) {
    static const std::pair<std::string_view, std::string_view> kWords[] = {
        {"sharpless", "sh2"}, {"collinder", "cr"}, {"melotte", "mel"}, {"trumpler", "tr"}};
    for (const auto& [word, replacement] : kWords)
        if (key.substr(0, word.size()) == word) return std::string(replacement) + std::string(key.substr(word.size()));
    // The digit test keeps ordinary words that begin with b as they are: "b33" becomes
    // "barnard33", but "bubble" does not change.
    if (key.size() >= 2 && key[0] == 'b' && IsDigit(key[1])) return "barnard" + std::string(key.substr(1));
    return std::string(key);
}

}  // namespace halvora::engine::catalog
