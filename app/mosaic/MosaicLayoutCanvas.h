#pragma once
// The sky-footprint map of the mosaic window: the planned canvas as a dark frame with a quarter
// grid, each placed panel as a coloured quadrilateral with its number and name, the selected one
// on top with a glow and corner handles, and a one-line summary above. A left click asks for the
// panel under the pointer whose centre is nearest (−1 for none, or for the selected one again).
#include <QImage>
#include <QList>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include "engine/stacking/mosaic/MosaicPanel.h"

namespace halvora::app {

// A planned mosaic canvas as QML passes it around; equal when it is the very same plan.
class MosaicLayoutValue {
    Q_GADGET
    QML_VALUE_TYPE(mosaicLayout)
    Q_PROPERTY(bool empty READ IsNull)

public:
    MosaicLayoutValue() = default;
    MosaicLayoutValue(std::shared_ptr<const engine::stacking::MosaicLayout> layout)  // NOLINT: a value is its plan
        : layout_(std::move(layout)) {}

    const std::shared_ptr<const engine::stacking::MosaicLayout>& Layout() const { return layout_; }
    const engine::stacking::MosaicLayout* operator->() const { return layout_.get(); }
    bool IsNull() const { return !layout_; }
    bool operator==(const MosaicLayoutValue& other) const { return layout_ == other.layout_; }
    bool operator!=(const MosaicLayoutValue& other) const { return !(*this == other); }

private:
    std::shared_ptr<const engine::stacking::MosaicLayout> layout_;
};

class MosaicLayoutCanvas : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(halvora::app::MosaicLayoutValue layout READ Layout WRITE SetLayout NOTIFY layoutChanged)
    Q_PROPERTY(int selectedPanelIndex READ SelectedPanelIndex WRITE SetSelectedPanelIndex NOTIFY selectedPanelIndexChanged)

public:
    struct Metrics {
        double OffsetX = 0, OffsetY = 0, Scale = 1;
    };

    explicit MosaicLayoutCanvas(QQuickItem* parent = nullptr);

    MosaicLayoutValue Layout() const { return layout_; }
    void SetLayout(const MosaicLayoutValue& layout);
    int SelectedPanelIndex() const { return selected_; }
    void SetSelectedPanelIndex(int index);

    // The plan fitted into width × height with at least 42 units of margin.
    static Metrics GetMetrics(const engine::stacking::MosaicLayout& layout, double width, double height);
    static bool PointInQuad(const QList<QPointF>& points, double x, double y);
    // 05h34m32s: seconds rounded, carried into minutes and hours (59.6 s never reads 60s).
    static QString FormatRa(double degrees);
    // +22°00′: whole degrees and whole arcminutes.
    static QString FormatDec(double degrees);
    // A panel's second label line: its measured centre, empty for a panel without one.
    static QString PositionLine(const engine::stacking::MosaicPanel& panel);
    // The line over the footprints: the canvas size, then the field, scale and centre when the
    // panels were placed on the sky, else that they were placed by their stars.
    static QString SummaryLine(const engine::stacking::MosaicLayout& layout);
    // Among the panels with four corners whose footprint holds (x, y) in mosaic pixels, the one
    // whose corner mean is nearest; ties go to the lower index; −1 for none.
    static int NearestPanelAt(const engine::stacking::PanelList& panels, double x, double y);
    // The panel a press at (x, y) in the control asks for (before the selected-again rule).
    static int HitTest(const engine::stacking::MosaicLayout& layout, double width, double height, double x, double y);

    // Draws the whole control as it would appear at width × height.
    void PaintTo(QPainter& painter, double width, double height) const;
    QImage Render(int width, int height) const;
    void paint(QPainter* painter) override;

    // A left press at (x, y): emits PanelClicked and gives true when the press is taken.
    bool Press(Qt::MouseButton button, QPointF position);

signals:
    void layoutChanged();
    void selectedPanelIndexChanged();
    void panelClicked(int index);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    MosaicLayoutValue layout_;
    int selected_ = -1;
};

}  // namespace halvora::app
