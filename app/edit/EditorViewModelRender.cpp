// The render loop, the before/after comparison and the pixel read-out.
#include <QFutureWatcher>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <exception>

#include "core/Error.h"
#include "core/NumberFormat.h"
#include "app/edit/EditorBackground.h"
#include "app/edit/EditorViewModel.h"
#include "shell/NightVision.h"
#include "shell/UiGuard.h"

namespace halvora::app {

using engine::PreviewImage;
using engine::edit::EditPipeline;

namespace {

// An exception_ptr cannot be looked into directly; rethrowing it is the way to reach its type and
// text.
QString MessageOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Tells a render that was stopped on purpose from one that failed. PreviewPass needs this, as only
// the second is reported to the user.
bool IsCancelled(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const engine::CancelledError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// All that one preview pass makes off the UI thread. Image keeps the picture's own colours for the
// pixel read-out, while Bitmap has been through the night vision mapping for the screen.
struct PreviewResult {
    PreviewImage Image;
    std::array<QList<int>, 4> Histograms;
    QImage Bitmap;
};

struct CropResult {
    PreviewImage Image;
    QImage Bitmap;
};

}  // namespace

// Finished futures are dropped on each call, so the list holds little more than the work still
// under way, however many renders there have been.
void EditorViewModel::KeepRunning(QFuture<void> future) {
    running_.erase(std::remove_if(running_.begin(), running_.end(), [](const QFuture<void>& f) { return f.isFinished(); }),
                   running_.end());
    running_.push_back(std::move(future));
}

// Starts the render loop or, if it is running, leaves a note for it. Ten calls during one render
// lead to a single further pass, which draws the newest state.
void EditorViewModel::RequestRender() {
    renderRequested_ = true;
    if (rendering_) return;
    rendering_ = true;
    RenderPass();
}

// Stops the running preview so that a newer look is drawn sooner, but only while the last finished
// one is recent. Under constant changes, as when a slider is dragged, the wait limit is reached
// and one preview may finish. The caller must also request a render, since a stopped pass does not
// ask for one itself.
void EditorViewModel::SupersedePreview() {
    if (previewStop_ && std::chrono::steady_clock::now() - previewShownAt_ < longestPreviewWait_)
        previewStop_->request_stop();
}

void EditorViewModel::RenderFailed(const QString& message) {
    // Without this, RequestRender would take the loop for running and return early from then on.
    rendering_ = false;
    // Every failure is reported: a loop that stops in silence leaves a stale picture on screen.
    SetStatus(QStringLiteral("Could not draw the picture: ") + message, true);
}

// One turn of the loop: the detail crop first if the view needs it, then the whole preview, whose
// end calls this again. The loop stops when no request has come in meanwhile.
void EditorViewModel::RenderPass() {
    if (!renderRequested_) {
        rendering_ = false;
        return;
    }
    // Cleared before the work starts, so a change made during the render sets it again and is not
    // lost.
    renderRequested_ = false;
    if (!NeedsCrop()) {
        PreviewPass();
        return;
    }
    // The window is fixed here and handed to the completion as well, because the view may have
    // moved by the time the crop is ready.
    const QRectF window = CropWindow();
    std::shared_ptr<EditPipeline> pipeline = pipeline_;
    RunInBackground<CropResult>(
        [pipeline, window, gate = renderGate_] {
            if (gate) gate();
            CropResult result;
            result.Image = pipeline->RenderCrop(int32_t(window.x()), int32_t(window.y()), int32_t(window.width()),
                                                int32_t(window.height()));
            result.Bitmap = ToBitmap(result.Image);
            return result;
        },
        [this, window](std::shared_ptr<CropResult> result, std::exception_ptr error) {
            // Between two renders the layers are free: stamp points that waited paint now.
            if (stroke_) FlushStamp();
            if (error) return RenderFailed(MessageOf(error));
            // A crop that a newer request has overtaken, or that the view no longer needs, is not
            // shown.
            if (!renderRequested_ && NeedsCrop()) {
                lastCrop_ = std::move(result->Image);
                SetCrop(result->Bitmap);
                SetCropRect(window);
            }
            // During a brush stroke in a magnified view the preview is skipped, so the next crop
            // comes sooner. If nothing new was asked for, RenderPass just ends the loop.
            if (renderRequested_ || (stroking_ && NeedsCrop())) return RenderPass();
            PreviewPass();
        });
}

void EditorViewModel::PreviewPass() {
    std::shared_ptr<EditPipeline> pipeline = pipeline_;
    auto stop = std::make_shared<std::stop_source>();
    previewStop_ = stop;
    RunInBackground<PreviewResult>(
        [pipeline, gate = renderGate_, token = stop->get_token()] {
            if (gate) gate();
            PreviewResult result;
            result.Image = pipeline->RenderPreview(token);
            result.Histograms = HistogramsOf(result.Image.Bgra);
            result.Bitmap = ToBitmap(result.Image);
            return result;
        },
        [this, stop](std::shared_ptr<PreviewResult> result, std::exception_ptr error) {
            // Cleared only if it is still this pass's own source, so SupersedePreview has nothing
            // to stop once the preview is done.
            if (previewStop_ == stop) previewStop_.reset();
            if (stroke_) FlushStamp();
            // Stopped for a newer look, which the loop renders next.
            if (error && stop->stop_requested() && IsCancelled(error)) return RenderPass();
            if (error) return RenderFailed(MessageOf(error));
            // SupersedePreview measures its wait from here. Stopped passes do not reach this line,
            // so they do not extend the wait.
            previewShownAt_ = std::chrono::steady_clock::now();
            ++previewPasses_;
            histograms_.assign(result->Histograms.begin(), result->Histograms.end());
            // The channel indexes the order HistogramsOf uses: luminance, red, green, blue.
            SetHistogram(histograms_[size_t(std::clamp(CurveChannel_, 0, 3))]);
            lastPreview_ = std::move(result->Image);
            SetPreview(result->Bitmap);
            // The pointer may be resting while the picture under it has changed, so its read-out
            // is renewed.
            if (pointer_) ShowPixel(pointer_->x(), pointer_->y());
            RenderPass();
        });
}

// Waits for the view to come to rest before rendering. Each call raises the generation and a timer
// acts only if its number is still current: of three quick changes only the third renders.
void EditorViewModel::ViewChanged(double x, double y, double width, double height, double scale) {
    viewArea_ = QRectF(x, y, width, height);
    viewScale_ = scale;
    const int generation = ++viewGeneration_;
    QPointer<EditorViewModel> self(this);
    QTimer::singleShot(viewDelayMs_, this, [self, generation] {
        if (self && self->viewGeneration_ == generation) self->RequestRender();
    });
    // The old detail is taken away at once and not after the delay, leaving the preview alone on
    // screen.
    if (!NeedsCrop()) {
        SetCrop(Bitmap());
        SetCropRect(QRectF());
    }
}

// The crop pays off only when the preview is magnified and the visible area is not too large. With
// a binning of 2, the scale must be above 0.8.
bool EditorViewModel::NeedsCrop() const {
    const auto sky = pipeline_->SkyLayer();
    return viewArea_.width() > 0 && viewScale_ * sky->Binning() > 1.6 &&
           viewArea_.width() * viewArea_.height() <= 5'800'000;
}

QRectF EditorViewModel::CropWindow() const {
    const double w0 = viewArea_.width(), h0 = viewArea_.height();
    // A margin of 15 percent on each side leaves room for small pans. A view of 1000 by 800 at
    // (500, 400) grows to 1300 by 1040 at (350, 280), then is cut to the picture.
    QRectF grown(viewArea_.x() - 0.15 * w0, viewArea_.y() - 0.15 * h0, 1.3 * w0, 1.3 * h0);
    QRectF area = grown.intersected(QRectF(0, 0, ImageWidth_, ImageHeight_));
    if (area.isEmpty()) return QRectF(0, 0, 0, 0);
    double x = area.x(), y = area.y(), w = area.width(), h = area.height();
    // Shrinks about the centre and keeps the proportions. 4000 by 2000 is 8 million pixels, so f
    // is about 0.79 and the window becomes about 3162 by 1581, with x moved in by 419.
    if (w * h > 5'000'000) {
        const double f = std::sqrt(5'000'000 / (w * h));
        x += w * (1 - f) / 2;
        y += h * (1 - f) / 2;
        w *= f;
        h *= f;
    }
    // At least 16 pixels a side, but never past the picture: the detail is drawn over exactly this
    // rectangle, so it must be the one the pipeline renders (a tiny picture's window is all of it).
    const double W = ImageWidth_, H = ImageHeight_;
    w = std::min(std::max(std::floor(w), 16.0), W);
    h = std::min(std::max(std::floor(h), 16.0), H);
    // Moves the window back inside after the minimum size has widened it: at x 995 in a picture
    // 1000 wide, a window of 16 starts at 984.
    x = std::clamp(std::floor(x), 0.0, W - w);
    y = std::clamp(std::floor(y), 0.0, H - h);
    return QRectF(x, y, w, h);
}

std::array<QList<int>, 4> EditorViewModel::HistogramsOf(const std::vector<uint8_t>& bgra) {
    std::array<QList<int>, 4> bins;
    for (auto& b : bins) b = QList<int>(256, 0);
    const size_t pixels = bgra.size() / 4;
    // Large pictures are sampled: 2 million pixels give a step of 5. Below 800,000 the step is 1
    // and each pixel counts.
    const size_t step = std::max<size_t>(1, pixels / 400'000);
    int* lum = bins[0].data();
    int* red = bins[1].data();
    int* green = bins[2].data();
    int* blue = bins[3].data();
    for (size_t p = 0; p < pixels; p += step) {
        const uint8_t b = bgra[p * 4], g = bgra[p * 4 + 1], r = bgra[p * 4 + 2];
        ++red[r];
        ++green[g];
        ++blue[b];
        // The weights add up to 1, so the index stays within the 256 bins. Red 100, green 50 and
        // blue 200 give 71.46, which counts in bin 71.
        ++lum[int(0.2126 * r + 0.7152 * g + 0.0722 * b)];
    }
    return bins;
}

QImage EditorViewModel::ToBitmap(const PreviewImage& preview) {
    QImage bitmap(preview.Width, preview.Height, QImage::Format_RGB32);
    if (bitmap.isNull()) throw std::bad_alloc();
    // Declared here so that it outlives bytes, which may refer to it.
    std::vector<uint8_t> storage;
    const std::vector<uint8_t>& bytes = NightVision::MapBgra(preview.Bgra, storage);
    const size_t row = size_t(preview.Width) * 4;
    // Checked before the rows are copied, since memcpy would otherwise read past the end of the
    // buffer.
    if (bytes.size() < row * size_t(preview.Height)) throw std::invalid_argument("The preview is smaller than its size.");
    bitmap.setDotsPerMeterX(3780);  // 96 dots per inch
    bitmap.setDotsPerMeterY(3780);
    for (int y = 0; y < preview.Height; ++y) std::memcpy(bitmap.scanLine(y), bytes.data() + row * size_t(y), row);
    return bitmap;
}

// ---- Comparison ---------------------------------------------------------------------------

void EditorViewModel::OnComparingChanged() {
    if (!ComparingOriginal_) return;
    if (!CanCompare()) {
        ComparingOriginal_ = false;
        return;
    }
    // The earlier picture is kept between comparisons and drawn anew only if there is none yet or
    // the stars have been shown or hidden since.
    if (before_.isNull() || beforeWithoutStars_ != !ShowStars_) RenderBefore();
}

void EditorViewModel::RefreshCompare() {
    NotifyDerived();
    if (ComparingOriginal_ && !CanCompare())
        SetComparingOriginal(false);
    else if (ComparingOriginal_ && beforeWithoutStars_ != !ShowStars_)
        RenderBefore();
}

// Renders the opening step in a pipeline of its own, so the one being edited is left alone. The
// noise references come from the live pipeline, so both pictures are judged by the same ones.
void EditorViewModel::RenderBefore() {
    const StatePtr opening = OpeningStep();
    if (!opening || !opening->Picture) return;
    const int generation = ++beforeGeneration_;
    const bool withoutStars = !ShowStars_;
    auto compare = std::make_shared<EditPipeline>(opening->Picture);
    compare->SetFitFullResolution(source_.FitFullResolution);
    compare->SetSkyNoiseReference(pipeline_->SkyNoiseReference());
    compare->SetSkyNoiseReferencePeak(pipeline_->SkyNoiseReferencePeak());
    compare->SetSkyLayerLook(opening->StepLooks[0]);
    compare->SetStarsLayerLook(opening->StepLooks[1]);
    compare->SetHideStars(withoutStars);
    if (opening->Stars) compare->SetStars(opening->Stars);
    RunInBackground<QImage>([compare] { return ToBitmap(compare->RenderPreview()); },
                            [this, generation, withoutStars](std::shared_ptr<QImage> bitmap, std::exception_ptr error) {
                                // A result overtaken by a later call is dropped, so a slow render
                                // cannot replace a newer one. After an error the previous picture
                                // stays.
                                if (error || generation != beforeGeneration_) return;
                                before_ = std::move(*bitmap);
                                beforeWithoutStars_ = withoutStars;
                                NotifyDerived();
                            });
}

// ---- Pixel read-out -----------------------------------------------------------------------

void EditorViewModel::PointerOver(const QVariant& point) {
    // An invalid value or one that is no point means the pointer has left, which clears the
    // read-out.
    if (point.canConvert<QPointF>() && point.isValid())
        PointerOver(std::optional<QPointF>(point.toPointF()));
    else
        PointerOver(std::optional<QPointF>());
}

void EditorViewModel::PointerOver(std::optional<QPointF> point) {
    pointer_ = point;
    if (point)
        ShowPixel(point->x(), point->y());
    else
        SetPixelInfo(QString());
}

EditorViewModel::Shown EditorViewModel::ShownAt(double x, double y) const {
    const PreviewImage* source = nullptr;
    double sx = 0, sy = 0;
    // The crop lies over the preview, so inside its rectangle it is what the user sees and is read
    // first.
    if (!Crop_.IsNull() && lastCrop_ && CropRect_.width() > 0 && x >= CropRect_.left() && x <= CropRect_.right() &&
        y >= CropRect_.top() && y <= CropRect_.bottom()) {
        source = &*lastCrop_;
        sx = (x - CropRect_.x()) * source->Width / CropRect_.width();
        sy = (y - CropRect_.y()) * source->Height / CropRect_.height();
    } else if (lastPreview_ && ImageWidth_ > 0 && ImageHeight_ > 0) {
        source = &*lastPreview_;
        sx = x * source->Width / ImageWidth_;
        sy = y * source->Height / ImageHeight_;
    } else {
        return {};
    }
    // The right and bottom edges count as inside, so a position there lands one past the end: 400
    // in a source 400 wide becomes column 399.
    const int column = std::clamp(int(sx), 0, std::max(0, source->Width - 1));
    const int row = std::clamp(int(sy), 0, std::max(0, source->Height - 1));
    const size_t i = (size_t(row) * size_t(source->Width) + size_t(column)) * 4;
    if (source->Bgra.size() < i + 3) return {};
    return {true, source->Bgra[i + 2], source->Bgra[i + 1], source->Bgra[i]};
}

// Picks the decimals so that values up to the peak show about five digits, with one place to spare
// in the width. A peak of 300 has 3 digits before the point, giving "0.00" and width 7; 65535 has
// 5, giving "0" and width 6. A peak below 1 or not finite counts as one digit.
EditorViewModel::LinearFormatting EditorViewModel::LinearFormat(double peak) {
    const int a = !std::isfinite(peak) || peak < 1 ? 1 : int(std::floor(std::log10(peak))) + 1;
    const int b = std::max(0, 5 - a);
    if (b == 0) return {QStringLiteral("0"), a + 1};
    return {QStringLiteral("0.") + QString(b, u'0'), a + b + 2};
}

void EditorViewModel::ShowPixel(double x, double y) {
    using engine::core::FormatCulture;
    using engine::core::NumberFormat;
    const int X = int(x), Y = int(y);
    const QString separator = QStringLiteral("   \u00B7   ");
    // Padded to the digits of the picture's size, so the text does not jump about as the pointer
    // moves.
    QString text = QStringLiteral("X ") + QString::number(X).rightJustified(QString::number(ImageWidth_).size()) +
                   QStringLiteral("  Y ") + QString::number(Y).rightJustified(QString::number(ImageHeight_).size());
    const Shown shown = ShownAt(x, y);
    // Writes a screen value as a fraction and as the byte itself: 51 becomes "0.200 ( 51)".
    auto s = [](int v) {
        return QString::fromStdString(NumberFormat::Format(v / 255.0, "0.000", FormatCulture::Invariant())) + QStringLiteral(" (") +
               QString::number(v).rightJustified(3) + u')';
    };
    const bool colour = pipeline_->Channels() == 3;
    if (shown.Found) {
        if (colour)
            text += separator + QStringLiteral("shown  R ") + s(shown.Red) + QStringLiteral("  G ") + s(shown.Green) + QStringLiteral("  B ") + s(shown.Blue);
        else
            text += separator + QStringLiteral("shown  ") + s(shown.Red);
    }
    const bool hasStars = pipeline_->StarsLayer() != nullptr;
    struct LayerRow {
        bool Stars;
        QString Label;
    };
    std::vector<LayerRow> rows{{false, hasStars ? QStringLiteral("linear picture") : QStringLiteral("linear")}};
    if (hasStars && ShowStars_) rows.push_back({true, QStringLiteral("linear stars")});
    // Linear values come from the layers, not from the rendered picture, so the looks do not alter
    // them. Each layer is formatted by its own peak, and one without a value at this point is
    // passed over.
    for (const LayerRow& layerRow : rows) {
        const auto values = pipeline_->LinearAt(layerRow.Stars, X, Y);
        if (!values) continue;
        const auto layer = layerRow.Stars ? pipeline_->StarsLayer() : pipeline_->SkyLayer();
        const LinearFormatting format = LinearFormat(layer->Peak());
        const std::string pattern = format.Format.toStdString();
        auto f = [&](float v) {
            return QString::fromStdString(NumberFormat::Format(v, pattern, FormatCulture::Invariant()))
                .rightJustified(format.Width);
        };
        if (values->size() == 3)
            text += separator + layerRow.Label + QStringLiteral("  R ") + f((*values)[0]) + QStringLiteral("  G ") + f((*values)[1]) + QStringLiteral("  B ") +
                    f((*values)[2]);
        else if (!values->empty())
            text += separator + layerRow.Label + QStringLiteral("  ") + f((*values)[0]);
    }
    SetPixelInfo(text);
}

}  // namespace halvora::app
