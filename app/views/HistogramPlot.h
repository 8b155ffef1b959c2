#pragma once
// The frame inspector's histogram: one grey histogram, or red, green and blue over each other, with
// logarithmic heights so the faint tail stays visible next to the sky's peak, and vertical lines
// for the black, mid and white points and the sky level (fractions of the plot's width).
//
// Bound either property by property (Counts, Channels, Black, Mid, White, Sky) or to the frame
// viewer as a whole (`viewer`, with `stretched` choosing the picture's levels over the file's
// values; the file's values carry the marker lines).
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <QBrush>
#include <QPen>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class QPainter;

namespace halvora::app {
class FrameViewer;
}

namespace halvora::app::views {

class HistogramPlot : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariant Counts READ CountsValue WRITE SetCountsValue NOTIFY styleChanged)
    Q_PROPERTY(QVariant Channels READ ChannelsValue WRITE SetChannelsValue NOTIFY styleChanged)
    Q_PROPERTY(double Black READ Black WRITE SetBlack NOTIFY styleChanged)
    Q_PROPERTY(double Mid READ Mid WRITE SetMid NOTIFY styleChanged)
    Q_PROPERTY(double White READ White WRITE SetWhite NOTIFY styleChanged)
    Q_PROPERTY(double Sky READ Sky WRITE SetSky NOTIFY styleChanged)
    // The frame viewer (a FrameViewer; QML holds it as a plain object).
    Q_PROPERTY(QObject* viewer READ ViewerObject WRITE SetViewerObject NOTIFY viewerChanged)
    // The picture's grey levels instead of the file's values.
    Q_PROPERTY(bool stretched READ Stretched WRITE SetStretched NOTIFY viewerChanged)
    Q_PROPERTY(int barCount READ BarCount NOTIFY drawn)

public:
    static constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

    // Everything one render reads.
    struct Style {
        std::optional<std::vector<int32_t>> Counts;
        std::optional<std::vector<std::vector<int32_t>>> Channels;
        double Black = kNone, Mid = kNone, White = kNone, Sky = kNone;
    };

    explicit HistogramPlot(QQuickItem* parent = nullptr);

    QVariant CountsValue() const;
    void SetCountsValue(const QVariant& value);
    QVariant ChannelsValue() const;
    void SetChannelsValue(const QVariant& value);
    double Black() const { return style_.Black; }
    void SetBlack(double value);
    double Mid() const { return style_.Mid; }
    void SetMid(double value);
    double White() const { return style_.White; }
    void SetWhite(double value);
    double Sky() const { return style_.Sky; }
    void SetSky(double value);
    const Style& CurrentStyle() const { return style_; }

    FrameViewer* Viewer() const;
    void SetViewer(FrameViewer* viewer);
    QObject* ViewerObject() const;
    void SetViewerObject(QObject* viewer);
    bool Stretched() const { return stretched_; }
    void SetStretched(bool value);
    // How many bins of the drawn histograms hold any pixel.
    int BarCount() const;

    void paint(QPainter* painter) override;

    // The whole plot at width w and height h.
    static void Render(QPainter& painter, const Style& style, double w, double h);
    // One histogram as flat logarithmic steps from the base line.
    static void Area(QPainter& painter, const std::vector<int32_t>& counts, double top, const QBrush& brush, double w,
                     double h);
    // One marker line at fraction v (nothing outside 0 … 1 or for NaN).
    static void Line(QPainter& painter, const QPen& pen, double v, double w, double h);
    // The x of a marker line: round(v (w − 2) + 1), halves to even, plus half a pixel.
    static std::optional<double> LineX(double v, double w);
    // NaN stays NaN; otherwise limited to 0 … 1.
    static double Clamp(double value);

signals:
    void styleChanged();
    void viewerChanged();
    void drawn();

private:
    void SetStyleValue(double& field, double value);
    void TakeFromViewer();

    Style style_;
    QPointer<QObject> viewer_;
    bool stretched_ = false;
};

}  // namespace halvora::app::views
