// The screening thresholds as properties: each real change re-judges the frames already scanned.
#include <cmath>

#include "core/NumberFormat.h"
#include "core/Rounding.h"
#include "measure/FieldMapper.h"
#include "viewmodels/MainViewModel.h"

namespace halvora::app {

using engine::Elongation;

// Stores each screening threshold through SetProperty, which announces the change and then calls a
// handler that leads to OnThresholdChanged, the shared way into judging again. The trail limit is
// the one value with two forms: the stored threshold and a whole percent derived from it, which
// writes back through the same setter.
void MainViewModel::SetTrailThreshold(double value) {
    SetProperty(trailThreshold_, value, Note<Self>{"TrailThreshold", &Self::TrailThresholdChanged},
                {.Changed = &Self::OnTrailThresholdChanged});
}

// The percent form is announced first, so a slider bound to it follows before the re-judge starts.
void MainViewModel::OnTrailThresholdChanged() {
    Raise(Note<Self>{"TrailPercentLimit", &Self::TrailPercentLimitChanged});
    OnThresholdChanged();
}

double MainViewModel::TrailPercentLimit() const {
    return engine::core::RoundHalfEven(Elongation::Percent(trailThreshold_));
}

// The getter rounds to a whole percent, so a bound slider may send back a value slightly off. At
// 25 percent, 25.4 is ignored and 26 is taken. Without this the rounded value would overwrite a
// finer threshold and judge again. The negated test also turns away NaN.
void MainViewModel::SetTrailPercentLimit(double value) {
    if (!(std::abs(value - TrailPercentLimit()) >= 0.5)) return;
    SetTrailThreshold(engine::core::RoundHalfEven(Elongation::Ellipticity(value), 4));
}

void MainViewModel::SetCloudThreshold(double value) {
    SetProperty(cloudThreshold_, value, Note<Self>{"CloudThreshold", &Self::CloudThresholdChanged},
                {.Changed = &Self::OnThresholdChanged});
}

void MainViewModel::SetMinAltitude(double value) {
    SetProperty(minAltitude_, value, Note<Self>{"MinAltitude", &Self::MinAltitudeChanged},
                {.Changed = &Self::OnThresholdChanged});
}

void MainViewModel::SetHaloRatio(double value) {
    SetProperty(haloRatio_, value, Note<Self>{"HaloRatio", &Self::HaloRatioChanged}, {.Changed = &Self::OnThresholdChanged});
}

void MainViewModel::SetDimmerStarsPercent(double value) {
    SetProperty(dimmerStarsPercent_, value, Note<Self>{"DimmerStarsPercent", &Self::DimmerStarsPercentChanged},
                {.Changed = &Self::OnThresholdChanged});
}

void MainViewModel::SetMaxFwhm(double value) {
    // The text is built from this value, so it is announced along with it.
    SetProperty(maxFwhm_, value, Note<Self>{"MaxFwhm", &Self::MaxFwhmChanged},
                {.Dependents = {{"MaxFwhmText", &Self::MaxFwhmTextChanged}}, .Changed = &Self::OnThresholdChanged});
}

void MainViewModel::SetMaxFwhmInPixels(bool value) {
    // The arcsecond property is the opposite of this one and must be announced too.
    SetProperty(maxFwhmInPixels_, value, Note<Self>{"MaxFwhmInPixels", &Self::MaxFwhmInPixelsChanged},
                {.Dependents = {{"MaxFwhmText", &Self::MaxFwhmTextChanged}, {"MaxFwhmInArcsec", &Self::MaxFwhmInArcsecChanged}},
                 .Changed = &Self::OnMaxFwhmInPixelsChanged});
}

// The unit matters only while a ceiling is set.
void MainViewModel::OnMaxFwhmInPixelsChanged() {
    // With no ceiling no frame's verdict depends on the unit, so judging again would be wasted.
    if (maxFwhm_ > 0) OnThresholdChanged();
}

QString MainViewModel::MaxFwhmText() const {
    // Zero, negative values and NaN all read as "off". A ceiling of 3.5 in pixels gives "3.5 px".
    if (!(maxFwhm_ > 0)) return QStringLiteral("off");
    return QString::fromStdString(engine::core::NumberFormat::Format(maxFwhm_, "0.0")) +
           (maxFwhmInPixels_ ? QStringLiteral(" px") : QStringLiteral("\u2033"));
}

}  // namespace halvora::app
