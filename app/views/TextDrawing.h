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
    double Pixels = 0;

    // `pixels` is the em size on screen, fractional sizes kept. Measurements are kept per font and
    // text, since every repaint lays out the same labels again.
    static TextRun Lay(const QFont& face, double pixels, const QString& text);
    // On whole pixels, so the text stays crisp and its cached picture can be reused. A valid
    // `box` colour fills the text's rectangle grown by 2 px (corners of 3 px) behind it.
    void Draw(QPainter& painter, const QColor& colour, QPointF topLeft, bool outlined, const QColor& box = {}) const;
    // Exactly at `topLeft`, outline and text each drawn with the painter's opacity.
    void DrawExact(QPainter& painter, const QColor& colour, QPointF topLeft, bool outlined,
                   const QColor& box = {}) const;
};

}  // namespace halvora::app::views
