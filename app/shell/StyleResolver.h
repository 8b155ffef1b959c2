#pragma once
// The theme's ordered style rules and the one resolver that answers "what does this control look
// like": views ask it through Theme.style(), tests ask it directly without drawing anything.
//
// Selector notation: Kind matches exactly that kind; :is(Button) also the kinds derived from it
// (ToggleButton); .cls requires a class; :pointerover, :checked, :disabled hold with the state;
// :not(:disabled) the opposite; "A B" matches B anywhere inside A; "... / part" is the inner box
// that paints a button; "X, Y" either. Precedence: a value set on the control wins; otherwise a rule
// that tests a class or pseudo-class anywhere outranks one that tests only kinds; between equals the
// later rule wins. Part rules decide the painted box while they match; otherwise the control's
// own values apply.
#include <map>
#include <string>
#include <vector>

namespace halvora::app {

struct StyleNode {
    std::string Kind;                 // "Button", "ToggleButton", "TextBlock", "Border", ...
    std::vector<std::string> Classes;
    std::vector<std::string> States;  // "pointerover", "checked", "disabled"
};

struct StyleRule {
    int Number = 0;
    std::string Selector;
    std::vector<std::pair<std::string, std::string>> Settings;
};

// Property name → value text as the rules write it ("C_1A2029", "14,7,14,7", "SemiBold").
using StyleValues = std::map<std::string, std::string>;

class StyleResolver {
public:
    static const StyleResolver& Instance();
    explicit StyleResolver(std::vector<StyleRule> rules);

    // `path` lists the element's ancestors first and the element itself last.
    StyleValues Resolve(const std::vector<StyleNode>& path) const;
    // The painted box of a button: the control's values overlaid with the part rules that match.
    StyleValues ResolvePart(const std::vector<StyleNode>& path) const;
    // Numbers of the rules that match, in list order (for diagnostics and tests).
    std::vector<int> Matching(const std::vector<StyleNode>& path, bool part) const;

    const std::vector<StyleRule>& Rules() const { return rules_; }

    struct Step {
        std::string Kind;  // empty: any
        bool OrDerived = false;
        std::vector<std::string> Classes;
        std::vector<std::string> States;
        std::vector<std::string> NotStates;
    };
    struct Alternative {
        std::vector<Step> Steps;
        bool Part = false;
        bool HighStanding = false;
    };

private:
    struct Compiled {
        const StyleRule* Rule;
        std::vector<Alternative> Alternatives;
    };
    StyleValues Collect(const std::vector<StyleNode>& path, bool part) const;

    std::vector<StyleRule> rules_;
    std::vector<Compiled> compiled_;
};

const std::vector<StyleRule>& ThemeRules();

}  // namespace halvora::app
