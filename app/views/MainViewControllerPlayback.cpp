// Blinking the shown frame against the pinned reference, and playing the shown frames like a
// movie: two timers on the UI thread. The view model renders and caches the pictures; here are
// only the pace, the phase and the stop rules.
#include <algorithm>
#include <exception>

#include "screening/FrameRowsModel.h"
#include "screening/ScreeningSource.h"
#include "shell/UiGuard.h"
#include "viewmodels/FrameViewer.h"
#include "app/stacking/StackingViewModel.h"
#include "views/HeroViewport.h"
#include "views/MainViewController.h"

namespace halvora::app::views {

namespace {

constexpr int kBlinkMs = 450;
// Frames prepared ahead of the one shown.
constexpr int kPlayAhead = 6;

}  // namespace

double MainViewController::PlaybackIntervalFor(int speedIndex) {
    return speedIndex == 0 ? 900 : speedIndex == 2 ? 180 : 450;
}

void MainViewController::HookPlayback() {
    FrameViewer* viewer = viewer_;
    if (!viewer) return;
    // A new picture of the shown frame, or the align switch: the reference is aligned anew.
    auto realign = [this] {
        if (viewer_ && blinkTimer_) viewer_->AlignReferenceAsync();
    };
    hooks_.push_back(connect(viewer, &FrameViewer::PreviewChanged, this, realign));
    hooks_.push_back(connect(viewer, &FrameViewer::BlinkAlignedChanged, this, realign));
    // The keys start and stop playback through the view model's flag.
    hooks_.push_back(connect(viewer, &FrameViewer::IsPlayingChanged, this, &MainViewController::OnPlayingFlagChanged));
}

void MainViewController::OnPlayingFlagChanged() {
    if (changingPlay_ || !viewer_) return;
    if (viewer_->IsPlaying()) {
        if (!playTimer_) startPlayback();
    } else if (playTimer_) {
        // Stopped elsewhere: the selected frame gets its ordinary picture back.
        EndPlayback(true);
    }
}

void MainViewController::SetAlignTransform(const QTransform& transform) {
    if (alignTransform_ == transform) return;
    alignTransform_ = transform;
    emit alignTransformChanged();
}

QMatrix4x4 MainViewController::alignMatrixAt(const QMatrix4x4& align, double zoom) {
    // The item applies its transform list after its scale: S·A·S⁻¹ keeps the turn and scales the
    // shift by the zoom.
    QMatrix4x4 scaled = align;
    scaled(0, 3) = float(zoom * align(0, 3));
    scaled(1, 3) = float(zoom * align(1, 3));
    return scaled;
}

// ---- blink ----

void MainViewController::startBlink() {
    FrameViewer* viewer = viewer_;
    if (!viewer || viewer->ReferencePreview().isNull()) {
        // Nothing to blink against: the toggle lets go.
        emit blinkingChanged();
        return;
    }
    UiGuard::Run([&] {
        if (stacking_) stacking_->StopStackBlink();
        blinkShowsReference_ = false;
        viewer->AlignReferenceAsync();
        const bool was = blinkTimer_ != nullptr;
        blinkTimer_ = std::make_unique<QTimer>();
        blinkTimer_->setInterval(kBlinkMs);
        connect(blinkTimer_.get(), &QTimer::timeout, this, &MainViewController::BlinkStep);
        if (!ticksByHand_) blinkTimer_->start();
        if (!was) emit blinkingChanged();
    });
}

void MainViewController::BlinkStep() {
    FrameViewer* viewer = viewer_;
    if (!viewer || !blinkTimer_) return;
    UiGuard::Run([&] {
        blinkShowsReference_ = !blinkShowsReference_;
        // Read at every tick: an alignment that finishes later shows from the next reference phase.
        const auto& align = viewer->ReferenceAlign();
        SetAlignTransform(blinkShowsReference_ && align ? *align : QTransform());
        viewer->SetHeroDisplay(blinkShowsReference_ ? viewer->ReferencePreview() : viewer->Preview());
        viewer->SetIsShowingReference(blinkShowsReference_);
    });
}

void MainViewController::stopBlink() {
    const bool was = blinkTimer_ != nullptr;
    blinkTimer_.reset();
    blinkShowsReference_ = false;
    SetAlignTransform({});
    if (FrameViewer* viewer = viewer_) {
        UiGuard::Run([&] {
            // Always ends on the frame itself.
            if (was || viewer->IsShowingReference()) viewer->SetHeroDisplay(viewer->Preview());
            viewer->SetIsShowingReference(false);
        });
    }
    emit blinkingChanged();
}

void MainViewController::blinkToggled(bool on) { on ? startBlink() : stopBlink(); }

void MainViewController::pinReference() {
    if (FrameViewer* viewer = viewer_)
        UiGuard::Run([&] { viewer->SetReferenceCommand()->execute(); });
}

void MainViewController::clearReference() {
    if (FrameViewer* viewer = viewer_) {
        UiGuard::Run([&] { viewer->ClearReferenceCommand()->execute(); });
        stopBlink();
    }
}

void MainViewController::compareWithBest() {
    if (viewer_) CompareWithBestAsync();
}

Async MainViewController::CompareWithBestAsync() {
    stopPlayback();
    stopBlink();
    const QFuture<bool> pinning = viewer_->PinBestAsync();
    bool pinned = false;
    try {
        pinned = co_await Await(this, pinning);
    } catch (...) {
        co_return;  // no reference pinned: blink stays off
    }
    if (pinned && viewer_) startBlink();
}

// ---- playback ----

void MainViewController::startPlayback() {
    FrameViewer* viewer = viewer_;
    if (!viewer || !rows_ || rows_->rowCount() < 2) {
        // One frame does not play: the toggle lets go.
        emit playingChanged();
        return;
    }
    UiGuard::Run([&] {
        stopBlink();
        if (stacking_) stacking_->StopStackBlink();
        changingPlay_ = true;
        viewer->SetIsPlaying(true);
        changingPlay_ = false;
        viewer->PrefetchAround(screening_->SelectedRow(), kPlayAhead);
        // Space and the toggle both start it: one timer, never two.
        const bool was = playTimer_ != nullptr;
        playTimer_ = std::make_unique<QTimer>();
        playTimer_->setInterval(int(viewer->PlaybackInterval()));
        connect(playTimer_.get(), &QTimer::timeout, this, &MainViewController::PlayStep);
        if (!ticksByHand_) playTimer_->start();
        if (!was) emit playingChanged();
    });
}

void MainViewController::PlayStep() {
    if (viewer_ && rows_ && playTimer_) PlayStepAsync();
}

Async MainViewController::PlayStepAsync() {
    // A slow picture is not queued behind itself: the ticks meanwhile are skipped.
    if (playStepBusy_) co_return;
    playStepBusy_ = true;
    struct Release {
        bool& Busy;
        ~Release() { Busy = false; }
    } release{playStepBusy_};
    FrameViewer* viewer = viewer_;
    const auto& rows = rows_->Items();
    if (rows.empty()) {
        stopPlayback();
        co_return;
    }
    const auto at = std::find(rows.begin(), rows.end(), screening_->SelectedRow());
    const std::shared_ptr<FrameRow> next = at == rows.end() || at + 1 == rows.end() ? rows.front() : *(at + 1);
    const QFuture<QImage> picture = fetch_ ? fetch_(next) : viewer->GetPlaybackFrameAsync(next);
    try {
        co_await Await(this, picture);
    } catch (...) {
        co_return;  // this step ends; the next tick tries the next frame
    }
    if (!viewer_ || !rows_ || !playTimer_ || !viewer_->IsPlaying()) co_return;
    // The rows may have changed while the picture was made: a frame a filter hid is not picked.
    const auto& now = rows_->Items();
    const auto found = std::find(now.begin(), now.end(), next);
    if (found == now.end()) co_return;
    pick(int(found - now.begin()), 0);
    viewer_->PrefetchAround(next, kPlayAhead);
}

void MainViewController::EndPlayback(bool showPreview) {
    const bool was = playTimer_ != nullptr;
    playTimer_.reset();
    if (FrameViewer* viewer = viewer_) {
        UiGuard::Run([&] {
            if (viewer->IsPlaying()) {
                changingPlay_ = true;
                viewer->SetIsPlaying(false);
                changingPlay_ = false;
                viewer->StopPlaybackWork();
                showPreview = true;
            }
            if (showPreview && was) viewer->ShowPreviewAsync(screening_->SelectedRow());
        });
    }
    emit playingChanged();
}

void MainViewController::stopPlayback() { EndPlayback(false); }

void MainViewController::playToggled(bool on) { on ? startPlayback() : stopPlayback(); }

void MainViewController::speedChanged(int index) {
    FrameViewer* viewer = viewer_;
    if (!viewer) return;
    const double interval = PlaybackIntervalFor(index);
    UiGuard::Run([&] { viewer->SetPlaybackInterval(interval); });
    // The running timer takes the new pace from its next tick.
    if (playTimer_) playTimer_->setInterval(int(interval));
}

// ---- zoom buttons ----

void MainViewController::zoomFit(QQuickItem* viewport) { ZoomAsync(viewport, false); }

void MainViewController::zoomActual(QQuickItem* viewport) { ZoomAsync(viewport, true); }

Async MainViewController::ZoomAsync(QPointer<QQuickItem> viewport, bool actual) {
    if (FrameViewer* viewer = viewer_) {
        // The picture at the new resolution first; the fit or 1:1 then applies to whatever shows.
        const QFuture<void> switching = viewer->SetFullResolutionAsync(actual).Future;
        try {
            co_await Await(this, switching);
        } catch (...) {
            co_return;
        }
    }
    auto* hero = qobject_cast<HeroViewport*>(viewport.data());
    if (!hero) co_return;
    if (actual) hero->ActualSize();
    else hero->FitImage();
}

}  // namespace halvora::app::views
