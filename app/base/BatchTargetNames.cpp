/*
 * Turns a folder or object name into one catalogue designation, or into nothing when the name does
 * not read as one. AsCatalogueDesignation tries the entries of Catalogs in table order; for an
 * entry whose prefix fits, it cuts the number out of the trimmed text, drops leading zeros and
 * composes the result. What follows the number is weighed twice: IsJunkDesignationTail sees it
 * with the separators removed, then AllowsDesignationTail goes through it word by word. A failed
 * check moves on to the next catalogue.
 */
#include "base/BatchTargetNames.h"

#include <algorithm>
#include <array>

#include "core/Regex.h"
#include "core/Text.h"

namespace halvora::app::sync {

namespace {

using engine::core::Regex;

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '-' || c == '.' || c == '_'; }
bool IsNameDigit(char c) { return c >= '0' && c <= '9'; }
bool IsNameLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// True for empty text as well, so both callers test for emptiness first.
bool AllDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), IsNameDigit);
}
bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// The anchors make the pattern cover the whole text: "panel 2" matches, "M31 panel 2" does not.
// The regex is built once, on the first call.
const Regex& PanelPattern() {
    static const Regex pattern(R"(^pane?l?[\s_\-]*[\d_\-]+$)", Regex::IgnoreCase);
    return pattern;
}

constexpr std::array<std::string_view, 15> kTailWords = {
    "cbg", "csc", "lpc", "mod", "st", "wcs", "session", "master", "aligned", "norm", "reg", "register",
    "combined", "combine", "drizzle"};

constexpr std::array<std::string_view, 19> kFrameTokens = {
    "cbg", "csc", "lpc", "mod", "st", "wcs", "aligned", "norm", "reg", "register", "session", "master",
    "combined", "combine", "light", "flat", "dark", "bias", "pane"};

}  // namespace

const std::vector<BatchTargetNames::Catalog>& BatchTargetNames::Catalogs() {
    // Order matters where a shorter prefix could swallow part of a longer one: with "sh" ahead of
    // "sh2", the name "sh2129" would give the number 2129 instead of 129.
    static const std::vector<Catalog> catalogs = {
        {"messier", "M", ""},        {"collinder", "Cr", " "}, {"cederblad", "Ced", " "}, {"trumpler", "Tr", " "},
        {"berkeley", "Berkeley", " "}, {"melotte", "Mel", " "}, {"palomar", "Pal", " "},  {"hickson", "HCG", " "},
        {"barnard", "Barnard", " "}, {"sharpless", "Sh2", "-"}, {"abell", "Abell", " "},  {"stock", "Stock", " "},
        {"king", "King", " "},       {"sh2", "Sh2", "-"},       {"hcg", "HCG", " "},      {"ldn", "LDN", " "},
        {"lbn", "LBN", " "},         {"pgc", "PGC", " "},       {"ugc", "UGC", " "},      {"rcw", "RCW", " "},
        {"eso", "ESO", " "},         {"ced", "Ced", " "},       {"gum", "Gum", " "},      {"ngc", "NGC", " "},
        {"vdb", "VdB", " "},         {"arp", "Arp", " "},       {"mel", "Mel", " "},      {"pal", "Pal", " "},
        {"sh", "Sh2", "-"},          {"cr", "Cr", " "},         {"tr", "Tr", " "},        {"ic", "IC", " "},
        {"m", "M", ""},              {"b", "Barnard", " "},
    };
    return catalogs;
}

std::string BatchTargetNames::StripSeparators(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name)
        if (!IsSeparator(c)) out.push_back(c);
    return out;
}

bool BatchTargetNames::IsPanelLabel(std::string_view text) { return PanelPattern().IsMatch(text); }

// "ngc0891" fits the prefix "ngc", has the digits "0891" and no tail, and becomes "NGC 891".
std::optional<std::string> BatchTargetNames::AsCatalogueDesignation(std::string_view name) {
    const std::string_view trimmed = engine::core::Trim(name);
    if (trimmed.empty()) return std::nullopt;
    const std::string compact = StripSeparators(trimmed);
    if (compact.empty()) return std::nullopt;
    const std::string key = engine::core::ToLowerInvariant(compact);

    for (const Catalog& catalog : Catalogs()) {
        if (!StartsWith(key, catalog.Prefix)) continue;
        // The number is the digit run as written: separators may stand between the catalogue and
        // its number, never inside the number ("m31_2" is M31 with a panel suffix, not M312).
        size_t pos = 0;
        // The prefix was matched without separators, so its end in the raw text is found by
        // counting non-separators. In "sh 2-129" the three characters of "sh2" end at index 4, and
        // the number starts after the dash.
        for (size_t taken = 0; pos < trimmed.size() && taken < catalog.Prefix.size(); ++pos)
            if (!IsSeparator(trimmed[pos])) ++taken;
        while (pos < trimmed.size() && IsSeparator(trimmed[pos])) ++pos;
        size_t end = pos;
        while (end < trimmed.size() && IsNameDigit(trimmed[end])) ++end;
        const std::string_view digits = trimmed.substr(pos, end - pos);
        // Leading zeros count towards the four digits, so "ngc 00891" is refused.
        if (digits.empty() || digits.size() > 4) continue;

        const std::string tail = StripSeparators(trimmed.substr(end));
        const bool letterTail = tail.size() == 1 && IsNameLetter(tail[0]);
        // A single letter is kept as part of the designation ("ngc 891a" gives "NGC 891A"). Digits
        // or a processing word as the whole tail rule the catalogue out, as in "m31 aligned".
        if (!tail.empty() && !letterTail && IsJunkDesignationTail(tail)) continue;

        const size_t firstNonZero = digits.find_first_not_of('0');
        // An all-zero number designates nothing.
        if (firstNonZero == std::string_view::npos) continue;
        std::string designation = catalog.Canonical + catalog.Separator + std::string(digits.substr(firstNonZero));
        if (letterTail) designation.push_back(engine::core::ToUpperAscii(tail[0]));
        if (AllowsDesignationTail(trimmed, designation)) return designation;
    }
    return std::nullopt;
}

bool BatchTargetNames::IsJunkDesignationTail(std::string_view tail) {
    if (tail.empty()) return false;
    const std::string lower = engine::core::ToLowerInvariant(tail);
    if (AllDigits(lower)) return true;
    for (std::string_view word : kTailWords) {
        if (lower == word) return true;
        if (lower.size() > word.size() && StartsWith(lower, word) &&
            (lower[word.size()] == '-' || lower[word.size()] == '_'))
            return true;
    }
    return false;
}

// The comparison is exact, so the word must already be in lower case; AllowsDesignationTail lowers
// the text before splitting it.
bool BatchTargetNames::IsFrameOrProcessingToken(std::string_view word) {
    if (!word.empty() && AllDigits(word)) return true;
    return std::find(kFrameTokens.begin(), kFrameTokens.end(), word) != kFrameTokens.end();
}

bool BatchTargetNames::AllowsDesignationTail(std::string_view name, std::string_view designation) {
    // Letter case is ignored here: "m31 aligned" must be weighed like "M31 aligned".
    const std::string strippedName = engine::core::ToLowerInvariant(StripSeparators(name));
    const std::string strippedDesignation = engine::core::ToLowerInvariant(StripSeparators(designation));
    // "ngc0891" does not begin with "ngc891", so a name written differently from its designation
    // passes here without its tail being weighed.
    if (!StartsWith(strippedName, strippedDesignation)) return true;
    if (name.size() < designation.size()) return true;
    std::string_view rest = engine::core::Trim(name.substr(designation.size()));
    if (rest.empty()) return true;
    while (!rest.empty() && (rest[0] == ' ' || rest[0] == '-' || rest[0] == '_' || rest[0] == '/' ||
                             rest[0] == '.' || rest[0] == ','))
        rest.remove_prefix(1);
    rest = engine::core::Trim(rest);
    if (rest.empty()) return true;
    // Must come before the word check, which would refuse "M31 Panel 2" because of the all-digit
    // word "2".
    if (PanelPattern().IsMatch(rest)) return true;

    std::string lower = engine::core::ToLowerInvariant(rest);
    for (char& c : lower)
        if (c == '_' || c == '-' || c == '/') c = ' ';
    size_t start = 0;
    // Doubled spaces give empty words, which are skipped. One frame or processing word is enough
    // to refuse the name: "M31 Ha light" fails on "light".
    while (start < lower.size()) {
        size_t stop = lower.find(' ', start);
        if (stop == std::string::npos) stop = lower.size();
        if (stop > start && IsFrameOrProcessingToken(std::string_view(lower).substr(start, stop - start)))
            return false;
        start = stop + 1;
    }
    // What remains is taken as a descriptive name such as "Andromeda": at most 32 bytes, with at
    // least one ASCII letter.
    if (rest.size() > 32) return false;
    return std::any_of(rest.begin(), rest.end(), IsNameLetter);
}

}  // namespace halvora::app::sync
