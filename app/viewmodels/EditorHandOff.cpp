// The editor hand-off: what the main window has in hand (the stack on show, the viewer's file, a
// file opened with the program, the combine window's result) made into the editor's source.
// Reading runs on the thread pool; the source is built on the UI thread.
#include "viewmodels/EditorHandOff.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <filesystem>
#include <new>

#include "core/Error.h"
#include "core/InvalidOperationError.h"
#include "core/Text.h"
#include "engine/stacking/colour/ColourCombine.h"
#include "stores/FrameFiles.h"
#include "app/stacking/ColourPictures.h"
#include "app/stacking/StackDialogViewModel.h"
#include "engine/edit/LayerLook.h"
#include "frames/FitsReader.h"
#include "pictures/EditorSource.h"
#include "solve/PlateSolution.h"
#include "engine/stacking/StackFiles.h"
#include "engine/stacking/StackPlanes.h"
#include "stores/StackStore.h"
#include "app/stacking/StackDialogViewModel.h"
#include "app/stacking/StackingViewModel.h"
#include "app/stacking/StackingSession.h"
#include "app/stacking/StoredStacks.h"
#include "screening/ScreeningSource.h"
#include "shell/TemporaryFolder.h"
#include "shell/UiContinuation.h"

namespace halvora::app {

// What one read of a file brings back from the worker; FileSource turns it into the editor's
// source on the UI thread. Stars stays empty when the reader found no companion.
struct EditorHandOff::PictureAndStars {
    LinearPicture Picture;
    std::optional<LinearPicture> Stars;
    QString StarsLabel;
    std::optional<engine::solve::PlateSolution> Plate;  // the file's own WCS cards, when it has them
};

namespace {

using engine::stacking::StackPlaneReader;
using engine::stacking::StackPlanes;

// Takes the planes by value and moves each one into its shared holder, so a caller that passes a
// temporary or moves its planes in avoids copying the pixels.
LinearPicture ToLinear(StackPlanes planes) {
    LinearPicture picture;
    picture.Width = planes.Width;
    picture.Height = planes.Height;
    for (auto& plane : planes.Planes) picture.Planes.push_back(std::make_shared<engine::edit::Plane>(std::move(plane)));
    return picture;
}

// The look of the first stretch preset of the build-up ("Normal"): the opening look of a stack.
engine::edit::LayerLook StackDefaultLook() {
    engine::edit::LayerLook look;
    look.Brightness = 0.15;
    look.BlackClip = -3.0;
    return look;
}

QString FileName(const QString& path) { return QFileInfo(path).fileName(); }
// Drops the last suffix only: "M31.stack.fits" becomes "M31.stack".
QString Stem(const QString& path) { return QFileInfo(path).completeBaseName(); }

// A read that the user is told about, or its result.
template <typename T>
struct ReadOutcome {
    // Callers test Value, not Error: an empty Value means the read failed and Error holds the
    // reason to show.
    std::optional<T> Value;
    QString Error;
};

// Runs `read` and keeps the failures a file may give (I/O, damaged or unsupported data, too big
// for memory) as their message; anything else is a fault and passes on.
template <typename T, typename F>
ReadOutcome<T> Guarded(F read) {
    ReadOutcome<T> out;
    try {
        out.Value = read();
    } catch (const engine::IoError& e) {
        out.Error = QString::fromUtf8(e.what());
    } catch (const engine::InvalidDataError& e) {
        out.Error = QString::fromUtf8(e.what());
    } catch (const engine::NotSupportedError& e) {
        out.Error = QString::fromUtf8(e.what());
    } catch (const std::bad_alloc&) {
        // Worded to follow "Could not read …: ", the prefix the callers put before it.
        out.Error = QStringLiteral("there is not enough memory to read it.");
    }
    return out;
}

}  // namespace

EditorHandOff::EditorHandOff(const ScreeningSource& screening, StackingViewModel& stacking,
                             std::unique_ptr<EditorHandOffHost> host, QObject* parent)
    : ObservableObject(parent), screening_(screening), stacking_(stacking), host_(std::move(host)) {
    // The viewer page's turns are announced by the window that owns it.
    connect(&stacking_, &StackingViewModel::StackShownChanged, this, &EditorHandOff::CanEditChanged);
    // Nothing goes to the editor while a stack runs.
    connect(stacking_.StackDialog(), &StackDialogViewModel::IsStackingChanged, this, &EditorHandOff::CanEditChanged);
    // The viewer's part of CanEdit depends on the selected row, so a new selection must make
    // bindings ask again.
    for (auto signal : {&ScreeningEvents::SelectionChanged, &ScreeningEvents::BusyChanged})
        connect(&screening_.Events(), signal, this, &EditorHandOff::CanEditChanged);
}

EditorHandOff::~EditorHandOff() = default;

// The order matters: a running stack or a difference on show refuses at once, and any other stack
// on show is accepted before the viewer is asked. The viewer's row counts only in viewer mode, and
// only if FitsReader does not class its file as a picture.
bool EditorHandOff::CanEdit() const {
    if (stacking_.IsStacking()) return false;
    if (stacking_.ShownStackKind() == StackingViewModel::ShownKind::Difference) return false;
    if (stacking_.StackShown()) return true;
    const std::shared_ptr<FrameRow> row = screening_.SelectedRow();
    return host_->ViewerMode() && row && !engine::FitsReader::IsPicture(row->Result().Path);
}

std::optional<StackEntry> EditorHandOff::ShownEditorEntry() {
    const StackingSession& session = stacking_.Session();
    // Needs a session with something on show, a key for it and an open store; without any one of
    // them there is no stored file to read. The entry is looked up afresh on each call, so a stack
    // removed from the store is not found.
    if (!session.Shown || session.ShownKey.empty() || !stacking_.Stacks()) return std::nullopt;
    return stacking_.Stacks()->Find(session.ShownKey);
}

QString EditorHandOff::EditorTemporaryDirectory() {
    // The store's own temporary folder comes first; the general one serves only while no store is
    // open.
    if (StackStore* store = stacking_.Stacks()) return QString::fromStdString(store->TemporaryDirectory());
    // The system's temporary folder as the program uses it: the one chosen in the settings.
    return QString::fromStdString((TemporaryFolder::Current() / "Orvella").string());
}

LinearPicture EditorHandOff::BalancedStackPlanes(const QString& path) {
    // The reader's exceptions pass to the caller here, whereas PrepareEditorAsync runs the same
    // reader inside Guarded.
    return ToLinear(StackPlaneReader::BalancedStackPlanes(path.toStdString()));
}

// Runs on the thread pool inside Guarded, so it may throw. It uses no member of the hand-off,
// which is why the worker lambdas need to capture nothing but the path.
EditorHandOff::PictureAndStars EditorHandOff::ReadFileWithCompanionStars(const QString& path) {
    engine::stacking::PictureWithStars read = StackPlaneReader::ReadFileWithCompanionStars(path.toStdString());
    PictureAndStars out;
    out.Picture = ToLinear(std::move(read.Picture));
    if (read.Stars) out.Stars = ToLinear(std::move(*read.Stars));
    out.StarsLabel = QString::fromStdString(read.StarsLabel);
    // A FITS file's place on the sky travels with its picture into layers and projects.
    if (!engine::FitsReader::IsPicture(path.toStdString())) {
        // A second, header-only read: the plate is built from the cards together with the image's
        // width and height.
        const engine::FitsImage header = engine::FitsReader::ReadHeaderOnly(path.toStdString());
        out.Plate = engine::solve::PlateSolution::FromFitsHeader(header.Header, header.Width, header.Height);
        // Header cards may give a solution without a WCS. It is dropped, so a Plate that is
        // present can be used to place the picture.
        if (out.Plate && !out.Plate->HasWcs()) out.Plate.reset();
    }
    return out;
}

namespace {

// Every source built in this file starts here, so a setting that all of them share belongs in this
// function.
EditorSource CommonSource(const QString& temporaryDirectory) {
    EditorSource source;
    source.TemporaryDirectory = temporaryDirectory;
    return source;
}

// Declared early because the two reading methods below use it; the definition stands at the end,
// in the same unnamed namespace.
EditorSource FileSource(const QString& path, EditorHandOff::PictureAndStars read, const QString& temporaryDirectory);

}  // namespace

EditorHandOff::ReadingLine EditorHandOff::SayReading(const QString& line) {
    // The old status and its error flag must be copied before SetStatus overwrites them;
    // EndReading needs both.
    ReadingLine reading{line, host_->Status(), host_->StatusIsError()};
    host_->SetStatus(line, false);
    return reading;
}

void EditorHandOff::EndReading(const ReadingLine& reading) {
    // If the status no longer equals this reading's line, something newer was said meanwhile and
    // must stay. Otherwise the earlier text returns: "12 frames" before the read is "12 frames"
    // again after it.
    if (host_->Status() != reading.Line) return;
    // A failure told before this reading is old news once a picture was read.
    host_->SetStatus(reading.BeforeIsError ? QString() : reading.Before, false);
}

// Picks one of three sources: a colour picture already in memory, the viewer's file, or the stored
// stack on show. An empty result means that no source could be made and that the status line
// already says why, so the caller need not report it again.
QFuture<std::optional<EditorSource>> EditorHandOff::PrepareEditorAsync() {
    using Result = std::optional<EditorSource>;
    if (!CanEdit()) {
        host_->SetStatus(QStringLiteral("Show a stack or a color picture to edit it."), true);
        return QtFuture::makeReadyFuture<Result>(std::nullopt);
    }
    // Built at once, as its planes are in memory. If the kind is Colour but no picture is held,
    // control falls through to the stored entry below.
    if (stacking_.ShownStackKind() == StackingViewModel::ShownKind::Colour)
        if (const auto picture = stacking_.CurrentColour()) return QtFuture::makeReadyFuture<Result>(ColourEditorSource(picture));
    const QString temporary = EditorTemporaryDirectory();
    const std::shared_ptr<FrameRow> row = screening_.SelectedRow();
    // A stack on show wins over the selected row, in the same order of precedence as in CanEdit.
    if (!stacking_.StackShown() && host_->ViewerMode() && row) {
        const QString path = QString::fromStdString(row->Result().Path);
        const QString name = FileName(path);
        const ReadingLine reading = SayReading(QStringLiteral("Reading ") + name + QStringLiteral(" for the editor…"));
        // The worker captures the path alone. The status, the host and the source are touched in
        // the continuation, on the UI thread.
        auto read = QtConcurrent::run([path] { return Guarded<PictureAndStars>([&] { return ReadFileWithCompanionStars(path); }); });
        return ThenOnUi(read, this, [this, path, name, temporary, reading](ReadOutcome<PictureAndStars> outcome) -> Result {
            if (!outcome.Value) {
                // EndReading is not called on failure: it would put the old status back, and the
                // message must stay visible.
                host_->SetStatus(QStringLiteral("Could not read ") + name + QStringLiteral(": ") + outcome.Error, true);
                return std::nullopt;
            }
            EndReading(reading);
            return FileSource(path, std::move(*outcome.Value), temporary);
        });
    }
    const std::optional<StackEntry> entry = ShownEditorEntry();
    std::error_code error;
    // The overload with an error code does not throw; a missing file or one that cannot be
    // examined gives false and ends in the message below.
    if (!entry || !std::filesystem::is_regular_file(entry->Path, error)) {
        host_->SetStatus(QStringLiteral("The stack's file is not there any more."), true);
        return QtFuture::makeReadyFuture<Result>(std::nullopt);
    }
    // Everything the source needs from the screen is taken now, before the read starts. The user
    // may show another stack while it runs, and title, file name and plate must still belong to
    // the stack being read.
    const ReadingLine reading = SayReading(QStringLiteral("Reading the stack for the editor…"));
    // The stack is named as it is on screen, and saved under the name its Save offers.
    const QString title = stacking_.ShownStackTitle();
    const QString detail = stacking_.StackDialog()->ShownStackDetail();
    // The suggestion is a file name with a suffix; FileStem takes it without one.
    const QString stem = QFileInfo(stacking_.SuggestedStackFileName()).completeBaseName();
    const std::optional<engine::solve::PlateSolution> plate = host_->ShownSolution();
    const StackEntry shown = *entry;
    auto read = QtConcurrent::run(
        [path = shown.Path] { return Guarded<StackPlanes>([&] { return StackPlaneReader::BalancedStackPlanes(path); }); });
    return ThenOnUi(read, this, [this, shown, title, detail, stem, plate, temporary, reading](ReadOutcome<StackPlanes> outcome) -> Result {
        if (!outcome.Value) {
            host_->SetStatus(QStringLiteral("Could not read the stack: ") + outcome.Error, true);
            return std::nullopt;
        }
        EndReading(reading);
        const QString path = QString::fromStdString(shown.Path);
        EditorSource source = CommonSource(temporary);
        source.Title = title;
        source.Detail = detail;
        source.FileStem = stem;
        source.Picture = ToLinear(std::move(*outcome.Value));
        // A stack opens with the fixed stack look and without the full-resolution fit, whereas the
        // sources of colour pictures take the Sky default and set the fit.
        source.InitialLook = StackDefaultLook();
        source.FitFullResolution = false;
        if (plate) source.Plate = std::make_shared<const engine::solve::PlateSolution>(*plate);
        source.Inputs = std::make_shared<const QStringList>(QStringList{path});
        return source;
    });
}

// Does not depend on what is on show, so CanEdit is not asked. The future carries no source:
// success is delivered through EditorRequested, and failure is told in the status line alone.
QFuture<void> EditorHandOff::OpenTiffInEditorAsync(const QString& path) {
    const QString name = FileName(path);
    const QString temporary = EditorTemporaryDirectory();
    const ReadingLine reading = SayReading(QStringLiteral("Reading ") + name + QStringLiteral(" for the editor…"));
    auto read = QtConcurrent::run([path] { return Guarded<PictureAndStars>([&] { return ReadFileWithCompanionStars(path); }); });
    return ThenOnUi(read, this, [this, path, name, temporary, reading](ReadOutcome<PictureAndStars> outcome) {
        if (!outcome.Value) {
            host_->SetStatus(QStringLiteral("Could not read ") + name + QStringLiteral(": ") + outcome.Error, true);
            return;
        }
        EndReading(reading);
        // With no handler set, the picture that was read is simply dropped.
        if (EditorRequested) EditorRequested(FileSource(path, std::move(*outcome.Value), temporary));
    });
}

// Runs without reading any file: the combined planes are already in the result. As that is const,
// its planes are copied, and the caller's result stays usable.
EditorSource EditorHandOff::EditorSourceFromFiles(const engine::stacking::StackFilesResult& result,
                                                  engine::stacking::ColourPalette palette, const QStringList& files) {
    using engine::stacking::ColourCombine;
    using engine::stacking::ColourPalette;
    EditorSource source = CommonSource(EditorTemporaryDirectory());
    // Without a target name the first file lends its stem: "M31_R.fits" gives "M31_R". With no
    // files either, the name stays empty.
    const QString target = result.Target.empty() ? (files.isEmpty() ? QString() : Stem(files.front()))
                                                 : QString::fromStdString(result.Target);
    source.Title = target + QStringLiteral(" · ") + QString::fromUtf8(ColourCombine::Name(palette));
    QStringList names;
    for (const QString& file : files) names << FileName(file);
    source.Detail = names.join(QStringLiteral(" · "));
    if (!result.Note.empty()) source.Detail += QStringLiteral(" · ") + QString::fromStdString(result.Note);
    // A palette other than the three tested here is named RGB. Target "M31" with Hoo gives
    // "M31_HOO", which then goes through SafeFileName because a target may hold characters that a
    // file name cannot.
    const char* member = palette == ColourPalette::Lrgb ? "LRGB"
                         : palette == ColourPalette::Hoo ? "HOO"
                         : palette == ColourPalette::Sho ? "SHO"
                                                         : "RGB";
    source.FileStem = StackingViewModel::SafeFileName(target + QLatin1Char('_') + QLatin1String(member));
    source.Picture.Width = result.Width;
    source.Picture.Height = result.Height;
    for (const auto& plane : result.Combined.Linear)
        source.Picture.Planes.push_back(std::make_shared<engine::edit::Plane>(plane));
    source.InitialLook = engine::edit::LayerLook::Default(engine::edit::LayerKind::Sky);
    source.FitFullResolution = true;
    if (result.Plate) source.Plate = std::make_shared<const engine::solve::PlateSolution>(*result.Plate);
    source.Inputs = std::make_shared<const QStringList>(files);
    return source;
}

// Uses the picture held in memory and starts no read. The stars choices it adds are recipes that
// run later, long after this method has returned.
EditorSource EditorHandOff::ColourEditorSource(const std::shared_ptr<const ColourPicture>& picture) {
    using engine::stacking::ColourCombine;
    EditorSource source = CommonSource(EditorTemporaryDirectory());
    const QString palette = QString::fromUtf8(ColourCombine::Name(picture->Palette));
    source.Title = QString::fromStdString(picture->Target) + QStringLiteral(" · ") + palette;
    source.Detail = QString::fromStdString(picture->Caption);
    source.FileStem = stacking_.ColourFileStem().value_or(QStringLiteral("picture"));
    source.Picture.Width = picture->Image.Width;
    source.Picture.Height = picture->Image.Height;
    // Empty planes are left out, so the source may hold fewer planes than the picture has entries.
    // The others are copied, as the picture is shared and const.
    for (const auto& plane : picture->Linear)
        if (!plane.empty()) source.Picture.Planes.push_back(std::make_shared<engine::edit::Plane>(plane));
    // The target's other colour pictures can give the stars layer; each is made only when picked.
    QPointer<EditorHandOff> self(this);
    std::vector<StarsChoice> choices;
    for (const ColourPictureOption& option : host_->ColourOptionsForSelected()) {
        // Skips other targets and the picture itself. Targets match without regard to case or
        // outer spaces, so " m31" equals "M31". The same palette made from the other set of frames
        // remains a valid choice.
        if (!engine::core::EqualsIgnoreCase(engine::core::Trim(option.Target), engine::core::Trim(picture->Target)) ||
            (option.Palette == picture->Palette && option.AllFrames == picture->AllFrames))
            continue;
        StarsChoice choice;
        choice.Label = QString::fromUtf8(ColourCombine::Name(option.Palette)) + QStringLiteral(" picture");
        choice.Detail = QString::fromStdString(option.Detail());
        // The editor calls this on a worker; the picture is made by the UI thread's stacking road,
        // which reports its texts to the editor's sink.
        choice.Make = std::make_shared<const StarsChoice::Maker>(
            [self, option](const StarsChoice::StatusSink& status, std::stop_token stop) -> std::optional<LinearPicture> {
                // Captured by reference in the call below. That is sound because the blocking call
                // does not return before the lambda has run.
                QFuture<std::optional<LinearPicture>> made;
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [&] {
                        // Tested on the UI thread, where the hand-off lives, so it cannot be
                        // deleted between the test and the call. The application object is the
                        // receiver because the editor may keep this maker longer than the hand-off
                        // exists. Calling the maker on the UI thread itself would deadlock in the
                        // blocking call.
                        made = self ? self->MakeLinearForEditorAsync(option, status, stop)
                                    : QtFuture::makeReadyFuture<std::optional<LinearPicture>>(std::nullopt);
                    },
                    Qt::BlockingQueuedConnection);
                // The blocking call merely started the build. This second wait, for the picture
                // itself, holds up the worker and leaves the UI thread free to do the work.
                made.waitForFinished();
                // Asked before the result is read, so that a stopped build ends as a cancellation
                // and is not taken for a picture that could not be made.
                if (stop.stop_requested()) throw engine::CancelledError();
                return made.result();
            });
        choices.push_back(std::move(choice));
    }
    source.StarsChoices = std::make_shared<const std::vector<StarsChoice>>(std::move(choices));
    source.InitialLook = engine::edit::LayerLook::Default(engine::edit::LayerKind::Sky);
    source.FitFullResolution = true;
    if (const auto plate = host_->ShownSolution()) source.Plate = std::make_shared<const engine::solve::PlateSolution>(*plate);
    source.Inputs = std::make_shared<const QStringList>(ColourStackFiles(*picture));
    return source;
}

// Called on the UI thread by the stars maker, which waits on its own worker for the returned
// future. An empty result means that the host made no picture.
QFuture<std::optional<LinearPicture>> EditorHandOff::MakeLinearForEditorAsync(ColourPictureOption option,
                                                                             std::function<void(const QString&)> progress,
                                                                             std::stop_token token) {
    // Read now, because the option is moved into the host's call below.
    const QString palette = QString::fromUtf8(engine::stacking::ColourCombine::Name(option.Palette));
    if (progress) progress(QStringLiteral("Making the ") + palette + QStringLiteral(" picture…"));
    // The host's future carries no value, so the picture comes back through this shared slot. Host
    // and continuation both hold it, which keeps it alive after this method has returned.
    auto made = std::make_shared<std::shared_ptr<const ColourPicture>>();
    QFuture<void> building = host_->BuildColourPicture(std::move(option), token, progress, made);
    return ThenOnUi(building, this, [made]() -> std::optional<LinearPicture> {
        const std::shared_ptr<const ColourPicture>& picture = *made;
        if (!picture) return std::nullopt;
        LinearPicture linear;
        linear.Width = picture->Image.Width;
        linear.Height = picture->Image.Height;
        for (const auto& plane : picture->Linear)
            if (!plane.empty()) linear.Planes.push_back(std::make_shared<engine::edit::Plane>(plane));
        return linear;
    });
}

// Finds the stack files behind a colour picture by working out the target's colour options again
// and taking the one with the same palette and set of frames. The list is empty when no store is
// open or no option matches, for example after the sessions have changed.
QStringList EditorHandOff::ColourStackFiles(const ColourPicture& picture) {
    StackStore* store = stacking_.Stacks();
    if (!store) return {};
    const std::string target(engine::core::Trim(picture.Target));
    std::vector<std::shared_ptr<SessionGroup>> sessions;
    for (const auto& s : screening_.SessionGroups())
        if (engine::core::EqualsIgnoreCase(engine::core::Trim(s->Target.toStdString()), target)) sessions.push_back(s);
    const FilterTypeRules rules = host_->WorkflowRules();
    const auto options = ColourOptionsFor(sessions, [&rules](const SessionGroup& s) { return RoleOf(s, rules); });
    const auto option = std::find_if(options.begin(), options.end(), [&](const ColourPictureOption& o) {
        return o.Palette == picture.Palette && o.AllFrames == picture.AllFrames;
    });
    if (option == options.end()) return {};
    // The set is part of the stack's key: one session can have a stack of all its frames and
    // another of the good ones, and the picture's own flag picks the right one.
    const int set = picture.AllFrames ? StackSets::kAll : StackSets::kGood;
    std::vector<std::string> paths;
    for (const char role : engine::stacking::ColourCombine::Roles(option->Palette)) {
        const auto it = option->Sessions.find(role);
        // A role may have no session in this option; it is skipped and the others still count.
        if (it == option->Sessions.end() || !it->second) continue;
        std::error_code error;
        // A stack that is unknown to the store or whose file is gone is left out, so there may be
        // fewer paths than roles.
        if (const auto entry = store->Find(StackKeyOf(*it->second, set));
            entry && std::filesystem::is_regular_file(entry->Path, error))
            paths.push_back(entry->Path);
    }
    QStringList out;
    // Two roles can lead to the same stack file, which should be listed as one input.
    for (const std::string& path : FrameFiles::Distinct(paths)) out << QString::fromStdString(path);
    return out;
}

namespace {

// Serves both the viewer's file and a file opened with the program. For "/data/M31.fits" the title
// and file stem are "M31" and the detail is "/data".
EditorSource FileSource(const QString& path, EditorHandOff::PictureAndStars read, const QString& temporaryDirectory) {
    EditorSource source = CommonSource(temporaryDirectory);
    source.Title = Stem(path);
    source.Detail = QFileInfo(path).absolutePath();
    source.FileStem = Stem(path);
    // Counted before the move on the next line takes the planes away.
    const bool threePlanes = read.Picture.Planes.size() == 3;
    source.Picture = std::move(read.Picture);
    // Stars must be tested before they are moved out below. With a companion the picture gets the
    // Sky default, without one the stack look. The fit depends on the planes alone: a single plane
    // with stars gets the Sky look but no full-resolution fit.
    source.InitialLook = read.Stars ? engine::edit::LayerLook::Default(engine::edit::LayerKind::Sky) : StackDefaultLook();
    source.FitFullResolution = threePlanes;
    source.Stars = std::move(read.Stars);
    source.StarsLabel = read.StarsLabel;
    if (read.Plate) source.Plate = std::make_shared<const engine::solve::PlateSolution>(*read.Plate);
    source.Inputs = std::make_shared<const QStringList>(QStringList{path});
    return source;
}

}  // namespace

}  // namespace halvora::app
