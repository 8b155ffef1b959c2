// The whole stitching run, exposure normalisation and the colour floor of the result.
#include <algorithm>
#include <cmath>
#include <numbers>

#include <tbb/parallel_for.h>

#include "core/Error.h"
#include "core/NumberFormat.h"
#include "engine/stacking/mosaic/MosaicStitcher.h"

namespace halvora::engine::stacking {

namespace {

// Turns a list of panels into one finished mosaic. Stitch settles a layout, loads and warps the
// panels one at a time, brings them to a common exposure and sky, and blends them with
// RecomposeFromWarped. The later steps work in place on the same list of warped panels, so their
// order matters: scaling and equalising come before the sky statistics, and the statistics before
// trims and blending. The warped panels leave with the result so that it can be blended again with
// other trims. A stop request surfaces as CancelledError between steps.
void ThrowIfStitchStopped(const std::stop_token& stop) {
    if (stop.stop_requested()) throw CancelledError();
}

}  // namespace

MosaicResult MosaicStitcher::Stitch(const PanelList& panels, const MosaicOptions& options,
                                    const ProgressCallback& progress, const StatusCallback& status,
                                    std::stop_token stop, const MosaicLayout* given) {
    ThrowIfStitchStopped(stop);
    auto say = [&](const std::string& line) {
        if (status) status(line);
    };
    auto report = [&](double fraction) {
        if (progress) progress(fraction);
    };
    say("Planning celestial mosaic geometry & aligning overlap stars…");

    std::shared_ptr<MosaicLayout> layout;
    if (!given) {
        layout = PlanLayout(panels, options);
    } else {
        // A given layout is copied field by field and paired with the caller's panels, so refining
        // the alignment and bounds below changes the copy and leaves the caller's layout as it
        // was.
        EnsurePanelCoordinates(panels);
        layout = std::make_shared<MosaicLayout>();
        layout->Panels = panels;
        layout->Plate = given->Plate;
        layout->RaRad = given->RaRad;
        layout->DecRad = given->DecRad;
        layout->ScaleRad = given->ScaleRad;
        layout->RotationRad = given->RotationRad;
        layout->Width = given->Width;
        layout->Height = given->Height;
        layout->Projection = given->Projection;
        layout->IsProvisional = given->IsProvisional;
        // The given layout goes in as the earlier canvas, and the panel bounds are updated
        // afterwards because they have to follow the refined alignment.
        RefineOverlapAlignment(*layout, given);
        UpdatePanelBounds(*layout);
    }

    PanelList stitched;
    for (const auto& p : layout->Panels)
        if (p && p->HasWcs()) stitched.push_back(p);
    if (stitched.empty()) throw InvalidDataError("None of the panels has a place on the mosaic canvas.");
    const size_t n = stitched.size();
    int32_t C = 1;
    // One colour panel is enough to make the whole mosaic three-channel; a channel count other
    // than 3 counts as mono.
    for (const auto& p : stitched) C = std::max(C, p->Channels == 3 ? 3 : 1);
    const int32_t W = layout->Width, H = layout->Height;

    MosaicResult result;
    const OutsideGradientTool outside = InstalledOutsideGradientTool();
    WarpedList warped;
    for (size_t i = 0; i < n; ++i) {
        ThrowIfStitchStopped(stop);
        const auto& panel = stitched[i];
        // A panel without a loader yields no planes and so fails the size check below, which ends
        // the run with InvalidDataError instead of leaving a hole in the mosaic.
        PlaneSet planes = panel->PlaneLoader ? panel->PlaneLoader(stop) : PlaneSet{};
        const size_t length = size_t(std::max(0, panel->Width)) * size_t(std::max(0, panel->Height));
        if ((planes.size() != 1 && planes.size() != 3) || length == 0 ||
            std::any_of(planes.begin(), planes.end(), [&](const auto& p) { return p.size() != length; }))
            throw InvalidDataError("The planes of panel " + std::to_string(i + 1) + " (" + panel->Name +
                                   ") do not match its size.");
        const auto shared = SharedEdges(*panel, stitched);
        const auto bounds = FindValidDataBounds(*panel, planes, panel->Width, panel->Height, shared,
                                                options.EdgeCropFraction);
        // Masking comes before flattening and warping, so both receive planes already cut to the
        // bounds found above.
        MaskOutsideBoundsInPlace(planes, panel->Width, panel->Height, bounds);
        const std::string counter = std::to_string(i + 1) + " of " + std::to_string(n) + " (" + panel->Name + ")…";
        if (options.FlattenPanelsFirst) {
            say("Removing panel gradient " + counter);
            planes = PreFlattenSourcePanel(planes, panel->Width, panel->Height, options, status, stop, outside);
        }
        say("Warping panel " + counter);
        // A mono panel on a colour canvas is repeated into three equal planes, because the
        // equalising and blending below go through channels 0 to C - 1.
        if (planes.size() == 1 && C == 3) planes = PlaneSet{planes[0], planes[0], planes[0]};
        warped.push_back(WarpPanelToCanvas(panel, planes, *layout, stop, options.FeatherFraction, bounds));
        // Loading and warping fill the first 45 percent of the progress: with three panels the
        // reports are 0.15, 0.30 and 0.45.
        report(double(i + 1) * 0.45 / double(n));
    }

    NormalizeExposure(warped, status);
    if (options.EqualizeBackground && n >= 2) {
        say("Equalizing sky background, colour balance & photometry across panel overlaps…");
        for (int32_t c = 0; c < C; ++c) {
            ThrowIfStitchStopped(stop);
            EqualizeOverlapBackgrounds(warped, c, W, H);
        }
        if (C == 3) {
            ThrowIfStitchStopped(stop);
            EqualizeOverlapChromaAndSaturation(warped);
        }
    }
    // NormalizeExposure scales the pixels without touching SkyLevel or SkySpread, so the
    // statistics are asked for after the pixel changes above.
    for (const auto& w : warped) w->EnsureSkyStats();
    report(0.65);

    // Stored trims are imported when no stitched panel carries a trim of its own, so a trim
    // already set is not overwritten. It has to happen before the blend, which reads the trims
    // from the panels.
    if (options.PanelTrims && !options.PanelTrims->empty() &&
        std::none_of(stitched.begin(), stitched.end(), [](const auto& p) { return p->HasManualTrim(); }))
        MosaicPanel::ImportPanelTrims(stitched, options.PanelTrims);

    say(options.MultiBandBlend ? "Multi-band blending panel overlaps (wide low-frequency sky + sharp high-frequency stars)…"
                               : "Feather-blending mosaic panels…");
    PlaneSet planes = RecomposeFromWarped(warped, W, H, options.MultiBandBlend, options.FlattenPanelsFirst, stop);
    // Corrects the blended planes and the warped panels together, so a later blend of these panels
    // starts from the same colour floor.
    if (C == 3) AlignGlobalColourPedestal(warped, planes, W, H);
    report(1);

    // Radians per pixel to arcseconds per pixel: 0.00001 rad gives about 2.06.
    const double arcsec = layout->ScaleRad * 180 / std::numbers::pi * 3600;
    result.Summary = std::to_string(n) + " panels · " + std::to_string(W) + "×" + std::to_string(H) + " px · ";
    // A stand-in position's field and scale were never measured.
    if (layout->IsProvisional)
        result.Summary += "placed by their stars";
    else
        result.Summary += core::NumberFormat::Format(layout->FovWidthDeg(), "0.00") + "°×" +
                          core::NumberFormat::Format(layout->FovHeightDeg(), "0.00") + "° (" +
                          core::NumberFormat::Format(arcsec, "0.00") + "″/px)";
    result.Planes = std::move(planes);
    result.Width = W;
    result.Height = H;
    // A canvas planned around a stand-in position knows its scale and shape but not where it is
    // on the sky: it gets no plate solution rather than a made-up one.
    if (!layout->IsProvisional) result.Plate = layout->Plate;
    else result.Notes.push_back("No panel was plate-solved, so the mosaic has no sky position.");
    result.Layout = layout;
    result.WarpedPanels = std::move(warped);
    return result;
}

void MosaicStitcher::NormalizeExposure(const WarpedList& panels, const StatusCallback& status) {
    std::vector<double> exposures;
    for (const auto& p : panels)
        if (p && p->Panel && p->Panel->ExposurePerFrame() > 0) exposures.push_back(p->Panel->ExposurePerFrame());
    std::sort(exposures.begin(), exposures.end());
    // With the list sorted, back over front is the largest ratio; under 5 percent of difference,
    // or with fewer than two known exposures, the pixels stay as they are.
    if (exposures.size() < 2 || exposures.back() / exposures.front() < 1.05) return;
    // The upper median: 60, 120 and 300 s give 120, and so do 60 and 120 s alone.
    const double reference = exposures[exposures.size() / 2];
    if (status)
        status("Bringing the panels to one exposure scale (frames of " +
               core::NumberFormat::Format(exposures.front(), "0.#") + " to " +
               core::NumberFormat::Format(exposures.back(), "0.#") + " s, to " +
               core::NumberFormat::Format(reference, "0.#") + " s)…");
    for (const auto& p : panels) {
        if (!p || !p->Panel) continue;
        const double e = p->Panel->ExposurePerFrame();
        // Written as a negation so that a NaN exposure is skipped along with zero and negative
        // ones.
        if (!(e > 0)) continue;
        // With a reference of 120 s, a 60 s panel is multiplied by 2 and a 300 s panel by 0.4. The
        // limits keep an odd exposure value from scaling a panel by more than 20 times either way.
        const float gain = float(std::clamp(reference / e, 0.05, 20.0));
        if (std::fabs(gain - 1) < 0.01f) continue;
        for (auto& plane : p->Planes)
            tbb::parallel_for(size_t(0), plane.size(), [&](size_t i) {
                if (std::isfinite(plane[i]) && plane[i] != 0) plane[i] *= gain;
            });
    }
}

void MosaicStitcher::AlignGlobalColourPedestal(const WarpedList& panels, PlaneSet& planes, int32_t W, int32_t H) {
    if (planes.size() != 3 || W <= 0 || H <= 0) return;
    const size_t length = size_t(W) * size_t(H);
    for (const auto& p : planes)
        if (p.size() != length) return;
    // Takes roughly 100000 samples however large the canvas is: 24 million pixels give a step of
    // 240.
    const size_t step = std::max<size_t>(1, length / 100000);
    float floors[3];
    for (int c = 0; c < 3; ++c) {
        std::vector<float> s;
        for (size_t i = 0; i < length; i += step)
            if (std::isfinite(planes[c][i]) && planes[c][i] > 0) s.push_back(planes[c][i]);
        // Too few samples in any channel ends the method before a pixel has changed, so the
        // channels are never shifted on partial evidence.
        if (s.size() < 32) return;
        std::sort(s.begin(), s.end());
        // The value 12 percent up the sorted samples stands for the sky floor; 32 samples give
        // index 3.
        floors[c] = s[size_t(0.12 * double(s.size()))];
    }
    // Green is the reference and stays put. Floors of 0.012, 0.010 and 0.009 give shifts of 0.002
    // and -0.001, so red is lowered and blue is raised.
    const float dR = floors[0] - floors[1], dB = floors[2] - floors[1];
    if (std::fabs(dR) < 1e-6f && std::fabs(dB) < 1e-6f) return;
    for (const auto& [channel, shift] : {std::pair{0, dR}, std::pair{2, dB}}) {
        // Plain copies: clang 14 cannot capture structured bindings in lambdas.
        const int c = channel;
        const float d = shift;
        auto& plane = planes[c];
        tbb::parallel_for(size_t(0), length, [&](size_t i) {
            // The lower limit keeps a covered pixel positive, while zero and NaN pixels are left
            // alone and stay distinct from it.
            if (std::isfinite(plane[i]) && plane[i] > 0) plane[i] = std::max(1e-6f, plane[i] - d);
        });
        for (const auto& p : panels) {
            if (!p || p->Planes.size() <= size_t(c)) continue;
            auto& wp = p->Planes[c];
            tbb::parallel_for(size_t(0), wp.size(), [&](size_t i) {
                if (p->Weight[i] > 0 && std::isfinite(wp[i])) wp[i] = std::max(1e-6f, wp[i] - d);
            });
            // The sky level moves with the pixels, because trims work on the pixel minus this
            // level. The spread needs no change, as a constant shift does not alter it.
            if (p->SkyLevel.size() == 3) p->SkyLevel[c] = std::max(1e-6f, p->SkyLevel[c] - d);
        }
    }
}

}  // namespace halvora::engine::stacking
