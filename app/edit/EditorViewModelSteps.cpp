// The editor's one step runner: busy state, progress, status and cancellation for every long step.
#include <QCoreApplication>
#include <QFutureWatcher>
#include <QPointer>
#include <QPromise>
#include <QUnhandledException>

#include "app/edit/EditorViewModel.h"
#include "shell/UiGuard.h"

namespace halvora::app {

namespace {

// Queued even from the UI thread, so a report never lands in the middle of the work's own code.
// Posted to the application, and the editor looked at on the UI thread: a worker must not post to
// an editor the user may be closing at that moment.
template <typename Apply>
void PostToEditor(const QPointer<EditorViewModel>& editor, Apply apply) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [editor, apply = std::move(apply)]() mutable {
            if (editor) apply();
        },
        Qt::QueuedConnection);
}

}  // namespace

QFuture<void> EditorViewModel::RunAsync(const QString& label, StepWork work) {
    // Test and set without a wait between them: a second call cannot slip in.
    if (Busy()) return QtFuture::makeReadyFuture();
    SetBusy(true);
    SetProgress(0);
    SetProgressKnown(false);
    SetStatus(label + QChar(0x2026), false);
    stepStop_.emplace();
    const int step = ++stepNumber_;

    QPointer<EditorViewModel> self(this);
    // Reports that arrive after their step ended (queued late) are dropped.
    const auto current = [self, step] { return self && self->stepNumber_ == step && self->stepStop_; };
    StepReports reports;
    reports.Fraction = [self, current](double fraction) {
        PostToEditor(self, [self, current, fraction] {
            if (!current()) return;
            self->SetProgressKnown(true);
            self->SetProgress(fraction);
        });
    };
    reports.Status = [self, current, serial = statusSerial_](const QString& text) {
        if (text.isEmpty()) return;
        const int seen = serial->load();
        PostToEditor(self, [self, current, text, serial, seen] {
            // A closing status set since this report was made wins over it.
            if (!current() || serial->load() != seen) return;
            self->SetStatus(text);
            self->SetStatusIsError(false);
        });
    };

    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> done = promise->future();
    QFuture<void> running;
    try {
        running = work(reports, stepStop_->get_token());
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!EndStep(label, failure, false)) promise->setException(failure);
        promise->finish();
        return done;
    }
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, label, promise] {
        std::exception_ptr failure;
        try {
            watcher->future().waitForFinished();
        } catch (const QUnhandledException& wrapped) {
            failure = wrapped.exception() ? wrapped.exception() : std::current_exception();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!EndStep(label, failure, !failure && watcher->future().isCanceled())) promise->setException(failure);
        watcher->deleteLater();
        promise->finish();
    });
    watcher->setFuture(running);
    return done;
}

bool EditorViewModel::EndStep(const QString& label, const std::exception_ptr& failure, bool cancelled) {
    const std::optional<StepOutcome> outcome = failure ? StepFailureStatus(label, failure) : std::nullopt;
    if (outcome) SetStatus(outcome->Status, outcome->IsError);
    else if (!failure && cancelled) SetStatus(QStringLiteral("Cancelled."), false);
    // Busy's setter re-reads the derived properties, CanUndo and CanRedo among them.
    SetBusy(false);
    stepStop_.reset();
    if (!failure || outcome) return true;
    // Not a failure the step can name: a fault of the program, handled as every UI handler's is
    // (a crash report, and the program runs on); the step's task faults with it too.
    UiGuard::Handle(failure);
    return false;
}

void EditorViewModel::CancelStep() {
    if (stepStop_) stepStop_->request_stop();
}

}  // namespace halvora::app
