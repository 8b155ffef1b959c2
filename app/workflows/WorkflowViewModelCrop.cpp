// The crop step's panel: the box drawn on the review canvas in reference pixels, the aspect, the
// turn, auto-trim, and the conversion into the record's fractions.
#include <QLocale>

#include <cmath>

#include "app/workflows/WorkflowViewModel.h"

namespace halvora::app {

using namespace engine;
using namespace engine::workflow;
using edit::CropOptions;

namespace {

// Raises a flag for one scope. The destructor writes false and not the former value, so two guards
// on the same flag must not nest. With cropLoading_ raised the change handlers and
// SaveCropOptionsFromPanel return at once; with fitting_ raised OnCropSelectionChanged still saves
// but leaves cropBox_ alone.
class Guard {
public:
    explicit Guard(bool& flag) : flag_(flag) { flag_ = true; }
    ~Guard() { flag_ = false; }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    bool& flag_;
};

bool HasSize(const QRectF& rect) { return rect.width() > 0 && rect.height() > 0; }

// Sides swapped about the centre, the corner rounded to whole pixels.
QRectF Transposed(const QRectF& box) {
    const double x = std::nearbyint(box.x() + box.width() / 2 - box.height() / 2);
    const double y = std::nearbyint(box.y() + box.height() / 2 - box.width() / 2);
    return QRectF(x, y, box.height(), box.width());
}

// Sides shorter than 16 pixels grow to 16 from the rounded corner, so such a box extends right and
// down and is no longer centred on its old middle.
QRectF Rounded16(double x, double y, double width, double height) {
    return QRectF(std::nearbyint(x), std::nearbyint(y), std::max(16.0, std::nearbyint(width)),
                  std::max(16.0, std::nearbyint(height)));
}

}  // namespace

QStringList WorkflowViewModel::CropAspectNames() {
    return {QStringLiteral("Free"),   QStringLiteral("Original"), QStringLiteral("1 : 1"),
            QStringLiteral("4 : 3"),  QStringLiteral("3 : 2"),    QStringLiteral("16 : 9"),
            QStringLiteral("3 : 4"),  QStringLiteral("2 : 3"),    QStringLiteral("9 : 16")};
}

// Brings an angle into the range -180 to 180, in tenths of a degree: 270 gives 810 mod 360 = 90,
// less 180 = -90. The inner fmod keeps the sum positive for negative input, as the outer fmod
// would otherwise return a negative remainder.
double WorkflowViewModel::NormalizeCropAngle(double angle) {
    const double r = std::fmod(std::fmod(angle, 360.0) + 540.0, 360.0) - 180.0;
    // A half turn comes out of the formula as -180; it is reported as 180 so that it has one
    // spelling.
    if (std::abs(r - -180.0) <= 0.0001) return 180.0;
    return std::nearbyint(r * 10) / 10;
}

bool WorkflowViewModel::SelectedIsCrop() const {
    const WorkNode* step = Node();
    return step && step->Options.Is<CropOptions>();
}

QRectF WorkflowViewModel::FitRotated(const QRectF& box, double angle, const QRectF& bounds) const {
    const edit::CropBox fitted = CropOptions::FitRotatedBounds(box.x(), box.y(), box.width(), box.height(), angle,
                                                               bounds.x(), bounds.y(), bounds.width(), bounds.height());
    return QRectF(fitted.X, fitted.Y, fitted.Width, fitted.Height);
}

// Until the reference size is known, a 1000 × 1000 frame stands in for it.
double WorkflowViewModel::CropAspectRatio() const {
    return CropOptions::AspectRatioOf(CropAspectIndex_, refWidth_ > 0 ? refWidth_ : 1000,
                                      refHeight_ > 0 ? refHeight_ : 1000);
}

// Half of the 0.1 degree step in which angles are stored and shown; smaller turns count as none.
bool WorkflowViewModel::HasCropRotation() const { return std::abs(CropRotation_) > 0.05; }

QString WorkflowViewModel::CropSummary() const {
    QString rot;
    if (HasCropRotation()) {
        const QLocale locale;
        const double degrees = CropRotation_;
        const QString number = locale.toString(std::abs(degrees), 'f', 1);
        const bool zero = std::nearbyint(std::abs(degrees) * 10) == 0;
        rot = QStringLiteral(" · ") + (zero ? QString() : degrees > 0 ? QStringLiteral("+") : QStringLiteral("-")) +
              number + QStringLiteral("°");
    }
    const auto n = [](double value) { return QString::number(qint64(std::nearbyint(value))); };
    if (HasReference() && HasSize(CropSelection_)) {
        const QString size = n(CropSelection_.width()) + QStringLiteral(" × ") + n(CropSelection_.height()) +
                             QStringLiteral(" px");
        const QString from = QStringLiteral(" (from ") + QString::number(refWidth_) + QStringLiteral(" × ") +
                             QString::number(refHeight_) + QStringLiteral(")");
        if (CropAutoTrim_) return QStringLiteral("Auto-trim borders: ") + size + rot + from;
        if (HasCropRotation()) return size + rot + from;
        return size + QStringLiteral(" at (") + n(CropSelection_.x()) + QStringLiteral(", ") + n(CropSelection_.y()) +
               QStringLiteral(")");
    }
    if (CropAutoTrim_) return QStringLiteral("Auto-trim dark stacking borders") + rot;
    const WorkNode* step = Node();
    const auto* options = step ? step->Options.As<CropOptions>() : nullptr;
    if (options && !options->IsFullFrame()) {
        const QLocale locale;
        const auto percent = [&locale](double fraction) {
            return locale.toString(std::nearbyint(fraction * 100), 'f', 0) + locale.percent();
        };
        return percent(options->Width) + QStringLiteral(" × ") + percent(options->Height) + QStringLiteral(" of frame") +
               rot;
    }
    return QStringLiteral("Full frame") + rot;
}

void WorkflowViewModel::LoadCropOptionsIntoPanel(const WorkNode& step, const CropOptions& options) {
    // The setters below only mirror the record; without the guard the handlers would write
    // half-loaded values back into the step.
    Guard guard(cropLoading_);
    const auto* crop = dynamic_cast<const Reviews::CropReviewSession*>(session_.get());
    // An open crop session for this very step knows the full size and the trim bounds. Otherwise
    // the size comes from the picture wired to the step's "in" port, which exists only once the
    // step before has outputs.
    if (crop && sessionIsCrop_ && Node() == &step) {
        refWidth_ = crop->FullWidth();
        refHeight_ = crop->FullHeight();
        trimBounds_ = crop->AutoCropBounds;
    } else {
        refWidth_ = refHeight_ = 0;
        const auto workflow = SelectedWorkflow();
        if (const Edge* in = step.Inputs.Find("in"); workflow && in) {
            for (const auto& node : workflow->Nodes) {
                if (node.Id != in->From || !node.Outputs) continue;
                if (const PictureRef* picture = node.Outputs->Find(in->Port); picture && *picture) {
                    refWidth_ = (*picture)->Width;
                    refHeight_ = (*picture)->Height;
                }
            }
        }
        if (!HasReference()) trimBounds_.reset();
    }
    SetCropAutoTrim(options.AutoTrim);
    SetCropAspectIndex(options.AspectIndex);
    transposed_ = options.Transposed90;
    SetCropRotation(options.RotationDegrees);
    if (!HasReference()) {
        SetCropSelection(QRectF());
    } else {
        // CropSelection_ is the resolved box shown on the canvas, while cropBox_ keeps the box as
        // recorded, before it is fitted to the turn.
        const edit::ResolvedCrop resolved = options.Resolve(refWidth_, refHeight_, trimBounds_);
        SetCropSelection(QRectF(resolved.Left, resolved.Top, resolved.Width, resolved.Height));
        cropBox_ = options.AutoTrim ? CropSelection_
                                    : Rounded16(options.X * refWidth_, options.Y * refHeight_,
                                                options.Width * refWidth_, options.Height * refHeight_);
    }
    NotifyDerived();
}

void WorkflowViewModel::SaveCropOptionsFromPanel(bool refresh) {
    // Stops writes while a panel is being filled, so callers that hold cropLoading_ must release
    // it before saving.
    if (loading_ || cropLoading_ || !SelectedIsCrop()) return;
    WorkNode* step = Node();
    const CropOptions present = *WorkOptions(step->Options).As<CropOptions>();
    CropOptions next = present;
    if (HasReference() && HasSize(CropSelection_)) {
        // The record gets the unfitted box together with the angle; saving the fitted selection
        // would apply the fit again on the next load. A 3000 pixel wide box on a 6000 pixel
        // reference is stored as 0.5.
        const QRectF box = HasSize(cropBox_) ? cropBox_ : CropSelection_;
        next.X = box.x() / refWidth_;
        next.Y = box.y() / refHeight_;
        next.Width = box.width() / refWidth_;
        next.Height = box.height() / refHeight_;
    } else if (!CropAutoTrim_ && CropAspectIndex_ <= 1 && std::abs(CropRotation_) < 0.0001) {
        // With no size to divide by, the stored fractions are kept, except when the panel asks for
        // nothing but the whole frame: aspect Free or Original, no turn, no auto-trim.
        next.X = next.Y = 0;
        next.Width = next.Height = 1;
    }
    next.RotationDegrees = NormalizeCropAngle(CropRotation_);
    next.AspectIndex = CropAspectIndex_;
    next.AutoTrim = CropAutoTrim_;
    next.Transposed90 = transposed_;
    step->Options = next;
    ++settingsRevision_;
    NotifyDerived();
    if (refresh) Changed();
}

void WorkflowViewModel::OnCropSelectionChanged() {
    if (loading_ || cropLoading_ || !SelectedIsCrop()) return;
    if (!HasSize(CropSelection_)) return;
    // A box drawn by hand replaces cropBox_ and ends auto-trim and any quarter-turn swap; a box
    // that came from fitting must not, or the unfitted one would be lost.
    if (!fitting_) {
        cropBox_ = CropSelection_;
        transposed_ = false;
        SetCropAutoTrim(false);
    }
    SaveCropOptionsFromPanel(!Paused_);
}

void WorkflowViewModel::OnCropAspectIndexChanged() {
    if (loading_ || cropLoading_ || !SelectedIsCrop()) return;
    const double ratio = CropAspectRatio();
    if (ratio > 0) {
        if (!HasReference()) {
            SetCropAutoTrim(false);
        } else {
            const QRectF region = HasSize(CropSelection_) ? CropSelection_ : QRectF(0, 0, refWidth_, refHeight_);
            double width = 0, height = 0;
            // Takes the largest box of the ratio inside the current selection, about the same
            // centre. For 1 : 1 in 6000 × 4000 the region is wider (1.5 > 1), so the height stays
            // and the box is 4000 × 4000 at (1000, 0). A ratio picked next starts from that
            // smaller box.
            if (region.width() / region.height() > ratio) {
                height = region.height();
                width = height * ratio;
            } else {
                width = region.width();
                height = width / ratio;
            }
            if (width > refWidth_) {
                width = refWidth_;
                height = width / ratio;
            }
            if (height > refHeight_) {
                height = refHeight_;
                width = height * ratio;
            }
            const QPointF centre = region.center();
            cropBox_ = Rounded16(centre.x() - width / 2, centre.y() - height / 2, width, height);
            transposed_ = false;
            SetCropAutoTrim(false);
            Guard fit(fitting_);
            SetCropSelection(FitRotated(cropBox_, CropRotation_, QRectF(0, 0, refWidth_, refHeight_)));
        }
    }
    SaveCropOptionsFromPanel(!Paused_);
}

void WorkflowViewModel::OnCropRotationChanged() {
    if (loading_ || cropLoading_ || !SelectedIsCrop()) return;
    RotationHook(CropRotation_);
}

void WorkflowViewModel::RotationHook(double angle) {
    // Back at zero degrees, for example by the slider, the side swap left by a quarter turn is
    // undone. This has to come before the fit, which reads cropBox_.
    if (std::abs(angle) <= 0.0001 && transposed_ && HasSize(cropBox_)) {
        cropBox_ = Transposed(cropBox_);
        transposed_ = false;
    }
    if (HasReference()) {
        const QRectF whole(0, 0, refWidth_, refHeight_);
        // Fits from the unfitted box each time, so a series of turns does not shrink the crop step
        // by step.
        const QRectF box = HasSize(cropBox_) ? cropBox_ : HasSize(CropSelection_) ? CropSelection_ : whole;
        const QRectF bounds = CropAutoTrim_ && trimBounds_ ? QRectF(trimBounds_->X, trimBounds_->Y,
                                                                     trimBounds_->Width, trimBounds_->Height)
                                                           : whole;
        Guard fit(fitting_);
        SetCropSelection(FitRotated(box, angle, bounds));
    }
    // Also reached without a reference size, where nothing is fitted but the angle must still be
    // stored.
    SaveCropOptionsFromPanel(!Paused_);
}

void WorkflowViewModel::AutoTrimCrop() {
    if (!SelectedIsCrop()) return;
    {
        // The inner scope ends the guard before the save, which would otherwise return without
        // writing.
        Guard guard(cropLoading_);
        SetCropAutoTrim(true);
        transposed_ = false;
        if (HasReference()) {
            // Without known trim bounds the whole frame is used, and the record still carries the
            // auto-trim flag.
            cropBox_ = trimBounds_ ? QRectF(trimBounds_->X, trimBounds_->Y, trimBounds_->Width, trimBounds_->Height)
                                   : QRectF(0, 0, refWidth_, refHeight_);
            SetCropSelection(FitRotated(cropBox_, CropRotation_, cropBox_));
        }
    }
    SaveCropOptionsFromPanel(!Paused_);
}

void WorkflowViewModel::ResetCropBox() {
    if (!SelectedIsCrop()) return;
    {
        // Groups the four resets so that they reach the record as one save, made after the guard
        // is gone.
        Guard guard(cropLoading_);
        SetCropAspectIndex(1);
        SetCropAutoTrim(false);
        transposed_ = false;
        SetCropRotation(0);
        if (HasReference()) {
            cropBox_ = QRectF(0, 0, refWidth_, refHeight_);
            SetCropSelection(cropBox_);
        } else {
            SetCropSelection(QRectF());
        }
    }
    SaveCropOptionsFromPanel(!Paused_);
}

void WorkflowViewModel::RotateCropBy90(double angle) {
    if (!SelectedIsCrop()) return;
    if (HasReference()) {
        const QRectF box = HasSize(cropBox_)        ? cropBox_
                           : HasSize(CropSelection_) ? CropSelection_
                                                     : QRectF(0, 0, refWidth_, refHeight_);
        // A quarter turn swaps the sides of the box as well as changing the angle, so the frame
        // turns with the picture. Box and flag are both set before the angle, because RotationHook
        // reads them.
        cropBox_ = Transposed(box);
    }
    transposed_ = !transposed_;
    const double next = NormalizeCropAngle(CropRotation_ + angle);
    // An angle that normalises to the present one, as a step of 360 does, is no change of the
    // property, so the hook is called directly to fit and save the swapped box.
    if (std::abs(next - CropRotation_) < 0.000001) RotationHook(next);
    else SetCropRotation(next);
}

// A half turn keeps width and height, so neither the box nor transposed_ changes; a second call
// gives 360, which normalises to 0.
void WorkflowViewModel::RotateCrop180() {
    if (!SelectedIsCrop()) return;
    SetCropRotation(NormalizeCropAngle(CropRotation_ + 180));
}

QFuture<void> WorkflowViewModel::AdjustCropStepAsync() {
    if (!SelectedIsCrop()) {
        // Hands back an already finished future, so a caller can wait on it in either case.
        QPromise<void> done;
        done.start();
        done.finish();
        return done.future();
    }
    // Runs up to the crop step and asks for a pause there.
    return RunAsync(Node()->Id, true);
}

}  // namespace halvora::app
