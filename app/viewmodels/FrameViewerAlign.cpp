// Blinking against a reference that is lined up with the shown frame: the two frames' stars are
// registered on a worker and the result becomes a matrix from reference-preview pixels onto
// shown-preview pixels (previews run top-down, frames bottom-up).
#include <cmath>
#include <optional>

#include <QTransform>

#include "core/Error.h"
#include "core/NumberFormat.h"
#include "shell/BackgroundTasks.h"
#include "engine/stacking/StackAlign.h"
#include "screening/FrameRow.h"
#include "viewmodels/FrameViewer.h"
#include "screening/ScreeningSource.h"
#include "shell/WorkerFailure.h"

namespace halvora::app {

namespace {

// Text is filled in on every path that returns an Alignment. Matrix stays empty when the frames
// differ in size or too few stars match.
struct Alignment {
    std::optional<QTransform> Matrix;
    QString Text;
};

QString Fmt(double value, const char* pattern) {
    return QString::fromStdString(engine::core::NumberFormat::Format(value, pattern));
}

}  // namespace

Async FrameViewer::AlignReferenceAsync() {
    // The number goes up before any early return, so a worker still busy for an earlier call finds
    // its own number out of date and its result is dropped.
    const int generation = ++alignGeneration_;
    SetReferenceAlign(std::nullopt);
    const auto reference = referencePath_.isEmpty() ? nullptr : RowOfPath(referencePath_.toStdString());
    const auto shown = screening_.SelectedRow();
    if (!reference || !shown || referencePreview_.isNull() || preview_.isNull() || reference == shown) {
        SetBlinkAlignText({});
        co_return;
    }
    if (!blinkAligned_) {
        SetBlinkAlignText(QStringLiteral("not aligned"));
        co_return;
    }
    SetBlinkAlignText(QStringLiteral("aligning\u2026"));
    // The widths are read here, on the calling side, and copied into the job, so the worker does
    // not touch the preview images.
    const int referenceWidth = referencePreview_.width();
    const int shownWidth = preview_.width();
    const QFuture<Alignment> work =
        BackgroundTasks::Run([cache = starCache_, reference, shown, referenceWidth, shownWidth] {
            const FrameStars from = StarsOfFrame(*cache, *reference);
            const FrameStars to = StarsOfFrame(*cache, *shown);
            if (from.Width != to.Width || from.Height != to.Height)
                return Alignment{std::nullopt, QStringLiteral("different sizes: not aligned")};
            // The shown frame's stars go in first and the reference's second. The transform then
            // takes reference pixels to shown pixels, which is the direction map() uses it in.
            const auto registered = engine::stacking::StackAlign::Register(to.Stars, from.Stars, 8);
            if (!registered)
                return Alignment{std::nullopt, QStringLiteral("could not be aligned: too few matching stars")};
            const engine::stacking::SimilarityTransform& t = registered->Transform;
            const double moved = std::hypot(t.Br, t.Bi);
            const double turned = std::atan2(t.M10(), t.M00()) * 180.0 / M_PI;
            const double h = to.Height;
            // Preview pixels per frame pixel. A 1500 wide preview of a 6000 wide frame gives 0.25,
            // so preview x 100 is frame x 400.
            const double kr = double(referenceWidth) / from.Width;
            const double ks = double(shownWidth) / to.Width;
            const auto map = [&](double x, double y) {
                // Flips y on the way in and again on the way out. With h = 4000, preview row 0
                // becomes frame row 3999. One h serves both frames because unequal sizes returned
                // above.
                const auto [fx, fy] = t.Apply(x / kr, h - 1 - y / kr);
                return QPointF(fx * ks, (h - 1 - fy) * ks);
            };
            // The map is affine, so three points fix it: p0 is the shift, and p1 - p0 and p2 - p0
            // are what one step in x and in y turn into.
            const QPointF p0 = map(0, 0), p1 = map(1, 0), p2 = map(0, 1);
            // Row-vector convention: (x, y, 1) times the matrix.
            const QTransform matrix(p1.x() - p0.x(), p1.y() - p0.y(), 0, p2.x() - p0.x(), p2.y() - p0.y(), 0, p0.x(),
                                    p0.y(), 1);
            QString text;
            // Only the wording changes for a tiny shift; the matrix is still returned and applied.
            if (moved < 0.5 && std::abs(turned) < 0.02) {
                text = QStringLiteral("already aligned");
            } else {
                text = QStringLiteral("aligned (moved ") + Fmt(moved, "0.#") + QStringLiteral(" px");
                if (std::abs(turned) >= 0.02) text += QStringLiteral(", turned ") + Fmt(turned, "0.##") + QStringLiteral("°");
                text += u')';
            }
            return Alignment{matrix, text};
        }).Observe();
    std::exception_ptr failure;
    Alignment done;
    try {
        done = co_await Await(this, work);
    } catch (...) {
        // The exception is kept rather than handled here, so that the generation check comes first
        // and a superseded run ends without writing its failure over the newer text.
        failure = WorkerFailure(std::current_exception());
    }
    if (generation != alignGeneration_) co_return;  // a newer alignment owns the screen
    if (failure) {
        // Rethrown to sort it by type: these three become a text for the user, and any other
        // exception leaves the coroutine.
        try {
            std::rethrow_exception(failure);
        } catch (const engine::IoError&) {
        } catch (const engine::InvalidDataError&) {
        } catch (const engine::NotSupportedError&) {
        }
        SetBlinkAlignText(QStringLiteral("could not be aligned"));
        co_return;
    }
    SetReferenceAlign(done.Matrix);
    SetBlinkAlignText(done.Text);
}

}  // namespace halvora::app
