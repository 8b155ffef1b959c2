/*
 * Offers character tests usable at compile time, and the string helpers and ordering built on
 * them. CompareIgnoreCase folds with ToUpperAscii, and both LessIgnoreCase and EqualsIgnoreCase
 * rest on it, so they agree on which texts are equal.
 */
#pragma once
// Ordinal, culture-free text helpers (ASCII case folding only, as keywords and extensions need).
#include <string>
#include <string_view>

namespace halvora::engine::core {

constexpr bool IsWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
constexpr char ToUpperAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
constexpr char ToLowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Trim and TrimEnd return views into text, valid only while its storage lives.
std::string_view Trim(std::string_view text);
std::string_view TrimEnd(std::string_view text);
std::string ToUpperInvariant(std::string_view text);
std::string ToLowerInvariant(std::string_view text);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool EndsWithIgnoreCase(std::string_view text, std::string_view suffix);
// Ordinal comparison after ASCII upper-casing: <0, 0, >0.
int CompareIgnoreCase(std::string_view a, std::string_view b);

// is_transparent lets a std::map with std::string keys be searched by string_view without building
// a string.
struct LessIgnoreCase {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return CompareIgnoreCase(a, b) < 0; }
};

}  // namespace halvora::engine::core
