#pragma once
// The look of the sky annotations: one colour per annotation layer, two typefaces, a text scale and
// the strength of the boxes behind labels. A plain value, fixed once built; a new choice of the
// user makes a new look. Every colour has passed night vision already.
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <QColor>
#include <QFont>
#include <QMap>
#include <QMetaType>
#include <QPen>
#include <QString>

#include "catalog/ObjectKinds.h"

namespace halvora::app::views {

class SkyLook {
public:
    struct Layer {
        QString Key;
        QString Label;
        QString DefaultHex;
        bool operator==(const Layer&) const = default;
    };

    QColor GalaxyBrush, NebulaBrush, PlanetaryBrush, ClusterBrush, OtherBrush;
    QColor StarBrush;
    QColor GridBrush;
    QColor LinesBrush;
    QColor LineGlowBrush;
    QColor NamesBrush;
    QColor DetectedBrush;
    QColor LabelBackground;
    double TextScale = 1;
    double BackgroundOpacity = 0.6;
    QFont Face;        // labels, compass letters, readout
    QFont ItalicFace;  // constellation names

    // The ten layers in the order the style panel lists them.
    static const std::vector<Layer>& Layers();
    static const std::vector<std::pair<QString, QString>>& NamedColours();

    // `colours` maps layer keys to hex texts; unreadable texts keep the layer's default.
    static SkyLook From(const std::optional<QString>& fontName, const std::optional<QMap<QString, QString>>& colours,
                        double textScale, double labelBackground);
    // Red, green and blue of "#RRGGBB"-like text (white space and leading number signs allowed).
    static std::optional<std::array<uint8_t, 3>> Parse(const std::optional<QString>& text);
    QColor Of(engine::catalog::ObjectFamily family) const;

    // Made once per process, under the night mode then in force.
    static const SkyLook& Default();
    // The stroke around outlined label text.
    static const QPen& OutlinePen();

    bool operator==(const SkyLook&) const = default;
};

}  // namespace halvora::app::views

Q_DECLARE_METATYPE(halvora::app::views::SkyLook)
