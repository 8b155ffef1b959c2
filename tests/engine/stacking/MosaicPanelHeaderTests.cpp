// What a mosaic panel takes from its stack file's own cards: the well-covered box (read, accepted
// only when more than half the panel each way, clamped into the panel) and the colour gains that
// balance its planes onto the green plane's floor.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/stacking/FitsWriter.h"
#include "engine/stacking/mosaic/MosaicStitcher.h"

namespace fs = std::filesystem;
using namespace halvora::engine::stacking;

namespace {

constexpr int kPanelW = 80, kPanelH = 48;

fs::path PanelFolder() {
    static const fs::path dir = [] {
        const fs::path d = fs::temp_directory_path() / ("orvella-mosaic-panel-" + std::to_string(::getpid()));
        fs::remove_all(d);
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// Three planes whose values each run through 40 steps of 1 from `floor` (96 pixels a value), so
// that each plane's lower quartile is floor + 10.
std::vector<std::vector<float>> PanelRamps(const float floors[3]) {
    std::vector<std::vector<float>> planes(3, std::vector<float>(size_t(kPanelW) * kPanelH));
    for (size_t c = 0; c < 3; ++c)
        for (size_t i = 0; i < planes[c].size(); ++i) planes[c][i] = floors[c] + float(i % 40);
    return planes;
}

fs::path PanelFile(const std::string& name, const std::vector<std::vector<float>>& planes,
               const std::vector<FitsWriter::CardValue>& cards) {
    const fs::path path = PanelFolder() / (name + ".fits");
    FitsWriter::WritePlanes(path, planes, kPanelW, kPanelH, cards);
    return path;
}

}  // namespace

TEST(MosaicPanelHeader, TheCoveredBoxIsTakenOnlyWhenLargerThanHalfThePanel) {
    const float floors[3] = {10, 50, 5};
    struct Case {
        const char* Name;
        std::vector<FitsWriter::CardValue> Cards;
        bool Covered;
        int X0, Y0, X1, Y1;
    };
    const std::vector<Case> cases = {
        {"inside", {{"HVCOVX0", "3"}, {"HVCOVY0", "2"}, {"HVCOVX1", "70"}, {"HVCOVY1", "40"}}, true, 3, 2, 70, 40},
        {"clamped", {{"HVCOVX0", "-5"}, {"HVCOVY0", "1"}, {"HVCOVX1", "200"}, {"HVCOVY1", " +47 "}}, true, 0, 1, 79, 47},
        // 3 + 40 is not below 43: half the width or less is no covered box.
        {"half wide", {{"HVCOVX0", "3"}, {"HVCOVY0", "2"}, {"HVCOVX1", "43"}, {"HVCOVY1", "40"}}, false, 0, 0, 0, 0},
        {"half high", {{"HVCOVX0", "3"}, {"HVCOVY0", "2"}, {"HVCOVX1", "70"}, {"HVCOVY1", "26"}}, false, 0, 0, 0, 0},
        {"one missing", {{"HVCOVX0", "3"}, {"HVCOVY0", "2"}, {"HVCOVX1", "70"}}, false, 0, 0, 0, 0},
        {"not a number", {{"HVCOVX0", "3"}, {"HVCOVY0", "2.5"}, {"HVCOVX1", "70"}, {"HVCOVY1", "40"}}, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto panel = MosaicStitcher::LoadPanelFromFile(PanelFile("box", PanelRamps(floors), c.Cards), {}, "");
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->HasCoverage, c.Covered);
        if (!c.Covered) continue;
        EXPECT_EQ(panel->CoverageX0, c.X0);
        EXPECT_EQ(panel->CoverageY0, c.Y0);
        EXPECT_EQ(panel->CoverageX1, c.X1);
        EXPECT_EQ(panel->CoverageY1, c.Y1);
    }
}

TEST(MosaicPanelHeader, GainsBalanceTheColoursOntoTheGreenFloor) {
    // Floors (lower quartiles) 20, 60 and 15. Each finite value v of plane c becomes
    // (v - floor c) x gain c + 60; a missing or unusable gain counts as 1, and without any gain
    // card, or with one plane, the planes are left as they are.
    const float floors[3] = {10, 50, 5};
    const double levels[3] = {20, 60, 15};
    struct Case {
        const char* Name;
        std::vector<FitsWriter::CardValue> Cards;
        bool Balanced;
        double Gains[3];
    };
    const std::vector<Case> cases = {
        {"red only", {{"HVGAINR", "1.2"}}, true, {1.2, 1, 1}},
        {"all three", {{"HVGAINR", "1.5"}, {"HVGAING", "0.5"}, {"HVGAINB", "2"}}, true, {1.5, 0.5, 2}},
        {"unusable", {{"HVGAINR", "-2"}, {"HVGAINB", "none"}}, true, {1, 1, 1}},
        {"no gain cards", {{"OBJECT", "M 31"}}, false, {1, 1, 1}},
    };
    const auto planes = PanelRamps(floors);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const PlaneSet balanced = MosaicStitcher::ReadBalancedPlanes(PanelFile("gains", planes, c.Cards));
        ASSERT_EQ(balanced.size(), 3u);
        for (size_t p = 0; p < 3; ++p)
            for (size_t i : {size_t(0), size_t(17), size_t(kPanelW) * kPanelH - 1}) {
                const double v = planes[p][i];
                const double expected = c.Balanced ? (v - levels[p]) * c.Gains[p] + levels[1] : v;
                EXPECT_NEAR(balanced[p][i], expected, 1e-4) << p << " " << i;
            }
    }
    // One plane: the gains do not apply.
    const std::vector<std::vector<float>> mono{planes[0]};
    const PlaneSet alone = MosaicStitcher::ReadBalancedPlanes(PanelFile("mono", mono, {{"HVGAINR", "3"}}));
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone[0][17], planes[0][17]);
}
