#pragma once
// Shared by the framing tests: fixed text metrics and looks made from a style's defaults.
#include "framing/PictureFrame.h"

namespace orvella::framing::fixtures {

// The line rises 0.8 of the size above the baseline and drops 0.2 below: a line is its size high.
class FixedMeasurer : public TextMeasurer
{
public:
    LineMetrics Metrics(const QString&, bool, double size) const override { return {-0.8 * size, 0.2 * size}; }
};

inline FrameLook DefaultLook(FrameStyle style, QString title = {}, double border = 1)
{
    const auto d = PictureFrame::DefaultsOf(style);
    FrameLook look;
    look.Style = style;
    look.FrameHex = d.FrameHex;
    look.LineHex = d.LineHex;
    look.TextHex = d.TextHex;
    look.Align = d.Align;
    look.SpacedTitle = d.SpacedTitle;
    look.BorderWidth = border;
    look.Title = std::move(title);
    return look;
}

} // namespace orvella::framing::fixtures
