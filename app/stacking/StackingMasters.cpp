// The stack dialog's calibration masters on the stacking view model: the four choice lists with their
// selections and hint, and the search for masters near the lights (each folder once per program
// run and mode).
#include <filesystem>

#include <QtConcurrent/QtConcurrent>

#include "base/AppSettings.h"
#include "core/Error.h"
#include "screening/FrameRow.h"
#include "stores/FrameFiles.h"
#include "stores/MasterLibrary.h"
#include "stores/MasterScanner.h"
#include "stores/Sqlite.h"
#include "app/stacking/StackDialogViewModel.h"
#include "app/stacking/StackingViewModel.h"
#include "app/stacking/StackingSession.h"

namespace halvora::app {

namespace fs = std::filesystem;

// Fills one kind's list from the library (none without a library or lights) and selects the master
// chosen before when it is offered again, or with `autoPick` the first recommended one, else "None".
// The dark flats offered are those of the chosen flat's exposure.
std::vector<MasterMatch> StackingViewModel::RefillMasterChoices(MasterKind kind, bool autoPick) {
    StackDialogViewModel& d = *StackDialog();
    MasterLibrary* library = Library();
    std::optional<double> flatExposure;
    if (kind == MasterKind::DarkFlat)
        if (const std::optional<MasterInfo> flat = d.SelectedMaster(MasterKind::Flat)) flatExposure = flat->Exposure;
    std::vector<MasterMatch> candidates;
    if (library && d.Light()) candidates = library->Candidates(kind, *d.Light(), flatExposure);
    const std::optional<MasterInfo> before = d.SelectedMaster(kind);
    std::vector<MasterChoice> list = ChoicesOf(kind, candidates);
    int pick = 0;
    for (size_t i = 1; i < list.size(); ++i) {
        const auto& c = list[i];
        if (!autoPick && before && c.Master->Path == before->Path) {
            pick = int(i);
            break;
        }
        if (autoPick && c.Recommended) {
            pick = int(i);
            break;
        }
    }
    d.SetKindChoices(kind, std::move(list), pick);
    return candidates;
}

void StackingViewModel::RefreshMasterChoices(bool autoPick) {
    StackDialogViewModel& d = *StackDialog();
    std::vector<MasterMatch> candidates[4];
    for (const MasterKind kind : {MasterKind::Dark, MasterKind::Flat, MasterKind::DarkFlat, MasterKind::Bias})
        candidates[size_t(kind)] = RefillMasterChoices(kind, autoPick);
    if (d.Light()) {
        const auto chosen = [&d](MasterKind kind) { return d.Choices(kind)[size_t(d.Selected(kind))]; };
        MasterSelection selection{chosen(MasterKind(0)), chosen(MasterKind(1)), chosen(MasterKind(2)), chosen(MasterKind(3))};
        d.SetMasterHint(QString::fromStdString(MasterHint(selection, candidates[size_t(MasterKind::Dark)],
                                                          candidates[size_t(MasterKind::Flat)], *d.Light())));
        // The hint may pick a dark to scale when none fits the lights.
        if (selection.Dark.Master) {
            const auto& darks = d.Choices(MasterKind::Dark);
            for (size_t i = 1; i < darks.size(); ++i)
                if (darks[i].Master->Path == selection.Dark.Master->Path) d.PutSelected(MasterKind::Dark, int(i));
        }
    } else {
        d.SetMasterHint(QString());
    }
}

// A new flat changes only the dark flats offered (theirs is the flat's exposure): the other lists,
// their choices and the hint stay as the user left them.
void StackingViewModel::RefreshDarkFlatChoices() {
    StackDialogViewModel& d = *StackDialog();
    if (!Library() || !d.Light()) return;
    RefillMasterChoices(MasterKind::DarkFlat, false);
}

QFuture<int> StackingViewModel::FindMastersNearAsync(const app::Rows& rows) {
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
    const std::string database = Session().StoresDatabase;
    return QtConcurrent::run([folders, remembered, database, searched = Session().Searched] {
        MasterLibrary own(database);
        int added = 0;
        for (const SearchFolder& folder : NearSearchFolders(folders, remembered)) {
            if (!searched->TryAdd(folder)) continue;
            std::vector<FoundMaster> found;
            try {
                if (folder.Deep) {
                    found = MasterScanner::Scan(folder.Path).Masters;
                } else {
                    std::error_code ec;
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

Async StackingViewModel::FindMastersForStackAsync() {
    StackDialogViewModel& d = *StackDialog();
    // The search near the lights runs quietly: "Looking…" belongs to a folder the user picked.
    if (d.NearSearching()) co_return;
    d.SetNearSearching(true);
    int found = 0;
    try {
        found = co_await Await(this, FindMastersNearAsync(d.Frames()));
    } catch (const std::exception& e) {
        d.SetStackProblem(QString::fromUtf8(e.what()));
    }
    d.SetNearSearching(false);
    // Nothing new: the lists and the hint stay as they were.
    if (found == 0 || !d.StackVisible() || d.IsStacking()) {
        co_return;
    }
    RefreshMasterChoices(false);
    for (const MasterKind kind : {MasterKind::Flat, MasterKind::Dark, MasterKind::Bias}) {
        if (d.Selected(kind) > 0) continue;
        const auto& list = d.Choices(kind);
        for (size_t i = 1; i < list.size(); ++i)
            if (list[i].Recommended) {
                d.PutSelected(kind, int(i));
                break;
            }
    }
    RefreshMasterChoices(false);
    if (d.StackIsMultiNight()) RefreshStackNights();
    const QString hint = d.MasterHint();
    d.SetMasterHint(QStringLiteral("Found %1 master%2 near the lights.").arg(found).arg(found == 1 ? "" : "s") +
                    (hint.isEmpty() ? QString() : QStringLiteral(" ") + hint));
}

}  // namespace halvora::app
