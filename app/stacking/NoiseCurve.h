#pragma once
// The build-up panel's chart: the noise of the growing stack against the frames added, measured
// (solid with dots) and ideal (dashed), one thin line per colour channel, and a marker on the
// step being looked at. The panel hands it a new list for every change.
#include <optional>
#include <vector>

#include <QColor>
#include <QLineF>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class QPainter;

namespace halvora::app::views {

struct BuildUpPoint {
    double Measured = 0;
    double Ideal = 0;
    bool Final = false;             // the finished stack, not a step of the build-up
    std::optional<std::vector<double>> Channels;  // red, green, blue
    bool operator==(const BuildUpPoint&) const = default;
};

// Where everything of one render goes; empty (`Drawn` false) when nothing is drawn at all.
struct NoiseCurveLayout {
    bool Drawn = false;
    double Top = 0;       // the axis top (largest value × 1.08)
    QString TopLabel;
    double PlotWidth = 0, PlotHeight = 0;
    std::vector<QLineF> Ideal, Measured;
    std::vector<QLineF> Channel[3];
    std::vector<QPointF> Dots;
    bool HasMarker = false;
    QPointF Marker;
    QString MarkerText;
    QPointF MarkerTextAt;
};

class NoiseCurve : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // A list of {Measured, Ideal, Final, Channels} maps, or nothing.
    Q_PROPERTY(QVariant points READ PointsVariant WRITE SetPointsVariant NOTIFY pointsChanged)
    Q_PROPERTY(int current READ Current WRITE SetCurrent NOTIFY currentChanged)

public:
    explicit NoiseCurve(QQuickItem* parent = nullptr);

    static NoiseCurveLayout Layout(const std::vector<BuildUpPoint>& points, int current, double width, double height);
    static void Paint(QPainter& painter, const std::vector<BuildUpPoint>& points, int current, double width,
                      double height);
    // A text in the chart's typeface, size 10, axis-text colour, top-left corner at (x, y).
    static void Label(QPainter& painter, const QString& text, double x, double y);

    const std::vector<BuildUpPoint>& Points() const { return points_; }
    void SetPoints(std::vector<BuildUpPoint> points);
    QVariant PointsVariant() const { return pointsVariant_; }
    void SetPointsVariant(const QVariant& value);
    int Current() const { return current_; }
    void SetCurrent(int value);

    void paint(QPainter* painter) override;

signals:
    void pointsChanged();
    void currentChanged();

private:
    std::vector<BuildUpPoint> points_;
    QVariant pointsVariant_;
    int current_ = -1;
};

}  // namespace halvora::app::views
