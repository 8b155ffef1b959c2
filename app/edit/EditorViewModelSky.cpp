// Where the picture is on the sky, for the frame's annotations: the search (the source's plate
// while it still describes the pixels, else a solve of the current layers) and the texts of the
// result: right ascension, declination and the field, in the user's number format.
#include <QPointer>

#include <cmath>

#include "app/edit/EditorViewModel.h"
#include "catalog/PlateSolving.h"
#include "catalog/SkyAnnotations.h"
#include "core/NumberFormat.h"
#include "shell/UiContinuation.h"

namespace halvora::app {

namespace {

QString Pattern(double value, const char* pattern) {
    return QString::fromStdString(engine::core::NumberFormat::Format(value, pattern));
}

}  // namespace

QString EditorViewModel::RaText(double degrees) {
    const double t = std::fmod(std::fmod(degrees / 15, 24) + 24, 24);
    int h = int(std::floor(t));
    int m = int(std::nearbyint((t - h) * 60));
    if (m == 60) {
        m = 0;
        h = (h + 1) % 24;
    }
    return QStringLiteral("RA ") + Pattern(h, "0") + QStringLiteral("h ") + Pattern(m, "00") + QStringLiteral("m");
}

QString EditorViewModel::DecText(double degrees) {
    const double a = std::abs(degrees);
    int d = int(std::floor(a));
    int m = int(std::nearbyint((a - d) * 60));
    if (m == 60) {
        m = 0;
        ++d;
    }
    const QString sign = degrees < 0 ? QString(QChar(0x2212)) : QStringLiteral("+");
    return QStringLiteral("Dec ") + sign + Pattern(d, "0") + QStringLiteral("° ") + Pattern(m, "00") +
           QStringLiteral("′");
}

QString EditorViewModel::FovText(double degrees) {
    if (degrees >= 1) return Pattern(degrees, "0.0#") + QStringLiteral("°");
    return Pattern(degrees * 60, "0") + QStringLiteral("′");
}

void EditorViewModel::OnAnnotateOnChanged() {
    // A search that failed is tried again on the next switch-on; a success is kept.
    if (AnnotateOn_ && !sky_ && !skySearching_) FindSkyAsync();
    FrameChanged();
}

QFuture<void> EditorViewModel::FindSkyAsync() {
    using engine::solve::PlateSolution;
    const int w = ImageWidth_, h = ImageHeight_;
    const std::shared_ptr<const PlateSolution> plate = source_.Plate;
    // The plate describes the opened pixels only: after a crop, turn or flip it no longer fits.
    const bool usePlate = plate && plate->HasWcs() && openingGeometry_ && plate->SensorHeight > 0 &&
                          double(w) * 0.01 / plate->SensorWidth >
                              std::abs(double(w) / plate->SensorWidth - double(h) / plate->SensorHeight);
    if (!usePlate && !engine::solve::PlateSolving::IsAvailable()) {
        SetAnnotateNote(QStringLiteral("The star database is not installed, so the picture's place on the sky cannot "
                                       "be found. Install it in Settings."));
        return QtFuture::makeReadyFuture();
    }
    skySearching_ = true;
    std::vector<std::vector<float>> planes;
    if (!usePlate) {
        SetAnnotateNote(QStringLiteral("Finding where the picture is on the sky…"));
        const LayerPtr layer = HasStars_ && pipeline_->StarsLayer() ? pipeline_->StarsLayer() : pipeline_->SkyLayer();
        for (const auto& plane : layer->Planes()) planes.push_back(*plane);
    }
    struct Found {
        std::optional<PlateSolution> Solution;
        std::shared_ptr<const engine::catalog::SkyAnnotations> Sky;
        engine::solve::SolveReport Report{engine::solve::SolveFailure::Unusable, 0, 0};
    };
    QPointer<EditorViewModel> self(this);
    return Background([usePlate, plate, planes = std::move(planes), w, h]() {
               Found found;
               found.Solution = usePlate ? std::optional<PlateSolution>(*plate)
                                         : engine::solve::PlateSolving::SolvePicture(planes, w, h, &found.Report);
               if (found.Solution)
                   found.Sky = std::make_shared<const engine::catalog::SkyAnnotations>(
                       engine::catalog::SkyAnnotations::Build(*found.Solution));
               return found;
           })
        // One continuation for both outcomes (see RenderFrameAsync).
        .then(UiThreadObject(), GuardedByOwner(this, [this, self, w, h](QFuture<Found> done) {
            if (!self) return;
            skySearching_ = false;
            Found found;
            try {
                found = done.result();
            } catch (...) {
                // Said below, the same way as a search that found nothing.
            }
            if (!found.Solution || !found.Sky) {
                const std::string why = found.Solution ? std::string() :
                    engine::solve::UnsolvedSentence(engine::solve::SolveFailureText(found.Report.Failure));
                SetAnnotateNote(QStringLiteral("Could not find where the picture is on the sky.") +
                                (why.empty() ? QString() : QStringLiteral(" ") + QString::fromStdString(why)));
                return;
            }
            const PlateSolution& s = *found.Solution;
            const double a = s.PixelScaleArcsec * s.SensorWidth / w;
            sky_ = found.Sky;
            skyArcsecPerPixel_ = a;
            SetAnnotateNote(QStringLiteral("Centre %1, %2 · %3 × %4 · %5″ per pixel")
                                .arg(RaText(s.RaDeg), DecText(s.DecDeg), FovText(a * w / 3600), FovText(a * h / 3600),
                                     Pattern(a, "0.##")));
            FrameChanged();
        }));
}

}  // namespace halvora::app
