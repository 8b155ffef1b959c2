/*
 * Holds the noise-reduction amounts and switches, works out the panel labels, and converts the
 * state to and from the engine's DenoiseOptions. Every setter goes through SetProperty and names
 * the signals of the derived values that depend on it; all but SetFull and SetIsColour also pass a
 * handler that ends in Raise. Turning on the first of the two separations copies the strength into
 * the four separate amounts. Load and Seed share loading_: while it is set, their own setter calls
 * neither seed again nor emit Changed.
 */
#include "app/edit/DenoiseSettings.h"

#include <QVariant>

#include <cmath>

namespace halvora::app {

namespace {

using Self = DenoiseSettings;


// Nearest whole number, halves to even.
double RoundDenoiseEven(double v) { return std::nearbyint(v); }

}  // namespace

// Notes as locals: the setter lists are the panel's visibility rules.
#define NOTE(name) Note<Self>{#name, &Self::name##Changed}

// These numbers match the member initialisers in the header, so a new object starts at its own
// defaults. Change both places together, or DefaultOf will give something other than the starting
// value.
DenoiseSettings::DenoiseSettings(QObject* parent) : ObservableObject(parent) {
    Defaults.Strength = 0.4;
    Defaults.Iterations = 1;
    Defaults.SeparateColor = true;
    Defaults.SeparateFrequency = true;
    Defaults.HfIntensity = 0.35;
    Defaults.HfColor = 0.55;
    Defaults.LfIntensity = 0.15;
    Defaults.LfColor = 0.5;
    Defaults.Scale = 30;
}

void DenoiseSettings::SetStrength(double v) {
    SetProperty(strength_, v, NOTE(Strength), SetOptions<Self, double>{.Changed = &Self::OnAmountChanged});
}
void DenoiseSettings::SetIterations(double v) {
    SetProperty(iterations_, v, NOTE(Iterations), SetOptions<Self, double>{.Changed = &Self::OnAmountChanged});
}
void DenoiseSettings::SetHfIntensity(double v) {
    SetProperty(hfIntensity_, v, NOTE(HfIntensity), SetOptions<Self, double>{.Changed = &Self::OnAmountChanged});
}
void DenoiseSettings::SetHfColor(double v) {
    SetProperty(hfColor_, v, NOTE(HfColor), SetOptions<Self, double>{.Changed = &Self::OnAmountChanged});
}
void DenoiseSettings::SetLfIntensity(double v) {
    SetProperty(lfIntensity_, v, NOTE(LfIntensity), SetOptions<Self, double>{.Changed = &Self::OnAmountChanged});
}
void DenoiseSettings::SetLfColor(double v) {
    SetProperty(lfColor_, v, NOTE(LfColor), SetOptions<Self, double>{.Changed = &Self::OnAmountChanged});
}
void DenoiseSettings::SetScale(double v) {
    SetProperty(scale_, v, NOTE(Scale), SetOptions<Self, double>{.Changed = &Self::OnAmountChanged});
}

// full_ enters every derived getter, so every derived signal is in this list. A new getter that
// reads full_ needs its signal here too, or its binding keeps the old value.
void DenoiseSettings::SetFull(bool v) {
    SetProperty(full_, v, NOTE(Full),
                SetOptions<Self, bool>{.Dependents = {NOTE(ShowStrength), NOTE(ShowHfIntensity), NOTE(ShowHfColor),
                                                      NOTE(ShowLfIntensity), NOTE(ShowLfColor), NOTE(ShowScale),
                                                      NOTE(ShowColorSeparation), NOTE(Color), NOTE(HfIntensityLabel),
                                                      NOTE(HfColorLabel), NOTE(LfIntensityLabel)}});
}

// ShowScale and HfColorLabel are left out because neither reads isColour_, directly or through
// Color().
void DenoiseSettings::SetIsColour(bool v) {
    SetProperty(isColour_, v, NOTE(IsColour),
                SetOptions<Self, bool>{.Dependents = {NOTE(ShowColorSeparation), NOTE(ShowStrength),
                                                      NOTE(ShowHfIntensity), NOTE(ShowHfColor), NOTE(ShowLfIntensity),
                                                      NOTE(ShowLfColor), NOTE(HfIntensityLabel),
                                                      NOTE(LfIntensityLabel), NOTE(Color)}});
}

void DenoiseSettings::SetSeparateColor(bool v) {
    SetProperty(separateColor_, v, NOTE(SeparateColor),
                SetOptions<Self, bool>{.Dependents = {NOTE(ShowStrength), NOTE(ShowHfIntensity), NOTE(ShowHfColor),
                                                      NOTE(ShowLfIntensity), NOTE(ShowLfColor),
                                                      NOTE(HfIntensityLabel), NOTE(HfColorLabel),
                                                      NOTE(LfIntensityLabel), NOTE(Color)},
                                       .Changed = &Self::OnSeparateColorChanged});
}

// Color is not in this list, since it does not depend on the frequency switch. ShowScale is, since
// it does.
void DenoiseSettings::SetSeparateFrequency(bool v) {
    SetProperty(separateFrequency_, v, NOTE(SeparateFrequency),
                SetOptions<Self, bool>{.Dependents = {NOTE(ShowStrength), NOTE(ShowHfIntensity), NOTE(ShowHfColor),
                                                      NOTE(ShowLfIntensity), NOTE(ShowLfColor), NOTE(ShowScale),
                                                      NOTE(HfIntensityLabel), NOTE(HfColorLabel),
                                                      NOTE(LfIntensityLabel)},
                                       .Changed = &Self::OnSeparateFrequencyChanged});
}

#undef NOTE

void DenoiseSettings::OnSeparateColorChanged() {
    // Seeds when this is the first separation to be turned on. With strength 0.6 and both switches
    // off, turning color on sets the four amounts to 0.6; turning frequency on afterwards keeps
    // whatever the user has set since. Seed stays silent, so the Raise below sends one Changed for
    // the whole step.
    if (separateColor_ && !separateFrequency_) Seed();
    Raise();
}

void DenoiseSettings::OnSeparateFrequencyChanged() {
    if (separateFrequency_ && !separateColor_) Seed();
    Raise();
}

// With color separated, "HF" is needed in the text only if frequency is separated too. Without
// color, this slider shows only under frequency separation, so the short "HF" is enough.
QString DenoiseSettings::HfIntensityLabel() const {
    if (Color() && full_ && separateFrequency_) return QStringLiteral("HF intensity");
    return Color() ? QStringLiteral("Intensity") : QStringLiteral("HF");
}

QString DenoiseSettings::HfColorLabel() const {
    return full_ && separateFrequency_ ? QStringLiteral("HF color") : QStringLiteral("Color");
}

QString DenoiseSettings::LfIntensityLabel() const {
    return Color() ? QStringLiteral("LF intensity") : QStringLiteral("LF");
}

// Names are matched exactly, case included, against the property names of the seven amounts. The
// switches have no entry, so they give nullopt like an unknown name.
std::optional<double> DenoiseSettings::DefaultOf(const QString& name) const {
    if (name == QLatin1String("Strength")) return Defaults.Strength;
    if (name == QLatin1String("Iterations")) return double(Defaults.Iterations);
    if (name == QLatin1String("HfIntensity")) return Defaults.HfIntensity;
    if (name == QLatin1String("HfColor")) return Defaults.HfColor;
    if (name == QLatin1String("LfIntensity")) return Defaults.LfIntensity;
    if (name == QLatin1String("LfColor")) return Defaults.LfColor;
    if (name == QLatin1String("Scale")) return Defaults.Scale;
    return std::nullopt;
}

// The form QML can call: an invalid QVariant arrives there as undefined, which stands for "no
// default".
QVariant DenoiseSettings::defaultOf(const QString& name) const {
    const std::optional<double> value = DefaultOf(name);
    return value ? QVariant(*value) : QVariant();
}

engine::edit::DenoiseOptions DenoiseSettings::ToOptions() const {
    engine::edit::DenoiseOptions o;
    o.Strength = strength_;
    // Rounding comes before the cast because the cast truncates: 2.9999 becomes 3, not 2. An exact
    // half goes to the even neighbour, so 2.5 gives 2 and 3.5 gives 4.
    o.Iterations = int32_t(RoundDenoiseEven(iterations_));
    // The effective state goes out, not the raw switch: with full_ off or a picture without colour
    // this is false, while separateColor_ keeps its value for later. The next line treats
    // frequency the same way.
    o.SeparateColor = Color();
    o.SeparateFrequency = full_ && separateFrequency_;
    o.HfIntensity = hfIntensity_;
    o.HfColor = hfColor_;
    o.LfIntensity = lfIntensity_;
    o.LfColor = lfColor_;
    o.Scale = RoundDenoiseEven(scale_);
    return o;
}

namespace {

// Sets the flag for the life of the scope, clearing it even when a setter throws.
struct Guard {
    bool& flag;
    explicit Guard(bool& f) : flag(f) { flag = true; }
    // Writes false rather than the earlier value, so two guards on one flag must not nest: the
    // inner would clear it while the outer still runs. Seed's early return prevents that.
    ~Guard() { flag = false; }
};

}  // namespace

void DenoiseSettings::Load(const engine::edit::DenoiseOptions& options) {
    // Without the flag, setting SeparateColor while frequency is still off would seed, and the
    // amounts just loaded would be overwritten by the strength. full_ and isColour_ are not
    // touched here.
    Guard guard(loading_);
    SetStrength(options.Strength);
    SetIterations(options.Iterations);
    SetHfIntensity(options.HfIntensity);
    SetHfColor(options.HfColor);
    SetLfIntensity(options.LfIntensity);
    SetLfColor(options.LfColor);
    SetScale(options.Scale);
    SetSeparateColor(options.SeparateColor);
    SetSeparateFrequency(options.SeparateFrequency);
}

void DenoiseSettings::Seed() {
    if (loading_) return;
    Guard guard(loading_);
    const double s = strength_;
    SetLfColor(s);
    SetLfIntensity(s);
    SetHfColor(s);
    SetHfIntensity(s);
}

void DenoiseSettings::Raise() {
    // Every path to Changed passes through here, so this one test silences both Load and Seed.
    if (!loading_) emit Changed();
}

}  // namespace halvora::app
