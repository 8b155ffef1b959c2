/*
 * Runs one stacking job from calibration masters to written file. RunStackJob loads the masters,
 * stacks the frames, takes the header details from the reference frame, writes the output and then
 * renders an optional preview. StackFileDetails gathers those details, and FramesOfFiles builds
 * frame records from file headers alone. Cancelling or having no frames ends the job with an
 * exception, not an outcome.
 */
#include "app/stacking/StackJob.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <span>
#include <unordered_set>

#include "core/Error.h"
#include "core/Invariant.h"
#include "core/Text.h"
#include "frames/FitsReader.h"
#include "measure/FrameAnalyzer.h"
#include "solve/PlateSolution.h"
#include "engine/stacking/FitsWriter.h"
#include "engine/stacking/StackPreview.h"

namespace halvora::app {

namespace fs = std::filesystem;
using namespace engine::stacking;

namespace {

// A missing value and a blank one both come back as empty text, so callers need no separate check.
std::string Trimmed(const std::optional<std::string>& text) {
    return text ? std::string(engine::core::Trim(*text)) : std::string();
}

// An exposure as headers write it, thousands separators allowed ("1,234.5").
std::optional<double> Seconds(const std::optional<std::string>& text) {
    std::string plain;
    for (char c : Trimmed(text))
        if (c != ',') plain += c;
    auto value = engine::core::ParseDouble(plain);
    // One infinite or NaN exposure would spoil the whole total it is added to, so it counts as no
    // value.
    if (value && !std::isfinite(*value)) value.reset();
    return value;
}

}  // namespace

// Text cards, header and WCS come from the reference frame alone; only the exposure is summed over
// the frames.
StackedFileDetails StackFileDetails(const StackResult& result, const engine::FrameResult& reference,
                                    const std::vector<engine::FrameResult>& frames) {
    StackedFileDetails details;
    details.Object = Trimmed(reference.Object);
    details.Filter = Trimmed(reference.Filter);
    details.Instrument = Trimmed(reference.Instrument);
    details.DateObs = Trimmed(reference.DateObs);
    if (!reference.Header.Empty()) details.FrameHeader = reference.Header;
    std::unordered_set<std::string> used;
    // Frames are matched by exact path text, so result and frame list must spell paths alike. With
    // four 300 s frames and one left out by the stacker, the total is 900 s.
    for (const auto& info : result.Frames)
        if (info.Used) used.insert(info.Path);
    for (const auto& frame : frames)
        if (used.contains(frame.Path))
            if (auto seconds = Seconds(frame.ExpTime)) details.TotalExposure += *seconds;
    // The stack's pixels may be binned relative to the reference frame, so the WCS cards are made
    // for the result's bin factor.
    if (reference.Plate && reference.Plate->HasWcs())
        details.WcsCards = reference.Plate->ToFitsWcsCards(StackedFile::BinFactor(result));
    return details;
}

std::vector<engine::FrameResult> FramesOfFiles(const std::vector<fs::path>& paths) {
    std::vector<engine::FrameResult> frames;
    frames.reserve(paths.size());
    // Records keep the order of the paths, so an index into one list fits the other. An exception
    // from a single file ends the whole call.
    for (const auto& path : paths)
        frames.push_back(engine::FrameAnalyzer::Describe(engine::FitsReader::ReadHeaderOnly(path), path.string()));
    return frames;
}

StackJobOutcome RunStackJob(const StackJobInput& input, const StackJobSinks& sinks, std::stop_token cancel) {
    const auto start = std::chrono::steady_clock::now();
    if (input.Frames.empty()) throw engine::ArgumentError("There are no frames to stack.");
    StackJobOutcome outcome;
    // A copy, because the per-night masters are put into it below while the caller's input stays
    // unchanged.
    StackOptions options = input.Options;
    // Masters: each distinct night set once, else the one chosen set.
    std::optional<CalibrationMasters> single;
    // The per-night loader takes precedence: when it is set, input.Masters is not looked at.
    if (input.LoadFrameMasters) {
        auto loaded = input.LoadFrameMasters();
        for (const auto& m : loaded) {
            // The flags add up over the nights: a flat in one night out of three is enough for
            // HasFlat. Entries are dereferenced unchecked, so the loader must not return null
            // ones.
            outcome.HasDark |= m->HasDark;
            outcome.HasBias |= m->HasBias;
            outcome.HasFlat |= m->Flat.has_value();
            outcome.HasDarkFlat |= m->HasDarkFlat;
        }
        // Moved only after the loop, which still reads the list.
        options.FrameMasters = std::move(loaded);
        outcome.PerNight = true;
    } else if (input.Masters.Any()) {
        const StackJobMasters& m = input.Masters;
        single = CalibrationMasters::Load(m.Dark, m.Bias, m.Flat, options.LightExposure, m.DarkFlat);
        outcome.HasDark = single->HasDark;
        outcome.HasBias = single->HasBias;
        outcome.HasFlat = single->Flat.has_value();
        outcome.HasDarkFlat = single->HasDarkFlat;
    }

    std::vector<fs::path> paths;
    paths.reserve(input.Frames.size());
    for (const auto& frame : input.Frames) paths.emplace_back(frame.Path);
    // Without a single set the stacker gets a null pointer, also in the per-night case, where the
    // masters travel in options.
    StackResult result = FrameStacker::Stack(paths, single ? &*single : nullptr, &options, sinks.Progress, cancel,
                                             sinks.Step, sinks.Rejection);
    // Checked before any file work, so a result from a stopped run is neither written nor
    // returned.
    if (cancel.stop_requested()) throw engine::CancelledError();

    // Keeps the index inside the list: with five frames, -1 becomes 0 and 9 becomes 4. The list is
    // not empty here, so the upper bound is at least 0.
    const size_t referenceIndex = size_t(std::clamp<int64_t>(options.ReferenceIndex, 0, int64_t(input.Frames.size()) - 1));
    // Copied, since a header may be filled in below and the input is const.
    engine::FrameResult reference = input.Frames[referenceIndex];
    if (reference.Header.Empty()) {
        // Rows restored from the scan cache keep no header: the optics cards come from the file.
        try {
            reference.Header = engine::FitsReader::ReadHeaderOnly(reference.Path).Header;
        } catch (const std::exception&) {
            // The header only adds cards; a frame that no longer reads gives none.
        }
    }
    // The writer puts the file in place only when complete: a cancel until then still writes nothing.
    StackedFile::Write(input.Output, result, StackFileDetails(result, reference, input.Frames), cancel);

    if (input.PreviewSide > 0) {
        // These spans only view the planes in result, so the preview has to be rendered before
        // result is moved into the outcome.
        const std::vector<std::span<const float>> planes(result.Planes.begin(), result.Planes.end());
        outcome.Preview = StackPreview::Render(planes, result.Width, result.Height, result.ChannelGains,
                                               result.PlaneSky, input.PreviewSide, 0);
    }
    outcome.Result = std::move(result);
    // Covers the whole job, including loading masters, writing the file and rendering the preview.
    outcome.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return outcome;
}

}  // namespace halvora::app
