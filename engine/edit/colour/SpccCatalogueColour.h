#pragma once
// The stacking engine's catalogue colour balance, done by the Gaia DR3 calibration: solving a
// stacked picture with the loaded star database, fetching the cone and fitting the gains. The
// stacking engine knows only its interface; start-up (or a tool) hands it the factory.
#include <memory>
#include <stop_token>

#include "engine/edit/colour/SpccCalibration.h"
#include "engine/stacking/StackFiles.h"

namespace halvora::engine::edit {

class SpccCatalogueColour final : public stacking::CatalogueColour {
public:
    explicit SpccCatalogueColour(SpccOptions options, std::stop_token stop = {});

    std::optional<solve::PlateSolution> SolvePicture(std::span<const float> green, int32_t width,
                                                     int32_t height) override;
    std::optional<Fit> FitCone(const std::vector<StarSample>& stars, const solve::PlateSolution& solution,
                               double raDeg, double decDeg, double radiusDeg, int32_t width, int32_t height) override;

    const SpccOptions& Options() const { return options_; }

    // Makes one for a stack's header, with the options the header suggests; `stop` cancels the
    // catalogue query.
    static stacking::StackFiles::CatalogueFactory Factory(std::stop_token stop = {});

private:
    SpccOptions options_;
    std::stop_token stop_;
};

}  // namespace halvora::engine::edit
