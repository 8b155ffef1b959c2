// The picture on screen handed to an outside program ("Open with"), and the row that would make
// this program the FITS opener, which this platform leaves to the desktop.
#include "viewmodels/OpenWithViewModel.h"

#include <filesystem>
#include <system_error>

#include <QtConcurrent/QtConcurrentRun>

#include "core/Error.h"
#include "screening/ScreeningSource.h"
#include "shell/Command.h"
#include "shell/DesktopServices.h"
#include "shell/WorkerFailure.h"
#include "stores/StackStore.h"
#include "app/stacking/ColourPictures.h"
#include "app/stacking/StackingSession.h"
#include "app/stacking/StackingViewModel.h"

namespace halvora::app {

namespace fs = std::filesystem;

namespace {

// The error_code form does not throw for a missing or unreadable path, it just gives false, so
// callers can treat both as no file.
bool IsFile(const std::string& path) {
    std::error_code error;
    return !path.empty() && fs::is_regular_file(path, error);
}

QString NameOf(const std::string& path) { return QString::fromStdString(fs::path(path).filename().string()); }

// The stored stack on screen, found by its key (none for a difference or without a store).
std::optional<StackEntry> ShownEntry(StackingViewModel& stacking) {
    const StackingSession& session = stacking.Session();
    if (!session.Shown || session.ShownKey.empty() || !stacking.Stacks()) return std::nullopt;
    return stacking.Stacks()->Find(session.ShownKey);
}

}  // namespace

OpenWithViewModel::OpenWithViewModel(const ScreeningSource& screening, StackingViewModel& stacking,
                                     std::unique_ptr<OpenWithHost> host, QObject* parent)
    : ObservableObject(parent), screening_(screening), stacking_(stacking), host_(std::move(host)) {}

OpenWithViewModel::~OpenWithViewModel() = default;

// A list given through SetOutsidePrograms wins over the programs found, even when it is empty.
const std::vector<ExternalApp>& OpenWithViewModel::OutsidePrograms() const {
    return programs_ ? *programs_ : ExternalApps::Found();
}

void OpenWithViewModel::SetOutsidePrograms(std::vector<ExternalApp> programs) { programs_ = std::move(programs); }

bool OpenWithViewModel::StackShown() const { return stacking_.StackShown(); }

bool OpenWithViewModel::ColourOnScreen() const { return StackShown() && stacking_.CurrentColour() != nullptr; }

// Only works out the name inside the store's temporary directory; the file need not exist yet,
// since OpenWithAsync writes it. There is no path without a file stem or a store.
std::optional<std::string> OpenWithViewModel::ColourTempPath() {
    const std::optional<QString> stem = stacking_.ColourFileStem();
    StackStore* store = stacking_.Stacks();
    if (!stem || !store) return std::nullopt;
    return (fs::path(store->TemporaryDirectory()) / (stem->toStdString() + ".fits")).string();
}

// Picks the file by what is on screen: the selected frame, the color picture's temporary file, or
// the stored stack. Frames and stacks must exist on disk, a color picture need not. The reason is
// filled only on failure and may be null.
std::optional<std::string> OpenWithViewModel::OpenWithPath(QString* reason) {
    auto fail = [reason](const char* text) -> std::optional<std::string> {
        if (reason) *reason = QString::fromUtf8(text);
        return std::nullopt;
    };
    if (!StackShown()) {
        const std::shared_ptr<FrameRow> row = screening_.SelectedRow();
        if (row && IsFile(row->Result().Path)) return row->Result().Path;
        return fail("There is no frame on screen.");
    }
    if (stacking_.CurrentColour()) {
        if (auto path = ColourTempPath()) return path;
        return fail("The scan store is not available to hold the color picture's file.");
    }
    if (const std::optional<StackEntry> entry = ShownEntry(stacking_); entry && IsFile(entry->Path)) return entry->Path;
    return fail("The stack's file is not there any more.");
}

void OpenWithViewModel::OpenWith(int program) {
    const auto& programs = OutsidePrograms();
    // The negative test has to come first, as -1 cast to size_t would be a huge number.
    if (program < 0 || size_t(program) >= programs.size()) return;
    OpenWithAsync(programs[size_t(program)]);
}

// The program is taken by value because the coroutine outlives the call: after the wait for the
// writer, a reference into the list could point at a program that has since been replaced.
Async OpenWithViewModel::OpenWithAsync(ExternalApp program) {
    QString reason;
    const std::optional<std::string> file = OpenWithPath(&reason);
    if (!file) {
        host_->SetStatus(reason, true);
        co_return;
    }
    if (ColourOnScreen()) {
        host_->SetStatus(QStringLiteral("Writing the color picture…"), false);
        // Picture and path are fetched before the worker starts and captured by value, so the
        // worker does not touch the view models, and the file opened later is the one written here
        // even if the screen has changed.
        const auto picture = stacking_.CurrentColour();
        const std::string path = *file;
        // Written beside its final name first, so the outside program never opens half a file.
        const QFuture<void> writing = QtConcurrent::run([picture, path] {
            // The folder may not exist yet. The data goes to a name such as m31.fits.part, and
            // only a complete file is renamed to m31.fits, replacing one from an earlier run.
            fs::create_directories(fs::path(path).parent_path());
            const std::string part = path + ".part";
            WriteColourFits(*picture, part, std::nullopt);
            fs::rename(part, path);
        });
        // Keeps what the worker threw, so that cleaning up and sorting the failure happen after
        // the catch block.
        std::exception_ptr failure;
        try {
            co_await Await(this, writing);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // A failed write may leave the part file behind. Its removal reports into an ignored
            // code, so that a second error cannot hide the first.
            std::error_code ignored;
            fs::remove(path + ".part", ignored);
            // Input or output and access failures are told; any other passes on.
            QString message;
            // Rethrown only to sort it by type. For a file system error just the system's message
            // is shown, without the paths; a type not caught here leaves the coroutine as an
            // exception.
            try {
                std::rethrow_exception(WorkerFailure(failure));
            } catch (const engine::IoError& e) {
                message = QString::fromUtf8(e.what());
            } catch (const fs::filesystem_error& e) {
                message = QString::fromStdString(e.code().message());
            }
            host_->SetStatus(QStringLiteral("Could not write the color picture: ") + message, true);
            co_return;
        }
    }
    // Open gives back an error text when it fails and nothing when it succeeds. Either way the
    // result replaces the status set while writing.
    if (const std::optional<std::string> error = program.Open(*file))
        host_->SetStatus(QString::fromStdString(*error), true);
    else
        host_->SetStatus(QStringLiteral("Opened ") + NameOf(*file) + QStringLiteral(" in ") +
                             QString::fromStdString(program.Name) + QStringLiteral("."),
                         false);
}

// ---- the FITS-viewer row ----

QString OpenWithViewModel::FitsViewerHelp() const { return QString::fromStdString(FileAssociation::Unavailable()); }

// Reads the current state again but keeps the last note, so the message of an earlier toggle
// stays. Without support for registering nothing changes.
Async OpenWithViewModel::RefreshFitsViewerAsync() {
    if (fitsViewerChanging_ || !FileAssociation::CanRegister()) co_return;
    SetFitsViewer(FileAssociation::IsDefault(), fitsViewerNote_);
}

Async OpenWithViewModel::ToggleFitsViewerAsync() {
    if (fitsViewerChanging_ || !FileAssociation::CanRegister()) co_return;
    fitsViewerChanging_ = true;
    const FileAssociationResult result =
        fitsViewerDefault_ ? FileAssociation::Unregister(std::string()) : FileAssociation::Register(std::string());
    fitsViewerChanging_ = false;
    // The state is asked for again instead of being flipped, so a registration that did not take
    // effect still shows the actual opener, along with the result's message.
    SetFitsViewer(FileAssociation::IsDefault(), QString::fromStdString(result.Message));
}

void OpenWithViewModel::SetFitsViewer(bool isDefault, const QString& note) {
    // Signals only when the state or the note differs, so repeated refreshes do not disturb the
    // bindings.
    if (isDefault == fitsViewerDefault_ && note == fitsViewerNote_) return;
    fitsViewerDefault_ = isDefault;
    fitsViewerNote_ = note;
    emit FitsViewerChanged();
}

// Made on the first call and then reused. The handler returns the coroutine's future, which gives
// the command a handle on the toggle it started.
Command* OpenWithViewModel::ToggleFitsViewerCommand() {
    if (!toggleFitsViewer_)
        toggleFitsViewer_ = std::make_unique<Command>([this](const QVariant&) { return ToggleFitsViewerAsync().Future; });
    return toggleFitsViewer_.get();
}

}  // namespace halvora::app
