#pragma once
// The box a styled control paints: background, a border of its own width on each side, a radius
// of its own at each corner and an outer box shadow (sharp ring or soft glow). The item covers the
// control's slot grown by `overhang` on every side, so shadows and outward margins have room to
// draw; the box itself is the slot shrunk by `margin`.
#include <QColor>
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

}  // namespace halvora::app
