// The settings file (".ovflow") and the hand-off of the finished pictures to the editor.
#include <QFileInfo>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "app/workflows/OnWorker.h"
#include "app/workflows/WorkflowViewModel.h"
#include "core/AtomicFile.h"
#include "core/Error.h"
#include "core/InvalidOperationError.h"
#include "workflow/WorkflowFile.h"

namespace halvora::app {

using namespace engine;
using namespace engine::workflow;

namespace {

QString FilesText(const std::string& text) { return QString::fromStdString(text); }

QString FileFailureText(const std::exception& failure) { return QString::fromUtf8(failure.what()); }

// Runs on the worker for LoadSettingsAsync, so failures are thrown and turned into a status text
// later on the UI thread. Only the file name goes into the message, not the whole path.
std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw IoError("Could not open " + path.filename().string() + ".");
    // The extra parentheses keep this from being parsed as a function declaration. The stream
    // iterators copy the bytes as they are, whitespace included, and an empty file yields an empty
    // string that is left for the parser to judge.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw IoError("Could not read " + path.filename().string() + ".");
    return text;
}

// Copies each plane into a shared one of its own, so the editor's picture does not share pixels
// with the workflow's output. The copying is heavy, which is why EditorSourceAsync calls this on
// the worker.
LinearPicture PictureOf(const WorkPicture& picture) {
    // Held in a local so that whatever the returned pointer owns outlives the loop over it.
    const auto planes = picture.GetPlanes();
    LinearPicture linear;
    linear.Width = picture.Width;
    linear.Height = picture.Height;
    for (const auto& plane : *planes) linear.Planes.push_back(std::make_shared<edit::Plane>(plane));
    return linear;
}

}  // namespace

// Replaces one character by one underscore, so the length stays the same and runs are not merged:
// "M 31/Ha" becomes "M_31_Ha", and two spaces become two underscores.
QString WorkflowViewModel::SafeName(const QString& text) {
    QString name = text;
    for (QChar& c : name)
        if (c == QChar(0) || c == QLatin1Char('/') || c.isSpace()) c = QLatin1Char('_');
    return name;
}

// The returned future finishes normally whether or not the save worked; success or failure is told
// only through the status. With no workflow selected it is finished at once and no status is set.
QFuture<void> WorkflowViewModel::SaveSettingsAsync(const QString& path) {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    const QFuture<void> future = promise->future();
    const auto workflow = SelectedWorkflow();
    if (!workflow) {
        promise->finish();
        return future;
    }
    // The text is made here, before the worker starts, so the worker never touches the workflow
    // and later edits cannot slip into a save already under way.
    const std::string text = WorkflowFile::ToJson(*workflow, setup_.Target);
    const std::filesystem::path target = path.toStdString();
    ThenOnUi(QtConcurrent::run(OutcomeOf<bool>([text, target] {
            // Written beside the target and moved over it: a failed write leaves the old file whole.
            core::AtomicFile file(target, core::TempNaming::ProcessTmp);
            file.Write(text);
            file.Commit();
            // The value carries no information; it only gives the outcome something to hold when
            // nothing was thrown.
            return true;
        })), this,
        [this, promise, path, title = FilesText(workflow->Title)](Outcome<bool> outcome) {
            try {
                // Take hands on the worker's exception, so it must stand inside the try and before
                // the success message.
                outcome.Take();
                SetStatus(QStringLiteral("Saved the settings of ") + title + QStringLiteral(" to ") +
                              QFileInfo(path).fileName() + QStringLiteral("."),
                          false);
            } catch (const std::exception& failure) {
                SetStatus(QStringLiteral("Could not save: ") + FileFailureText(failure), true);
            }
            // Reached after success and after a caught failure alike, so a caller waiting on the
            // future is not left hanging.
            promise->finish();
        });
    return future;
}

// Must run on the UI thread while no run is busy. Parse comes first and may throw; at that point
// nothing has been selected or changed, and LoadSettingsAsync turns the exception into a status.
void WorkflowViewModel::ApplyLoadedText(const std::string& text) {
    const WorkflowFile::Loaded loaded = WorkflowFile::Parse(text);
    WorkflowItem* match = nullptr;
    // Matching goes by workflow id, not by title, and the first item with that id wins.
    for (WorkflowItem* item : items_)
        if (item->Workflow()->Id == loaded.WorkflowId) {
            match = item;
            break;
        }
    if (!match) {
        // A file without a title is named by its workflow id, so the message still says what it
        // was for.
        const std::string name = loaded.Title.empty() ? loaded.WorkflowId : loaded.Title;
        SetStatus(QStringLiteral("The file is for ") + FilesText(name) + QStringLiteral(", which ") + FilesText(setup_.Target) +
                      QStringLiteral(" has not the filters for."),
                  true);
        return;
    }
    // Selected before the settings are applied, so the workflow on show is the one that receives
    // them.
    Select(match);
    std::vector<std::string> notUsed;
    const int32_t count = WorkflowFile::Apply(*match->Workflow(), loaded, &notUsed);
    // PreviewPass compares this number before and after a render, so raising it keeps a preview
    // made with the old settings from being marked up to date.
    ++settingsRevision_;
    Changed();
    QString status = QStringLiteral("Loaded ") + match->Title();
    if (!loaded.Target.empty()) status += QStringLiteral(" settings made for ") + FilesText(loaded.Target);
    // Builds, for example, "Loaded X settings made for Y: 1 step set." for a count of 1, and "3
    // steps set." for 3. The target part is left out when the file names none.
    status += QStringLiteral(": ") + QString::number(count) +
              (count == 1 ? QStringLiteral(" step") : QStringLiteral(" steps")) +
              QStringLiteral(" set. Run it to make the picture.");
    // What the file holds but could not be used as written, so a hand-edited file does not fail quietly.
    if (!notUsed.empty()) {
        QStringList parts;
        for (const std::string& note : notUsed) parts.push_back(FilesText(note));
        status += QStringLiteral(" Not used as written: ") + parts.join(QStringLiteral("; ")) + QStringLiteral(".");
    }
    // Entries that were not used are listed in the text, but the load still counts as a success,
    // hence no error flag.
    SetStatus(status, false);
}

QFuture<void> WorkflowViewModel::LoadSettingsAsync(const QString& path) {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    const QFuture<void> future = promise->future();
    // Settings are not replaced under a running workflow. The call then ends at once without
    // reading the file.
    if (Busy_) {
        promise->finish();
        return future;
    }
    const std::filesystem::path source = path.toStdString();
    ThenOnUi(QtConcurrent::run(OutcomeOf<std::string>([source] { return ReadText(source); })), this,
        [this, promise](Outcome<std::string> outcome) {
            // A file that cannot be read or parsed changes nothing.
            try {
                const std::string text = outcome.Take();
                // Checked a second time because a run may have started while the worker was
                // reading; the text is then dropped and the settings stay as they are.
                if (!Busy_) ApplyLoadedText(text);
            } catch (const std::exception& failure) {
                SetStatus(QStringLiteral("Could not load: ") + FileFailureText(failure), true);
            }
            promise->finish();
        });
    return future;
}

// Gives one result in every case: a source when the workflow's result could be read, otherwise
// nullopt. Output lookup and the building of the source stay on the UI thread; only the pixel
// copying goes to the worker.
QFuture<std::optional<EditorSource>> WorkflowViewModel::EditorSourceAsync() {
    auto promise = std::make_shared<QPromise<std::optional<EditorSource>>>();
    promise->start();
    auto future = promise->future();
    const auto give = [promise](std::optional<EditorSource> source) {
        // The result must be added before the promise is finished, since a finished future takes
        // no more results.
        promise->addResult(std::move(source));
        promise->finish();
    };
    const auto workflow = SelectedWorkflow();
    if (!workflow || !ResultReady()) {
        give(std::nullopt);
        return future;
    }
    const auto fail = [this](const std::exception& failure) {
        SetStatus(QStringLiteral("Could not read the result: ") + FileFailureText(failure), true);
    };
    // These references outlive the try block and are captured by the worker, which keeps both
    // pictures alive even if the step's outputs are replaced meanwhile.
    PictureRef skyPicture, starsPicture;
    try {
        const PictureMap outputs = *workflow->Node(workflow->ResultId).Outputs;
        const PictureRef* sky = outputs.Find("sky");
        // Covers both a missing entry and an entry that holds no picture. The throw lands in the
        // catch below, so it ends as a status and a nullopt.
        if (!sky || !*sky) throw InvalidOperationError("The result has no sky picture.");
        skyPicture = *sky;
        // Stars are optional: without them starsPicture stays empty, the second half of the pair
        // stays nullopt and the editor source carries no stars label.
        if (const PictureRef* stars = outputs.Find("stars")) starsPicture = *stars;
    } catch (const std::exception& failure) {
        fail(failure);
        give(std::nullopt);
        return future;
    }
    using Pair = std::pair<LinearPicture, std::optional<LinearPicture>>;
    ThenOnUi(QtConcurrent::run(OutcomeOf<Pair>([skyPicture, starsPicture] {
            Pair read{PictureOf(*skyPicture), std::nullopt};
            if (starsPicture) read.second = PictureOf(*starsPicture);
            return read;
        })), this,
        [this, workflow, skyPicture, give, fail](Outcome<Pair> outcome) {
            try {
                Pair pictures = outcome.Take();
                EditorSource made;
                const QString recipe = FilesText(workflow->Title);
                made.Title = FilesText(setup_.Target) + QStringLiteral(" · ") + recipe;
                QStringList done;
                std::optional<edit::LayerLook> starsLook;
                for (const auto& node : workflow->Nodes) {
                    const NodeState state = node.State;
                    // The detail line lists the titles of finished steps in node order and leaves
                    // out the result node itself.
                    if (node.Id != workflow->ResultId && state == NodeState::Done) done << FilesText(node.Title);
                    // Copied into a local because As returns a pointer into the options, which
                    // must stay valid while the stretch is used.
                    const WorkOptions options = node.Options;
                    if (const auto* stretch = options.As<edit::StarStretchOptions>();
                        stretch && !starsLook && state == NodeState::Done)
                        starsLook = stretch->ToLayerLook();
                }
                made.Detail = done.join(QStringLiteral(" · "));
                // For target "M 31" and title "Deep sky" the stem is "M_31_Deep_sky".
                made.FileStem = SafeName(FilesText(setup_.Target) + QStringLiteral("_") + recipe);
                made.Picture = std::move(pictures.first);
                // An empty list rather than a null pointer, so it can be walked without a check.
                made.StarsChoices = std::make_shared<const std::vector<StarsChoice>>();
                made.TemporaryDirectory = QString::fromStdString(setup_.TemporaryDirectory.string());
                made.InitialLook = edit::LayerLook::Default(edit::LayerKind::Sky);
                made.FitFullResolution = true;
                made.Stars = std::move(pictures.second);
                made.StarsLabel = made.Stars ? QStringLiteral("the workflow") : QString();
                made.InitialStarsLook = starsLook;
                QStringList inputs;
                // StackFiles is an optional callback; when it is not set the input list is simply
                // empty.
                if (setup_.StackFiles)
                    for (const auto& file : setup_.StackFiles()) inputs << QString::fromStdString(file.string());
                made.Inputs = std::make_shared<const QStringList>(inputs);
                made.Kind = QStringLiteral("picture");
                const auto key = [&skyPicture](const char* name) {
                    const auto found = skyPicture->Keys.find(name);
                    // NaN stands for "not known", which a plain zero could not be told apart from
                    // a measured value.
                    return found == skyPicture->Keys.end() ? std::numeric_limits<double>::quiet_NaN() : found->second;
                };
                made.SkyNoiseReference = key(WorkPicture::SkyRefSig);
                made.SkyNoiseReferencePeak = key(WorkPicture::SkyRefPeak);
                give(std::move(made));
            } catch (const std::exception& failure) {
                fail(failure);
                give(std::nullopt);
            }
        });
    return future;
}

}  // namespace halvora::app
