/*
 * Compiles a pattern once and matches it against byte strings through PCRE2. The constructor hands
 * the compiled pattern to a shared Code, so copies of a Regex share one compilation, freed with
 * the last of them. Search does the matching and copies captured text out, so a Match outlives the
 * text it came from; ReplaceFirst builds on its byte offsets.
 */
#include "core/Regex.h"

// Must stand before the include: pcre2.h uses it to map names such as pcre2_compile to the 8-bit
// functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "core/Error.h"

namespace halvora::engine::core {

struct Regex::Code {
    pcre2_code* Compiled = nullptr;
    ~Code() { pcre2_code_free(Compiled); }
};

Regex::Regex(std::string_view pattern, unsigned flags) {
    uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
    if (flags & IgnoreCase) options |= PCRE2_CASELESS;
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                                         &error, &offset, nullptr);
    if (!compiled) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(error, message, sizeof message);
        throw ArgumentError("The pattern \"" + std::string(pattern) + "\" is not valid: " +
                            reinterpret_cast<const char*>(message) + ".");
    }
    auto code = std::make_shared<Code>();
    code->Compiled = compiled;
    code_ = std::move(code);
}

std::optional<Regex::Match> Regex::Search(std::string_view text, size_t start) const {
    if (start > text.size()) return std::nullopt;
    // Match data per call: the compiled pattern stays shareable between threads.
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(code_->Compiled, nullptr), &pcre2_match_data_free);
    if (!data) throw std::bad_alloc();
    const int rc = pcre2_match(code_->Compiled, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), start, 0,
                               data.get(), nullptr);
    // Negative codes cover no match as well as matching errors, such as a limit reached, so both
    // come out as nullopt.
    if (rc <= 0) return std::nullopt;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    const uint32_t pairs = pcre2_get_ovector_count(data.get());
    Match match;
    match.Start = ovector[0];
    match.Length = ovector[1] - ovector[0];
    uint32_t groups = 0;
    pcre2_pattern_info(code_->Compiled, PCRE2_INFO_CAPTURECOUNT, &groups);
    // rc is the highest group that matched plus one. For (a)|(b)|(c) on "b" it is 3: group 1 is
    // unset, group 2 is "b" and group 3 lies beyond rc. Each still gets an entry, so Groups[g - 1]
    // is group g.
    for (uint32_t g = 1; g <= groups; ++g) {
        if (g < pairs && g < static_cast<uint32_t>(rc) && ovector[2 * g] != PCRE2_UNSET)
            match.Groups.emplace_back(std::string(text.substr(ovector[2 * g], ovector[2 * g + 1] - ovector[2 * g])));
        else
            match.Groups.emplace_back(std::nullopt);
    }
    return match;
}

std::string Regex::ReplaceFirst(std::string_view text, std::string_view replacement) const {
    const auto match = Search(text);
    if (!match) return std::string(text);
    // An empty match (Length 0) drops nothing and inserts the replacement at Start.
    std::string result(text.substr(0, match->Start));
    result += replacement;
    result += text.substr(match->Start + match->Length);
    return result;
}

}  // namespace halvora::engine::core
