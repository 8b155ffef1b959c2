/*
 * Turns the editor window's rule table into a map of plain values for QML. EditorWindowRules
 * builds the table on first use, and EditorStyle::look resolves a kind and its classes against it,
 * then converts the resulting strings into colours, numbers and a padding map. The table and the
 * resolver are kept between calls, so a look is worked out from the same rules each time.
 */
#include "app/edit/EditorStyles.h"

#include <QColor>
#include <QVector4D>

#include "shell/StyleLook.h"
#include "shell/Theme.h"

namespace halvora::app {

const std::vector<StyleRule>& EditorWindowRules() {
    // A border with the classes group and unavailable matches rules 4 and 5. Rule 5 gives its
    // background, border colour and opacity 0.78, while the thickness, radius and padding still
    // come from rule 4.
    static const std::vector<StyleRule> rules{
        {1, "TextBlock.row", {{"FontSize", "12"}, {"VerticalAlignment", "Center"}}},
        {2, "Slider", {{"MinHeight", "24"}}},
        {3, "Border.current", {{"Background", "C_1E2A3C"}}},
        {4, "Border.group",
         {{"Background", "C_11151D"},
          {"BorderBrush", "C_1B212B"},
          {"BorderThickness", "1"},
          {"CornerRadius", "8"},
          {"Padding", "12,10,12,10"}}},
        {5, "Border.group.unavailable", {{"Background", "C_0D1118"}, {"BorderBrush", "C_171C25"}, {"Opacity", "0.78"}}},
        {6, "Border.badge",
         {{"Background", "C_141A23"},
          {"BorderBrush", "C_222A36"},
          {"BorderThickness", "1"},
          {"CornerRadius", "5"},
          {"Padding", "7,2,7,2"}}},
        {7, "Button.apply", {{"Padding", "12,4,12,4"}, {"FontSize", "12"}}},
    };
    return rules;
}

QVariantMap EditorStyle::look(const QString& kind, const QStringList& classes) {
    static const StyleResolver resolver(EditorWindowRules());
    const StyleValues values = resolver.Resolve({StyleLook::NodeOf(kind, classes, {})});
    // Opacity goes in first so that a number is there when no rule sets one; a rule's value
    // replaces it in the loop.
    QVariantMap map{{QStringLiteral("opacity"), 1.0}};
    const auto text = [&](const char* name) { return QString::fromStdString(values.at(name)); };
    // A name with no branch below does not reach the map, so a new kind of value in the rules
    // needs its own line here.
    for (const auto& [name, value] : values) {
        if (name == "Background") map.insert(QStringLiteral("background"), Theme::colour(text("Background")));
        if (name == "BorderBrush") map.insert(QStringLiteral("borderColour"), Theme::colour(text("BorderBrush")));
        if (name == "BorderThickness") map.insert(QStringLiteral("borderThickness"), text("BorderThickness").toDouble());
        if (name == "CornerRadius") map.insert(QStringLiteral("cornerRadius"), text("CornerRadius").toDouble());
        if (name == "Opacity") map.insert(QStringLiteral("opacity"), text("Opacity").toDouble());
        if (name == "FontSize") map.insert(QStringLiteral("fontSize"), text("FontSize").toDouble());
        if (name == "MinHeight") map.insert(QStringLiteral("minHeight"), text("MinHeight").toDouble());
        if (name == "Padding") {
            const QStringList p = text("Padding").split(QLatin1Char(','));
            // Only four parts make a padding, in the order left, top, right, bottom: "12,4,12,4"
            // gives 12 at the sides and 4 above and below. With any other count the key stays
            // absent.
            if (p.size() == 4)
                map.insert(QStringLiteral("padding"),
                           QVariantMap{{QStringLiteral("left"), p[0].toDouble()},
                                       {QStringLiteral("top"), p[1].toDouble()},
                                       {QStringLiteral("right"), p[2].toDouble()},
                                       {QStringLiteral("bottom"), p[3].toDouble()}});
        }
    }
    return map;
}

}  // namespace halvora::app
