#include "app/workflows/WorkflowSettingRows.h"

namespace halvora::app {

namespace {

QVariantMap ItemOf(const SettingRow& row) {
    const auto q = [](const std::string& text) { return QString::fromStdString(text); };
    return {{QStringLiteral("section"), q(row.Section)},
            {QStringLiteral("label"), q(row.Label)},
            {QStringLiteral("property"), q(row.Property)},
            {QStringLiteral("minimum"), row.Minimum},
            {QStringLiteral("maximum"), row.Maximum},
            {QStringLiteral("maximumProperty"), q(row.MaximumProperty)},
            {QStringLiteral("step"), row.Step},
            {QStringLiteral("snap"), row.Snap},
            {QStringLiteral("format"), q(row.Format)},
            {QStringLiteral("tooltip"), q(row.Tooltip)},
            {QStringLiteral("shownWhile"), q(row.ShownWhile)}};
}

}  // namespace

const std::vector<SettingRow>& SettingRows() {
    // The ranges are the sliders'; the view model clamps more widely, and a loaded value outside
    // the slider's range stays as stored (only the user's moves are written back).
    static const std::vector<SettingRow> rows = {
        {"crop", "Rotation", "CropRotation", -180.0, 180.0, "", 0.1, false, "{0:+0.0;-0.0;0.0}°",
         "Rotate the crop box (double-click the slider to reset to 0°; hold Shift while dragging on the canvas to snap by 15°)", ""},
        {"blur", "Stars", "BlurStars", 0.0, 0.7, "", 0.01, false, "{0:0.00}",
         "", ""},
        {"blur", "Nebulosity", "BlurNonstellar", 0.0, 1.0, "", 0.01, false, "{0:0.00}",
         "", ""},
        {"blur", "Star halos", "BlurHalos", -0.5, 0.5, "", 0.01, false, "{0:+0.00;-0.00;0}",
         "", ""},
        {"blur", "Blur size (px)", "BlurPsf", 0.0, 8.0, "", 0.1, false, "{0:0.0}",
         "", "ManualPsf"},
        {"gradient", "Smoothing", "GradientSmoothing", 0.0, 1.0, "", 0.01, false, "{0:0.00}",
         "Higher keeps the gradient smoother, so less of the nebulosity is taken for it", "GradientIsAi"},
        {"gradient", "Complexity", "GradientDegree", 1.0, 4.0, "GradientDegreeMax", 1.0, true, "{0:0}",
         "1 is a tilted plane and leaves nebulosity alone; raise it when a curved gradient is left", "GradientShowDegree"},
        {"gradient", "Smoothness", "GradientSmoothness", 0.0, 5.0, "", 0.1, false, "{0:0.0}",
         "Higher follows less of the small changes in the sky", "GradientIsGraXpertFit"},
        {"blend", "Into the red", "BlendRed", 0.0, 1.5, "", 0.01, false, "{0:0.00}",
         "How much of the Ha emission is added to the red channel", ""},
        {"blend", "Into the light", "BlendLuminance", 0.0, 1.0, "", 0.01, false, "{0:0.00}",
         "How much is added to the brightness of all three colors, keeping the color", ""},
        {"blend", "Into OIII", "BlendOiii", 0.0, 1.5, "", 0.01, false, "{0:0.00}",
         "How much of the OIII emission from the dual-band filter is added to the green and blue channels", "BlendHasOiii"},
        {"blend", "Smooth Ha", "BlendSmoothing", 0.0, 1.0, "", 0.01, false, "{0:P0}",
         "Slightly blurs/denoises the faint Ha signal before blending so noisy outer Ha clouds go in smoothly while bright filaments stay sharp", ""},
        {"blend", "Noise cut", "BlendThreshold", 0.0, 4.0, "", 0.01, false, "{0:0.0}",
         "Ha weaker than this many noises is smoothly gated out, so its noise is not added", ""},
        {"blend", "Continuum", "BlendContinuum", 0.4, 1.8, "", 0.01, false, "{0:0.00}",
         "How much of the red continuum is subtracted from Ha (1.0 = auto; raise if galaxies or dust turn pink, lower if dark holes appear)", ""},
        {"blend", "H-beta tint", "BlendBalmer", 0.0, 0.35, "", 0.01, false, "{0:P0}",
         "Adds a natural share of blue/teal Balmer H-beta light alongside Ha so hydrogen nebulae look organic rather than brick red", ""},
        {"narrowband", "Ha gain", "GainHa", 0.0, 6.0, "", 0.01, false, "{0:0.00}",
         "Multiplies the Ha signal over the sky: raise it to bring out faint Ha (1.00 leaves it as combined)", ""},
        {"narrowband", "OIII gain", "GainOiii", 0.0, 6.0, "", 0.01, false, "{0:0.00}",
         "Multiplies the OIII signal over the sky: raise it when the OIII is weak (too little exposure, a narrow filter); 1.00 leaves it as combined", ""},
        {"narrowband", "SII gain", "GainSii", 0.0, 6.0, "", 0.01, false, "{0:0.00}",
         "Multiplies the SII signal over the sky (1.00 leaves it as combined)", "IsShoSmooth"},
        {"narrowband", "Colour noise", "ChromaSmooth", 0.0, 1.0, "", 0.01, false, "{0:P0}",
         "Smooths the coloured speckle of the faint parts (a weak OIII or SII shows as grain in colour) while the brightness keeps its detail; bright nebula and star colour are left alone. Do this before the stretch so a faint channel does not turn into noise", ""},
        {"narrowband", "Smooth OIII", "SmoothOiii", 0.0, 1.0, "", 0.01, false, "{0:P0}",
         "Slightly blurs/denoises faint OIII signal to remove grain while keeping bright OIII arcs sharp", ""},
        {"narrowband", "Smooth SII", "SmoothSii", 0.0, 1.0, "", 0.01, false, "{0:P0}",
         "Slightly blurs/denoises faint SII signal to remove grain while keeping bright SII structures sharp", "IsShoSmooth"},
        {"narrowband", "Smooth Ha", "SmoothHa", 0.0, 1.0, "", 0.01, false, "{0:P0}",
         "Slightly blurs/denoises faint Ha signal while keeping bright Ha filaments sharp", ""},
        {"stars", "Brightness", "StarBrightness", 0.01, 0.6, "", 0.01, false, "{0:0.00}",
         "How bright the hyperbolic stretch makes typical stars", ""},
        {"stars", "Saturation", "StarSaturation", 0.0, 2.5, "", 0.01, false, "{0:0.00}",
         "Star color richness (1.0 leaves color as it is, higher enriches blue/gold star colors while protecting bright cores)", ""},
        {"stars", "Core softness", "StarCoreSoftness", 0.0, 1.0, "", 0.01, false, "{0:P0}",
         "Softens the core-to-halo color transition on bright saturated stars so they do not show orange, yellow or reddish rings around white cores", ""},
        {"stars", "Tightness", "StarTightness", 0.0, 1.0, "", 0.01, false, "{0:P0}",
         "Tucks in faint outer star halos so stars stay small and pinpoint", ""},
        {"stars", "Color grip", "StarColorKeep", 0.0, 1.0, "", 0.01, false, "{0:P0}",
         "How strongly linear RGB ratios are kept through the star stretch", ""},
        {"stars", "Strength", "StarStrength", 0.0, 1.5, "", 0.01, false, "{0:P0}",
         "Overall strength of the stars layer when screened back over the background", ""},
        {"stars", "Magenta halos", "StarHaloMagenta", 0.0, 1.0, "", 0.01, false, "{0:P0}",
         "Takes the magenta (purple) out of star halos and rings: the part red and blue both have over green goes, so a halo keeps its own red or blue tint and white cores are untouched", ""},
        {"mosaic", "Edge crop", "MosaicEdgeCrop", 0.0, 15.0, "", 0.5, true, "{0:0.0}%",
         "Crops away outer border pixels on each panel before gradient fitting and feathering (plus automatic multi-night step detection) so imperfect flats or multi-night drift steps along edges are excluded", ""},
        {"mosaic", "Feather zone", "MosaicFeather", 5.0, 40.0, "", 0.01, false, "{0:0}%",
         "Width of the smooth cosine feather ramp from each panel's clean interior edge", ""},
        {"panelGradient", "Complexity", "MosaicPanelGradDegree", 1.0, 4.0, "MosaicPanelGradDegreeMax", 1.0, true, "{0:0}",
         "1 = linear tilt, 2 = curved light-pollution dome / vignetting bowl, 3-4 = complex per-panel gradient", "MosaicPanelGradShowDegree"},
        {"panelGradient", "Smoothing", "MosaicPanelGradSmoothing", 0.0, 1.0, "", 0.01, false, "{0:0.00}",
         "GraXpert AI smoothing across each panel", "MosaicPanelGradIsAi"},
    };
    return rows;
}

QVariantList WorkflowSettingTable::rows(const QString& section) const {
    QVariantList items;
    for (const SettingRow& row : SettingRows())
        if (QString::fromStdString(row.Section) == section) items.append(ItemOf(row));
    return items;
}

QVariantMap WorkflowSettingTable::row(const QString& property) const {
    for (const SettingRow& row : SettingRows())
        if (QString::fromStdString(row.Property) == property) return ItemOf(row);
    return {};
}

}  // namespace halvora::app
