/*
 * Turns the stacks a workflow has to make into a map from filter role to calibration masters. Each
 * row holds the user's choices for one stack, clamped to the ranges its lists offer, and derives
 * its role letter from them. The model owns the rows, and start() gathers their choices and either
 * keeps the map or shows a refusal. Searches and adds go through callbacks set from outside and
 * return futures. Their answers come back on the UI thread and end as one line in the note,
 * guarded by a weak pointer and a closed flag because the window may go first.
 */
#include "app/workflows/WorkflowMasters.h"
#include "shell/UiContinuation.h"

#include <algorithm>
#include <exception>

#include <QPointer>

namespace halvora::app {

WorkflowMastersRow::WorkflowMastersRow(Facts facts, QObject* parent)
    : ObservableObject(parent),
      facts_(std::move(facts)),
      frameSetIndex_(std::clamp(facts_.FrameSetIndex, 0, 1)),
      typeIndex_(std::clamp(facts_.TypeIndex, 0, 2)) {}

QStringList WorkflowMastersRow::FrameSetNames() const {
    return {QStringLiteral("Good frames (%1)").arg(facts_.GoodFrames),
            QStringLiteral("Good and rejected (%1)").arg(facts_.GoodAndRejectedFrames)};
}

// The frame set and the filter type announce a change after every set, also of the value they
// hold, so a bound box always shows what the row kept (a value out of range comes back clamped).
void WorkflowMastersRow::SetFrameSetIndex(int value) {
    frameSetIndex_ = std::clamp(value, 0, 1);
    Raise(Note<WorkflowMastersRow>{"FrameSetIndex", &WorkflowMastersRow::FrameSetIndexChanged});
    Raise(Note<WorkflowMastersRow>{"FrameWarning", &WorkflowMastersRow::FrameWarningChanged});
    // The warning depends on which frame set is counted, so it changes along with the index.
    // HasFrameWarning passes no signal here because its property already listens to
    // FrameWarningChanged.
    Raise(Note<WorkflowMastersRow>{"HasFrameWarning", nullptr});
}

QString WorkflowMastersRow::FrameWarning() const {
    const int count = frameSetIndex_ == 1 ? facts_.GoodAndRejectedFrames : facts_.GoodFrames;
    // Counts the chosen set only. With 3 good frames and 6 in all, index 0 warns "Only 3 frames"
    // and index 1 gives an empty string, which also makes HasFrameWarning false. Exactly 4 frames
    // still warns.
    if (count > 4) return {};
    return QStringLiteral("Only %1 frames: satellite trails and other outliers cannot be taken out.").arg(count);
}

QStringList WorkflowMastersRow::TypeNames() {
    return {QStringLiteral("Broadband (no filter, UV/IR cut, light-pollution)"),
            QStringLiteral("Dual-band Ha + OIII (L-eXtreme, ALP-T, D1...)"),
            QStringLiteral("Dual-band SII + OIII (D2...)")};
}

void WorkflowMastersRow::SetTypeIndex(int value) {
    typeIndex_ = std::clamp(value, 0, 2);
    Raise(Note<WorkflowMastersRow>{"TypeIndex", &WorkflowMastersRow::TypeIndexChanged});
}

char WorkflowMastersRow::EffectiveRole() const {
    // The index picks a letter of the literal, so type 1 gives 'D'. This relies on typeIndex_
    // staying within 0 to 2, which the constructor and SetTypeIndex ensure by clamping.
    return facts_.HasTypeChoice ? "CDE"[typeIndex_] : facts_.Role;
}

std::optional<ChosenMasters> WorkflowMastersRow::Chosen() const {
    const auto pick = [](const MasterOption* option) {
        // A list with nothing selected gives a null option, passed on as an absent pick instead of
        // being dereferenced.
        return option ? std::optional<MasterPick>(option->Pick()) : std::nullopt;
    };
    return ChosenFrom(pick(Dark()), pick(Flat()), pick(Bias()), pick(DarkFlat()));
}

WorkflowMastersModel::WorkflowMastersModel(QList<WorkflowMastersRow*> rows, RememberTypes remember, QObject* parent)
    : ObservableObject(parent), rows_(std::move(rows)), remember_(std::move(remember)) {
    // The model becomes the parent of its rows, so they are deleted with it. The pointers must not
    // be null.
    for (WorkflowMastersRow* row : rows_) row->setParent(this);
}

QVariantList WorkflowMastersModel::RowObjects() const {
    QVariantList items;
    for (WorkflowMastersRow* row : rows_) items.append(QVariant::fromValue(static_cast<QObject*>(row)));
    return items;
}

QString WorkflowMastersModel::Intro() const {
    QString text = rows_.size() == 1 ? QStringLiteral("The workflows start by stacking this filter.")
                                     : QStringLiteral("The workflows start by stacking these filters.");
    text += QStringLiteral(" Choose the masters to calibrate them with. Automatic takes the recommended ones (for "
                           "several nights, each night's own).");
    if (std::any_of(rows_.begin(), rows_.end(), [](const WorkflowMastersRow* row) { return row->HasTypeChoice(); }))
        text += QStringLiteral(" For a color camera, say what its filter is when the frames do not name it: a "
                               "dual-band filter's stack is split into Ha (or SII) and OIII.");
    return text;
}

QStringList WorkflowMastersModel::PerNightKinds(const WorkflowMastersRow& row) {
    QStringList kinds;
    // The order of this table is the order of the answer: a chosen flat and dark flat come back as
    // "flat", "dark flat", whichever was picked first.
    const std::pair<const char*, MasterOption*> choices[] = {
        {"flat", row.Flat()}, {"dark", row.Dark()}, {"dark flat", row.DarkFlat()}, {"bias", row.Bias()}};
    for (const auto& [word, choice] : choices)
        if (choice && !choice->Automatic()) kinds << QString::fromLatin1(word);
    return kinds;
}

bool WorkflowMastersModel::start() {
    std::vector<int> types;
    std::vector<MastersRowChoice> choices;
    for (const WorkflowMastersRow* row : rows_) {
        // A type is added for every row, also for those without a type choice, so position i in
        // the list always belongs to row i.
        types.push_back(row->TypeIndex());
        choices.push_back({row->Name().toStdString(), row->EffectiveRole(), row->Chosen()});
    }
    // The types are handed over before the choices are checked, so they are remembered even when
    // the start is refused.
    if (remember_) remember_(types);
    auto outcome = CollectChosenMasters(choices);
    if (auto* refusal = std::get_if<std::string>(&outcome)) {
        SetProperty(error_, QString::fromStdString(*refusal),
                    ObservableObject::Note<WorkflowMastersModel>{"Error", &WorkflowMastersModel::ErrorChanged});
        return false;
    }
    // Clears the sentence of an earlier refusal, which would otherwise stay on show after a
    // successful start.
    SetProperty(error_, QString(), ObservableObject::Note<WorkflowMastersModel>{"Error", &WorkflowMastersModel::ErrorChanged});
    result_ = std::get<MastersByRole>(std::move(outcome));
    return true;
}

namespace {

// The answer's line, or the failure's sentence: a failed search or add only ever reaches the note.
QString LineOf(const QFuture<QString>& answer) {
    try {
        // result() rethrows an exception stored in the future, which is how a failed search
        // reaches the handlers below.
        return QFuture<QString>(answer).result();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("The masters could not be read.");
    }
}

}  // namespace

void WorkflowMastersModel::SetNote(const QString& text) {
    SetProperty(note_, text, ObservableObject::Note<WorkflowMastersModel>{"Note", &WorkflowMastersModel::NoteChanged});
}

void WorkflowMastersModel::SetAdding(bool value) {
    // The property shown is the inverse of this flag, so the change is announced under CanAdd.
    SetProperty(adding_, value, ObservableObject::Note<WorkflowMastersModel>{"CanAdd", &WorkflowMastersModel::CanAddChanged});
}

void WorkflowMastersModel::opened() {
    if (!library_.FindNear) return;
    SetNote(LookingNear());
    QFuture<QString> search;
    try {
        search = library_.FindNear();
    } catch (...) {
        // A throw from the call itself is wrapped as a failed future, so it takes the same path to
        // the note as a failure during the search.
        search = QtFuture::makeExceptionalFuture<QString>(std::current_exception());
    }
    QPointer<WorkflowMastersModel> self(this);
    ThenOnUi(search, this, [self](QFuture<QString> done) {
                  if (!self || self->closed_) return;
                  const QString line = LineOf(done);
                  // If an add began meanwhile, the note reads "Reading the files…" or names a
                  // folder, and the search's line is dropped so that it does not cover the add's.
                  if (self->note_ == LookingNear()) self->SetNote(line);
              })
        .onFailed([] {});  // on the UI thread, where the continuation ends: no context that could be gone
}

QFuture<void> WorkflowMastersModel::AddAsync(const QString& folder, const QStringList& files) {
    // A call made while another add runs returns a finished future at once and leaves the note
    // alone.
    if (!library_.Add || adding_) return QtFuture::makeReadyFuture();
    SetAdding(true);
    SetNote(folder.isEmpty() ? QStringLiteral("Reading the files…")
                             : QStringLiteral("Looking for masters in ") + folder + QStringLiteral("…"));
    QFuture<QString> adding;
    try {
        adding = library_.Add(folder, files);
    } catch (...) {
        adding = QtFuture::makeExceptionalFuture<QString>(std::current_exception());
    }
    QPointer<WorkflowMastersModel> self(this);
    return ThenOnUi(adding,
        this,
              [self](QFuture<QString> done) {
                  if (!self) return;
                  const QString line = LineOf(done);
                  // Adding ends even when the window has closed; only the note is held back then.
                  self->SetAdding(false);
                  if (!self->closed_) self->SetNote(line);
              })
        .onFailed([] {});  // on the UI thread, where the continuation ends: no context that could be gone
}

QVariantList WorkflowMastersModel::nightRows(WorkflowMastersRow* row) {
    QVariantList items;
    if (!row || !library_.Nights || closed_) return items;
    // Passing the model as parent is what lets nightsClosed recognise these rows as its own to
    // delete.
    for (NightMastersRow* night : library_.Nights(*row, this)) items.append(QVariant::fromValue(static_cast<QObject*>(night)));
    return items;
}

void WorkflowMastersModel::nightsClosed(WorkflowMastersRow* row, const QVariantList& nights) {
    for (const QVariant& night : nights)
        if (auto* made = qobject_cast<NightMastersRow*>(night.value<QObject*>()); made && made->parent() == this)
            made->deleteLater();
    if (row && library_.Refill && !closed_) library_.Refill(*row);
}

void WorkflowMastersModel::findNightIn(NightMastersRow* night, const QUrl& folder) {
    if (night && folder.isLocalFile() && !folder.toLocalFile().isEmpty()) night->findIn(folder.toLocalFile());
}

void WorkflowMastersModel::addFiles(const QList<QUrl>& files) {
    QStringList paths;
    for (const QUrl& url : files)
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) paths << url.toLocalFile();
    // An empty folder tells AddAsync that files were picked. That is also why findInFolder refuses
    // an empty path.
    if (!paths.isEmpty()) AddAsync(QString(), paths);
}

void WorkflowMastersModel::findInFolder(const QUrl& folder) {
    if (folder.isLocalFile() && !folder.toLocalFile().isEmpty()) AddAsync(folder.toLocalFile(), {});
}

}  // namespace halvora::app
