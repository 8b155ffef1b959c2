/*
 * Bridges the finished reports to QML. The view objects turn a SessionReport, a season plan or an
 * OpticsReport into strings, lists and maps that QML can bind to, and the painted items pass their
 * size and data to the drawing classes, with null when nothing is set. The setters drop an
 * unchanged value before they store, signal and, where the picture changes, repaint. The night
 * ribbon does more: painting it also yields hit boxes, in which hover and mouse look up frames,
 * while the keys move the selected index.
 */
#include "ReportItems.h"

#include <QCursor>
#include <QHoverEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace halvora::app::report {

namespace {

// Reads the text as UTF-8, which signs such as "″" and "−" in the report texts need.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// The one shape for losses, reject kinds and a frame's reasons, so QML can show all three the same
// way.
QVariantMap Legend(const std::string& text, const QColor& brush) {
    return {{QStringLiteral("text"), Q(text)}, {QStringLiteral("brush"), brush}};
}

// A filter row as the QML layouts and the segment bar read it.
QVariantMap FilterMap(const FilterKept& f) {
    QVariantList segments;
    for (const auto& s : f.Segments)
        segments.append(QVariantMap{{QStringLiteral("brush"), s.Brush}, {QStringLiteral("seconds"), s.Seconds}});
    return {{QStringLiteral("filter"), Q(f.Filter)},
            {QStringLiteral("keptText"), Q(f.KeptText)},
            {QStringLiteral("shotText"), Q(f.ShotText)},
            {QStringLiteral("filterBrush"), f.FilterBrush},
            {QStringLiteral("hasFilterColour"), f.HasFilterColour},
            {QStringLiteral("segments"), segments},
            {QStringLiteral("scale"), f.Scale}};
}

// Undoes FilterMap for painting, so the key names must match there. Only the scale and the
// segments come back; the texts and the filter colour keep FilterKept's defaults. A missing key
// reads as 0 or as an empty list.
FilterKept FilterFromMap(const QVariantMap& map) {
    FilterKept f;
    f.Scale = map.value(QStringLiteral("scale")).toDouble();
    for (const QVariant& v : map.value(QStringLiteral("segments")).toList()) {
        const QVariantMap s = v.toMap();
        f.Segments.push_back({s.value(QStringLiteral("brush")).value<QColor>(), s.value(QStringLiteral("seconds")).toDouble()});
    }
    return f;
}

}  // namespace

// The macro must expand to a string literal, because QStringLiteral builds its data at compile
// time.
QString ReportSettings::WebAddress() { return QStringLiteral(ORVELLA_WEB_ADDRESS); }

// The report must not be null, as the getters dereference it untested; NightReports::Build checks
// before it makes one. The shared pointer keeps the frames alive for items that point into them.
NightReport::NightReport(std::shared_ptr<const SessionReport> report, QObject* parent)
    : QObject(parent), report_(std::move(report)) {}

QString NightReport::Target() const { return Q(report_->Target); }
QString NightReport::NightWithYear() const { return Q(report_->NightWithYear); }
QString NightReport::Rig() const { return Q(report_->Rig); }
QString NightReport::Summary() const { return Q(report_->Summary); }
QString NightReport::KeptFramesText() const { return Q(report_->KeptFramesText); }
QString NightReport::KeptShareText() const { return Q(report_->KeptShareText); }
QString NightReport::KeptTimeText() const { return Q(report_->KeptTimeText); }
QString NightReport::ShotTimeText() const { return Q(report_->ShotTimeText); }
QString NightReport::LostTimeText() const { return Q(report_->LostTimeText); }
QString NightReport::LostCauseText() const { return Q(report_->LostCauseText); }
QString NightReport::MedianFwhmText() const { return Q(report_->MedianFwhmText); }
QString NightReport::BestFwhmText() const { return Q(report_->BestFwhmText); }
QString NightReport::SamplingText() const { return Q(report_->SamplingText); }
QString NightReport::AllNights() const { return Q(report_->AllNights); }
QString NightReport::PlainText() const { return Q(report_->ToText()); }

QVariantList NightReport::Filters() const {
    QVariantList list;
    for (const auto& f : report_->Filters) list.append(FilterMap(f));
    return list;
}

QVariantList NightReport::Losses() const {
    QVariantList list;
    for (const auto& l : report_->Losses) list.append(Legend(l.Text, l.Brush));
    return list;
}

QVariantList NightReport::RejectKinds() const {
    QVariantList list;
    for (const auto& l : report_->RejectKinds) list.append(Legend(l.Text, l.Brush));
    return list;
}

// Static so that NightReports::FrameValue can fetch a single frame without converting the whole
// list. Frames uses it too, which keeps both in the same form.
QVariantMap NightReport::FrameMap(const ReportFrame& f) {
    QVariantList reasons;
    for (const auto& r : f.Reasons) reasons.append(Legend(r.Text, r.Brush));
    return QVariantMap{{QStringLiteral("title"), Q(f.Title)},
                       {QStringLiteral("bigValue"), Q(f.BigValue)},
                       {QStringLiteral("verdictText"), Q(f.VerdictText)},
                       {QStringLiteral("verdictBrush"), f.VerdictBrush},
                       {QStringLiteral("starSize"), Q(f.StarSize)},
                       {QStringLiteral("starsFound"), Q(f.StarsFound)},
                       {QStringLiteral("altitude"), Q(f.Altitude)},
                       {QStringLiteral("brightness"), Q(f.Brightness)},
                       {QStringLiteral("elongation"), Q(f.Elongation)},
                       {QStringLiteral("halo"), Q(f.Halo)},
                       {QStringLiteral("reasons"), reasons},
                       {QStringLiteral("hasReasons"), f.HasReasons()},
                       {QStringLiteral("path"), Q(f.Result().Path)}};
}

QVariantList NightReport::Frames() const {
    QVariantList list;
    for (const auto& f : report_->Frames) list.append(FrameMap(f));
    return list;
}

QVariantList NightReport::SparkList(const std::vector<SparkPoint>& points) {
    QVariantList list;
    for (const auto& p : points) {
        QVariantMap map;
        // An absent value or colour leaves its key out instead of storing a zero, so a gap in the
        // line stays distinct from a measured 0.
        if (p.Value) map.insert(QStringLiteral("value"), *p.Value);
        if (p.Brush) map.insert(QStringLiteral("brush"), *p.Brush);
        list.append(map);
    }
    return list;
}

std::vector<SparkPoint> NightReport::SparkPoints(const QVariantList& list) {
    std::vector<SparkPoint> points;
    points.reserve(size_t(list.size()));
    for (const QVariant& v : list) {
        const QVariantMap map = v.toMap();
        SparkPoint p;
        if (map.contains(QStringLiteral("value"))) p.Value = map.value(QStringLiteral("value")).toDouble();
        if (map.contains(QStringLiteral("brush"))) p.Brush = map.value(QStringLiteral("brush")).value<QColor>();
        points.push_back(p);
    }
    return points;
}

QVariantList TargetPlanView::Lines() const {
    QVariantList list;
    for (const auto& line : plan_->Lines)
        list.append(QVariantMap{{QStringLiteral("label"), Q(line.Label)},
                                {QStringLiteral("next"), Q(line.Next)},
                                {QStringLiteral("detail"), Q(line.Detail)}});
    return list;
}

SeasonChartItem::SeasonChartItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setImplicitHeight(SeasonChart::kHeight);
    setImplicitWidth(600);
}

void SeasonChartItem::SetPlan(TargetPlanView* plan) {
    if (plan_ == plan) return;
    plan_ = plan;
    emit PlanChanged();
    update();
}

void SeasonChartItem::paint(QPainter* painter) {
    // Without a plan the chart is still painted, with null, so the drawing code decides how an
    // empty chart looks.
    SeasonChart::Paint(*painter, size(), plan_ ? plan_->Plan().get() : nullptr);
}

QVariantList OpticsView::Notes() const {
    QVariantList list;
    for (const auto& n : optics_->Notes)
        list.append(QVariantMap{{QStringLiteral("title"), Q(n.Title)}, {QStringLiteral("text"), Q(n.Text)},
                                {QStringLiteral("brush"), n.Brush}});
    return list;
}

// The texts and colours are worked out from the stored figures on every read.
QVariantList OpticsView::Nights() const {
    QVariantList list;
    for (const auto& n : optics_->Nights)
        list.append(QVariantMap{{QStringLiteral("nightText"), Q(n.NightText())},
                                {QStringLiteral("frames"), n.Frames},
                                {QStringLiteral("weight"), n.Weight()},
                                {QStringLiteral("tiltText"), Q(n.TiltText())},
                                {QStringLiteral("tiltBrush"), n.TiltBrush()},
                                {QStringLiteral("edgesText"), Q(n.EdgesText())},
                                {QStringLiteral("edgesBrush"), n.EdgesBrush()},
                                {QStringLiteral("cornersText"), Q(n.CornersText())},
                                {QStringLiteral("cornersBrush"), n.CornersBrush()}});
    return list;
}

FwhmMapViewItem::FwhmMapViewItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setImplicitWidth(240);
    // The height for the default width with no map yet; FitHeight replaces it once there is
    // something to show.
    setImplicitHeight(FwhmMapView::HeightFor(240, nullptr));
    setAntialiasing(true);
}

void FwhmMapViewItem::SetOptics(OpticsView* optics) {
    if (optics_ == optics) return;
    optics_ = optics;
    // Must follow the assignment, because FitHeight asks Shown for the map, and comes before the
    // signal so that handlers already find the new height.
    FitHeight();
    emit OpticsChanged();
    update();
}

void FwhmMapViewItem::SetMapValue(const QVariant& value) {
    // A QVariant of another type, or an empty one, gives a null pointer here. That clears the map,
    // and Shown falls back to the optics.
    auto map = value.value<std::shared_ptr<const engine::FwhmMap>>();
    if (map == map_) return;
    map_ = std::move(map);
    FitHeight();
    emit OpticsChanged();
    update();
}

// A map set directly wins over the one in the optics. The pointer is borrowed from whichever holds
// it, so use it at once and don't keep it.
const engine::FwhmMap* FwhmMapViewItem::Shown() const {
    if (map_) return map_.get();
    return optics_ ? &optics_->Optics()->Optics.Map : nullptr;
}

// Before layout the width is 0, so the default of 240 stands in for it.
void FwhmMapViewItem::FitHeight() { setImplicitHeight(FwhmMapView::HeightFor(width() > 0 ? width() : 240, Shown())); }

void FwhmMapViewItem::geometryChange(const QRectF& next, const QRectF& old) {
    QQuickPaintedItem::geometryChange(next, old);
    // Only a new width matters. Setting the implicit height can itself change the geometry, and
    // that call, with the width unchanged, stops here.
    if (next.width() != old.width()) FitHeight();
}

void FwhmMapViewItem::paint(QPainter* painter) { FwhmMapView::Paint(*painter, size(), Shown()); }

FieldSticksItem::FieldSticksItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAcceptedMouseButtons(Qt::NoButton);
    setAntialiasing(true);
}

void FieldSticksItem::SetOptics(OpticsView* optics) {
    if (optics_ == optics) return;
    optics_ = optics;
    emit OpticsChanged();
    update();
}

void FieldSticksItem::paint(QPainter* painter) {
    FieldSticks::Paint(*painter, size(), optics_ ? &optics_->Optics()->Optics : nullptr);
}

// ---- Sampling gauge ----

SamplingGaugeItem::SamplingGaugeItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setImplicitHeight(SamplingGauge::kHeight);
    setImplicitWidth(500);
    setAntialiasing(true);
}

void SamplingGaugeItem::SetReport(NightReport* report) {
    if (report_ == report) return;
    report_ = report;
    emit ReportChanged();
    update();
}

void SamplingGaugeItem::paint(QPainter* painter) {
    SamplingGauge::Paint(*painter, size(), report_ ? report_->Report().get() : nullptr);
}

// ---- Segment bar ----

SegmentBarItem::SegmentBarItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setImplicitHeight(SegmentBar::kHeight);
    setImplicitWidth(200);
}

void SegmentBarItem::SetItem(const QVariantMap& item) {
    // Maps compare by content, so a binding that delivers an equal map again causes no repaint.
    if (item_ == item) return;
    item_ = item;
    emit ItemChanged();
    update();
}

void SegmentBarItem::paint(QPainter* painter) {
    // An empty map means no filter row, which the bar takes as null rather than as a row without
    // segments.
    if (item_.isEmpty()) {
        SegmentBar::Paint(*painter, size(), nullptr);
        return;
    }
    const FilterKept f = FilterFromMap(item_);
    SegmentBar::Paint(*painter, size(), &f);
}

// ---- Sparkline ----

SparklineItem::SparklineItem(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void SparklineItem::SetPoints(const QVariantList& points) {
    if (points_ == points) return;
    points_ = points;
    // Parsed once here, so that a repaint need not go through the QVariants again.
    parsed_ = NightReport::SparkPoints(points);
    emit PointsChanged();
    update();
}

void SparklineItem::SetMode(int mode) {
    // 1 means a line and any other number means bars. The comparison uses the resulting mode, so
    // going from 0 to 2 signals nothing.
    const SparkMode next = mode == 1 ? SparkMode::Line : SparkMode::Bars;
    if (next == mode_) return;
    mode_ = next;
    emit ModeChanged();
    update();
}

void SparklineItem::SetStroke(const QColor& stroke) {
    if (stroke_ == stroke) return;
    stroke_ = stroke;
    emit StrokeChanged();
    update();
}

void SparklineItem::paint(QPainter* painter) {
    // An invalid colour stands for "not set" and is passed as nullopt, which leaves the choice to
    // the drawing code.
    Sparkline::Paint(*painter, size(), parsed_, mode_, stroke_.isValid() ? std::optional<QColor>(stroke_) : std::nullopt);
}

// ---- Night ribbon ----

NightRibbonItem::NightRibbonItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setImplicitHeight(NightRibbon::kHeight);
    setImplicitWidth(800);
    // The left button, hover and tab focus are each switched on here because an item does not get
    // these events by default; the handlers below depend on them.
    setAcceptedMouseButtons(Qt::LeftButton);
    setAcceptHoverEvents(true);
    setActiveFocusOnTab(true);
    setFlag(QQuickItem::ItemIsFocusScope, false);
    setAntialiasing(true);
}

void NightRibbonItem::SetReport(NightReport* report) {
    if (report_ == report) return;
    report_ = report;
    // The boxes point into the old report's frames, and FrameAt would measure them against the new
    // ones. Until the next paint refills them, FrameAt finds nothing.
    hits_.clear();
    emit ReportChanged();
    update();
}

// The index is stored unchecked; Selected does the range test, so -1 simply means no selection.
void NightRibbonItem::SetSelectedFrame(int index) {
    if (selected_ == index) return;
    selected_ = index;
    emit SelectedFrameChanged();
    update();
}

const ReportFrame* NightRibbonItem::Selected() const {
    if (!report_ || selected_ < 0 || size_t(selected_) >= report_->Report()->Frames.size()) return nullptr;
    return &report_->Report()->Frames[size_t(selected_)];
}

void NightRibbonItem::paint(QPainter* painter) {
    const SessionReport* report = report_ ? report_->Report().get() : nullptr;
    const qreal ratio = painter->device()->devicePixelRatioF();
    const QSize pixels = (size() * ratio).toSize();
    // The ribbon is drawn into a cached image without any selection, and the mark goes on top.
    // Moving the selection therefore costs one image copy instead of a full redraw, which happens
    // only for another report or pixel size. The hit boxes are filled in the same pass, so they
    // match the picture.
    if (report != baseReport_ || pixels != baseSize_ || base_.isNull()) {
        // In device pixels: 800 units wide at a ratio of 1.5 makes 1200. At least 1 by 1, since an
        // image of zero size is null and cannot be painted on.
        base_ = QImage(pixels.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        // Lets the drawing below keep using item units on the larger image.
        base_.setDevicePixelRatio(ratio);
        // A new QImage holds undefined pixels, so it has to be cleared first.
        base_.fill(Qt::transparent);
        // Ends with this block, before the image is drawn to the screen.
        QPainter basePainter(&base_);
        NightRibbon::Paint(basePainter, size(), report, nullptr, &hits_);
        baseReport_ = report;
        baseSize_ = pixels;
    }
    painter->drawImage(QRectF(QPointF(0, 0), size()), base_);
    if (const ReportFrame* selected = Selected())
        for (const auto& hit : hits_)
            if (hit.Frame == selected) NightRibbon::PaintSelection(*painter, hit);
}

int NightRibbonItem::FrameAt(QPointF point) const {
    if (!report_) return -1;
    for (const auto& hit : hits_) {
        const QRectF& b = hit.Box;
        // Edges count as inside.
        if (point.x() >= b.left() && point.x() <= b.right() && point.y() >= b.top() && point.y() <= b.bottom())
            return int(hit.Frame - report_->Report()->Frames.data());
    }
    return -1;
}

void NightRibbonItem::hoverMoveEvent(QHoverEvent* event) {
    const int index = FrameAt(event->position());
    // An index of 0 or more implies a report, because FrameAt returns -1 without one. Off the
    // frames the text is empty, which clears the hover text and the tooltip.
    const QString text = index < 0 ? QString() : Q(NightRibbon::Describe(report_->Report()->Frames[size_t(index)]));
    if (text != hover_) {
        hover_ = text;
        emit HoverTextChanged();
    }
    SetToolTip(text);
}

void NightRibbonItem::SetToolTip(const QString& text) {
    if (text == toolTip_) return;
    toolTip_ = text;
    emit ToolTipChanged();
}

void NightRibbonItem::mousePressEvent(QMouseEvent* event) {
    const int index = FrameAt(event->position());
    if (index < 0) {
        // An ignored press goes on to the items underneath, and neither selection nor focus
        // changes.
        event->ignore();
        return;
    }
    SetSelectedFrame(index);
    // Takes the focus so that the arrow keys work right after a click.
    forceActiveFocus(Qt::MouseFocusReason);
    event->accept();
}

void NightRibbonItem::mouseDoubleClickEvent(QMouseEvent* event) {
    const int index = FrameAt(event->position());
    if (index < 0) {
        event->ignore();
        return;
    }
    // Selected before the signal goes out, so a listener that reads the selection finds the opened
    // frame.
    SetSelectedFrame(index);
    emit frameOpened(index);
    event->accept();
}

void NightRibbonItem::keyPressEvent(QKeyEvent* event) {
    const int count = report_ ? int(report_->Report()->Frames.size()) : 0;
    if (count == 0) {
        event->ignore();
        return;
    }
    switch (event->key()) {
        // Both arrows stop at the ends instead of wrapping. From -1, either one selects frame 0.
        // At an end the key still counts as handled, so it does not travel on to a parent.
        case Qt::Key_Right: SetSelectedFrame(std::min(selected_ + 1, count - 1)); break;
        case Qt::Key_Left: SetSelectedFrame(std::max(selected_ - 1, 0)); break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // With nothing valid selected, Enter is left to the parent items.
            if (selected_ < 0 || selected_ >= count) {
                event->ignore();
                return;
            }
            emit frameOpened(selected_);
            break;
        default: event->ignore(); return;
    }
    event->accept();
}

}  // namespace halvora::app::report
