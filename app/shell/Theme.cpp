/*
 * Translates names into what the views draw with: colours, icon paths, fonts and complete style
 * maps. Colour names go through fixed tables, then the Colours lookup, then "#" literals, and end
 * in a grey if nothing fits. style() turns its arguments into a node path, asks the shared
 * StyleResolver, and converts the colour properties of the answer through colour(). Apart from the
 * font family, which is looked up once, results are worked out anew on each call, so the
 * night-vision mapping is applied at the time of asking.
 */
#include "shell/Theme.h"

#include <array>
#include <utility>

#include <QCoreApplication>
#include <QFontDatabase>

#include "shell/Colours.h"
#include "shell/NightVision.h"
#include "shell/StyleLook.h"
#include "shell/StyleResolver.h"

namespace halvora::app {

namespace {

// Values are 0xRRGGBB without alpha; 0x7C5CBF is red 7C, green 5C, blue BF. The array size must
// follow the number of entries: too many fail to compile, too few leave null names at the end.
constexpr std::array<std::pair<const char*, uint32_t>, 11> kNamed{{
    {"AppBgBrush", 0x0B0E14},
    {"PanelBgBrush", 0x11151D},
    {"PanelBorderBrush", 0x222A36},
    {"TextPrimaryBrush", 0xE6EDF3},
    {"TextMutedBrush", 0x8B949E},
    {"AccentBrush", 0x7C5CBF},
    {"AccentHoverBrush", 0x8E6FD0},
    {"GoodBrush", 0x3FB950},
    {"WarnBrush", 0xE3B341},
    {"BadBrush", 0xF85149},
    {"InfoBrush", 0x4C8DFF},
}};

// Paths use SVG path syntax. Full circles end their arc at 11.99 instead of 12, because an arc
// whose start and end coincide draws nothing. As above, the size must match the entries.
constexpr std::array<std::pair<const char*, const char*>, 28> kIcons{{
    {"IconFolder", "M3,6.5 C3,5.7 3.7,5 4.5,5 L9,5 L11,7 L19.5,7 C20.3,7 21,7.7 21,8.5 L21,17.5 C21,18.3 20.3,19 19.5,19 L4.5,19 C3.7,19 3,18.3 3,17.5 Z"},
    {"IconHelp", "M12,3.5 A8.5,8.5 0 1 1 11.99,3.5 M9.5,9.5 C9.5,8 10.6,7 12,7 C13.4,7 14.5,8 14.5,9.3 C14.5,11.2 12,11.4 12,13.5 M12,16.5 L12,17"},
    {"IconRecent", "M12,3.5 A8.5,8.5 0 1 1 3.5,12 M3.5,12 L3.5,7.5 M3.5,12 L7.5,12 M12,7.5 L12,12 L15,14"},
    {"IconTickList", "M10,6 L20,6 M10,12 L20,12 M10,18 L20,18 M3.5,6 L5,7.5 L7.5,4.5 M3.5,12 L5,13.5 L7.5,10.5 M3.5,18 L5,19.5 L7.5,16.5"},
    {"IconSubfolders", "M5,3 L5,15.5 C5,16.9 6.1,18 7.5,18 L12,18 M5,10 L12,10 M13,8 L20,8 L20,12 L13,12 Z M13,16 L20,16 L20,20 L13,20 Z"},
    {"IconSingle", "M4,5 L20,5 L20,19 L4,19 Z M4,16 L9,11 L13,15 L16,12 L20,16"},
    {"IconGrid", "M4,4 L10.5,4 L10.5,10.5 L4,10.5 Z M13.5,4 L20,4 L20,10.5 L13.5,10.5 Z M4,13.5 L10.5,13.5 L10.5,20 L4,20 Z M13.5,13.5 L20,13.5 L20,20 L13.5,20 Z"},
    {"IconSettings", "M4,7 L20,7 M4,12 L20,12 M4,17 L20,17 M9,4.5 L9,9.5 M15,9.5 L15,14.5 M8,14.5 L8,19.5"},
    {"IconScreening", "M4,7 L20,7 M4,17 L20,17 M9,4 L9,10 M15,14 L15,20"},
    {"IconAi", "M10,3 C10.6,7.6 12.4,9.4 17,10 C12.4,10.6 10.6,12.4 10,17 C9.4,12.4 7.6,10.6 3,10 C7.6,9.4 9.4,7.6 10,3 Z M18,14 C18.3,16 18.9,16.7 21,17 C18.9,17.3 18.3,18 18,20 C17.7,18 17.1,17.3 15,17 C17.1,16.7 17.7,16 18,14 Z"},
    {"IconReport", "M4,20 L20,20 M7,16.5 L7,11 M11,16.5 L11,5 M15,16.5 L15,8.5 M19,16.5 L19,13"},
    {"IconSummary", "M5,6 L19,6 L19,10 L5,10 Z M5,14 L19,14 L19,18 L5,18 Z M8,8 L8.01,8 M8,16 L8.01,16 M12,8 L16,8 M12,16 L16,16"},
    {"IconTable", "M4,5 L20,5 L20,19 L4,19 Z M4,10 L20,10 M4,14.5 L20,14.5 M9.5,10 L9.5,19"},
    {"IconFoldLeft", "M14.5,6 L8.5,12 L14.5,18"},
    {"IconFoldRight", "M9.5,6 L15.5,12 L9.5,18"},
    {"IconSidePanel", "M4,5 L20,5 L20,19 L4,19 Z M14.5,5 L14.5,19"},
    {"IconMetrics", "M4,20 L4,4 M4,20 L20,20 M7,16 L11,10 L14,13 L19,6"},
    {"IconMove", "M3,6.5 C3,5.7 3.7,5 4.5,5 L9,5 L11,7 L19.5,7 C20.3,7 21,7.7 21,8.5 L21,17.5 C21,18.3 20.3,19 19.5,19 L4.5,19 C3.7,19 3,18.3 3,17.5 Z M8,13 L16,13 M13,10 L16,13 L13,16"},
    {"IconClear", "M4,7 L20,7 M9.5,7 L9.5,4.5 L14.5,4.5 L14.5,7 M6.5,7 L7.5,19.5 L16.5,19.5 L17.5,7 M10.5,11 L10.5,16 M13.5,11 L13.5,16"},
    {"IconMoon", "M20,14.5 A8.5,8.5 0 1 1 9.5,4 A6.5,6.5 0 0 0 20,14.5 Z"},
    {"IconWhiskers", "M12,12 L20,7.5 M12,12 L5,7 M12,12 L12,21 M12,12 L12.01,12"},
    {"IconProfileStars", "M12,4 A8,8 0 1 1 11.99,4 M12,11 L12.01,11 M12,15 L12.01,15"},
    {"IconSky", "M12,3.5 A8.5,8.5 0 1 1 11.99,3.5 M3.5,12 L20.5,12 M12,3.5 C8,8 8,16 12,20.5 M12,3.5 C16,8 16,16 12,20.5"},
    {"IconEdited", "M5,19 L5,15.5 L15.5,5 L19,8.5 L8.5,19 Z M13,7.5 L16.5,11"},
    {"IconMosaic", "M3.5,5 L14,5 L14,13.5 L3.5,13.5 Z M10,10.5 L20.5,10.5 L20.5,19 L10,19 Z"},
    {"IconStack", "M12,4 L20,8.5 L12,13 L4,8.5 Z M4,12.5 L12,17 L20,12.5 M4,16 L12,20.5 L20,16"},
    {"IconSave", "M12,4 L12,15 M7.5,10.5 L12,15 L16.5,10.5 M5,19.5 L19,19.5"},
    {"FillIconPlay", "M8,5.5 L18.5,12 L8,18.5 Z"},
}};

// Stands outside kIcons, so both icon() and IconKeys() have to handle it separately after the
// table.
constexpr std::pair<const char*, const char*> kStopIcon{"FillIconStop", "M7,7 L17,7 L17,17 L7,17 Z"};

// Decides which style values style() turns into colours. A colour property missing from this list
// would reach the view as plain text such as "C_1A2029".
bool IsColourProperty(const std::string& name) {
    return name == "Background" || name == "Foreground" || name == "BorderBrush" || name == "Fill" ||
           name == "Stroke" || name == "RowBackground" || name == "HorizontalGridLinesBrush";
}

}  // namespace

// Qt records in the resolve mask which attributes were set explicitly, so this tells a chosen size
// from an inherited or default one.
bool Theme::hasOwnSize(const QFont& font) { return (font.resolveMask() & QFont::SizeResolved) != 0; }

// Starts from a fresh font and takes over only the size of `sized`; its family, italics and other
// attributes are dropped.
QFont Theme::textFont(const QFont& sized, int weight, double letterSpacing, bool underline) {
    QFont font;
    font.setFamily(Family());
    // A font sized in points reports a pixel size of -1, and the other way round, so the unit that
    // was set is the one carried over. With neither, the default size stays.
    if (sized.pixelSize() > 0)
        font.setPixelSize(sized.pixelSize());
    else if (sized.pointSizeF() > 0)
        font.setPointSizeF(sized.pointSizeF());
    // The number is on Qt's scale of 1 to 1000, where 400 is normal and 700 bold.
    font.setWeight(static_cast<QFont::Weight>(weight));
    // Absolute spacing is added in pixels to each letter's own advance, so 0 changes nothing.
    font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    font.setUnderline(underline);
    return font;
}

bool Theme::Night() const { return NightVision::Enabled(); }

// Needs a running QGuiApplication, as the font database does. Fonts added after the first call do
// not change the answer.
QString Theme::Family() {
    // DejaVu Sans is always installed with the application's dependencies and has the glyphs the
    // interface needs; fall back to the system's general font otherwise. Asked once: every styled
    // text reads it as it is made, and each question goes through fontconfig's substitutions.
    static const QString family = QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans"))
                                      ? QStringLiteral("DejaVu Sans")
                                      : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    return family;
}

// Returns the first usable entry: for "Missing Mono, monospace" the first name is skipped if not
// installed and the second gives the system's fixed-width font. Entries after "monospace" are
// never reached. An empty list, or one with nothing installed, gives the interface font.
QString Theme::firstInstalledFamily(const QString& families) {
    // Qt takes a font family as one name, so a list is walked here.
    for (const QString& part : families.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // Splitting "A, B" leaves a space before the second name, which would spoil both
        // comparisons below.
        const QString family = part.trimmed();
        if (family.compare(QLatin1String("monospace"), Qt::CaseInsensitive) == 0)
            return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
        if (QFontDatabase::hasFamily(family)) return family;
    }
    return Family();
}

// An unknown key gives an invalid QColor, which colour() relies on to go on to its next source.
QColor Theme::Named(const QString& key) {
    for (const auto& [name, rgb] : kNamed)
        if (key == QLatin1String(name)) return NightVision::Map(QColor::fromRgb(rgb));
    return {};
}

QStringList Theme::NamedKeys() {
    QStringList keys;
    for (const auto& entry : kNamed) keys << QString::fromLatin1(entry.first);
    return keys;
}

// The order of the tests matters: a name found in the table hides an equal one in Colours, and
// literals are tried last. The result of Colours::Lookup is passed on without a further mapping
// here.
QColor Theme::colour(const QString& key) {
    // White with alpha 0. fromRgba is needed because fromRgb would ignore the alpha and return
    // opaque white.
    if (key == QLatin1String("Transparent")) return QColor::fromRgba(0x00FFFFFF);
    if (const QColor named = Named(key); named.isValid()) return named;
    if (const auto c = Colours::Lookup(key.toStdString())) return *c;
    if (key.startsWith(QLatin1Char('#'))) {
        // Qt reads eight digits as alpha first, so "#804C8DFF" is 4C8DFF at about half opacity.
        const QColor literal = QColor::fromString(key);
        if (literal.isValid()) return NightVision::Map(literal);
    }
    // Unknown keys and malformed literals end here, so a view gets a colour it can paint instead
    // of an invalid one.
    return NightVision::Gray();
}

QString Theme::icon(const QString& key) {
    for (const auto& [name, path] : kIcons)
        if (key == QLatin1String(name)) return QString::fromLatin1(path);
    if (key == QLatin1String(kStopIcon.first)) return QString::fromLatin1(kStopIcon.second);
    // An unknown key gives a null string, not an error.
    return {};
}

QStringList Theme::IconKeys() {
    QStringList keys;
    for (const auto& entry : kIcons) keys << QString::fromLatin1(entry.first);
    keys << QString::fromLatin1(kStopIcon.first);
    return keys;
}

// `ancestors` runs from the outermost inwards, each entry a map with "kind", "classes" and
// "states". A missing key reads as empty, so an ancestor given only a kind carries no classes or
// states.
QVariantMap Theme::style(const QString& kind, const QStringList& classes, const QStringList& states, bool part,
                         const QVariantList& ancestors) {
    std::vector<StyleNode> path;
    for (const QVariant& ancestor : ancestors) {
        const QVariantMap a = ancestor.toMap();
        path.push_back(StyleLook::NodeOf(a.value(QStringLiteral("kind")).toString(), a.value(QStringLiteral("classes")).toStringList(),
                            a.value(QStringLiteral("states")).toStringList()));
    }
    // The element itself must go in last, because the resolver takes the end of the path as the
    // element being styled.
    path.push_back(StyleLook::NodeOf(kind, classes, states));
    const StyleValues values = part ? StyleResolver::Instance().ResolvePart(path) : StyleResolver::Instance().Resolve(path);
    QVariantMap map;
    for (const auto& [name, value] : values) {
        const QString text = QString::fromStdString(value);
        // A Background of "C_1A2029" becomes a colour, while a padding such as "14,7,14,7" stays
        // text. "ButtonForeground" is also left as text, even under a colour property, so callers
        // must expect a string there.
        map.insert(QString::fromStdString(name), IsColourProperty(name) && value != "ButtonForeground" ? QVariant(colour(text)) : QVariant(text));
    }
    return map;
}

// The argument must match exactly; "--gallery=1" does not count.
bool Theme::GalleryOnStart() { return QCoreApplication::arguments().contains(QStringLiteral("--gallery")); }

// Settled when this file is compiled, by the same NDEBUG macro that turns off assert.
bool Theme::DebugBuild() {
#ifdef NDEBUG
    return false;
#else
    return true;
#endif
}

}  // namespace halvora::app
