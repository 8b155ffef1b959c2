#pragma once
// Regular expressions for the engine: PCRE2 in UTF mode with Unicode properties (\w, \b and \s
// know letters beyond ASCII). Text that is not valid UTF-8 is matched as far as it is valid rather
// than refused. A compiled pattern is immutable and may be shared by threads.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvora::engine::core {

class Regex {
public:
    enum Flags : unsigned { None = 0, IgnoreCase = 1u << 0 };

    struct Match {
        size_t Start = 0;   // byte offset of the whole match
        size_t Length = 0;  // byte length of the whole match
        // Capturing groups 1…n; nullopt for a group that took no part in the match.
        std::vector<std::optional<std::string>> Groups;
    };

    // Throws ArgumentError naming the pattern's fault when it does not compile.
    explicit Regex(std::string_view pattern, unsigned flags = None);

    bool IsMatch(std::string_view text) const { return Search(text).has_value(); }
    // The first match at or after byte offset `start`, or nullopt.
    std::optional<Match> Search(std::string_view text, size_t start = 0) const;
    // `text` with its first match replaced by the literal `replacement`.
    std::string ReplaceFirst(std::string_view text, std::string_view replacement) const;

private:
    struct Code;
    std::shared_ptr<const Code> code_;
};

}  // namespace halvora::engine::core
