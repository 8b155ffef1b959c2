// The picture on screen handed to an outside program ("Open with"), and the row that would make
// this program the FITS opener, which this platform leaves to the desktop.
#include <filesystem>
#include <system_error>

#include <QtConcurrent/QtConcurrentRun>

#include "shell/DesktopServices.h"
#include "stores/StackStore.h"
#include "app/stacking/ColourPictures.h"
#include "viewmodels/MainViewModel.h"
#include "shell/WorkerFailure.h"

namespace halvora::app {

namespace fs = std::filesystem;

namespace {

// Any error, such as a missing file or an unreadable folder, lands in the error code and comes
// back as false, so callers never have to catch. A directory also gives false.
bool IsFile(const std::string& path) {
    std::error_code error;
    return !path.empty() && fs::is_regular_file(path, error);
}

QString NameOf(const std::string& path) { return QString::fromStdString(fs::path(path).filename().string()); }

}  // namespace

// The programs a test set in place of those found, and the FITS-viewer row.
struct MainViewModel::OpenWithState {
    // Unset means the programs found on this machine are used. A list that was set but is empty
    // still counts as set, and then no program is offered.
    std::optional<std::vector<ExternalApp>> Programs;
    // FitsViewerChanging is true while a toggle is under way; both the refresh and a second toggle
    // return at once when they see it.
    bool FitsViewerDefault = false, FitsViewerChanging = false;
    QString FitsViewerNote;
    std::unique_ptr<Command> ToggleFitsViewer;
};

// The struct is defined only in this file, so the object has to be made here. The shared_ptr keeps
// the matching deleter, so it can be held and released where the type is incomplete.
std::shared_ptr<MainViewModel::OpenWithState> MainViewModel::NewOpenWithState() {
    return std::make_shared<OpenWithState>();
}

bool MainViewModel::FitsViewerDefault() const { return openWith_->FitsViewerDefault; }
QString MainViewModel::FitsViewerNote() const { return openWith_->FitsViewerNote; }

// The result is a reference, and SetOutsidePrograms replaces the elements behind it, so keep a
// copy of an entry that must outlast the call.
const std::vector<ExternalApp>& MainViewModel::OutsidePrograms() const {
    return openWith_->Programs ? *openWith_->Programs : ExternalApps::Found();
}

void MainViewModel::SetOutsidePrograms(std::vector<ExternalApp> programs) {
    openWith_->Programs = std::move(programs);
}

// The same two conditions lead OpenWithPath to its color branch, which is how OpenWithAsync knows
// that the path it got still has to be written.
bool MainViewModel::ColourOnScreen() const { return StackShown() && stackingModel_->CurrentColour() != nullptr; }

// Only builds the name and writes nothing. The extension is appended rather than replaced, so a
// stem of "a.b" gives "a.b.fits" and keeps its own dot. Without a stem or a store there is no
// path.
std::optional<std::string> MainViewModel::ColourTempPath() {
    const std::optional<QString> stem = stackingModel_->ColourFileStem();
    StackStore* store = Stacks();
    if (!stem || !store) return std::nullopt;
    return (fs::path(store->TemporaryDirectory()) / (stem->toStdString() + ".fits")).string();
}

// Picks the file by what is on screen: the selected frame, the color picture or the stored stack.
// The first and last must exist on disk, while the color path is returned before its file is
// there. The reason is written only on failure, and the pointer may be null.
std::optional<std::string> MainViewModel::OpenWithPath(QString* reason) {
    auto fail = [reason](const char* text) -> std::optional<std::string> {
        if (reason) *reason = QString::fromUtf8(text);
        return std::nullopt;
    };
    if (!StackShown()) {
        if (selectedRow_ && IsFile(selectedRow_->Result().Path)) return selectedRow_->Result().Path;
        return fail("There is no frame on screen.");
    }
    if (stackingModel_->CurrentColour()) {
        if (auto path = ColourTempPath()) return path;
        return fail("The scan store is not available to hold the color picture's file.");
    }
    if (const std::optional<StackEntry> entry = ShownEditorEntry(); entry && IsFile(entry->Path)) return entry->Path;
    return fail("The stack's file is not there any more.");
}

// The number is a position in OutsidePrograms; with three programs 0 to 2 are taken, and -1 or 3
// is ignored without a message.
void MainViewModel::OpenWith(int program) {
    const auto& programs = OutsidePrograms();
    if (program < 0 || size_t(program) >= programs.size()) return;
    OpenWithAsync(programs[size_t(program)]);
}

// The program is taken by value because the coroutine may be suspended while the picture is
// written, and a reference into the list could dangle by the time Open is called.
Async MainViewModel::OpenWithAsync(ExternalApp program) {
    QString reason;
    const std::optional<std::string> file = OpenWithPath(&reason);
    if (!file) {
        SetStatus(reason, true);
        co_return;
    }
    if (ColourOnScreen()) {
        SetStatus(QStringLiteral("Writing the color picture…"), false);
        const auto picture = stackingModel_->CurrentColour();
        const std::string path = *file;
        // Written beside its final name first, so the outside program never opens half a file.
        const QFuture<void> writing = QtConcurrent::run([picture, path] {
            // An exception thrown in here is stored in the future and comes out again at the
            // co_await below. The lambda holds its own copies of the picture pointer and the path
            // and does not touch the view model.
            fs::create_directories(fs::path(path).parent_path());
            const std::string part = path + ".part";
            WriteColourFits(*picture, part, std::nullopt);
            // The part file sits in the same folder, so this is a plain rename, and it replaces a
            // file left there earlier under the same name.
            fs::rename(part, path);
        });
        std::exception_ptr failure;
        try {
            co_await Await(this, writing);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // The part file may not exist, for instance when creating the folder failed, so the
            // overload that does not throw is used and its result dropped.
            std::error_code ignored;
            fs::remove(path + ".part", ignored);
            QString message;
            // An exception_ptr gives no access to the exception it holds, so it is thrown again
            // just to read its text.
            try {
                std::rethrow_exception(WorkerFailure(failure));
            } catch (const std::exception& e) {
                message = QString::fromUtf8(e.what());
            }
            SetStatus(QStringLiteral("Could not write the color picture: ") + message, true);
            co_return;
        }
    }
    // An empty optional means the program was started; otherwise it holds the error text to show.
    if (const std::optional<std::string> error = program.Open(*file))
        SetStatus(QString::fromStdString(*error), true);
    else
        SetStatus(QStringLiteral("Opened ") + NameOf(*file) + QStringLiteral(" in ") +
                      QString::fromStdString(program.Name) + QStringLiteral("."),
                  false);
}

// ---- the FITS-viewer row ----

QString MainViewModel::FitsViewerHelp() const { return QString::fromStdString(FileAssociation::Unavailable()); }

// Asks again whether this program is the default and hands the present note back in, so a refresh
// does not wipe the message of the last toggle.
Async MainViewModel::RefreshFitsViewerAsync() {
    if (openWith_->FitsViewerChanging || !FileAssociation::CanRegister()) co_return;
    SetFitsViewer(FileAssociation::IsDefault(), openWith_->FitsViewerNote);
}

Async MainViewModel::ToggleFitsViewerAsync() {
    if (openWith_->FitsViewerChanging || !FileAssociation::CanRegister()) co_return;
    openWith_->FitsViewerChanging = true;
    // The direction comes from the stored flag, but the new state is asked of FileAssociation
    // afterwards rather than assumed, so a registration that did not take effect is not shown as
    // done.
    const FileAssociationResult result = openWith_->FitsViewerDefault ? FileAssociation::Unregister(std::string())
                                                            : FileAssociation::Register(std::string());
    openWith_->FitsViewerChanging = false;
    SetFitsViewer(FileAssociation::IsDefault(), QString::fromStdString(result.Message));
}

// Flag and note share one signal, sent only when at least one of them differs. The note may be a
// reference to the stored one, as in the refresh, and assigning it to itself is harmless.
void MainViewModel::SetFitsViewer(bool isDefault, const QString& note) {
    if (isDefault == openWith_->FitsViewerDefault && note == openWith_->FitsViewerNote) return;
    openWith_->FitsViewerDefault = isDefault;
    openWith_->FitsViewerNote = note;
    emit FitsViewerChanged();
}

Command* MainViewModel::ToggleFitsViewerCommand() {
    return MakeAsyncCommand(openWith_->ToggleFitsViewer, [this] { return ToggleFitsViewerAsync(); });
}

}  // namespace halvora::app
