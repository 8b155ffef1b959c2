// The tools that prepare the linear picture: gradient removal (the built-in sky fit or GraXpert)
// with its advice, background neutralisation from a picked patch, and star colour calibration.
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

#include "app/edit/EditorBackground.h"
#include "app/edit/EditorStepHelpers.h"
#include "app/edit/EditorViewModel.h"
#include "core/NumberFormat.h"
#include "engine/edit/BackgroundPick.h"
#include "engine/edit/Gradients.h"
#include "engine/edit/colour/SpccCalibration.h"
#include "engine/edit/colour/StarColorCalibration.h"
#include "engine/edit/tools/GraXpert.h"
#include "engine/stacking/mosaic/GradientFit.h"
#include "shell/UiContinuation.h"

namespace halvora::app {

using engine::edit::ColorCalibrationMode;
using engine::edit::SpccCalibration;
using engine::stacking::GradientMethod;
using namespace steps;

namespace {

// These counts bound both the lists of names and the clamps in CalibrateStarColorsAsync, so they
// have to equal the number of values in the matching enums. Too small a count hides the last
// entries, and too large a one asks for the name of a value the enum does not have.
constexpr int kSensors = 6, kFilters = 4, kWhites = 4;

// Casts 0 to count - 1 to Enum, so a name's position in the list is its enum value. The
// calibration casts the chosen index straight back, which holds as long as the enum starts at 0
// and has no gaps.
template <typename Enum, typename Name>
QStringList NamesOf(int count, Name name) {
    QStringList names;
    for (int i = 0; i < count; ++i) names << QString::fromStdString(name(Enum(i)));
    return names;
}

}  // namespace

// The order is tied to the GradientMethod enum, because RemoveGradientAsync casts the chosen index
// to it, and to the tests for 1 and 2 in the small getters below. Reordering the names alone would
// run a different method from the one shown.
const QStringList& EditorViewModel::GradientMethods() {
    static const QStringList names{QStringLiteral("Orvella: fit the sky"), QStringLiteral("GraXpert: AI model"),
                                   QStringLiteral("GraXpert: fit")};
    return names;
}
// The count of 3 goes with the clamp to 0..2 in CalibrateStarColorsAsync and with the cases of
// ColorCalibrationBadge; a new mode has to be added in all three places.
QStringList EditorViewModel::ColorCalibrationModes() {
    return NamesOf<ColorCalibrationMode>(3, SpccCalibration::ModeName);
}
QStringList EditorViewModel::SpccSensors() {
    return NamesOf<engine::edit::SpccSensorProfile>(kSensors, SpccCalibration::SensorName);
}
QStringList EditorViewModel::SpccFilterProfiles() {
    return NamesOf<engine::edit::SpccFilterProfile>(kFilters, SpccCalibration::FilterName);
}
QStringList EditorViewModel::SpccWhiteReferences() {
    return NamesOf<engine::edit::SpccWhiteReference>(kWhites, SpccCalibration::WhiteReferenceName);
}

// An index other than 1 or 2, such as the -1 of a list with nothing selected, becomes 0, so the
// cast to GradientMethod gets a value that stands in the list.
int EditorViewModel::GradientMethodChosen() const { return GradientMethodIndex_ == 1 || GradientMethodIndex_ == 2 ? GradientMethodIndex_ : 0; }
bool EditorViewModel::GradientIsBuiltIn() const { return GradientMethodIndex_ == 0; }
bool EditorViewModel::GradientIsAi() const { return GradientMethodIndex_ == 1; }
bool EditorViewModel::GradientShowDegree() const { return GradientMethodIndex_ != 1; }
bool EditorViewModel::GradientIsGraXpertFit() const { return GradientMethodIndex_ == 2; }
// The same limits, 6 for the GraXpert fit and 4 otherwise, are repeated in
// OnGradientMethodIndexChanged and must be changed together.
int EditorViewModel::GradientDegreeMax() const { return GradientMethodIndex_ == 2 ? 6 : 4; }
// Whether GraXpert counts as missing is read from the flag that FindGraXpert last set; nothing is
// searched for here.
QString EditorViewModel::GradientBadge() const {
    if (GradientMethodIndex_ == 0) return QStringLiteral("Built-in");
    return GradientAvailable_ ? QStringLiteral("GraXpert") : QStringLiteral("GraXpert · missing");
}
bool EditorViewModel::ColorCalibrationIsSpcc() const { return ColorCalibrationModeIndex_ == 0; }
QString EditorViewModel::ColorCalibrationBadge() const {
    switch (ColorCalibrationModeIndex_) {
        case 0: return QStringLiteral("SPCC · Gaia DR3");
        case 1: return QStringLiteral("PCC · Gaia DR3");
        default: return QStringLiteral("Stellar Locus");
    }
}

// Pulls the degree down when the new method allows less: a degree of 6 set for the GraXpert fit
// becomes 4 on switching to the sky fit. A lower degree stays as it is. The search then runs
// again, because availability depends on the method.
void EditorViewModel::OnGradientMethodIndexChanged() {
    const double most = GradientMethodIndex_ == 2 ? 6 : 4;
    if (GradientDegree_ > most) SetGradientDegree(most);
    FindGraXpert();
}

void EditorViewModel::FindGraXpert() {
    // The built-in fit needs no outside program, so the test stops there and the search for
    // GraXpert is skipped.
    const bool available = GradientMethodChosen() == 0 || engine::edit::GraXpert::Find().has_value();
    SetGradientAvailable(available);
    SetGradientNote(available ? QString()
                              : QStringLiteral("GraXpert was not found. Install it (https://www.graxpert.com) and, if "
                                               "it is not found by itself, choose it in Settings."));
}

void EditorViewModel::OnPickingBackgroundChanged() {
    if (PickingBackground_) SetStatus(QStringLiteral("Click empty sky. Esc cancels."), false);
}

QFuture<void> EditorViewModel::AssessGradientAsync() {
    // The layer is held by shared pointer and captured by value, so the picture being assessed
    // stays alive even if the pipeline gets another one meanwhile.
    const LayerPtr sky = pipeline_->SkyLayer();
    // A QPromise can be moved but not copied, so the callback shares it through a pointer. It is
    // finished after the advisory is set, which lets a caller waiting on the future read the new
    // text.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    RunInBackground<engine::stacking::GradientAdvice>(
        [sky] { return engine::stacking::GradientFit::Assess(ToPlaneSet(sky->Planes()), sky->Width(), sky->Height()); },
        [this, done](std::shared_ptr<engine::stacking::GradientAdvice> advice, std::exception_ptr) {
            // Any failure of the advice leaves it empty.
            SetGradientAdvisory(advice && advice->ShouldSkip ? QString::fromStdString(advice->Reason) : QString());
            done->finish();
        });
    return done->future();
}

// Takes the settings and the sky layer first, computes in the background from those copies, then
// installs the result and records a history step back on the UI thread. Moving a slider during the
// run therefore changes neither the result nor the recorded description.
QFuture<void> EditorViewModel::RemoveGradientAsync() {
    return RunAsync(QStringLiteral("Removing the gradient"), [this](const StepReports& r, std::stop_token stop) {
        const LayerPtr sky = pipeline_->SkyLayer();
        engine::stacking::GradientOptions options;
        options.Method = GradientMethod(GradientMethodChosen());
        options.Divide = GradientDivide_;
        options.Smoothing = GradientSmoothing_;
        options.Degree = int32_t(RoundEven(GradientDegree_));
        options.Smoothness = GradientSmoothness_;
        options.Local = GradientLocal_;
        options.AutoSkipNebula = true;
        // The copying capture takes the layer, options, reports and stop token but no member of
        // the view model, so the background work does not depend on this object.
        return Background([=] {
                   const int w = sky->Width(), h = sky->Height();
                   auto result = engine::edit::Gradients::Remove(
                       ToPlaneSet(sky->Planes()), w, h, options,
                       StatusOf(r), stop);
                   // Checked before the planes are turned into a layer, so a cancelled run does
                   // not pay for building one.
                   StopIfAsked(stop);
                   return NewLayer(ToLayerPlanes(std::move(result.Planes)), w, h);
               })
            .then(UiThreadObject(), GuardedByOwner(this, [this, options, stop](const LayerPtr& layer) {
                // A stop can still be asked for between the end of the background work and this
                // continuation; without the second check a cancelled run would replace the
                // picture.
                StopIfAsked(stop);
                pipeline_->ResetSkyBaseline();
                // The stars layer and its origin are passed through unchanged, since the gradient
                // is removed from the sky alone.
                SetLayers(layer, pipeline_->StarsLayer(), starsFromThis_, StarsFrom_);
                // Without a key the step cannot be merged with later look changes, so undo takes
                // back the gradient removal by itself.
                Record(QStringLiteral("Picture: gradient removed · ") + QString::fromStdString(options.Describe()),
                       std::nullopt);
                SetStatus(QStringLiteral("The gradient is out. Stretch the picture to see what is left."), false);
            }));
    });
}

QFuture<void> EditorViewModel::PickBackgroundAsync(double x, double y) {
    return RunAsync(QStringLiteral("Neutralising the background"), [this, x, y](const StepReports&,
                                                                                 std::stop_token stop) {
        // One click ends the picking, whether or not the patch turns out to be usable.
        SetPickingBackground(false);
        const LayerPtr sky = pipeline_->SkyLayer();
        const auto fit = pipeline_->FitOf(engine::edit::LayerKind::Sky);
        // The fit's median and noise are fractions of DataMax, so they are scaled back to the
        // layer's own units: a median of 0.02 with a DataMax of 0.5 gives a level of 0.01.
        const double level = fit.Median * fit.DataMax, noise = fit.Noise * fit.DataMax;
        // The fraction is cut off, not rounded: a click at 120.9 lands in pixel 120.
        const int px = int(x), py = int(y);
        return Background([=] {
                   StopIfAsked(stop);
                   return engine::edit::BackgroundPick::Neutralize(*sky, px, py, kPreviewLimit, level, noise);
               })
            .then(UiThreadObject(), GuardedByOwner(this, [this, px, py, stop](const std::optional<engine::edit::BackgroundPickResult>& result) {
                StopIfAsked(stop);
                // An empty result means that no background could be measured. The layers and the
                // history stay untouched, so there is nothing to undo.
                if (!result) {
                    SetStatus(QStringLiteral("There is too little picture there to measure the background; pick a "
                                             "patch inside the picture."),
                              true);
                    return;
                }
                pipeline_->ResetSkyBaseline();
                SetLayers(result->Layer, pipeline_->StarsLayer(), starsFromThis_, StarsFrom_);
                Record(QStringLiteral("Picture: background neutralised from a %1 px patch at %2, %3")
                           .arg(result->PatchSize)
                           .arg(px)
                           .arg(py),
                       std::nullopt);
                // The corrections applied, which are the shifts' opposites.
                const auto shift = [](double v) {
                    // The sign is turned because the message tells what was added to the channel:
                    // a measured shift of 0.00120 is shown as -0.00120.
                    return QString::fromStdString(engine::core::NumberFormat::Format(
                        -v, "+0.00000;-0.00000", engine::core::FormatCulture::Invariant()));
                };
                const QString shifts =
                    QStringLiteral("red %1, blue %2").arg(shift(result->ShiftRed), shift(result->ShiftBlue));
                // A patch that looks like nebula is still applied and recorded; the message is
                // merely raised as an error so that the user can judge and undo.
                if (result->LooksLikeSky)
                    SetStatus(QStringLiteral("Background neutralised (%1). Undo to try another patch.").arg(shifts),
                              false);
                else
                    SetStatus(QStringLiteral("Neutralised (%1), but that patch looks like nebula, not sky. Undo and "
                                             "pick darker sky.")
                                  .arg(shifts),
                              true);
            }));
    });
}

QFuture<void> EditorViewModel::CalibrateStarColorsAsync() {
    return RunAsync(QStringLiteral("Calibrating star colors"), [this](const StepReports& r, std::stop_token stop) {
        SetPickingBackground(false);
        const LayerPtr sky = pipeline_->SkyLayer();
        const LayerPtr stars = pipeline_->StarsLayer();
        engine::edit::SpccOptions options;
        // The indices come from selection lists and may be -1 or beyond the end, so they are
        // clamped before the cast: a sensor index of -1 becomes 0 and one of 6 becomes 5.
        options.Mode = ColorCalibrationMode(std::clamp(ColorCalibrationModeIndex_, 0, 2));
        options.Sensor = engine::edit::SpccSensorProfile(std::clamp(SpccSensorIndex_, 0, kSensors - 1));
        options.Filters = engine::edit::SpccFilterProfile(std::clamp(SpccFilterIndex_, 0, kFilters - 1));
        options.WhiteReference = engine::edit::SpccWhiteReference(std::clamp(SpccWhiteReferenceIndex_, 0, kWhites - 1));
        options.NeutralizeBackground = SpccNeutralizeBackground_;
        // After a crop, turn or flip the opened plate no longer fits: the calibration solves.
        const auto plate = PlateOfThePixels();
        // Used just to choose the failure message. The stem is compared without regard to case, so
        // both "m31_starless" and "M31_Starless" match.
        const bool starless = source_.FileStem.endsWith(QStringLiteral("_starless"), Qt::CaseInsensitive);
        // The address of options passed below is that of the closure's own copy, which lives until
        // the calibration returns, not of the local that is gone by then.
        return Background([=] {
                   return engine::edit::StarColorCalibration::Calibrate(
                       sky, stars, kPreviewLimit, plate.get(), &options,
                       StatusOf(r), stop);
               })
            .then(UiThreadObject(), GuardedByOwner(this, [=, this](const std::optional<engine::edit::StarColorCalibrationResult>& result) {
                StopIfAsked(stop);
                if (!result) {
                    // The starless wording is used if no Stars layer is loaded and the file name
                    // ends in "_starless"; otherwise the cause is taken to be too few usable
                    // stars.
                    const QString text =
                        stars || !starless
                            ? QStringLiteral("Too few unsaturated stars to measure (at least 20 are needed). If the "
                                             "stars were already removed, calibrate before removing stars or load a "
                                             "Stars layer.")
                            : QStringLiteral("Cannot calibrate star colors on a starless image without its Stars layer "
                                             "(at least 20 unsaturated stars are needed). Keep the companion "
                                             "*_stars.fits file beside this file or calibrate before removing stars.");
                    // Note and advisory exclude each other: a failure clears the report and sets
                    // the advice, a success does the reverse further down. Setting one alone would
                    // leave the text of an earlier run beside it.
                    SetColorCalibrationNote(QString());
                    SetColorCalibrationAdvisory(text);
                    SetStatus(text, true);
                    return;
                }
                const auto& c = *result;
                const QString gains = QStringLiteral("red ×%1, blue ×%2")
                                          .arg(QString::number(c.RedGain, 'f', 3), QString::number(c.BlueGain, 'f', 3));
                // UsedMode is what the calibration really ran, which can differ from the mode
                // asked for, so the name and summary are built from it and not from options.
                const int mode = int(c.UsedMode);
                const QString name = mode == 0 ? QStringLiteral("SPCC") : mode == 1 ? QStringLiteral("PCC")
                                                                                    : QStringLiteral("Stellar locus");
                // The last two places are filled by one arg call with two strings. That call
                // replaces them in a single pass, so a percent sign followed by a digit inside the
                // fallback reason is not mistaken for a place to fill.
                QString summary;
                if (mode <= 1)
                    summary = QStringLiteral("%1 from %2 Gaia DR3 stars (scatter %3%) · %4")
                                  .arg(name)
                                  .arg(c.StarCount)
                                  .arg(QString::number(c.ScatterPercent, 'f', 1), gains);
                else if (c.FallbackReason && !c.FallbackReason->empty())
                    summary = QStringLiteral("%1 from %2 stars (%3) · %4")
                                  .arg(name)
                                  .arg(c.StarCount)
                                  .arg(QString::fromStdString(*c.FallbackReason), gains);
                else
                    summary = QStringLiteral("%1 from %2 stars · %3").arg(name).arg(c.StarCount).arg(gains);
                SetColorCalibrationAdvisory(QString());
                SetColorCalibrationNote(QString::fromStdString(c.FormatReport(&options)));
                // A result without a Stars layer keeps the one that was loaded when the run began.
                SetLayers(c.Sky, c.Stars ? c.Stars : stars, starsFromThis_, StarsFrom_);
                Record((stars ? QStringLiteral("Picture + Stars: ") : QStringLiteral("Picture: ")) + summary,
                       std::nullopt);
                SetStatus(summary + QStringLiteral(". Undo to go back."), false);
            }));
    });
}

}  // namespace halvora::app
