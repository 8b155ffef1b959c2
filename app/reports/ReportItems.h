/*
 * Hands built reports to QML through thin views and drawn items. The three views hold shared
 * pointers to const data and convert it to Qt types as properties are read; those properties are
 * CONSTANT, so new data means a new view object rather than a change signal. The items take such a
 * view, or plain lists and maps, through writable properties that do notify. The drawing itself
 * has its counterpart in the Paint functions of ReportPaint, which know nothing of QML. The night
 * ribbon also keeps hit boxes and a cached image, so pointer and selection can work from the last
 * drawing.
 */
#pragma once
// The night report as QML sees it: a read-only report object and the drawn controls over it.
#include <memory>
#include <vector>

#include <QImage>
#include <QObject>
#include <QQuickPaintedItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "OpticsReport.h"
#include "ReportPaint.h"
#include "SessionReport.h"

namespace halvora::app::report {

// Build settings the report layouts show.
class ReportSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString webAddress READ WebAddress CONSTANT)
public:
    using QObject::QObject;
    // The product's web address shown on share cards.
    static QString WebAddress();
};

// One built report; every property is fixed for the object's life.
class NightReport : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the view model")
    Q_PROPERTY(QString target READ Target CONSTANT)
    Q_PROPERTY(QString night READ Night CONSTANT)
    Q_PROPERTY(QString nightWithYear READ NightWithYear CONSTANT)
    Q_PROPERTY(QString rig READ Rig CONSTANT)
    Q_PROPERTY(QString summary READ Summary CONSTANT)
    Q_PROPERTY(QString keptFramesText READ KeptFramesText CONSTANT)
    Q_PROPERTY(QString keptShareText READ KeptShareText CONSTANT)
    Q_PROPERTY(QString keptTimeText READ KeptTimeText CONSTANT)
    Q_PROPERTY(QString shotTimeText READ ShotTimeText CONSTANT)
    Q_PROPERTY(QString lostTimeText READ LostTimeText CONSTANT)
    Q_PROPERTY(QColor lostBrush READ LostBrush CONSTANT)
    Q_PROPERTY(QString lostCauseText READ LostCauseText CONSTANT)
    Q_PROPERTY(QString medianFwhmText READ MedianFwhmText CONSTANT)
    Q_PROPERTY(QString bestFwhmText READ BestFwhmText CONSTANT)
    Q_PROPERTY(bool hasSizes READ HasSizes CONSTANT)
    Q_PROPERTY(bool hasLosses READ HasLosses CONSTANT)
    Q_PROPERTY(bool hasSampling READ HasSampling CONSTANT)
    Q_PROPERTY(QString samplingText READ SamplingText CONSTANT)
    Q_PROPERTY(QString allNights READ AllNights CONSTANT)
    Q_PROPERTY(QString plainText READ PlainText CONSTANT)
    Q_PROPERTY(int frameCount READ FrameCount CONSTANT)
    Q_PROPERTY(QVariantList filters READ Filters CONSTANT)
    Q_PROPERTY(QVariantList losses READ Losses CONSTANT)
    Q_PROPERTY(QVariantList rejectKinds READ RejectKinds CONSTANT)
    Q_PROPERTY(QVariantList frames READ Frames CONSTANT)
    Q_PROPERTY(QVariantList keptSpark READ KeptSpark CONSTANT)
    Q_PROPERTY(QVariantList fwhmSpark READ FwhmSpark CONSTANT)

public:
    // The inline getters below read through report_ with no null check, so a report has to be
    // given here.
    explicit NightReport(std::shared_ptr<const SessionReport> report, QObject* parent = nullptr);
    // Returned by reference; a caller that needs the data beyond this object's life should copy
    // the shared_ptr, which keeps the report alive without copying it.
    const std::shared_ptr<const SessionReport>& Report() const { return report_; }

    QString Target() const;
    QString Night() const { return QString::fromStdString(report_->Night); }
    QString NightWithYear() const;
    QString Rig() const;
    QString Summary() const;
    QString KeptFramesText() const;
    QString KeptShareText() const;
    QString KeptTimeText() const;
    QString ShotTimeText() const;
    QString LostTimeText() const;
    QColor LostBrush() const { return report_->LostBrush; }
    QString LostCauseText() const;
    QString MedianFwhmText() const;
    QString BestFwhmText() const;
    bool HasSizes() const { return report_->HasSizes; }
    bool HasLosses() const { return report_->HasLosses(); }
    bool HasSampling() const { return report_->HasSampling; }
    QString SamplingText() const;
    QString AllNights() const;
    QString PlainText() const;
    // QML has no size_t, hence the narrowing to int, which is also the type of the ribbon's frame
    // index.
    int FrameCount() const { return int(report_->Frames.size()); }
    QVariantList Filters() const;
    QVariantList Losses() const;
    QVariantList RejectKinds() const;
    QVariantList Frames() const;
    // One frame as the report's lists and its frame card read it.
    static QVariantMap FrameMap(const ReportFrame& frame);
    // Builds a new list on every read, because SparkList converts point by point; a script that
    // reads it in a loop should hold the result in a variable.
    QVariantList KeptSpark() const { return SparkList(report_->KeptSpark); }
    QVariantList FwhmSpark() const { return SparkList(report_->FwhmSpark); }

    // The two directions of one conversion: SparkList turns points into a list QML can carry,
    // SparkPoints turns such a list back into the structs Sparkline::Paint draws. A field added to
    // one has to be added to the other, or it is lost on the way through QML.
    static QVariantList SparkList(const std::vector<SparkPoint>& points);
    static std::vector<SparkPoint> SparkPoints(const QVariantList& list);

private:
    // Const because the properties are declared CONSTANT: QML reads them without watching for
    // changes, so an edit to the data would leave old values on screen.
    std::shared_ptr<const SessionReport> report_;
};

// One built revisit plan for the plan window.
class TargetPlanView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made from a report")
    Q_PROPERTY(QString target READ Target CONSTANT)
    Q_PROPERTY(QVariantList lines READ Lines CONSTANT)
    Q_PROPERTY(QString season READ Season CONSTANT)
    Q_PROPERTY(QString basis READ Basis CONSTANT)
public:
    // The getters dereference plan_ unchecked, so a null plan is not allowed; an empty one is, and
    // SeasonChart::Paint draws nothing for a plan without nights.
    explicit TargetPlanView(std::shared_ptr<const TargetPlan> plan, QObject* parent = nullptr)
        : QObject(parent), plan_(std::move(plan)) {}
    const std::shared_ptr<const TargetPlan>& Plan() const { return plan_; }
    QString Target() const { return QString::fromStdString(plan_->Target); }
    QVariantList Lines() const;
    QString Season() const { return QString::fromStdString(plan_->Season); }
    QString Basis() const { return QString::fromStdString(plan_->Basis); }
private:
    std::shared_ptr<const TargetPlan> plan_;
};

// The plan's nights drawn as bars. It takes the view rather than the list from `lines`, since
// SeasonChart::Paint needs the TargetPlan behind it.
class SeasonChartItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(SeasonChart)
    Q_PROPERTY(halvora::app::report::TargetPlanView* plan READ Plan WRITE SetPlan NOTIFY PlanChanged)
public:
    explicit SeasonChartItem(QQuickItem* parent = nullptr);
    TargetPlanView* Plan() const { return plan_; }
    void SetPlan(TargetPlanView* plan);
    void paint(QPainter* painter) override;
signals:
    void PlanChanged();
private:
    // A plain pointer: holding it does not keep the view alive, unlike the shared_ptr inside the
    // view. Null means no plan, which the chart paints as nothing.
    TargetPlanView* plan_ = nullptr;
};

// One built optics report for the report window.
class OpticsView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made from a report")
    Q_PROPERTY(QString caption READ Caption CONSTANT)
    Q_PROPERTY(QVariantList notes READ Notes CONSTANT)
    Q_PROPERTY(QVariantList nights READ Nights CONSTANT)
    Q_PROPERTY(QString nightsTitle READ NightsTitle CONSTANT)
    Q_PROPERTY(bool hasNights READ HasNights CONSTANT)
public:
    // Caption, nightsTitle and hasNights call straight into the report, so the pointer must not be
    // null.
    explicit OpticsView(std::shared_ptr<const OpticsReport> optics, QObject* parent = nullptr)
        : QObject(parent), optics_(std::move(optics)) {}
    const std::shared_ptr<const OpticsReport>& Optics() const { return optics_; }
    QString Caption() const { return QString::fromStdString(optics_->Caption()); }
    QVariantList Notes() const;
    QVariantList Nights() const;
    QString NightsTitle() const { return QString::fromStdString(optics_->NightsTitle()); }
    bool HasNights() const { return optics_->HasNights(); }
private:
    std::shared_ptr<const OpticsReport> optics_;
};

// The night's field map; its height follows the map's aspect.
class FwhmMapViewItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(FwhmMapView)
    Q_PROPERTY(halvora::app::report::OpticsView* optics READ Optics WRITE SetOptics NOTIFY OpticsChanged)
    // One frame's map (the viewer's FieldMap) instead of the night's; it wins over `optics`.
    Q_PROPERTY(QVariant map READ MapValue WRITE SetMapValue NOTIFY OpticsChanged)
public:
    explicit FwhmMapViewItem(QQuickItem* parent = nullptr);
    OpticsView* Optics() const { return optics_; }
    void SetOptics(OpticsView* optics);
    // An unset map reads as an invalid QVariant, which QML sees as undefined, and not as a variant
    // wrapping a null pointer.
    QVariant MapValue() const { return map_ ? QVariant::fromValue(map_) : QVariant(); }
    void SetMapValue(const QVariant& value);
    void paint(QPainter* painter) override;
signals:
    // Shared by `optics` and `map`: a change to either can change what is displayed, so bindings
    // on both are evaluated again.
    void OpticsChanged();
protected:
    // The height depends on the width, so it has to be worked out again whenever the layout
    // resizes the item. Setting a height from here makes Qt call this again, so the work must
    // settle once the height fits.
    void geometryChange(const QRectF& next, const QRectF& old) override;
private:
    // The one place that chooses between map_ and the night's map, so that drawing and height can
    // agree. The result is borrowed and may be null, which FwhmMapView::Paint and HeightFor both
    // accept.
    const engine::FwhmMap* Shown() const;
    void FitHeight();
    OpticsView* optics_ = nullptr;
    // Shared ownership, so a single frame's map stays valid here even after its producer lets go
    // of it.
    std::shared_ptr<const engine::FwhmMap> map_;
};

// Sticks over the map: which way the stars stretch in each ninth; the pointer passes through.
class FieldSticksItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(FieldSticks)
    Q_PROPERTY(halvora::app::report::OpticsView* optics READ Optics WRITE SetOptics NOTIFY OpticsChanged)
public:
    explicit FieldSticksItem(QQuickItem* parent = nullptr);
    OpticsView* Optics() const { return optics_; }
    void SetOptics(OpticsView* optics);
    void paint(QPainter* painter) override;
signals:
    void OpticsChanged();
private:
    OpticsView* optics_ = nullptr;
};

// How many pixels lie across the stars of the night, as shot and as they would be after 2×2
// binning. It needs the whole report, because the histogram is made from the frames.
class SamplingGaugeItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(SamplingGauge)
    Q_PROPERTY(halvora::app::report::NightReport* report READ Report WRITE SetReport NOTIFY ReportChanged)
public:
    explicit SamplingGaugeItem(QQuickItem* parent = nullptr);
    NightReport* Report() const { return report_; }
    void SetReport(NightReport* report);
    void paint(QPainter* painter) override;
signals:
    void ReportChanged();
private:
    NightReport* report_ = nullptr;
};

// One filter's time: kept first, then each cause, against the longest filter.
class SegmentBarItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(SegmentBar)
    Q_PROPERTY(QVariantMap item READ Item WRITE SetItem NOTIFY ItemChanged)
public:
    explicit SegmentBarItem(QQuickItem* parent = nullptr);
    QVariantMap Item() const { return item_; }
    void SetItem(const QVariantMap& item);
    void paint(QPainter* painter) override;
signals:
    void ItemChanged();
private:
    // Kept in the form QML gave it so that Item returns the same map; SegmentBar::Paint takes a
    // FilterKept, so drawing needs a conversion.
    QVariantMap item_;
};

// A small strip with one entry per point, drawn either as coloured bars or as a broken line with
// dots, depending on the mode.
class SparklineItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(Sparkline)
    Q_PROPERTY(QVariantList points READ Points WRITE SetPoints NOTIFY PointsChanged)
    Q_PROPERTY(int mode READ Mode WRITE SetMode NOTIFY ModeChanged)
    Q_PROPERTY(QColor stroke READ Stroke WRITE SetStroke NOTIFY StrokeChanged)
public:
    explicit SparklineItem(QQuickItem* parent = nullptr);
    QVariantList Points() const { return points_; }
    void SetPoints(const QVariantList& points);
    // The mode crosses to QML as a plain int, so the numeric order of SparkMode is part of what
    // layouts rely on.
    int Mode() const { return int(mode_); }
    void SetMode(int mode);
    QColor Stroke() const { return stroke_; }
    void SetStroke(const QColor& stroke);
    void paint(QPainter* painter) override;
signals:
    void PointsChanged();
    void ModeChanged();
    void StrokeChanged();
private:
    QVariantList points_;
    // The same points as points_, in the form the painter reads. The two must change together, or
    // the getter and the drawing would disagree.
    std::vector<SparkPoint> parsed_;
    SparkMode mode_ = SparkMode::Bars;
    QColor stroke_;  // invalid: grey
};

// The night as a timeline: sky, twilight, altitude, meridian, one bar per frame, filters, clock.
class NightRibbonItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(NightRibbon)
    Q_PROPERTY(halvora::app::report::NightReport* report READ Report WRITE SetReport NOTIFY ReportChanged)
    Q_PROPERTY(int selectedFrame READ SelectedFrame WRITE SetSelectedFrame NOTIFY SelectedFrameChanged)
    Q_PROPERTY(QString hoverText READ HoverText NOTIFY HoverTextChanged)
    // What the ribbon's tooltip says: the text it is given until the pointer moves over it, then
    // the hovered frame's description, or nothing between bars.
    Q_PROPERTY(QString toolTip READ ToolTip WRITE SetToolTip NOTIFY ToolTipChanged)
public:
    explicit NightRibbonItem(QQuickItem* parent = nullptr);
    NightReport* Report() const { return report_; }
    // Everything cached below belongs to one report: the hit boxes point at its frames and base_
    // shows them, so a change of report has to invalidate both.
    void SetReport(NightReport* report);
    // Index into the report's frames; -1 for none.
    int SelectedFrame() const { return selected_; }
    void SetSelectedFrame(int index);
    QString HoverText() const { return hover_; }
    QString ToolTip() const { return toolTip_; }
    void SetToolTip(const QString& text);
    void paint(QPainter* painter) override;
    const std::vector<NightRibbon::HitBox>& HitBoxes() const { return hits_; }
    // Works from the boxes of the last painting, so there is nothing to find before the first one.
    // A box holds a full-height column besides the bar, which lets a point above a short bar still
    // belong to a frame.
    int FrameAt(QPointF point) const;
signals:
    void ReportChanged();
    void SelectedFrameChanged();
    void HoverTextChanged();
    void ToolTipChanged();
    void frameOpened(int index);
protected:
    // Qt delivers hover and mouse events only to items that have asked for them, and key presses
    // only to the item with active focus; without that set-up these overrides stay silent.
    void hoverMoveEvent(QHoverEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
private:
    // Must give the address of the element inside the report's own frame list: NightRibbon::Paint
    // recognises the selected frame by comparing addresses, so a copy would get no outline.
    const ReportFrame* Selected() const;
    NightReport* report_ = nullptr;
    int selected_ = -1;
    QString hover_;
    QString toolTip_;
    // The entries hold pointers to frames owned by the report and are valid only while it lives.
    std::vector<NightRibbon::HitBox> hits_;
    // The ribbon without selection, for one report and size: selection and hover only add an outline.
    QImage base_;
    // Together with baseSize_ the key of base_: another report or another size means the image no
    // longer fits. It is kept for comparison and owns nothing.
    const SessionReport* baseReport_ = nullptr;
    QSize baseSize_;
};

}  // namespace halvora::app::report
