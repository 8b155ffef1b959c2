// The star layer tools: take the stars out into a layer of their own, merge the two layers, drop
// the stars, or take the stars layer from another picture of the same field.
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include "app/edit/EditorStepHelpers.h"
#include "app/edit/EditorViewModel.h"
#include "engine/edit/PictureAlign.h"
#include "engine/edit/tools/RcAstro.h"
#include "frames/FitsReader.h"
#include "shell/UiContinuation.h"

namespace halvora::app {

using engine::edit::LayerPlanes;
using engine::edit::PictureAlign;
using engine::edit::RcAstro;
using engine::edit::RcResult;
using namespace steps;

// Runs the "sxt" tool on the sky layer alone and replaces both layers with its two results: the
// planes left after removal, and the star planes. RunAsync calls this lambda directly on the
// caller's thread, so the layer, the arguments and the tool name are read from the editor before
// the pool work starts. A change of settings during the run therefore touches neither the result
// nor the recorded text.
QFuture<void> EditorViewModel::RemoveStarsAsync() {
    return RunAsync(QStringLiteral("Removing the stars"), [this](const StepReports& r, std::stop_token stop) {
        const LayerPtr sky = pipeline_->SkyLayer();
        const auto arguments = StarRemoval().Arguments();
        const QString tool = StarToolName_;
        struct Split {
            LayerPtr Sky, Stars;
            std::string Device;
        };
        return Background([=] {
                   const int w = sky->Width(), h = sky->Height();
                   // Despite its name this call hands back the finished RcResult, so it holds the
                   // pool thread until the tool is done. The true asks for the star planes too;
                   // calls that pass false do not read Stars afterwards.
                   RcResult res = RcAstro::RunAsync("sxt", ToPlaneSet(sky->Planes()), w, h, arguments, true,
                                                    r.Fraction, StatusOf(r), stop, 0);
                   StopIfAsked(stop);
                   if (!res.Stars) throw engine::edit::RcAstroException("StarXTerminator gave no stars picture.");
                   Split out{NewLayer(ToLayerPlanes(std::move(res.Planes)), w, h), nullptr, res.Device};
                   out.Stars = NewLayer(ToLayerPlanes(std::move(*res.Stars)), w, h);
                   StopIfAsked(stop);
                   return out;
               })
            .then(UiThreadObject(), GuardedByOwner(this, [this, tool, stop](const Split& out) {
                // A cancel can still arrive between the end of the pool work and this hand-over.
                // Asking again before SetLayers keeps a cancelled step from changing the picture.
                StopIfAsked(stop);
                SetLayers(out.Sky, out.Stars, true, QStringLiteral("this picture"));
                Record(QStringLiteral("Took the stars out (%1): the stars are a layer of their own").arg(tool),
                       std::nullopt);
                // EndStep sets no text of its own after a success, so this one stays. It also wins
                // over tool reports still waiting in the event queue.
                SetStatus(QStringLiteral("The stars are a layer of their own now (%1). Stretch the picture and the "
                                         "stars apart.")
                              .arg(Upper(out.Device)),
                          false);
            }));
    });
}

// Renders both layers with their looks into one set of planes, which becomes the new sky layer,
// and leaves no stars layer.
QFuture<void> EditorViewModel::MergeStarsAsync() {
    return RunAsync(QStringLiteral("Merging layers"), [this](const StepReports& r, std::stop_token stop) {
        // Without a stars layer there is nothing to flatten: the step ends at once, with the
        // layers and the history as they were.
        if (!pipeline_->StarsLayer()) return QtFuture::makeReadyFuture();
        r.Status(QStringLiteral("Flattening Picture and Stars with their current look…"));
        // The local copy lets the pool lambda capture the pipeline itself instead of reaching it
        // through the editor.
        const auto pipeline = pipeline_;
        return Background([=] {
                   const LayerPtr sky = pipeline->SkyLayer();
                   LayerPlanes planes = pipeline->RenderMergedPlanes(r.Fraction, stop);
                   StopIfAsked(stop);
                   return NewLayer(std::move(planes), sky->Width(), sky->Height());
               })
            .then(UiThreadObject(), GuardedByOwner(this, [this, stop](const LayerPtr& merged) {
                StopIfAsked(stop);
                // The looks are already baked into the merged planes. Keeping the old look on
                // layer 0 would apply the same stretch a second time.
                looks_[0] = LayerLook::IdentityMerged();
                SetLayers(merged, nullptr, false, QString());
                Record(QStringLiteral("Merged Picture and Stars layers for final touches"), std::nullopt);
                SetStatus(QStringLiteral("Layers merged. Curves, contrast and saturation are now ready for final "
                                         "adjustments on the whole picture (Undo un-merges)."),
                          false);
            }));
    });
}

// Quick enough to run without RunAsync, so it has to check Busy_ itself; otherwise it could swap
// layers under a running step. The star light is not added back: the sky layer stays exactly as it
// is, unlike in MergeStarsAsync.
void EditorViewModel::DropStars() {
    if (Busy_ || !pipeline_->StarsLayer()) return;
    SetLayers(pipeline_->SkyLayer(), nullptr, false, QString());
    Record(QStringLiteral("Dropped the stars layer"), std::nullopt);
    SetStatus(QStringLiteral("The stars layer is gone."), false);
}

// Gives the star positions that another picture's stars are lined up on. The fields are copied
// here on the caller's thread; the waiting and searching happen on the pool, so the call returns
// at once.
QFuture<std::vector<engine::Star>> EditorViewModel::StarsToLineUpOn() {
    const QFuture<std::vector<engine::Star>> opening = referenceStars_;
    const bool lined = openingGeometry_;
    const LayerPtr sky = pipeline_->SkyLayer(), stars = pipeline_->StarsLayer();
    // Waited for by other work on the pool, not handed to the UI thread (see Background): a
    // hand-over through the event loop would stall a worker, or the closing editor waiting for it.
    auto lineUp = QtConcurrent::run([=] {
        // Blocks this pool thread if the search begun for the opened picture is still running.
        std::vector<engine::Star> found = opening.result();
        if (lined && !found.empty()) return found;
        // The opened picture's stars no longer sit on these pixels (or it brought none): find
        // them on the current picture with its stars added back.
        const LayerPlanes planes = stars ? WithStars(*sky, *stars) : sky->Planes();
        return PictureAlign::FindStars(planes, sky->Width(), sky->Height());
    });
    KeepRunning(QFuture<void>(lineUp));
    return lineUp;
}

// Replaces or adds the stars layer with stars from another picture. All results collect in a local
// Taken, and the editor's layers change in the last continuation, so a refusal, failure or cancel
// on the way leaves both layers alone.
QFuture<void> EditorViewModel::StarsFromAsync(const StarsChoice& choice) {
    return RunAsync(QStringLiteral("Stars from ") + choice.Label, [this, choice](const StepReports& r,
                                                                                std::stop_token stop) {
        const LayerPtr sky = pipeline_->SkyLayer();
        const bool hasStars = pipeline_->StarsLayer() != nullptr;
        const auto arguments = StarRemoval().Arguments();
        const QString tool = StarToolName_;
        const QFuture<std::vector<engine::Star>> reference = StarsToLineUpOn();
        struct Taken {
            LayerPtr Sky, Stars;
            QString Message;
        };
        return Background([=] {
                   // result() also rethrows a failure of the search, which ends the step before
                   // the slow star removal begins.
                   const std::vector<engine::Star> referenceStars = reference.result();
                   const int w = sky->Width(), h = sky->Height();
                   const auto status = StatusOf(r);
                   // With a stars layer already present, this same sky layer goes back untouched
                   // and just the stars are exchanged.
                   Taken out{sky, nullptr, {}};
                   // This picture's own stars go first; they are only kept when the whole step succeeds.
                   if (!hasStars) {
                       r.Status(QStringLiteral("Taking the stars out of this picture…"));
                       // The picture's own stars are not wanted, so no star planes are asked for.
                       // Progress is squeezed into the first 35 percent: a tool at 0.5 shows as
                       // 0.175.
                       RcResult own = RcAstro::RunAsync("sxt", ToPlaneSet(sky->Planes()), w, h, {}, false,
                                                        [f = r.Fraction](double p) { f(0.35 * p); }, status, stop, 0);
                       StopIfAsked(stop);
                       out.Sky = NewLayer(ToLayerPlanes(std::move(own.Planes)), w, h);
                   }
                   r.Status(QStringLiteral("Making %1…").arg(choice.Label));
                   std::optional<LinearPicture> made;
                   // A choice without a maker, a maker that returns nothing and a picture without
                   // planes all end in the same refusal below.
                   if (choice.Make) made = (*choice.Make)(r.Status, stop);
                   StopIfAsked(stop);
                   if (!made || made->Planes.empty()) throw StepRefused(choice.Label + QStringLiteral(" could not be made."));
                   const LinearPicture other = std::move(*made);
                   StopIfAsked(stop);
                   // From here on one w and h serve both pictures, in the star search, the removal
                   // and the alignment. Nothing rescales, so a difference of a single pixel is
                   // refused.
                   if (other.Width != w || other.Height != h)
                       throw StepRefused(QStringLiteral("%1 is %2×%3, this picture %4×%5: pictures of another size "
                                                        "cannot be combined.")
                                             .arg(choice.Label)
                                             .arg(other.Width)
                                             .arg(other.Height)
                                             .arg(w)
                                             .arg(h));
                   r.Status(QStringLiteral("Finding the stars to line the pictures up…"));
                   // Positions are measured on the full picture, while Align moves the star planes
                   // taken from it. That works because both share the same pixel grid.
                   const auto otherStars = PictureAlign::FindStars(other.Planes, w, h);
                   r.Fraction(0.45);
                   // Maps the tool's progress to 0.45 to 0.95, so 0.5 shows as 0.70; the rest is
                   // left for the alignment.
                   RcResult res = RcAstro::RunAsync("sxt", ToPlaneSet(other.Planes), w, h, arguments, true,
                                                    [f = r.Fraction](double p) { f(0.45 + 0.5 * p); }, status, stop, 0);
                   StopIfAsked(stop);
                   if (!res.Stars) throw engine::edit::RcAstroException("StarXTerminator gave no stars picture.");
                   r.Status(QStringLiteral("Lining the stars up…"));
                   const auto aligned =
                       PictureAlign::Align(ToLayerPlanes(std::move(*res.Stars)), otherStars, referenceStars, w, h);
                   // No planes means the pictures could not be lined up, and Message carries the
                   // reason to the user.
                   if (!aligned.Planes) throw StepRefused(QString::fromStdString(aligned.Message));
                   StopIfAsked(stop);
                   out.Stars = NewLayer(*aligned.Planes, w, h);
                   out.Message = QString::fromStdString(aligned.Message);
                   return out;
               })
            .then(UiThreadObject(), GuardedByOwner(this, [this, choice, tool, stop](const Taken& out) {
                StopIfAsked(stop);
                SetLayers(out.Sky, out.Stars, false, choice.Label);
                Record(QStringLiteral("Stars from %1 (%2): %3").arg(choice.Label, tool, out.Message), std::nullopt);
                SetStatus(QStringLiteral("The stars are from %1. %2").arg(choice.Label, out.Message), false);
            }));
    });
}

// Wraps the file in a StarsChoice and leaves the rest to StarsFromAsync. The file is not opened
// here but when the step calls Make on the pool, so a read error becomes a failure of that step.
QFuture<void> EditorViewModel::StarsFromFileAsync(const QString& path) {
    StarsChoice choice;
    choice.Label = QFileInfo(path).fileName();
    choice.Detail = path;
    const std::string file = path.toStdString();
    // The choice is copied into several lambdas; through the shared pointer the copies use one
    // maker.
    choice.Make = std::make_shared<const StarsChoice::Maker>([file](const StarsChoice::StatusSink&,
                                                                   std::stop_token stop) -> std::optional<LinearPicture> {
        StopIfAsked(stop);
        engine::FitsImage image = engine::FitsReader::Read(file, false);
        LinearPicture picture{{}, image.Width, image.Height};
        // A file with separate planes gives one Plane for each; otherwise its single Pixels buffer
        // becomes the only plane. The buffers are moved, as image is not used afterwards.
        if (image.Planes) {
            for (auto& plane : *image.Planes) picture.Planes.push_back(std::make_shared<engine::edit::Plane>(std::move(plane)));
        } else {
            picture.Planes.push_back(std::make_shared<engine::edit::Plane>(std::move(image.Pixels)));
        }
        return picture;
    });
    return StarsFromAsync(choice);
}

}  // namespace halvora::app
