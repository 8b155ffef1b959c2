// Handing the work out: the finished picture as JPEG, JPEG XL, PNG or 16-bit TIFF, the linear
// layers as 32-bit float FITS or TIFF, and copies of the stacks the picture is made from. Every
// file is written under "<name>.part" and moved into place, so a failed write never leaves a
// half-written file under the real name; the part file goes too.
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QtConcurrent/QtConcurrentRun>

#include <charconv>
#include <cmath>
#include <filesystem>

#include "app/edit/EditorStepHelpers.h"
#include "app/edit/EditorViewModel.h"
#include "core/AtomicFile.h"
#include "core/FrameMove.h"
#include "engine/edit/TiffWriter.h"
#include "export/StackImageWriter.h"
#include "frames/TiffReader.h"
#include "framing/PictureFrame.h"
#include "engine/stacking/FitsWriter.h"
#include "shell/UiContinuation.h"

namespace halvora::app {

namespace fs = std::filesystem;
using engine::stacking::StretchedImage;
using namespace steps;

namespace {

// Matches the end of the file name, ignoring case, so "M31.PNG" counts as a PNG. Only the last
// path component is looked at; a folder called "x.png" does not make the files in it match.
bool EndsWithAny(const fs::path& path, std::initializer_list<const char*> endings) {
    const QString name = QString::fromStdString(path.filename().string());
    for (const char* e : endings)
        if (name.endsWith(QLatin1String(e), Qt::CaseInsensitive)) return true;
    return false;
}

bool IsPng(const fs::path& path) { return EndsWithAny(path, {".png"}); }

// A 16-bit PNG of the finished picture.
void WritePng(const StretchedImage& picture, const fs::path& path) {
    // One channel goes out as grey; anything else is read as three interleaved samples a pixel, so
    // callers must pass pictures with 1 or 3 channels.
    const bool grey = picture.Channels == 1;
    QImage image(picture.Width, picture.Height, grey ? QImage::Format_Grayscale16 : QImage::Format_RGBX64);
    // QImage reports a failed allocation by being null instead of throwing. Without this check the
    // row pointers below would be unusable.
    if (image.isNull()) throw std::bad_alloc();
    for (int y = 0; y < picture.Height; ++y) {
        // Each row is fetched through scanLine because QImage pads rows to 4 bytes: a grey row 3
        // pixels wide holds 6 bytes of samples but takes up 8.
        auto* row = reinterpret_cast<uint16_t*>(image.scanLine(y));
        // The offset is worked out in size_t because it can pass the range of int: 30000 × 30000 ×
        // 3 is 2.7 billion samples.
        const uint16_t* source = picture.Samples.data() + size_t(y) * size_t(picture.Width) * size_t(picture.Channels);
        for (int x = 0; x < picture.Width; ++x) {
            if (grey) {
                row[x] = source[x];
            } else {
                for (int c = 0; c < 3; ++c) row[4 * x + c] = source[3 * x + c];
                // RGBX64 has a fourth 16-bit channel that Qt expects to be fully opaque, so it is
                // filled and not left uninitialised.
                row[4 * x + 3] = 0xFFFF;
            }
        }
    }
    // Encoded in memory and written as a new file, so a link planted at the name is never followed.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // The format is named outright because a memory buffer has no file name to take it from.
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        throw engine::IoError("Could not write " + path.filename().string() + ": " + writer.errorString().toStdString());
    const QByteArray& bytes = buffer.data();
    WriteWholeFile(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// What a failed save leaves of "<target>.part": nothing, or the finished file when only the move
// failed (the new picture stays for the user to take). A part the writer could not finish is never
// kept: it is no picture, and on a full disk it would keep the disk full.
enum class FailedPart { Removed, KeptWhenFinished };

// Writes through "<target>.part" and moves it over the target, so the target is only ever replaced
// by a complete file.
template <typename Write>
void WriteThroughPart(const fs::path& target, Write write, FailedPart failed = FailedPart::Removed) {
    // The part file sits beside the target, with ".part" added after the full name ("m31.png"
    // gives "m31.png.part"). Being in the same folder, it can normally be renamed into place
    // without copying data.
    fs::path part = target;
    part += ".part";
    try {
        write(part);
    } catch (...) {
        // Clean-up uses the error-code overload, so a failing remove cannot replace the writer's
        // own exception, which is the one the caller needs to see.
        std::error_code ignored;
        fs::remove(part, ignored);
        throw;
    }
    std::error_code moved;
    // Rename replaces an existing target in one step, so the old file stays whole until the new
    // one takes its name.
    fs::rename(part, target, moved);
    if (!moved) return;
    std::error_code ignored;
    // Here the part is a complete file. It is dropped or kept as the caller chose, but the failed
    // move is thrown in both cases, so a kept part never passes for a successful save.
    if (failed == FailedPart::Removed) fs::remove(part, ignored);
    throw fs::filesystem_error("Could not move the saved file into place", part, target, moved);
}

// The shortest text that reads back to the same double.
std::string RoundTrip(double v) {
    char buffer[64];
    // No terminator is written, so the string is built from the returned end pointer. The shortest
    // form of a double takes at most 24 characters, which is why the result code needs no check
    // with 64 bytes of room.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
    return std::string(buffer, end);
}

// The whole picture through both looks, framed, titled, signed and annotated as the frame look
// says (none: as it is).
StretchedImage Finished(engine::edit::EditPipeline& pipeline, const std::optional<orvella::framing::FrameLook>& look,
                        const StepReports& r, std::stop_token stop) {
    // The full render comes first and is returned as it is when there is no look; framing works on
    // the finished pixels and can be stopped too.
    StretchedImage picture = pipeline.RenderFull(r.Fraction, stop);
    if (!look) return picture;
    return orvella::framing::PictureFrame::Apply(picture, *look, {}, stop);
}

}  // namespace

// The picture is written under exactly the name given; its ending only picks the format (anything
// but JPEG, JPEG XL and PNG is a 16-bit TIFF).
fs::path EditorViewModel::PictureTarget(const fs::path& path) { return path; }

// Names that are already TIFF or FITS are kept. For others ".fits" is added, not swapped in, so
// "m31.v2" becomes "m31.v2.fits" and the part after the dot is not lost.
fs::path EditorViewModel::LayersPath(const fs::path& path) {
    if (engine::TiffReader::IsTiff(path) || EndsWithAny(path, {".fits", ".fit", ".fts"})) return path;
    fs::path target = path;
    target += ".fits";
    return target;
}

// Derives the second file's name from the first: "M31_starless.fits" gives "M31_stars.fits", and
// "M31.fits" gives the same. The extension is carried over so that both layers are saved in one
// format.
fs::path EditorViewModel::StarsPathOf(const fs::path& path) {
    QString stem = QString::fromStdString(path.stem().string());
    // "_starless" is 9 characters long, hence the chop of 9 and a stem of at least 9.
    if (stem.size() > 8 && stem.endsWith(QStringLiteral("_starless"), Qt::CaseInsensitive)) stem.chop(9);
    const fs::path name = (stem + QStringLiteral("_stars")).toStdString() + path.extension().string();
    return path.has_parent_path() ? path.parent_path() / name : name;
}

// Finds the divisor that brings the brightest finite sample down to 1. It is never below 1, so
// layers already within range are not brightened; null layers and non-finite samples are skipped.
// With no finite sample at all the result is 1.
double EditorViewModel::LayerScale(const std::vector<LayerPtr>& layers) {
    float most = -std::numeric_limits<float>::infinity();
    for (const LayerPtr& layer : layers)
        if (layer)
            for (const auto& plane : layer->Planes())
                for (float v : *plane)
                    if (std::isfinite(v) && v > most) most = v;
    return most > 1 ? double(most) : 1.0;
}

QString EditorViewModel::LayersFileName() const {
    // The "_starless" ending is the one StarsPathOf takes off again, so the default name leads to
    // a matching "_stars" file.
    return source_.FileStem + (HasStars_ ? QStringLiteral("_starless") : QStringLiteral("_linear")) +
           QStringLiteral(".fits");
}

QFuture<void> EditorViewModel::SavePictureAsync(const QString& path) {
    return RunAsync(QStringLiteral("Saving"), [this, path](const StepReports& r, std::stop_token stop) {
        const fs::path target = PictureTarget(fs::path(path.toStdString()));
        // The pipeline pointer and the frame look are taken before the worker starts, so the save
        // works from these local copies and not from the members.
        const auto pipeline = pipeline_;
        const std::optional<orvella::framing::FrameLook> look = FrameLookNow();
        return Background([=] {
                   const StretchedImage picture = Finished(*pipeline, look, r, stop);
                   // The last place here where a stop is honoured: the writers are not given the
                   // stop token, so once writing begins it runs to its end.
                   StopIfAsked(stop);
                   WriteThroughPart(target, [&](const fs::path& part) {
                       // The format is chosen from the target and not from the part, whose name
                       // ends in ".part" and would fall through to TIFF.
                       if (StackImageWriter::IsJpeg(target))
                           StackImageWriter::WriteJpeg(picture, part);
                       else if (StackImageWriter::IsJxl(target))
                           StackImageWriter::WriteJxl(picture, part);
                       else if (IsPng(target))
                           WritePng(picture, part);
                       else
                           engine::edit::TiffWriter::Write(part, picture);
                   }, FailedPart::KeptWhenFinished);
               })
            .then(UiThreadObject(), GuardedByOwner(this, [this, target] {
                SetStatus(QStringLiteral("Saved %1.").arg(QString::fromStdString(target.filename().string())), false);
            }));
    });
}

QFuture<void> EditorViewModel::CopyPictureAsync(PictureCopier copier) {
    return RunAsync(QStringLiteral("Copying"), [this, copier](const StepReports& r, std::stop_token stop) {
        const auto pipeline = pipeline_;
        const std::optional<orvella::framing::FrameLook> look = FrameLookNow();
        // The copier makes the bitmap on a worker; only the clipboard is set on this thread.
        return Background([=] { return Finished(*pipeline, look, r, stop); })
            .then(UiThreadObject(), GuardedByOwner(this, [copier](StretchedImage picture) -> QFuture<CopyResult> {
                // The copier returns a future of its own. The unwrap below flattens the two, so
                // the status step runs when the copy has a result and not merely when it has been
                // started.
                return copier(std::move(picture));
            }))
            .unwrap()
            .then(UiThreadObject(), GuardedByOwner(this, [this](const CopyResult& copied) {
                SetStatus(copied.Copied ? QStringLiteral("Picture copied (%1 × %2) - paste it into a post or a message.")
                                              .arg(copied.Width)
                                              .arg(copied.Height)
                                        : QStringLiteral("The clipboard is not available."),
                          false);
            }));
    });
}

QFuture<void> EditorViewModel::SaveLayersAsync(const QString& path) {
    return RunAsync(QStringLiteral("Saving the layers"), [this, path](const StepReports&, std::stop_token stop) {
        const fs::path target = LayersPath(fs::path(path.toStdString()));
        // Worked out from the completed target, so the stars file also gets the ".fits" that
        // LayersPath may have added.
        const fs::path starsTarget = StarsPathOf(target);
        const bool tiff = engine::TiffReader::IsTiff(target);
        const LayerPtr sky = pipeline_->SkyLayer();
        // A null stars layer means "one file only" from here on: LayerScale skips it, the second
        // write is left out and the status names a single file.
        const LayerPtr stars = HasStars_ ? pipeline_->StarsLayer() : nullptr;
        return Background([=] {
                   StopIfAsked(stop);
                   // Both layers share one scale, so their brightness relative to each other
                   // survives the save. If the sky peaks at 0.8 and the stars at 4, both are
                   // divided by 4 and the sky then peaks at 0.2.
                   const double s = LayerScale({sky, stars});
                   const auto write = [&](const LayerPtr& layer, const fs::path& file) {
                       std::vector<std::vector<float>> planes;
                       for (const auto& plane : layer->Planes()) {
                           // The plane is copied before scaling, because the layer belongs to the
                           // open picture and must not change. With a scale other than 1,
                           // non-finite samples become 0.
                           planes.push_back(*plane);
                           if (s != 1)
                               for (float& v : planes.back()) v = std::isfinite(v) ? float(double(v) / s) : 0.0f;
                       }
                       if (tiff) {
                           WriteThroughPart(file, [&](const fs::path& part) {
                               // The planes can be moved out because WriteThroughPart calls this
                               // writer just once for each file.
                               engine::edit::TiffWriter::WriteFloat(part, ToLayerPlanes(std::move(planes)),
                                                                    layer->Width(), layer->Height());
                           });
                       } else {
                           // The FITS writer writes "<file>.part" and moves it in place itself.
                           const std::vector<engine::stacking::FitsWriter::CardValue> cards{
                               {"ROWORDER", "BOTTOM-UP"}, {std::string(engine::stacking::StackKeywords::Scale),
                                                           RoundTrip(s)}};
                           engine::stacking::FitsWriter::WritePlanes(file, planes, layer->Width(), layer->Height(),
                                                                     cards);
                       }
                   };
                   write(sky, target);
                   if (stars) write(stars, starsTarget);
               })
            .then(UiThreadObject(), GuardedByOwner(this, [this, target, starsTarget, hasStars = stars != nullptr] {
                if (hasStars) {
                    // Made absolute so that a bare file name still yields a folder to show.
                    const fs::path folder = fs::absolute(target).parent_path();
                    SetStatus(QStringLiteral("Saved the starless picture as %1 and the stars as %2, in %3.")
                                  .arg(QString::fromStdString(target.filename().string()),
                                       QString::fromStdString(starsTarget.filename().string()),
                                       QString::fromStdString(folder.string())),
                              false);
                } else {
                    SetStatus(QStringLiteral("Saved the linear picture as %1.").arg(QString::fromStdString(target.string())),
                              false);
                }
            }));
    });
}

QStringList EditorViewModel::StackFiles() const {
    QStringList files;
    if (!source_.Inputs) return files;
    for (const QString& input : *source_.Inputs) {
        // Paths are made absolute before they are compared, so one file listed both relatively and
        // absolutely appears once. The order of the inputs is kept.
        const QString full = QFileInfo(input).absoluteFilePath();
        if (!files.contains(full, Qt::CaseSensitive)) files << full;
    }
    return files;
}

bool EditorViewModel::HasStackFiles() const { return !StackFiles().isEmpty(); }

QString EditorViewModel::SaveStacksText() const {
    const QString noun = source_.Kind == QLatin1String("mosaic") ? QStringLiteral("panel") : QStringLiteral("stack");
    const qsizetype n = StackFiles().size();
    return n == 1 ? QStringLiteral("Save the %1 it is made from…").arg(noun)
                  : QStringLiteral("Save the %1 %2s it is made from…").arg(n).arg(noun);
}

QFuture<void> EditorViewModel::SaveStacksAsync(const QString& folder) {
    // Inputs that have since been deleted or moved are dropped here, so the copy loop and its "n
    // of m" count cover only files that were there at the start.
    QStringList kept;
    for (const QString& file : StackFiles())
        if (QFileInfo(file).isFile()) kept << file;
    if (kept.isEmpty()) {
        // While another job runs, its status is left alone. The caller still gets a finished
        // future, so it can wait on it either way.
        if (!Busy_) SetStatus(QStringLiteral("The stacks the picture is made from are not there any more."), true);
        return QtFuture::makeReadyFuture();
    }
    return RunAsync(QStringLiteral("Saving the stacks"), [this, kept, folder](const StepReports& r,
                                                                              std::stop_token stop) {
        // The folder must be absolute for the comparison with the sources below, which are
        // absolute as well.
        const fs::path into = fs::absolute(fs::path(folder.toStdString()));
        return Background([=] {
                   fs::create_directories(into);
                   QStringList names;
                   const int n = int(kept.size());
                   for (int k = 1; k <= n; ++k) {
                       // Checked before each stack, so a stop takes effect between files; stacks
                       // already copied stay in the folder.
                       StopIfAsked(stop);
                       const fs::path source(kept[k - 1].toStdString());
                       fs::path target = into / source.filename();
                       // A stack that already lies in the chosen folder is not copied onto itself.
                       // It still counts as saved, and its name and progress are reported like the
                       // others.
                       if (target.lexically_normal() != source.lexically_normal()) {
                           // A taken name gets a number: if "m31.fits" exists, "m31_2.fits" is
                           // tried, then "m31_3.fits". This also separates two sources of the same
                           // name from different folders, since the first copy exists by then.
                           for (int c = 2; fs::exists(target); ++c)
                               target = into / (source.stem().string() + "_" + std::to_string(c) +
                                                source.extension().string());
                           r.Status(QStringLiteral("Copying %1 (%2 of %3)…")
                                        .arg(QString::fromStdString(source.filename().string()))
                                        .arg(k)
                                        .arg(n));
                           fs::path part = target;
                           part += ".part";
                           try {
                               engine::core::CopyToNewFile(source, part);
                               engine::core::MoveFileNoReplace(part, target);
                           } catch (...) {
                               std::error_code ignored;
                               fs::remove(part, ignored);
                               throw;
                           }
                           std::error_code ignored;
                           // Removing a part that has already been moved away is no error, and a
                           // failed clean-up must not fail a copy that succeeded.
                           fs::remove(part, ignored);
                       }
                       // The target's name is listed, not the source's, so the status shows any
                       // number that was added.
                       names << QString::fromStdString(target.filename().string());
                       r.Fraction(double(k) / n);
                   }
                   return names;
               })
            .then(UiThreadObject(), GuardedByOwner(this, [this, into](const QStringList& names) {
                const QString where = QString::fromStdString(into.string());
                // Folder and list are filled in by one call, so a "%3" inside a folder name is not
                // taken for a placeholder.
                SetStatus(names.size() == 1 ? QStringLiteral("Saved %1 in %2.").arg(names[0], where)
                                            : QStringLiteral("Saved %1 stacks in %2: %3.")
                                                  .arg(names.size())
                                                  .arg(where, names.join(QStringLiteral(", "))),
                          false);
            }));
    });
}

}  // namespace halvora::app
