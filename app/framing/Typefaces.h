#pragma once

#include "framing/PictureFrame.h"

#include <QFont>
#include <QStringList>

namespace orvella::framing {

// Installed font families, sorted ignoring case, without blanks, duplicates or hidden faces
// (names starting with "."). Read once per process; needs a running QGuiApplication.
const QStringList& Families();

// The typeface for a family in normal weight, upright. An empty family takes the first installed
// serif (title) or sans-serif family of the frame tables; an unknown one the default font. Looked
// up once per family and title flag, then kept for the process; safe from any thread.
QFont TypefaceOf(const QString& family, bool title);

// Measures lines with the installed fonts, at fractional pixel sizes.
class FontMeasurer : public TextMeasurer
{
public:
    LineMetrics Metrics(const QString& family, bool title, double size) const override;
};

} // namespace orvella::framing
