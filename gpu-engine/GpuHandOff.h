#pragma once
// The bridge between the processor stacker and the GPU engine: whether a GPU is there and what it
// is called, whether a set of frames suits the engine, and the run itself under a process-wide
// lock (so GPU runs never overlap), with the processor's options and masters converted in and the
// result converted back. InstallGpuHandOff offers this path to FrameStacker::Stack.
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include "gpu-engine/GpuFrameStacker.h"
#include "engine/stacking/FrameStacker.h"

namespace halvora::engine::gpu {

// Installs the GPU path into FrameStacker. `context` null means the process-wide shared context,
// created on first need; a context given here must outlive every stack.
void InstallGpuHandOff(GpuDeviceContext* context = nullptr);

// "<name> (<memory / 1048576> MB)".
std::string GpuDeviceNameOf(const GpuDeviceContext& context);

// Every path a FITS file (.fits, .fit, .fts in any case) and no camera raw file; the first frame's
// header BITPIX 16 or -32 with an even pixel count; no frame with more than one image plane. Any
// failure reading the first header gives false. Other per-frame faults (an unreadable later frame,
// another BITPIX) are left to the run, which refuses that frame and goes on.
bool CanStackOnGpu(std::span<const std::filesystem::path> paths);

// The processor's phase name for a GPU progress phase.
std::string StackPhaseOf(const std::string& gpuPhase);

GpuStackOptions ConvertOptions(const stacking::StackOptions& options);
// The GPU run's result as the processor path gives it: the same record, with FullResolution set
// for colour planes debayered at full resolution.
stacking::StackResult ConvertResult(StackResult result, bool fullResolution);

// The lock every GPU run holds from start to end.
std::mutex& GpuRunLock();

// One GPU run on `context`, holding the run lock; progress and build-up snapshots are delivered on
// the calling thread, in order. `stacker` (optional) lets tests lower the slab budgets.
stacking::StackResult StackOnGpu(GpuDeviceContext& context, std::span<const std::filesystem::path> paths,
                                 const stacking::CalibrationMasters* masters, const stacking::StackOptions& options,
                                 const stacking::FrameStacker::ProgressSink& progress, std::stop_token cancel,
                                 const stacking::FrameStacker::StepSink& onStep = {},
                                 GpuFrameStacker* stacker = nullptr);

}  // namespace halvora::engine::gpu
