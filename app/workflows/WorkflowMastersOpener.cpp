/*
 * Turns the stacks still to be made into masters rows, fills each row's option lists, and connects
 * those rows through a model to a QML window. FillWorkflowMasters is the shared step: building
 * rows, searching near the lights, adding masters and the window's own refill callback all end in
 * it. Searches and adds finish later through ThenOnUi, so their continuations hold the view model
 * and the rows as QPointers and skip whatever has gone by then. The window builder needs its order
 * kept: rows first, then the model with its callbacks, then the window, which takes over the model
 * once it exists.
 */
#include "app/workflows/WorkflowMastersOpener.h"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <string>

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QWindow>
#include <QtConcurrent/QtConcurrent>

#include "base/AppSettings.h"
#include "core/Error.h"
#include "screening/FrameRow.h"
#include "screening/Sessions.h"
#include "stores/FrameFiles.h"
#include "stores/MasterLibrary.h"
#include "stores/MasterScanner.h"
#include "stores/ScanCache.h"
#include "app/stacking/ColourPictures.h"
#include "app/stacking/MasterChoices.h"
#include "app/stacking/StackingViewModel.h"
#include "shell/UiContinuation.h"

namespace halvora::app {

namespace {

// The kinds FillWorkflowMasters walks through, one option list each. The switches below treat
// their default branch as Bias, so a further kind needs its own case in each of them as well as an
// entry here; otherwise it would read and overwrite the bias list.
constexpr MasterKind kKinds[] = {MasterKind::Dark, MasterKind::Flat, MasterKind::DarkFlat, MasterKind::Bias};

// Returns a reference into the set rather than a copy, so the set has to outlive the use of the
// result. An empty optional means the set has no master of this kind.
const std::optional<std::string>& OfKind(const MasterSet& set, MasterKind kind) {
    switch (kind) {
        case MasterKind::Dark: return set.Dark;
        case MasterKind::Flat: return set.Flat;
        case MasterKind::DarkFlat: return set.DarkFlat;
        default: return set.Bias;
    }
}

// Can be null when the row has no choice of this kind yet, so the caller tests the result before
// reading it.
MasterOption* SelectedOf(const WorkflowMastersRow& row, MasterKind kind) {
    switch (kind) {
        case MasterKind::Dark: return row.Dark();
        case MasterKind::Flat: return row.Flat();
        case MasterKind::DarkFlat: return row.DarkFlat();
        default: return row.Bias();
    }
}

const QList<MasterOption*>& ListOf(const WorkflowMastersRow& row, MasterKind kind) {
    switch (kind) {
        case MasterKind::Dark: return row.DarksList();
        case MasterKind::Flat: return row.FlatsList();
        case MasterKind::DarkFlat: return row.DarkFlatsList();
        default: return row.BiasesList();
    }
}

// Sets the list before the pick, because the pick is one of the entries in that list. Moving the
// list moves the pointers and not the options they point to, so `pick` stays valid after the move.
void Put(WorkflowMastersRow& row, MasterKind kind, QList<MasterOption*> list, MasterOption* pick) {
    switch (kind) {
        case MasterKind::Dark: row.SetDarks(std::move(list)); return row.SetDark(pick);
        case MasterKind::Flat: row.SetFlats(std::move(list)); return row.SetFlat(pick);
        case MasterKind::DarkFlat: row.SetDarkFlats(std::move(list)); return row.SetDarkFlat(pick);
        default: row.SetBiases(std::move(list)); return row.SetBias(pick);
    }
}

// Chooses the first option with this path and stops there. The automatic entry is passed over,
// since it stands for no particular file. If the row does not offer the path, for instance because
// its filter does not match, the present choice stays.
void Select(WorkflowMastersRow& row, MasterKind kind, const QString& path) {
    for (MasterOption* option : ListOf(row, kind))
        if (!option->Automatic() && option->Path() == path) {
            switch (kind) {
                case MasterKind::Dark: return row.SetDark(option);
                case MasterKind::Flat: return row.SetFlat(option);
                case MasterKind::DarkFlat: return row.SetDarkFlat(option);
                default: return row.SetBias(option);
            }
        }
}

// Joins the frames of the rows in row order, skipping null rows and keeping duplicates. The result
// shares ownership of the frames, so they stay alive during a search even if the rows are deleted
// meanwhile.
std::vector<std::shared_ptr<FrameRow>> FramesOf(const QList<WorkflowMastersRow*>& rows) {
    std::vector<std::shared_ptr<FrameRow>> frames;
    for (const WorkflowMastersRow* row : rows)
        if (row) frames.insert(frames.end(), row->Frames().begin(), row->Frames().end());
    return frames;
}

// Runs after asynchronous work, when the view model or some of the rows may have been deleted.
// Without the view model nothing is done; a deleted row is skipped and the others are still
// filled.
void FillAll(QPointer<StackingViewModel> stacking, const QList<QPointer<WorkflowMastersRow>>& rows) {
    if (!stacking) return;
    for (const auto& row : rows)
        if (row) FillWorkflowMasters(*stacking, *row);
}

// Has to be called while the rows are still alive, before the work starts: a QPointer made from a
// deleted object's address would not become null. Null entries are kept as null pointers, so
// positions match the input.
QList<QPointer<WorkflowMastersRow>> Guarded(const QList<WorkflowMastersRow*>& rows) {
    QList<QPointer<WorkflowMastersRow>> out;
    for (WorkflowMastersRow* row : rows) out << QPointer<WorkflowMastersRow>(row);
    return out;
}

}  // namespace

// Builds new option objects on each call, then carries the old choice over by path. The work is
// done synchronously, and a null library is allowed: the lists then hold just the automatic entry
// and "None".
void FillWorkflowMasters(StackingViewModel& stacking, WorkflowMastersRow& row) {
    const auto& frames = row.Frames();
    if (frames.empty()) return;
    // The first frame stands for the whole stack when the library is asked for candidates. The
    // other frames matter only for the masters worked out per night.
    const LightProfile profile = LightProfile::From(frames.front()->Result());
    MasterLibrary* library = stacking.Library();
    std::vector<NightFrame> nights;
    // One entry per frame and not per night, so a night with 20 frames appears 20 times. A frame
    // without a session gets an empty key.
    for (const auto& frame : frames) {
        const auto session = frame->Session();
        nights.push_back({session ? session->Key : std::string(), LightProfile::From(frame->Result())});
    }
    const std::vector<MasterSet> perFrame = MastersPerNight(library, stacking.NightMasters(), nights, profile.Exposure);
    // Dark flats are matched on the exposure of the flat they belong to, not on that of the
    // lights. The exposure comes from the first flat candidate scoring at least 50: with scores
    // 40, 70 and 90 in that order, the one with 70 supplies it. If none reaches 50 it stays empty.
    // It is found before the loop because the DarkFlat pass needs it, whatever the order of the
    // kinds.
    std::optional<double> flatExposure;
    if (library)
        for (const MasterMatch& flat : library->Candidates(MasterKind::Flat, profile))
            if (flat.Score >= 50) {
                flatExposure = flat.Master.Exposure;
                break;
            }
    for (const MasterKind kind : kKinds) {
        // Keeps the empty entries too, so the automatic text is worked out from the frames that
        // have no master of this kind as well as from those that have one.
        std::vector<std::optional<std::string>> nightly;
        for (const MasterSet& set : perFrame) nightly.push_back(OfKind(set, kind));
        QList<MasterOption*> list;
        // The automatic entry has to stay first, because the pick below starts from the front of
        // the list. It also means the list cannot be empty there.
        list << new MasterOption(QString(), QString::fromStdString(AutomaticMasterText(nightly)), true, QString());
        list << MasterOption::None(nullptr);
        if (library)
            for (const MasterMatch& c :
                 library->Candidates(kind, profile, kind == MasterKind::DarkFlat ? flatExposure : std::nullopt))
                if (c.FilterMatches)
                    list << MasterOption::File(QString::fromStdString(c.Master.Path), QString::fromStdString(c.Display()),
                                               QString(), nullptr);
        // Automatic is the fallback when nothing was chosen before or the chosen file is no longer
        // offered.
        MasterOption* pick = list.front();
        // The old choice is read here, before Put replaces the list it came from. It is compared
        // by path because the options in the new list are different objects. Qt treats a null and
        // an empty QString as equal, so the extra isNull comparison keeps an entry with a null
        // path apart from one with an empty path.
        if (const MasterOption* current = SelectedOf(row, kind); current && !current->Automatic())
            for (MasterOption* option : list)
                if (!option->Automatic() && option->Path() == current->Path() &&
                    option->Path().isNull() == current->Path().isNull()) {
                    pick = option;
                    break;
                }
        Put(row, kind, std::move(list), pick);
    }
}

// Returns the rows in the order of the stacks, one for each, including stacks without frames. With
// a null parent, the caller has to see to the ownership of the rows.
QList<WorkflowMastersRow*> WorkflowMastersRowsOf(StackingViewModel& stacking, const std::vector<WorkflowStackRow>& rows,
                                                 QObject* parent) {
    QList<WorkflowMastersRow*> out;
    for (const WorkflowStackRow& r : rows) {
        WorkflowMastersRow::Facts facts;
        facts.Name = QString::fromStdString(r.Name);
        facts.Detail = QString::fromStdString(r.Detail);
        facts.Role = r.Role;
        facts.HasTypeChoice = r.HasTypeChoice;
        facts.HasNights = r.HasNights;
        facts.GoodFrames = r.GoodCount;
        facts.GoodAndRejectedFrames = r.AllCount;
        facts.FrameSetIndex = r.FrameSetIndex;
        facts.TypeIndex = r.TypeIndex;
        facts.NeedsType = r.NeedsType;
        facts.Key = r.Key;
        facts.TargetFilters = r.TargetFilters;
        auto* row = new WorkflowMastersRow(std::move(facts), parent);
        // The frames go in before the fill, which returns at once for a row without frames and
        // would leave the lists unfilled.
        row->SetFrames(r.Frames);
        FillWorkflowMasters(stacking, *row);
        out << row;
    }
    return out;
}

// The frames are gathered now, while the row pointers are known to be good; the refill later goes
// through the guarded copies. The rows passed in may therefore be deleted while the search runs.
QFuture<QString> FindWorkflowMastersNearAsync(StackingViewModel& stacking, QList<WorkflowMastersRow*> rows) {
    QPointer<StackingViewModel> self(&stacking);
    const auto guarded = Guarded(rows);
    return ThenOnUi(stacking.FindMastersNearAsync(FramesOf(rows)), &stacking, [self, guarded](int found) {
        // With nothing found the library has gained nothing to offer, so the lists are left alone
        // and the empty text tells the caller there is no news.
        if (found <= 0) return QString();
        FillAll(self, guarded);
        return QString::fromStdString(FoundMastersText(found));
    });
}

// Works in two stages: a worker scans or classifies and fills the library, then a continuation on
// the UI side refills the rows and words the outcome. The worker touches neither the rows nor the
// view model. A folder and files can be given together; the call then counts as a folder add, and
// no master is selected.
QFuture<QString> AddWorkflowMastersAsync(StackingViewModel& stacking, QList<WorkflowMastersRow*> rows, const QString& folder,
                                         const QStringList& files) {
    MasterLibrary* library = stacking.Library();
    // Without a library there is nothing to add to, so no worker is started and the caller gets
    // the explanation as an already finished result.
    if (!library) return QtFuture::makeReadyFuture(QString::fromStdString(ScanCache::UnavailableText()));
    struct Added {
        std::vector<std::pair<std::string, MasterKind>> Masters;
        int LookedAt = 0;
    };
    // The paths are converted and copied before the worker starts, so it depends on nothing the
    // caller owns.
    std::vector<std::string> paths;
    for (const QString& f : files) paths.push_back(f.toStdString());
    const std::string where = folder.toStdString();
    QPointer<StackingViewModel> self(&stacking);
    const auto guarded = Guarded(rows);
    // The library lives as long as the view model's stores, which outlive the window's adds.
    QFuture<Added> work = QtConcurrent::run([library, paths, where]() {
        Added added;
        // Collects the masters of the folder first and then those of the single files, so that
        // both pass through the same registering loop below.
        std::vector<std::pair<std::string, MasterKind>> found;
        if (!where.empty()) {
            const MasterScan scan = MasterScanner::Scan(where);
            // The settings are changed on the application object's thread and not on this worker.
            // The call is queued, so the worker goes on without waiting, and the lambda holds its
            // own copy of the folder. It is posted whether or not the scan found masters, so a
            // folder that is still empty of them is remembered too.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [where] {
                    // Looked through again by the searches near the lights.
                    AppSettings& settings = AppSettings::Current();
                    // A folder already listed ends the call before the save. The comparison uses
                    // the path comparer rather than plain string equality, and entries without a
                    // value are skipped.
                    for (const auto& known : settings.CalibrationFolders)
                        if (known && FrameFiles::PathComparer::Equal(*known, where)) return;
                    settings.CalibrationFolders.emplace_back(where);
                    settings.Save();
                },
                Qt::QueuedConnection);
            for (const FoundMaster& m : scan.Masters) found.emplace_back(m.Path, m.Kind);
            added.LookedAt = scan.FilesLooked;
        }
        // A file that is not recognised as a master is left out quietly. It does not count in
        // LookedAt either, which covers the folder scan alone and stays 0 when just files were
        // given.
        for (const std::string& path : paths)
            if (const auto m = MasterScanner::Classify(path)) found.emplace_back(m->Path, m->Kind);
        for (const auto& [path, kind] : found) {
            // The try block sits inside the loop so that one unreadable or unsupported file does
            // not stop the rest. With three files of which the second throws one of these errors,
            // the first and third are still added.
            try {
                library->Remember(path, kind);
                // Reached only if Remember did not throw, so the counts and the selection further
                // down cover just the masters the library accepted.
                added.Masters.emplace_back(path, kind);
            } catch (const engine::IoError&) {
            } catch (const engine::InvalidDataError&) {
            } catch (const engine::NotSupportedError&) {
            } catch (const std::runtime_error&) {  // the database's own failures
            }
        }
        return added;
    });
    const bool fromFolder = !where.empty();
    return ThenOnUi(work, &stacking, [self, guarded, fromFolder, where](const Added& added) {
        // The refill comes before the selection: Select looks through the options each row offers,
        // and a newly added master appears there only after its list has been rebuilt.
        FillAll(self, guarded);
        // Files picked by hand become the choice, while a folder add leaves the choices as they
        // were. If two added darks are both offered by a row, the later one in the list ends up
        // selected, because each Select replaces the one before.
        if (!fromFolder)
            for (const auto& row : guarded)
                if (row)
                    for (const auto& [path, kind] : added.Masters) Select(*row, kind, QString::fromStdString(path));
        // The kind's numeric value is the index, so the four kinds have to keep values from 0 to
        // 3. Adding two darks and one flat gives 2 in the Dark slot, 1 in the Flat slot and 0 in
        // the other two.
        std::array<int, 4> byKind{};
        for (const auto& [path, kind] : added.Masters) ++byKind[size_t(kind)];
        return QString::fromStdString(
            AddedMastersText(byKind, fromFolder ? std::optional<std::string>(where) : std::nullopt, added.LookedAt));
    });
}

// Returns null on failure and writes the reason to `error` if that pointer was given. The
// callbacks handed to the model hold QPointers, since the window may still be open after the view
// model or the model itself has been deleted.
QWindow* MakeWorkflowMastersWindow(QQmlEngine& engine, StackingViewModel* stacking, const std::vector<WorkflowStackRow>& rows,
                                   RememberFilterTypes remember, double scale, QString* error, const QRect& over) {
    if (!stacking) {
        if (error) *error = QStringLiteral("there is no main window");
        return nullptr;
    }
    // A zero or negative scale falls back to 1.0, so the window is never given a size factor that
    // would make it vanish.
    if (scale <= 0) scale = 1.0;
    QPointer<StackingViewModel> owner(stacking);
    const QList<WorkflowMastersRow*> made = WorkflowMastersRowsOf(*stacking, rows);
    const auto guardedRows = Guarded(made);
    // Start remembers each row's frame set and filter type, for these stacks and the next ones.
    auto* model = new WorkflowMastersModel(made, [owner, guardedRows, remember = std::move(remember)](const std::vector<int>&) {
        // Does nothing if the view model is gone or no callback was passed. An empty std::function
        // throws when called, so the second test is needed.
        if (!owner || !remember) return;
        // Gathers the choices at the moment of Start, not when the window was made, so the frame
        // set and type indexes are the ones the rows hold then. The type index from Known() goes
        // along beside the present one, which lets the receiver compare the two.
        std::vector<FilterTypeChoice> choices;
        for (const auto& row : guardedRows) {
            if (!row) continue;
            const auto& known = row->Known();
            choices.push_back({known.Key, row->FrameSetIndex(), known.HasTypeChoice, row->TypeIndex(), known.TypeIndex,
                               known.NeedsType, known.TargetFilters});
        }
        remember(choices);
    });
    // The callbacks are stored in the model they refer to, so they reach it through a guarded
    // pointer instead of owning it. They ask it for its rows on each call rather than keeping a
    // list of their own.
    QPointer<WorkflowMastersModel> guardedModel(model);
    model->SetLibrary({[owner, guardedModel]() -> QFuture<QString> {
                           if (!owner || !guardedModel) return QtFuture::makeReadyFuture(QString());
                           return FindWorkflowMastersNearAsync(*owner, guardedModel->Rows());
                       },
                       [owner, guardedModel](const QString& folder, const QStringList& files) -> QFuture<QString> {
                           if (!owner || !guardedModel) return QtFuture::makeReadyFuture(QString());
                           return AddWorkflowMastersAsync(*owner, guardedModel->Rows(), folder, files);
                       },
                       [owner](WorkflowMastersRow& row, QObject* parent) {
                           return owner ? WorkflowNightRows(*owner, row, parent) : QList<NightMastersRow*>();
                       },
                       [owner](WorkflowMastersRow& row) {
                           if (owner) FillWorkflowMasters(*owner, row);
                       }});
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Orvella/Workflows/WorkflowMastersWindow.qml")));
    // Creation is split in two so that the properties and the position can be set in between. A
    // component that is not ready, for instance because the QML has an error, gives a null object
    // and ends in the failure branch below.
    QObject* object = component.isReady() ? component.beginCreate(engine.rootContext()) : nullptr;
    auto* window = qobject_cast<QWindow*>(object);
    // Tests `object` and not `window`, because a root that is not a QWindow has still been begun
    // and has to be completed before it is deleted. Centring works on the middle of `over`: for a
    // frame at 0,0 of 1920 by 1080 the centre is 959,539, so a window of 800 by 600 is placed at
    // 559,239.
    if (object) {
        // The model and the scale are given before completeCreate, so the bindings and completion
        // handlers in the QML already find them when they first run.
        component.setInitialProperties(object, {{QStringLiteral("model"), QVariant::fromValue(model)},
                                                {QStringLiteral("uiScale"), scale}});
        // Placed before it first shows: a window moved once mapped is not redrawn by every server.
        if (window && over.isValid())
            window->setPosition(over.center().x() - window->width() / 2, over.center().y() - window->height() / 2);
        component.completeCreate();
    }
    // Covers both a component that could not be created and a root object that is not a window.
    // The model has no parent at this point, so it has to be deleted here by hand; deleting a null
    // object does nothing.
    if (!window) {
        delete object;
        delete model;
        if (error) *error = component.errorString().trimmed();
        return nullptr;
    }
    // From here on the window owns the model, and deleting the window deletes both. This comes
    // after the failure branch, which deletes the model itself.
    model->setParent(window);
    // The map travels on the window: the opener reads "masters" once the window has hidden, after
    // this connection has run.
    QObject::connect(window, &QWindow::visibleChanged, model, [window, model](bool visible) {
        // The signal is emitted on showing as well as on hiding, hence the test of `visible`. The
        // result is tested before it is dereferenced: closing without one leaves the property
        // unset, which is how the opener tells a cancel from a Start.
        if (!visible && model->Result()) window->setProperty("masters", QVariant::fromValue(*model->Result()));
    });
    return window;
}

}  // namespace halvora::app
