#pragma once
// The colour calibration step's review: measures the stars, plate-solves the picture and fetches
// the catalogue stars of the field once, then refits the red and blue gains and recolours a
// reduced copy at every render. Its description says which fit was made, on how many stars, and
// the two gains.
#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/edit/colour/SpccCalibration.h"
#include "workflow/StepReviews.h"

namespace halvora::engine::workflow::Reviews {

class ColorCalibrationReview final : public ReviewSession {
public:
    // What the maker gathers once.
    struct Gathered {
        std::optional<std::vector<edit::StarColorSample>> Samples;
        std::optional<solve::PlateSolution> Solution;
        std::vector<edit::GaiaCatalogStar> Catalogue;
        bool DatabaseLoaded = false;  // the plate solver's star database, when gathered
    };

    // planes: the three full-size colour planes; the reduced copy and the before picture are made here.
    ColorCalibrationReview(const PlaneList& planes, int32_t width, int32_t height, Gathered gathered);

    bool Live() const override { return true; }
    std::string Description() const override;
    ReviewPictures RenderAsync(const WorkOptions& options, const Progress& progress,
                               std::stop_token cancellation) override;

    // A quick sky level: the low quartile of a sample of the finite positive values, 0 with none.
    static double SimpleSky(std::span<const float> plane);
    // Red and blue scaled by their gains about their own sky, which lands on green's sky when
    // neutralize is set; pixels that are 0 in all three planes stay 0. Green is copied.
    static PlaneList Recoloured(const edit::LayerPlanes& planes, double redGain, double blueGain, bool neutralize);
    // The same with the planes' SimpleSky levels already measured.
    static PlaneList Recoloured(const edit::LayerPlanes& planes, const std::array<double, 3>& skies, double redGain,
                                double blueGain, bool neutralize);

private:
    edit::LayerPtr reduced_;
    std::array<double, 3> skies_{};  // SimpleSky of each reduced plane: the same at every render
    Gathered gathered_;
    std::shared_ptr<const PreviewImage> before_;
    Stretch::Curve fit_;
    int32_t fullWidth_ = 0;
    int32_t fullHeight_ = 0;
    mutable std::mutex descriptionLock_;
    std::string description_;
};

}  // namespace halvora::engine::workflow::Reviews
