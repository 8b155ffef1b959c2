// The clone and heal stamp: brush settings, the source and its offset, and strokes driven by the
// canvas. Dabs paint the layer in place, so they share the pipeline's render lock with the
// renders; the UI thread never waits for it: points that arrive while a render runs are queued
// and painted as soon as the lock is free.
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "app/edit/EditorStepHelpers.h"
#include "app/edit/EditorViewModel.h"

namespace halvora::app {

using engine::edit::EditLayer;
using engine::edit::StampPatch;
using steps::RoundEven;

namespace {

// The shortest time between two refreshes of the picture during a stroke. Dabs painted in between
// show up with a later refresh or with the render at the stroke's end.
constexpr int kRefreshMs = 80;
constexpr int kRetryMs = 4;
// Upper limit on points painted per flush: a backlog of 20 goes out as 8, 8 and 4.
constexpr size_t kPointsPerFlush = 8;

// The culture-neutral number: point decimals, comma thousands, up to `decimals` places with
// trailing zeros dropped.
QString Neutral(double v, int decimals) {
    QLocale c(QLocale::English, QLocale::UnitedStates);
    c.setNumberOptions(QLocale::DefaultNumberOptions);
    QString text = c.toString(v, 'f', decimals);
    // Zeros are trimmed only behind a decimal point, so "100" stays whole. With 5 places, 1234.5
    // is first "1,234.50000" and ends as "1,234.5"; 2 loses its zeros and then the bare point.
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0'))) text.chop(1);
        if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    }
    return text;
}

}  // namespace

QString EditorViewModel::StampRadiusText() const {
    return QString::number(qint64(RoundEven(StampRadius_))) + QStringLiteral(" px");
}
QString EditorViewModel::StampHardnessText() const {
    return QString::number(qint64(RoundEven(StampHardness_ * 100))) + QStringLiteral(" %");
}
QString EditorViewModel::StampOpacityText() const {
    return QString::number(qint64(RoundEven(StampOpacity_ * 100))) + QStringLiteral(" %");
}

void EditorViewModel::OnStampActiveChanged() {
    if (StampActive_) {
        SetIsCropping(false);
        SetRotateActive(false);
        SetPickingBackground(false);
        SetStatus(QStringLiteral("Stamp: Alt+click a clean spot to copy from, then paint over the blemish. Hold "
                                 "Space and drag (or drag with the middle or right button) to pan; [ and ] resize the "
                                 "brush. Esc leaves the tool."),
                  false);
    } else {
        // Leaving the tool forgets the source and offset, so the next use starts with a fresh
        // Alt+click.
        SetStampSource(QVariant());
        SetStampOffset(QVariant());
    }
}

void EditorViewModel::setStampHeal(bool heal) {
    SetStampHeal(heal);
    Raise(Note<EditorViewModel>{"StampHeal", &EditorViewModel::StampHealChanged});
}

void EditorViewModel::ResizeStamp(bool grow) {
    // The extra pixel keeps small brushes from getting stuck on rounding. Growing 40 gives 47, and
    // shrinking 47 gives 40 again.
    const double r = grow ? RoundEven(StampRadius_ * 1.15 + 1) : RoundEven(StampRadius_ / 1.15 - 1);
    SetStampRadius(std::clamp(r, 2.0, 400.0));
}

// Returns a layer that may be painted in place. The first stroke on a layer copies it; later
// strokes reuse that copy for as long as no other history step refers to it.
EditorViewModel::LayerPtr EditorViewModel::LayerToStamp(bool onStars) {
    const LayerPtr layer = onStars ? pipeline_->StarsLayer() : pipeline_->SkyLayer();
    LayerPtr& slot = stampCopies_[onStars ? 1 : 0];
    bool keptElsewhere = false;
    // Looks for steps other than the current one that share this layer. Painting it in place would
    // change their pictures too.
    for (int i = 0; i < int(history_.size()); ++i)
        if (i != historyIndex_ && (history_[size_t(i)]->Picture == layer || history_[size_t(i)]->Stars == layer))
            keptElsewhere = true;
    if (layer == slot && !keptElsewhere) return layer;
    auto copy = std::make_shared<EditLayer>(*layer);
    // The pipeline takes both layers at once, so the one not being painted is passed back
    // unchanged.
    if (onStars)
        pipeline_->Set(pipeline_->SkyLayer(), copy);
    else
        pipeline_->Set(copy, pipeline_->StarsLayer());
    // The step on screen now shows the copy: it is what the stroke paints.
    if (historyIndex_ >= 0 && historyIndex_ < int(history_.size())) {
        EditState& current = *history_[size_t(historyIndex_)];
        if (onStars && current.Stars == layer) current.Stars = copy;
        if (!onStars && current.Picture == layer) current.Picture = copy;
    }
    slot = copy;
    return copy;
}

void EditorViewModel::StampStart(bool pickSource, double x, double y) {
    // Only one stroke can be open at a time, and it stays open after the button is released until
    // its queued points are painted.
    if (!StampActive_ || Busy_ || stroke_) return;
    if (pickSource) {
        SetStampSource(QPointF(x, y));
        // A new source voids the old offset; the next stroke's first point sets it again.
        SetStampOffset(QVariant());
        SetStatus(QStringLiteral("Source picked. Paint over what is to be covered."), false);
        return;
    }
    if (!StampOffset_.isValid()) {
        if (!StampSource_.isValid()) {
            SetStatus(QStringLiteral("Alt+click a clean spot first: that is what the stamp copies from."), true);
            return;
        }
        const QPointF source = StampSource_.toPointF();
        // Set once by the first stroke after a pick and kept for later ones, so source and brush
        // move together. A source at (100, 50) and a first dab at (130, 60) give (-30, -10).
        SetStampOffset(QPointF(RoundEven(source.x() - x), RoundEven(source.y() - y)));
    }
    // Decided at the start and kept for the whole stroke, so the history entry and status name the
    // layer that was painted even if the active layer changes meanwhile.
    strokeOnStars_ = ActiveLayer_ == 1 && HasStars_;
    const LayerPtr layer = LayerToStamp(strokeOnStars_);
    const QPointF offset = StampOffset_.toPointF();
    engine::edit::StampBrush brush{StampRadius_, StampHardness_, StampOpacity_, StampHeal_};
    stroke_ = std::make_unique<engine::edit::StampStroke>(layer, brush, int32_t(offset.x()), int32_t(offset.y()));
    stroking_ = true;
    stampEndPending_ = false;
    stampPending_.assign(1, QPointF(x, y));
    // With no earlier refresh on record, the first dab is shown without waiting out the interval.
    lastRefresh_.reset();
    FlushStamp();
}

void EditorViewModel::StampMove(double x, double y) {
    if (!stroke_ || stampEndPending_) return;
    stampPending_.emplace_back(x, y);
    FlushStamp();
}

void EditorViewModel::StampEnd() {
    if (!stroke_ || stampEndPending_) return;
    // Only marks the end. FlushStamp finishes the stroke once the queue is empty, so points still
    // waiting for a render are not lost.
    stampEndPending_ = true;
    FlushStamp();
}

// Paints queued points under the layer lock, then either finishes the stroke or refreshes the
// view. It is called for each canvas event and by its own timers, so it must cope with a stroke
// that is already over.
void EditorViewModel::FlushStamp() {
    if (!stroke_) return;
    std::unique_lock<std::mutex> held = pipeline_->TryLockLayers();
    if (!held.owns_lock()) {
        // A render has the layers: try again shortly (and when it ends).
        if (!stampRetryQueued_) {
            // One flag covers both timers below, so many moves during a long render leave a single
            // retry waiting.
            stampRetryQueued_ = true;
            QTimer::singleShot(kRetryMs, this, [this] {
                stampRetryQueued_ = false;
                FlushStamp();
            });
        }
        return;
    }
    // A backlog left by a long render is painted a few points per turn of the event loop, so
    // no single UI slice runs long.
    const size_t batch = std::min(stampPending_.size(), kPointsPerFlush);
    for (size_t i = 0; i < batch; ++i) stroke_->MoveTo(stampPending_[i].x(), stampPending_[i].y());
    stampPending_.erase(stampPending_.begin(), stampPending_.begin() + std::ptrdiff_t(batch));
    if (!stampPending_.empty() && !stampRetryQueued_) {
        stampRetryQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            stampRetryQueued_ = false;
            FlushStamp();
        });
    }
    if (stampEndPending_ && stampPending_.empty()) {
        std::optional<StampPatch> patch = stroke_->Finish();
        // Called while the lock is still held, since it takes the lock as proof; it has to come
        // before the unlock.
        if (patch) pipeline_->PixelsChanged(held);
        // Released before a render is asked for, because renders need the same lock.
        held.unlock();
        stroke_.reset();
        stroking_ = false;
        stampEndPending_ = false;
        RequestRender();
        // Without a patch there is nothing to undo, so no history step is recorded.
        if (!patch) return;
        const QString text = QStringLiteral("%1: %2 with the stamp (%3 px, hardness %4 %, opacity %5 %)")
                                 .arg(strokeOnStars_ ? QStringLiteral("Stars") : QStringLiteral("Picture"),
                                      StampHeal_ ? QStringLiteral("healed") : QStringLiteral("cloned"),
                                      Neutral(RoundEven(StampRadius_), 0), Neutral(RoundEven(StampHardness_ * 100), 0),
                                      Neutral(RoundEven(StampOpacity_ * 100), 0));
        RecordStamp(text, *patch, strokeOnStars_);
        RefreshHistory();
        SetStatus(DescribeStroke(*patch, strokeOnStars_), false);
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (lastRefresh_ && now - *lastRefresh_ < std::chrono::milliseconds(kRefreshMs)) return;
    lastRefresh_ = now;
    const bool changed = stroke_->Refresh();
    held.unlock();
    if (changed) RequestRender();
}

QString EditorViewModel::DescribeStroke(const StampPatch& patch, bool onStars) const {
    const size_t planes = patch.Before ? patch.Before->size() : 0;
    const size_t count = size_t(patch.Width) * size_t(patch.Height);
    long long changed = 0;
    double before = 0, after = 0;
    for (size_t i = 0; i < count; ++i) {
        double b = 0, a = 0;
        for (size_t p = 0; p < planes; ++p) {
            b += (*patch.Before)[p][i];
            a += (*patch.After)[p][i];
        }
        // Pixels whose plane sums are the same before and after are left out of the count and of
        // both means.
        if (b == a) continue;
        ++changed;
        before += b / double(planes);
        after += a / double(planes);
    }
    const QString name = onStars ? QStringLiteral("the stars layer")
                                 : HasStars_ ? QStringLiteral("the starless picture") : QStringLiteral("the picture");
    // Returning here also keeps the divisions below from dividing by zero. A patch without planes
    // ends here too, as both its sums stay 0.
    if (changed == 0) return QStringLiteral("The stroke left %1 as it was: the source is the same as the spot.").arg(name);
    QString text = QStringLiteral("%1 %2 px of %3: their mean level went from %4 to %5.")
                       .arg(StampHeal_ ? QStringLiteral("Healed") : QStringLiteral("Cloned"),
                            Neutral(double(changed), 0), name, Neutral(before / double(changed), 5),
                            Neutral(after / double(changed), 5));
    if (!onStars && HasStars_)
        text += QStringLiteral(" A star's halo is in the stars layer: switch to it if the halo is still there.");
    return text;
}

}  // namespace halvora::app
