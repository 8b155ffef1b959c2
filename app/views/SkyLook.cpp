/*
 * Builds the colours, fonts and strengths the sky annotations are drawn with. From is the centre:
 * it takes the user's choices, reads colour texts through Parse, falls back to the defaults in
 * Layers and sends each colour through night vision. Default and OutlinePen keep ready-made
 * values, one for each night vision state, and Of picks the brush for an object family.
 */
#include "views/SkyLook.h"

#include <algorithm>
#include <cmath>

#include "shell/NightVision.h"
#include "viewmodels/SkyColourSetting.h"

namespace halvora::app::views {

namespace {

QColor Mapped(int r, int g, int b, int alpha) { return NightVision::Map(QColor(r, g, b, alpha)); }

QColor Mapped(const std::array<uint8_t, 3>& rgb, int alpha) { return Mapped(rgb[0], rgb[1], rgb[2], alpha); }

// With no families given, the font keeps the application's default family.
QFont Typeface(const QStringList& families, bool italic) {
    QFont font;
    if (!families.isEmpty()) font.setFamilies(families);
    font.setWeight(QFont::Medium);  // 500
    font.setStretch(QFont::Unstretched);
    font.setItalic(italic);
    return font;
}

}  // namespace

const std::vector<SkyLook::Layer>& SkyLook::Layers() {
    // Built on the first call and kept, so the returned reference stays good for the life of the
    // process.
    static const std::vector<Layer> layers = [] {
        std::vector<Layer> list;
        for (const SkyLayerInfo& layer : SkyLayers()) list.push_back({layer.Key, layer.Label, layer.DefaultHex});
        return list;
    }();
    return layers;
}

const std::vector<std::pair<QString, QString>>& SkyLook::NamedColours() {
    static const std::vector<std::pair<QString, QString>> colours = [] {
        std::vector<std::pair<QString, QString>> list;
        for (const SkyNamedColour& colour : SkyPalette()) list.emplace_back(colour.Name, colour.Hex);
        return list;
    }();
    return colours;
}

// "#96AAFF" gives 150, 170, 255. After trimming and dropping the leading number signs exactly six
// hex digits must remain, so the short form "#FFF" yields nothing.
std::optional<std::array<uint8_t, 3>> SkyLook::Parse(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    QString rest = text->trimmed();
    qsizetype start = 0;
    while (start < rest.size() && rest[start] == u'#') ++start;
    rest = rest.mid(start);
    if (rest.size() != 6) return std::nullopt;
    uint32_t value = 0;
    for (const QChar c : rest) {
        const char16_t u = c.unicode();
        int digit;
        if (u >= u'0' && u <= u'9') digit = u - u'0';
        else if (u >= u'a' && u <= u'f') digit = u - u'a' + 10;
        else if (u >= u'A' && u <= u'F') digit = u - u'A' + 10;
        else return std::nullopt;
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    // The casts keep the low byte of each shifted value: 0x96AAFF >> 8 is 0x96AA, which leaves
    // 0xAA.
    return std::array<uint8_t, 3>{static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
                                  static_cast<uint8_t>(value)};
}

SkyLook SkyLook::From(const std::optional<QString>& fontName, const std::optional<QMap<QString, QString>>& colours,
                      double textScale, double labelBackground) {
    SkyLook look;
    // A name of blanks only counts as none. A real name serves both faces; only the italic one has
    // a fallback list of its own.
    const bool named = fontName && !fontName->trimmed().isEmpty();
    // The serif list ends in a family this platform carries.
    look.Face = Typeface(named ? QStringList{*fontName} : QStringList{}, false);
    look.ItalicFace =
        Typeface(named ? QStringList{*fontName} : QStringList{"Georgia", "Times New Roman", "DejaVu Serif"}, true);
    // NaN is caught first because std::clamp would pass it through; it becomes 1, and other values
    // are held to 0.5 to 3.
    look.TextScale = std::isnan(textScale) ? 1 : std::clamp(textScale, 0.5, 3.0);

    // Yields nothing for a missing map, a missing key or an unreadable text, so all three end in
    // the layer's default.
    auto custom = [&](const QString& key) -> std::optional<std::array<uint8_t, 3>> {
        if (!colours) return std::nullopt;
        const auto it = colours->constFind(key);
        if (it == colours->constEnd()) return std::nullopt;
        return Parse(*it);
    };
    auto rgb = [&](const QString& key) {
        if (const auto chosen = custom(key)) return *chosen;
        // The dereference relies on every DefaultHex being readable by Parse. A key that is in no
        // layer gives white.
        for (const Layer& layer : Layers())
            if (layer.Key == key) return *Parse(layer.DefaultHex);
        return std::array<uint8_t, 3>{0xFF, 0xFF, 0xFF};
    };
    look.GalaxyBrush = Mapped(rgb("galaxy"), 255);
    look.NebulaBrush = Mapped(rgb("nebula"), 255);
    look.PlanetaryBrush = Mapped(rgb("planetary"), 255);
    look.ClusterBrush = Mapped(rgb("cluster"), 255);
    look.OtherBrush = Mapped(rgb("other"), 255);
    look.StarBrush = Mapped(rgb("star"), 255);
    look.GridBrush = Mapped(rgb("grid"), 255);
    look.NamesBrush = Mapped(rgb("names"), 255);
    // Lines and detected stars are partly transparent, the layers above are opaque.
    look.LinesBrush = Mapped(rgb("lines"), 199);
    look.DetectedBrush = Mapped(rgb("detected"), 217);
    // The glow follows a colour the user chose; the default glow is bluer than the default lines.
    const auto lines = custom("lines");
    look.LineGlowBrush = lines ? Mapped(*lines, 41) : Mapped(0x96, 0xAA, 0xFF, 41);
    look.BackgroundOpacity = std::isnan(labelBackground) ? 0 : std::clamp(labelBackground, 0.0, 1.0);
    // The opacity becomes the alpha byte: 0.6 * 255 = 153. BackgroundOpacity stays beside it
    // because the label drawing also chooses by its value.
    look.LabelBackground = Mapped(0x07, 0x09, 0x0D, static_cast<int>(std::nearbyint(look.BackgroundOpacity * 255)));
    return look;
}

QColor SkyLook::Of(engine::catalog::ObjectFamily family) const {
    using engine::catalog::ObjectFamily;
    switch (family) {
    case ObjectFamily::Galaxy: return GalaxyBrush;
    case ObjectFamily::Nebula: return NebulaBrush;
    case ObjectFamily::Planetary: return PlanetaryBrush;
    case ObjectFamily::Cluster: return ClusterBrush;
    default: return OtherBrush;
    }
}

// Made once, on first use under the night mode in force (the process keeps one mode; tests look
// at both).
const SkyLook& SkyLook::Default() {
    // Each branch has its own static, so asking under one mode does not fix the colours for the
    // other.
    if (NightVision::Enabled()) {
        static const SkyLook night = From(std::nullopt, std::nullopt, 1, 0.6);
        return night;
    }
    static const SkyLook day = From(std::nullopt, std::nullopt, 1, 0.6);
    return day;
}

const QPen& SkyLook::OutlinePen() {
    // Not a static itself: the pen has to be mapped under the mode in force when its branch first
    // runs.
    auto make = [] {
        QPen pen(NightVision::Map(QColor(0x07, 0x09, 0x0D, 208)), 2.6);
        pen.setJoinStyle(Qt::RoundJoin);
        pen.setCapStyle(Qt::FlatCap);
        return pen;
    };
    if (NightVision::Enabled()) {
        static const QPen night = make();
        return night;
    }
    static const QPen day = make();
    return day;
}

}  // namespace halvora::app::views
