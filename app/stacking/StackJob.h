#pragma once
// One stacking run without a window: the masters loaded, the frames stacked, the stack written with
// the engine's stacked-file cards and, when asked, its preview rendered. The main window's run and
// `orvella-bench stack` both go through here, so the same frames and options give the same file.
// Runs on the calling thread; progress, build-up steps and rejections go to the sinks from the
// stacking workers.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "frames/FitsImage.h"
#include "measure/FrameResult.h"
#include "engine/stacking/CalibrationMasters.h"
#include "engine/stacking/FrameStacker.h"
#include "engine/stacking/StackedFile.h"

namespace halvora::app {

// The master files of one set; an empty path is no master of that kind.
struct StackJobMasters {
    std::filesystem::path Dark, Bias, Flat, DarkFlat;
    bool Any() const { return !Dark.empty() || !Bias.empty() || !Flat.empty() || !DarkFlat.empty(); }
};

struct StackJobInput {
    // The frames in stacking order with what their headers say; the reference's plate solution, when
    // it has one, gives the stack its WCS cards.
    std::vector<engine::FrameResult> Frames;
    // ReferenceIndex picks the reference among Frames; LightExposure scales the dark.
    engine::stacking::StackOptions Options;
    StackJobMasters Masters;
    // A master set per frame (the nights of a multi-night stack), loaded on the worker; when given,
    // Masters is not used.
    std::function<std::vector<std::shared_ptr<const engine::stacking::CalibrationMasters>>()> LoadFrameMasters;
    std::filesystem::path Output;
    // The longest side of the preview to render; 0: none.
    int PreviewSide = 0;
};

struct StackJobSinks {
    engine::stacking::FrameStacker::ProgressSink Progress;
    engine::stacking::FrameStacker::StepSink Step;
    engine::stacking::FrameStacker::RejectionSink Rejection;
};

struct StackJobOutcome {
    // The run's result as written: planes, frames, skies, layout and notes.
    engine::stacking::StackResult Result;
    engine::PreviewImage Preview;
    bool HasDark = false, HasBias = false, HasFlat = false, HasDarkFlat = false, PerNight = false;
    double Seconds = 0;
};

// What the stack file says besides its pixels: the reference frame's object, filter, instrument,
// date and optics header, the summed exposure of the frames the stack used ("1,234.5" read as
// 1234.5; an exposure that does not parse counts 0) and the reference's WCS for the stack's binning.
engine::stacking::StackedFileDetails StackFileDetails(const engine::stacking::StackResult& result,
                                                      const engine::FrameResult& reference,
                                                      const std::vector<engine::FrameResult>& frames);

// The frames of `paths` as their headers describe them, for a run that has no scan behind it.
// Throws the reader's error for a file that cannot be read.
std::vector<engine::FrameResult> FramesOfFiles(const std::vector<std::filesystem::path>& paths);

// Stacks, then writes Output (atomically: a cancelled or failed run leaves no file and an older
// one at Output as it was). Throws CancelledError once `cancel` is requested before the file is
// written, and what the masters, the engine or the writer threw.
StackJobOutcome RunStackJob(const StackJobInput& input, const StackJobSinks& sinks, std::stop_token cancel);

}  // namespace halvora::app
