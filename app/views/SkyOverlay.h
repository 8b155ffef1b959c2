#pragma once
// The sky annotations over the viewer's picture: RA/Dec grid, constellation figures, detected
// stars, deep-sky objects and named stars with labels that never overlap, constellation names,
// the horizon fade, the compass, and under the pointer the coordinate readout and the nearest
// target's card. The item takes no pointer input: the viewer forwards the pointer (SetHover) and
// its zoom and pan (SetView). Drawing is a free function so exports and tests paint into pictures.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include "catalog/SkyAnnotations.h"
#include "views/PictureView.h"
#include "views/SkyLook.h"

namespace halvora::app::views {

using AnnotationsPtr = std::shared_ptr<const engine::catalog::SkyAnnotations>;

// Everything one render reads.
struct SkyOverlayState : PictureView {
    AnnotationsPtr Annotations;
    int Bin = 1;
    bool ShowConstellations = true;
    bool ShowObjects = true;
    bool ShowGrid = true;
    bool ShowNamedStars = true;
    bool ShowDetected = false;
    bool ShowCompass = true;
    double Density = 1;
    SkyLook Look = SkyLook::Default();
    bool HorizonOn = false;
    double Horizon = 0.6;
    // The control's size and the pointer.
    double Width = 0;
    double Height = 0;
    std::optional<QPointF> Hover;
};

// What a render placed: every label's claimed rectangle in placing order, the compass centre and
// the hover card, for callers that lay more on top and for tests.
struct SkyOverlayPaint {
    std::vector<QRectF> Placed;
    std::optional<QPointF> CompassCentre;
    std::optional<QRectF> Card;
    std::optional<QPointF> Target;  // the ringed target under the card
    std::optional<QRectF> ReadoutBox;
    QString CardTitle;
    QString CardDetail;
    QString Readout;
};

SkyOverlayPaint PaintSkyOverlay(QPainter& painter, const SkyOverlayState& state);
// The same in two parts: everything but the hover, then the readout and card over it (adding to
// `out`). Painting both gives the pixels of PaintSkyOverlay.
SkyOverlayPaint PaintSkyOverlayMarks(QPainter& painter, const SkyOverlayState& state);
void PaintSkyOverlayHover(QPainter& painter, const SkyOverlayState& state, SkyOverlayPaint& out);
// Forgets the kept pictures of marks and labels, so the next paint starts from nothing.
void ClearSkyOverlayCaches();
// Whether two states draw the same marks (they may differ in the hover only).
bool SameMarks(const SkyOverlayState& a, const SkyOverlayState& b);

class SkyOverlay : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariant annotations READ AnnotationsValue WRITE SetAnnotationsValue NOTIFY annotationsChanged)
    // Whether there is sky data to draw (the tool strip's annotations menu needs it).
    Q_PROPERTY(bool hasAnnotations READ HasAnnotations NOTIFY annotationsChanged)
    Q_PROPERTY(int bin READ Bin WRITE SetBin NOTIFY binChanged)
    Q_PROPERTY(bool showConstellations READ ShowConstellations WRITE SetShowConstellations NOTIFY showConstellationsChanged)
    Q_PROPERTY(bool showObjects READ ShowObjects WRITE SetShowObjects NOTIFY showObjectsChanged)
    Q_PROPERTY(bool showGrid READ ShowGrid WRITE SetShowGrid NOTIFY showGridChanged)
    Q_PROPERTY(bool showNamedStars READ ShowNamedStars WRITE SetShowNamedStars NOTIFY showNamedStarsChanged)
    Q_PROPERTY(bool showDetected READ ShowDetected WRITE SetShowDetected NOTIFY showDetectedChanged)
    Q_PROPERTY(bool showCompass READ ShowCompass WRITE SetShowCompass NOTIFY showCompassChanged)
    Q_PROPERTY(double density READ Density WRITE SetDensity NOTIFY densityChanged)
    Q_PROPERTY(QVariant look READ LookValue WRITE SetLookValue NOTIFY lookChanged)
    Q_PROPERTY(bool horizonOn READ HorizonOn WRITE SetHorizonOn NOTIFY horizonOnChanged)
    Q_PROPERTY(double horizon READ Horizon WRITE SetHorizon NOTIFY horizonChanged)

public:
    explicit SkyOverlay(QQuickItem* parent = nullptr);

    // How many of `count` marks are drawn at `density` (squared for objects).
    static int Shown(int count, bool squared, double density);
    // A polyline through `screen`, closed when asked, ended only when it has a point.
    template <typename Map>
    static QPainterPath Path(const std::vector<engine::catalog::PixelPoint>& points, bool closed, Map screen) {
        QPainterPath path;
        for (size_t i = 0; i < points.size(); ++i) {
            const QPointF p = screen(points[i][0], points[i][1]);
            if (i == 0) path.moveTo(p);
            else path.lineTo(p);
        }
        if (closed && !points.empty()) path.closeSubpath();
        return path;
    }
    // "RA 05h 35m 17.3s" and "Dec +22° 00′ 52.0″", carrying rounded seconds into minutes.
    static QString Hms(double degrees);
    static QString Dms(double degrees);

    Q_INVOKABLE void SetBitmap(double width, double height);
    Q_INVOKABLE void SetView(double zoom, double offsetX, double offsetY);
    // An undefined point clears the hover.
    Q_INVOKABLE void SetHover(const QVariant& point);
    void SetHover(std::optional<QPointF> point);

    const AnnotationsPtr& Annotations() const { return state_.Annotations; }
    void SetAnnotations(AnnotationsPtr annotations);
    QVariant AnnotationsValue() const;
    bool HasAnnotations() const;
    void SetAnnotationsValue(const QVariant& value);
    int Bin() const { return state_.Bin; }
    void SetBin(int bin);
    bool ShowConstellations() const { return state_.ShowConstellations; }
    void SetShowConstellations(bool on);
    bool ShowObjects() const { return state_.ShowObjects; }
    void SetShowObjects(bool on);
    bool ShowGrid() const { return state_.ShowGrid; }
    void SetShowGrid(bool on);
    bool ShowNamedStars() const { return state_.ShowNamedStars; }
    void SetShowNamedStars(bool on);
    bool ShowDetected() const { return state_.ShowDetected; }
    void SetShowDetected(bool on);
    bool ShowCompass() const { return state_.ShowCompass; }
    void SetShowCompass(bool on);
    double Density() const { return state_.Density; }
    void SetDensity(double density);
    const SkyLook& Look() const { return state_.Look; }
    void SetLook(const SkyLook& look);
    QVariant LookValue() const { return QVariant::fromValue(state_.Look); }
    void SetLookValue(const QVariant& value);
    bool HorizonOn() const { return state_.HorizonOn; }
    void SetHorizonOn(bool on);
    double Horizon() const { return state_.Horizon; }
    void SetHorizon(double horizon);

    // The state the next render reads (the control's size filled in).
    SkyOverlayState State() const;
    // What the last render placed.
    const SkyOverlayPaint& LastPaint() const { return last_; }
    // How many redraws were asked for, so callers can see that nothing redraws needlessly.
    int Redraws() const { return redraws_; }

    void paint(QPainter* painter) override;

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;

signals:
    void annotationsChanged();
    void binChanged();
    void showConstellationsChanged();
    void showObjectsChanged();
    void showGridChanged();
    void showNamedStarsChanged();
    void showDetectedChanged();
    void showCompassChanged();
    void densityChanged();
    void lookChanged();
    void horizonOnChanged();
    void horizonChanged();

private:
    void Redraw();
    template <typename T, typename Signal>
    void Store(T& field, const T& value, Signal changed);

    SkyOverlayState state_;
    SkyOverlayPaint last_;
    // The marks of the last paint, reused while only the hover changes.
    QImage marks_;
    SkyOverlayState marksState_;
    SkyOverlayPaint marksPaint_;
    bool marksValid_ = false;
    int redraws_ = 0;
    bool redrawWhenShown_ = false;  // a change arrived while hidden
};

}  // namespace halvora::app::views

Q_DECLARE_METATYPE(halvora::app::views::AnnotationsPtr)
