/*
 * Plain string work with no state beyond one compiled pattern. TargetsToJoin compares names in two
 * ways: by spelling ignoring case to drop repeats and the target itself, then by lower-cased
 * letters and digits to find relatives. TargetKey makes the same reduction in upper case, so its
 * result can't be compared with those forms.
 */
#include "app/stacking/MosaicTargetNames.h"

#include <algorithm>

#include <QRegularExpression>
#include <QString>

#include "base/BatchTargetGuess.h"
#include "core/Text.h"
#include "app/stacking/StoredStacks.h"

namespace halvora::app {

namespace core = engine::core;

std::string BaseMosaicTargetName(std::string_view name) {
    const std::string t(core::Trim(name));
    // The panel-word form goes first: "M31_panel_3" must lose its whole suffix, not only "_3".
    static const QRegularExpression panel(
        QStringLiteral(R"(^(?<base>.+?)[\s_\-]+(?:pane?l?[\s_\-]*\d+(?:[\-_]\d+)?|\d+\-\d+)$)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    // The pattern needs a non-empty base and a separator after it. "M31 1-2" gives "M31", but "NGC
    // 7000" stays whole, as a lone number counts only after the panel word.
    const QRegularExpressionMatch match = panel.match(QString::fromStdString(t));
    if (match.hasMatch()) return match.captured(QStringLiteral("base")).trimmed().toStdString();
    if (const size_t underscore = t.rfind('_');
        underscore != std::string::npos && underscore > 0 && sync::BatchTargetGuess::IsPanelFolder(t))
        return std::string(core::Trim(std::string_view(t).substr(0, underscore)));
    return t;
}

namespace {

std::string NormalForm(std::string_view name) {
    std::string out;
    for (const char c : name)
        if (std::isalnum(static_cast<unsigned char>(c))) out += core::ToLowerAscii(c);
    return out;
}

}  // namespace

std::vector<std::string> TargetsToJoin(std::string_view target, const std::vector<std::string>& names) {
    const std::string n = NormalForm(core::Trim(target));
    std::vector<std::string> seen, out;
    for (const std::string& raw : names) {
        const std::string name(core::Trim(raw));
        if (std::any_of(seen.begin(), seen.end(), [&](const std::string& s) { return core::EqualsIgnoreCase(s, name); }))
            continue;
        seen.push_back(name);
        // Only spelling is tested here: for target "M31" the name "M 31" passes and joins through
        // its equal normal form.
        if (core::EqualsIgnoreCase(name, core::Trim(target))) continue;
        const std::string m = NormalForm(name);
        // An empty form would be found inside every other one, so short forms must go before the
        // search.
        if (m.size() < 3 || n.size() < 3) continue;
        if (m.find(n) == std::string::npos && n.find(m) == std::string::npos) continue;
        out.push_back(name);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const std::string& a, const std::string& b) { return core::CompareIgnoreCase(a, b) < 0; });
    return out;
}

std::string TargetKey(std::string_view name) {
    std::string out;
    for (const char c : name)
        if (std::isalnum(static_cast<unsigned char>(c))) out += core::ToUpperAscii(c);
    return out;
}

std::string CappedStackKey(const std::string& stackKey, int set, int frames, int cap) {
    // With a cap of 50, 120 frames take the matched suffix, but exactly 50 keep the suffix of
    // `set`. A cap of 0 or 1 limits nothing.
    if (cap > 1 && frames > cap) return stackKey + StackSets::Of(StackSets::kMatched).KeySuffix;
    return stackKey + StackSets::Of(set).KeySuffix;
}

}  // namespace halvora::app
