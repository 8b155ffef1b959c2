// Editor projects: saving the layers, the preview, copies of the input stacks (in the project's
// "inputs" folder) and project.json, into the project the editor came from or a new one.
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>

#include "app/edit/EditorStepHelpers.h"
#include "app/edit/EditorViewModel.h"
#include "core/AtomicFile.h"
#include "projects/ProjectStore.h"
#include "engine/stacking/FitsWriter.h"
#include "solve/PlateSolution.h"
#include "shell/UiContinuation.h"

namespace halvora::app {

namespace fs = std::filesystem;

// Returns the inputs as paths relative to the project folder, in the order they first appear. A
// file already under the folder is listed as it is, one from outside is copied into "inputs"
// first, and one that no longer exists is left out, so the result can be shorter than the input
// list. SaveProjectAsync runs this on a background thread.
QStringList EditorViewModel::CopyInputs(const QString& folder, const QStringList& inputs,
                                        const std::function<void(const QString&)>& status, std::stop_token stop) {
    QString root = QFileInfo(folder).absoluteFilePath();
    while (root.endsWith(QLatin1Char('/')) && root.size() > 1) root.chop(1);
    // The closing slash makes the prefix test match whole folder names: "/p/M31/" is not a prefix
    // of "/p/M31b/sky.fits", while "/p/M31" would be. It also makes mid(root.size()) start right
    // at the relative path.
    root += QLatin1Char('/');
    QStringList unique;
    for (const QString& input : inputs) {
        const QString full = QFileInfo(input).absoluteFilePath();
        // Compared as absolute paths, so a stack given once relatively and once absolutely is
        // handled once.
        if (!unique.contains(full, Qt::CaseSensitive)) unique << full;
    }
    const fs::path project(folder.toStdString());
    std::set<QString> used;
    QStringList relative;
    int i = 0;
    for (const QString& source : unique) {
        ++i;
        // Asked before each file. The copy below takes no stop token, so one that has begun runs
        // to its end.
        steps::StopIfAsked(stop);
        const fs::path s(source.toStdString());
        if (source.startsWith(root)) {
            if (fs::exists(s)) relative << source.mid(root.size());
            continue;
        }
        if (!fs::is_regular_file(s)) continue;
        fs::create_directories(project / "inputs");
        QString name = QString::fromStdString(s.filename().string());
        // Stacks from different folders often share a file name. The second "sky.fits" copied in
        // this call becomes "sky_2.fits", the third "sky_3.fits".
        for (int c = 2; used.count(name); ++c)
            name = QString::fromStdString(s.stem().string() + "_" + std::to_string(c) + s.extension().string());
        used.insert(name);
        const fs::path target = project / "inputs" / name.toStdString();
        // The target may well not exist yet, so its checks use the error code and do not throw.
        // The checks on the source do throw, as it was found just above.
        std::error_code ec;
        // Same name and length alone is not enough: a re-made stack of the same size would be
        // taken for the old one. The modification time must agree too (copies keep it).
        const bool same = fs::is_regular_file(target, ec) && fs::file_size(target, ec) == fs::file_size(s) &&
                          fs::last_write_time(target, ec) == fs::last_write_time(s);
        if (!same) {
            status(QStringLiteral("Copying the stacks into the project (%1 of %2): %3…")
                       .arg(i)
                       .arg(inputs.size())
                       .arg(QString::fromStdString(s.filename().string())));
            // The copy grows under "sky.fits.part" and is renamed when complete, so a file under
            // its final name is never half written. The rename replaces an outdated copy.
            fs::path part = target;
            part += ".part";
            try {
                engine::core::CopyToNewFile(s, part);
                fs::rename(part, target);
            } catch (...) {
                // Removal reports into ec, so a failure to tidy up cannot take the place of the
                // error that is passed on.
                fs::remove(part, ec);
                throw;
            }
        }
        // Listed whether it was copied now or was already there from an earlier save.
        relative << QStringLiteral("inputs/") + name;
    }
    return relative;
}

}  // namespace halvora::app

namespace halvora::app {

namespace {

std::string Utf8(const QString& text) { return text.toStdString(); }

// Converts to local time with its offset in minutes: two hours ahead of UTC is 7200 seconds, so
// 120. Milliseconds are scaled by 10,000, so 250 becomes 2,500,000. If the parts make no valid
// time, the present time is used and the save goes on.
DateTime DateTimeOf(const QDateTime& time) {
    const QDateTime local = time.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    return DateTime::FromParts(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(),
                               int64_t(t.msec()) * 10'000, DateTime::Kind::Local, local.offsetFromUtc() / 60)
        .value_or(DateTime::LocalNow());
}

using Cards = std::vector<engine::stacking::FitsWriter::CardValue>;

// The writer wants its planes as plain vectors, so each plane is copied; while a layer is being
// written its pixels are in memory twice.
void WriteLayer(const fs::path& file, const engine::edit::LayerPtr& layer, const Cards& cards = {}) {
    std::vector<std::vector<float>> planes;
    for (const auto& plane : layer->Planes()) planes.push_back(*plane);
    // The writer goes through "<file>.part" and moves it into place itself.
    engine::stacking::FitsWriter::WritePlanes(file, planes, layer->Width(), layer->Height(), cards);
}

// The plate's WCS cards when it was solved on a picture of exactly the sky layer's size; a plate
// of a binned or uncropped picture would place the layer's pixels wrongly.
Cards PlateCards(const std::shared_ptr<const engine::solve::PlateSolution>& plate, const engine::edit::EditLayer& sky) {
    // An empty list is a normal answer: the layer is then written without WCS cards, as the stars
    // layer is.
    if (!plate || !plate->HasWcs() || plate->SensorWidth != sky.Width() || plate->SensorHeight != sky.Height())
        return {};
    const auto cards = plate->ToFitsWcsCards(1);
    return Cards(cards.begin(), cards.end());
}

// The pipeline's own preview through both looks, in the picture's colours whatever the screen
// shows (night vision maps only what is drawn).
void WritePreview(const fs::path& file, engine::edit::EditPipeline& pipeline) {
    const engine::PreviewImage rendered = pipeline.RenderPreview();
    QImage preview(rendered.Width, rendered.Height, QImage::Format_RGB32);
    // QImage does not throw when it cannot get its memory; it comes back null, and scanLine would
    // then have nothing to write to.
    if (preview.isNull()) throw std::bad_alloc();
    preview.setDotsPerMeterX(3780);  // 96 dots per inch
    preview.setDotsPerMeterY(3780);
    const size_t row = size_t(rendered.Width) * 4;
    for (int y = 0; y < rendered.Height; ++y)
        std::memcpy(preview.scanLine(y), rendered.Bgra.data() + row * size_t(y), row);
    // The JPEG is encoded in memory first, so an encoder error is thrown before anything reaches
    // the disk.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    if (!writer.write(preview))
        throw engine::IoError("Could not write the preview: " + Utf8(writer.errorString()));
    engine::core::WriteFileAtomically(file, std::string_view(buffer.data().constData(), size_t(buffer.data().size())));
}

// The sky's stretch anchor to keep with the project: the layer's baseline with what the stretch
// reads of its sample; none before the sky has been fitted.
std::optional<ProjectSkyAnchor> AnchorOf(const std::optional<engine::edit::SkyStretchBaseline>& baseline,
                                         double noiseRatio, bool neutralized) {
    // A baseline yields an anchor only with statistics of its sample. They are measured from the
    // sample when the layer still holds it, or taken over when only they are left, which is the
    // case after OpenProject. Without either there is no anchor.
    if (!baseline) return std::nullopt;
    ProjectSkyAnchor anchor{baseline->SkyMed, baseline->SkySig, baseline->ChannelScale, noiseRatio, {}, neutralized};
    if (baseline->Sample) {
        const std::vector<float>& sample = *baseline->Sample;
        anchor.Sample = engine::Stretch::Measure(sample, int32_t(sample.size()), 1, 1);
    } else if (baseline->SampleStatistics) {
        // Saving a reopened project again comes this way, so its anchor is carried from save to
        // save without the sample pixels.
        anchor.Sample = *baseline->SampleStatistics;
    } else {
        return std::nullopt;
    }
    return anchor;
}

}  // namespace

QString EditorViewModel::SuggestedProjectName() const {
    // A title such as "M 31 · 120 s" becomes "M 31 120 s" before SafeName turns it into a usable
    // name.
    QStringList pieces = Title().split(QStringLiteral(" · "), Qt::SkipEmptyParts);
    return QString::fromStdString(ProjectStore::SafeName(Utf8(pieces.join(QLatin1Char(' ')))));
}

// Puts the state kept by SaveProjectAsync back into the pipeline and the editor. Does nothing for
// a picture that was not opened from a project.
void EditorViewModel::OpenProject() {
    if (!source_.Project) return;
    const ProjectData& project = *source_.Project;
    // Resets and slider defaults go back to the looks the picture first opened with, not to the
    // looks it was saved with.
    openingLooks_ = {project.BaseSkyLook, project.BaseStarsLook};
    // The stretch anchored where it was when the project was saved, not fitted anew to the edited
    // pixels, so the picture looks as it did.
    if (const auto& anchor = project.SkyAnchor; anchor && !pipeline_->SkyLayer()->SkyBaseline()) {
        // The sample itself is not kept in the project, so the baseline gets a null sample and the
        // saved statistics. AnchorOf depends on exactly this pair when the project is saved again.
        pipeline_->SkyLayer()->SetSkyBaseline(
            engine::edit::SkyStretchBaseline{nullptr, anchor->Floor, anchor->Noise, anchor->ChannelScale, anchor->Sample});
        pipeline_->SetNoiseRatio(anchor->NoiseRatio);
        // The saved pixels are already neutralized. The empty callback uses up the one run without
        // touching them, so they are not neutralized a second time.
        if (anchor->Neutralized) pipeline_->SkyLayer()->NeutralizeOnce([](engine::edit::EditLayer&) {});
    }
    // The two references are set as a pair; if either is not a finite number, the pipeline keeps
    // what it has.
    if (std::isfinite(project.SkyNoise) && std::isfinite(project.SkyNoisePeak)) {
        pipeline_->SetSkyNoiseReference(project.SkyNoise);
        pipeline_->SetSkyNoiseReferencePeak(project.SkyNoisePeak);
    }
    starsFromThis_ = project.StarsFromThis;
    projectFolder_ = source_.ProjectFolder;
    projectName_ = QString::fromStdString(project.Name);
    // A hand-edited file opens with what it could use; the rest is named, not reset in silence.
    if (!project.Unusable.empty()) {
        QStringList names;
        for (const std::string& name : project.Unusable) names.push_back(QString::fromStdString(name));
        SetStatus(QStringLiteral("project.json holds values that could not be used, so they were set to their "
                                 "defaults: ") +
                      names.join(QStringLiteral(", ")) + QStringLiteral("."),
                  true);
    }
}

// Puts the labels of the saved steps into the history. Only labels are stored, so each such step
// has no picture of its own and takes the time of the save and the current looks; looks_ must
// therefore be set before this runs.
void EditorViewModel::AddPastSteps() {
    if (!source_.Project) return;
    const ProjectData& project = *source_.Project;
    const QDateTime saved = QDateTime::fromString(QString::fromStdString(project.Saved.ToIso()), Qt::ISODateWithMs);
    for (const std::string& label : project.Steps) {
        auto step = std::make_shared<EditState>();
        step->Label = QString::fromStdString(label);
        step->Time = saved;
        step->StepLooks = looks_;
        history_.push_back(std::move(step));
    }
}

void EditorViewModel::RestoreProjectFrame() {
    if (!source_.Project) return;
    const ProjectData& project = *source_.Project;
    // The index comes from a file that can be edited by hand: with four styles, 9 becomes 3 and -1
    // becomes 0.
    SetFrameStyleIndex(std::clamp(project.FrameStyle, 0, int(FrameStyleNames().size()) - 1));
    // An empty title leaves the present one standing, whereas an empty subtitle is applied as it
    // is.
    if (!project.FrameTitle.empty()) SetFrameTitle(QString::fromStdString(project.FrameTitle));
    SetFrameSubtitle(QString::fromStdString(project.FrameSubtitle));
    SetFrameOn(project.FrameOn);
}

QString EditorViewModel::SaveProjectText() const {
    return projectFolder_ ? QStringLiteral("Save project") : QStringLiteral("Save as project…");
}

QString EditorViewModel::SaveProjectTip() const {
    return projectFolder_ ? QStringLiteral("Saves the layers and settings into the project ") + projectName_
                          : QStringLiteral("Keeps the picture without its stars, the stars, the stacks it is made from and "
                                           "every setting in Documents/Orvella, to open again from Projects");
}

QString EditorViewModel::ProjectLine() const {
    return projectFolder_ ? QStringLiteral("Project: ") + projectName_ : QString();
}

// Gathers everything to be saved on the calling thread, then writes it in the background, and
// marks the editor as saved only when all files are in place. The future gives false when the
// editor is busy or the save did not finish. The name counts only for a new project; an existing
// one keeps its folder and name.
QFuture<bool> EditorViewModel::SaveProjectAsync(const std::optional<QString>& name) {
    if (Busy()) return QtFuture::makeReadyFuture(false);
    const bool existing = projectFolder_.has_value();
    const QString wanted = name && !name->trimmed().isEmpty() ? name->trimmed() : SuggestedProjectName();
    const fs::path folder = existing ? fs::path(projectFolder_->toStdString()) : ProjectStore::NewFolder(Utf8(wanted));
    // Taken from the folder and not from the wanted name, since NewFolder decides what the folder
    // is finally called.
    const QString projectName = existing ? projectName_ : QString::fromStdString(folder.filename().string());

    ProjectData data;
    // Starting from the opened project's data carries over any field that is not set below.
    if (source_.Project) data = *source_.Project;
    data.Name = Utf8(projectName);
    data.Kind = Utf8(source_.Kind);
    data.Title = Utf8(Title());
    data.Detail = Utf8(Detail());
    data.FileStem = Utf8(source_.FileStem);
    data.Created = source_.Project ? source_.Project->Created : DateTimeOf(openedAt_);
    data.Saved = DateTimeOf(Now());
    data.FitFullResolution = source_.FitFullResolution;
    data.SkyNoise = pipeline_->SkyNoiseReference();
    data.SkyNoisePeak = pipeline_->SkyNoiseReferencePeak();
    const LayerPtr sky = pipeline_->SkyLayer();
    const LayerPtr stars = HasStars() ? pipeline_->StarsLayer() : nullptr;
    data.HasStars = stars != nullptr;
    data.StarsFromThis = starsFromThis_;
    data.StarsFrom = Utf8(StarsFrom());
    data.SkyLook = looks_[0];
    data.StarsLook = looks_[1];
    data.BaseSkyLook = BaseLook(0);
    data.BaseStarsLook = BaseLook(1);
    // The history already begins with the steps from AddPastSteps, so the list is rebuilt;
    // appending would double them.
    data.Steps.clear();
    // Steps that were undone lie past historyIndex_ and are left out: with five steps and index 2,
    // labels 0 to 2 are saved.
    for (int i = 0; i <= historyIndex_; ++i) data.Steps.push_back(Utf8(history_[size_t(i)]->Label));
    data.FrameOn = FrameOn_;
    data.FrameStyle = FrameStyleIndex_;
    data.FrameTitle = Utf8(FrameTitle_);
    data.FrameSubtitle = Utf8(FrameSubtitle_);
    const QStringList inputs = source_.Inputs ? *source_.Inputs : QStringList();
    const Cards plateCards = PlateCards(source_.Plate, *sky);
    const std::optional<engine::edit::SkyStretchBaseline> baseline = sky->SkyBaseline();
    const double noiseRatio = pipeline_->NoiseRatio();
    const bool neutralized = sky->SkyNeutralized();
    const std::shared_ptr<engine::edit::EditPipeline> pipeline = pipeline_;
    // The step and the frame are noted now, not when the save ends, so a change made in the
    // meantime still counts as unsaved.
    const StatePtr step = history_[size_t(historyIndex_)];
    const ProjectFrame frame = ProjectFrameNow();

    // RunAsync gives a future without a value, so this shared flag carries the outcome. It turns
    // true only in the last stage, after SaveFolder has returned.
    auto saved = std::make_shared<bool>(false);
    QFuture<void> run = RunAsync(QStringLiteral("Saving the project"), [=, this](const StepReports& reports,
                                                                                   std::stop_token stop) mutable {
        return Background([=]() mutable {
                   fs::create_directories(folder);
                   const QStringList copied =
                       CopyInputs(QString::fromStdString(folder.string()), inputs, reports.Status, stop);
                   steps::StopIfAsked(stop);
                   // Replaced and not extended, because data began as a copy of the project's
                   // earlier record with its own inputs.
                   data.Inputs.clear();
                   for (const QString& path : copied) data.Inputs.push_back(Utf8(path));
                   data.SkyAnchor = AnchorOf(baseline, noiseRatio, neutralized);
                   reports.Status(QStringLiteral("Writing the layers…"));
                   std::vector<ProjectFileWrite> files;
                   files.push_back({data.PictureFile(),
                                    [sky, plateCards](const fs::path& path) { WriteLayer(path, sky, plateCards); }});
                   if (stars) files.push_back({"stars.fits", [stars](const fs::path& path) { WriteLayer(path, stars); }});
                   files.push_back({"preview.jpg", [pipeline, reports](const fs::path& path) {
                                        reports.Status(QStringLiteral("Writing the preview…"));
                                        WritePreview(path, *pipeline);
                                    }});
                   // Layers, preview and project.json land together or not at all.
                   ProjectStore::SaveFolder(folder, data, files, stop);
               })
            .then(UiThreadObject(), GuardedByOwner(this, [=, this] {
                // Set only after success, so a failed first save leaves the editor without a
                // project and the next attempt makes a new folder.
                projectFolder_ = QString::fromStdString(folder.string());
                projectName_ = projectName;
                saved_ = step;
                savedFrame_ = frame;
                *saved = true;
                emit ProjectChanged();
                SetStatus(QStringLiteral("Saved the project %1.").arg(projectName), false);
            }));
    });
    // Taking the future itself lets this run after a failed save too; the caller then gets false
    // and not the exception.
    return run.then(UiThreadObject(), GuardedByOwner(this, [saved](QFuture<void>) { return *saved; }));
}

}  // namespace halvora::app
