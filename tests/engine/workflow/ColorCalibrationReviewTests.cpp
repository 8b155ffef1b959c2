// The colour calibration review against the colour star field: plate-solved with a star database
// built from the field's catalogue reply, the catalogue served by a loopback stand-in of the
// catalogue service. The only file of this program that includes cpp-httplib.
#include "support/LoopbackCatalogue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "StepTestSupport.h"
#include "catalog/PlateSolving.h"
#include "core/AtomicFile.h"
#include "engine/edit/colour/SpccCalibration.h"
#include "engine/edit/colour/StarColorCalibration.h"
#include "solve/StarDatabaseBuilder.h"
#include "workflow/ColorCalibrationReview.h"
#include "workflow/ToolSteps.h"

using namespace orvella::test::workflow;
namespace Reviews = halvora::engine::workflow::Reviews;
namespace recipes = halvora::engine::workflow::WorkflowRecipes;
namespace edit = halvora::engine::edit;
namespace solve = halvora::engine::solve;
using namespace std::chrono_literals;

namespace {

// The field the fixture script draws by default, with its planted gains.
constexpr int32_t kW = 1200, kH = 800;
constexpr double kRedGain = 1.2, kBlueGain = 0.85;

const FixtureFolder& Field() {
    static const FixtureFolder folder("colour_starfield.py", "");
    return folder;
}

PlaneList FieldPlanes() {
    const size_t n = static_cast<size_t>(kW) * kH;
    return {Field().Plane("r.f32", n), Field().Plane("g.f32", n), Field().Plane("b.f32", n)};
}

// One catalogue mirror on the loopback interface answering every cone with the field's reply.
class Catalogue {
public:
    Catalogue() : reply_(core::ReadWholeFile(Field().Path() / "gaia.tsv")), server_(reply_, folder_.Path() / "gaia-cache") {}
    int Requests() const { return server_.Requests(); }
    const std::string& Reply() const { return reply_; }

private:
    TempFolder folder_;
    std::string reply_;
    orvella::testsupport::LoopbackCatalogue server_;
};

// A star database of the catalogue's stars, loaded for one test.
class LoadedDatabase {
public:
    explicit LoadedDatabase(const std::string& reply) {
        std::vector<solve::CatalogueStar> sky;
        for (const auto& s : edit::SpccCalibration::ParseVizieRTsv(reply)) sky.push_back({s.RaDeg, s.DecDeg, s.GMag});
        solve::StarDatabaseBuildOptions options;
        options.BandFovDeg = {1.2};
        const fs::path file = folder_.Path() / "starsolve.ovdb";
        solve::WriteStarDatabase(file, solve::BuildStarDatabase(sky, options));
        if (!solve::PlateSolving::LoadFile(file)) throw std::runtime_error("the star database did not load");
    }
    ~LoadedDatabase() { solve::PlateSolving::Close(); }

private:
    TempFolder folder_;
};

edit::LayerPlanes LayerOf(const PlaneList& planes) {
    edit::LayerPlanes layer;
    for (const auto& plane : planes) layer.push_back(std::make_shared<edit::Plane>(plane));
    return layer;
}

// "Red ×1.234, Blue ×0.876" at the end of a description.
std::pair<double, double> GainsOf(const std::string& text) {
    std::smatch match;
    if (!std::regex_search(text, match, std::regex("Red ×([0-9.]+), Blue ×([0-9.]+)$"))) return {0, 0};
    return {std::stod(match[1]), std::stod(match[2])};
}

class ColourReview : public ::testing::Test {
protected:
    TempFolder Folder;
    PictureRef In() { return Written(Folder.Path(), "RGB picture", FieldPlanes(), kW, kH); }
};

TEST_F(ColourReview, CatalogueFitWithASolvedPictureAndTheLocusOtherwise) {
    Catalogue catalogue;
    LoadedDatabase database(catalogue.Reply());
    const WorkNode step = recipes::ColorCalibrate("color_cal", "Calibrate colour", {"stars", "main"}, false);
    const auto review = step.Review->Make({{"in", In()}}, {});
    EXPECT_EQ(catalogue.Requests(), 1);
    EXPECT_TRUE(review->Live());
    EXPECT_EQ(review->Description(), "The whole picture at reduced size (1200 × 800).");

    const auto pictures = review->RenderAsync(step.Options, {}, {});
    const std::string text = review->Description();
    std::smatch match;
    ASSERT_TRUE(std::regex_match(text, match,
                                 std::regex("SPCC \\(Gaia DR3 Spectrophotometric\\): ([0-9]+) Gaia DR3 stars \\(scatter "
                                            "[0-9]+\\.[0-9]%\\) · Red ×[0-9]\\.[0-9]{3}, Blue ×[0-9]\\.[0-9]{3}")))
        << text;
    EXPECT_GE(std::stoi(match[1]), 12);
    const auto [red, blue] = GainsOf(text);
    EXPECT_NEAR(red, kRedGain, 0.015);
    EXPECT_NEAR(blue, kBlueGain, 0.015);
    ASSERT_TRUE(pictures.After && pictures.Before);
    EXPECT_NE(pictures.After->Bgra, pictures.Before->Bgra);

    // The locus mode never uses the catalogue; the count is every measured star.
    edit::SpccOptions locus;
    locus.Mode = edit::ColorCalibrationMode::StellarLocus;
    review->RenderAsync(WorkOptions(locus), {}, {});
    const auto measured = edit::StarColorCalibration::MeasureStarList(
        edit::EditLayer(LayerOf(FieldPlanes()), kW, kH, 1600, false), {}, 0, 0);
    ASSERT_TRUE(measured);
    EXPECT_TRUE(std::regex_match(review->Description(),
                                 std::regex("Stellar Locus: " + std::to_string(measured->size()) +
                                            " stars · Red ×[0-9]\\.[0-9]{3}, Blue ×[0-9]\\.[0-9]{3}")))
        << review->Description();
    EXPECT_EQ(catalogue.Requests(), 1);  // fetched once, when the review was made
}

TEST_F(ColourReview, WithoutAStarDatabaseTheLocusIsUsed) {
    Catalogue catalogue;
    const auto review = Reviews::ColorCalibrationReviewAsync({{"in", In()}}, {});
    review->RenderAsync(WorkOptions(edit::SpccOptions{}), {}, {});
    const std::string text = review->Description();
    // The chosen mode wanted the catalogue; the locus is used silently, only the text's form shows it.
    EXPECT_TRUE(std::regex_match(text, std::regex("Stellar Locus: [0-9]+ stars · Red ×[0-9]\\.[0-9]{3}, Blue ×[0-9]\\.[0-9]{3}")))
        << text;
    EXPECT_EQ(catalogue.Requests(), 0);
}

TEST_F(ColourReview, NineteenStarsAreTooFewAndTwentyAreEnough) {
    const PlaneList planes = FieldPlanes();
    const auto measured = edit::StarColorCalibration::MeasureStarList(
        edit::EditLayer(LayerOf(planes), kW, kH, 1600, false), {}, 0, 0);
    ASSERT_TRUE(measured && measured->size() >= 20);
    for (size_t count : {19u, 20u}) {
        Reviews::ColorCalibrationReview::Gathered gathered;
        gathered.Samples = std::vector<edit::StarColorSample>(measured->begin(), measured->begin() + count);
        Reviews::ColorCalibrationReview review(planes, kW, kH, gathered);
        const auto pictures = review.RenderAsync(WorkOptions(edit::SpccOptions{}), {}, {});
        if (count == 19) {
            EXPECT_EQ(review.Description(), "Too few unsaturated stars in the picture to calibrate star colors.");
            EXPECT_EQ(pictures.After, pictures.Before);
        } else {
            EXPECT_EQ(review.Description().rfind("Stellar Locus: 20 stars · Red ×", 0), 0u) << review.Description();
            EXPECT_NE(pictures.After, pictures.Before);
        }
    }
}

TEST(ColourReviewSky, SimpleSkyIsTheLowQuartileOfTheSamplesWithData) {
    std::vector<float> plane;
    for (int v = 1; v <= 100; ++v) plane.push_back(static_cast<float>(v));
    plane.push_back(0);
    plane.push_back(-5);
    plane.push_back(std::numeric_limits<float>::quiet_NaN());
    std::shuffle(plane.begin(), plane.end(), std::mt19937(2));
    // 100 values kept: the one at index 25.
    EXPECT_EQ(Reviews::ColorCalibrationReview::SimpleSky(plane), 26);
    EXPECT_EQ(Reviews::ColorCalibrationReview::SimpleSky(std::vector<float>(10, 0.0f)), 0);
    // A large plane is sampled every count / 50000 samples.
    std::vector<float> large(200000);
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<float>(i % 4 == 0 ? 1 : 100);
    EXPECT_EQ(Reviews::ColorCalibrationReview::SimpleSky(large), 1);
}

TEST(ColourReviewSky, RedAndBlueMoveAboutTheirSkyOntoGreens) {
    // Skies 0.2, 0.1 and 0.4 (the low quartile of each plane), one brighter sample and one pixel
    // no frame covered.
    const size_t n = 400;
    const float skies[3] = {0.2f, 0.1f, 0.4f};
    edit::LayerPlanes planes;
    for (float sky : skies) planes.push_back(std::make_shared<edit::Plane>(n, sky));
    for (auto& plane : planes) {
        for (size_t i = 300; i < n; ++i) (*plane)[i] += 0.5f;  // the brighter quarter keeps the quartile at the sky
        (*plane)[7] = 0;
    }
    (*planes[0])[3] = 0.6f;
    (*planes[2])[3] = 0.5f;
    for (bool neutralize : {true, false}) {
        const PlaneList after = Reviews::ColorCalibrationReview::Recoloured(planes, 2.0, 0.5, neutralize);
        ASSERT_EQ(after.size(), 3u);
        EXPECT_EQ(after[1], *planes[1]);
        const float redSky = neutralize ? 0.1f : 0.2f, blueSky = neutralize ? 0.1f : 0.4f;
        EXPECT_FLOAT_EQ(after[0][0], redSky);
        EXPECT_FLOAT_EQ(after[2][0], blueSky);
        EXPECT_FLOAT_EQ(after[0][3], redSky + (0.6f - 0.2f) * 2.0f);
        EXPECT_FLOAT_EQ(after[2][3], blueSky + (0.5f - 0.4f) * 0.5f);
        for (const auto& plane : after) EXPECT_EQ(plane[7], 0.0f);
    }
}

}  // namespace
