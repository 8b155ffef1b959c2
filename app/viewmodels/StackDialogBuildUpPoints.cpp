// The build-up panel's noise curve read from the steps the stacking session keeps: the measured
// and ideal noise of each step and, for colour stacks, the noise per channel.
#include "viewmodels/MainViewModel.h"
#include "viewmodels/StackDialogViewModel.h"
#include "viewmodels/StackingSession.h"

namespace halvora::app {

QVariantList StackDialogViewModel::BuildUpPoints() const {
    QVariantList points;
    for (const engine::stacking::BuildUpStep& step : owner_->Stacking().Display.Steps()) {
        QVariantMap point;
        point[QStringLiteral("Measured")] = step.Noise;
        point[QStringLiteral("Ideal")] = step.IdealNoise;
        point[QStringLiteral("Final")] = step.Final;
        if (step.ChannelNoise) {
            QVariantList channels;
            for (const double v : *step.ChannelNoise) channels.push_back(v);
            point[QStringLiteral("Channels")] = channels;
        }
        points.push_back(point);
    }
    return points;
}

}  // namespace halvora::app
