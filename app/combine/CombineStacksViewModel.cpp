/*
 * Keeps the combine window's rows, the palettes their roles allow and the state of one running
 * combination. Adding files describes them on a worker and appends rows back on the window's side;
 * each added or removed row and each role change leads to Refresh, which rebuilds the palettes and
 * the notes. CombineAsync copies what it needs out of the rows, runs the combination on a worker
 * with a stop token and reports through the status text and the returned outcome. Work in flight
 * holds a QPointer to the view model, so its continuations do nothing to a window that has closed.
 */
#include "combine/CombineStacksViewModel.h"

#include <QFileInfo>
#include <QCoreApplication>
#include <QPointer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <new>
#include <string>

#include "core/Error.h"
#include "core/InvalidOperationError.h"
#include "engine/edit/colour/SpccCatalogueColour.h"
#include "engine/stacking/colour/ColourCombine.h"
#include "shell/UiContinuation.h"

namespace halvora::app {

using engine::stacking::ColourCombine;
using engine::stacking::StackFile;
using engine::stacking::StackFiles;
using engine::stacking::StackFilesResult;

QVariant CombineFileList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= Count() || role != RowRole) return {};
    // Stored as a plain QObject pointer, the type under which the variant has to be read back.
    return QVariant::fromValue(static_cast<QObject*>(rows_[size_t(index.row())]));
}

void CombineFileList::Append(CombineFileRow* row) {
    // The new row's index is the count before the push. endInsertRows emits rowsInserted, so the
    // row must already be in rows_ for Refresh to see it.
    beginInsertRows({}, Count(), Count());
    rows_.push_back(row);
    endInsertRows();
}

// A row that is not listed returns false and is not deleted. For a listed one, rowsRemoved
// handlers run inside endRemoveRows, when the row is off the list but still alive; deleteLater
// frees it once control is back in the event loop.
bool CombineFileList::Remove(CombineFileRow* row) {
    const auto it = std::find(rows_.begin(), rows_.end(), row);
    if (it == rows_.end()) return false;
    const int at = int(it - rows_.begin());
    beginRemoveRows({}, at, at);
    rows_.erase(it);
    endRemoveRows();
    row->deleteLater();
    return true;
}

CombineStacksViewModel::CombineStacksViewModel(const QStringList& paths, QObject* parent) : ObservableObject(parent) {
    connect(&files_, &QAbstractItemModel::rowsInserted, this, &CombineStacksViewModel::Refresh);
    connect(&files_, &QAbstractItemModel::rowsRemoved, this, &CombineStacksViewModel::Refresh);
    connect(&files_, &QAbstractItemModel::modelReset, this, &CombineStacksViewModel::Refresh);
    if (!paths.isEmpty()) AddFilesAsync(paths);
}

CombineStacksViewModel::~CombineStacksViewModel() {
    // This asks the worker to stop but does not wait for it. The worker's token shares the stop
    // state, so it stays valid after the source is destroyed here.
    if (cancellation_) cancellation_->request_stop();
}

// Same order as palettes_, so PaletteIndex fits both lists.
QStringList CombineStacksViewModel::PaletteNames() const {
    QStringList names;
    for (const ColourPalette p : palettes_) names << QString::fromUtf8(ColourCombine::Name(p));
    return names;
}

std::optional<CombineStacksViewModel::ColourPalette> CombineStacksViewModel::Palette() const {
    // Besides -1 for no choice, this covers an index left over from a longer list, as between
    // SetPalettes and SetPaletteIndex in Refresh.
    if (paletteIndex_ < 0 || paletteIndex_ >= int(palettes_.size())) return std::nullopt;
    return palettes_[size_t(paletteIndex_)];
}

void CombineStacksViewModel::SetPaletteIndex(int value) {
    using Self = CombineStacksViewModel;
    SetProperty(paletteIndex_, value, Note<Self>{"PaletteIndex", &Self::PaletteIndexChanged},
                {.Dependents = {{"PaletteNote", &Self::PaletteNoteChanged}, {"CanCombine", &Self::CanCombineChanged}}});
}

void CombineStacksViewModel::SetPalettes(std::vector<ColourPalette> value) {
    // A new list always notifies, as the window's chooser is rebuilt from it.
    emit PropertyChanging(PropertyNameObject("Palettes"));
    palettes_ = std::move(value);
    emit PalettesChanged();
    emit PropertyChanged(PropertyNameObject("Palettes"));
}

void CombineStacksViewModel::SetStatusText(const QString& value) {
    using Self = CombineStacksViewModel;
    SetProperty(status_, value, Note<Self>{"Status", &Self::StatusChanged},
                {.Dependents = {{"HasStatus", &Self::HasStatusChanged}}});
}

void CombineStacksViewModel::SetStatusIsError(bool value) {
    using Self = CombineStacksViewModel;
    SetProperty(statusIsError_, value, Note<Self>{"StatusIsError", &Self::StatusIsErrorChanged});
}

void CombineStacksViewModel::SetStatus(const QString& text, bool isError) {
    SetStatusText(text);
    SetStatusIsError(isError);
}

void CombineStacksViewModel::SetBusy(bool value) {
    using Self = CombineStacksViewModel;
    SetProperty(busy_, value, Note<Self>{"Busy", &Self::BusyChanged},
                {.Dependents = {{"CanCombine", &Self::CanCombineChanged}, {"Idle", &Self::IdleChanged}}});
}

// Rows without a role do not count. Roles R, H, R, B, H give the groups R 2, H 2, B 1, so the
// names of R and H are returned; an empty string means no role is taken twice, which CanCombine
// relies on.
QString CombineStacksViewModel::Duplicates() const {
    std::vector<std::pair<char, int>> groups;  // role, rows; in the order of first appearance
    for (const CombineFileRow* row : files_.Rows()) {
        const auto role = row->Role();
        if (!role) continue;
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == *role; });
        if (it == groups.end()) groups.emplace_back(*role, 1);
        else ++it->second;
    }
    QStringList names;
    for (const auto& [role, count] : groups)
        if (count > 1) names << QString::fromStdString(StackFiles::RoleName(role));
    return names.join(QStringLiteral(", "));
}

// The first obstacle decides the text. Duplicates come before the palette because repeated roles
// can still allow one, while CanCombine refuses them.
QString CombineStacksViewModel::PaletteNote() const {
    if (!HasFiles()) return QStringLiteral("Add the stacks of one target: a file per filter.");
    const QString duplicates = Duplicates();
    if (!duplicates.isEmpty())
        return QStringLiteral("More than one file is set to ") + duplicates + QStringLiteral(": set the others to Not used.");
    const auto palette = Palette();
    if (!palette)
        return QStringLiteral("These filters make no color picture: RGB needs red, green and blue; LRGB adds luminance; "
                              "HOO needs Ha and OIII; SHO adds SII.");
    QString describe = QString::fromUtf8(ColourCombine::Describe(*palette));
    if (!describe.isEmpty()) describe[0] = describe[0].toUpper();
    return describe + QStringLiteral(". The channels are lined up on the ") +
           QString::fromStdString(StackFiles::RoleName(ColourCombine::AnchorRole(*palette))) +
           QStringLiteral(" stack by their stars.");
}

void CombineStacksViewModel::Refresh() {
    // Must be read before SetPalettes, since the index has a meaning only in the old list. If the
    // choice was entry 1 and the new list holds that palette at entry 0, the index moves to 0.
    const std::optional<ColourPalette> chosen = Palette();
    std::string roles;
    for (const CombineFileRow* row : files_.Rows())
        if (const auto role = row->Role()) roles += *role;
    SetPalettes(ColourCombine::Available(roles));
    // Without a kept choice the first palette is taken, or -1 when none is offered.
    int index = palettes_.empty() ? -1 : 0;
    if (chosen)
        if (const auto it = std::find(palettes_.begin(), palettes_.end(), *chosen); it != palettes_.end())
            index = int(it - palettes_.begin());
    SetPaletteIndex(index);
    using Self = CombineStacksViewModel;
    // These are raised by hand because they depend on the rows too: the index can stay 0 while the
    // palette behind it, the duplicates or the file count have changed.
    Raise(Note<Self>{"HasFiles", &Self::HasFilesChanged});
    Raise(Note<Self>{"Duplicates", &Self::DuplicatesChanged});
    Raise(Note<Self>{"PaletteNote", &Self::PaletteNoteChanged});
    Raise(Note<Self>{"CanCombine", &Self::CanCombineChanged});
}

namespace {

// What the describing worker hands back: the usable files, and the bare names of the refused ones
// for the status message.
struct Described {
    std::vector<StackFile> Files;
    QStringList Rejected;
};

// Whether a description failure is the file's (told to the user) rather than a fault.
bool IsFileFailure(const std::exception& e) {
    return dynamic_cast<const engine::IoError*>(&e) || dynamic_cast<const engine::InvalidDataError*>(&e) ||
           dynamic_cast<const engine::NotSupportedError*>(&e) || dynamic_cast<const engine::FormatError*>(&e) ||
           dynamic_cast<const engine::MissingKeyError*>(&e) || dynamic_cast<const std::filesystem::filesystem_error*>(&e);
}

// Sort position of a file's role in kRoles: 'L' gives 0, 'S' gives 6. A missing, zero or unknown
// role gives 7, the same number as kNotUsed, so such files sort last.
int RoleRank(const StackFile& file) {
    if (!file.Role) return 7;
    const char* at = std::strchr(CombineFileRow::kRoles, *file.Role);
    return at && *file.Role ? int(at - CombineFileRow::kRoles) : 7;
}

}  // namespace

QFuture<void> CombineStacksViewModel::AddFilesAsync(const QStringList& paths) {
    QStringList fresh;
    for (const QString& path : paths) {
        const bool listed = std::any_of(files_.Rows().begin(), files_.Rows().end(), [&](const CombineFileRow* row) {
            return row->PathText().compare(path, Qt::CaseInsensitive) == 0;
        });
        // Also drops a path given twice in the same call.
        if (!listed && !fresh.contains(path, Qt::CaseSensitive)) fresh << path;
    }
    if (fresh.isEmpty()) return QtFuture::makeReadyFuture();
    // The worker gets its own copy of the paths and touches neither the view model nor the rows.
    auto describe = QtConcurrent::run([fresh] {
        Described out;
        for (const QString& path : fresh) {
            const std::filesystem::path file = path.toStdString();
            // Caught per file, so one unreadable file is listed as rejected and the rest are still
            // described. Other exceptions end the run and travel in the future.
            try {
                StackFile described = StackFiles::Describe(file);
                if (described.Width <= 0 || described.Height <= 0) out.Rejected << QFileInfo(path).fileName();
                else out.Files.push_back(std::move(described));
            } catch (const std::exception& e) {
                if (!IsFileFailure(e)) throw;
                out.Rejected << QFileInfo(path).fileName();
            }
        }
        return out;
    });
    QPointer<CombineStacksViewModel> self(this);
    return ThenOnUi(describe, this, [self](Described described) {
        if (!self) return;
        // Files with the roles S, none, L, R are added as L, R, S, none; the stable sort keeps the
        // given order among equal roles. This orders one batch, not the rows already listed.
        std::stable_sort(described.Files.begin(), described.Files.end(),
                         [](const StackFile& a, const StackFile& b) { return RoleRank(a) < RoleRank(b); });
        // Has to be found before AddRows, which moves the files away.
        const bool someWithoutRole = std::any_of(described.Files.begin(), described.Files.end(),
                                                 [](const StackFile& f) { return RoleRank(f) == 7; });
        self->AddRows(std::move(described.Files));
        // Rejected files take precedence over a missing role, as there is one status line. When
        // neither applies the status is left as it was.
        if (!described.Rejected.isEmpty())
            self->SetStatus(QStringLiteral("Not a FITS, XISF or TIFF picture: ") +
                                described.Rejected.join(QStringLiteral(", ")) + QLatin1Char('.'),
                            true);
        else if (someWithoutRole)
            self->SetStatus(QStringLiteral("The filter of a file could not be read from its header or name: "
                                           "choose it in its row."),
                            false);
    });
}

void CombineStacksViewModel::AddRows(std::vector<StackFile> files) {
    for (StackFile& file : files) {
        // The list model is the parent and so owns the row until Remove deletes it.
        auto* row = new CombineFileRow(std::move(file), &files_);
        connect(row, &CombineFileRow::RoleIndexChanged, this, &CombineStacksViewModel::Refresh);
        files_.Append(row);
    }
}

void CombineStacksViewModel::AddFiles(const QVariantList& pathsOrUrls) {
    QStringList paths;
    for (const QVariant& item : pathsOrUrls) {
        const QUrl url = item.toUrl();
        if (url.isLocalFile()) paths << url.toLocalFile();
        else if (item.typeId() == QMetaType::QString && !item.toString().contains(QStringLiteral("://")))
            paths << item.toString();
    }
    if (!paths.isEmpty()) AddFilesAsync(paths);
}

void CombineStacksViewModel::RemoveRow(CombineFileRow* row) {
    if (row) files_.Remove(row);
}

void CombineStacksViewModel::Cancel() {
    // Only a request: Busy stays true until the worker has returned and the continuation in
    // CombineAsync clears it.
    if (cancellation_) cancellation_->request_stop();
}

namespace {

struct Combination {
    std::optional<StackFilesResult> Result;
    QString Failure;  // empty on success
    bool Cancelled = false;
    // Carried as data instead of thrown on the worker, so the continuation can reset the busy
    // state before rethrowing it.
    std::exception_ptr Fault;  // a failure the window does not handle
};

}  // namespace

QFuture<CombineStacksViewModel::Outcome> CombineStacksViewModel::CombineAsync() {
    const std::optional<ColourPalette> palette = Palette();
    // Refusal gives a finished future with Success false and leaves the status alone. As
    // CanCombine is false while busy, a second call cannot replace the stop source of a running
    // combination.
    if (!CanCombine() || !palette) return QtFuture::makeReadyFuture(Outcome{});
    const std::string_view roles = ColourCombine::Roles(*palette);
    // Rows whose role the palette does not use are left out. emplace keeps the first path for a
    // role, but CanCombine has already ruled out repeats.
    std::map<char, std::filesystem::path> map;
    for (const CombineFileRow* row : files_.Rows())
        if (const auto role = row->Role(); role && roles.find(*role) != std::string_view::npos)
            map.emplace(*role, row->File().Path);
    QStringList paths;
    // Listed in the palette's role order, not in the alphabetical order of the map's keys.
    for (const char role : roles)
        if (const auto it = map.find(role); it != map.end()) paths << QString::fromStdString(it->second.string());

    SetBusy(true);
    cancellation_ = std::make_unique<std::stop_source>();
    const std::stop_token token = cancellation_->get_token();
    QPointer<CombineStacksViewModel> self(this);
    // The combination calls this from its worker, so the message is queued to the application
    // object's thread, and self is tested there, where the view model lives.
    auto status = [self](const std::string& text) {
        const QString message = QString::fromStdString(text);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self, message] {
                if (self) self->SetStatus(message, false);
            },
            Qt::QueuedConnection);
    };
    auto combination = QtConcurrent::run([palette = *palette, map, status, token] {
        Combination out;
        try {
            // The same token goes to the combination and to the colour factory, so one stop
            // request reaches both.
            out.Result = StackFiles::Combine(palette, map, status, token,
                                             engine::edit::SpccCatalogueColour::Factory(token));
        } catch (const engine::CancelledError&) {
            out.Cancelled = true;
        } catch (const std::bad_alloc&) {
            // bad_alloc derives from std::exception, so this handler must stand before the general
            // one to give its own message.
            out.Failure = QStringLiteral("There is not enough memory to combine these stacks.");
        } catch (const std::exception& e) {
            // Failures that can be explained by the files or the chosen setup become status text;
            // anything else is kept as a fault.
            if (IsFileFailure(e) || dynamic_cast<const engine::InvalidOperationError*>(&e))
                out.Failure = QString::fromUtf8(e.what());
            else
                out.Fault = std::current_exception();
        } catch (...) {
            out.Fault = std::current_exception();
        }
        // A stop that came after the last step still counts: the user asked for nothing.
        if (token.stop_requested()) {
            out.Result.reset();
            out.Cancelled = true;
        }
        return out;
    });
    const ColourPalette used = *palette;
    return ThenOnUi(combination, this, [self, paths, used](Combination done) {
                  Outcome outcome;
                  if (!self) return outcome;
                  // Reset before the fault is rethrown, otherwise the window would stay busy after
                  // an unexpected error.
                  self->SetBusy(false);
                  self->cancellation_.reset();
                  if (done.Fault) std::rethrow_exception(done.Fault);
                  if (done.Cancelled) {
                      self->SetStatus(QStringLiteral("Cancelled."), false);
                  } else if (!done.Result) {
                      self->SetStatus(done.Failure, true);
                  } else {
                      // note refers into done.Result, so the status has to be set before the
                      // result is moved into the outcome.
                      const std::string& note = done.Result->Note;
                      self->SetStatus(note.empty() ? QStringLiteral("Combined.")
                                                   : QStringLiteral("Combined: ") + QString::fromStdString(note) +
                                                         QLatin1Char('.'),
                                      false);
                      outcome = Outcome{true, std::move(done.Result), paths, used};
                  }
                  return outcome;
              });
}

void CombineStacksViewModel::Combine() {
    QPointer<CombineStacksViewModel> self(this);
    ThenOnUi(CombineAsync(), this, [self](const Outcome& outcome) {
        if (!self || !outcome.Success) return;
        // Stored before the signal so that handlers of Combined can read LastOutcome. A failed or
        // cancelled run leaves the previous outcome in place; its message was already set by
        // CombineAsync.
        self->lastOutcome_ = outcome;
        emit self->Combined();
    });
}

}  // namespace halvora::app
