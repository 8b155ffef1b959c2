#pragma once
// Text metrics that do not depend on the installed fonts, for placement tests of everything drawn
// into pictures: every character advances half the font size, its ink 0.7 of the size above the
// baseline and 0.2 below.
#include "framing/GlyphText.h"

namespace orvella::framing::fixtures {

class HalfAdvance : public GlyphMeasurer
{
public:
    double Advance(const GlyphFont& font, const QString& text) const override
    {
        return 0.5 * font.Size * static_cast<double>(text.size());
    }
    QRectF Bounds(const GlyphFont& font, const QString& text) const override
    {
        return QRectF(0, -0.7 * font.Size, Advance(font, text), 0.9 * font.Size);
    }
};

} // namespace orvella::framing::fixtures
