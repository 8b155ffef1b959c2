/*
 * Trims, folds and compares byte strings without consulting a locale. The comparisons build on one
 * another: EndsWithIgnoreCase cuts off a tail for EqualsIgnoreCase, which in turn looks for a zero
 * from CompareIgnoreCase. Bytes above 0x7F are not folded, so non-ASCII letters in UTF-8 match
 * only byte for byte.
 */
#include "core/Text.h"

#include <algorithm>

namespace halvora::engine::core {

std::string_view Trim(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size() && IsWhiteSpace(text[begin])) ++begin;
    // The end stops at begin, so text of nothing but white space gives an empty view.
    size_t end = text.size();
    while (end > begin && IsWhiteSpace(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

std::string_view TrimEnd(std::string_view text) {
    size_t end = text.size();
    while (end > 0 && IsWhiteSpace(text[end - 1])) --end;
    return text.substr(0, end);
}

std::string ToUpperInvariant(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), ToUpperAscii);
    return out;
}

std::string ToLowerInvariant(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), ToLowerAscii);
    return out;
}

int CompareIgnoreCase(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Compared as unsigned, so bytes from 0x80 up sort after ASCII even where char is signed.
        const auto ca = static_cast<unsigned char>(ToUpperAscii(a[i]));
        const auto cb = static_cast<unsigned char>(ToUpperAscii(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    // With a common prefix the shorter text comes first: "ab" before "ABC".
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CompareIgnoreCase(a, b) == 0;
}

bool EndsWithIgnoreCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && EqualsIgnoreCase(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace halvora::engine::core
