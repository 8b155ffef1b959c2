/*
 * Turns a few star settings into a full layer look and gives them text, equality and a hash. The
 * options keep their values as set; limits apply only on the way into the look, so text,
 * comparison and hash work on the raw numbers.
 */
#include "engine/edit/StarStretchOptions.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "core/NanOrder.h"
#include "core/NumberFormat.h"
#include "engine/edit/PrintedForm.h"
#include "engine/edit/ValueHash.h"

namespace halvora::engine::edit {
namespace {

// NaN falls to the lower end of the range: a look never holds a NaN from the options.
double ClampTo(double v, double lo, double hi) { return std::isnan(v) ? lo : std::min(std::max(v, lo), hi); }

}  // namespace

// Look fields not assigned here keep the stars default. A Strength of 2 becomes an Opacity of 1.5,
// and a NaN Brightness becomes 0.02.
LayerLook StarStretchOptions::ToLayerLook() const {
    LayerLook look = LayerLook::Default(LayerKind::Stars);
    look.Brightness = ClampTo(Brightness, 0.02, 0.9);
    look.Saturation = ClampTo(Saturation, 0, 3);
    look.HighlightCompress = ClampTo(Tightness, 0, 1);
    look.ColorKeep = ClampTo(ColorKeep, 0, 1);
    look.CoreSoftness = ClampTo(CoreSoftness, 0, 1);
    look.Opacity = ClampTo(Strength, 0, 1.5);
    look.HaloMagenta = ClampTo(HaloMagenta, 0, 1);
    return look;
}

std::string StarStretchOptions::Describe() const {
    using core::NumberFormat;
    std::string text = "brightness " + NumberFormat::Format(Brightness, "0.00") + ", saturation " +
                       NumberFormat::Format(Saturation, "0.00") + ", core softness " +
                       NumberFormat::Format(CoreSoftness, "P0") + ", tightness " + NumberFormat::Format(Tightness, "P0");
    // A NaN fails this test too, so it adds no halo text.
    if (HaloMagenta > 0) text += ", magenta halos " + NumberFormat::Format(HaloMagenta, "P0");
    return text;
}

// Treating NaN as equal lets options that hold one match their own copy. Strength 2 and 3 differ
// here although both give the same look.
bool StarStretchOptions::operator==(const StarStretchOptions& o) const {
    using core::EqualNanAware;
    return EqualNanAware(Brightness, o.Brightness) && EqualNanAware(Saturation, o.Saturation) &&
           EqualNanAware(Tightness, o.Tightness) && EqualNanAware(ColorKeep, o.ColorKeep) &&
           EqualNanAware(CoreSoftness, o.CoreSoftness) && EqualNanAware(Strength, o.Strength) &&
           EqualNanAware(HaloMagenta, o.HaloMagenta);
}

// Covers the same seven fields as operator==. A field added to the hash alone would let equal
// options hash differently.
size_t StarStretchOptions::Hash() const {
    size_t seed = 0;
    for (double v : {Brightness, Saturation, Tightness, ColorKeep, CoreSoftness, Strength, HaloMagenta}) {
        HashCombine(seed, HashDouble(v));
    }
    return seed;
}

std::string StarStretchOptions::ToString() const {
    return PrintedForm("StarStretchOptions")
        .Number("Brightness", Brightness)
        .Number("Saturation", Saturation)
        .Number("Tightness", Tightness)
        .Number("ColorKeep", ColorKeep)
        .Number("CoreSoftness", CoreSoftness)
        .Number("Strength", Strength)
        .Number("HaloMagenta", HaloMagenta)
        .Finish();
}

}  // namespace halvora::engine::edit
