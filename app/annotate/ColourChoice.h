#pragma once
// A named colour of the pickers: its name, six hex digits without "#" and the swatch colour as
// shown (through night vision when it was on at construction).
#include <QColor>
#include <QMetaType>
#include <QString>

namespace halvora::app::annotate {

struct ColourChoice
{
    Q_GADGET
    Q_PROPERTY(QString Name MEMBER Name CONSTANT)
    Q_PROPERTY(QString Hex MEMBER Hex CONSTANT)
    Q_PROPERTY(QColor Brush MEMBER Brush CONSTANT)

public:
    QString Name;
    QString Hex;
    QColor Brush;
    bool operator==(const ColourChoice&) const = default;
};

} // namespace halvora::app::annotate

Q_DECLARE_METATYPE(halvora::app::annotate::ColourChoice)
