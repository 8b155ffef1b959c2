// The build-up on the stacking view model: each step of a running stack as the main picture with its
// close-up, texts and drift point; stepping back through them afterwards. Pictures are rendered
// on a worker; a render that a newer request overtook is dropped (its ticket is old).
#include <algorithm>

#include <QLocale>
#include <QtConcurrent/QtConcurrent>

#include "core/Invariant.h"
#include "engine/stacking/BuildUpDisplay.h"
#include "app/stacking/StackDialogViewModel.h"
#include "app/stacking/StackingSession.h"
#include "app/stacking/StackingViewModel.h"
#include "app/stacking/StackingWindow.h"
#include "shell/UiContinuation.h"

namespace halvora::app {

using namespace engine::stacking;
using engine::core::FormatFixed;

BuildUpTexts BuildUpTextsOf(const BuildUpStep& step, const BuildUpStep& first, int index) {
    BuildUpTexts t;
    t.Text = BuildUpDisplay::DescribeStep(step);
    t.Cleaner = FormatFixed(step.SingleNoise / std::max(step.Noise, 1e-9), 1) + "\u00D7";
    t.CleanerTip = BuildUpDisplay::CleanerTip(step);
    t.Exposure = step.Exposure > 0 ? BuildUpDisplay::Duration(step.Exposure) : "-";
    t.Stars = step.Stars < 0 ? "-" : QLocale().toString(step.Stars).toStdString();
    if (step.Stars < 0 || first.Stars <= 0 || index == 0) {
        t.StarsGain = "stars";
    } else {
        const double gain = double(step.Stars - first.Stars) / first.Stars;
        const long percent = std::lround(gain * 100);
        t.StarsGain = "stars  \u00B7  " + (percent > 0 ? "+" + std::to_string(percent) : std::to_string(percent)) + "%";
    }
    t.StackLabel = step.Final ? "stack of " + std::to_string(step.Added)
                              : std::to_string(step.Added) + " frame" + (step.Added == 1 ? "" : "s");
    return t;
}

void StackingViewModel::SetBuildUpFocus(double u, double v) {
    if (auto marker = session_->Display.SetFocus(u, v)) SetCropMarker(marker);
    // While a run goes on the engine follows the focus itself.
    if (!StackDialog()->IsStacking()) RemakeCropsAsync();
}

void StackingViewModel::CropToMiddle() {
    if (auto marker = session_->Display.CropToMiddle()) SetCropMarker(marker);
    if (!StackDialog()->IsStacking()) RemakeCropsAsync();
}

std::optional<engine::stacking::CropMarkerRect> StackingViewModel::CropMarker() const { return session_->Marker; }

void StackingViewModel::SetCropMarker(const std::optional<engine::stacking::CropMarkerRect>& marker) {
    if (session_->Marker == marker) return;
    session_->Marker = marker;
    emit CropMarkerChanged();
}

void StackingViewModel::ClearBuildUp() {
    StackDialogViewModel& d = *StackDialog();
    StackingSession& s = Session();
    s.Display.Clear();
    s.Region = RegionInputs{};
    if (s.RemakeCancel) s.RemakeCancel->request_stop();
    d.NextRenderTicket();
    d.SetShownStep(-1);
    d.SetBuildUpCount(0);
    d.PutBuildUpIndex(1);
    d.SetBuildUpTexts({});
    d.SetBuildUpDrift({});
    d.SetBuildUpCurrent(-1);
    d.SetBuildUpPictures({}, {}, {});
    d.PutBuildUpShowRejected(false);
    d.SetBuildUpVisible(false);
    d.SetIsRemakingCrop(false);
    SetCropMarker(std::nullopt);
    d.BuildUpStepsChanged();
    // The overlay goes back to what is on screen without the build-up.
    if (s.BuildUpSky) {
        s.BuildUpSky = false;
        s.BuildUpSolution.reset();
        window_->UpdateSkyOverlay();
    }
}

void StackingViewModel::OnBuildUpStep(engine::stacking::BuildUpStep step) {
    OnBuildUpStep(std::make_shared<const BuildUpStep>(std::move(step)));
}

void StackingViewModel::OnBuildUpStep(std::shared_ptr<const engine::stacking::BuildUpStep> step) {
    StackDialogViewModel& d = *StackDialog();
    if (!step) return;
    if (!step->Final) {
        QVariantMap point;
        point[QStringLiteral("X")] = step->ShiftX;
        point[QStringLiteral("Y")] = step->ShiftY;
        point[QStringLiteral("Rotation")] = step->Rotation;
        QVariantList drift = d.BuildUpDrift();
        drift.append(point);
        d.SetBuildUpDrift(drift);
    }
    Session().Display.AddStep(std::move(step));
    d.BuildUpStepsChanged();
    const int count = int(Session().Display.Steps().size());
    d.SetBuildUpCount(count);
    d.PutBuildUpIndex(count);
    ShowStep(count - 1);
}

void StackingViewModel::OnRejectionStep(const engine::stacking::BuildUpRejection& rejection) {
    const BuildUpDisplay& display = Session().Display;
    if (!StackDialog()->IsStacking() || display.Steps().empty()) return;
    OnRejectionTally(RejectionTally::Next(display.Rejections(), rejection, display.Channels()));
}

void StackingViewModel::OnRejectionTally(engine::stacking::RejectionTally tally) {
    StackDialogViewModel& d = *StackDialog();
    // A report posted before the run ended (or before its first step) has nothing to mark.
    if (!d.IsStacking() || Session().Display.Steps().empty()) return;
    d.SetPassDetail(QString::fromStdString(Session().Display.AdoptRejections(std::move(tally))));
    d.SetBuildUpPassTip(QString::fromStdString(Session().Display.RejectionTip()));
    d.BuildUpStepsChanged();
    // The newest step again, with this frame's rejections drawn over it.
    ShowStep(int(Session().Display.Steps().size()) - 1);
}

void StackingViewModel::FinishBuildUp() {
    StackDialogViewModel& d = *StackDialog();
    const auto& steps = Session().Display.Steps();
    if (steps.empty()) {
        d.SetBuildUpVisible(false);
        return;
    }
    d.PutBuildUpIndex(int(steps.size()));
    const int last = int(steps.size()) - 1;
    if (Session().Region.Frames.empty() || CropsAtFocus()) {
        ShowStep(last);
    } else {
        // The focus moved during the run: every close-up is made again for where it is now.
        d.SetShownStep(last);
        RemakeCropsAsync();
    }
}

void StackingViewModel::ShowStep(int index) {
    StackDialogViewModel& d = *StackDialog();
    StackingSession& s = Session();
    const auto& steps = s.Display.Steps();
    if (index < 0 || index >= int(steps.size())) return;
    d.SetShownStep(index);
    const BuildUpStep& step = steps[size_t(index)];
    const BuildUpTexts texts = BuildUpTextsOf(step, steps.front(), index);
    d.SetBuildUpTexts(texts);
    int driftIndex = -1;
    for (int i = 0; i <= index; ++i)
        if (!steps[size_t(i)].Final) ++driftIndex;
    d.SetBuildUpCurrent(driftIndex);

    const int preset = d.BuildUpStretchValue();
    const int ticket = d.NextRenderTicket();
    const BuildUpDisplay& display = s.Display;
    const auto boxOf = [](const BuildUpStep& st) { return FocusBox{st.CropX, st.CropY, st.CropWidth, st.CropHeight}; };
    // Rejected pixels: live on the newest step while the second pass runs, on the finished stack
    // when asked for.
    const bool live = d.IsStacking() && display.LastRejection() && index == int(steps.size()) - 1 && !step.Final;
    const bool drawRejected = display.RejectionMap() && (live || (step.Final && d.BuildUpShowRejected()));
    // The render shares the step and the maps (none of them changes once made): the UI thread
    // copies no picture-sized buffer, which under a busy pool made each report a long stall.
    std::shared_ptr<const std::vector<int32_t>> map;
    std::shared_ptr<const BuildUpRejection> snapshot;
    std::shared_ptr<const std::vector<uint8_t>> cropMask;
    int bin = 1;
    if (drawRejected) {
        map = display.RejectionMap();
        if (live) snapshot = display.LastRejection();
        if (display.LastRejection()) bin = display.LastRejection()->Bin;
        if (display.CropRejections() && display.RejectionCrop() == boxOf(step)) cropMask = display.CropRejections();
    }
    // The finished stack is on screen already at the first preset.
    const bool reuse = step.Final && preset == 0 && !d.StackPicture().isNull() && !drawRejected;
    std::shared_ptr<const BuildUpStep> first;
    if (d.BuildUpCompare() && boxOf(steps.front()) == boxOf(step)) first = display.SharedStep(0);
    std::shared_ptr<const BuildUpStep> shared = display.SharedStep(size_t(index));
    struct Rendered {
        QImage Picture, Crop, Single;
        bool Drawn = false;
    };
    QPointer<StackingViewModel> self(this);
    QtConcurrent::run([shared = std::move(shared), first = std::move(first), preset, reuse, map = std::move(map),
                       snapshot = std::move(snapshot), cropMask = std::move(cropMask), bin] {
        const BuildUpStep& drawn = *shared;
        Rendered out;
        try {
            if (first)
                out.Single = BgraImage(BuildUpStretch::RenderCrop(*first, preset), first->CropWidth, first->CropHeight);
            std::vector<uint8_t> picture;
            if (!reuse) picture = BuildUpStretch::RenderPreview(drawn, preset);
            std::vector<uint8_t> crop = BuildUpStretch::RenderCrop(drawn, preset);
            if (map && !picture.empty() && map->size() == size_t(drawn.Width) * size_t(drawn.Height))
                BuildUpDisplay::TintPicture(picture, *map, snapshot ? &snapshot->Map : nullptr,
                                            snapshot ? snapshot->Bin : bin);
            if (cropMask)
                BuildUpDisplay::TintCrop(crop, *cropMask,
                                         snapshot && snapshot->CropMap.size() == cropMask->size() ? &snapshot->CropMap
                                                                                                  : nullptr);
            // The pictures take the rendered bytes over and give them back for the next step.
            if (!reuse) out.Picture = BgraImage(std::move(picture), drawn.Width, drawn.Height);
            out.Crop = BgraImage(std::move(crop), drawn.CropWidth, drawn.CropHeight);
            out.Drawn = true;
        } catch (const std::exception&) {
            // A step that cannot be drawn simply does not show: what is on screen stays.
        }
        return out;
    }).then(UiThreadObject(), GuardedByOwner(this, [self, ticket, reuse, index](Rendered pictures) {
        if (!self) return;
        StackDialogViewModel& d = *self->StackDialog();
        if (!pictures.Drawn || !d.IsCurrentRender(ticket) || !d.BuildUpVisible()) return;
        const auto& steps = self->Session().Display.Steps();
        // The marker outlines where the close-up on screen was cut, which is the focus only
        // once the engine has made a step there.
        if (index < int(steps.size()))
            if (const auto marker = BuildUpDisplay::MarkerOfStep(steps[size_t(index)])) self->SetCropMarker(marker);
        d.SetBuildUpPictures(reuse ? d.StackPicture() : pictures.Picture, pictures.Crop, pictures.Single);
    }));
}

}  // namespace halvora::app
