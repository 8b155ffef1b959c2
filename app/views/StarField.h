#pragma once
// A sprinkle of faint coloured stars behind the start page and the welcome overlay. The pattern
// depends only on the size, so redraws never flicker.
#include <cstdint>
#include <vector>

#include <QColor>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace halvora::app::views {

// A subtractive lagged generator of 31-bit samples; the same seed always gives the same run.
class SubtractiveRandom {
public:
    explicit SubtractiveRandom(int32_t seed);
    int32_t Next();       // 0 ≤ n < 2^31 − 1
    double NextDouble();  // 0 ≤ d < 1
    int NextBelow(int n);

private:
    int32_t state_[55];
    int lagged_ = 0;
    int current_ = 31;
};

struct FieldStar {
    QPointF Centre;
    double Radius = 0;
    QColor Colour;
    bool Glow = false;
    QColor GlowColour;
};

class StarField : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit StarField(QQuickItem* parent = nullptr);

    static int Count(double width, double height);
    // The stars of one render, in drawing order; none under 10 px either way.
    static std::vector<FieldStar> Stars(double width, double height);
    static void Paint(QPainter& painter, double width, double height);

    void paint(QPainter* painter) override;
};

}  // namespace halvora::app::views
