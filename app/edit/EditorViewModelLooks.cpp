// The looks of the two layers: from the sliders to the pipeline and the history, and back.
#include <cmath>

#include "core/NumberFormat.h"
#include "app/edit/EditorViewModel.h"

namespace halvora::app {

using engine::core::FormatCulture;
using engine::core::NumberFormat;
using engine::edit::CurvePtr;
using engine::edit::ScnrMethod;
using engine::edit::StarReduceMethod;
using engine::edit::StretchMode;

namespace {

// A look change merges into the last step while the same control keeps moving within this.
constexpr qint64 kMergeMs = 2500;

QString Invariant(double value, const char* pattern) {
    return QString::fromStdString(NumberFormat::Format(value, pattern, FormatCulture::Invariant()));
}
QString InCulture(double value, const char* pattern) {
    return QString::fromStdString(NumberFormat::Format(value, pattern));
}

// Sets the loading flag for a scope and clears it however the scope ends, so that a throwing
// setter never leaves look editing switched off.
class LoadingLook {
public:
    // The destructor sets the flag to false and does not restore an earlier value, so these scopes
    // must not be nested: the inner one would switch look editing back on while the outer is still
    // loading.
    explicit LoadingLook(bool& flag) : flag_(flag) { flag_ = true; }
    ~LoadingLook() { flag_ = false; }
    LoadingLook(const LoadingLook&) = delete;
    LoadingLook& operator=(const LoadingLook&) = delete;

private:
    bool& flag_;
};

}  // namespace

// The index packs two choices: 0 is average green, 1 maximum green, 2 average magenta and 3
// maximum magenta. LoadLook computes the reverse.
void EditorViewModel::ApplyScnrMode(LayerLook& look, double v) {
    const int index = int(v);
    look.ScnrMode = index % 2 == 1 ? ScnrMethod::MaximumNeutral : ScnrMethod::AverageNeutral;
    look.ScnrMagenta = index > 1;
}

// Each look property's hook: the active layer's look with this one value replaced.
#define ORVELLA_EDITOR_LOOK_HOOK(type, name, init, key, apply) \
    void EditorViewModel::OnLook##name() {                     \
        const double v = double(name##_);                      \
        ApplyLookValue(key, [&](LayerLook& look) { apply; });  \
    }
// Expands to one OnLook method per entry of the property list. The entry's apply expression is
// placed where look and v are in scope, so these two names are part of the list's contract.
ORVELLA_EDITOR_LOOK_PROPERTIES(ORVELLA_EDITOR_LOOK_HOOK)
#undef ORVELLA_EDITOR_LOOK_HOOK

void EditorViewModel::ApplyLookValue(const char* key, const std::function<void(LayerLook&)>& apply) {
    // No label is passed, so RecordLook words the step from the difference between the looks.
    ChangeLook(
        [&](const LayerLook& look) {
            LayerLook changed = look;
            apply(changed);
            return changed;
        },
        std::nullopt, QString::fromLatin1(key));
}

void EditorViewModel::SetCurrentCurve(const ToneCurveValue& curve) {
    // Stops a curve that is set again from recording a step or sending signals.
    if (currentCurve_ == curve) return;
    emit PropertyChanging(PropertyNameObject("CurrentCurve"));
    currentCurve_ = curve;
    const int channel = CurveChannel_;
    // While a look is being loaded this call returns at once, so the property and its signals
    // still follow the layer but the look is not written back. A channel outside 1 to 3 means the
    // master curve, as in CurveOf.
    ChangeLook(
        [&](const LayerLook& look) {
            LayerLook changed = look;
            (channel == 1 ? changed.Red : channel == 2 ? changed.Green : channel == 3 ? changed.Blue : changed.Master) =
                curve.Curve();
            return changed;
        },
        std::nullopt, QStringLiteral("curve") + QString::number(channel));
    emit CurrentCurveChanged();
    emit PropertyChanged(PropertyNameObject("CurrentCurve"));
}

// The common path for edits to the active layer's look: store the new look, hand both looks to the
// pipeline, ask for a render, then record. The label may be empty, in which case RecordLook
// describes the change itself.
void EditorViewModel::ChangeLook(const std::function<LayerLook(const LayerLook&)>& change,
                                 const std::optional<QString>& label, const QString& key) {
    // The setters called by LoadLook fire the same hooks as a user's move. Without this return,
    // showing another layer or undoing would record new steps.
    if (loadingLook_) return;
    const int layer = StarsActive() ? 1 : 0;
    looks_[size_t(layer)] = change(looks_[size_t(layer)]);
    PushLooks();
    SupersedePreview();
    RequestRender();
    RecordLook(layer, label, key);
}

void EditorViewModel::RecordLook(int layer, const std::optional<QString>& label, const QString& key) {
    // The layer is part of the key, so the same slider moved on the picture and then on the stars
    // gives two steps: the green curve of the stars has the key "look1:curve2".
    const QString fullKey = QStringLiteral("look") + QString::number(layer) + u':' + key;
    const StatePtr& onScreen = history_[size_t(historyIndex_)];
    const QDateTime now = Now();
    // Never merge into the step a project was saved at: the change would vanish with it.
    const bool merge = historyIndex_ == int(history_.size()) - 1 && historyIndex_ > 0 && onScreen->Key &&
                       *onScreen->Key == fullKey && onScreen->Time.msecsTo(now) < kMergeMs && onScreen != saved_;
    // A merged step is described against the step before it, so its label covers the whole
    // movement and not just the last small change.
    const StatePtr& compared = merge ? history_[size_t(historyIndex_ - 1)] : onScreen;
    const QString text = Describe(compared->StepLooks[size_t(layer)], looks_[size_t(layer)], layer);
    // Empty text means no difference that Describe reports. If a slider goes from 0.25 to 0.30 and
    // back to 0.25 within the merge time, the step it had made is removed again. A new look field
    // has to be added to Describe too, or changing it will leave no step.
    if (text.isEmpty()) {
        if (merge) {
            history_.pop_back();
            --historyIndex_;
            RefreshHistory();
        }
        return;
    }
    const QString stepLabel =
        label ? *label : (layer == 1 ? QStringLiteral("Stars") : QStringLiteral("Picture")) + QStringLiteral(": ") + text;
    if (merge) {
        // The step is overwritten in place and keeps its position. Its time moves on as well, so
        // the merge window slides: changes 2 seconds apart keep merging however long the drag
        // lasts, while a pause of 2.5 seconds starts a new step.
        onScreen->StepLooks = looks_;
        onScreen->Label = stepLabel;
        onScreen->Time = now;
        RefreshHistory();
        return;
    }
    Record(stepLabel, fullKey);
}

// Lists the fields that differ, with their new values, and returns an empty string if none do.
// RecordLook uses that both as the label and as the test for a change.
QString EditorViewModel::Describe(const LayerLook& before, const LayerLook& after, int layer) {
    QStringList items;
    const bool stars = layer == 1;
    auto number = [&](const char* label, double a, double b, const char* format) {
        // The small tolerance hides rounding noise, such as that of a value converted to slider
        // units and back. The new value alone is written: 0.25 to 0.3 gives "Background 0.30".
        if (std::abs(a - b) > 1e-9) items << QString::fromUtf8(label) + u' ' + Invariant(b, format);
    };
    const char* kTwo = "0.00";
    const char* kSigned = "+0.00;-0.00;0";
    if (before.Mode != after.Mode)
        items << (after.Mode == StretchMode::Hypermetric ? QStringLiteral("Hyperbolic stretch")
                                                          : QStringLiteral("MTF stretch"));
    number(stars ? "Star brightness" : "Background", before.Brightness, after.Brightness, kTwo);
    // Some fields belong to one layer. Differences in a field of the other layer are left out, so
    // they do not lead to a step.
    if (!stars) number("Black point", before.BlackClip, after.BlackClip, "0.0");
    number("White point", before.White, after.White, kTwo);
    number(stars ? "Star tightness" : "Multiscale", before.HighlightCompress, after.HighlightCompress, kTwo);
    number("Color grip", before.ColorKeep, after.ColorKeep, kTwo);
    if (stars) number("Core softness", before.CoreSoftness, after.CoreSoftness, kTwo);
    if (!stars) {
        number("Stretch by color", before.ChannelStretch, after.ChannelStretch, kTwo);
        number("Shadows", before.Shadows, after.Shadows, kSigned);
        number("Highlights", before.Highlights, after.Highlights, kSigned);
        number("Dark structures", before.DarkStructures, after.DarkStructures, kTwo);
        number("Fine detail", before.FineDetail, after.FineDetail, kTwo);
    }
    number("Temperature", before.Temperature, after.Temperature, kSigned);
    number("Tint", before.Tint, after.Tint, kSigned);
    number("Contrast", before.Contrast, after.Contrast, kSigned);
    number("Saturation", before.Saturation, after.Saturation, kTwo);
    const char* hues[] = {"Red", "Yellow", "Green", "Cyan", "Blue", "Magenta"};
    // The three member tables run parallel to hues, so their order must be the same or a change
    // would be reported under the wrong colour.
    const std::array<double LayerLook::*, 6> sat = {&LayerLook::SatRed,  &LayerLook::SatYellow, &LayerLook::SatGreen,
                                                    &LayerLook::SatCyan, &LayerLook::SatBlue,   &LayerLook::SatMagenta};
    const std::array<double LayerLook::*, 6> lum = {&LayerLook::LumRed,  &LayerLook::LumYellow, &LayerLook::LumGreen,
                                                    &LayerLook::LumCyan, &LayerLook::LumBlue,   &LayerLook::LumMagenta};
    const std::array<double LayerLook::*, 6> hue = {&LayerLook::HueRed,  &LayerLook::HueYellow, &LayerLook::HueGreen,
                                                    &LayerLook::HueCyan, &LayerLook::HueBlue,   &LayerLook::HueMagenta};
    // The joined name is a temporary, but it lives to the end of the full expression, so the
    // pointer from c_str() stays valid throughout the call to number.
    for (size_t i = 0; i < 6; ++i)
        number((std::string(hues[i]) + " sat").c_str(), before.*sat[i], after.*sat[i], kTwo);
    for (size_t i = 0; i < 6; ++i)
        number((std::string(hues[i]) + " brightness").c_str(), before.*lum[i], after.*lum[i], kTwo);
    // Hues are stored in units of 60 degrees and shown in degrees: 0.5 reads as 30°. LoadLook and
    // DefaultOf use the same factor.
    for (size_t i = 0; i < 6; ++i)
        number((std::string(hues[i]) + " hue").c_str(), before.*hue[i] * 60, after.*hue[i] * 60, "+0°;-0°;0°");
    if (stars) {
        number("Star strength", before.Opacity, after.Opacity, kTwo);
        // Changing the method counts just while the reduction is above 0, as with no reduction it
        // makes no visible difference. Setting the amount to 0 is reported as off.
        if (std::abs(before.StarReduce - after.StarReduce) > 1e-9 ||
            (after.StarReduce > 0 && before.StarReduceMode != after.StarReduceMode)) {
            items << (after.StarReduce <= 0
                          ? QStringLiteral("Star reduction off")
                          : QStringLiteral("Star reduction ") + InCulture(after.StarReduce, kTwo) + QStringLiteral(" (") +
                                (after.StarReduceMode == StarReduceMethod::Star ? QStringLiteral("whole stars") : QStringLiteral("halos")) + u')');
        }
        number("Magenta halos", before.HaloMagenta, after.HaloMagenta, kTwo);
    }
    // Unlike star reduction, a change of method or colour counts here even with the amount at 0;
    // the text is then "SCNR off".
    if (std::abs(before.ScnrAmount - after.ScnrAmount) > 1e-9 || before.ScnrMode != after.ScnrMode ||
        before.ScnrMagenta != after.ScnrMagenta) {
        items << (after.ScnrAmount <= 0
                      ? QStringLiteral("SCNR off")
                      : QStringLiteral("SCNR ") + (after.ScnrMagenta ? QStringLiteral("magenta") : QStringLiteral("green")) + u' ' +
                            InCulture(after.ScnrAmount, kTwo) + QStringLiteral(" (") +
                            (after.ScnrMode == ScnrMethod::MaximumNeutral ? QStringLiteral("maximum") : QStringLiteral("average")) + QStringLiteral(" neutral)"));
    }
    const std::array<std::pair<const char*, CurvePtr LayerLook::*>, 4> curves = {
        {{"RGB", &LayerLook::Master}, {"Red", &LayerLook::Red}, {"Green", &LayerLook::Green}, {"Blue", &LayerLook::Blue}}};
    for (const auto& [name, member] : curves) {
        const CurvePtr& a = before.*member;
        const CurvePtr& b = after.*member;
        // Curves are compared by SameCurve, not by pointer, so an equal curve held in another
        // object does not count as a change.
        if (engine::edit::SameCurve(a, b)) continue;
        items << (b->IsIdentity() ? QString::fromLatin1(name) + QStringLiteral(" curve reset")
                                  : QString::fromLatin1(name) + QStringLiteral(" curve (") + QString::number(b->Points().size()) +
                                        QStringLiteral(" points)"));
    }
    return items.join(QStringLiteral(", "));
}

// Both looks are sent whichever layer is active, because GoTo and the resets can change looks_ as
// a whole or for one layer; index 0 is the picture and 1 the stars.
void EditorViewModel::PushLooks() {
    pipeline_->SetSkyLayerLook(looks_[0]);
    pipeline_->SetStarsLayerLook(looks_[1]);
}

// Copies the active layer's look into the bound properties. It has to be called after looks_ is
// changed from code, or the sliders would go on showing the old values.
void EditorViewModel::LoadLook() {
    // Held for the whole method: a setter that got through would write its value back into the
    // look and record a step.
    LoadingLook loading(loadingLook_);
    const LayerLook& look = looks_[StarsActive() ? 1 : 0];
    SetStretchModeIndex(look.Mode == StretchMode::Mtf ? 1 : 0);
    // Limits what the slider shows without touching the look: a stored brightness of 0.01 shows as
    // 0.02, and the stored value stays until the user moves the slider.
    SetBrightness(std::clamp(look.Brightness, 0.02, BrightnessMax()));
    SetBlackClip(look.BlackClip);
    SetWhite(look.White);
    SetHighlightCompress(look.HighlightCompress);
    SetColorKeep(look.ColorKeep);
    SetCoreSoftness(look.CoreSoftness);
    SetContrast(look.Contrast);
    SetChannelStretch(look.ChannelStretch);
    SetShadows(look.Shadows);
    SetHighlights(look.Highlights);
    SetDarkStructures(look.DarkStructures);
    SetFineDetail(look.FineDetail);
    SetTemperature(look.Temperature);
    SetTint(look.Tint);
    SetHaloMagenta(look.HaloMagenta);
    SetStarReduce(look.StarReduce);
    SetStarReduceMode(look.StarReduceMode == StarReduceMethod::Star ? 1 : 0);
    SetSaturation(look.Saturation);
    SetSatRed(look.SatRed);
    SetSatYellow(look.SatYellow);
    SetSatGreen(look.SatGreen);
    SetSatCyan(look.SatCyan);
    SetSatBlue(look.SatBlue);
    SetSatMagenta(look.SatMagenta);
    SetLumRed(look.LumRed);
    SetLumYellow(look.LumYellow);
    SetLumGreen(look.LumGreen);
    SetLumCyan(look.LumCyan);
    SetLumBlue(look.LumBlue);
    SetLumMagenta(look.LumMagenta);
    // Sliders for hue work in degrees, so the stored sixths of the circle are multiplied by 60,
    // here and for the five hues that follow.
    SetHueRed(look.HueRed * 60);
    SetHueYellow(look.HueYellow * 60);
    SetHueGreen(look.HueGreen * 60);
    SetHueCyan(look.HueCyan * 60);
    SetHueBlue(look.HueBlue * 60);
    SetHueMagenta(look.HueMagenta * 60);
    SetOpacity(look.Opacity);
    SetScnrAmount(look.ScnrAmount);
    // The reverse of ApplyScnrMode: magenta gives 2 and maximum adds 1, so magenta with maximum is
    // 3.
    SetScnrMode((look.ScnrMagenta ? 2 : 0) + (look.ScnrMode == ScnrMethod::MaximumNeutral ? 1 : 0));
    SetCurrentCurve(CurveOf(look, CurveChannel_));
    NotifyDerived();
}

// Gives the look that a reset goes back to. A picture whose current look is marked as already
// stretched gets the identity look, since the opening look would stretch it a second time; the
// stars use their opening look in either case.
EditorViewModel::LayerLook EditorViewModel::BaseLook(int layer) const {
    if (layer == 0 && looks_[0].IsPreStretched) return LayerLook::IdentityMerged();
    return openingLooks_[size_t(layer == 1 ? 1 : 0)];
}

// Has to agree with the choice of channel in SetCurrentCurve, or a curve would be read from one
// channel and written to another.
CurvePtr EditorViewModel::CurveOf(const LayerLook& look, int channel) {
    switch (channel) {
        case 1: return look.Red;
        case 2: return look.Green;
        case 3: return look.Blue;
        default: return look.Master;
    }
}

void EditorViewModel::OnCurveChannelChanged() {
    {
        // Changing the channel shows another existing curve, which is no edit; without the guard
        // the curve would be stored again and run through the history.
        LoadingLook loading(loadingLook_);
        SetCurrentCurve(CurveOf(looks_[StarsActive() ? 1 : 0], CurveChannel_));
    }
    // The histogram is cleared unless all four are there and the channel is within 0 to 3, so no
    // index goes out of range and no graph of another channel is left behind.
    if (CurveChannel_ >= 0 && CurveChannel_ <= 3 && histograms_.size() == 4)
        SetHistogram(histograms_[size_t(CurveChannel_)]);
    else
        SetHistogram({});
}

// Resets just the stretch fields listed below; curves, colour, shadows and highlights keep their
// values. If these fields already match the base look, Describe finds no difference and no step is
// recorded in spite of the label.
void EditorViewModel::ResetStretch() {
    const int layer = StarsActive() ? 1 : 0;
    const LayerLook base = BaseLook(layer);
    ChangeLook(
        [&](const LayerLook& look) {
            LayerLook changed = look;
            changed.Mode = base.Mode;
            changed.Brightness = base.Brightness;
            changed.BlackClip = base.BlackClip;
            changed.White = base.White;
            changed.HighlightCompress = base.HighlightCompress;
            changed.ColorKeep = base.ColorKeep;
            changed.CoreSoftness = base.CoreSoftness;
            changed.ChannelStretch = base.ChannelStretch;
            return changed;
        },
        LayerName() + QStringLiteral(": automatic stretch"), QStringLiteral("auto"));
    // ChangeLook alters looks_ but not the slider properties, so they are reloaded here.
    LoadLook();
}

void EditorViewModel::ResetColorSaturation() {
    const int page = ByColorPage_;
    const QString words = page == 2   ? QStringLiteral(": reset color hue")
                          : page == 1 ? QStringLiteral(": reset color brightness")
                                      : QStringLiteral(": reset color saturation");
    // Each page has its own key, so resetting saturation and then hue in quick succession gives
    // two steps and not one merged one.
    const QString key = page == 2 ? QStringLiteral("hueReset") : page == 1 ? QStringLiteral("lumReset") : QStringLiteral("satReset");
    ChangeLook(
        [&](const LayerLook& look) {
            LayerLook l = look;
            // The neutral values differ: hue is a shift, so 0 leaves colours alone, while
            // brightness and saturation are factors, so 1 does.
            if (page == 2)
                l.HueRed = l.HueYellow = l.HueGreen = l.HueCyan = l.HueBlue = l.HueMagenta = 0;
            else if (page == 1)
                l.LumRed = l.LumYellow = l.LumGreen = l.LumCyan = l.LumBlue = l.LumMagenta = 1;
            else
                l.SatRed = l.SatYellow = l.SatGreen = l.SatCyan = l.SatBlue = l.SatMagenta = 1;
            return l;
        },
        LayerName() + words, key);
    LoadLook();
}

void EditorViewModel::ResetLook() {
    const int layer = StarsActive() ? 1 : 0;
    // Replaces the whole look instead of going through ChangeLook, so pushing, loading, rendering
    // and recording are done one by one below.
    looks_[size_t(layer)] = BaseLook(layer);
    PushLooks();
    LoadLook();
    RequestRender();
    // Compared with the step on screen, so a second reset in a row adds nothing. The step has no
    // key, which keeps later slider moves from merging into it.
    if (!(history_[size_t(historyIndex_)]->StepLooks[size_t(layer)] == looks_[size_t(layer)]))
        Record(LayerName() + QStringLiteral(": reset stretch, curves and color"), std::nullopt);
}

// Looks the name up among the look fields, then the hues, then the fixed values. The first two
// groups depend on the active layer through BaseLook, so the same name can have one default for
// the picture and another for the stars.
std::optional<double> EditorViewModel::DefaultOf(const QString& name) const {
    const LayerLook base = BaseLook(StarsActive() ? 1 : 0);
    // The map is built once and holds pointers to members, not values, so it stays right when the
    // base look changes between calls.
    static const std::map<QString, double LayerLook::*> lookValues = {
        {"Brightness", &LayerLook::Brightness},   {"BlackClip", &LayerLook::BlackClip},
        {"White", &LayerLook::White},             {"HighlightCompress", &LayerLook::HighlightCompress},
        {"ColorKeep", &LayerLook::ColorKeep},     {"CoreSoftness", &LayerLook::CoreSoftness},
        {"Contrast", &LayerLook::Contrast},       {"ChannelStretch", &LayerLook::ChannelStretch},
        {"Shadows", &LayerLook::Shadows},         {"Highlights", &LayerLook::Highlights},
        {"DarkStructures", &LayerLook::DarkStructures}, {"FineDetail", &LayerLook::FineDetail},
        {"Temperature", &LayerLook::Temperature}, {"Tint", &LayerLook::Tint},
        {"HaloMagenta", &LayerLook::HaloMagenta}, {"StarReduce", &LayerLook::StarReduce},
        {"Saturation", &LayerLook::Saturation},   {"SatRed", &LayerLook::SatRed},
        {"SatYellow", &LayerLook::SatYellow},     {"SatGreen", &LayerLook::SatGreen},
        {"SatCyan", &LayerLook::SatCyan},         {"SatBlue", &LayerLook::SatBlue},
        {"SatMagenta", &LayerLook::SatMagenta},   {"LumRed", &LayerLook::LumRed},
        {"LumYellow", &LayerLook::LumYellow},     {"LumGreen", &LayerLook::LumGreen},
        {"LumCyan", &LayerLook::LumCyan},         {"LumBlue", &LayerLook::LumBlue},
        {"LumMagenta", &LayerLook::LumMagenta},   {"Opacity", &LayerLook::Opacity},
        {"ScnrAmount", &LayerLook::ScnrAmount}};
    static const std::map<QString, double LayerLook::*> hueValues = {
        {"HueRed", &LayerLook::HueRed},   {"HueYellow", &LayerLook::HueYellow}, {"HueGreen", &LayerLook::HueGreen},
        {"HueCyan", &LayerLook::HueCyan}, {"HueBlue", &LayerLook::HueBlue},     {"HueMagenta", &LayerLook::HueMagenta}};
    static const std::map<QString, double> constants = {
        {"BlurPsf", 3},        {"BlurStars", 0.5},         {"BlurNonstellar", 0.5},    {"BlurHalos", 0},
        {"GradientSmoothing", 0.3}, {"GradientDegree", 1}, {"GradientSmoothness", 1}, {"CropRotation", 0},
        {"StraightenAngle", 0}, {"FrameTextSize", 1},      {"FrameBorder", 1},         {"LogoSize", 10},
        {"LogoOpacity", 0.9},  {"NotesDensity", 0.7},      {"NotesTextSize", 1}};
    if (const auto it = lookValues.find(name); it != lookValues.end()) return base.*(it->second);
    // Converted to degrees to match what LoadLook puts on the hue sliders.
    if (const auto it = hueValues.find(name); it != hueValues.end()) return base.*(it->second) * 60;
    if (const auto it = constants.find(name); it != constants.end()) return it->second;
    // Names in none of the tables, such as "ScnrMode", have no default here, and the caller has to
    // handle the empty result.
    return std::nullopt;
}

// Wraps the lookup for callers that need a QVariant; an unknown name gives an invalid one, which
// QML sees as undefined, so it can be told apart from a default of 0.
QVariant EditorViewModel::defaultOf(const QString& name) const {
    const std::optional<double> value = DefaultOf(name);
    return value ? QVariant(*value) : QVariant();
}

}  // namespace halvora::app
