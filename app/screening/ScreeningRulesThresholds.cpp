// The screening thresholds as properties: each real change re-judges the frames already scanned.
#include "screening/ScreeningRulesViewModel.h"

#include <cmath>

#include "core/NumberFormat.h"
#include "core/Rounding.h"
#include "measure/FieldMapper.h"
#include "screening/ScreeningRulesHost.h"

namespace halvora::app {

using engine::Elongation;

// Gathers the live fields into one value for a verdict pass. The dimmer-stars limit is held in
// percent for the slider but handed over as a fraction, so 20 becomes 0.2. A new threshold has to
// be copied here as well as in ApplyProfile and CurrentAsProfile.
engine::RuleSettings ScreeningRulesViewModel::CurrentSettings() const {
    engine::RuleSettings s;
    s.TrailThreshold = trailThreshold_;
    s.CloudThreshold = cloudThreshold_;
    s.MinAltitude = minAltitude_;
    s.HaloRatioLimit = haloRatio_;
    s.DimmerStarsFraction = dimmerStarsPercent_ / 100;
    s.MaxFwhm = maxFwhm_;
    s.MaxFwhmInPixels = maxFwhmInPixels_;
    s.RejectFor = static_cast<engine::IssueClass>(rejectFor_);
    s.RigSoftRatio = rigSoftRatio_;
    s.SessionFwhmRatio = sessionFwhmRatio_;
    return s;
}

// A change by hand selects the Custom profile; while a slider is held only a re-judge is owed.
void ScreeningRulesViewModel::OnThresholdChanged() {
    // This comes before the drag check, so the Custom entry is shown from the first change of a
    // drag, not only on release. While ApplyProfile runs it does nothing.
    MarkCustomPreset();
    if (thresholdDrag_) {
        // EndThresholdDrag reads and clears this mark; a drag that changes nothing leaves it unset
        // and ends without a re-judge.
        rejudgeDue_ = true;
        return;
    }
    host_->Rejudge();
    host_->RefreshPreview();
}

void ScreeningRulesViewModel::SetTrailThreshold(double value) {
    SetProperty(trailThreshold_, value, Note<Self>{"TrailThreshold", &Self::TrailThresholdChanged},
                {.Changed = &Self::OnTrailThresholdChanged});
}

// The percent form is announced first, so a slider bound to it follows before the re-judge starts.
void ScreeningRulesViewModel::OnTrailThresholdChanged() {
    Raise(Note<Self>{"TrailPercentLimit", &Self::TrailPercentLimitChanged});
    OnThresholdChanged();
}

// There is no field behind this property: it is worked out from trailThreshold_ on each read and
// rounded to a whole percent, so it can differ slightly from the exact threshold.
double ScreeningRulesViewModel::TrailPercentLimit() const {
    return engine::core::RoundHalfEven(Elongation::Percent(trailThreshold_));
}

void ScreeningRulesViewModel::SetTrailPercentLimit(double value) {
    // A bound slider may write back the rounded percent it was just given, and taking that would
    // overwrite a finer threshold. With 34 showing, 34.4 is ignored and 34.5 is taken. The negated
    // test also turns away NaN.
    if (!(std::abs(value - TrailPercentLimit()) >= 0.5)) return;
    // Going through SetTrailThreshold keeps one path for both forms, so both properties are
    // announced and the threshold handling runs once.
    SetTrailThreshold(engine::core::RoundHalfEven(Elongation::Ellipticity(value), 4));
}

void ScreeningRulesViewModel::SetCloudThreshold(double value) {
    SetProperty(cloudThreshold_, value, Note<Self>{"CloudThreshold", &Self::CloudThresholdChanged},
                {.Changed = &Self::OnThresholdChanged});
}

void ScreeningRulesViewModel::SetMinAltitude(double value) {
    SetProperty(minAltitude_, value, Note<Self>{"MinAltitude", &Self::MinAltitudeChanged},
                {.Changed = &Self::OnThresholdChanged});
}

void ScreeningRulesViewModel::SetHaloRatio(double value) {
    SetProperty(haloRatio_, value, Note<Self>{"HaloRatio", &Self::HaloRatioChanged}, {.Changed = &Self::OnThresholdChanged});
}

void ScreeningRulesViewModel::SetDimmerStarsPercent(double value) {
    SetProperty(dimmerStarsPercent_, value, Note<Self>{"DimmerStarsPercent", &Self::DimmerStarsPercentChanged},
                {.Changed = &Self::OnThresholdChanged});
}

void ScreeningRulesViewModel::SetMaxFwhm(double value) {
    SetProperty(maxFwhm_, value, Note<Self>{"MaxFwhm", &Self::MaxFwhmChanged},
                {.Dependents = {{"MaxFwhmText", &Self::MaxFwhmTextChanged}}, .Changed = &Self::OnThresholdChanged});
}

void ScreeningRulesViewModel::SetMaxFwhmInPixels(bool value) {
    // MaxFwhmInArcsec is just the opposite of this flag, so it has to be announced along with it,
    // as does the text that carries the unit.
    SetProperty(maxFwhmInPixels_, value, Note<Self>{"MaxFwhmInPixels", &Self::MaxFwhmInPixelsChanged},
                {.Dependents = {{"MaxFwhmText", &Self::MaxFwhmTextChanged}, {"MaxFwhmInArcsec", &Self::MaxFwhmInArcsecChanged}},
                 .Changed = &Self::OnMaxFwhmInPixelsChanged});
}

// The unit matters only while a ceiling is set.
void ScreeningRulesViewModel::OnMaxFwhmInPixelsChanged() {
    if (maxFwhm_ > 0) OnThresholdChanged();
}

QString ScreeningRulesViewModel::MaxFwhmText() const {
    // Zero means no ceiling; the negated test sends negative values and NaN here too.
    if (!(maxFwhm_ > 0)) return QStringLiteral("off");
    return QString::fromStdString(engine::core::NumberFormat::Format(maxFwhm_, "0.0")) +
           (maxFwhmInPixels_ ? QStringLiteral(" px") : QStringLiteral("\u2033"));
}

// Keys are the QML property names, not the profile's field names: "CloudThreshold" reads
// GlowWarning, and the trail default is given in percent because its slider works in percent.
std::optional<double> ScreeningRulesViewModel::ThresholdDefault(const QString& name, const ScreeningProfile* balanced) {
    const ScreeningProfile fresh;
    const ScreeningProfile& p = balanced ? *balanced : fresh;
    struct Entry {
        const char16_t* Name;
        double Value;
    };
    const Entry table[] = {
        {u"MaxFwhm", p.MaxFwhm},
        {u"HaloRatio", p.HaloRatio},
        {u"MinAltitude", p.MinAltitude},
        {u"CloudThreshold", p.GlowWarning},
        {u"DimmerStarsPercent", p.DimmerStarsPercent},
        {u"TrailPercentLimit", std::nearbyint(Elongation::Percent(p.Trail))},  // halves to even
    };
    for (const Entry& entry : table)
        if (name == QStringView(entry.Name)) return entry.Value;
    // Names without an entry, such as "TrailThreshold", have no default.
    return std::nullopt;
}

std::optional<double> ScreeningRulesViewModel::DefaultOf(const QString& name) const {
    const ScreeningProfile* balanced = nullptr;
    for (const auto& profile : ScreeningProfile::BuiltIns())
        if (profile && profile->Name && *profile->Name == "Balanced") balanced = profile.get();
    // When no built-in profile carries the name, the pointer is still null and the defaults of a
    // new profile are used.
    return ThresholdDefault(name, balanced);
}

}  // namespace halvora::app
