// The mosaic view model: per-panel trims with their real-time preview, the full-resolution
// recomposition and the full-resolution crops of a zoomed-in preview.
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "app/mosaic/MosaicViewModel.h"
#include "core/Error.h"
#include "core/InvalidOperationError.h"
#include "engine/edit/EditPipeline.h"
#include "frames/ScratchBuffers.h"
#include "shell/UiContinuation.h"

namespace halvora::app {

namespace {

using engine::stacking::MosaicPanel;
using engine::stacking::MosaicStitcher;
using engine::stacking::WarpedPanel;

// Keeps one decimal: 12.34 becomes 123.4, then 123, then 12.3. Under the default rounding mode a
// tie goes to the even neighbour, so 0.25 gives 0.2.
double Round1(double v) { return std::nearbyint(v * 10) / 10; }

// A copy of a panel's trims and identity for a worker; nothing else of the panel is read there.
std::shared_ptr<MosaicPanel> Snapshot(const std::shared_ptr<MosaicPanel>& panel) {
    return panel ? std::make_shared<MosaicPanel>(*panel) : nullptr;
}

}  // namespace

// Copies the pixels, so the caller's image stays usable; the overload below takes over the buffer
// of an image that is no longer needed.
Bitmap MosaicViewModel::BitmapOf(const engine::PreviewImage& image) {
    // Widening to size_t before multiplying keeps large sizes from overflowing 32 bits. At four
    // bytes a pixel, 100 x 50 needs at least 20000 bytes; a shorter buffer gives a null bitmap
    // instead of a read past its end.
    if (image.Width <= 0 || image.Height <= 0 || image.Bgra.size() < size_t(image.Width) * size_t(image.Height) * 4)
        return Bitmap();
    QImage out(image.Width, image.Height, QImage::Format_ARGB32);
    out.setDotsPerMeterX(3780);  // 96 dpi
    out.setDotsPerMeterY(3780);
    // The source rows are packed at Width * 4 bytes, while scanLine lets the image's own stride
    // decide where each target row starts.
    for (int32_t y = 0; y < image.Height; ++y)
        std::memcpy(out.scanLine(y), image.Bgra.data() + size_t(y) * size_t(image.Width) * 4, size_t(image.Width) * 4);
    return Bitmap(out);
}

Bitmap MosaicViewModel::BitmapOf(engine::PreviewImage&& image) {
    if (image.Width <= 0 || image.Height <= 0 || image.Bgra.size() < size_t(image.Width) * size_t(image.Height) * 4)
        return Bitmap();
    // The picture wraps the rendered bytes (BGRA is ARGB32 in memory order) instead of copying them,
    // and hands them back for the next render when it goes.
    auto* bytes = new std::vector<uint8_t>(std::move(image.Bgra));
    // The vector is on the heap because the image outlives this call. Qt runs the cleanup function
    // when the last image sharing the buffer goes, on whichever thread that happens.
    QImage out(
        bytes->data(), image.Width, image.Height, qsizetype(image.Width) * 4, QImage::Format_ARGB32,
        [](void* p) {
            auto* owned = static_cast<std::vector<uint8_t>*>(p);
            // The contents move to the pool first; the delete then frees only the emptied vector
            // object.
            engine::ScratchBuffers::ReturnBytes(std::move(*owned));
            delete owned;
        },
        bytes);
    out.setDotsPerMeterX(3780);  // 96 dpi
    out.setDotsPerMeterY(3780);
    return Bitmap(out);
}

// While loadingTrims_ is set, UpdateSelectedPanelTrim returns at once. Otherwise filling the
// sliders could write rounded values back: a trim of 0.1234 shows as 12.3 and would return as
// 0.123.
void MosaicViewModel::LoadSelectedPanelTrim(MosaicPanelItem* item) {
    loadingTrims_ = true;
    try {
        const auto panel = item ? item->Panel() : nullptr;
        SetPanelBrightness(panel ? Round1(panel->Brightness * 100) : 0);
        SetPanelContrast(panel ? Round1(panel->Contrast * 100) : 0);
        SetPanelBackground(panel ? Round1(panel->Background * 100) : 0);
        SetPanelTiltY(panel ? Round1(panel->TiltY * 100) : 0);
        SetPanelTiltX(panel ? Round1(panel->TiltX * 100) : 0);
        SetPanelRedCyan(panel ? Round1(panel->RedCyan * 100) : 0);
        SetPanelBlueYellow(panel ? Round1(panel->BlueYellow * 100) : 0);
        // Saturation is a factor, so its neutral slider value is 100 rather than 0, and it is
        // rounded to whole percents.
        SetPanelSaturation(panel ? std::nearbyint(panel->Saturation * 100) : 100);
    } catch (...) {
        // The flag has to drop on a throw too, or every later slider change would be ignored.
        loadingTrims_ = false;
        throw;
    }
    loadingTrims_ = false;
    RefreshDerived();
}

void MosaicViewModel::UpdateSelectedPanelTrim() {
    if (loadingTrims_ || !selectedPanel_ || !selectedPanel_->Panel()) return;
    if (ShowPanelOutline_) SetShowPanelOutline(false);
    // Written on the UI thread into the UI's own panel; workers compose from copies.
    MosaicPanel& p = *selectedPanel_->Panel();
    // Sliders count in hundredths: 35 is stored as 0.35, and 200 would be 2.0 and is held at 1.5.
    // The two colour trims stop at 0.8 either way, and saturation stays between 0.1 and 2.5, so it
    // never reaches zero.
    p.Brightness = std::clamp(PanelBrightness_ / 100, -1.5, 1.5);
    p.Contrast = std::clamp(PanelContrast_ / 100, -1.5, 1.5);
    p.Background = std::clamp(PanelBackground_ / 100, -1.5, 1.5);
    p.TiltY = std::clamp(PanelTiltY_ / 100, -1.5, 1.5);
    p.TiltX = std::clamp(PanelTiltX_ / 100, -1.5, 1.5);
    p.RedCyan = std::clamp(PanelRedCyan_ / 100, -0.8, 0.8);
    p.BlueYellow = std::clamp(PanelBlueYellow_ / 100, -0.8, 0.8);
    p.Saturation = std::clamp(PanelSaturation_ / 100, 0.1, 2.5);
    RefreshDerived();
    ScheduleRealtimePanelPreview();
}

// The panel is reset first and the sliders are then read back from it. That load suppresses
// UpdateSelectedPanelTrim, so the preview has to be scheduled here explicitly.
void MosaicViewModel::ResetSelectedPanelTrim() {
    if (!selectedPanel_ || !selectedPanel_->Panel()) return;
    selectedPanel_->Panel()->ResetTrim();
    LoadSelectedPanelTrim(selectedPanel_);
    ScheduleRealtimePanelPreview();
}

void MosaicViewModel::ScheduleRealtimePanelPreview() {
    if (!previewCache_ || !result_) return;
    fullResOutOfDate_ = true;
    // EnsureFullResolutionTrimAppliedAsync compares this count before and after its work to notice
    // trims that changed meanwhile.
    ++trimGeneration_;
    RenderRealtimePanelPreviewAsync();
}

// Runs on a pool thread and takes all its input from the arguments, never from the view model's
// members, which the UI thread may be changing.
Bitmap MosaicViewModel::ComposeRealtimePreview(const MosaicStitcher::BinnedMosaicPreviewCache& cache, bool multiBand) {
    auto planes = MosaicStitcher::ComposeBinnedPreviewPlanes(cache, multiBand);
    engine::edit::LayerPlanes shared;
    // The blended planes live for this one render; their arrays go back for the next change.
    for (auto& p : planes) shared.push_back(engine::ScratchBuffers::Adopt(std::move(p)));
    // No further binning, and the stretch of the stitched mosaic: trims show as real changes.
    auto layer = std::make_shared<engine::edit::EditLayer>(std::move(shared), cache.BinnedWidth, cache.BinnedHeight,
                                                           cache.BinnedWidth, false);
    engine::edit::EditPipeline pipeline(layer);
    // The first sky fit is also the one EnsureFullResolutionTrimAppliedAsync hands to its render,
    // so both pictures take their stretch from the same source.
    if (!cache.SkyFits.empty()) pipeline.SetPinnedSkyFit(cache.SkyFits.front());
    return BitmapOf(pipeline.RenderPreview());
}

// Gives each binned panel a fresh private copy of its trims, so the sliders can go on writing the
// UI's panels while the worker composes.
void MosaicViewModel::RefreshWorkerSnapshots() {
    if (!previewCache_ || !result_) return;
    // Only while no preview composes: the cache's sources are read by that worker alone.
    auto& binned = previewCache_->Panels;
    for (size_t k = 0; k < binned.size(); ++k) {
        auto& b = binned[k];
        if (!b.Source) continue;
        // The UI's own panel at the same index holds the current trims. Without one, the copy is
        // made from the panel already attached to the source, which after an earlier refresh is
        // itself a snapshot.
        std::shared_ptr<MosaicPanel> original =
            k < warpedOriginals_.size() && warpedOriginals_[k] ? warpedOriginals_[k] : b.Source->Panel;
        // The proxy carries only the members assigned here; everything else in it keeps its
        // default. A later refresh reads these values from the proxy again, so a member that
        // composing needs must be copied here.
        auto proxy = std::make_shared<WarpedPanel>();
        proxy->Panel = Snapshot(original);
        proxy->SkyLevel = b.Source->SkyLevel;
        proxy->SkySpread = b.Source->SkySpread;
        proxy->X0 = b.Source->X0;
        proxy->Y0 = b.Source->Y0;
        proxy->Width = b.Source->Width;
        proxy->Height = b.Source->Height;
        b.Source = proxy;
    }
}

// At most one preview render runs at a time, and requests made meanwhile collapse into one flag.
// Five slider moves during a render cause one further render, which uses the last values.
void MosaicViewModel::RenderRealtimePanelPreviewAsync() {
    if (renderRunning_) {
        renderPending_ = true;
        return;
    }
    renderRunning_ = true;
    StartRealtimeRender();
}

// Expects renderRunning_ to be set already, and clears it itself when there is nothing to render.
void MosaicViewModel::StartRealtimeRender() {
    renderPending_ = false;
    if (!previewCache_) {
        renderRunning_ = false;
        return;
    }
    // Both paths to this point guarantee that no worker is reading the cache: either none was
    // running or the last one has just finished.
    RefreshWorkerSnapshots();
    // The shared pointer keeps this cache alive for the worker even if previewCache_ is replaced,
    // and the blend choice is read here on the UI thread.
    const auto cache = previewCache_;
    const bool multiBand = MultiBandBlend_;
    ++realtimeRenders_;
    QFuture<Bitmap> future = QtConcurrent::run([cache, multiBand] { return ComposeRealtimePreview(*cache, multiBand); });
    renders_.removeIf([](const QFuture<void>& f) { return f.isFinished(); });
    renders_.push_back(QFuture<void>(future));
    (void)ThenOnUi(future, this, [this](QFuture<Bitmap> rendered) {
        Bitmap bitmap;
        bool ok = true;
        try {
            // An exception thrown in the worker comes out again at this call.
            bitmap = rendered.result();
        } catch (...) {
            ok = false;  // the earlier preview stays; the next change renders again
        }
        // A picture overtaken by a newer change is dropped, since the render started below will
        // replace it.
        if (ok && !renderPending_ && !bitmap.IsNull()) {
            SetPreviewBitmap(bitmap);
            SetViewingLayout(false);
        }
        // renderRunning_ stays set from one render to the next in the chain, so no request in
        // between can start a second worker.
        if (renderPending_) StartRealtimeRender();
        else renderRunning_ = false;
    });
}

// Gives back a finished future when nothing is out of date, so callers can chain on it without
// asking first.
QFuture<void> MosaicViewModel::EnsureFullResolutionTrimAppliedAsync() {
    if (!fullResOutOfDate_ || !result_ || result_->WarpedPanels.empty()) return QtFuture::makeReadyFuture();
    return RunJobAsync(QStringLiteral("Applying panel adjustments to full-resolution mosaic"), [this](JobContext& ctx) {
        ctx.Text("Recomposing full-resolution mosaic with your panel adjustments…");
        std::shared_ptr<const Result> result;
        bool multiBand = true, flatten = true;
        std::optional<engine::Stretch::Curve> stretch;
        int generation = 0;
        // The lambda fills locals by reference that are read right afterwards, so this relies on
        // OnUi returning only once it has run. Result, options, trim count and trim copies are all
        // taken in one UI step and therefore belong together.
        ctx.OnUi([&] {
            result = result_;
            multiBand = MultiBandBlend_;
            flatten = FlattenPanelsFirst_;
            if (previewCache_ && !previewCache_->SkyFits.empty()) stretch = previewCache_->SkyFits.front();
            generation = trimGeneration_;
            // The warped panels get copies of the trims as they are now: the sliders write the
            // UI's panels while this job composes.
            for (size_t k = 0; k < result_->WarpedPanels.size(); ++k) {
                auto& w = result_->WarpedPanels[k];
                if (!w) continue;
                w->Panel = Snapshot(k < warpedOriginals_.size() && warpedOriginals_[k] ? warpedOriginals_[k] : w->Panel);
            }
        });
        if (!result) return;
        auto planes = MosaicStitcher::RecomposeFromWarped(result->WarpedPanels, result->Width, result->Height, multiBand,
                                                          flatten, ctx.Stop);
        // Stopping here leaves the current result and the out-of-date mark as they were, because
        // both change only in the UI step below.
        ctx.ThrowIfStopped();
        const RenderedPreview preview = RenderPreviewBitmap(planes, result->Width, result->Height, stretch);
        ctx.OnUi([&] {
            // If the count was 7 at the snapshot and a slider has since made it 8, the mark stays
            // and the next call composes again.
            if (generation == trimGeneration_) fullResOutOfDate_ = false;
            previewPipeline_ = preview.Pipeline;
            // A new Result is published instead of changing the planes of the old one, which
            // others may still hold. The planes can be moved because the preview has already been
            // rendered from them.
            auto next = std::make_shared<Result>();
            next->Planes = std::move(planes);
            next->Width = result->Width;
            next->Height = result->Height;
            next->Plate = result->Plate;
            next->Layout = result->Layout;
            next->Summary = result->Summary;
            next->WarpedPanels = result->WarpedPanels;
            next->Notes = result->Notes;
            SetResult(next);
            const Bitmap bitmap = preview.Picture;
            // Queued, so the bitmap changes only after this step has finished with the new result
            // and pipeline in place.
            QMetaObject::invokeMethod(this, [this, bitmap] { SetPreviewBitmap(bitmap); }, Qt::QueuedConnection);
        });
    });
}

// A crop belongs to the preview it was cut for, so a new bitmap clears it. A null bitmap drops the
// pipeline as well, which makes NeedsCrop false.
void MosaicViewModel::OnPreviewBitmapChanged() {
    SetPreviewCrop(Bitmap());
    SetPreviewCropRect(QRectF());
    if (PreviewBitmap_.IsNull()) previewPipeline_.reset();
}

// Crops

bool MosaicViewModel::NeedsCrop() const {
    if (!previewPipeline_ || PreviewBitmap_.IsNull() || !result_ || result_->Width <= 0 || viewRect_.width() <= 0)
        return false;
    // With a mosaic 12000 wide and a preview 3000 wide, zoom 0.25 gives 1.0 and the preview is
    // enough; zoom 0.5 gives 2.0 and a crop is wanted. The switch lies at 0.3.
    return viewZoom_ * result_->Width / PreviewBitmap_.Width() > 1.2;
}

QRect MosaicViewModel::CropWindow() const {
    const double W = result_ ? result_->Width : 0, H = result_ ? result_->Height : 0;
    // A margin of 15% on each side allows for small pans: a view from 1000 to 1800 grows to 880 to
    // 1920 before it is cut to the mosaic.
    const QRectF grown(viewRect_.x() - 0.15 * viewRect_.width(), viewRect_.y() - 0.15 * viewRect_.height(),
                       1.3 * viewRect_.width(), 1.3 * viewRect_.height());
    QRectF r = grown.intersected(QRectF(0, 0, W, H));
    const double area = r.width() * r.height();
    // Caps the crop at four million pixels around the same centre and in the same proportions.
    // 4000 x 2500 is ten million, so f is about 0.632 and the window becomes 2529 x 1581.
    if (area > 4000000) {
        const double f = std::sqrt(4000000 / area);
        const QPointF c = r.center();
        r = QRectF(c.x() - r.width() * f / 2, c.y() - r.height() * f / 2, r.width() * f, r.height() * f);
    }
    return QRect(int(std::floor(r.x())), int(std::floor(r.y())), std::max(16, int(std::floor(r.width()))),
                 std::max(16, int(std::floor(r.height()))));
}

void MosaicViewModel::PreviewViewChanged(double x, double y, double width, double height, double zoom) {
    viewRect_ = QRectF(x, y, width, height);
    viewZoom_ = zoom;
    // A timer queued earlier still fires, but StartCropRender asks NeedsCrop again and stops
    // there.
    if (!NeedsCrop()) {
        SetPreviewCrop(Bitmap());
        SetPreviewCropRect(QRectF());
        return;
    }
    // Only the latest view change renders: if changes 5, 6 and 7 arrive within the delay, the
    // calls for 5 and 6 find the count at 7 and do nothing.
    const int generation = ++cropGeneration_;
    QPointer<MosaicViewModel> self(this);
    auto fire = [self, generation] {
        if (self && generation == self->cropGeneration_) self->RenderCropAsync();
    };
    if (cropScheduler_) cropScheduler_(fire);
    else QTimer::singleShot(120, this, fire);
}

// Requests collapse as in RenderRealtimePanelPreviewAsync, with a running and a pending flag of
// their own.
void MosaicViewModel::RenderCropAsync() {
    if (cropRunning_) {
        cropPending_ = true;
        return;
    }
    cropRunning_ = true;
    StartCropRender();
}

void MosaicViewModel::StartCropRender() {
    cropPending_ = false;
    // This copy keeps the pipeline alive for the worker and lets the continuation tell whether it
    // is still the current one.
    const auto pipeline = previewPipeline_;
    if (!pipeline || !NeedsCrop()) {
        cropRunning_ = false;
        return;
    }
    const QRect window = CropWindow();
    ++cropRenders_;
    struct Crop {
        Bitmap Picture;
        QString Problem;
    };
    QFuture<Crop> future = QtConcurrent::run([pipeline, window] {
        Crop crop;
        try {
            crop.Picture = BitmapOf(pipeline->RenderCrop(window.x(), window.y(), window.width(), window.height()));
        } catch (const engine::InvalidOperationError& e) {
            crop.Problem = QString::fromUtf8(e.what());
        } catch (const engine::ArgumentError& e) {
            crop.Problem = QString::fromUtf8(e.what());
        } catch (const std::bad_alloc&) {
            crop.Problem = QStringLiteral("not enough memory.");
        } catch (...) {
        }
        // After an exception of another type both fields are empty, and the earlier crop simply
        // stays.
        return crop;
    });
    renders_.removeIf([](const QFuture<void>& f) { return f.isFinished(); });
    renders_.push_back(QFuture<void>(future));
    // The work catches what it throws, so the continuation always runs.
    (void)ThenOnUi(future, this, [this, pipeline, window](const Crop& crop) {
        // A crop is shown only if no newer request waits and the pipeline is unchanged; after a
        // recomposition it would still show the old trims.
        if (!crop.Problem.isEmpty()) SetStatus(QStringLiteral("No full-size view: ") + crop.Problem, false);
        else if (!cropPending_ && previewPipeline_ == pipeline && !crop.Picture.IsNull()) {
            SetPreviewCrop(crop.Picture);
            // The size comes from the picture itself, so the rectangle fits what was rendered even
            // if that differs from the requested window.
            SetPreviewCropRect(QRectF(window.x(), window.y(), crop.Picture.Width(), crop.Picture.Height()));
        }
        if (cropPending_) StartCropRender();
        else cropRunning_ = false;
    });
}

}  // namespace halvora::app
