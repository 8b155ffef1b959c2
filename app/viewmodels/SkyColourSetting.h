#pragma once
// The colour of one sky-overlay layer as the style panel offers it: "Default" (the layer's own
// colour) or one of the named palette colours. The layers and the palette are listed here, below
// the views, so both the view model (which saves the choices) and the overlay's look read them.
#include <vector>

#include <QColor>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include "shell/ObservableObject.h"

namespace halvora::app {

struct SkyLayerInfo {
    QString Key;
    QString Label;
    QString DefaultHex;
    bool operator==(const SkyLayerInfo&) const = default;
};

struct SkyNamedColour {
    QString Name;
    QString Hex;
    bool operator==(const SkyNamedColour&) const = default;
};

// The ten overlay layers in the order the style panel lists them, and the named palette.
const std::vector<SkyLayerInfo>& SkyLayers();
const std::vector<SkyNamedColour>& SkyPalette();

class SkyColourSetting : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QString Key READ Key CONSTANT)
    Q_PROPERTY(QString Label READ Label CONSTANT)
    // Each choice a map of Name, Hex and Brush (the swatch, through night vision).
    Q_PROPERTY(QVariantList Choices READ Choices CONSTANT)
    Q_PROPERTY(int SelectedIndex READ SelectedIndex WRITE SetSelectedIndex NOTIFY SelectedIndexChanged)
    Q_PROPERTY(QString SelectedHex READ SelectedHex NOTIFY SelectedIndexChanged)
    Q_PROPERTY(bool IsCustom READ IsCustom NOTIFY SelectedIndexChanged)

public:
    // `savedHex`: the colour kept in the settings for this layer, empty for none. A hex that is
    // not in the palette selects "Default".
    SkyColourSetting(SkyLayerInfo layer, const QString& savedHex, QObject* parent = nullptr);

    QString Key() const { return layer_.Key; }
    QString Label() const { return layer_.Label; }
    QVariantList Choices() const { return choices_; }
    int ChoiceCount() const { return int(hexes_.size()); }
    int SelectedIndex() const { return selected_; }
    // Out-of-range indices are ignored.
    void SetSelectedIndex(int index);
    QString SelectedHex() const { return hexes_[size_t(selected_)]; }
    // A palette colour counts as custom even when it equals the layer's default.
    bool IsCustom() const { return selected_ != 0; }

signals:
    void SelectedIndexChanged();
    // After every change of the selection.
    void Changed();

private:
    SkyLayerInfo layer_;
    QVariantList choices_;
    std::vector<QString> hexes_;
    int selected_ = 0;
};

}  // namespace halvora::app
