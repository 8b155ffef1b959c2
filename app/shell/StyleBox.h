#pragma once
// The box a styled control paints: background, a border of its own width on each side, a radius
// of its own at each corner and an outer box shadow (sharp ring or soft glow). The item covers the
// control's slot grown by `overhang` on every side, so shadows and outward margins have room to
// draw; the box itself is the slot shrunk by `margin`.
#include <QColor>
#include <QFont>
#include <QQuickPaintedItem>
#include <QVector4D>
#include <QtQml/qqmlregistration.h>

namespace halvora::app {

struct BoxShadowSpec {
    double OffsetX = 0;
    double OffsetY = 0;
    double Blur = 0;
    double Spread = 0;
    QColor Colour;
    // "0 0 10 1 #667C5CBF"; the colour passes through night vision. Nullopt-like: invalid colour.
    static BoxShadowSpec Parse(const QString& text);
    // How far the shadow reaches beyond the box on its widest side.
    double Reach() const;
};

class StyleBox : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor fill READ Fill WRITE SetFill NOTIFY changed)
    Q_PROPERTY(QColor stroke READ Stroke WRITE SetStroke NOTIFY changed)
    // Left, top, right, bottom; radii top-left, top-right, bottom-right, bottom-left.
    Q_PROPERTY(QVector4D borderThickness READ BorderThickness WRITE SetBorderThickness NOTIFY changed)
    Q_PROPERTY(QVector4D cornerRadius READ CornerRadius WRITE SetCornerRadius NOTIFY changed)
    Q_PROPERTY(QVector4D margin READ Margin WRITE SetMargin NOTIFY changed)
    Q_PROPERTY(QString boxShadow READ BoxShadowText WRITE SetBoxShadow NOTIFY changed)
    Q_PROPERTY(double overhang READ Overhang NOTIFY changed)

public:
    explicit StyleBox(QQuickItem* parent = nullptr);

    QColor Fill() const { return fill_; }
    void SetFill(const QColor& c);
    QColor Stroke() const { return stroke_; }
    void SetStroke(const QColor& c);
    QVector4D BorderThickness() const { return border_; }
    void SetBorderThickness(const QVector4D& v);
    QVector4D CornerRadius() const { return radius_; }
    void SetCornerRadius(const QVector4D& v);
    QVector4D Margin() const { return margin_; }
    void SetMargin(const QVector4D& v);
    QString BoxShadowText() const { return shadowText_; }
    void SetBoxShadow(const QString& text);
    double Overhang() const;

    void paint(QPainter* painter) override;

signals:
    void changed();

private:
    void Changed();

    QColor fill_ = Qt::transparent;
    QColor stroke_ = Qt::transparent;
    QVector4D border_;
    QVector4D radius_;
    QVector4D margin_;
    QString shadowText_;
    BoxShadowSpec shadow_;
};

// The soft drop shadow of a one-line text: the text's shape in `colour`, moved by the offset and
// blurred over `blurRadius`. The item reaches `reach` beyond the text on every side, so placing it
// `reach` up and left of a text with the same font puts the shadow under that text.
class TextShadow : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ Text WRITE SetText NOTIFY changed)
    Q_PROPERTY(QFont font READ Font WRITE SetFont NOTIFY changed)
    Q_PROPERTY(QColor colour READ Colour WRITE SetColour NOTIFY changed)
    Q_PROPERTY(double blurRadius READ BlurRadius WRITE SetBlurRadius NOTIFY changed)
    Q_PROPERTY(double offsetX READ OffsetX WRITE SetOffsetX NOTIFY changed)
    Q_PROPERTY(double offsetY READ OffsetY WRITE SetOffsetY NOTIFY changed)
    Q_PROPERTY(double reach READ Reach NOTIFY changed)

public:
    explicit TextShadow(QQuickItem* parent = nullptr);

    QString Text() const { return text_; }
    void SetText(const QString& text);
    QFont Font() const { return font_; }
    void SetFont(const QFont& font);
    QColor Colour() const { return colour_; }
    void SetColour(const QColor& colour);
    double BlurRadius() const { return blur_; }
    void SetBlurRadius(double radius);
    double OffsetX() const { return offsetX_; }
    void SetOffsetX(double x);
    double OffsetY() const { return offsetY_; }
    void SetOffsetY(double y);
    double Reach() const;

    void paint(QPainter* painter) override;

signals:
    void changed();

private:
    void Changed();

    QString text_;
    QFont font_;
    QColor colour_ = Qt::black;
    double blur_ = 0;
    double offsetX_ = 0;
    double offsetY_ = 0;
};

}  // namespace halvora::app
