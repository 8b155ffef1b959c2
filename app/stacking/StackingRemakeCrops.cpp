// Re-making the build-up's close-ups after the run, when the focus moved: the region under the
// new focus is stacked again frame by frame from the frames the stack used, and the finished
// stack's own pixels give the final step's close-up. One re-making at a time: a newer one
// cancels the older, and only the current one clears the busy flag.
#include <filesystem>
#include <memory>
#include <optional>

#include <QtConcurrent/QtConcurrent>

#include "core/Error.h"
#include "frames/FitsReader.h"
#include "engine/stacking/BuildUpDisplay.h"
#include "engine/stacking/BuildUpRegion.h"
#include "app/stacking/StackDialogViewModel.h"
#include "app/stacking/StackingSession.h"
#include "app/stacking/StackingViewModel.h"
#include "app/stacking/StackingWindow.h"
#include "shell/WorkerFailure.h"

namespace halvora::app {

namespace fs = std::filesystem;
using namespace engine::stacking;

namespace {

struct RemadeCrops {
    std::vector<std::vector<Half>> Frames;
    std::optional<std::vector<Half>> Final;
};

// The finished stack's pixels inside the box, a quarter of the value as half floats, planes in
// turn and rows top-down (the file stores rows bottom-up); a 0 (no frame covered it) becomes the
// plane's sky.
std::vector<Half> FinalCrop(const engine::FitsImage& image, const FocusBox& box, const std::vector<double>& skies) {
    std::vector<const std::vector<float>*> planes;
    if (image.Planes) for (const auto& p : *image.Planes) planes.push_back(&p);
    else planes.push_back(&image.Pixels);
    std::vector<Half> out(planes.size() * size_t(box.Width) * size_t(box.Height), Half(0.0f));
    for (size_t p = 0; p < planes.size(); ++p) {
        const std::vector<float>& plane = *planes[p];
        const double sky = p < skies.size() ? skies[p] : (skies.empty() ? 0.0 : skies.front());
        for (int j = 0; j < box.Height; ++j) {
            const int row = image.Height - j - box.Y - 1;
            if (row < 0 || row >= image.Height) continue;
            for (int t = 0; t < box.Width; ++t) {
                const int column = box.X + t;
                if (column < 0 || column >= image.Width) continue;
                double value = plane[size_t(row) * size_t(image.Width) + size_t(column)];
                if (value == 0) value = sky;
                out[p * size_t(box.Width) * size_t(box.Height) + size_t(j) * size_t(box.Width) + size_t(t)] =
                    Half(float(value * 0.25));
            }
        }
    }
    return out;
}

}  // namespace

bool StackingViewModel::CropsAtFocus() const {
    const auto& steps = session_->Display.Steps();
    if (steps.empty()) return true;
    const FocusBox box = BuildUpDisplay::FocusRect(steps.back(), *session_->Display.Focus());
    for (const auto& step : steps)
        if (step.CropX != box.X || step.CropY != box.Y) return false;
    return true;
}

Async StackingViewModel::RemakeCropsAsync() {
    StackingSession& s = *session_;
    StackDialogViewModel& d = *StackDialog();
    const auto& steps = s.Display.Steps();
    if (steps.empty() || s.Region.Frames.empty()) co_return;
    const FocusBox box = BuildUpDisplay::FocusRect(steps.back(), *s.Display.Focus());
    if (CropsAtFocus()) {
        ShowStep(d.ShownStep());
        co_return;
    }
    if (s.RemakeCancel) s.RemakeCancel->request_stop();
    const auto source = std::make_shared<std::stop_source>();
    s.RemakeCancel = source;
    d.SetIsRemakingCrop(true);
    d.SetBuildUpText(QStringLiteral("Re-making the detail for this area\u2026"));

    const RegionInputs region = s.Region;
    const int sensorHeight = steps.front().SensorHeight;
    bool anyFinal = false;
    for (const auto& step : steps) anyFinal |= step.Final;
    const std::stop_token token = source->get_token();
    QFuture<RemadeCrops> remaking = QtConcurrent::run([region, box, sensorHeight, anyFinal, token] {
        std::optional<CalibrationMasters> masters;
        const bool anyMaster = !region.Dark.empty() || !region.Bias.empty() || !region.Flat.empty() || !region.DarkFlat.empty();
        if (anyMaster)
            masters = CalibrationMasters::Load(region.Dark, region.Bias, region.Flat, region.Exposure, region.DarkFlat);
        RemadeCrops out;
        out.Frames = BuildUpRegion::Crops(region.Frames, masters ? &*masters : nullptr, region.Layout, box.X, box.Y,
                                          box.Width, box.Height, sensorHeight, region.Skies, {}, token,
                                          region.FullResolution);
        std::error_code ec;
        if (anyFinal && !region.StackPath.empty() && fs::exists(region.StackPath, ec))
            out.Final = FinalCrop(engine::FitsReader::Read(region.StackPath), box, region.Skies);
        return out;
    });
    std::optional<RemadeCrops> remade;
    std::exception_ptr failure;
    try {
        remade = co_await Await(this, remaking);
    } catch (...) {
        failure = std::current_exception();
    }
    if (remade && !source->stop_requested()) {
        size_t next = 0;
        const size_t count = s.Display.Steps().size();
        for (size_t i = 0; i < count; ++i) {
            const BuildUpStep& step = s.Display.Steps()[i];
            std::optional<std::vector<Half>> crop;
            if (step.Final) crop = remade->Final;
            else if (next < remade->Frames.size()) crop = std::move(remade->Frames[next++]);
            if (!crop) continue;
            BuildUpStep copy = step;
            copy.Crop = std::move(*crop);
            copy.CropX = box.X;
            copy.CropY = box.Y;
            copy.CropWidth = box.Width;
            copy.CropHeight = box.Height;
            s.Display.ReplaceStep(i, std::move(copy));
        }
        ShowStep(d.ShownStep());
    } else if (failure && !source->stop_requested()) {
        try {
            std::rethrow_exception(WorkerFailure(failure));
        } catch (const engine::CancelledError&) {
        } catch (const engine::IoError& e) {
            d.SetBuildUpText(QStringLiteral("Could not re-make the detail: ") + QString::fromUtf8(e.what()));
        } catch (const engine::InvalidDataError& e) {
            d.SetBuildUpText(QStringLiteral("Could not re-make the detail: ") + QString::fromUtf8(e.what()));
        } catch (const engine::NotSupportedError& e) {
            d.SetBuildUpText(QStringLiteral("Could not re-make the detail: ") + QString::fromUtf8(e.what()));
        } catch (...) {
            // Any other failure leaves the close-ups where they were: the shown step comes back
            // with its own line instead of the re-making one.
            ShowStep(d.ShownStep());
        }
    }
    if (s.RemakeCancel == source) {
        s.RemakeCancel.reset();
        d.SetIsRemakingCrop(false);
    }
}

}  // namespace halvora::app
