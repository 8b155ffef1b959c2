#pragma once
// The one entry through which the editor and the workflows remove a gradient: the built-in fit,
// or the installed outside tool (GraXpert) when the options ask for it.
#include <functional>
#include <stop_token>
#include <string>

#include "engine/stacking/mosaic/GradientFit.h"

namespace halvora::engine::edit {

using stacking::GradientAdvice;
using stacking::GradientFit;
using stacking::GradientMethod;
using stacking::GradientOptions;
using stacking::GradientResult;

// "GradientOptions { Method = BuiltIn, Divide = False, … }" in the current culture.
std::string ToString(const GradientOptions& options);
size_t Hash(const GradientOptions& options);

class Gradients {
public:
    using Progress = std::function<void(const std::string&)>;

    // Runs on the calling thread (callers put it on a background task); the planes are not
    // changed. Built-in: the sky fit with the nebula guard on. GraXpert: the tool installed for
    // the mosaic stitcher and the editor alike; InvalidOperationError when none is installed.
    static GradientResult Remove(const stacking::PlaneSet& planes, int32_t width, int32_t height,
                                 const GradientOptions& options, const Progress& progress = {},
                                 std::stop_token stop = {});
};

}  // namespace halvora::engine::edit
