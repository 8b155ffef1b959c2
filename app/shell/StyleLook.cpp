/*
 * Turns the theme's rules into values for one control, depending on the controls around it.
 * Setters and moves in the item tree lead to Recompute, which builds the path from the chain of
 * enclosing looks, asks the shared resolver and stores the results as text; the getters parse that
 * text when read. Looks further in listen to the changed signal of their enclosing look, so a new
 * result travels inwards one level at a time. Nothing is resolved before componentComplete, and
 * until then setters just store their value.
 */
#include "shell/StyleLook.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QQuickItem>

#include "shell/Theme.h"

namespace halvora::app {

namespace {

// The text properties that flow from a control to everything inside it.
constexpr const char* kInherited[] = {"Foreground", "FontSize", "FontWeight", "TextDecorations", "FontFeatures"};
// Carries the nearest enclosing button's text colour down to the icons inside it.
constexpr const char* kButtonForeground = "ButtonForeground";

bool IsButtonKind(const QString& kind) { return kind == QLatin1String("Button") || kind == QLatin1String("ToggleButton"); }

// Resolved on first use and then kept. These values end the inheritance for a look that has no
// enclosing one.
const StyleValues& WindowValues() {
    static const StyleValues values = StyleResolver::Instance().Resolve({StyleNode{"Window", {}, {}}});
    return values;
}

StyleLook* DirectLook(QQuickItem* item) {
    // A look is a plain QObject, so it is found among the item's QObject children and not its
    // child items. The first one wins.
    for (QObject* child : item->children())
        if (auto* look = qobject_cast<StyleLook*>(child)) return look;
    return nullptr;
}

}  // namespace

StyleNode StyleLook::NodeOf(const QString& kind, const QStringList& classes, const QStringList& states) {
    StyleNode node{kind.toStdString(), {}, {}};
    for (const QString& c : classes) node.Classes.push_back(c.toStdString());
    for (const QString& s : states) node.States.push_back(s.toStdString());
    return node;
}

StyleLook::StyleLook(QObject* parent) : QObject(parent) {}

StyleLook::~StyleLook() { Detach(); }

void StyleLook::SetKind(const QString& kind) {
    if (kind_ == kind) return;
    kind_ = kind;
    Recompute();
}

void StyleLook::SetClasses(const QStringList& classes) {
    if (classes_ == classes) return;
    classes_ = classes;
    Recompute();
}

void StyleLook::SetStates(const QStringList& states) {
    if (states_ == states) return;
    states_ = states;
    Recompute();
}

void StyleLook::SetPart(bool part) {
    if (part_ == part) return;
    part_ = part;
    Recompute();
}

// Passing null goes back to searching the item tree. Before completion the choice is just stored,
// and componentComplete attaches with it.
void StyleLook::SetEnclosing(StyleLook* look) {
    explicitEnclosing_ = look != nullptr;
    enclosing_ = look;
    if (!complete_) return;
    Attach();
    Recompute();
}

void StyleLook::componentComplete() {
    complete_ = true;
    Attach();
    Recompute();
}

void StyleLook::Detach() {
    disconnect(enclosingChanged_);
    for (const auto& c : parentWatch_) disconnect(c);
    parentWatch_.clear();
}

void StyleLook::Attach() {
    // Attach runs again after each move, so the old connections must go first or they would pile
    // up and fire repeatedly.
    Detach();
    if (explicitEnclosing_) {
        if (enclosing_) enclosingChanged_ = connect(enclosing_, &StyleLook::changed, this, &StyleLook::Recompute);
        return;
    }
    enclosing_ = nullptr;
    auto* target = qobject_cast<QQuickItem*>(parent());
    if (!target) return;
    // Any item of the chain that moves may put another control around this one: look again then.
    auto moved = [this] {
        // This drops the very connection whose signal is being delivered, which Qt permits.
        Attach();
        Recompute();
    };
    parentWatch_.push_back(connect(target, &QQuickItem::parentChanged, this, moved));
    // The search starts above the control's own item, where it would otherwise find this look
    // itself.
    for (QQuickItem* item = target->parentItem(); item; item = item->parentItem()) {
        if (StyleLook* look = DirectLook(item)) {
            enclosing_ = look;
            enclosingChanged_ = connect(look, &StyleLook::changed, this, &StyleLook::Recompute);
            return;
        }
        // Items without a look are watched up to the first one that has a look. What happens above
        // that one reaches this look through its changed signal.
        parentWatch_.push_back(connect(item, &QQuickItem::parentChanged, this, moved));
    }
}

std::vector<StyleNode> StyleLook::Path() const {
    std::vector<StyleNode> path;
    for (const StyleLook* look = enclosing_; look; look = look->enclosing_) {
        path.insert(path.begin(), NodeOf(look->kind_, look->classes_, look->states_));
        if (path.size() > 64) break;  // a cycle of explicit enclosings; never meant to happen
    }
    path.push_back(NodeOf(kind_, classes_, states_));
    return path;
}

void StyleLook::Recompute() {
    if (!complete_ || kind_.isEmpty()) return;
    const std::vector<StyleNode> path = Path();
    const StyleResolver& resolver = StyleResolver::Instance();
    StyleValues values = part_ ? resolver.ResolvePart(path) : resolver.Resolve(path);
    StyleValues inherited;
    // An own rule wins, then the enclosing look, then the window. One step up is enough, since the
    // enclosing look's map already holds what it inherited itself. If that look is not complete
    // yet its map is empty, and its later changed signal fills the gap.
    for (const char* name : kInherited) {
        if (const auto own = values.find(name); own != values.end()) {
            inherited[name] = own->second;
        } else if (enclosing_) {
            if (const auto up = enclosing_->inherited_.find(name); up != enclosing_->inherited_.end())
                inherited[name] = up->second;
        } else if (const auto window = WindowValues().find(name); window != WindowValues().end()) {
            inherited[name] = window->second;
        }
    }
    // A button publishes its final text colour under the extra name. Other kinds hand on what they
    // received, even when their own Foreground differs.
    if (IsButtonKind(kind_)) {
        if (const auto fg = inherited.find("Foreground"); fg != inherited.end()) inherited[kButtonForeground] = fg->second;
    } else if (enclosing_) {
        if (const auto up = enclosing_->inherited_.find(kButtonForeground); up != enclosing_->inherited_.end())
            inherited[kButtonForeground] = up->second;
    }
    bool disabledRuled = false;
    for (const bool partRules : {false, true}) {
        // A part look checks the plain rules as well as the part rules; other looks stop after the
        // plain ones.
        if (partRules && !part_) break;
        const std::vector<int> matching = resolver.Matching(path, partRules);
        for (const StyleRule& rule : resolver.Rules()) {
            if (std::find(matching.begin(), matching.end(), rule.Number) == matching.end()) continue;
            const std::string& selector = rule.Selector;
            // Looks for ":disabled" outside a negation by comparing the five characters before it.
            // "Button:disabled" counts, while "Button:not(:disabled)" does not.
            for (size_t at = selector.find(":disabled"); at != std::string::npos; at = selector.find(":disabled", at + 1))
                if (at < 5 || selector.compare(at - 5, 5, ":not(") != 0) disabledRuled = true;
        }
    }
    // Without this check each recompute would set off all looks further in. The members are
    // replaced before the signal because those looks read inherited_ while handling it.
    if (values == values_ && inherited == inherited_ && disabledRuled == disabledRuled_) return;
    values_ = std::move(values);
    inherited_ = std::move(inherited);
    disabledRuled_ = disabledRuled;
    emit changed();
}

QVariantMap StyleLook::Values() const {
    QVariantMap map;
    for (const auto& [name, value] : values_) map.insert(QString::fromStdString(name), QString::fromStdString(value));
    return map;
}

std::string StyleLook::TextOf(const char* name) const {
    const auto it = values_.find(name);
    return it == values_.end() ? std::string() : it->second;
}

std::string StyleLook::InheritedOf(const char* name) const {
    const auto it = inherited_.find(name);
    return it == inherited_.end() ? std::string() : it->second;
}

QColor StyleLook::ColourOf(const char* name) const {
    std::string value = TextOf(name);
    // Here the name is the value of a rule, a marker to be replaced by the button colour handed
    // down, not a colour itself.
    if (value == kButtonForeground) {
        // Outside any button an icon takes the text colour around it.
        value = InheritedOf(kButtonForeground);
        if (value.empty()) return Foreground();
    }
    if (value.empty()) return Theme::colour(QStringLiteral("Transparent"));
    return Theme::colour(QString::fromStdString(value));
}

QColor StyleLook::Foreground() const {
    const std::string value = InheritedOf("Foreground");
    return Theme::colour(QString::fromStdString(value.empty() ? "TextPrimaryBrush" : value));
}

QVector4D StyleLook::SidesOf(const char* name) const {
    const QStringList parts = QString::fromStdString(TextOf(name)).split(QLatin1Char(','), Qt::SkipEmptyParts);
    std::vector<float> n;
    for (const QString& p : parts) n.push_back(p.trimmed().toFloat());
    // One number serves all four places, and two alternate: "4,2" gives left and right 4, top and
    // bottom 2. Any other count except four yields zeros.
    if (n.size() == 1) return {n[0], n[0], n[0], n[0]};
    if (n.size() == 2) return {n[0], n[1], n[0], n[1]};
    if (n.size() == 4) return {n[0], n[1], n[2], n[3]};
    return {};
}

double StyleLook::NumberOf(const char* name, double fallback) const {
    const std::string text = TextOf(name);
    if (text.empty()) return fallback;
    bool ok = false;
    const double value = QString::fromStdString(text).toDouble(&ok);
    // Text that is not a number counts as unset, so the size getters then report -1.
    return ok ? value : fallback;
}

double StyleLook::FontSize() const {
    bool ok = false;
    const double size = QString::fromStdString(InheritedOf("FontSize")).toDouble(&ok);
    return ok ? size : 13;
}

int StyleLook::FontWeight() const {
    const std::string weight = InheritedOf("FontWeight");
    if (weight == "Bold") return 700;
    if (weight == "SemiBold") return 600;
    return 400;
}

bool StyleLook::Underline() const { return InheritedOf("TextDecorations") == "underline"; }

bool StyleLook::TabularFigures() const { return InheritedOf("FontFeatures") == "tnum"; }

double StyleLook::TranslateY() const {
    const QString text = QString::fromStdString(TextOf("RenderTransform"));
    if (!text.startsWith(QLatin1String("translateY("))) return 0;
    // Skips the 11 characters of "translateY(" and cuts the tail: "translateY(-1px)" becomes
    // "-1px)" and then -1. Without a unit just the bracket is cut.
    QString number = text.mid(11);
    number.chop(number.endsWith(QLatin1String("px)")) ? 3 : 1);
    return number.toDouble();
}

int StyleLook::TransitionMs() const {
    const QString text = QString::fromStdString(TextOf("Transitions"));
    int longest = 0;
    for (const QString& item : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // The duration must be the last word of an entry and end in "ms"; other entries are passed
        // over. One figure serves all transitions, so "Background 120ms, RenderTransform 200ms"
        // gives 200.
        QString time = item.trimmed().section(QLatin1Char(' '), -1);
        if (!time.endsWith(QLatin1String("ms"))) continue;
        time.chop(2);
        longest = std::max(longest, time.toInt());
    }
    return longest;
}

double StyleLook::workingOpacity(double t) {
    // Wraps any t into one cycle, so 1.25 acts as 0.25. There p is about 0.146 and the opacity
    // about 0.82; at 0.5 it bottoms out at 0.4. Both ends of the cycle give 1, so the repeat shows
    // no jump.
    t -= std::floor(t);
    const double p = (1 - std::cos(std::numbers::pi * t)) / 2;
    return p <= 0.5 ? 1 + (0.4 - 1) * (p / 0.5) : 0.4 + (1 - 0.4) * ((p - 0.5) / 0.5);
}

}  // namespace halvora::app
