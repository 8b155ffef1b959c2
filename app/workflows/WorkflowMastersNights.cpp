// The nights behind one stack of the workflow masters window: a night row per night of its frames,
// whose picks, "Find…" and "↑ Same" store the night's own masters as the stack dialog's nights do,
// so a choice made here holds wherever the night is stacked.
#include <algorithm>
#include <filesystem>
#include <memory>

#include <QPointer>

#include "app/workflows/WorkflowMastersOpener.h"
#include "screening/FrameRow.h"
#include "screening/Sessions.h"
#include "stores/MasterLibrary.h"
#include "stores/NightMastersStore.h"
#include "app/stacking/MasterChoices.h"
#include "app/stacking/StackDialogState.h"
#include "app/stacking/StackingViewModel.h"
#include "shell/UiContinuation.h"

namespace halvora::app {

namespace {

// The rows made together: a find or a copy refills them all, since one night's choice can change
// what the others are offered.
struct NightRowSet {
    // The set is shared by the callbacks of its rows and owns neither them nor the view model.
    // These weak pointers turn null when their objects are deleted, so each callback checks them
    // before use.
    QPointer<StackingViewModel> Vm;
    std::vector<QPointer<NightMastersRow>> Rows;
    // Runs parallel to Rows: entry i describes the lights of row i. A deleted row therefore keeps
    // its slot, and FillAll skips it instead of closing the gap.
    std::vector<LightProfile> Lights;

    void FillAll() const {
        if (!Vm) return;
        for (size_t i = 0; i < Rows.size(); ++i)
            if (Rows[i]) Vm->FillNightRow(*Rows[i], Rows[i]->NightKey().toStdString(), Lights[i]);
    }
    // Marks a night as dealt with. The note is also stored under the night's key, so rows made
    // later for the same night show it again.
    void Done(NightMastersRow& row, const QString& note) const {
        if (Vm)
            if (NightMastersStore* store = Vm->NightMasters()) store->SetNote(row.NightKey().toStdString(), note.toStdString());
        row.SetNote(note);
        row.SetIsDone(true);
    }
};

const MasterOption* PickOf(const NightMastersRow& row, MasterKind kind) {
    switch (kind) {
        case MasterKind::Dark: return row.Dark();
        case MasterKind::Flat: return row.Flat();
        case MasterKind::DarkFlat: return row.DarkFlat();
        // Bias is the default branch, so any kind other than the three named above reads the bias
        // choice.
        default: return row.Bias();
    }
}

QString FolderName(const QString& folder) {
    // A trailing slash would leave the file name empty, so "/data/flats/" is cut to "/data/flats"
    // and gives "flats". The size check keeps a lone "/" from being cut to nothing.
    std::string path = folder.toStdString();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return QString::fromStdString(std::filesystem::path(path).filename().string());
}

// "Find…": the folder's masters learned, this night given those that suit it, every row refilled.
void FindFor(std::shared_ptr<NightRowSet> set, size_t index, const QString& folder) {
    const QPointer<NightMastersRow> row = set->Rows[index];
    // IsFinding is the guard against a second search for the same night while the first one runs;
    // both outcomes below clear it.
    if (!set->Vm || !row || row->IsFinding()) return;
    row->SetIsFinding(true);
    row->SetNote(QStringLiteral("Looking\u2026"));
    const QString name = FolderName(folder);
    QFuture<int> learning;
    try {
        learning = set->Vm->RememberMastersInAsync(folder);
    } catch (...) {
        learning = QtFuture::makeExceptionalFuture<int>(std::current_exception());
    }
    ThenOnUi(learning,
        set->Vm.data(),
              [set, index, row, folder, name](int found) {
                  // The window can close or the view model go while the folder is read, so both
                  // are checked again before anything is assigned.
                  if (!set->Vm || !row) return;
                  const std::vector<MasterKind> kinds =
                      set->Vm->AssignNightFrom(row->NightKey().toStdString(), set->Lights[index], folder.toStdString());
                  // The refill comes after the assignment, so that the lists are made with the
                  // night's new masters in place.
                  set->FillAll();
                  bool assigned = false;
                  // NightFindNote also fills in `assigned`. Only then is the note stored and the
                  // night marked done; otherwise the text is shown in this row alone and is gone
                  // when the rows are made again.
                  const QString note = NightFindNote(found, kinds, name, assigned);
                  if (assigned)
                      set->Done(*row, note);
                  else
                      row->SetNote(note);
                  row->SetIsFinding(false);
              })
        // Runs where the continuation ends, the UI thread, whether or not the view model lives.
        .onFailed([row](const std::exception& e) {
            if (!row) return;
            row->SetNote(QStringLiteral("could not read the folder: ") + QString::fromUtf8(e.what()));
            row->SetIsFinding(false);
        });
}

}  // namespace

// Groups the row's frames by session, sorts the groups by night and makes one row for each, wired
// to the shared set. The rows belong to `parent`. A row without frames gives an empty list.
QList<NightMastersRow*> WorkflowNightRows(StackingViewModel& vm, const WorkflowMastersRow& row, QObject* parent) {
    struct Night {
        std::shared_ptr<SessionGroup> Group;
        std::shared_ptr<FrameRow> First;
        size_t Count = 0;
    };
    std::vector<Night> nights;
    for (const auto& frame : row.Frames()) {
        const auto group = frame ? frame->Session() : nullptr;
        // Null frames and frames without a session belong to no night and are left out of the
        // counts.
        if (!group) continue;
        auto it = std::find_if(nights.begin(), nights.end(), [&](const Night& n) { return n.Group == group; });
        // A new night starts at 0 because the line below counts its first frame too. Nights are
        // told apart by the session object itself, not by its date.
        if (it == nights.end()) it = nights.insert(nights.end(), Night{group, frame, 0});
        ++it->Count;
    }
    // The order decides what "↑ Same" copies, as each row takes from the one above it. Sessions
    // with an equal night keep the order in which their frames came.
    std::stable_sort(nights.begin(), nights.end(), [](const Night& a, const Night& b) { return a.Group->Night < b.Group->Night; });

    auto set = std::make_shared<NightRowSet>();
    set->Vm = &vm;
    QList<NightMastersRow*> rows;
    for (size_t i = 0; i < nights.size(); ++i) {
        const Night& night = nights[i];
        // The night's first frame stands for all of its frames: its profile is used for the label,
        // the offered masters and the copying.
        const LightProfile lights = LightProfile::From(night.First->Result());
        const std::string key = night.Group->Key;
        auto* made = new NightMastersRow(QString::fromStdString(key),
                                         QString::fromStdString(NightLabel(night.Group->Night, lights)),
                                         QStringLiteral("%1 frame%2").arg(night.Count).arg(night.Count == 1 ? "" : "s"),
                                         parent);
        set->Rows.emplace_back(made);
        set->Lights.push_back(lights);
        // A pick is the night's own from now on (automatic forgets it, "None" stores no master).
        QObject::connect(made, &NightMastersRow::Picked, &vm, [set, i](NightMastersRow* picked, int code) {
            const auto kind = MasterKind(code);
            const MasterOption* choice = PickOf(*picked, kind);
            if (!set->Vm || !choice) return;
            try {
                if (NightMastersStore* store = set->Vm->NightMasters())
                    store->Set(picked->NightKey().toStdString(), kind,
                               choice->Automatic() ? std::nullopt
                                                   : std::optional<std::string>(choice->Path().toStdString()));
            } catch (const std::exception& e) {
                picked->SetNote(QStringLiteral("could not keep the choice: ") + QString::fromUtf8(e.what()));
            }
            // The row is filled again after a failed store as well. A pick refills its own row
            // only, unlike a find or a copy.
            set->Vm->FillNightRow(*picked, picked->NightKey().toStdString(), set->Lights[i]);
        });
        made->SetFindIn([set, i](const QString& folder) { FindFor(set, i, folder); });
        // The first night has none above it and gets no copy action, which also keeps i - 1 within
        // the set.
        if (i > 0)
            made->SetCopyPrevious([set, i] {
                const QPointer<NightMastersRow> above = set->Rows[i - 1], self = set->Rows[i];
                if (!set->Vm || !above || !self) return;
                try {
                    CopyNightFrom(set->Vm->Library(), set->Vm->NightMasters(), above->NightKey().toStdString(),
                                  set->Lights[i - 1], self->NightKey().toStdString(), set->Lights[i]);
                } catch (const std::exception& e) {
                    self->SetNote(QStringLiteral("could not copy the masters: ") + QString::fromUtf8(e.what()));
                    // A failed copy stops here, so the night is neither marked done nor given a
                    // stored "same as" note.
                    return;
                }
                set->FillAll();
                set->Done(*self, QStringLiteral("same as ") + above->Label());
            });
        // Brings back the note that Done stored for this night under the same key, together with
        // its done mark.
        if (NightMastersStore* store = vm.NightMasters())
            if (const auto note = store->Note(key)) {
                made->SetNote(QString::fromStdString(*note));
                made->SetIsDone(true);
            }
        vm.FillNightRow(*made, key, lights);
        rows << made;
    }
    return rows;
}

}  // namespace halvora::app
