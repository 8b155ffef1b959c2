/*
 * Offers a colour choice for a sky layer: the layer's default first, then a shared palette. The
 * constructor fills two parallel lists, maps for the view and plain hex texts for matching, and
 * looks up the saved colour among them. From then on SetSelectedIndex moves the choice and tells
 * listeners.
 */
#include "viewmodels/SkyColourSetting.h"

#include <QQmlEngine>

#include "shell/NightVision.h"

namespace halvora::app {

// Built on the first call and kept until the program ends, so the reference stays valid. Colours
// are written without "#", which Choice adds.
const std::vector<SkyLayerInfo>& SkyLayers() {
    static const std::vector<SkyLayerInfo> layers = {
        {"galaxy", "Galaxies", "E6C27A"},
        {"nebula", "Nebulae", "F08FA8"},
        {"planetary", "Planetary nebulae", "6FDCC6"},
        {"cluster", "Clusters", "8FB8F5"},
        {"other", "Other objects", "B7BCCD"},
        {"star", "Named stars", "8CF08C"},
        {"grid", "RA / Dec grid", "78AAE6"},
        {"lines", "Constellation lines", "C9D4FF"},
        {"names", "Constellation names", "ECD9A8"},
        {"detected", "Detected stars", "7FD6A8"},
    };
    return layers;
}

const std::vector<SkyNamedColour>& SkyPalette() {
    static const std::vector<SkyNamedColour> colours = {
        {"White", "FFFFFF"}, {"Silver", "C9D1DB"}, {"Red", "F85149"},      {"Orange", "F0883E"},
        {"Amber", "FFD25A"}, {"Yellow", "F2E94E"}, {"Lime", "A3E635"},     {"Green", "3FB950"},
        {"Teal", "2DD4BF"},  {"Cyan", "22D3EE"},   {"Sky blue", "7DB8FF"}, {"Blue", "4C8DFF"},
        {"Violet", "A78BFA"}, {"Pink", "F08FA8"},  {"Magenta", "E879F9"},
    };
    return colours;
}

namespace {

// Hex stays the plain colour; only Brush goes through the night vision mapping.
QVariantMap Choice(const QString& name, const QString& hex) {
    return {{QStringLiteral("Name"), name},
            {QStringLiteral("Hex"), hex},
            {QStringLiteral("Brush"), NightVision::Map(QColor(QStringLiteral("#") + hex))}};
}

}  // namespace

SkyColourSetting::SkyColourSetting(SkyLayerInfo layer, const QString& savedHex, QObject* parent)
    : ObservableObject(parent), layer_(std::move(layer)) {
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    // choices_ and hexes_ must grow together, since one index serves both; 0 is the default.
    choices_.append(Choice(QStringLiteral("Default"), layer_.DefaultHex));
    hexes_.push_back(layer_.DefaultHex);
    for (const SkyNamedColour& colour : SkyPalette()) {
        choices_.append(Choice(colour.Name, colour.Hex));
        hexes_.push_back(colour.Hex);
    }
    const QString wanted = savedHex.trimmed();
    // The search starts past the default, so a saved "F08FA8" on the nebula layer selects Pink at
    // 14, though the default has the same colour. An empty or unknown text leaves selected_ as it
    // was initialised.
    for (size_t i = 1; i < hexes_.size() && !wanted.isEmpty(); ++i) {
        if (hexes_[i].compare(wanted, Qt::CaseInsensitive) == 0) {
            selected_ = int(i);
            break;
        }
    }
}

void SkyColourSetting::SetSelectedIndex(int index) {
    // Setting the current index again sends no signal, which ends a loop between a view and this
    // setting.
    if (index < 0 || index >= ChoiceCount() || index == selected_) return;
    // Sent while the old index is still in place; the other signals follow the change.
    emit PropertyChanging(PropertyNameObject("SelectedIndex"));
    selected_ = index;
    emit Changed();
    emit SelectedIndexChanged();
    emit PropertyChanged(PropertyNameObject("SelectedIndex"));
}

}  // namespace halvora::app
