#pragma once
// A histogram drawn from the frame viewer's histogram: the file's values (with the black, mid,
// white and sky marks) or the picture's grey levels (red, green and blue for a colour picture).
// Bar heights are logarithmic so the faint tail stays visible next to the sky's peak.
#include <array>
#include <cstdint>
#include <vector>

#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace halvora::app {
class FrameViewer;
}

namespace halvora::app::views {

class HistogramPlot : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // The frame viewer (a FrameViewer; QML holds it as a plain object).
    Q_PROPERTY(QObject* viewer READ ViewerObject WRITE SetViewerObject NOTIFY viewerChanged)
    // The picture's grey levels instead of the file's values.
    Q_PROPERTY(bool stretched READ Stretched WRITE SetStretched NOTIFY viewerChanged)
    Q_PROPERTY(int barCount READ BarCount NOTIFY drawn)

public:
    explicit HistogramPlot(QQuickItem* parent = nullptr);

    FrameViewer* Viewer() const;
    void SetViewer(FrameViewer* viewer);
    QObject* ViewerObject() const;
    void SetViewerObject(QObject* viewer);
    bool Stretched() const { return stretched_; }
    void SetStretched(bool value);
    // How many bins hold any pixel (tests: an empty plot draws none).
    int BarCount() const;
    void paint(QPainter* painter) override;

signals:
    void viewerChanged();
    void drawn();

private:
    std::vector<std::vector<int32_t>> Series() const;

    // Held as a QObject: the header needs no view-model type.
    QPointer<QObject> viewer_;
    bool stretched_ = false;
};

}  // namespace halvora::app::views
