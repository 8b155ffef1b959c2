/*
 * Routes a gradient removal either to the installed outside tool or to the built-in sky fit, and
 * gives the options a printed form and a hash built from their values.
 */
#include "engine/edit/Gradients.h"

#include "core/Error.h"
#include "core/InvalidOperationError.h"
#include "engine/edit/PrintedForm.h"
#include "engine/edit/ValueHash.h"
#include "engine/stacking/mosaic/MosaicOptions.h"
#include "engine/stacking/mosaic/MosaicStitcher.h"

namespace halvora::engine::edit {

std::string ToString(const GradientOptions& o) {
    return PrintedForm("GradientOptions")
        .Add("Method", stacking::ToString(o.Method))
        .Flag("Divide", o.Divide)
        .Number("Smoothing", o.Smoothing)
        .Add("Degree", std::to_string(o.Degree))
        .Number("Smoothness", o.Smoothness)
        .Flag("Local", o.Local)
        .Flag("AutoSkipNebula", o.AutoSkipNebula)
        .Flag("UsesGraXpert", o.UsesGraXpert())
        .Finish();
}

// UsesGraXpert is printed by ToString but not mixed in here: it is a call on the options, not a
// stored value of its own.
size_t Hash(const GradientOptions& o) {
    size_t seed = 0;
    HashCombine(seed, size_t(o.Method));
    HashCombine(seed, o.Divide);
    HashCombine(seed, HashDouble(o.Smoothing));
    HashCombine(seed, std::hash<int32_t>{}(o.Degree));
    HashCombine(seed, HashDouble(o.Smoothness));
    HashCombine(seed, o.Local);
    HashCombine(seed, o.AutoSkipNebula);
    return seed;
}

GradientResult Gradients::Remove(const stacking::PlaneSet& planes, int32_t width, int32_t height,
                                 const GradientOptions& options, const Progress& progress, std::stop_token stop) {
    if (options.UsesGraXpert()) {
        const auto tool = stacking::MosaicStitcher::InstalledOutsideGradientTool();
        // An empty tool means none is installed; this throws rather than falling back to the
        // built-in fit.
        if (!tool) throw InvalidOperationError("GraXpert was not found. Choose it in Settings.");
        return tool(planes, width, height, options, progress, stop);
    }
    if (progress) progress("Fitting the sky…");
    // A stop requested before the fit starts ends here, after the one progress message this path
    // sends itself.
    if (stop.stop_requested()) throw CancelledError();
    // Of the options, only Degree, Local and Divide reach the fit; the closing true is fixed,
    // whatever AutoSkipNebula holds.
    return GradientFit::Remove(planes, width, height, options.Degree, options.Local, options.Divide, stop, true);
}

}  // namespace halvora::engine::edit
