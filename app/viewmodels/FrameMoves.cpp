/*
 * Drives the move dialog from opening to the closing status line. OpenMove stores the frames and
 * fills the fields from the saved settings; each later edit redraws the preview through the same
 * target lookup that the confirm step uses. ConfirmMoveAsync plans a target for every frame first,
 * then saves the choices, moves the files on a worker and takes the moved rows out of the window.
 * The flag moving_ keeps a second confirm or a cancel from cutting in while the worker runs.
 */
#include "viewmodels/FrameMoves.h"

#include <set>

#include <QtConcurrent/QtConcurrentRun>

#include "base/AppSettings.h"
#include "screening/FrameRow.h"
#include "screening/ScreeningSource.h"
#include "stores/ScanCache.h"
#include "viewmodels/FrameMovesWindow.h"
#include "viewmodels/UserNumbers.h"

namespace halvora::app {

namespace core = engine::core;

namespace {

QString Frames(int n, const QString& word) {
    return QString::number(n) + QStringLiteral(" ") + word + QStringLiteral(" frame") + Plural(n);
}

}  // namespace

FrameMoves::FrameMoves(const ScreeningSource& screening, std::unique_ptr<FrameMovesWindow> window, QObject* parent)
    : ObservableObject(parent), screening_(screening), window_(std::move(window)) {}

FrameMoves::~FrameMoves() = default;

QString FrameMoves::MoveRejectedLabel() const {
    // Zero takes the plural branch, so an empty count reads "Move 0 rejected frames…".
    const int n = window_->BadCount();
    return n == 1 ? QStringLiteral("Move 1 rejected frame\u2026")
                  : QStringLiteral("Move ") + QString::number(n) + QStringLiteral(" rejected frames\u2026");
}

QString FrameMoves::MoveGoodLabel() const {
    const int n = window_->GoodCount();
    return n == 1 ? QStringLiteral("Move 1 good frame\u2026")
                  : QStringLiteral("Move ") + QString::number(n) + QStringLiteral(" good frames\u2026");
}

bool FrameMoves::ShowMoveActions() const { return window_->HasResults() && !window_->ViewerMode(); }

std::vector<std::shared_ptr<FrameRow>> FrameMoves::FramesFor(const std::string& verdict) const {
    std::vector<std::shared_ptr<FrameRow>> out;
    for (const auto& row : screening_.AllRows())
        if (!row->HasError() && row->Verdicts().Verdict == verdict) out.push_back(row);
    return out;
}

// The verdict stored on a row is "bad", while the user reads "rejected". OpenMove keeps the second
// word and later picks the remembered subfolder by it.
void FrameMoves::OpenMoveRejected() { OpenMove(FramesFor("bad"), QStringLiteral("rejected")); }
void FrameMoves::OpenMoveGood() { OpenMove(FramesFor("good"), QStringLiteral("good")); }

// Sets the status line itself, so a caller only has to return on true. With a scan and a stack
// both running, only the scan is named.
bool FrameMoves::RefuseWhileBusy() {
    if (window_->IsScanRunning()) {
        window_->SetStatus(QStringLiteral("Frames cannot be moved while a scan is running."), true);
        return true;
    }
    if (window_->IsStacking()) {
        window_->SetStatus(QStringLiteral("Frames cannot be moved while a stack is being made."), true);
        return true;
    }
    return false;
}

void FrameMoves::OpenMove(std::vector<std::shared_ptr<FrameRow>> frames, const QString& word) {
    // Both refusals come before any member is written, so a refused call leaves the dialog's state
    // as it was.
    if (frames.empty()) {
        window_->SetStatus(QStringLiteral("No ") + word + QStringLiteral(" frames to move."), true);
        return;
    }
    if (RefuseWhileBusy()) return;
    frames_ = std::move(frames);
    word_ = word;
    // Counts frames_, because the parameter was emptied by the move above.
    title_ = QStringLiteral("Move ") + Frames(int(frames_.size()), word_);
    error_.clear();
    const AppSettings& settings = AppSettings::Current();
    // Good and rejected frames remember separate subfolders; any word other than "good" takes the
    // rejected one.
    subfolder_ = QString::fromStdString(word_ == QLatin1String("good") ? settings.GoodSubfolder.value_or("")
                                                                         : settings.RejectedSubfolder.value_or(""));
    root_ = QString::fromStdString(settings.MoveRoot.value_or(""));
    mode_ = core::ParseMoveMode(settings.MoveMode.value_or(""));
    // Needs frames_, mode_, subfolder_ and root_ filled in first. The one Changed below then
    // announces all fields together.
    RefreshMovePreview();
    visible_ = true;
    emit Changed();
}

Command* FrameMoves::ConfirmMoveCommand() {
    // Made on first use and kept, so the property, declared CONSTANT, hands out the same pointer
    // each time.
    if (!confirmMove_)
        confirmMove_ = std::make_unique<Command>([this](const QVariant&) { return ConfirmMoveAsync().Future; });
    return confirmMove_.get();
}

Command* FrameMoves::CancelMoveCommand() {
    if (!cancelMove_) cancelMove_ = std::make_unique<Command>([this](const QVariant&) { CancelMove(); });
    return cancelMove_.get();
}

void FrameMoves::CancelMove() {
    // A running move cannot be called off here: the dialog stays open until the worker is done.
    if (moving_ || !visible_) return;
    visible_ = false;
    emit Changed();
}

void FrameMoves::SetMoveSubfolder(const QString& value) {
    if (subfolder_ == value) return;
    subfolder_ = value;
    // The preview is redrawn before Changed, since that signal also announces MovePreview.
    RefreshMovePreview();
    emit Changed();
}

void FrameMoves::SetMoveRoot(const QString& value) {
    if (root_ == value) return;
    root_ = value;
    RefreshMovePreview();
    emit Changed();
}

// Exactly one destination is chosen: choosing one clears the others; clearing the chosen one alone
// changes nothing.
void FrameMoves::Choose(core::MoveMode mode, bool value) {
    if (!value || mode_ == mode) return;
    mode_ = mode;
    RefreshMovePreview();
    emit Changed();
}

core::MoveChoice FrameMoves::Choice() const { return {mode_, subfolder_.toStdString(), root_.toStdString()}; }

std::vector<std::string> FrameMoves::MoveRoots() const {
    // ScannedRoots returns a reference, so both iterators belong to the same set.
    std::vector<std::string> scanned(window_->ScannedRoots().begin(), window_->ScannedRoots().end());
    std::vector<std::string> paths;
    paths.reserve(frames_.size());
    for (const auto& row : frames_) paths.push_back(row->Result().Path);
    return core::MoveRoots(scanned, paths);
}

core::MoveTargetResult FrameMoves::MoveTarget(const std::string& path, const std::vector<std::string>& roots) const {
    return core::MoveTarget(path, roots, Choice());
}

void FrameMoves::RefreshMovePreview() {
    QString text;
    if (!frames_.empty()) {
        const std::string& first = frames_.front()->Result().Path;
        // Only the first frame serves as the example. Without a target the example is left out,
        // and the folder count below can still appear.
        const auto target = MoveTarget(first, MoveRoots());
        if (target.target)
            text = QStringLiteral("e.g. ") + QString::fromStdString(first) + QStringLiteral("\n   \u2192 ") +
                   QString::fromStdString(*target.target);
        // The set counts distinct folders: a/1, a/2 and b/3 give "3 frames from 2 folders.", while
        // frames from one folder add no line.
        std::set<std::string> folders;
        for (const auto& row : frames_) folders.insert(core::FolderOf(row->Result().Path));
        if (folders.size() >= 2)
            text += QStringLiteral("\n") + QString::number(frames_.size()) + QStringLiteral(" frames from ") +
                    QString::number(folders.size()) + QStringLiteral(" folders.");
    }
    preview_ = text;
}

Async FrameMoves::ConfirmMoveAsync() {
    // Asked again because a scan or a stack may have started while the dialog stood open.
    if (moving_ || RefuseWhileBusy()) co_return;
    const auto roots = MoveRoots();
    std::vector<core::PlannedMove> plan;
    // Filled in step with plan, so an index in outcome.moved finds its row here after plan has
    // gone to the worker.
    std::vector<std::shared_ptr<FrameRow>> planned;
    for (const auto& row : frames_) {
        const auto target = MoveTarget(row->Result().Path, roots);
        // One frame without a target stops the whole move before any file or setting is touched,
        // and the dialog stays open with the reason.
        if (!target.target) {
            error_ = target.error.empty() ? QStringLiteral("Cannot move there.") : QString::fromStdString(target.error);
            emit Changed();
            co_return;
        }
        plan.push_back({row->Result().Path, *target.target});
        planned.push_back(row);
    }
    // Copied before the await, because the dialog's setters still work while the files move and
    // the status must name the destination used.
    const QString subfolder = subfolder_.trimmed(), destination = root_.trimmed();
    const core::MoveMode mode = mode_;
    AppSettings& settings = AppSettings::Current();
    settings.MoveMode = std::string(core::MoveModeName(mode));
    // Only the field the chosen mode uses is saved; the others keep their remembered values.
    if (mode == core::MoveMode::Subfolder) {
        if (word_ == QLatin1String("good")) settings.GoodSubfolder = subfolder.toStdString();
        else settings.RejectedSubfolder = subfolder.toStdString();
    } else {
        settings.MoveRoot = destination.toStdString();
    }
    settings.Save();

    moving_ = true;
    error_.clear();
    emit Changed();
    const QString word = word_;
    window_->SetStatus(QStringLiteral("Moving ") + QString::number(plan.size()) + QStringLiteral(" ") + word +
                          QStringLiteral(" frames\u2026"),
                      false);
    // May be null, which the callback checks. The worker holds the bare pointer, so the cache must
    // outlive the move.
    ScanCache* cache = window_->Cache();
    // The worker's future is made before the await: temporaries inside a co_await expression are
    // destroyed twice by the compiler in use.
    QFuture<core::MoveOutcome> work = QtConcurrent::run([plan = std::move(plan), cache] {
        return core::MoveFiles(plan, [cache](const std::string& from, const std::string& to) {
            if (cache) cache->Moved(from, to);
        });
    });
    core::MoveOutcome outcome;
    try {
        outcome = co_await Await(this, work);
    } catch (const std::exception& e) {
        // An exception becomes one more failure entry, so the steps below still clear moving_,
        // close the dialog and report.
        outcome.failures.push_back(e.what());
    }
    moving_ = false;
    visible_ = false;
    emit Changed();
    std::vector<std::shared_ptr<FrameRow>> moved;
    for (size_t i : outcome.moved) moved.push_back(planned[i]);
    window_->TakeOutRows(moved);

    QString where;
    if (mode == core::MoveMode::Subfolder) where = QStringLiteral("a \"") + subfolder + QStringLiteral("\" subfolder beside each");
    else if (mode == core::MoveMode::Tree) where = destination + QStringLiteral(" (folder structure kept)");
    else where = destination;
    QString status = QStringLiteral("Moved ") + Frames(int(outcome.moved.size()), word) + QStringLiteral(" to ") + where;
    if (outcome.failures.empty()) {
        window_->SetStatus(status + QStringLiteral("."), false);
        co_return;
    }
    // The status gives the number of failures but the text of the first one only.
    status += QStringLiteral(" - ") + QString::number(outcome.failures.size()) + QStringLiteral(" failed (") +
              QString::fromStdString(outcome.failures.front()) + QStringLiteral(")");
    window_->SetStatus(status, true);
}

}  // namespace halvora::app
