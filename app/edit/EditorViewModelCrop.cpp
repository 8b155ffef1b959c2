// The crop box (kept valid for its rotation, ready-made boxes) and the steps that cut, turn,
// mirror, flip or straighten both layers.
#include <QLocale>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

#include "app/edit/EditorViewModel.h"
#include "base/AppSettings.h"
#include "core/Error.h"
#include "shell/UiContinuation.h"

namespace halvora::app {

namespace {

// Smallest side of a crop box, in picture pixels. The fitting code raises smaller sides to it, and
// CanApplyCrop refuses a box below it.
constexpr double kMinBox = 16;
constexpr double kPi = 3.14159265358979323846;

bool HasSize(const QRectF& box) { return box.width() > 0 && box.height() > 0; }

// Halves to even, as the box arithmetic expects.
double RoundCropEven(double v) { return std::nearbyint(v); }

// One decimal with its sign ("+2.5", "-1.0"); values that round to zero print as "0.0".
QString SignedAngle(double degrees) {
    // The value is rounded before its sign is chosen, so -0.04 gives "0.0" and not "-0.0". A minus
    // sign comes from the number's own formatting; only the plus has to be added.
    const double shown = std::round(degrees * 10) / 10;
    if (shown == 0) return QLocale().toString(0.0, 'f', 1);
    return (shown > 0 ? QStringLiteral("+") : QString()) + QLocale().toString(shown, 'f', 1);
}

QString Size(int width, int height) {
    return QStringLiteral("%1 × %2").arg(width).arg(height);
}

// Throws rather than returning a flag, so a cancelled step leaves through the future as an error.
// The calls stand between the slow layer operations and once more before the view model is
// changed.
void StopCropIfAsked(const std::stop_token& stop) {
    if (stop.stop_requested()) throw engine::CancelledError();
}

}  // namespace

// The order is tied to CropAspectRatio: the position of a name here is the case number there, so
// both must change together.
const QStringList& EditorViewModel::CropAspectNames() {
    static const QStringList names = {QStringLiteral("Free"),   QStringLiteral("Original"), QStringLiteral("1 : 1"),
                                      QStringLiteral("4 : 3"),  QStringLiteral("3 : 2"),    QStringLiteral("16 : 9"),
                                      QStringLiteral("3 : 4"),  QStringLiteral("2 : 3"),    QStringLiteral("9 : 16")};
    return names;
}

// Width divided by height. Zero means that no ratio is imposed: for "Free", for an unknown index,
// and for "Original" while the height is zero.
double EditorViewModel::CropAspectRatio() const {
    switch (CropAspectIndex_) {
        case 1: return ImageHeight_ == 0 ? 0.0 : double(ImageWidth_) / ImageHeight_;
        case 2: return 1.0;
        case 3: return 4.0 / 3.0;
        case 4: return 1.5;
        case 5: return 16.0 / 9.0;
        case 6: return 0.75;
        case 7: return 2.0 / 3.0;
        case 8: return 0.5625;
        default: return 0.0;
    }
}

bool EditorViewModel::HasCropRotation() const { return std::abs(CropRotation_) > 0.05; }
bool EditorViewModel::HasStraightenAngle() const { return std::abs(StraightenAngle_) >= 0.05; }
bool EditorViewModel::CanRotateByAngle() const { return !Busy_ && HasStraightenAngle(); }

// A box counts as a change only if it is turned or if its rounded edges differ from the whole
// picture. An unturned box at x = 0.4 with otherwise full size rounds to the whole picture, so
// there is nothing to apply.
bool EditorViewModel::CanApplyCrop() const {
    const QRectF& b = CropSelection_;
    if (Busy_ || !IsCropping_ || b.width() < kMinBox || b.height() < kMinBox) return false;
    return std::abs(CropRotation_) > 0.001 || RoundCropEven(b.x()) != 0 || RoundCropEven(b.y()) != 0 ||
           RoundCropEven(b.width()) != ImageWidth_ || RoundCropEven(b.height()) != ImageHeight_;
}

QString EditorViewModel::CropSummary() const {
    const QRectF& b = CropSelection_;
    if (!HasSize(b)) return Size(ImageWidth_, ImageHeight_) + QStringLiteral(" px");
    const QString size = Size(int(RoundCropEven(b.width())), int(RoundCropEven(b.height()))) + QStringLiteral(" px");
    if (HasCropRotation()) return size + QStringLiteral(" · ") + SignedAngle(CropRotation_) + QStringLiteral("°");
    return size + QStringLiteral("  at (%1, %2)").arg(int(RoundCropEven(b.x()))).arg(int(RoundCropEven(b.y())));
}

// Tests the upright rectangle that encloses the turned box: ex and ey are half its width and
// height, and the centre must lie at least that far from each picture edge. A 100 × 50 box at 90°
// has ex = 25 and ey = 50. The 1.5 px of slack lets through boxes whose position was rounded to
// whole pixels.
bool EditorViewModel::IsCropBoxValid(double x, double y, double w, double h, double angle) const {
    const double W = ImageWidth_, H = ImageHeight_;
    if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return false;
    const double c = std::abs(std::cos(angle * kPi / 180)), s = std::abs(std::sin(angle * kPi / 180));
    const double ex = (w * c + h * s) / 2, ey = (w * s + h * c) / 2;
    const double cx = x + w / 2, cy = y + h / 2;
    return ex - 1.5 <= cx && cx <= W - ex + 1.5 && ey - 1.5 <= cy && cy <= H - ey + 1.5;
}

// Shrinks the box, never enlarging it beyond the minimum side, until its turned outline fits the
// bounds, then moves its centre inside. A 400 × 300 box at 90° in a 400 × 300 picture needs 300 ×
// 400, so k = 300 / 400 = 0.75 and the result is 300 × 225 at (50, 38). Both sides share k, which
// keeps the ratio apart from rounding.
QRectF EditorViewModel::FitRotatedCropToBounds(const QRectF& box, double angle, const QRectF& bounds) {
    if (bounds.width() <= 0 || bounds.height() <= 0) return box;
    const double c = std::abs(std::cos(angle * kPi / 180)), s = std::abs(std::sin(angle * kPi / 180));
    const double w = std::max(box.width(), kMinBox), h = std::max(box.height(), kMinBox);
    const auto quotient = [](double a, double b) { return b <= 1e-6 ? 1.0 : a / b; };
    const double k = std::min({quotient(bounds.width(), w * c + h * s), quotient(bounds.height(), w * s + h * c), 1.0});
    // Rounded down, because rounding up could push the outline over the edge again. The minimum
    // side wins over the bounds when the two conflict.
    const double w2 = std::max(std::floor(w * k), kMinBox), h2 = std::max(std::floor(h * k), kMinBox);
    const double ex = (w2 * c + h2 * s) / 2, ey = (w2 * s + h2 * c) / 2;
    const auto clampCentre = [](double centre, double start, double length, double extent) {
        const double low = start + extent;
        // std::clamp needs its upper limit to be no less than its lower one. When the outline is
        // longer than the bounds, the inner max makes both limits equal and the centre is pinned
        // to the low one.
        return std::clamp(centre, low, std::max(low, start + length - extent));
    };
    const double cx = clampCentre(box.x() + box.width() / 2, bounds.x(), bounds.width(), ex);
    const double cy = clampCentre(box.y() + box.height() / 2, bounds.y(), bounds.height(), ey);
    return {RoundCropEven(cx - w2 / 2), RoundCropEven(cy - h2 / 2), w2, h2};
}

double EditorViewModel::NormalizeCropAngle(double angle) {
    // fmod keeps the sign of its input, so 540 is added to make the value positive before the
    // second wrap. 270 becomes 810, then 90, then -90.
    const double r = std::fmod(std::fmod(angle, 360.0) + 540.0, 360.0) - 180.0;
    // A half turn comes out of the wrap as -180 and is given as +180, so that 180 and -180 lead to
    // one value.
    if (std::abs(r + 180) < 1e-4) return 180;
    return std::round(r * 10) / 10;
}

// Shows a fitted box without making it the new base. While the flag is set, OnCropSelectionChanged
// leaves cropBase_ alone, so the box as it was before shrinking is still there for the next angle.
// The flag is cleared on an exception too, or later edits of the box would no longer reach the
// base.
void EditorViewModel::SetFittedSelection(const QRectF& box) {
    suppressBaseUpdate_ = true;
    try {
        SetCropSelection(box);
    } catch (...) {
        suppressBaseUpdate_ = false;
        throw;
    }
    suppressBaseUpdate_ = false;
}

// A selection set outside SetFittedSelection becomes the base that later rotations are fitted
// from. It already has the wanted orientation, so the note of a pending quarter turn is dropped.
void EditorViewModel::OnCropSelectionChanged() {
    if (suppressBaseUpdate_ || !HasSize(CropSelection_)) return;
    cropBase_ = CropSelection_;
    quarterTurned_ = false;
}

void EditorViewModel::OnIsCroppingChanged() {
    if (!IsCropping_) return;
    // One picture tool at a time.
    SetStampActive(false);
    SetRotateActive(false);
    const QRectF& b = CropSelection_;
    // An empty box fails this test as well, so entering the crop tool without a selection starts
    // from the proposed trim.
    if (!IsCropBoxValid(b.x(), b.y(), b.width(), b.height(), CropRotation_)) AutoTrimCrop();
}

// The counterpart of OnIsCroppingChanged. Each handler switches the other tool off, and each
// returns at once on false, so the two do not keep calling each other.
void EditorViewModel::OnRotateActiveChanged() {
    if (!RotateActive_) return;
    SetStampActive(false);
    SetIsCropping(false);
}

// "Keep centred" is the user's, remembered for the next picture.
void EditorViewModel::OnCropCentredChanged() {
    // Leaves the settings file alone when the stored value is already the same.
    if (AppSettings::Current().CropCentred == CropCentred_) return;
    AppSettings::Current().CropCentred = CropCentred_;
    AppSettings::Current().Save();
}

// Fits the box afresh from cropBase_ at each new angle. Fitting the last fitted box instead would
// shrink it a little more with every change, and it would not grow back when the angle returns to
// zero.
void EditorViewModel::OnCropRotationChanged() {
    const double W = ImageWidth_, H = ImageHeight_;
    if (W <= 0 || H <= 0) return;
    const double a = CropRotation_;
    // RotateCropBy90 swaps the sides of the base and relies on the angle to turn them back. If the
    // angle is then set to zero by another way, the sides are swapped back round the same centre:
    // a 300 × 400 base at (50, -50) becomes 400 × 300 at (0, 0) again.
    if (std::abs(a) < 1e-4 && quarterTurned_ && HasSize(cropBase_)) {
        const QRectF b = cropBase_;
        cropBase_ = QRectF(RoundCropEven(b.x() + b.width() / 2 - b.height() / 2),
                           RoundCropEven(b.y() + b.height() / 2 - b.width() / 2), b.height(), b.width());
        quarterTurned_ = false;
    }
    if (!IsCropping_ && std::abs(a) > 1e-4) {
        if (!HasSize(CropSelection_)) {
            cropBase_ = QRectF(0, 0, W, H);
            SetFittedSelection(cropBase_);
        }
        // Switching the tool on runs OnIsCroppingChanged, which may put a trimmed box in cropBase_
        // if the selection does not fit at this angle. The box is therefore picked below, after
        // this call.
        SetIsCropping(true);
    }
    const QRectF box = HasSize(cropBase_) ? cropBase_ : HasSize(CropSelection_) ? CropSelection_ : QRectF(0, 0, W, H);
    SetFittedSelection(FitRotatedCropToBounds(box, a, QRectF(0, 0, W, H)));
}

// Puts the largest box of the chosen ratio inside the current selection, round the same centre.
// From 400 × 300, "1 : 1" gives 300 × 300 and "16 : 9" gives 400 × 225. "Free" has ratio 0 and
// leaves the box as it is.
void EditorViewModel::OnCropAspectIndexChanged() {
    const double q = CropAspectRatio();
    const double W = ImageWidth_, H = ImageHeight_;
    if (q <= 0 || W <= 0 || H <= 0) return;
    if (!IsCropping_) SetIsCropping(true);
    const QRectF ref = HasSize(CropSelection_) ? CropSelection_ : QRectF(0, 0, W, H);
    double bw = 0, bh = 0;
    if (q < ref.width() / ref.height()) {
        bw = ref.height() * q;
        bh = ref.height();
    } else {
        bw = ref.width();
        bh = ref.width() / q;
    }
    // Holds the box to the picture size without losing the ratio. With ratio 2, a picture 1000
    // wide and a 1200 × 600 box, the height becomes 500 here and the width is cut to 1000 by the
    // min below.
    if (W < bw) bh = W / q;
    if (H < bh) {
        bw = H * q;
        bh = H;
    } else {
        bw = std::min(bw, W);
    }
    cropBase_ = QRectF(RoundCropEven(ref.x() + ref.width() / 2 - bw / 2), RoundCropEven(ref.y() + ref.height() / 2 - bh / 2),
                       std::max(RoundCropEven(bw), kMinBox), std::max(RoundCropEven(bh), kMinBox));
    quarterTurned_ = false;
    SetFittedSelection(FitRotatedCropToBounds(cropBase_, CropRotation_, QRectF(0, 0, W, H)));
}

void EditorViewModel::AutoTrimCrop() {
    const int W = ImageWidth_, H = ImageHeight_;
    const engine::edit::PixelRect t = pipeline_->SkyLayer()->FindAutoCropBounds();
    QRectF box(t.X, t.Y, t.Width, t.Height);
    // With nothing to trim and no rotation the box would be the whole picture, which CanApplyCrop
    // rejects. An inset of 1/32 of each side, at least 8 px, is offered instead: 3200 × 1600 gives
    // 3000 × 1500 at (100, 50).
    if (t.X == 0 && t.Y == 0 && t.Width == W && t.Height == H && std::abs(CropRotation_) < 1e-4) {
        const int ix = std::max(W / 32, 8), iy = std::max(H / 32, 8);
        box = QRectF(ix, iy, std::max(W - 2 * ix, 32), std::max(H - 2 * iy, 32));
    }
    cropBase_ = box;
    quarterTurned_ = false;
    // The bounds here are the trimmed box and not the picture, so a turned box stays inside the
    // area that was found.
    SetFittedSelection(FitRotatedCropToBounds(box, CropRotation_, box));
    SetIsCropping(true);
    emit CropAspectRatioChanged();
}

void EditorViewModel::ResetCropBox() {
    // The ratio goes first because its handler writes cropBase_ and may switch cropping on. The
    // base is replaced after it, and quarterTurned_ is cleared before the angle is zeroed so that
    // the rotation handler does not swap the sides of the new base.
    SetCropAspectIndex(1);
    cropBase_ = QRectF(0, 0, ImageWidth_, ImageHeight_);
    quarterTurned_ = false;
    SetCropRotation(0);
    SetCropSelection(cropBase_);
}

void EditorViewModel::CropInset(double percent) {
    const double W = ImageWidth_, H = ImageHeight_;
    if (W <= 0 || H <= 0) return;
    SetCropAspectIndex(1);
    quarterTurned_ = false;
    SetCropRotation(0);
    // The percentage is taken off at each edge, not in total: 10 on a 1000 × 600 picture gives
    // margins of 100 and 60 and a box of 800 × 480.
    const double dx = RoundCropEven(W * percent / 100), dy = RoundCropEven(H * percent / 100);
    cropBase_ = QRectF(dx, dy, std::max(W - 2 * dx, kMinBox), std::max(H - 2 * dy, kMinBox));
    SetCropSelection(cropBase_);
    SetIsCropping(true);
}

void EditorViewModel::RotateCropBy90(double degrees) {
    const QRectF whole(0, 0, ImageWidth_, ImageHeight_);
    if (!IsCropping_ || !HasSize(CropSelection_)) {
        cropBase_ = whole;
        SetCropSelection(whole);
        SetIsCropping(true);
    }
    const QRectF b = HasSize(cropBase_) ? cropBase_ : CropSelection_;
    // The sides are swapped round the centre while the angle takes up the turn, so the box covers
    // the same area but the cut picture comes out on its side. The swap is its own reverse, which
    // is why a toggled flag is enough to track it.
    cropBase_ = QRectF(RoundCropEven(b.x() + b.width() / 2 - b.height() / 2),
                       RoundCropEven(b.y() + b.height() / 2 - b.width() / 2), b.height(), b.width());
    quarterTurned_ = !quarterTurned_;
    const double a = NormalizeCropAngle(CropRotation_ + degrees);
    // When the normalized angle comes out as before, for example after 360°, the handler is called
    // directly so that the changed base is still fitted.
    if (std::abs(a - CropRotation_) < 1e-6) {
        OnCropRotationChanged();
    } else {
        SetCropRotation(a);
    }
}

// Cuts both layers on a worker thread, then installs them on the UI thread as one recorded step. A
// picture below 16 px on either side is refused with a status message, unless another step is busy
// and owns the status.
QFuture<void> EditorViewModel::ApplyCropAsync() {
    const int W = ImageWidth_, H = ImageHeight_;
    if (W < kMinBox || H < kMinBox) {
        if (!Busy_) SetStatus(QStringLiteral("The picture is too small to crop: it needs at least 16 × 16 px."), true);
        return QtFuture::makeReadyFuture();
    }
    return RunAsync(QStringLiteral("Cropping the picture"), [this, W, H](const StepReports&, std::stop_token stop) {
        const QRectF box = CropSelection_;
        const double a = NormalizeCropAngle(CropRotation_);
        const bool rotated = std::abs(a) >= 0.001;
        int cw = int(std::max(RoundCropEven(box.width()), kMinBox)), ch = int(std::max(RoundCropEven(box.height()), kMinBox));
        double cx = box.x() + box.width() / 2, cy = box.y() + box.height() / 2;
        if (!rotated) {
            // The corner is kept at least 16 px from the far edges, so the limits of the size
            // clamps below stay in order. In a picture 1000 wide, x = 990 becomes 984 and the
            // width is clamped to 16.
            const int x = std::clamp(int(RoundCropEven(box.x())), 0, std::max(W - 16, 0));
            const int y = std::clamp(int(RoundCropEven(box.y())), 0, std::max(H - 16, 0));
            cw = std::clamp(cw, 16, W - x);
            ch = std::clamp(ch, 16, H - y);
            // An unturned crop of the whole picture ends here, without new layers or a history
            // entry.
            if (x == 0 && y == 0 && cw == W && ch == H) return QtFuture::makeReadyFuture();
            // The layers are cut by centre and size, so the centre is worked out again from the
            // clamped whole-pixel box.
            cx = x + cw / 2.0;
            cy = y + ch / 2.0;
        }
        // The layers are fetched before the work starts, and the worker uses these copies instead
        // of reaching into the pipeline from its own thread.
        const LayerPtr oldSky = pipeline_->SkyLayer(), oldStars = pipeline_->StarsLayer();
        struct Cut {
            LayerPtr Sky, Stars;
        };
        return Background([=] {
                   StopCropIfAsked(stop);
                   // Both layers get the same size, centre and angle; any difference would put the
                   // stars out of place over the sky.
                   Cut cut{oldSky->Crop(cw, ch, kPreviewLimit, cx, cy, a), nullptr};
                   StopCropIfAsked(stop);
                   if (oldStars) cut.Stars = oldStars->Crop(cw, ch, kPreviewLimit, cx, cy, a);
                   StopCropIfAsked(stop);
                   return cut;
               })
            .then(UiThreadObject(), GuardedByOwner(this, [=, this](const Cut& cut) {
                // The last point at which a cancel still leaves the picture untouched. The
                // statements after it change the layers, the history and the crop state together.
                StopCropIfAsked(stop);
                SetIsCropping(false);
                quarterTurned_ = false;
                cropBase_ = QRectF(0, 0, cw, ch);
                SetCropRotation(0);
                const QString from = QStringLiteral(" (from %1)").arg(Size(oldSky->Width(), oldSky->Height()));
                const QString text = rotated ? QStringLiteral("Cropped to %1 px · rotated %2°%3")
                                                   .arg(Size(cw, ch), SignedAngle(a), from)
                                             : QStringLiteral("Cropped to %1 px%2").arg(Size(cw, ch), from);
                cut.Sky->PreserveSkyFrom(*oldSky);
                SetLayers(cut.Sky, cut.Stars, starsFromThis_, StarsFrom_);
                openingGeometry_ = false;
                Record(text, std::nullopt);
                // Set after SetLayers so that the selection covers the new picture. Its change
                // handler also takes this box as the new base.
                SetCropSelection(QRectF(0, 0, cw, ch));
                SetStatus(rotated ? QStringLiteral("Cropped to %1 px (rotated %2°).").arg(Size(cw, ch), SignedAngle(a))
                                  : QStringLiteral("Cropped to %1 px.").arg(Size(cw, ch)),
                          false);
            }));
    });
}

// Applies the same orientation to the sky and, if there is one, the star layer in the background.
// Nothing in the view model changes until both are done and FinishOrientation runs on the UI
// thread.
QFuture<void> EditorViewModel::OrientAsync(int kind, const QString& text) {
    return RunAsync(text, [this, kind, text](const StepReports&, std::stop_token stop) {
        const LayerPtr sky = pipeline_->SkyLayer(), stars = pipeline_->StarsLayer();
        return Background([=] {
                   StopCropIfAsked(stop);
                   std::pair<LayerPtr, LayerPtr> turned{sky->Oriented(kind, kPreviewLimit), nullptr};
                   StopCropIfAsked(stop);
                   if (stars) turned.second = stars->Oriented(kind, kPreviewLimit);
                   StopCropIfAsked(stop);
                   return turned;
               })
            .then(UiThreadObject(), GuardedByOwner(this, [this, text, stop](const std::pair<LayerPtr, LayerPtr>& turned) {
                StopCropIfAsked(stop);
                FinishOrientation(text, turned.first, turned.second);
            }));
    });
}

QFuture<void> EditorViewModel::RotateByAngleAsync() {
    // The angle is read once, so the step's text and both layers agree even if the control moves
    // while the step runs.
    const double a = StraightenAngle_;
    const QString text = QStringLiteral("Rotated %1°").arg(SignedAngle(a));
    return RunAsync(text, [this, a, text](const StepReports&, std::stop_token stop) {
        const LayerPtr sky = pipeline_->SkyLayer(), stars = pipeline_->StarsLayer();
        return Background([=] {
                   StopCropIfAsked(stop);
                   std::pair<LayerPtr, LayerPtr> turned{sky->Rotated(kPreviewLimit, a), nullptr};
                   StopCropIfAsked(stop);
                   if (stars) turned.second = stars->Rotated(kPreviewLimit, a);
                   StopCropIfAsked(stop);
                   return turned;
               })
            .then(UiThreadObject(), GuardedByOwner(this, [this, text, stop](const std::pair<LayerPtr, LayerPtr>& turned) {
                StopCropIfAsked(stop);
                // Zeroed only after a finished turn; a cancelled or failed one keeps the angle for
                // another try.
                SetStraightenAngle(0);
                FinishOrientation(text, turned.first, turned.second);
            }));
    });
}

void EditorViewModel::FinishOrientation(const QString& text, LayerPtr sky, LayerPtr stars) {
    // The old size is noted before SetLayers replaces the picture, for the "old → new" history
    // text.
    const int oldWidth = ImageWidth_, oldHeight = ImageHeight_;
    SetIsCropping(false);
    // "Free" has no ratio, so its handler returns early and does not move the box. Clearing
    // quarterTurned_ next keeps the angle reset from swapping the base's sides.
    SetCropAspectIndex(0);
    quarterTurned_ = false;
    SetCropRotation(0);
    SetLayers(sky, stars, starsFromThis_, StarsFrom_);
    openingGeometry_ = false;
    Record(QStringLiteral("%1 (%2 → %3 px)").arg(text, Size(oldWidth, oldHeight), Size(sky->Width(), sky->Height())),
           std::nullopt);
    SetCropSelection(QRectF(0, 0, sky->Width(), sky->Height()));
    SetStatus(text + QStringLiteral("."), false);
}

}  // namespace halvora::app
