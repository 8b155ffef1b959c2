// Tool discovery and the outside-tool steps: sharpening (BlurXTerminator or the built-in
// deconvolution) and noise reduction (NoiseXTerminator, DeepSNR or the built-in wavelets).
// oneTBB before Qt: Qt's emit macro clashes with a TBB member name.
#include <tbb/parallel_for.h>

#include <QLocale>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

#include "app/edit/EditorBackground.h"
#include "app/edit/EditorStepHelpers.h"
#include "app/edit/EditorViewModel.h"
#include "engine/edit/Deconvolution.h"
#include "engine/edit/WaveletDenoise.h"
#include "engine/edit/tools/RcAstro.h"
#include "engine/edit/tools/ToolRouting.h"
#include "shell/UiContinuation.h"

namespace halvora::app {

using engine::edit::EditLayer;
using engine::edit::LayerPlanes;
using engine::edit::RcAstro;
using engine::edit::RcResult;
using engine::edit::ToolRouting;
using namespace steps;

namespace {

// A fixed number of chunks, whatever the plane size or the number of cores; TBB spreads them over
// its threads.
constexpr int kChunks = 64;

// Runs body(begin, end) over a plane's n samples in 64 contiguous chunks, in parallel.
template <typename Body>
void InChunks(size_t n, Body body) {
    tbb::parallel_for(0, kChunks, [&](int k) {
        // Each chunk ends where the next begins and the last ends at n, so no sample is missed or
        // done twice. With n = 100, chunk 0 is 0 to 1, chunk 1 is 1 to 3 and chunk 63 is 98 to
        // 100. Below 64 samples some chunks are empty, which body must accept.
        body(n * size_t(k) / kChunks, n * size_t(k + 1) / kChunks);
    });
}

// Uses the default locale, so the decimal sign follows the user's settings.
QString UserNumber(double v, int decimals) { return QLocale().toString(v, 'f', decimals); }

// "+0.00;-0.00;0": a sign on both sides, a bare 0 for zero.
QString SignedUserNumber(double v) {
    // The digits come from the absolute value because the sign is put in front by hand.
    const QString shown = UserNumber(std::abs(v), 2);
    // Zero is judged after rounding to two decimals, so 0.004 gives "0" and not "+0.00", while
    // -0.006 gives "-0.01".
    if (std::round(v * 100) == 0) return QStringLiteral("0");
    return (v > 0 ? QStringLiteral("+") : QStringLiteral("-")) + shown;
}


}  // namespace

// ---- Discovery ------------------------------------------------------------------------------

QFuture<void> EditorViewModel::FindToolsAsync() {
    // Through a watcher owned by the editor: a search still running when the editor closes hands
    // back to nobody.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    // The callback ignores the exception and goes by facts alone: a null pointer stands for a
    // failed search.
    RunInBackground<ToolFacts>([] { return AskToolRouting(); },
                               [this, done](std::shared_ptr<ToolFacts> facts, std::exception_ptr) {
                                   // A routing that cannot be asked at all still leaves the
                                   // built-in sharpening and noise reduction usable.
                                   ApplyToolChoice(ChooseTools(facts ? *facts : NoOutsideTools()));
                                   // Finished after ApplyToolChoice, so whoever waits on the
                                   // future finds the flags and names already set.
                                   done->finish();
                               });
    return done->future();
}

// Spreads one search result over the editor's properties. SharpenAsync and DenoiseAsync later
// branch on the built-in flags set here, and the star steps put the tool name into their history
// text.
void EditorViewModel::ApplyToolChoice(const ToolChoice& c) {
    SetBlurAvailable(c.BlurAvailable);
    SetDenoiseAvailable(c.DenoiseAvailable);
    SetStarToolAvailable(c.StarToolAvailable);
    SetStarToolName(c.StarToolName);
    SetCanUnscreen(c.CanUnscreen);
    SetDenoiseToolName(c.DenoiseToolName);
    // DenoiseAsync reads this back to decide whether the history describes the full options or
    // just the strength.
    denoise_->SetFull(c.DenoiseFull);
    SetBlurIsBuiltIn(c.BlurIsBuiltIn);
    SetBlurToolNote(c.BlurToolNote);
    SetDenoiseIsBuiltIn(c.DenoiseIsBuiltIn);
    SetStarToolNote(c.StarToolNote);
    SetDenoiseToolNote(c.DenoiseToolNote);
}

QString EditorViewModel::BlurToolBadge() const {
    return BlurIsBuiltIn_ ? QStringLiteral("Built-in") : QStringLiteral("BlurXTerminator");
}
QString EditorViewModel::DenoiseToolBadge() const {
    return DenoiseIsBuiltIn_ ? QStringLiteral("Built-in") : DenoiseToolName_;
}
// The tool's name comes first, even when the stars are already apart. "Separated" appears when no
// tool can run but the picture has a stars layer.
QString EditorViewModel::StarToolBadge() const {
    if (StarToolAvailable_) return StarToolName_;
    return HasStars_ ? QStringLiteral("Separated") : QStringLiteral("Unavailable");
}
bool EditorViewModel::BlurIsExternal() const { return !BlurIsBuiltIn_; }
bool EditorViewModel::ManualPsf() const { return !BlurAutoPsf_; }

// The user's unscreen wish counts only while the found tool supports it. The wish itself is kept,
// so it takes effect again once a tool that can do it is found.
engine::edit::StarRemovalOptions EditorViewModel::StarRemoval() const {
    return {true, StarUnscreen_ && CanUnscreen_};
}

// ---- Sharpening -----------------------------------------------------------------------------

LayerPlanes EditorViewModel::WithStars(const EditLayer& picture, const EditLayer& stars) {
    // Builds new planes and leaves both layers unchanged. Both need planes of the same length,
    // since one index walks through the two.
    LayerPlanes out;
    const size_t starPlanes = stars.Planes().size();
    for (size_t c = 0; c < picture.Planes().size(); ++c) {
        const auto& p = *picture.Planes()[c];
        // A stars layer with fewer planes than the picture repeats its last one: with one star
        // plane, the picture planes 0, 1 and 2 all use star plane 0.
        const auto& s = *stars.Planes()[std::min(c, starPlanes - 1)];
        auto sum = std::make_shared<engine::edit::Plane>(p.size());
        InChunks(p.size(), [&](size_t begin, size_t end) {
            // A plain sum with no upper limit, so 0.7 + 0.6 stays 1.3. SplitSharpened relies on
            // this when it takes the star share as s / C.
            for (size_t i = begin; i < end; ++i) (*sum)[i] = p[i] + s[i];
        });
        out.push_back(std::move(sum));
    }
    return out;
}

std::pair<LayerPlanes, LayerPlanes> EditorViewModel::SplitSharpened(const EditLayer& picture, const EditLayer& stars,
                                                                    const LayerPlanes& combined,
                                                                    const LayerPlanes& sharpened) {
    // Divides the change made by sharpening between the two layers, by how much of each sample was
    // star light. combined must be the WithStars sum of these same layers and the very planes that
    // were sharpened, or the shares and the change would not fit the pixels.
    std::pair<LayerPlanes, LayerPlanes> out;
    const size_t starPlanes = stars.Planes().size();
    for (size_t c = 0; c < picture.Planes().size(); ++c) {
        const auto& p = *picture.Planes()[c];
        const auto& s = *stars.Planes()[std::min(c, starPlanes - 1)];
        const auto& cc = *combined[c];
        const auto& d = *sharpened[c];
        auto starless = std::make_shared<engine::edit::Plane>(p.size());
        auto starsOut = std::make_shared<engine::edit::Plane>(p.size());
        InChunks(p.size(), [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i) {
                const float C = cc[i];
                // The star share of the sample, held within 0 to 1. Where the sum is nearly zero
                // or negative a division would blow up, so the share is 0 and the whole change
                // goes to the sky.
                const float f = C > 1e-7f ? std::clamp(s[i] / C, 0.0f, 1.0f) : 0.0f;
                // With p = 0.2, s = 0.6 and a sharpened value of 1.0, C is 0.8, the change 0.2 and
                // the share 0.75. The sky becomes 0.25 and the stars 0.75, which again add up to
                // 1.0. Where the floor at zero cuts in, the two parts can add up to more than the
                // sharpened value.
                const float delta = d[i] - C;
                (*starless)[i] = std::max(p[i] + delta * (1 - f), 0.0f);
                (*starsOut)[i] = std::max(s[i] + delta * f, 0.0f);
            }
        });
        out.first.push_back(std::move(starless));
        out.second.push_back(std::move(starsOut));
    }
    return out;
}

// The values are passed by position, so their order has to match the fields of BlurOptions.
engine::edit::BlurOptions EditorViewModel::BlurOptionsNow() const {
    return {BlurStars_, BlurNonstellar_, BlurHalos_, BlurAutoPsf_, BlurPsf_, BlurCorrectOnly_};
}

// Describes the outside tool's settings, which are known before the run. The built-in way writes
// its own text, because its iterations and measured blur come out of the run.
QString EditorViewModel::SharpenSummary() const {
    QString s = QStringLiteral("BlurXTerminator · stars %1, nebulosity %2, halos %3")
                    .arg(UserNumber(BlurStars_, 2), UserNumber(BlurNonstellar_, 2), SignedUserNumber(BlurHalos_));
    return s + (BlurAutoPsf_ ? QStringLiteral(", blur found from the stars")
                             : QStringLiteral(", blur %1 px").arg(UserNumber(BlurPsf_, 1)));
}

namespace {

// Carries the result of either sharpening way from the pool to the UI thread. The outside tool
// fills Device, the deconvolution fills Built, and Stars stays null when there was no stars layer
// to split.
struct Sharpened {
    EditorViewModel::LayerPtr Sky;
    EditorViewModel::LayerPtr Stars;
    std::string Device;
    engine::edit::Deconvolution::Result Built;
};

}  // namespace

// Without a stars layer the picture is sharpened directly. With one, the two are added, sharpened
// together and parted again, by the star tool if it can run and by SplitSharpened if not.
QFuture<void> EditorViewModel::SharpenAsync() {
    if (BlurIsBuiltIn_) return SharpenBuiltInAsync();
    return RunAsync(QStringLiteral("BlurXTerminator"), [this](const StepReports& r, std::stop_token stop) {
        const auto arguments = BlurOptionsNow().Arguments();
        const auto removal = StarRemoval().Arguments();
        // Written before the run, so the history names the settings that were really used, even if
        // they are changed meanwhile.
        const QString summary = SharpenSummary();
        const LayerPtr sky = pipeline_->SkyLayer();
        const LayerPtr stars = HasStars_ ? pipeline_->StarsLayer() : nullptr;
        // CanRun is asked just when there are stars to part again.
        const bool removerRuns = stars && ToolRouting::CanRun("sxt");
        return Background([=] {
                   const int w = sky->Width(), h = sky->Height();
                   const auto status = StatusOf(r);
                   if (!stars) {
                       RcResult res = RcAstro::RunAsync("bxt", ToPlaneSet(sky->Planes()), w, h, arguments, false,
                                                        r.Fraction, status, stop, 0);
                       StopIfAsked(stop);
                       return Sharpened{NewLayer(ToLayerPlanes(std::move(res.Planes)), w, h), nullptr, res.Device, {}};
                   }
                   r.Status(QStringLiteral("Combining linear picture and stars for PSF measurement…"));
                   // The blur is measured on stars, and a sky layer without its stars offers
                   // little to measure.
                   const LayerPlanes combined = WithStars(*sky, *stars);
                   StopIfAsked(stop);
                   // The sharpening gets the first three quarters of the progress bar, so 0.4
                   // shows as 0.30; the star removal below takes the last quarter.
                   RcResult res = RcAstro::RunAsync("bxt", ToPlaneSet(combined), w, h, arguments, false,
                                                    [f = r.Fraction](double p) { f(0.75 * p); }, status, stop, 0);
                   StopIfAsked(stop);
                   Sharpened out;
                   out.Device = res.Device;
                   if (removerRuns) {
                       r.Status(QStringLiteral("Refreshing separated starless and stars layers…"));
                       // The sharpened planes go straight in, as they already have the form the
                       // tool takes. This run draws the border between sky and stars anew instead
                       // of keeping the old one.
                       RcResult split = RcAstro::RunAsync("sxt", res.Planes, w, h, removal, true,
                                                          [f = r.Fraction](double p) { f(0.75 + 0.25 * p); }, status,
                                                          stop, 0);
                       StopIfAsked(stop);
                       if (!split.Stars) throw engine::edit::RcAstroException("StarXTerminator gave no stars picture.");
                       out.Sky = NewLayer(ToLayerPlanes(std::move(split.Planes)), w, h);
                       out.Stars = NewLayer(ToLayerPlanes(std::move(*split.Stars)), w, h);
                   } else {
                       // Without the star tool the old layers serve as the guide for sharing out
                       // the change.
                       auto parts = SplitSharpened(*sky, *stars, combined, ToLayerPlanes(std::move(res.Planes)));
                       StopIfAsked(stop);
                       out.Sky = NewLayer(std::move(parts.first), w, h);
                       out.Stars = NewLayer(std::move(parts.second), w, h);
                   }
                   StopIfAsked(stop);
                   return out;
               })
            .then(UiThreadObject(), GuardedByOwner(this, [this, summary, stop, split = stars != nullptr](const Sharpened& out) {
                StopIfAsked(stop);
                // split tells whether stars were there at the start; if not, the pipeline's
                // present stars layer is handed back. The last two arguments repeat the current
                // origin of the stars, since sharpening does not change where they came from.
                SetLayers(out.Sky, split ? out.Stars : pipeline_->StarsLayer(), starsFromThis_, StarsFrom_);
                Record((split ? QStringLiteral("Picture + Stars: ") : QStringLiteral("Picture: ")) + summary,
                       std::nullopt);
                const QString done = split ? QStringLiteral("BlurXTerminator done on combined linear data")
                                           : QStringLiteral("BlurXTerminator done");
                // A program that names no device gets no empty brackets.
                SetStatus(out.Device.empty() ? done + QStringLiteral(".") : done + QStringLiteral(" (%1).").arg(Upper(out.Device)),
                          false);
            }));
    });
}

// Follows the same path as SharpenAsync with the built-in deconvolution, and always parts the
// layers with SplitSharpened, so no outside program is needed.
QFuture<void> EditorViewModel::SharpenBuiltInAsync() {
    return RunAsync(QStringLiteral("Orvella deconvolution (built-in)"), [this](const StepReports& r,
                                                                             std::stop_token stop) {
        // A width of 0 stands for automatic, in which case the user's BlurPsf_ is not used. The
        // width that was applied comes back in Built.Fwhm.
        const double fwhm = BlurAutoPsf_ ? 0 : BlurPsf_;
        // The deconvolution takes a single strength, and the nebulosity setting supplies it; the
        // star and halo settings have no part here.
        const double strength = BlurNonstellar_;
        const bool measure = BlurAutoPsf_;
        const LayerPtr sky = pipeline_->SkyLayer();
        const LayerPtr stars = HasStars_ ? pipeline_->StarsLayer() : nullptr;
        return Background([=] {
                   const int w = sky->Width(), h = sky->Height();
                   r.Status(measure ? QStringLiteral("Measuring the blur from the stars…")
                                    : QStringLiteral("Deconvolving…"));
                   const LayerPlanes planes = stars ? WithStars(*sky, *stars) : sky->Planes();
                   StopIfAsked(stop);
                   Sharpened out;
                   out.Built = engine::edit::Deconvolution::Apply(planes, w, h, strength, fwhm, r.Fraction, stop);
                   StopIfAsked(stop);
                   if (!stars) {
                       out.Sky = NewLayer(out.Built.Planes, w, h);
                   } else {
                       // The planes given to Apply are passed again as the combined picture,
                       // because the change is measured against them.
                       auto parts = SplitSharpened(*sky, *stars, planes, out.Built.Planes);
                       StopIfAsked(stop);
                       out.Sky = NewLayer(std::move(parts.first), w, h);
                       out.Stars = NewLayer(std::move(parts.second), w, h);
                   }
                   StopIfAsked(stop);
                   return out;
               })
            .then(UiThreadObject(), GuardedByOwner(this, [this, strength, stop, split = stars != nullptr](const Sharpened& out) {
                StopIfAsked(stop);
                // Iterations, width and whether it was measured are results, so this summary can
                // be put together only now.
                const auto& b = out.Built;
                const QString summary =
                    QStringLiteral("Orvella deconvolution · strength %1, %2 iterations, blur %3 px%4")
                        .arg(QString::number(strength, 'f', 2))
                        .arg(b.Iterations)
                        .arg(QString::number(b.Fwhm, 'f', 1), b.Measured ? QStringLiteral(" (from the stars)")
                                                                          : QString());
                SetLayers(out.Sky, split ? out.Stars : pipeline_->StarsLayer(), starsFromThis_, StarsFrom_);
                Record((split ? QStringLiteral("Picture + Stars: ") : QStringLiteral("Picture: ")) + summary,
                       std::nullopt);
                SetStatus(QStringLiteral("Deconvolved with a %1 px blur, %2 iterations.")
                              .arg(QString::number(b.Fwhm, 'f', 1))
                              .arg(b.Iterations),
                          false);
            }));
    });
}

// ---- Noise reduction ------------------------------------------------------------------------

QFuture<void> EditorViewModel::DenoiseAsync() {
    // Copied once, so the step's label, its history entry and its closing status show the same
    // name even if a tool search ends in between.
    const QString name = DenoiseToolName_;
    return RunAsync(name, [this, name](const StepReports& r, std::stop_token stop) {
        // Noise reduction works on the active layer alone and does not add the stars to the
        // picture first, as sharpening does.
        const LayerPtr layer = ActiveLayerData();
        // Index 1 is the stars layer. The choice is fixed here, so switching layers during the run
        // cannot send the result to the wrong one.
        const bool onStars = ActiveLayer_ == 1 && HasStars_;
        const engine::edit::DenoiseOptions options = denoise_->ToOptions();
        const bool builtIn = DenoiseIsBuiltIn_;
        const bool full = denoise_->Full();
        struct Denoised {
            LayerPtr Layer;
            std::string Device;
        };
        return Background([=] {
                   const int w = layer->Width(), h = layer->Height();
                   Denoised out;
                   LayerPlanes planes;
                   if (builtIn) {
                       // Runs inside the program and leaves Device empty, which later gives the
                       // plain " done." status.
                       planes = engine::edit::WaveletDenoise::Apply(layer->Planes(), w, h, options, r.Fraction, stop);
                   } else {
                       RcResult res = RcAstro::RunAsync("nxt", ToPlaneSet(layer->Planes()), w, h, options.Arguments(),
                                                        false, r.Fraction, StatusOf(r), stop, 0);
                       planes = ToLayerPlanes(std::move(res.Planes));
                       out.Device = res.Device;
                   }
                   StopIfAsked(stop);
                   out.Layer = NewLayer(std::move(planes), w, h);
                   StopIfAsked(stop);
                   return out;
               })
            .then(UiThreadObject(), GuardedByOwner(this, [=, this](const Denoised& out) {
                StopIfAsked(stop);
                const QString how = full ? QString::fromStdString(options.Describe())
                                         : QStringLiteral("strength ") + UserNumber(options.Strength, 2);
                const QString text =
                    (onStars ? QStringLiteral("Stars: ") : QStringLiteral("Picture: ")) + name + QStringLiteral(" · ") + how;
                // Puts the result in its own slot and hands the other layer back from the
                // pipeline. That layer is still the one from the start, as far as other steps go:
                // RunAsync and DropStars both refuse while the editor is busy.
                if (onStars)
                    SetLayers(pipeline_->SkyLayer(), out.Layer, starsFromThis_, StarsFrom_);
                else
                    SetLayers(out.Layer, pipeline_->StarsLayer(), starsFromThis_, StarsFrom_);
                Record(text, std::nullopt);
                SetStatus(out.Device.empty() ? name + QStringLiteral(" done.")
                                             : QStringLiteral("%1 done (%2).").arg(name, Upper(out.Device)),
                          false);
            }));
    });
}

}  // namespace halvora::app
