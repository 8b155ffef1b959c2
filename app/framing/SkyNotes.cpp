/*
 * Gives the annotation settings value equality, a matching hash and a readable text form. Equality
 * and hash share one rule for floats, so settings that compare equal also hash equal; a field may
 * enter Hash only if operator== compares it too.
 */
#include "framing/SkyNotes.h"

#include "core/Invariant.h"

#include <cmath>
#include <functional>

namespace orvella::framing {

namespace {

bool SameFloat(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

std::size_t Combine(std::size_t seed, std::size_t value) { return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)); }

// Follows SameFloat: all NaNs share one hash, and -0.0 is hashed as 0.0 because the two compare
// equal.
std::size_t FloatHash(double v) { return std::isnan(v) ? 0x7ff8ULL : std::hash<double>()(v == 0 ? 0.0 : v); }

QString Flag(bool on) { return on ? QStringLiteral("True") : QStringLiteral("False"); }

} // namespace

bool SkyNotes::operator==(const SkyNotes& o) const
{
    // The same shared marks, or none on both sides, match without a deep comparison. Marks on one
    // side only make the values differ.
    const bool sameSky = Sky == o.Sky || (Sky && o.Sky && *Sky == *o.Sky);
    return sameSky && SameFloat(ArcsecPerPixel, o.ArcsecPerPixel) && Objects == o.Objects && Stars == o.Stars &&
           Constellations == o.Constellations && Grid == o.Grid && Compass == o.Compass && ScaleBar == o.ScaleBar &&
           SameFloat(Density, o.Density) && Font == o.Font && SameFloat(TextSize, o.TextSize) && MarkHex == o.MarkHex &&
           TextHex == o.TextHex && ByKind == o.ByKind && SpacedNames == o.SpacedNames;
}

std::size_t SkyNotes::Hash() const
{
    std::size_t h = 0;
    // Only the sensor size and the mark counts are hashed, which keeps this cheap for large skies.
    // Skies that differ just in their marks' details collide here, and operator== tells them
    // apart.
    if (Sky) {
        h = Combine(h, std::hash<int>()(Sky->SensorWidth));
        h = Combine(h, std::hash<int>()(Sky->SensorHeight));
        h = Combine(h, Sky->Objects.size());
        h = Combine(h, Sky->Stars.size());
    }
    h = Combine(h, FloatHash(ArcsecPerPixel));
    for (const bool b : {Objects, Stars, Constellations, Grid, Compass, ScaleBar, ByKind, SpacedNames})
        h = Combine(h, b ? 1 : 0);
    h = Combine(h, FloatHash(Density));
    h = Combine(h, qHash(Font));
    h = Combine(h, FloatHash(TextSize));
    h = Combine(h, qHash(MarkHex));
    h = Combine(h, qHash(TextHex));
    return h;
}

std::string SkyNotes::Describe() const
{
    // The shortest form that reads back as the same number, as the marks' own form writes theirs.
    const auto number = [](double v) { return QString::fromStdString(halvora::engine::core::FormatShortest(v)); };
    const QString sky = Sky ? QString::fromStdString(Sky->Describe()) : QString();
    // The first arg call fills %1 to %9 and the second %10 to %15, so the arguments must stay in
    // the order of the fields. Without marks, the text after "Sky = " is empty.
    const QString text =
        QStringLiteral("SkyNotes { Sky = %1, ArcsecPerPixel = %2, Objects = %3, Stars = %4, Constellations = %5, "
                       "Grid = %6, Compass = %7, ScaleBar = %8, Density = %9, Font = %10, TextSize = %11, "
                       "MarkHex = %12, TextHex = %13, ByKind = %14, SpacedNames = %15 }")
            .arg(sky, number(ArcsecPerPixel), Flag(Objects), Flag(Stars), Flag(Constellations), Flag(Grid),
                 Flag(Compass), Flag(ScaleBar), number(Density))
            .arg(Font, number(TextSize), MarkHex, TextHex, Flag(ByKind), Flag(SpacedNames));
    return text.toStdString();
}

} // namespace orvella::framing
