// The stack dialog's nights: one row per night of the frames to stack with that night's masters,
// what a pick, "Find…" and "↑ Same" store per night, the hint over all nights, and the dialog's
// folder search, single master and reset to the automatic choice.
#include <algorithm>
#include <filesystem>

#include <QtConcurrent/QtConcurrent>

#include "base/AppSettings.h"
#include "core/Error.h"
#include "screening/FrameRow.h"
#include "screening/Sessions.h"
#include "stores/FrameFiles.h"
#include "stores/MasterLibrary.h"
#include "stores/MasterScanner.h"
#include "stores/NightMastersStore.h"
#include "stores/Sqlite.h"
#include "app/stacking/NightMasters.h"
#include "app/stacking/StackDialogViewModel.h"
#include "app/stacking/StackingViewModel.h"
#include "app/stacking/StackingSession.h"
#include "shell/UiContinuation.h"

namespace halvora::app {

namespace fs = std::filesystem;

namespace {

// Turns the frames of the stack dialog into one row of masters per night and keeps each row in
// step with what is stored for that night. Frames are grouped by session. A pick, a folder search
// or a copy first writes to the night masters store, and the rows are then filled again from the
// store and the library, so the store decides what a row shows. Folder scans run on a worker
// thread with a library object of their own, and stores, settings and rows are touched again once
// the result is back. The hint counts the warnings that filling leaves on the rows, so it is
// updated after they are filled.
struct StackNight {
    std::shared_ptr<SessionGroup> Group;
    Rows Frames;
};

// The frames' nights (their session groups), earliest night first.
std::vector<StackNight> NightsOfRows(const Rows& rows) {
    std::vector<StackNight> nights;
    for (const auto& row : rows) {
        const auto group = row ? row->Session() : nullptr;
        if (!group) continue;
        // Nights are told apart by the session group object itself, not by date or key: two groups
        // with the same date stay two nights. A null row or a row without a session was skipped
        // above.
        auto it = std::find_if(nights.begin(), nights.end(), [&](const StackNight& n) { return n.Group == group; });
        // push_back may move the vector's storage, so the iterator is taken again from the end
        // before it is used.
        if (it == nights.end()) nights.push_back({group, {}}), it = nights.end() - 1;
        it->Frames.push_back(row);
    }
    // Stable, so groups with an equal Night keep the order in which their first frames appear.
    std::stable_sort(nights.begin(), nights.end(),
                     [](const StackNight& a, const StackNight& b) { return a.Group->Night < b.Group->Night; });
    return nights;
}

// "/cal/flats//" becomes "/cal/flats"; the size check keeps a lone "/" from turning into an empty
// string.
std::string WithoutTrailingSlash(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// The slash has to go first: the filename of "/cal/flats/" is empty, that of "/cal/flats" is
// "flats".
std::string FolderName(const std::string& folder) { return fs::path(WithoutTrailingSlash(folder)).filename().string(); }

// The night's master of one kind, none when the set has none. Bias is the default branch here and
// in the three helpers below.
std::optional<std::string> Resolved(const MasterSet& set, MasterKind kind) {
    switch (kind) {
        case MasterKind::Dark: return set.Dark;
        case MasterKind::Flat: return set.Flat;
        case MasterKind::DarkFlat: return set.DarkFlat;
        default: return set.Bias;
    }
}

MasterOption* ChoiceOf(const NightMastersRow& row, MasterKind kind) {
    switch (kind) {
        case MasterKind::Dark: return row.Dark();
        case MasterKind::Flat: return row.Flat();
        case MasterKind::DarkFlat: return row.DarkFlat();
        default: return row.Bias();
    }
}

void SetList(NightMastersRow& row, MasterKind kind, QList<MasterOption*> list) {
    switch (kind) {
        case MasterKind::Dark: row.SetDarks(std::move(list)); break;
        case MasterKind::Flat: row.SetFlats(std::move(list)); break;
        case MasterKind::DarkFlat: row.SetDarkFlats(std::move(list)); break;
        default: row.SetBiases(std::move(list)); break;
    }
}

void SetChoice(NightMastersRow& row, MasterKind kind, MasterOption* option) {
    switch (kind) {
        case MasterKind::Dark: row.SetDark(option); break;
        case MasterKind::Flat: row.SetFlat(option); break;
        case MasterKind::DarkFlat: row.SetDarkFlat(option); break;
        default: row.SetBias(option); break;
    }
}

// The store is written before the row, so if it throws the row is not shown as done.
// RefreshStackNights reads the stored note back and marks the new row done again.
void MarkDone(NightMastersStore* store, NightMastersRow& row, const QString& note) {
    if (store) store->SetNote(row.NightKey().toStdString(), note.toStdString());
    row.SetNote(note);
    row.SetIsDone(true);
}

// What a folder search remembered: the masters of each kind, those of another size than the
// lights, and the files the scanner looked at.
struct FolderFinds {
    int Count = 0;
    // Indexed by the numeric value of MasterKind, so those values must stay within 0 to 3.
    int Kinds[4] = {0, 0, 0, 0};
    int OtherSize = 0;
    int FilesLooked = 0;
};

// Runs on a worker thread and therefore opens its own library on the database path. A failing scan
// throws to the caller, while a single file that cannot be remembered is skipped and not counted.
// Masters the library already knew do count.
FolderFinds RememberFolder(const std::string& database, const std::string& folder, int width, int height) {
    MasterLibrary library(database);
    const MasterScan scan = MasterScanner::Scan(folder);
    FolderFinds finds;
    finds.FilesLooked = scan.FilesLooked;
    for (const FoundMaster& master : scan.Masters) {
        try {
            const MasterInfo info = library.Remember(master.Path, master.Kind);
            ++finds.Count;
            ++finds.Kinds[size_t(master.Kind)];
            // A width of 0 turns the size check off. A master of another size is still in Count:
            // three masters with one smaller than the lights give Count 3 and OtherSize 1.
            if (width > 0 && (info.Width != width || info.Height != height)) ++finds.OtherSize;
        } catch (const engine::IoError&) {
        } catch (const engine::InvalidDataError&) {
        } catch (const engine::NotSupportedError&) {
        } catch (const SqliteError&) {
        }
    }
    return finds;
}

void RememberCalibrationFolder(const std::string& folder) {
    AppSettings& settings = AppSettings::Current();
    // A folder already in the list is neither added twice nor saved again; null entries are passed
    // over. The search near the lights reads this list as its remembered folders.
    for (const auto& known : settings.CalibrationFolders)
        if (known && FrameFiles::PathComparer::Equal(*known, folder)) return;
    settings.CalibrationFolders.emplace_back(folder);
    settings.Save();
}

}  // namespace

// Makes all rows anew from the dialog's frames. With fewer than two nights the lists stay empty,
// and handing them over removes the rows of an earlier selection.
void StackingViewModel::RefreshStackNights() {
    StackDialogViewModel& d = *StackDialog();
    std::vector<NightMastersRow*> rows;
    // Runs parallel to rows: entry n holds the lights of row n. The refills and the folder search
    // look lights up by row position, so both lists must grow together.
    std::vector<LightProfile> rowLights;
    const std::vector<StackNight> nights = NightsOfRows(d.Frames());
    if (nights.size() > 1) {
        // The callbacks given to the rows check this pointer, because they may be called after the
        // view model is gone.
        QPointer<StackingViewModel> self(this);
        for (size_t i = 0; i < nights.size(); ++i) {
            const StackNight& night = nights[i];
            // The night's first frame stands for all its lights. The list is never empty here,
            // since a night is only created together with a frame.
            const LightProfile lights = LightProfile::From(night.Frames.front()->Result());
            const size_t count = night.Frames.size();
            const std::string key = night.Group->Key;
            auto* row = new NightMastersRow(QString::fromStdString(key),
                                            QString::fromStdString(NightLabel(night.Group->Night, lights)),
                                            QStringLiteral("%1 frame%2").arg(count).arg(count == 1 ? "" : "s"), &d);
            connect(row, &NightMastersRow::Picked, this, [this, key, lights](NightMastersRow* picked, int kindCode) {
                const auto kind = MasterKind(kindCode);
                const MasterOption* choice = ChoiceOf(*picked, kind);
                if (!choice) return;
                try {
                    // Three states are stored: nullopt goes back to automatic, an empty string
                    // means the user chose "None", and anything else is the path of the chosen
                    // file. A null Path on an option that is not automatic marks "None".
                    if (NightMastersStore* store = NightMasters()) {
                        if (choice->Automatic()) store->Set(key, kind, std::nullopt);
                        else store->Set(key, kind, choice->Path().isNull() ? std::string() : choice->Path().toStdString());
                    }
                } catch (const std::exception& e) {
                    picked->SetNote(QStringLiteral("could not keep the choice: ") + QString::fromUtf8(e.what()));
                }
                // Also runs when storing failed, so the row shows what the store really holds. A
                // new flat can change the dark flats offered and the warning, hence the whole row
                // and the hint are renewed.
                FillNightRow(*picked, key, lights);
                UpdateNightsHint();
            });
            QPointer<NightMastersRow> guarded(row);
            row->SetFindIn([self, guarded](const QString& folder) {
                if (self) self->FindNightMastersAsync(guarded, folder);
            });
            // The first night has none before it to copy from. The key and lights of the previous
            // night are captured by value, so the callback does not depend on the local list of
            // nights.
            if (i > 0) {
                const std::string previousKey = nights[i - 1].Group->Key;
                const LightProfile previousLights = LightProfile::From(nights[i - 1].Frames.front()->Result());
                row->SetCopyPrevious([self, guarded, previousKey, previousLights, key, lights] {
                    if (!self || !guarded) return;
                    StackDialogViewModel& dialog = *self->StackDialog();
                    // The row is looked up at the time of the click: it may no longer be in the
                    // dialog, and its predecessor supplies the label for the note.
                    const auto at = std::find(dialog.NightRows().begin(), dialog.NightRows().end(), guarded.data());
                    if (at == dialog.NightRows().end() || at == dialog.NightRows().begin()) return;
                    const QString previousLabel = (*(at - 1))->Label();
                    try {
                        CopyNightFrom(self->Library(), self->NightMasters(), previousKey, previousLights, key, lights);
                    } catch (const std::exception& e) {
                        guarded->SetNote(QStringLiteral("could not copy the masters: ") + QString::fromUtf8(e.what()));
                        return;
                    }
                    for (size_t n = 0; n < dialog.NightRows().size(); ++n)
                        self->FillNightRow(*dialog.NightRows()[n], dialog.NightRows()[n]->NightKey().toStdString(),
                                           dialog.NightLights()[n]);
                    self->UpdateNightsHint();
                    // Comes after the refill and only when the copy did not throw, since the error
                    // branch above returns with its own note.
                    MarkDone(self->NightMasters(), *guarded, QStringLiteral("same as ") + previousLabel);
                });
            }
            // A stored note means this night was served before, so the done mark survives the rows
            // being made again.
            if (NightMastersStore* store = NightMasters())
                if (auto note = store->Note(key)) {
                    row->SetNote(QString::fromStdString(*note));
                    row->SetIsDone(true);
                }
            FillNightRow(*row, key, lights);
            rows.push_back(row);
            rowLights.push_back(lights);
        }
    }
    d.SetNights(std::move(rows), std::move(rowLights));
    if (d.StackIsMultiNight()) UpdateNightsHint();
}

// Builds the four option lists of one night and selects what the store holds. It only reads the
// store and the library, so it can be repeated after any change to either.
void StackingViewModel::FillNightRow(NightMastersRow& row, const std::string& night, const LightProfile& lights) {
    MasterLibrary* library = Library();
    NightMastersStore* store = NightMasters();
    const MasterSet set = NightSet(library, store, night, lights, std::nullopt);
    // The exposure comes from the flat in effect for the night, picked or automatic, and decides
    // which dark flats are offered below.
    const auto flatInfo = InfoOf(library, MasterKind::Flat, lights, set.Flat);
    const std::optional<double> flatExposure = flatInfo ? flatInfo->Exposure : std::nullopt;
    // A pick on the row leads back into this method, so the row is flagged as filling while its
    // lists and choices are replaced.
    row.SetFilling(true);
    for (const MasterKind kind : {MasterKind::Flat, MasterKind::Dark, MasterKind::DarkFlat, MasterKind::Bias}) {
        const std::optional<std::string> stored = store ? store->Get(night, kind) : std::nullopt;
        std::vector<MasterMatch> candidates;
        if (library)
            candidates = library->Candidates(kind, lights, kind == MasterKind::DarkFlat ? flatExposure : std::nullopt);
        if (kind == MasterKind::Flat) candidates = FlatsInOrder(std::move(candidates), lights);
        // With nothing stored, the resolved set already holds the automatic master. With a pick
        // stored, the set holds that pick, so the automatic one is worked out separately to label
        // the first option.
        const std::optional<std::string> automatic =
            stored ? AutomaticOf(library, kind, lights, flatExposure) : Resolved(set, kind);
        // Points into candidates, which must not change from here on. It stays null when the
        // automatic master is not among them, and the short label is then made from the path
        // alone.
        const MasterInfo* automaticInfo = nullptr;
        for (const auto& c : candidates)
            if (automatic && c.Master.Path == *automatic) automaticInfo = &c.Master;

        // The order matters: index 0 is the automatic option, index 1 is "None", and files follow.
        // The selection below relies on both positions.
        QList<MasterOption*> list;
        list << (automatic ? new MasterOption(QString(), QStringLiteral("Automatic: ") + QString::fromStdString(fs::path(*automatic).filename().string()),
                                              true, QStringLiteral("Auto \u00B7 ") + QString::fromStdString(ShortOf(kind, automaticInfo, *automatic)), &row)
                           : new MasterOption(QString(), QStringLiteral("Automatic: none found"), true,
                                              QStringLiteral("None found"), &row));
        list << MasterOption::None(&row);
        // Masters for another filter are left out of the list, though the search for the automatic
        // master's details above goes through all candidates.
        for (const auto& c : candidates)
            if (c.FilterMatches)
                list << MasterOption::File(QString::fromStdString(c.Master.Path), QString::fromStdString(c.Display()),
                                           QString::fromStdString(ShortOf(kind, &c.Master, c.Master.Path)), &row);
        // Nothing stored selects index 0, a stored empty string selects index 1, and a stored path
        // selects the file option with an equal path.
        MasterOption* selected = list.front();
        if (stored && stored->empty()) selected = list[1];
        if (stored && !stored->empty()) {
            selected = nullptr;
            for (MasterOption* option : list)
                if (!option->Automatic() && !option->Path().isNull() &&
                    FrameFiles::PathComparer::Equal(option->Path().toStdString(), *stored))
                    selected = option;
            // The stored file is not on offer, for example because its filter does not match. It
            // gets an option of its own at the end, so the user's pick stays visible instead of
            // falling back to automatic.
            if (!selected) {
                selected = MasterOption::File(QString::fromStdString(*stored),
                                              QString::fromStdString(fs::path(*stored).filename().string()),
                                              QString::fromStdString(ShortOf(kind, nullptr, *stored)), &row);
                list << selected;
            }
        }
        // The list goes in before the choice, because the choice is one of the options in it.
        SetList(row, kind, list);
        SetChoice(row, kind, selected);
    }
    row.SetFilling(false);
    const auto [warning, brief] = NightWarning(library, set, lights);
    row.SetWarning(QString::fromStdString(warning));
    row.SetWarningShort(QString::fromStdString(brief));
    // "Find…" starts above the folder of the night's flat (or dark).
    QString start;
    if (const auto master = set.Flat ? set.Flat : set.Dark) {
        const fs::path folder = fs::path(*master).parent_path();
        std::error_code ec;
        // For a flat at "/cal/2x2/flat/f.fits" the folder is "/cal/2x2/flat" and the start is
        // "/cal/2x2". If the folder cannot be found, the start stays empty; the error code keeps
        // the check from throwing.
        if (!folder.empty() && fs::is_directory(folder, ec)) start = QString::fromStdString(folder.parent_path().string());
    }
    row.SetStartFolder(start);
}

// Stores the best fitting masters from one folder for a night and returns the kinds it stored. A
// kind without a fit keeps what was stored before. The folder's masters must already be in the
// library, as only its candidates are looked at.
std::vector<MasterKind> StackingViewModel::AssignNightFrom(const std::string& night, const LightProfile& lights,
                                                       const std::string& folder) {
    MasterLibrary* library = Library();
    NightMastersStore* store = NightMasters();
    if (!library || !store) return {};
    // The closing slash keeps neighbours out: "/cal/flat/" matches "/cal/flat/a.fits" and files in
    // subfolders, but not "/cal/flats/a.fits".
    const std::string prefix = WithoutTrailingSlash(folder) + "/";
    const auto inside = [&](std::vector<MasterMatch> all) {
        std::erase_if(all, [&](const MasterMatch& c) { return c.Master.Path.rfind(prefix, 0) != 0; });
        return all;
    };
    std::vector<MasterKind> assigned;
    std::optional<double> flatExposure;
    // The flat comes first because its exposure is needed to choose the dark flat at the end.
    const auto flat = NearestFlat(inside(library->Candidates(MasterKind::Flat, lights)), lights);
    if (flat) {
        store->Set(night, MasterKind::Flat, flat->Master.Path);
        assigned.push_back(MasterKind::Flat);
        flatExposure = flat->Master.Exposure;
    } else {
        // The folder gave no flat, so the dark flat has to fit the one the night already uses.
        const MasterSet current = NightSet(library, store, night, lights, std::nullopt);
        const auto info = InfoOf(library, MasterKind::Flat, lights, current.Flat);
        if (info) flatExposure = info->Exposure;
    }
    // Takes the first candidate in the library's order that scores at least kOtherScore. Darks and
    // dark flats must also match in exposure; a bias need not.
    const auto firstOf = [&](MasterKind kind, std::optional<double> exposure, bool needsExposure) {
        for (const auto& c : inside(library->Candidates(kind, lights, exposure)))
            if (c.Score >= kOtherScore && (!needsExposure || c.ExposureMatches)) {
                store->Set(night, kind, c.Master.Path);
                assigned.push_back(kind);
                return;
            }
    };
    firstOf(MasterKind::Dark, std::nullopt, true);
    firstOf(MasterKind::Bias, std::nullopt, false);
    firstOf(MasterKind::DarkFlat, flatExposure, true);
    return assigned;
}

// Counts the nights that got at least one master: if the folder serves two of three nights, the
// result is 2. Only the store changes, so the caller has to refresh the rows.
int StackingViewModel::AssignNightsFrom(const std::string& folder) {
    int served = 0;
    for (const StackNight& night : NightsOfRows(StackDialog()->Frames()))
        if (!AssignNightFrom(night.Group->Key, LightProfile::From(night.Frames.front()->Result()), folder).empty())
            ++served;
    return served;
}

void StackingViewModel::UpdateNightsHint() {
    StackDialogViewModel& d = *StackDialog();
    const int needing = int(std::count_if(d.NightRows().begin(), d.NightRows().end(),
                                          [](const NightMastersRow* row) { return row->HasWarning(); }));
    d.SetMasterHint(QString::fromStdString(NightsHint(needing, int(d.NightRows().size()))));
}

// Both parameters are taken by value because they are used after the wait. The row may be deleted
// meanwhile, so its pointer is checked again afterwards.
Async StackingViewModel::FindNightMastersAsync(QPointer<NightMastersRow> row, QString folder) {
    if (!row) co_return;
    const std::string key = row->NightKey().toStdString();
    row->SetIsFinding(true);
    row->SetNote(QStringLiteral("Looking\u2026"));
    const QString name = QString::fromStdString(FolderName(folder.toStdString()));
    try {
        QFuture<int> remembering = RememberMastersInAsync(folder);
        const int found = co_await Await(this, std::move(remembering));
        // A find that ends after its dialog closed (or its rows were made again) touches nothing.
        StackDialogViewModel& d = *StackDialog();
        const auto at = std::find(d.NightRows().begin(), d.NightRows().end(), row.data());
        if (!row || !d.StackVisible() || at == d.NightRows().end()) {
            // This early return skips the reset at the end, so a row that still exists is released
            // here.
            if (row) row->SetIsFinding(false);
            co_return;
        }
        // The position in the row list gives the lights, as both lists have the same order.
        const LightProfile lights = d.NightLights()[size_t(at - d.NightRows().begin())];
        const std::vector<MasterKind> kinds = AssignNightFrom(key, lights, folder.toStdString());
        for (size_t n = 0; n < d.NightRows().size(); ++n)
            FillNightRow(*d.NightRows()[n], d.NightRows()[n]->NightKey().toStdString(), d.NightLights()[n]);
        UpdateNightsHint();
        bool assigned = false;
        const QString note = NightFindNote(found, kinds, name, assigned);
        // Only a find that assigned something is marked done and has its note stored. Any other
        // note lives on the row alone and is gone when the rows are made again.
        if (assigned)
            MarkDone(NightMasters(), *row, note);
        else
            row->SetNote(note);
    } catch (const std::exception& e) {
        // An error thrown by the scan on the worker thread arrives here through the awaited
        // future.
        if (row) row->SetNote(QStringLiteral("could not read the folder: ") + QString::fromUtf8(e.what()));
    }
    if (row) row->SetIsFinding(false);
}

// Gives the number of masters remembered from the folder, 0 at once without a library. No light
// size is passed, so masters of another size are not counted apart.
QFuture<int> StackingViewModel::RememberMastersInAsync(const QString& folder) {
    if (!Library()) return QtFuture::makeReadyFuture(0);
    const std::string path = folder.toStdString();
    return QtConcurrent::run([database = Session().StoresDatabase, path] {
               // The scan works on copies of the database and folder paths. The folder joins the
               // settings in a continuation on the UI thread, which is skipped when the scan
               // throws, so an unreadable folder is not remembered.
               return RememberFolder(database, path, 0, 0).Count;
           })
        .then(UiThreadObject(), GuardedByOwner(this, [path](int count) {
            RememberCalibrationFolder(path);
            return count;
        }));
}

Async StackingViewModel::FindMastersAsync(QString folder) {
    StackDialogViewModel& d = *StackDialog();
    // The finding flag lets one search run at a time; a second call returns without touching the
    // hint or the problem text.
    if (!Library() || !d.Light() || d.IsFindingMasters() || folder.isEmpty()) co_return;
    d.SetIsFindingMasters(true);
    d.SetStackProblem(QString());
    d.SetMasterHint(QStringLiteral("Looking for masters in ") + folder + QStringLiteral("\u2026"));
    const std::string path = folder.toStdString();
    try {
        // The light's size is copied into the task here, before it starts, so the worker never
        // reads the dialog.
        QFuture<FolderFinds> search = QtConcurrent::run(
            [database = Session().StoresDatabase, path, width = d.Light()->Width, height = d.Light()->Height] {
                return RememberFolder(database, path, width, height);
            });
        const FolderFinds finds = co_await Await(this, std::move(search));
        RememberCalibrationFolder(path);
        RefreshMasterChoices(true);
        int nights = 0;
        if (d.StackIsMultiNight()) {
            // The masters are stored for each night first, and the rows made next read them from
            // the store.
            nights = AssignNightsFrom(path);
            RefreshStackNights();
        }
        // The refreshes above have just written their own hint. It is saved here because the
        // summary replaces it, and is added back on a second line.
        const QString left = d.MasterHint();
        QString summary;
        if (finds.Count > 0) {
            summary = QStringLiteral("Found %1 master%2: %3 dark, %4 flat, %5 dark flat, %6 bias")
                          .arg(finds.Count)
                          .arg(finds.Count == 1 ? "" : "s")
                          .arg(finds.Kinds[size_t(MasterKind::Dark)])
                          .arg(finds.Kinds[size_t(MasterKind::Flat)])
                          .arg(finds.Kinds[size_t(MasterKind::DarkFlat)])
                          .arg(finds.Kinds[size_t(MasterKind::Bias)]);
            if (finds.OtherSize > 0)
                summary += QStringLiteral("; %1 of another size or camera, not usable here").arg(finds.OtherSize);
            summary += QLatin1Char('.');
            if (nights > 0) summary += QStringLiteral(" Used for %1 night%2.").arg(nights).arg(nights == 1 ? "" : "s");
        } else {
            summary = QStringLiteral("No master calibration frames found in %1 (%2 files looked at).")
                          .arg(folder)
                          .arg(finds.FilesLooked);
        }
        d.SetMasterHint(left.isEmpty() ? summary : summary + QLatin1Char('\n') + left);
    } catch (const std::exception& e) {
        d.SetStackProblem(QStringLiteral("Could not read ") + folder + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
    // Reached after success and after a caught error alike, so a failed search does not block the
    // next one.
    d.SetIsFindingMasters(false);
}

void StackingViewModel::AutoAssignMasters() {
    StackDialogViewModel& d = *StackDialog();
    if (d.IsStacking()) return;
    d.SetStackProblem(QString());
    if (d.StackIsMultiNight()) {
        // Clearing the stored picks has to come before the rows are made again, as filling a row
        // prefers a stored pick to the automatic master.
        if (NightMastersStore* store = NightMasters())
            for (const NightMastersRow* row : d.NightRows()) store->Clear(row->NightKey().toStdString());
        // Runs before the nights are refreshed: both write the hint, and the one over all nights
        // should be the one that stays.
        RefreshMasterChoices(true);
        RefreshStackNights();
    } else {
        RefreshMasterChoices(true);
    }
}

}  // namespace halvora::app
