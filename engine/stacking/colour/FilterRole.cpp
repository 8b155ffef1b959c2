/*
 * Reads a filter's free-text name and derives a role letter or a dual-band kind from it. Role
 * lookup squeezes the name into one lower-case word and compares it with exact names, then with
 * line prefixes followed by a wavelength. Dual-band lookup splits the name into ASCII tokens,
 * drops wavelengths and a leading maker, and tries word lists before patterns. The two meet in the
 * colour-camera overloads: DualBandOf falls back on the one-argument Of, which never calls back,
 * so there is no recursion. The word tables are built once and only read afterwards.
 */
#include "engine/stacking/colour/FilterRole.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "core/Text.h"
#include "core/UnicodeTables.h"

namespace halvora::engine::stacking {

namespace {

// Decodes one UTF-8 code point at text[i], advancing i; malformed bytes come back as U+FFFD.
char32_t NextCodePoint(std::string_view text, size_t& i) {
    // Plain char may be signed, so bytes are made unsigned before the comparisons. The caller must
    // pass i below text.size().
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int extra = 0;
    char32_t cp = 0;
    // The lead byte gives the number of continuation bytes and the top bits of the code point. For
    // CE B1, extra is 1 and cp starts as 0x0E; the loop below makes it 0x3B1, the Greek alpha.
    if ((b0 & 0xE0) == 0xC0) extra = 1, cp = b0 & 0x1F;
    else if ((b0 & 0xF0) == 0xE0) extra = 2, cp = b0 & 0x0F;
    else if ((b0 & 0xF8) == 0xF0) extra = 3, cp = b0 & 0x07;
    else {
        // Stepping over one byte guarantees progress, which the callers' loops rely on to end.
        ++i;
        return 0xFFFD;
    }
    // A sequence cut off by the end of the text uses up everything left and yields a single
    // U+FFFD.
    if (i + size_t(extra) >= text.size()) {
        i = text.size();
        return 0xFFFD;
    }
    for (int k = 1; k <= extra; ++k) {
        const unsigned char b = byte(i + size_t(k));
        if ((b & 0xC0) != 0x80) {
            // Stops on the offending byte rather than after it, so C3 followed by 'a' yields
            // U+FFFD and then the 'a'.
            i += size_t(k);
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    i += size_t(extra) + 1;
    return cp;
}

// The reverse of NextCodePoint: the size of the code point picks one to four bytes, and the high
// bits of the first byte announce the length.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

// The name's letters and decimal digits, of any script, lower-cased; everything else is dropped.
std::string RoleWord(std::string_view name) {
    // "H-Alpha 6.5nm" becomes "halpha65nm"; the decimal point is lost, but the rest still reads as
    // a wavelength.
    std::string out;
    size_t i = 0;
    while (i < name.size()) {
        const char32_t cp = NextCodePoint(name, i);
        if (core::IsLetterOrDecimalDigit(cp)) AppendUtf8(out, core::ToLowerSimple(cp));
    }
    return out;
}

// Lower-cased code point by code point; malformed bytes become U+FFFD.
std::string LowerInvariant(std::string_view name) {
    // Separators stay in, unlike in RoleWord, because CoreDualBandOf needs them to find the
    // tokens.
    std::string out;
    size_t i = 0;
    while (i < name.size()) AppendUtf8(out, core::ToLowerSimple(NextCodePoint(name, i)));
    return out;
}

bool IsBlank(std::string_view name) { return core::Trim(name).empty(); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// Entries must be spelled as the normalised words are, in lower case without spaces or hyphens, or
// they can't match. The views point at string literals, which outlive the tables.
struct Tables {
    std::vector<std::pair<std::string_view, char>> exact{
        {"l", 'L'}, {"lum", 'L'}, {"lumi", 'L'}, {"luminance", 'L'}, {"clear", 'L'}, {"r", 'R'}, {"red", 'R'},
        {"g", 'G'}, {"green", 'G'}, {"b", 'B'}, {"blue", 'B'}, {"h", 'H'}, {"o", 'O'}, {"s", 'S'}};
    // Longer spellings before the shorter ones that begin them.
    std::vector<std::pair<std::string_view, char>> linePrefixes{
        {"halpha", 'H'}, {"h\xCE\xB1", 'H'}, {"ha", 'H'},  {"oxygen", 'O'}, {"oiii", 'O'},
        {"o3", 'O'},     {"sulphur", 'S'},   {"sulfur", 'S'}, {"sii", 'S'},  {"s2", 'S'}};
    // "svbony" must come before "sv", since the first maker that fits is cut off and the search
    // ends; otherwise "svbonyduo" would leave "bonyduo".
    std::vector<std::string_view> makers{"optolong", "antlia", "idas",  "askar",      "zwo",
                                         "svbony",   "sv",     "baader", "astronomik", "hutech"};
    std::vector<std::string_view> kind1{"lextreme", "lultimate", "lenhance", "lpara",    "lsynergy",
                                        "alpt",     "nbz",       "nbzii",    "duoband",  "dualband",
                                        "duo",      "haoiii",    "hao3",     "haoxygen", "ho",
                                        "d1",       "c1",        "triad",    "colourmagicd1", "colormagicd1"};
    std::vector<std::string_view> kind2{"siioiii", "siio3", "s2o3",          "s2oiii",        "so",     "d2",
                                        "c2",      "colourmagicd2", "colormagicd2", "hbetaoiii", "hboiii"};
};

const Tables& TheTables() {
    // Built on the first call; the language makes that initialisation happen once even with
    // several threads.
    static const Tables tables;
    return tables;
}

bool Contains(const std::vector<std::string_view>& list, std::string_view word) {
    for (std::string_view w : list)
        if (w == word) return true;
    return false;
}

// "^(sii|s2|so)(oiii|o3)" — anchored at the start only.
bool MatchesKind2Pattern(std::string_view w) {
    for (std::string_view a : {"sii", "s2", "so"}) {
        if (!StartsWith(w, a)) continue;
        const std::string_view rest = w.substr(a.size());
        if (StartsWith(rest, "oiii") || StartsWith(rest, "o3")) return true;
    }
    return false;
}

// "^(ha|halpha|h)(oiii|o3|o)\d*(nm)?$" — every alternative is tried, as a backtracking match would.
bool MatchesKind1Pattern(std::string_view w) {
    // A prefix that leads nowhere must not end the search: "halphao3" starts with "ha", but
    // "lphao3" fits no second part, and the later "halpha" succeeds.
    for (std::string_view a : {"ha", "halpha", "h"}) {
        if (!StartsWith(w, a)) continue;
        const std::string_view afterA = w.substr(a.size());
        for (std::string_view b : {"oiii", "o3", "o"}) {
            if (!StartsWith(afterA, b)) continue;
            std::string_view rest = afterA.substr(b.size());
            size_t d = 0;
            while (d < rest.size() && IsDigit(rest[d])) ++d;
            rest = rest.substr(d);
            if (rest.empty() || rest == "nm") return true;
        }
    }
    return false;
}

}  // namespace

// "^\d+(\.\d+)?(nm|a)?$" on an already lower-cased word; a digit is one of any script.
bool FilterRole::IsWavelength(std::string_view w) {
    size_t i = 0;
    // Advances the shared i past a run of digits and returns how many it passed. For "6.5nm" it
    // runs twice, around the point, and leaves "nm" as the unit.
    auto digits = [&] {
        size_t count = 0;
        while (i < w.size()) {
            // Decoding moves a copy, so a character that is not a digit stays unread for the
            // checks that follow.
            size_t next = i;
            if (!core::IsDecimalDigit(NextCodePoint(w, next))) break;
            i = next;
            ++count;
        }
        return count;
    };
    if (digits() == 0) return false;
    if (i < w.size() && w[i] == '.') {
        ++i;
        if (digits() == 0) return false;
    }
    const std::string_view unit = w.substr(i);
    // A bare number counts too, so "3" is a wavelength, while "7." has already failed for want of
    // a digit after the point.
    return unit.empty() || unit == "nm" || unit == "a";
}

std::optional<char> FilterRole::Of(std::string_view name) {
    if (IsBlank(name)) return std::nullopt;
    const std::string word = RoleWord(name);
    if (word.empty()) return std::nullopt;
    const Tables& t = TheTables();
    // Single letters match only as the whole word; as prefixes they would claim unrelated names.
    for (const auto& [w, role] : t.exact)
        if (word == w) return role;
    for (const auto& [prefix, role] : t.linePrefixes) {
        if (!StartsWith(word, prefix)) continue;
        if (word.size() == prefix.size()) return role;
        // The remainder must be a wavelength: "ha7nm" gives H, but "haoiii" leaves "oiii" and gets
        // no role from its first half.
        if (IsWavelength(std::string_view(word).substr(prefix.size()))) return role;
    }
    return std::nullopt;
}

std::optional<char> FilterRole::Of(std::string_view name, bool colourCamera) {
    // For a colour camera even a plain "Ha" ends here without a role, because DualBandOf counts it
    // as kind 1; "Red" passes through and gives R.
    if (colourCamera && DualBandOf(name, true) != 0) return std::nullopt;
    return Of(name);
}

int FilterRole::CoreDualBandOf(std::string_view name) {
    if (IsBlank(name)) return 0;
    const std::string lower = LowerInvariant(name);
    std::vector<std::string> tokens;
    std::string current;
    for (char c : lower) {
        // Bytes outside ASCII end a token, so "Hα OIII" gives "h" and "oiii", which join to
        // "hoiii" and still match a pattern.
        if ((c >= 'a' && c <= 'z') || IsDigit(c)) {
            current.push_back(c);
        } else if (!current.empty()) {
            tokens.push_back(std::move(current));
            // A moved-from string has unspecified contents, so it is cleared before the next
            // token.
            current.clear();
        }
    }
    // The last token has no separator after it to store it.
    if (!current.empty()) tokens.push_back(std::move(current));

    // "Optolong L-eXtreme 7nm" gives the whole "optolonglextreme7nm" and the core
    // "optolonglextreme", which the maker step cuts to "lextreme", kind 1.
    std::string whole, core;
    for (const std::string& token : tokens) {
        whole += token;
        if (!IsWavelength(token)) core += token;
    }
    const Tables& t = TheTables();
    for (std::string_view maker : t.makers) {
        // The maker must be shorter than the core, so a cut never leaves it empty.
        if (StartsWith(core, maker) && maker.size() < core.size()) {
            core.erase(0, maker.size());
            break;
        }
    }
    // The whole word catches names whose number was dropped as a wavelength: "C 2" has the core
    // "c" but the whole "c2", kind 2.
    for (const std::string* word : {&core, &whole}) {
        if (Contains(t.kind2, *word)) return 2;
        if (Contains(t.kind1, *word)) return 1;
    }
    // The patterns take spellings the lists lack, such as "haoiii7nm" written as one token, where
    // the wavelength could not be dropped.
    if (MatchesKind2Pattern(core)) return 2;
    if (MatchesKind1Pattern(core)) return 1;
    return 0;
}

int FilterRole::DualBandOf(std::string_view name, bool colourCamera) {
    const int kind = CoreDualBandOf(name);
    // Without a colour camera the name alone decides, so a plain "Ha" stays a single-line filter
    // and gives 0.
    if (kind != 0 || !colourCamera) return kind;
    const std::optional<char> role = Of(name);
    // An empty role equals no letter, so unknown names fall through to 0, as do L, R, G and B.
    if (role == 'H' || role == 'O') return 1;
    if (role == 'S') return 2;
    return 0;
}

}  // namespace halvora::engine::stacking
