/*
 * Walks a root folder on a worker thread, turns the folders that directly hold frames into
 * tickable choices, and keeps filter, ticks and totals in step until the ticked paths are
 * accepted. ListAsync drives this: it stops the listing before it, empties the list, awaits
 * ListFrameFolders and fills all_, from which ApplyFilter derives shown_. Ticks live in the
 * choices themselves, and a changed tick recounts the selection over all_. Each listing has its
 * own stop source and listing_ names the latest, so an overtaken listing changes nothing when it
 * returns.
 */
#include "viewmodels/FolderPickerViewModel.h"
#include "viewmodels/FolderPickerKeys.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <system_error>

#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include "base/AppSettings.h"
#include "core/Error.h"
#include "stores/FrameFiles.h"

namespace halvora::app {

namespace fs = std::filesystem;

namespace {

std::string Upper(std::string text) {
    // toupper is undefined for negative values, which a plain char can hold for bytes above 127,
    // hence the cast. The text keeps its length, so offsets found in the result also fit the
    // original.
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool Hidden(const fs::path& path) {
    const std::string name = path.filename().string();
    return !name.empty() && name[0] == '.';
}

// Shortens a folder to what follows the root, ignoring letter case. With root "/data/astro/" the
// base becomes "/data/astro" (11 characters), so "/data/astro/M31/Ha" gives "M31/Ha", the text
// from index 12.
QString RelativeTo(const std::string& root, const std::string& folder) {
    std::string base = root;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (Upper(folder) == Upper(base)) return QStringLiteral("(this folder)");
    // The character after the prefix has to be a slash, or "/data/astro2" would pass as lying
    // under "/data/astro". A base of "/" already ends in its slash, so it skips that test and only
    // one character is cut. A folder outside the root keeps its full path.
    if (folder.size() > base.size() && Upper(folder.substr(0, base.size())) == Upper(base) &&
        (folder[base.size()] == '/' || base == "/"))
        return QString::fromStdString(folder.substr(base == "/" ? 1 : base.size() + 1));
    return QString::fromStdString(folder);
}

// The choices a new listing replaces live on until the list has let go of its rows: their
// delegates read them until they are deleted, and the list deletes them later.
void ReleaseLater(std::vector<std::shared_ptr<FolderChoice>> replaced) {
    if (replaced.empty()) return;
    auto* holder = new QObject;
    // The lambda does nothing when called; it only owns the choices. They are let go when the
    // holder's deletion destroys the connection, which happens from the event loop and not inside
    // this call.
    QObject::connect(holder, &QObject::destroyed, [replaced = std::move(replaced)] {});
    holder->deleteLater();
}

// What the worker brings back. Exceptions are turned into values here, so the code after the await
// can tell a stop, which is silent, from a problem, which is shown.
struct ListOutcome {
    std::vector<FolderPickerViewModel::Listed> Folders;
    std::string Problem;
    bool Cancelled = false;
};

}  // namespace

FolderChoice::FolderChoice(FolderPickerViewModel* picker, QString fullPath, QString relativePath, int frames)
    : picker_(picker), fullPath_(std::move(fullPath)), relativePath_(std::move(relativePath)), frames_(frames) {}

QString FolderChoice::FrameLabel() const {
    return QStringLiteral("%1 frame%2").arg(frames_).arg(frames_ == 1 ? QString() : QStringLiteral("s"));
}

// Setting the value it already has does nothing, so ticking many choices recounts only for those
// that really change.
void FolderChoice::SetIsChecked(bool value) {
    if (value == isChecked_) return;
    emit PropertyChanging(PropertyNameObject("IsChecked"));
    isChecked_ = value;
    // The recount comes before the change signal, so a listener to IsChecked already reads the new
    // totals. A replaced choice that is still alive can be ticked without effect on them, as the
    // count runs over all_.
    if (picker_) picker_->UpdateSelection();
    Raise(Note<FolderChoice>{"IsChecked", &FolderChoice::IsCheckedChanged});
}

FolderPickerViewModel::FolderPickerViewModel(AcceptAction accept, QObject* parent)
    : ObservableObject(parent),
      acceptAction_(std::move(accept)),
      selectShown_([this](const QVariant& p) { SelectShown(p.toString()); }),
      accept_([this](const QVariant&) { Accept(); }),
      cancel_([this](const QVariant&) { Cancel(); }) {
    // Only the remembered path is taken here; the disk is not walked until the picker opens or a
    // root is set.
    rootPath_ = QString::fromStdString(AppSettings::Current().MultiFolderRoot.value_or(std::string()));
    UpdateSelection();
}

FolderPickerViewModel::~FolderPickerViewModel() {
    // The worker holds just a copy of the path and a stop token, not the picker, so it can wind
    // down after the picker has gone.
    if (listing_) listing_->request_stop();
}

QList<QObject*> FolderPickerViewModel::FolderObjects() const {
    QList<QObject*> list;
    list.reserve(qsizetype(shown_.size()));
    for (const auto& choice : shown_) list.append(choice.get());
    return list;
}

void FolderPickerViewModel::SetFilter(const QString& value) {
    if (SetProperty(filter_, value, Note<Self>{"Filter", &Self::FilterChanged})) ApplyFilter();
}

void FolderPickerViewModel::SetMessage(const QString& value) {
    SetProperty(message_, value, Note<Self>{"Message", &Self::MessageChanged});
}
void FolderPickerViewModel::SetIsListing(bool value) {
    SetProperty(isListing_, value, Note<Self>{"IsListing", &Self::IsListingChanged});
}
void FolderPickerViewModel::SetIsVisible(bool value) {
    SetProperty(isVisible_, value, Note<Self>{"IsVisible", &Self::IsVisibleChanged});
}

// Lists the remembered root on the first opening only; later openings keep the choices and their
// ticks, unless a stopped listing cleared listed_. A root that is no longer a directory is left
// alone, and the error code keeps that test from throwing.
Async FolderPickerViewModel::OpenAsync() {
    SetIsVisible(true);
    std::error_code ec;
    if (!listed_ && !rootPath_.isEmpty() && fs::is_directory(rootPath_.toStdString(), ec))
        co_await Await(this, ListAsync(rootPath_).Future);
}

Async FolderPickerViewModel::SetRootAsync(const QString& root) {
    SetProperty(rootPath_, root, Note<Self>{"RootPath", &Self::RootPathChanged});
    AppSettings& settings = AppSettings::Current();
    // The root is saved before it is listed, so it stays remembered even when the listing is
    // cancelled or fails.
    settings.MultiFolderRoot = root.toStdString();
    settings.Save();
    co_await Await(this, ListAsync(root).Future);
}

void FolderPickerViewModel::ChooseRoot(const QUrl& folder) {
    SetRootAsync(folder.toLocalFile());
}

std::vector<FolderPickerViewModel::Listed> FolderPickerViewModel::ListFrameFolders(const std::string& root,
                                                                                   std::stop_token stop) {
    std::error_code ec;
    // Directory links are not followed, which also keeps a link to a parent folder from sending
    // the walk in circles. A root that does not exist sets ec and ends in the IoError below.
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    if (ec) throw engine::IoError(ec.message());
    std::map<std::string, int> counts;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        // Checked once per entry, so a stop takes effect in the middle of a large tree.
        if (stop.stop_requested()) throw engine::CancelledError("The folder listing was cancelled.");
        if (ec) {
            ec.clear();
            continue;
        }
        const fs::directory_entry& entry = *it;
        if (Hidden(entry.path())) {
            // Skipping the entry alone would still let the next increment descend into it, and
            // frames inside a hidden folder would be counted. The root itself is not tested, so a
            // hidden root can be listed.
            if (entry.is_directory(ec)) it.disable_recursion_pending();
            continue;
        }
        if (!entry.is_regular_file(ec)) continue;
        const std::string path = entry.path().string();
        if (!FrameFiles::IsScannableFrame(path)) continue;
        // Frames count for their immediate parent only: two in "M31" and three in "M31/Ha" give
        // two entries, 2 and 3. A folder that holds just subfolders gets no entry.
        ++counts[entry.path().parent_path().string()];
    }
    std::vector<Listed> folders;
    folders.reserve(counts.size());
    for (auto& [folder, frames] : counts) folders.push_back({folder, frames});
    return folders;
}

// Replaces the list with the frame folders under the root. Everything before the await clears the
// old state at once; everything after it has to check whether this listing is still wanted.
Async FolderPickerViewModel::ListAsync(const QString& root) {
    if (listing_) listing_->request_stop();
    auto source = std::make_shared<std::stop_source>();
    listing_ = source;
    listed_ = true;
    std::vector<std::shared_ptr<FolderChoice>> replaced = std::move(all_);
    all_.clear();
    shown_.clear();
    // The list is told first and the old choices are released after, so deletions it queues while
    // handling the signal come before the holder's.
    emit FoldersChanged();
    ReleaseLater(std::move(replaced));
    // Their ticks went with the old choices, so the totals fall back to nothing selected.
    UpdateSelection();
    SetIsListing(true);
    SetMessage(QStringLiteral("Looking for folders with FITS frames…"));

    // The parameter is a reference that may not outlive the suspension, so the worker and the code
    // after the await use this copy.
    const std::string rootText = root.toStdString();
    const std::stop_token stop = source->get_token();
    // The worker's future is a named local: a lambda temporary inside co_await is freed twice by GCC 12.
    QFuture<ListOutcome> work = QtConcurrent::run([rootText, stop] {
        ListOutcome result;
        try {
            result.Folders = ListFrameFolders(rootText, stop);
        } catch (const engine::CancelledError&) {
            result.Cancelled = true;
        } catch (const std::exception& e) {
            result.Problem = e.what();
        }
        return result;
    });
    ListOutcome outcome = co_await Await(this, work);

    // The stop source is asked as well as the outcome, because a stop can arrive after the
    // worker's last check, with a full result already on its way.
    if (!source->stop_requested() && !outcome.Cancelled) {
        if (!outcome.Problem.empty()) {
            SetMessage(QStringLiteral("Could not read the folder: ") + QString::fromStdString(outcome.Problem));
        } else {
            std::vector<std::shared_ptr<FolderChoice>> choices;
            choices.reserve(outcome.Folders.size());
            for (const Listed& folder : outcome.Folders)
                choices.push_back(std::make_shared<FolderChoice>(this, QString::fromStdString(folder.Folder),
                                                                 RelativeTo(rootText, folder.Folder), folder.Frames));
            // Sorted without regard to case by the text the user sees; "(this folder)" starts with
            // a bracket and so comes before names that start with a letter or digit.
            std::sort(choices.begin(), choices.end(), [](const auto& a, const auto& b) {
                return a->RelativePath().toUpper() < b->RelativePath().toUpper();
            });
            all_ = std::move(choices);
            // Goes through the filter, so words typed while the listing ran apply to the new
            // choices.
            ApplyFilter();
            SetMessage(all_.empty() ? QStringLiteral("No FITS frames anywhere under this folder.") : QString());
        }
    }
    // Only the latest listing says when listing is over. One that was stopped listed nothing: the
    // next opening lists the root again.
    if (listing_ == source) {
        if (source->stop_requested() || outcome.Cancelled) {
            listed_ = false;
            SetMessage(QString());
        }
        SetIsListing(false);
    }
}

// A choice is shown when its relative path contains every word, in any order and case: "ha m31"
// keeps "M31/Ha" and drops "M31/OIII". With no words all choices pass. Ticks are untouched, so a
// choice can be ticked and out of sight.
void FolderPickerViewModel::ApplyFilter() {
    const QStringList words = filter_.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    shown_.clear();
    for (const auto& choice : all_) {
        const bool all = std::all_of(words.begin(), words.end(), [&](const QString& w) {
            return choice->RelativePath().contains(w, Qt::CaseInsensitive);
        });
        if (all) shown_.push_back(choice);
    }
    emit FoldersChanged();
}

// Counts over all_ and not shown_, so ticks hidden by the filter still count. Two ticked folders
// of 12 and 30 frames give "2 folders · 42 frames".
void FolderPickerViewModel::UpdateSelection() {
    int folders = 0, frames = 0;
    for (const auto& choice : all_) {
        if (!choice->IsChecked()) continue;
        ++folders;
        frames += choice->Frames();
    }
    SetProperty(hasSelection_, folders > 0, Note<Self>{"HasSelection", &Self::HasSelectionChanged});
    const QString summary =
        folders == 0 ? QStringLiteral("Nothing selected")
                     : QStringLiteral("%1 folder%2 · %3 frames").arg(folders).arg(folders == 1 ? "" : "s").arg(frames);
    SetProperty(selectionSummary_, summary, Note<Self>{"SelectionSummary", &Self::SelectionSummaryChanged});
}

void FolderPickerViewModel::SelectShown(const QString& parameter) {
    // Only the exact text "all" ticks; any other parameter clears. Choices the filter hides keep
    // their ticks.
    const bool tick = parameter == QLatin1String("all");
    // A copy, so the loop stays valid if a listener to the tick signals filters or lists anew.
    const auto shown = shown_;
    for (const auto& choice : shown) choice->SetIsChecked(tick);
}

void FolderPickerViewModel::ToggleChecked(const QList<QObject*>& choices) {
    std::vector<FolderChoice*> list;
    for (QObject* o : choices)
        if (auto* choice = qobject_cast<FolderChoice*>(o)) list.push_back(choice);
    if (list.empty()) return;
    // A mixed selection is ticked as a whole first: one ticked and one not become both ticked, and
    // a second call clears both.
    const bool allTicked = std::all_of(list.begin(), list.end(), [](FolderChoice* c) { return c->IsChecked(); });
    for (FolderChoice* choice : list) choice->SetIsChecked(!allTicked);
}

// Hands over the ticked folders in list order, including those the filter hides. With nothing
// ticked the picker stays open; otherwise it is hidden before the action runs.
void FolderPickerViewModel::Accept() {
    std::vector<std::string> paths;
    for (const auto& choice : all_)
        if (choice->IsChecked()) paths.push_back(choice->FullPath().toStdString());
    if (paths.empty()) return;
    SetIsVisible(false);
    if (acceptAction_) acceptAction_(paths);
}

void FolderPickerViewModel::Cancel() {
    // A listing stopped half way leaves nothing listed, so the next opening lists the root anew
    // even before the stopped one has wound down.
    if (listing_ && isListing_) {
        listing_->request_stop();
        listed_ = false;
        SetMessage(QString());
        SetIsListing(false);
    }
    SetIsVisible(false);
}

bool FolderPickerShown(const FolderPickerViewModel& picker) { return picker.IsVisible(); }
bool FolderPickerHasSelection(const FolderPickerViewModel& picker) { return picker.HasSelection(); }
void AcceptFolderPicker(FolderPickerViewModel& picker) { picker.AcceptCommand()->execute(); }
void CancelFolderPicker(FolderPickerViewModel& picker) { picker.CancelCommand()->execute(); }
void SetFolderPickerRoot(FolderPickerViewModel& picker, const QString& folder) { picker.SetRootAsync(folder); }

void WhenFolderPickerListed(FolderPickerViewModel& picker, QObject* context, std::function<void()> then) {
    if (!picker.IsListing()) {
        then();
        return;
    }
    // The slot needs its own connection to end it, but connect returns that only after the lambda
    // is built, so both share this holder.
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = QObject::connect(&picker, &FolderPickerViewModel::IsListingChanged, context,
                             [&picker, once, then = std::move(then)] {
                                 // An overtaken listing does not end the wait, since only the
                                 // latest one clears the flag. Cancelling does end it, with
                                 // nothing listed.
                                 if (picker.IsListing()) return;
                                 // Disconnected before the call, so that `then` can start another
                                 // listing without being run again when that one ends.
                                 QObject::disconnect(*once);
                                 then();
                             });
}

}  // namespace halvora::app
