/*
 * Parses selector texts once, at construction, and answers style queries by testing the parsed
 * steps against a path of nodes. The constructor splits each rule at commas into alternatives and
 * each alternative at spaces into steps. Collect gathers the matching rules, sorts them and lays
 * their settings over one another; Resolve and ResolvePart build on it, while Matching reports
 * only rule numbers. Queries are const and work on local data, but compiled_ points into rules_,
 * so the rule list must stay unchanged and in place after construction.
 */
#include "shell/StyleResolver.h"

#include <algorithm>
#include <stdexcept>

namespace halvora::app {

namespace {

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

// Keeps empty pieces: "a,,b" gives three parts, and an empty text gives one empty part, so callers
// must cope with blanks.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// Reads the kind first, then any run of suffixes. "Button.primary:not(:disabled)" gives Kind
// "Button", Classes {"primary"} and NotStates {"disabled"}. A step that starts with "." or a plain
// ":" leaves Kind empty, since word() stops at once.
StyleResolver::Step ParseStep(const std::string& text) {
    StyleResolver::Step step;
    size_t i = 0;
    auto word = [&]() {
        const size_t start = i;
        while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '-')) ++i;
        return text.substr(start, i - start);
    };
    if (text.compare(0, 4, ":is(") == 0) {
        i = 4;
        step.Kind = word();
        step.OrDerived = true;
        if (i >= text.size() || text[i] != ')') throw std::logic_error("bad selector step: " + text);
        ++i;
    } else {
        step.Kind = word();
    }
    while (i < text.size()) {
        if (text[i] == '.') {
            ++i;
            step.Classes.push_back(word());
        } else if (text.compare(i, 6, ":not(:") == 0) {
            // This branch has to come before the plain ":" one, which would read "not" as a state
            // name and then throw at the "(".
            i += 6;
            step.NotStates.push_back(word());
            if (i >= text.size() || text[i] != ')') throw std::logic_error("bad selector step: " + text);
            ++i;
        } else if (text[i] == ':') {
            ++i;
            step.States.push_back(word());
        } else {
            throw std::logic_error("bad selector step: " + text);
        }
    }
    return step;
}

bool Has(const std::vector<std::string>& set, const std::string& item) {
    return std::find(set.begin(), set.end(), item) != set.end();
}

// Kinds derived from another kind, for :is().
bool KindMatches(const StyleResolver::Step& step, const std::string& kind) {
    if (step.Kind.empty() || step.Kind == kind) return true;
    return step.OrDerived && step.Kind == "Button" && kind == "ToggleButton";
}

// Every listed condition must hold; an empty list demands nothing, so a step with only a kind
// ignores classes and states.
bool StepMatches(const StyleResolver::Step& step, const StyleNode& node) {
    if (!KindMatches(step, node.Kind)) return false;
    for (const auto& c : step.Classes)
        if (!Has(node.Classes, c)) return false;
    for (const auto& s : step.States)
        if (!Has(node.States, s)) return false;
    for (const auto& s : step.NotStates)
        if (Has(node.States, s)) return false;
    return true;
}

bool AlternativeMatches(const StyleResolver::Alternative& alt, const std::vector<StyleNode>& path) {
    // An alternative without steps, such as the blank one after a trailing comma, matches nothing.
    if (path.empty() || alt.Steps.empty()) return false;
    if (!StepMatches(alt.Steps.back(), path.back())) return false;
    // Remaining steps must match ancestors in order, each anywhere above the previous one.
    ptrdiff_t node = static_cast<ptrdiff_t>(path.size()) - 2;
    // Walks upwards and takes the nearest fitting ancestor for each step, which leaves the most
    // ancestors for the steps still to come, so no backtracking is needed. For "Border TextBlock"
    // on the path Border, Button, TextBlock, node starts at 1, fails on Button and matches at 0.
    // The indexes are signed because a path of one node starts at -1.
    for (ptrdiff_t s = static_cast<ptrdiff_t>(alt.Steps.size()) - 2; s >= 0; --s) {
        while (node >= 0 && !StepMatches(alt.Steps[static_cast<size_t>(s)], path[static_cast<size_t>(node)])) --node;
        if (node < 0) return false;
        // One ancestor may satisfy only one step, so "Border Border" needs two of them above each
        // other.
        --node;
    }
    return true;
}

}  // namespace

StyleResolver::StyleResolver(std::vector<StyleRule> rules) : rules_(std::move(rules)) {
    compiled_.reserve(rules_.size());
    // Iterates the member, not the moved-from parameter, because the stored pointers must outlive
    // the constructor.
    for (const StyleRule& rule : rules_) {
        Compiled compiled{&rule, {}};
        for (const std::string& alternativeText : Split(rule.Selector, ',')) {
            std::string text = Trimmed(alternativeText);
            Alternative alt;
            // The suffix is cut off before the split at spaces; otherwise "/" would reach
            // ParseStep as a step and throw.
            const size_t slash = text.find(" / part");
            if (slash != std::string::npos) {
                alt.Part = true;
                text = text.substr(0, slash);
            }
            for (const std::string& stepText : Split(text, ' ')) {
                // Doubled spaces produce blanks. Parsed, a blank would become a step that matches
                // any node and so demand one more ancestor.
                if (stepText.empty()) continue;
                alt.Steps.push_back(ParseStep(stepText));
            }
            for (const Step& step : alt.Steps)
                if (!step.Classes.empty() || !step.States.empty() || !step.NotStates.empty()) alt.HighStanding = true;
            compiled.Alternatives.push_back(std::move(alt));
        }
        compiled_.push_back(std::move(compiled));
    }
}

StyleValues StyleResolver::Collect(const std::vector<StyleNode>& path, bool part) const {
    struct Hit {
        bool High;
        int Number;
        const StyleRule* Rule;
    };
    std::vector<Hit> hits;
    for (const Compiled& c : compiled_) {
        for (const Alternative& alt : c.Alternatives) {
            if (alt.Part != part || !AlternativeMatches(alt, path)) continue;
            hits.push_back({alt.HighStanding, c.Rule->Number, c.Rule});
            // A rule enters once, however many of its alternatives match.
            break;
        }
    }
    // Apply weakest first so that stronger rules overwrite.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        // Kind-only hits sort before the others whatever their numbers: kind-only rule 9 is
        // applied before class rule 2, so the value from rule 2 stands.
        if (a.High != b.High) return !a.High;
        return a.Number < b.Number;
    });
    StyleValues values;
    // Overwriting goes property by property, so a weaker rule keeps those settings that no
    // stronger rule names.
    for (const Hit& hit : hits)
        for (const auto& [name, value] : hit.Rule->Settings) values[name] = value;
    return values;
}

StyleValues StyleResolver::Resolve(const std::vector<StyleNode>& path) const { return Collect(path, false); }

StyleValues StyleResolver::ResolvePart(const std::vector<StyleNode>& path) const {
    // The two sets are collected apart, so a matching part rule beats a control rule even when
    // only the control rule tests a class.
    StyleValues values = Collect(path, false);
    for (const auto& [name, value] : Collect(path, true)) values[name] = value;
    return values;
}

std::vector<int> StyleResolver::Matching(const std::vector<StyleNode>& path, bool part) const {
    std::vector<int> numbers;
    for (const Compiled& c : compiled_)
        for (const Alternative& alt : c.Alternatives)
            if (alt.Part == part && AlternativeMatches(alt, path)) {
                numbers.push_back(c.Rule->Number);
                break;
            }
    return numbers;
}

const StyleResolver& StyleResolver::Instance() {
    // Built on the first call, under the language's thread-safe static initialisation. A malformed
    // selector in ThemeRules() therefore throws here, at first use.
    static const StyleResolver resolver(ThemeRules());
    return resolver;
}

}  // namespace halvora::app
