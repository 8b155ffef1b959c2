// The stack dialog's calibration masters on the main view model: the four choice lists with their
// selections and hint, and the search for masters near the lights (each folder once per program
// run and mode).
#include <filesystem>

#include <QtConcurrent/QtConcurrent>

#include "base/AppSettings.h"
#include "core/Error.h"
#include "stores/FrameFiles.h"
#include "stores/MasterLibrary.h"
#include "stores/MasterScanner.h"
#include "stores/Sqlite.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/StackDialogViewModel.h"
#include "viewmodels/StackingSession.h"

namespace halvora::app {

namespace fs = std::filesystem;

// Rebuilds the four choice lists and settles one selection in each. With autoPick the first
// recommended master wins; without it the former choice is found again by path, since its index
// may have moved. If neither is found the selection falls back to 0, the entry without a master.
void MainViewModel::RefreshMasterChoices(bool autoPick) {
    StackDialogViewModel& d = *StackDialog();
    d.refreshingChoices_ = true;
    MasterLibrary* library = Library();
    std::vector<MasterMatch> candidates[4];
    // Flat comes before DarkFlat on purpose: the dark flats are matched to the exposure of the
    // flat just selected in this same loop. Reversed, they would follow the previous flat.
    for (const MasterKind kind : {MasterKind::Dark, MasterKind::Flat, MasterKind::DarkFlat, MasterKind::Bias}) {
        const size_t k = size_t(kind);
        std::optional<double> flatExposure;
        if (kind == MasterKind::DarkFlat) {
            const auto& flats = d.choices_[size_t(MasterKind::Flat)];
            const int f = d.selected_[size_t(MasterKind::Flat)];
            if (f > 0 && f < int(flats.size()) && flats[size_t(f)].Master) flatExposure = flats[size_t(f)].Master->Exposure;
        }
        if (library && d.light_) candidates[k] = library->Candidates(kind, *d.light_, flatExposure);
        // Read before the list is replaced, because the selection is an index into the old list.
        const std::optional<MasterInfo> before = d.SelectedMaster(kind);
        d.choices_[k] = ChoicesOf(kind, candidates[k]);
        int pick = 0;
        // Starts at 1 because entry 0 stands for no master; the later entries are dereferenced
        // without a test. With a former choice at index 2 and one new master listed ahead of it,
        // the pick becomes 3.
        for (size_t i = 1; i < d.choices_[k].size(); ++i) {
            const auto& c = d.choices_[k][i];
            if (!autoPick && before && c.Master->Path == before->Path) {
                pick = int(i);
                break;
            }
            if (autoPick && c.Recommended) {
                pick = int(i);
                break;
            }
        }
        d.selected_[k] = pick;
    }
    if (d.light_) {
        // Each list must hold at least its entry 0 here, even when no library or no candidates
        // exist, since the selected entry is read unconditionally.
        MasterSelection selection{d.choices_[0][size_t(d.selected_[0])], d.choices_[1][size_t(d.selected_[1])],
                                  d.choices_[2][size_t(d.selected_[2])], d.choices_[3][size_t(d.selected_[3])]};
        d.masterHint_ = QString::fromStdString(MasterHint(selection, candidates[size_t(MasterKind::Dark)],
                                                          candidates[size_t(MasterKind::Flat)], *d.light_));
        // The hint may pick a dark to scale when none fits the lights.
        if (selection.Dark.Master) {
            const auto& darks = d.choices_[size_t(MasterKind::Dark)];
            for (size_t i = 1; i < darks.size(); ++i)
                if (darks[i].Master->Path == selection.Dark.Master->Path) d.selected_[size_t(MasterKind::Dark)] = int(i);
        }
    } else {
        d.masterHint_.clear();
    }
    // Lowered before the signal, so that listeners to Changed find the refresh finished.
    d.refreshingChoices_ = false;
    emit d.Changed();
}

// Searches on a worker thread and yields how many masters were new to the library. Everything the
// worker needs is copied into the lambda, which does not touch the view model. Without a library
// the answer is 0 at once, which FindMastersForStackAsync treats as nothing new.
QFuture<int> MainViewModel::FindMastersNearAsync(const app::Rows& rows) {
    MasterLibrary* library = Library();
    if (!library) return QtFuture::makeReadyFuture(0);
    std::vector<std::string> folders;
    for (const auto& row : rows)
        if (row) folders.push_back(fs::path(row->Result().Path).parent_path().string());
    folders = FrameFiles::Distinct(folders);
    std::vector<std::string> remembered;
    for (const auto& folder : AppSettings::Current().CalibrationFolders)
        if (folder && !folder->empty()) remembered.push_back(*folder);
    // The library is opened on this view model's database and lives as long as the stores; a
    // new scan store replaces it only between runs, never during a search of the same dialog.
    const std::string database = Stacking().StoresDatabase;
    return QtConcurrent::run([folders, remembered, database, searched = Stacking().Searched] {
        // The worker opens its own library object on the database path instead of using the
        // pointer from the UI thread.
        MasterLibrary own(database);
        int added = 0;
        for (const SearchFolder& folder : NearSearchFolders(folders, remembered)) {
            // The set behind searched is shared with the stacking session, so folders entered now
            // are still known to a later search.
            if (!searched->TryAdd(folder)) continue;
            std::vector<FoundMaster> found;
            try {
                if (folder.Deep) {
                    found = MasterScanner::Scan(folder.Path).Masters;
                } else {
                    std::error_code ec;
                    // Lists the folder's direct entries without descending. The loop ends on an
                    // error in ec, while the separate kind lets a single entry whose type cannot
                    // be read be skipped without ending the walk.
                    for (fs::directory_iterator it(folder.Path, ec), end; !ec && it != end; it.increment(ec)) {
                        std::error_code kind;
                        if (!it->is_regular_file(kind) || !IsCalibrationName(it->path().stem().string())) continue;
                        if (auto master = MasterScanner::Classify(it->path().string())) found.push_back(*master);
                    }
                }
            } catch (const engine::IoError&) {
                continue;
            }
            for (const auto& master : found) {
                try {
                    // Asked before Remember, which would make the answer true for the new ones as
                    // well. Three masters found with one already known add 2 to the count.
                    const bool known = own.Knows(master.Path);
                    own.Remember(master.Path, master.Kind);
                    if (!known) ++added;
                } catch (const engine::IoError&) {
                } catch (const engine::InvalidDataError&) {
                } catch (const engine::NotSupportedError&) {
                } catch (const SqliteError&) {
                }
            }
        }
        return added;
    });
}

// Runs the search, then fills only the selections still empty, so a master the user has chosen is
// kept. nearSearching_ stops a second search from starting while one is waiting, and it is lowered
// on failure too.
Async MainViewModel::FindMastersForStackAsync() {
    StackDialogViewModel& d = *StackDialog();
    // The search near the lights runs quietly: "Looking…" belongs to a folder the user picked.
    if (d.nearSearching_) co_return;
    d.nearSearching_ = true;
    int found = 0;
    try {
        found = co_await Await(this, FindMastersNearAsync(d.frames_));
    } catch (const std::exception& e) {
        d.problem_ = QString::fromUtf8(e.what());
    }
    d.nearSearching_ = false;
    // Nothing new: the lists and the hint stay as they were.
    if (found == 0 || !d.stackVisible_ || d.isStacking_) {
        // Sent even when the lists are untouched, because problem_ and nearSearching_ may have
        // changed.
        emit d.Changed();
        co_return;
    }
    RefreshMasterChoices(false);
    for (const MasterKind kind : {MasterKind::Flat, MasterKind::Dark, MasterKind::Bias}) {
        const size_t k = size_t(kind);
        if (d.selected_[k] > 0) continue;
        for (size_t i = 1; i < d.choices_[k].size(); ++i)
            if (d.choices_[k][i].Recommended) {
                d.selected_[k] = int(i);
                break;
            }
    }
    // Run a second time because a flat picked just above changes the exposure used for the dark
    // flats, and the hint has to describe the new selections. Passing false keeps those picks.
    RefreshMasterChoices(false);
    if (d.StackIsMultiNight()) RefreshStackNights();
    // The refresh has just written a new hint, so it is saved and put after the count: 1 gives
    // "Found 1 master near the lights.", 3 gives "Found 3 masters near the lights."
    const QString hint = d.masterHint_;
    d.masterHint_ = QStringLiteral("Found %1 master%2 near the lights.").arg(found).arg(found == 1 ? "" : "s") +
                    (hint.isEmpty() ? QString() : QStringLiteral(" ") + hint);
    // RefreshMasterChoices already signalled, but before the count was put into the hint.
    emit d.Changed();
}

}  // namespace halvora::app
