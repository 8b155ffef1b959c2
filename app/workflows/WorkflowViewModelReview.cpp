// The review shown while a run waits at a step: opening the step's review session, the preview
// render loop, the full-size window under the zoomed view and its debounce.
#include <cmath>
#include <filesystem>
#include <ios>
#include <new>
#include <stdexcept>

#include "app/workflows/OnWorker.h"
#include "app/workflows/WorkflowStates.h"
#include "app/workflows/WorkflowViewModel.h"
#include "core/Error.h"
#include "core/InvalidOperationError.h"
#include "engine/edit/tools/GraXpert.h"
#include "engine/edit/tools/RcAstro.h"
#include "shell/UiContinuation.h"
#include "shell/UiGuard.h"

namespace halvora::app {

using namespace engine;
using namespace engine::workflow;

namespace {

// Rethrowing is the way to get the type and text back out of an exception_ptr. The pointer must
// not be null; the callers pass one taken from a catch block.
QString MessageOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
        return QStringLiteral("the preview failed for an unknown reason.");
    }
}

// Cancelling is an expected end, so callers use this to keep it out of both the note and the crash
// handler.
bool IsCancellation(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The failures a preview names in its note: the outside tool's own, an invalid operation (a step
// upstream that has not run), reading or writing, damaged or unreadable data, memory.
bool PreviewCanSay(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const edit::GraXpertException&) {
        return true;
    } catch (const edit::RcAstroException&) {
        return true;
    } catch (const InvalidOperationError&) {
        return true;
    } catch (const IoError&) {
        return true;
    } catch (const std::filesystem::filesystem_error&) {
        return true;
    } catch (const std::ios_base::failure&) {
        return true;
    } catch (const InvalidDataError&) {
        return true;
    } catch (const NotSupportedError&) {
        return true;
    } catch (const std::bad_alloc&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The failures a full-size window names: an invalid operation or argument, memory.
bool WindowCanSay(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const InvalidOperationError&) {
        return true;
    } catch (const ArgumentError&) {
        return true;
    } catch (const std::invalid_argument&) {
        return true;
    } catch (const std::bad_alloc&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

// ---- Review properties --------------------------------------------------------------------

Bitmap WorkflowViewModel::ReviewShown() const {
    // Falls back to the after picture when no before picture exists, so switching to "before" does
    // not blank the view.
    return ShowBefore_ && !ReviewBefore_.IsNull() ? ReviewBefore_ : ReviewAfter_;
}
bool WorkflowViewModel::ReviewIsBefore() const {
    // Needs both pictures, as ReviewIsAfter does. With only one there is nothing to compare, and
    // both methods return false.
    return ShowBefore_ && !ReviewBefore_.IsNull() && !ReviewAfter_.IsNull();
}
bool WorkflowViewModel::ReviewIsAfter() const {
    return !ShowBefore_ && !ReviewBefore_.IsNull() && !ReviewAfter_.IsNull();
}
int WorkflowViewModel::ReviewWidth() const {
    // The session's full size wins over the preview's, so the view works in full-size pixels
    // whenever the session knows them.
    if (session_ && session_->FullWidth() > 0) return session_->FullWidth();
    return ReviewAfter_.Width() > 0 ? ReviewAfter_.Width() : 0;
}
int WorkflowViewModel::ReviewHeight() const {
    // Tests the width, not the height, so that width and height come from the same source.
    if (session_ && session_->FullWidth() > 0) return session_->FullHeight();
    return ReviewAfter_.Height() > 0 ? ReviewAfter_.Height() : 0;
}
QString WorkflowViewModel::ReviewHeaderText() const {
    if (IsCrop_)
        return QStringLiteral("Frame the stack for all subsequent steps: drag the crop handles, move inside the box, or "
                              "drag the top handle to rotate. Click Continue to apply the crop.");
    return QStringLiteral("The workflow is waiting. Set the step at the right as you like; the preview shows what it "
                          "would make. Continue runs it and goes on.");
}

void WorkflowViewModel::ReviewFailed(bool window, std::exception_ptr error) {
    // The two kinds of render have different lists: an IoError, for instance, becomes a note for
    // the preview but goes to the handler for the full-size window.
    if (window ? WindowCanSay(error) : PreviewCanSay(error)) {
        SetReviewNote((window ? QStringLiteral("No full-size view: ") : QStringLiteral("No preview: ")) + MessageOf(error));
        return;
    }
    // A fault of the program, not of the picture or a tool: it goes where every UI handler's
    // does (a crash report, and the program runs on); the pause goes on.
    UiGuard::Handle(error);
}

// ---- Opening and closing ------------------------------------------------------------------

void WorkflowViewModel::PrepareReview(const std::shared_ptr<Workflow>& workflow, WorkNode& step,
                                      std::stop_token token) {
    // A failure the preview can name ends as the note; any other goes to the crash handler.
    const auto fail = [this, token](std::exception_ptr error) {
        // After a stop nothing is touched, not even the busy flag, since the review this belonged
        // to has been given up.
        if (token.stop_requested()) return;
        if (!IsCancellation(error)) ReviewFailed(false, error);
        SetReviewBusy(false);
    };
    PictureMap inputs;
    // The shared pointer is copied so that the maker stays alive on the worker even if the step
    // changes.
    const std::shared_ptr<const ReviewMaker> maker = step.Review;
    try {
        // Thrown as an invalid operation because PreviewCanSay names that kind, so a step without
        // a preview ends as a note.
        if (!maker) throw InvalidOperationError("'" + step.Title + "' has no preview.");
        inputs = workflow->InputsOf(step);
    } catch (...) {
        fail(std::current_exception());
        return;
    }
    const std::string title = step.Title;
    auto making =
        OutcomeOf<std::shared_ptr<ReviewSession>>([maker, inputs, token] { return maker->Make(inputs, token); });
    ThenOnUi(QtConcurrent::run(std::move(making)), this,
        [this, token, fail, title](Outcome<std::shared_ptr<ReviewSession>> outcome) {
            try {
                std::shared_ptr<ReviewSession> session = outcome.Take();
                // The stop may have come while the session was being made; the session is then
                // dropped without being put in session_.
                if (token.stop_requested()) return;
                if (!session) throw InvalidOperationError("'" + title + "' has no preview.");
                // Must be set before the next calls: ReviewOpened and RenderReviewAsync both read
                // session_, and the render does nothing without it.
                session_ = session;
                ReviewOpened();
                SetReviewLive(session->Live());
                SetReviewNote(QString::fromStdString(session->Description()));
                ThenOnUi(RenderReviewAsync(), this, [this, token] {
                    if (!token.stop_requested()) SetReviewBusy(false);
                });
            } catch (...) {
                fail(std::current_exception());
            }
        });
}

void WorkflowViewModel::ReviewOpened() {
    SetReviewHasBackground(session_ && session_->HasBackground());
    // A new session starts with the user's current choice. The write goes through store because
    // the session is also used by renders on the worker.
    if (session_) session_->ShowBackground.store(ReviewShowBackground_);
    // The cast of a null session gives null, so without a session this is false.
    sessionIsCrop_ = dynamic_cast<const Reviews::CropReviewSession*>(session_.get()) != nullptr;
    WorkNode* step = Node();
    const WorkOptions options = step ? step->Options : WorkOptions();
    // Both must hold: a crop session and a step that really has crop options. That also guarantees
    // the step pointer is set, since without a step the options are empty.
    if (sessionIsCrop_ && options.Is<edit::CropOptions>()) {
        LoadCropOptionsIntoPanel(*step, *options.As<edit::CropOptions>());
        SetIsReviewCropping(true);
    } else {
        SetIsReviewCropping(false);
    }
    NotifyDerived();
    SetReviewFullSize(session_ && session_->FullWidth() > 0);
}

// Undoes what ReviewOpened set and also clears the full-size window, so the next review does not
// show a piece of the last picture. session_ itself is not reset here.
void WorkflowViewModel::ReviewClosed() {
    sessionIsCrop_ = false;
    SetIsReviewCropping(false);
    SetReviewCrop({});
    SetReviewCropRect(QRectF());
    SetReviewFullSize(false);
    SetReviewHasBackground(false);
    NotifyDerived();
}

void WorkflowViewModel::OnReviewShowBackgroundChanged() {
    if (!session_) return;
    // Stored before the render is asked for, so that a new pass sees the new choice.
    session_->ShowBackground.store(ReviewShowBackground_);
    RenderReviewAsync();
}

// ---- Preview render -----------------------------------------------------------------------

QFuture<void> WorkflowViewModel::RenderReviewAsync() {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    const QFuture<void> future = promise->future();
    // Without a session, a step or a stop source there is nothing to render, and the future is
    // finished at once.
    if (!session_ || !Node() || !reviewStop_) {
        promise->finish();
        return future;
    }
    // Only one preview render runs at a time. Five requests during a render lead to one more pass,
    // not five. The future of such a folded call finishes at once and does not wait for that pass.
    if (preview_.Running) {
        preview_.Again = true;  // folded into one more render
        promise->finish();
        return future;
    }
    preview_.Running = true;
    // A live session shows the lighter "updating" mark set in PreviewPass; other sessions show the
    // busy state.
    SetReviewBusy(!session_->Live());
    PreviewPass(session_, reviewStop_->get_token(), promise);
    return future;
}

// Does one render and, for a live session, starts itself again while requests have come in.
// Running stays true and the promise stays open across these passes, so the future finishes only
// with the last one.
void WorkflowViewModel::PreviewPass(std::shared_ptr<ReviewSession> session, std::stop_token token,
                                    std::shared_ptr<QPromise<void>> promise) {
    const auto end = [this, promise] {
        preview_.Running = false;
        SetReviewBusy(false);
        SetReviewUpdating(false);
        promise->finish();
    };
    // Cleared before the options are read: a change after this point sets it again and is caught
    // by the next pass.
    preview_.Again = false;
    SetReviewUpdating(session->Live());
    const WorkNode* step = Node();
    if (!step) return end();
    // The worker gets its own copy, so edits on the UI thread do not reach a render under way.
    const WorkOptions options = step->Options;
    // A setting changed during this render keeps the preview marked out of date.
    const uint64_t revision = settingsRevision_;
    // Progress may be reported from the worker, so it is posted to the UI thread and dropped once
    // this view model is gone.
    std::weak_ptr<void> alive = alive_;
    auto progress = [this, alive](double fraction) {
        PostToUi(alive, [this, fraction] {
            SetProgressKnown(true);
            SetProgress(fraction);
        });
    };
    auto rendering = OutcomeOf<ReviewPictures>(
        [session, options, progress, token] { return session->RenderAsync(options, progress, token); });
    ThenOnUi(QtConcurrent::run(std::move(rendering)), this,
        [this, session, token, promise, revision, end](Outcome<ReviewPictures> outcome) {
            try {
                const ReviewPictures pictures = outcome.Take();
                // Pictures of a stopped review or of a replaced session are thrown away, so they
                // cannot cover those of the current one.
                if (token.stop_requested() || session_ != session) return end();
                SetReviewNote(QString::fromStdString(session->Description()));
                SetReviewAfter(WorkflowStates::BitmapOf(pictures.After));
                SetReviewBefore(WorkflowStates::BitmapOf(pictures.Before));
                // The window lies over the preview, so it is rendered again to match the new
                // picture.
                RenderReviewWindowAsync();
                if (ReviewStale_ && settingsRevision_ == revision) SetReviewStale(false);
                // Returns without calling end, because the next pass takes over the promise and
                // the Running flag.
                if (preview_.Again && session->Live()) return PreviewPass(session, token, promise);
            } catch (...) {
                const auto error = std::current_exception();
                if (!token.stop_requested() && !IsCancellation(error))
                    ReviewFailed(false, error);
            }
            end();
        });
}

void WorkflowViewModel::SettingsChanged() {
    if (!Paused_ || !session_) return;
    // A live session renders after each change; for others the preview is only marked out of date
    // until a render is asked for.
    if (ReviewLive_) RenderReviewAsync();
    else SetReviewStale(true);
}

// ---- Full-size window ---------------------------------------------------------------------

void WorkflowViewModel::ReviewViewChanged(QRectF visible, double zoom) {
    view_ = visible;
    zoom_ = zoom;
    if (NeedsWindow()) {
        // Debounce by number: if requests 1, 2 and 3 come in quick succession, the timers of 1 and
        // 2 find the counter at 3 and do nothing.
        const uint64_t request = ++windowRequests_;
        std::weak_ptr<void> alive = alive_;
        delay_(kDebounceMs, [this, alive, request] {
            // alive is tested first because windowRequests_ may be read only while the object
            // exists.
            if (alive.lock() && windowRequests_ == request) RenderReviewWindowAsync();
        });
    } else {
        // Zoomed out, the preview is sharp enough and the window is removed. A timer already set
        // may still fire, but WindowPass asks NeedsWindow again.
        SetReviewCrop({});
        SetReviewCropRect(QRectF());
    }
}

bool WorkflowViewModel::NeedsWindow() const {
    // Besides needing a session and a view, this keeps a null preview from reaching the division
    // below.
    if (!session_ || session_->FullWidth() <= 0 || ReviewAfter_.IsNull() || view_.width() <= 0) return false;
    // The value is how far a preview pixel is stretched on screen. With a full width of 6000 and a
    // preview width of 1500, zoom 0.25 gives 1.0 and needs no window, while zoom 0.5 gives 2.0 and
    // does.
    return zoom_ * session_->FullWidth() / ReviewAfter_.Width() > 1.2;
}

bool WorkflowViewModel::ViewExceedsWindowLimit() const {
    return session_ && session_->FullWidth() > 0 && view_.width() * view_.height() > kViewAreaLimit;
}

QRectF WorkflowViewModel::WindowRect() const {
    // Adds 15 % of the view on each side, so small pans stay inside the window. A view at x 1000
    // with width 400 gives left 940 and width 520.
    double left = view_.x() - 0.15 * view_.width();
    double top = view_.y() - 0.15 * view_.height();
    double width = view_.width() * 1.3;
    double height = view_.height() * 1.3;
    const double fullWidth = session_ ? session_->FullWidth() : 0;
    const double fullHeight = session_ ? session_->FullHeight() : 0;
    // The right and bottom edges are worked out before left and top are clamped. For x 0 and width
    // 400, left is -60 and right 460, so the clamped width is 460; clamping first would make it
    // 520.
    const double right = std::min(left + width, fullWidth), bottom = std::min(top + height, fullHeight);
    left = std::max(left, 0.0);
    top = std::max(top, 0.0);
    width = std::max(0.0, right - left);
    height = std::max(0.0, bottom - top);
    if (width * height > kWindowAreaLimit) {
        // The square root spreads the cut over both sides: at four times the limit the factor is
        // 0.5, and each side is halved. Left and top move by half of what is cut, so the window
        // stays centred.
        const double factor = std::sqrt(kWindowAreaLimit / (width * height));
        left += width * (1 - factor) / 2;
        top += height * (1 - factor) / 2;
        width *= factor;
        height *= factor;
    }
    // Whole pixels, because WindowPass passes the values on as integers. The lower bound of 16
    // also covers a rectangle that clipping left empty.
    return QRectF(std::floor(left), std::floor(top), std::max(16.0, std::floor(width)),
                  std::max(16.0, std::floor(height)));
}

QFuture<void> WorkflowViewModel::RenderReviewWindowAsync() {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    const QFuture<void> future = promise->future();
    // Folds requests as RenderReviewAsync does, with its own state, so a preview and a window may
    // render at the same time.
    if (window_.Running) {
        window_.Again = true;
        promise->finish();
        return future;
    }
    window_.Running = true;
    // A default stop token never reports a stop, so the pass also works without a stop source.
    WindowPass(reviewStop_ ? reviewStop_->get_token() : std::stop_token(), promise);
    return future;
}

void WorkflowViewModel::WindowPass(std::stop_token token, std::shared_ptr<QPromise<void>> promise) {
    const auto end = [this, promise] {
        window_.Running = false;
        promise->finish();
    };
    window_.Again = false;
    const std::shared_ptr<ReviewSession> session = session_;
    const WorkNode* step = Node();
    // Checked on every pass, since session, step and view may have changed since the request. A
    // window that is not needed, or a view beyond the limit, clears the old one and leaves the
    // plain preview.
    if (!session || !step || !NeedsWindow() || ViewExceedsWindowLimit()) {
        SetReviewCrop({});
        SetReviewCropRect(QRectF());
        return end();
    }
    // Rectangle, options and the before/after choice are fixed here for this pass; changes made
    // meanwhile take effect through another pass.
    const QRectF rect = WindowRect();
    const WorkOptions options = step->Options;
    const bool before = ShowBefore_;
    ThenOnUi(QtConcurrent::run(OutcomeOf<std::optional<engine::PreviewImage>>([session, options, before, rect, token] {
            return session->RenderWindowAsync(options, before, int32_t(rect.x()), int32_t(rect.y()),
                                              int32_t(rect.width()), int32_t(rect.height()), token);
        })), this,
        [this, session, rect, token, promise, end](Outcome<std::optional<engine::PreviewImage>> outcome) {
            try {
                auto picture = outcome.Take();
                if (token.stop_requested()) return end();
                // A newer request or another session makes this window stale: it is dropped.
                if (picture && !window_.Again && session_ == session) {
                    // Read before the picture is moved from. The size comes from the picture
                    // itself, not from the requested rectangle, so the overlay fits what was
                    // really rendered.
                    const double width = picture->Width, height = picture->Height;
                    SetReviewCrop(WorkflowStates::BitmapOf(
                        std::make_shared<const engine::PreviewImage>(std::move(*picture))));
                    SetReviewCropRect(QRectF(rect.x(), rect.y(), width, height));
                }
                // Starts over with the current view and session, keeping Running set and the
                // promise open until the last pass ends.
                if (window_.Again) return WindowPass(token, promise);
            } catch (...) {
                const auto error = std::current_exception();
                if (!token.stop_requested() && !IsCancellation(error))
                    ReviewFailed(true, error);
            }
            end();
        });
}

}  // namespace halvora::app
