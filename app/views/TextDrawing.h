#pragma once
// One line of text laid out at a size in pixels, drawn with its top-left corner at a point and,
// when asked, outlined first so it reads over any part of the sky.
#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPointF>
#include <QString>

namespace halvora::app::views {

struct TextRun {
    QFont Font;
    QString Text;
    double Width = 0;
    double Height = 0;
    double Ascent = 0;

    // `pixels` is the em size on screen, fractional sizes kept.
    static TextRun Lay(const QFont& face, double pixels, const QString& text);
    void Draw(QPainter& painter, const QColor& colour, QPointF topLeft, bool outlined) const;
};

}  // namespace halvora::app::views
