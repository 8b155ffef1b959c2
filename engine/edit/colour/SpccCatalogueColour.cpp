/*
 * Lets the stacking engine use the editor's catalogue colour calibration through the
 * stacking::CatalogueColour interface. The factory builds an object with options detected from a
 * picture's header; SolvePicture finds where the picture lies on the sky, and FitCone fetches the
 * stars there and fits the gains.
 */
#include "engine/edit/colour/SpccCatalogueColour.h"

#include "catalog/PlateSolving.h"

namespace halvora::engine::edit {

SpccCatalogueColour::SpccCatalogueColour(SpccOptions options, std::stop_token stop)
    : options_(options), stop_(std::move(stop)) {}

std::optional<solve::PlateSolution> SpccCatalogueColour::SolvePicture(std::span<const float> green, int32_t width,
                                                                      int32_t height) {
    // The solver takes a list of planes, so the green span is copied into a list of one.
    return solve::PlateSolving::SolvePicture({std::vector<float>(green.begin(), green.end())}, width, height);
}

std::optional<stacking::CatalogueColour::Fit> SpccCatalogueColour::FitCone(const std::vector<StarSample>& stars,
                                                                           const solve::PlateSolution& solution,
                                                                           double raDeg, double decDeg,
                                                                           double radiusDeg, int32_t width,
                                                                           int32_t height) {
    const std::vector<GaiaCatalogStar> catalogue = SpccCalibration::FetchGaiaCone(raDeg, decDeg, radiusDeg, stop_);
    // No value means too few catalogue stars to try a fit, unlike a returned Fit whose Success is
    // false.
    if (catalogue.size() < 8) return std::nullopt;
    const CatalogGainFit fit = SpccCalibration::FitCatalogGains(stars, solution, catalogue, width, height, options_);
    Fit result;
    result.Success = fit.Success;
    result.Matched = fit.Matches ? int32_t(fit.Matches->size()) : 0;
    // A failed fit gives gains of 1, which change nothing when multiplied in; Matched is still
    // reported.
    result.RedGain = fit.Success ? fit.RedGain : 1;
    result.BlueGain = fit.Success ? fit.BlueGain : 1;
    return result;
}

stacking::StackFiles::CatalogueFactory SpccCatalogueColour::Factory(std::stop_token stop) {
    return [stop](const HeaderMap& header) -> std::unique_ptr<stacking::CatalogueColour> {
        return std::make_unique<SpccCatalogueColour>(SpccOptions::AutoDetect(&header, false), stop);
    };
}

}  // namespace halvora::engine::edit
