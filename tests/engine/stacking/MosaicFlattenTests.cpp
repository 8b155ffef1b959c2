// Panel flattening: the built-in gradient fit, the outside program's model and the rules that
// apply a model to a panel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/Error.h"
#include "engine/stacking/mosaic/MosaicStitcher.h"

using namespace halvora::engine;
using namespace halvora::engine::stacking;

namespace {

constexpr int W = 128, H = 96;

// A flat sky of 1000 with noise and a few stars, plus a linear ramp.
PlaneSet Sky(float rampX, float rampY) {
    PlaneSet planes{std::vector<float>(W * H)};
    uint32_t seed = 42;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const float noise = (float(seed >> 8) / float(1 << 24) - 0.5f) * 10;
            planes[0][y * W + x] = 1000 + rampX * (x / float(W - 1) - 0.5f) + rampY * (y / float(H - 1) - 0.5f) + noise;
        }
    for (int k = 0; k < 20; ++k) planes[0][(7 + 4 * k) * W + 5 + 6 * k] += 3000;
    return planes;
}

struct Recorder {
    GradientOptions seen;
    int calls = 0;
    PlaneSet model;
    bool fail = false;
    OutsideGradientTool Tool() {
        return [this](const PlaneSet& planes, int32_t, int32_t, const GradientOptions& options, const StatusCallback&,
                      std::stop_token) {
            seen = options;
            ++calls;
            if (fail) throw IoError("GraXpert gave back no gradient.");
            GradientResult r;
            r.Planes = planes;
            r.Model = model.empty() ? PlaneSet(planes.size(), std::vector<float>(planes[0].size(), 1000.0f)) : model;
            return r;
        };
    }
};

double Slope(const std::vector<float>& plane) {
    double left = 0, right = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < 16; ++x) {
            left += plane[y * W + x];
            right += plane[y * W + W - 1 - x];
        }
    return (right - left) / (16.0 * H);
}

}  // namespace

TEST(MosaicFlatten, BuiltInFitTakesOutARamp) {
    const PlaneSet planes = Sky(200, 0);
    EXPECT_GT(Slope(planes[0]), 150);
    MosaicOptions options;
    const auto out = MosaicStitcher::PreFlattenSourcePanel(planes, W, H, options, {}, {});
    EXPECT_LT(std::fabs(Slope(out[0])), 10);
    EXPECT_NEAR(out[0][50 * W + 60], planes[0][50 * W + 60] - 200 * (60 / float(W - 1) - 0.5f), 8);
    EXPECT_GT(out[0][7 * W + 5], 3500);  // stars stay
}

TEST(MosaicFlatten, DegreesAndSmoothingSentToTheOutsideProgram) {
    struct Case {
        GradientMethod method;
        int degree;
        int expected;
    };
    const Case cases[] = {{GradientMethod::SampleFree, 9, 6}, {GradientMethod::Ai, 9, 4},
                          {GradientMethod::Ai, 0, 1}, {GradientMethod::SampleFree, -3, 1},
                          {GradientMethod::SampleFree, 3, 3}};
    const PlaneSet planes = Sky(0, 0);
    for (const auto& c : cases) {
        Recorder rec;
        MosaicOptions o;
        o.PanelGradientMethod = c.method;
        o.PanelGradientDegree = c.degree;
        o.PanelGradientSmoothing = 1.7;
        o.PanelGradientLocal = true;
        MosaicStitcher::PreFlattenSourcePanel(planes, W, H, o, {}, {}, rec.Tool());
        EXPECT_EQ(rec.calls, 1);
        EXPECT_EQ(rec.seen.Degree, c.expected);
        EXPECT_EQ(rec.seen.Smoothing, 1.0);
        EXPECT_EQ(rec.seen.Method, c.method);
        EXPECT_TRUE(rec.seen.Local);
        EXPECT_FALSE(rec.seen.AutoSkipNebula);
        EXPECT_EQ(rec.seen.Smoothness, 1.0);
    }
    Recorder unused;
    MosaicOptions builtIn;
    MosaicStitcher::PreFlattenSourcePanel(planes, W, H, builtIn, {}, {}, unused.Tool());
    EXPECT_EQ(unused.calls, 0);
}

TEST(MosaicFlatten, AFailedOutsideRunFallsBackToTheBuiltInFitSilently) {
    const PlaneSet planes = Sky(200, 0);
    MosaicOptions builtIn;
    const PlaneSet expected = MosaicStitcher::PreFlattenSourcePanel(planes, W, H, builtIn, {}, {});
    // The program's own status line is all the user sees of it: the fall-back adds none.
    OutsideGradientTool failing = [](const PlaneSet&, int32_t, int32_t, const GradientOptions&,
                                     const StatusCallback& status, std::stop_token) -> GradientResult {
        status("Writing the picture\u2026");
        throw IoError("GraXpert gave back no gradient.");
    };
    OutsideGradientTool noModel = [](const PlaneSet& in, int32_t, int32_t, const GradientOptions&,
                                     const StatusCallback&, std::stop_token) {
        GradientResult r;
        r.Planes = in;
        return r;  // no model planes
    };
    for (const auto& [name, tool] : {std::pair{"failing", failing}, std::pair{"no model", noModel}}) {
        for (GradientMethod method : {GradientMethod::Ai, GradientMethod::SampleFree}) {
            MosaicOptions o;
            o.PanelGradientMethod = method;
            std::vector<std::string> lines;
            const auto out =
                MosaicStitcher::PreFlattenSourcePanel(planes, W, H, o, [&](const std::string& s) { lines.push_back(s); },
                                                      {}, tool);
            EXPECT_EQ(out, expected) << name;  // the built-in fit with the same degree did the work
            const std::vector<std::string> own =
                std::string(name) == "failing" ? std::vector<std::string>{"Writing the picture\u2026"}
                                               : std::vector<std::string>{};
            EXPECT_EQ(lines, own) << name;
        }
    }
    EXPECT_LT(std::fabs(Slope(expected[0])), 10);

    // Cancellation is no failure to fall back from.
    MosaicOptions o;
    o.PanelGradientMethod = GradientMethod::Ai;
    std::stop_source stop;
    stop.request_stop();
    OutsideGradientTool cancelled = [](const PlaneSet&, int32_t, int32_t, const GradientOptions&,
                                       const StatusCallback&, std::stop_token) -> GradientResult {
        throw CancelledError();
    };
    EXPECT_THROW(MosaicStitcher::PreFlattenSourcePanel(planes, W, H, o, {}, stop.get_token(), cancelled),
                 CancelledError);
}

TEST(MosaicFlatten, ModelApplicationCapsBumpsAndFloors) {
    // Flat data at 1000 with noise: σ from the quartiles is about 10·(0.25 − 0.05)/1.35·… small,
    // so the cap is 0.45 · M = 450 for a model of mean close to 1000.
    PlaneSet planes = Sky(0, 0);
    Recorder rec;
    rec.model = PlaneSet{std::vector<float>(W * H, 1000.0f)};
    rec.model[0][10 * W + 10] = 1000 + 10 * 450;  // a bump 10 caps above the mean
    MosaicOptions o;
    o.PanelGradientMethod = GradientMethod::SampleFree;
    auto out = MosaicStitcher::PreFlattenSourcePanel(planes, W, H, o, {}, {}, rec.Tool());
    const double taken = planes[0][10 * W + 10] - out[0][10 * W + 10];
    // At most 1.5 caps, and never below the soft floor; the mean of the model moved a little.
    EXPECT_LT(taken, 1.5 * 450 + 1);
    EXPECT_GT(out[0][10 * W + 10], 0);
    EXPECT_NEAR(out[0][20 * W + 20], planes[0][20 * W + 20], 1);

    // Division: a model value below 0.15 · M divides by 0.15 · M.
    rec.model[0][10 * W + 10] = 1;
    o.PanelGradientDivide = true;
    out = MosaicStitcher::PreFlattenSourcePanel(planes, W, H, o, {}, {}, rec.Tool());
    const double M = (1000.0 * (W * H - 1) + 1) / (W * H);
    EXPECT_NEAR(out[0][10 * W + 10], planes[0][10 * W + 10] * M / (0.15 * M), 1);

    // Missing data stay missing; a plane without 64 usable samples passes through.
    PlaneSet sparse{std::vector<float>(W * H, NAN)};
    for (int i = 0; i < 30; ++i) sparse[0][i * 50] = 5;
    out = MosaicStitcher::PreFlattenSourcePanel(sparse, W, H, o, {}, {}, rec.Tool());
    EXPECT_TRUE(std::isnan(out[0][1]));
    EXPECT_EQ(out[0][50], 5);
}

TEST(MosaicFlatten, NebulaAdvice) {
    // Clouds over most of the field with a few clear holes: the advice is to skip. (A raised but
    // smooth sky is no nebula: a plane fit takes it.)
    PlaneSet nebula = Sky(0, 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            nebula[0][y * W + x] += float(400 * std::max(0.0, std::sin(x * 0.2) * std::cos(y * 0.23) + 0.7));
    const auto advice = GradientFit::Assess(nebula, W, H);
    EXPECT_TRUE(advice.ShouldSkip);
    EXPECT_LT(advice.CleanSkyFraction, 0.5);
    const auto plain = GradientFit::Assess(Sky(20, 0), W, H);
    EXPECT_FALSE(plain.ShouldSkip);
    const PlaneSet tiny{std::vector<float>(20 * 20, 100.0f)};
    const auto few = GradientFit::Assess(tiny, 20, 20);
    EXPECT_FALSE(few.ShouldSkip);
    EXPECT_EQ(few.CleanSkyFraction, 1);
    EXPECT_THROW(GradientFit::Assess({std::vector<float>(10)}, W, H), ArgumentError);
}

// A panel mostly filled by nebula, with some clean sky, is flattened gently, with a fit of at most
// degree 2; dividing by the model goes its own way.
TEST(MosaicFlatten, NebulaPanelsAreFlattenedGently) {
    auto cloud = [](double cover) {
        PlaneSet planes = Sky(0, 0);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                planes[0][y * W + x] += float(400 * std::max(0.0, std::sin(x * 0.2) * std::cos(y * 0.23) + cover));
        return planes;
    };
    auto flatten = [](const PlaneSet& planes, int degree, bool divide) {
        MosaicOptions options;
        options.PanelGradientDegree = degree;
        options.PanelGradientDivide = divide;
        return MosaicStitcher::PreFlattenSourcePanel(planes, W, H, options, {}, {});
    };
    const PlaneSet partly = cloud(0.7);
    const auto partlyAdvice = GradientFit::Assess(partly, W, H);
    ASSERT_TRUE(partlyAdvice.ShouldSkip);
    ASSERT_GE(partlyAdvice.CleanSkyFraction, 0.08);
    EXPECT_EQ(flatten(partly, 4, false), flatten(partly, 2, false));
    EXPECT_NE(flatten(partly, 2, false), partly);
    EXPECT_NE(flatten(partly, 4, true), flatten(partly, 2, true));
    // On a clear panel the degree is the one asked for.
    const PlaneSet clear = Sky(60, 30);
    ASSERT_FALSE(GradientFit::Assess(clear, W, H).ShouldSkip);
    EXPECT_NE(flatten(clear, 4, false), flatten(clear, 2, false));
}
