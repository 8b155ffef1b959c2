// The annotate tool's long operations: loading and solving a picture, saving and copying it.
// oneTBB before Qt: Qt's emit macro clashes with a TBB member name.
#include <tbb/parallel_for.h>

#include "annotate/AnnotateViewModel.h"

#include "export/StackImageWriter.h"
#include "pictures/PictureFiles.h"
#include "shell/BackgroundTasks.h"

#include "core/Error.h"
#include "core/InvalidOperationError.h"
#include "engine/edit/EditLayer.h"
#include "engine/edit/EditPipeline.h"
#include "engine/edit/TiffWriter.h"
#include "frames/FitsReader.h"
#include "framing/MitchellResample.h"
#include "shell/UiContinuation.h"

#include <QLocale>
#include <QPromise>
#include <QUrl>
#include <QWindow>

#include <cmath>
#include <numeric>

namespace halvora::app::annotate {

using engine::catalog::SkyAnnotations;
using engine::solve::PlateSolution;
using engine::stacking::StretchedImage;

namespace {

// What a background task brings back: either Value or Failure is set. The exception travels as
// data, so the UI continuation can decide between the status line and the future.
template <typename T>
struct Outcome
{
    std::optional<T> Value;
    std::exception_ptr Failure;
};

// Runs work on the thread pool and catches whatever it throws. The work must return a value, as
// std::optional cannot hold void; that is why the saving task returns true.
template <typename Work>
auto Attempt(Work work)
{
    using T = std::invoke_result_t<Work&>;
    return BackgroundTasks::Run([work = std::move(work)]() mutable {
        Outcome<T> outcome;
        try {
            outcome.Value.emplace(work());
        } catch (...) {
            outcome.Failure = std::current_exception();
        }
        return outcome;
    });
}

// The sentence of a failure of one of the given kinds (out of memory always counts); none for
// any other failure, which passes on to the caller.
template <typename... Kinds>
std::optional<QString> MessageOf(const std::exception_ptr& failure)
{
    // Rethrowing is the way to get at the type inside an exception_ptr. The pointer must not be
    // null, so callers check for a failure first.
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return QStringLiteral("Out of memory.");
    } catch (const std::exception& e) {
        // True when the exception is of one of the Kinds or derived from one, so listing a base
        // class covers its subclasses.
        if ((... || (dynamic_cast<const Kinds*>(&e) != nullptr))) return QString::fromUtf8(e.what());
        return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

// A future that has already finished, for calls that are refused and start nothing.
QFuture<void> Ready()
{
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

QString PathText(const QVariant& value)
{
    const QUrl url = value.toUrl();
    if (url.isLocalFile()) return url.toLocalFile();
    return value.toString();
}

QString FileNameOf(const std::filesystem::path& path) { return QString::fromStdString(path.filename().string()); }

// Runs inside tasks on Qt's pool: a blocking map on that same pool can wait for ever for threads
// its own callers hold, so the rows go to TBB, whose calling thread takes part in the work.
void ParallelRows(int rows, const std::function<void(int)>& row)
{
    // Rows run at the same time and in no fixed order, so a callback may write only to its own
    // row. A negative count is treated as zero.
    tbb::parallel_for(0, std::max(rows, 0), [&row](int y) { row(y); });
}

// Every value that is not both above 0 and finite becomes the plane's upper median of sampled
// good values, so blank borders and dead pixels do not disturb the stretch.
void Clean(std::vector<float>& plane)
{
    // Looks at roughly 200,000 values however large the plane is: with 24 million values the step
    // is 120. Small planes are read completely.
    const std::size_t step = std::max<std::size_t>(1, plane.size() / 200000);
    std::vector<float> kept;
    for (std::size_t i = 0; i < plane.size(); i += step)
        if (plane[i] > 0 && std::isfinite(plane[i])) kept.push_back(plane[i]);
    // With no good value among the samples there is nothing to fill with, and the plane stays
    // unchanged.
    if (kept.empty()) return;
    // Only the middle element has to be in place, which is cheaper than a full sort. For 1, 2, 3,
    // 4 the index is 2 and the fill is 3, the upper of the two middle values.
    std::nth_element(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(kept.size() / 2), kept.end());
    const float fill = kept[kept.size() / 2];
    for (float& v : plane)
        if (!(v > 0 && std::isfinite(v))) v = fill;
}

// "0.##" in the current culture.
QString UpToTwoDecimals(double v)
{
    // Always formats two decimals and then trims: 1.50 becomes "1.5" and 2.00 becomes "2".
    QString text = QLocale().toString(std::round(v * 100) / 100, 'f', 2);
    const QString point = QLocale().decimalPoint();
    if (text.contains(point)) {
        while (text.endsWith(QLatin1Char('0'))) text.chop(1);
        // Trimming stops at the decimal point, so zeros of the whole part are kept; a point left
        // at the end goes as well.
        if (text.endsWith(point)) text.chop(point.size());
    }
    return text;
}

} // namespace

// One load's ticket, shared by the continuations of reading, solving and annotating. Each compares
// Generation with loadGeneration_ before it touches the model, and EndLoad finishes Done.
struct AnnotateViewModel::LoadState
{
    int Generation = 0;
    QString FileName;
    std::shared_ptr<QPromise<void>> Done;
};

// ---- texts ----

QString AnnotateViewModel::Ra(double degrees)
{
    // 15 degrees make an hour. The inner fmod keeps the sign, so 24 is added and the remainder
    // taken again: -15° gives -1 and then 23 hours.
    const double a = std::fmod(std::fmod(degrees / 15, 24) + 24, 24);
    int h = static_cast<int>(a);
    int m = static_cast<int>(std::nearbyint((a - h) * 60));
    // Rounding can reach a full hour: 359.99° is 23.9993 h, whose minutes round to 60, and the
    // text becomes "RA 0h 00m" instead of "23h 60m".
    if (m == 60) {
        h = (h + 1) % 24;
        m = 0;
    }
    const QLocale locale;
    return QStringLiteral("RA %1h %2m").arg(locale.toString(h), locale.toString(m).rightJustified(2, locale.zeroDigit().at(0)));
}

QString AnnotateViewModel::Dec(double degrees)
{
    // The sign is taken from the input when the text is built, because the whole degrees lose it
    // between -1 and 0: -0.5 reads "Dec −0° 30′".
    const double d = std::abs(degrees);
    int g = static_cast<int>(d);
    int m = static_cast<int>(std::nearbyint((d - g) * 60));
    // The same carry as in Ra: 41.995° has 59.7 minutes, which round to 60 and give 42° 00′.
    if (m == 60) {
        ++g;
        m = 0;
    }
    const QLocale locale;
    return QStringLiteral("Dec %1%2° %3′")
        .arg(degrees < 0 ? QStringLiteral("\u2212") : QStringLiteral("+"), locale.toString(g),
             locale.toString(m).rightJustified(2, locale.zeroDigit().at(0)));
}

QString AnnotateViewModel::Fov(double degrees)
{
    const QLocale locale;
    // A field that rounds to 60′ reads as a degree: a solution's scale carries rounding noise.
    if (degrees >= 1 || std::round(degrees * 60) >= 60) {
        // One zero at most is dropped, so at least one decimal remains: 2.50 reads "2.5" and 2.00
        // reads "2.0". A field of 0.9999° comes here as well and reads "1.0°".
        QString text = locale.toString(std::round(degrees * 100) / 100, 'f', 2);
        if (text.endsWith(QLatin1Char('0'))) text.chop(1); // "0.0#"
        return text + QStringLiteral("°");
    }
    // Smaller fields are given in whole arcminutes: 0.5° reads "30′".
    return locale.toString(static_cast<long long>(std::round(degrees * 60))) + QStringLiteral("′");
}

// ---- pictures ----

QImage AnnotateViewModel::ToBitmap(const StretchedImage& picture)
{
    QImage bitmap(picture.Width, picture.Height, QImage::Format_RGBA8888);
    // QImage signals a failed allocation by a null image; throwing turns it into an ordinary load
    // failure.
    if (bitmap.isNull()) throw std::bad_alloc();
    const int channels = picture.Channels;
    ParallelRows(picture.Height, [&](int y) {
        // Called from several threads at once. This works because bitmap is not shared with
        // another QImage yet, so scanLine has no reason to detach and copy.
        uchar* row = bitmap.scanLine(y);
        // Widened to size_t before multiplying, as the sample offset in a large picture can exceed
        // an int.
        const uint16_t* source = picture.Samples.data() + static_cast<std::size_t>(y) * picture.Width * channels;
        for (int x = 0; x < picture.Width; ++x) {
            const uint16_t* s = source + static_cast<std::size_t>(x) * channels;
            // A single channel is repeated into red, green and blue; otherwise the first three
            // channels are used.
            for (int c = 0; c < 3; ++c) row[4 * x + c] = StackImageWriter::ToByte(s[channels == 1 ? 0 : c]);
            row[4 * x + 3] = 255;
        }
    });
    return bitmap;
}

QImage AnnotateViewModel::Shrunk(const QImage& bitmap)
{
    const int w = bitmap.width();
    const int h = bitmap.height();
    // Brings the longer side to 2400 pixels: 6000 × 4000 gives f = 0.4 and a result of 2400 ×
    // 1600.
    const double f = 2400.0 / std::max(w, h);
    // Smaller pictures are never enlarged.
    if (f >= 1) return bitmap.copy();
    // A very narrow picture could round to nothing: 10000 × 2 would have a height of 0.48, so each
    // side is kept at 1 or more.
    const int dw = std::max(1, static_cast<int>(std::nearbyint(w * f)));
    const int dh = std::max(1, static_cast<int>(std::nearbyint(h * f)));
    const QImage source = bitmap.convertToFormat(QImage::Format_RGBA8888);
    QImage out(dw, dh, QImage::Format_RGBA8888);
    // One channel at a time keeps the float copy to a quarter of the picture's.
    std::vector<float> plane(static_cast<std::size_t>(w) * h);
    for (int c = 0; c < 4; ++c) {
        for (int y = 0; y < h; ++y) {
            const uchar* row = source.constScanLine(y);
            for (int x = 0; x < w; ++x) plane[static_cast<std::size_t>(y) * w + x] = row[4 * x + c];
        }
        const std::vector<float> small = orvella::framing::ResampleMitchell(plane, w, h, 1, dw, dh);
        // The Mitchell filter has negative lobes and can overshoot at sharp edges, so values are
        // clamped to 0 to 255 before they are narrowed to a byte.
        for (int y = 0; y < dh; ++y) {
            uchar* row = out.scanLine(y);
            for (int x = 0; x < dw; ++x)
                row[4 * x + c] = static_cast<uchar>(std::clamp(std::lround(small[static_cast<std::size_t>(y) * dw + x]), 0L, 255L));
        }
    }
    return out;
}

StretchedImage AnnotateViewModel::ToStretched(const QImage& composed)
{
    // Compose already returns this format, so the conversion is for other callers. Alpha is
    // dropped below, which loses nothing on Compose's opaque canvas.
    const QImage image = composed.format() == QImage::Format_ARGB32_Premultiplied
                             ? composed
                             : composed.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width();
    const int h = image.height();
    std::vector<uint16_t> samples(static_cast<std::size_t>(w) * h * 3);
    ParallelRows(h, [&](int y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        uint16_t* target = samples.data() + static_cast<std::size_t>(y) * w * 3;
        for (int x = 0; x < w; ++x) {
            // 257 spreads a byte over the full 16-bit range: 255 becomes 65535, 128 becomes 32896
            // and 0 stays 0.
            target[3 * x] = static_cast<uint16_t>(qRed(row[x]) * 257);
            target[3 * x + 1] = static_cast<uint16_t>(qGreen(row[x]) * 257);
            target[3 * x + 2] = static_cast<uint16_t>(qBlue(row[x]) * 257);
        }
    });
    return StretchedImage(std::move(samples), w, h, 3);
}

ReadPicture AnnotateViewModel::Read(const std::filesystem::path& path)
{
    ReadPicture read;
    // Picture files are decoded for display, and their luminance is the one plane to solve from.
    // Solution stays empty, so Solve has to ask the solver.
    if (PictureFiles::IsPicture(path)) {
        read.Bitmap = PictureFiles::Decode(path).convertToFormat(QImage::Format_RGBA8888);
        engine::FitsImage luminance = PictureFiles::LoadLuminance(path);
        read.Width = luminance.Width;
        read.Height = luminance.Height;
        read.Planes.push_back(std::move(luminance.Pixels));
        return read;
    }
    engine::FitsImage image = engine::FitsReader::Read(path, false);
    read.Width = image.Width;
    read.Height = image.Height;
    engine::edit::LayerPlanes planes;
    // Either the separate planes or the single pixel array is moved out of the image; its header
    // is still needed below.
    if (image.Planes) {
        for (auto& p : *image.Planes) planes.push_back(std::make_shared<engine::edit::Plane>(std::move(p)));
    } else {
        planes.push_back(std::make_shared<engine::edit::Plane>(std::move(image.Pixels)));
    }
    // Has to come before the layer is built, so that the stretch works on filled planes. The
    // solver later gets these filled values too.
    for (auto& p : planes) Clean(*p);
    StretchedImage stretched;
    {
        // The layer and the pipeline live only in this block, so whatever hold they have on the
        // planes ends before the planes are taken further down.
        auto layer = std::make_shared<engine::edit::EditLayer>(planes, read.Width, read.Height, 1600, false);
        engine::edit::EditPipeline pipeline(layer);
        if (planes.size() == 3) pipeline.SetFitFullResolution(true);
        stretched = pipeline.RenderFull();
    }
    read.Solution = PlateSolution::FromFitsHeader(image.Header, read.Width, read.Height);
    read.Bitmap = ToBitmap(stretched);
    // Moves a plane when this is its last owner and copies it otherwise, since somebody else may
    // still read it.
    for (auto& p : planes) read.Planes.push_back(p.use_count() == 1 ? std::move(*p) : *p);
    return read;
}

// ---- loading ----

QFuture<void> AnnotateViewModel::LoadAsync(const QString& path)
{
    // A load asked for while something else is running is ignored, and its future is finished at
    // once.
    if (busy_) return Ready();
    auto load = std::make_shared<LoadState>();
    load->Generation = ++loadGeneration_;
    load->FileName = FileNameOf(std::filesystem::path(path.toStdString()));
    load->Done = std::make_shared<QPromise<void>>();
    load->Done->start();
    SetBusy(true);
    // The old solution and objects go at once, which also turns CanSave off, while the old picture
    // stays visible until the new one has been read.
    SetSolved(false);
    sky_.reset();
    insetObjects_->Reset({});
    RaiseHasInsetObjects();
    SetFileName(load->FileName);
    SetNote(QStringLiteral("Reading the picture…"), false);

    const std::filesystem::path file(path.toStdString());
    struct Loaded
    {
        ReadPicture Read;
        BitmapPtr Full;
        BitmapPtr Preview;
    };
    ThenOnUi(Attempt([file] {
        Loaded loaded{Read(file), nullptr, nullptr};
        // Kept premultiplied, the form every composition draws from, so none converts it again.
        loaded.Preview = std::make_shared<const QImage>(
            Shrunk(loaded.Read.Bitmap).convertToFormat(QImage::Format_ARGB32_Premultiplied));
        // Comes after the preview, because it moves out the bitmap that Shrunk reads.
        loaded.Full = std::make_shared<const QImage>(
            std::move(loaded.Read.Bitmap).convertToFormat(QImage::Format_ARGB32_Premultiplied));
        return loaded;
    }), this, [this, load](Outcome<Loaded> read) {
        // Failures go first, as Value is empty then; EndLoad itself checks whether the load is
        // still the current one.
        if (read.Failure) return EndLoad(load, read.Failure);
        // Clear may have run during the reading, and another load may even have started since.
        if (load->Generation != loadGeneration_) return EndLoad(load);
        // The old pictures go only now that the new one is here; compositions still reading them
        // keep their own references.
        full_ = std::move(read.Value->Full);
        preview_ = std::move(read.Value->Preview);
        SetHasPicture(true);
        // Shows the bare picture while its place is still being sought; solved_ is false, so
        // NotesNow and InsetsNow add nothing.
        Redraw();
        Solve(load, std::move(read.Value->Read));
    });
    return load->Done->future();
}

void AnnotateViewModel::Solve(const std::shared_ptr<LoadState>& load, ReadPicture read)
{
    // A solution from the file's header makes the star database unnecessary.
    if (read.Solution) return Annotate(load, *read.Solution);
    // The picture stays on screen, but without a solution it cannot be saved or copied.
    if (!solverAvailable_ || !solverAvailable_()) {
        SetNote(QStringLiteral("The star database is not installed, so the picture's place on the sky cannot be found. "
                               "Install it in Settings."),
                true);
        return EndLoad(load);
    }
    SetNote(QStringLiteral("Finding where the picture is on the sky…"), false);
    // Held by a shared pointer so that copying the task's closure does not copy the planes.
    auto planes = std::make_shared<std::vector<std::vector<float>>>(std::move(read.Planes));
    struct Solved
    {
        std::optional<PlateSolution> Solution;
        engine::solve::SolveReport Report;
    };
    ThenOnUi(Attempt([solve = solve_, planes, w = read.Width, h = read.Height] {
        Solved solved;
        // Set beforehand, so the report holds a definite reason even if the solver returns without
        // filling it in.
        solved.Report.Failure = engine::solve::SolveFailure::Unusable;
        solved.Solution = solve(*planes, w, h, &solved.Report);
        return solved;
    }), this, [this, load](Outcome<Solved> solved) {
            if (solved.Failure) return EndLoad(load, solved.Failure);
            if (load->Generation != loadGeneration_) return EndLoad(load);
            // Finding no solution is a normal outcome, told in the status line; the future
            // finishes without an exception.
            if (!solved.Value->Solution) {
                const std::string why =
                    engine::solve::UnsolvedSentence(engine::solve::SolveFailureText(solved.Value->Report.Failure));
                SetNote(QStringLiteral("Could not find where the picture is on the sky: it may have too few stars, or a "
                                       "field the star database does not cover.") +
                            (why.empty() ? QString() : QStringLiteral(" ") + QString::fromStdString(why)),
                        true);
                return EndLoad(load);
            }
            Annotate(load, *solved.Value->Solution);
        });
}

void AnnotateViewModel::Annotate(const std::shared_ptr<LoadState>& load, PlateSolution solution)
{
    // The sky annotations are built on the thread pool and then shared as const, so compositions
    // can read them while the model moves on.
    ThenOnUi(Attempt([solution] { return std::make_shared<const SkyAnnotations>(SkyAnnotations::Build(solution)); }),
        this, [this, load, solution](Outcome<std::shared_ptr<const SkyAnnotations>> built) {
            if (built.Failure) return EndLoad(load, built.Failure);
            if (load->Generation != loadGeneration_ || !full_) return EndLoad(load);
            // sky_ and arcsecPerPixel_ must be in place before SetSolved and Redraw, because
            // NotesNow reads them as soon as solved_ is true.
            sky_ = *built.Value;
            FillInsetObjects(sky_);
            const int width = full_->width();
            const int height = full_->height();
            // The solution's scale is per sensor pixel, and the picture may have another width:
            // 1.5″ on a sensor 6000 wide gives 3″ per pixel in a picture 3000 wide. A width of
            // zero gives 0 rather than a division by zero.
            const double s = width > 0 ? solution.PixelScaleArcsec * solution.SensorWidth / width : 0;
            arcsecPerPixel_ = s;
            // The field is scale times pixels over 3600 arcseconds: 3″ × 3000 pixels make 2.5°.
            SetNote(QStringLiteral("Centre ") + Ra(solution.RaDeg) + QStringLiteral(", ") + Dec(solution.DecDeg) +
                        QStringLiteral(" · ") + Fov(s * width / 3600) + QStringLiteral(" × ") + Fov(s * height / 3600) +
                        QStringLiteral(" · ") + UpToTwoDecimals(s) + QStringLiteral("″ per pixel"),
                    false);
            SetSolved(true);
            Redraw();
            EndLoad(load);
        });
}

void AnnotateViewModel::EndLoad(const std::shared_ptr<LoadState>& load, std::exception_ptr failure)
{
    // An overtaken load still has to finish its future, but it must leave the status line and Busy
    // alone, as they may belong to a newer load.
    const bool current = load->Generation == loadGeneration_;
    if (failure) {
        // These kinds become a sentence for the user. Anything else goes into the future, which
        // must happen before finish.
        const auto message = MessageOf<engine::IoError, engine::InvalidDataError, engine::NotSupportedError,
                                       engine::FormatError, engine::MissingKeyError, std::filesystem::filesystem_error>(failure);
        if (!message) load->Done->setException(failure);
        else if (current) SetNote(QStringLiteral("Could not open ") + load->FileName + QStringLiteral(": ") + *message, true);
    }
    if (current) SetBusy(false);
    load->Done->finish();
}

void AnnotateViewModel::Load(const QVariant& pathOrUrl)
{
    const QString path = PathText(pathOrUrl);
    // The future is not kept here; the page follows the load through Note and Busy.
    if (!path.isEmpty()) LoadAsync(path);
}

// ---- saving and copying ----

QFuture<void> AnnotateViewModel::SaveAsync(const QString& path)
{
    // CanSave also requires that nothing else is running, so saving, copying and loading do not
    // overlap.
    if (!CanSave() || !full_) return Ready();
    // Any name that is neither JPEG nor JPEG XL gets a 16-bit TIFF under that very name.
    const std::filesystem::path target(path.toStdString());
    const QString name = FileNameOf(target);
    SetBusy(true);
    SetNote(QStringLiteral("Saving ") + name + QStringLiteral("…"), false);
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    // The capture list is evaluated on the UI thread, so the task works from the settings as they
    // were when saving began; later changes do not reach the file.
    ThenOnUi(Attempt([full = full_, notes = NotesNow(), request = InsetsNow(), target] {
        StretchedImage picture = ToStretched(Compose(*full, notes, request));
        // Written beside the target first, "m31.jpg" as "m31.jpg.part", and renamed when complete,
        // so a failed write leaves an existing file of that name untouched. The format is chosen
        // from target, since the temporary name ends in ".part".
        std::filesystem::path part = target;
        part += ".part";
        try {
            if (StackImageWriter::IsJpeg(target)) StackImageWriter::WriteJpeg(picture, part);
            else if (StackImageWriter::IsJxl(target)) StackImageWriter::WriteJxl(picture, part);
            else engine::edit::TiffWriter::Write(part, picture);
            std::filesystem::rename(part, target);
        } catch (...) {
            // The error_code form does not throw, so a failed clean-up cannot replace the error
            // that is passed on below.
            std::error_code ignored;
            std::filesystem::remove(part, ignored);
            throw;
        }
        return true;
    }), this, [this, done, name](Outcome<bool> saved) {
        if (saved.Failure) {
            // File errors and lack of memory are told in the status line; other failures go to
            // whoever holds the future.
            const auto message = MessageOf<engine::IoError, std::filesystem::filesystem_error>(saved.Failure);
            if (message) SetNote(QStringLiteral("Could not save ") + name + QStringLiteral(": ") + *message, true);
            else done->setException(saved.Failure);
        } else {
            SetNote(QStringLiteral("Saved ") + name + QStringLiteral("."), false);
        }
        SetBusy(false);
        done->finish();
    });
    return done->future();
}

QFuture<void> AnnotateViewModel::CopyAsync(Copier copier)
{
    if (!CanSave() || !full_) return Ready();
    SetBusy(true);
    SetNote(QStringLiteral("Copying the picture…"), false);
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    // Shared by the three places where copying can fail: composing, starting the copier, and the
    // copier's own future.
    const auto fail = [this, done](const std::exception_ptr& failure) {
        const auto message = MessageOf<engine::InvalidOperationError>(failure);
        if (message) SetNote(QStringLiteral("Could not copy the picture: ") + *message, true);
        else done->setException(failure);
        SetBusy(false);
        done->finish();
    };
    auto composing = Attempt(
        [full = full_, notes = NotesNow(), request = InsetsNow()] { return ToStretched(Compose(*full, notes, request)); });
    ThenOnUi(std::move(composing), this, [this, done, fail, copier = std::move(copier)](Outcome<StretchedImage> made) {
            if (made.Failure) return fail(made.Failure);
            QFuture<ClipboardPictures::CopyResult> copying;
            // The copier runs on the UI thread and may throw before it returns a future, which no
            // Attempt would catch here.
            try {
                copying = copier(std::move(*made.Value));
            } catch (...) {
                return fail(std::current_exception());
            }
            // The continuation takes the future itself rather than its value, so that result()
            // rethrows a failure inside the try block and it reaches fail.
            ThenOnUi(copying, this, [this, done, fail](QFuture<ClipboardPictures::CopyResult> finished) {
                ClipboardPictures::CopyResult result;
                try {
                    result = finished.result();
                } catch (...) {
                    return fail(std::current_exception());
                }
                // A copier can also finish normally without having copied; that is reported as a
                // plain note, not as an error.
                if (result.Copied)
                    SetNote(QStringLiteral("Picture copied (%1 × %2) - paste it into a post or a message.")
                                .arg(result.Size.width())
                                .arg(result.Size.height()),
                            false);
                else
                    SetNote(QStringLiteral("The clipboard is not available."), false);
                SetBusy(false);
                done->finish();
            });
        });
    return done->future();
}

void AnnotateViewModel::Save(const QVariant& pathOrUrl)
{
    const QString path = PathText(pathOrUrl);
    if (!path.isEmpty()) SaveAsync(path);
}

void AnnotateViewModel::Copy(QWindow* window)
{
    CopyAsync([window](StretchedImage picture) { return ClipboardPictures::CopyAsync(window, std::move(picture)); });
}

} // namespace halvora::app::annotate
