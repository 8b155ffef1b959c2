// Built-in sharpening on starfield.py fields of known FWHM and a numpy blur of edge-padded planes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numeric>
#include <random>

#include "core/Error.h"
#include "engine/edit/Deconvolution.h"
#include "engine/measure/StarfieldFixture.h"
#include "support/GeneratedFixtures.h"

namespace halvora::engine::edit {
namespace {

// Returns a reference, so the loader has to keep the field alive after the call. The tests below
// rely on these numbers: 320 × 256 pixels, a FWHM of 3.5 and 60 stars.
const testing::Starfield& Field() {
    return testing::LoadStarfield("--width 320 --height 256 --stars 60 --fwhm 3.5 --bitpix -32 --sky 1000 --seed 21");
}

// Three scaled copies of one field: above the border red is 1.2 times green and blue 0.7 times
// green at every pixel, so a sharpening that treats the channels differently shows up as a changed
// ratio. The border fill uses the field's width of 320 and must change with it.
LayerPlanes ColourField() {
    const auto& field = Field();
    LayerPlanes planes;
    for (float scale : {1.2f, 1.0f, 0.7f}) {
        auto plane = std::make_shared<Plane>(field.Image.Pixels.size());
        for (size_t i = 0; i < plane->size(); ++i) (*plane)[i] = scale * field.Image.Pixels[i] / 65535.0f;
        planes.push_back(plane);
    }
    // A black stacking border along the bottom rows.
    for (auto& p : planes) std::fill(p->begin(), p->begin() + 320 * 6, 0.0f);
    return planes;
}

// Reads raw floats in the machine's own byte order, without a header. A missing file makes
// file_size throw; bytes beyond the last whole float are left out.
std::vector<float> ReadFloats(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<float> values(std::filesystem::file_size(path) / sizeof(float));
    in.read(reinterpret_cast<char*>(values.data()), std::streamsize(values.size() * sizeof(float)));
    return values;
}

TEST(DeconvolutionTests, StrengthSetsTheIterationsTiesToEven) {
    const LayerPlanes grey{std::make_shared<Plane>(24 * 20, 0.1f)};
    struct Case {
        double Strength;
        int32_t Iterations;
    };
    // The count is 4 + 16 × strength, with the strength held to 0 .. 1: 0.5 gives 12, while 1.5
    // and -1 give the same as 1 and 0. 0.03125 gives 4.5, which rounds down to the even 4.
    for (const Case c : {Case{0, 4}, Case{0.5, 12}, Case{1, 20}, Case{1.5, 20}, Case{-1, 4}, Case{0.03125, 4}}) {
        const auto result = Deconvolution::Apply(grey, 24, 20, c.Strength, 2);
        EXPECT_EQ(c.Iterations, result.Iterations) << c.Strength;
        EXPECT_EQ(1u, result.Planes.size());
    }
    EXPECT_EQ(6, Deconvolution::IterationsFor(0.09375));  // 4 + 1.5 = 5.5: the even neighbour
}

TEST(DeconvolutionTests, GivenFwhmIsClampedAndNotMeasured) {
    const LayerPlanes grey{std::make_shared<Plane>(24 * 20, 0.1f)};
    // A given FWHM is held to 0.8 .. 12. Zero is not clamped to 0.8: it asks for a measurement.
    // Strength 0 keeps each call to four iterations.
    const auto small = Deconvolution::Apply(grey, 24, 20, 0, 0.5);
    EXPECT_EQ(0.8, small.Fwhm);
    EXPECT_FALSE(small.Measured);
    EXPECT_EQ(12.0, Deconvolution::Apply(grey, 24, 20, 0, 30).Fwhm);
    const auto measured = Deconvolution::Apply(grey, 24, 20, 0, 0);
    EXPECT_TRUE(measured.Measured);
    EXPECT_EQ(3.0, measured.Fwhm);  // no stars: the default
}

TEST(DeconvolutionTests, MeasuredFwhmOfAStarfieldIsWithinTenPercent) {
    const auto& field = Field();
    // The pixels keep their raw scale, with the sky near 1000, unlike the planes of ColourField,
    // so the measurement may not depend on values between 0 and 1.
    const LayerPlanes grey{std::make_shared<Plane>(field.Image.Pixels.begin(), field.Image.Pixels.end())};
    const double fwhm = Deconvolution::MeasureFwhm(grey, field.Image.Width, field.Image.Height);
    EXPECT_NEAR(field.Truth["fwhm"].get<double>(), fwhm, 0.1 * field.Truth["fwhm"].get<double>());
}

// Round stars of sigma 2 (FWHM 4.7) on a faintly noisy sky, at the given centres.
LayerPlanes StarsAt(const std::vector<std::pair<double, double>>& centres, int32_t width, int32_t height) {
    auto plane = std::make_shared<Plane>(size_t(width) * size_t(height));
    uint32_t seed = 7;
    for (float& v : *plane) {
        // Unsigned overflow wraps, so the sequence is the same on every run, and planes of one
        // size get identical noise: the pictures compared below differ only in their stars. The
        // upper 24 bits fit a float exactly and give noise within 0.001 of the sky level of 0.05.
        seed = seed * 1664525u + 1013904223u;
        v = 0.05f + (float(seed >> 8) / float(1 << 24) - 0.5f) * 0.002f;
    }
    for (const auto& [cx, cy] : centres)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                (*plane)[size_t(y) * width + x] +=
                    float(0.5 * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (2 * 2.0 * 2.0)));
    return {plane};
}

// Ten measured stars give their median size; with nine, or when the tenth sits too near an edge
// to have its background ring, the size is the default 3.
TEST(DeconvolutionTests, TenMeasurableStarsAreNeededAwayFromTheEdges) {
    const int32_t width = 420, height = 120;
    std::vector<std::pair<double, double>> centres;
    // The stars stand 40 pixels apart in x, from 40.3 to 360.3, and alternate between two heights,
    // which keeps them clear of each other and of the edges.
    for (int k = 0; k < 9; ++k) centres.emplace_back(40.3 + 40 * k, k % 2 ? 40.6 : 80.2);
    EXPECT_EQ(Deconvolution::MeasureFwhm(StarsAt(centres, width, height), width, height), 3.0);
    auto ten = centres;
    ten.emplace_back(400.4, 60.5);
    // FWHM is 2.3548 times sigma, so about 4.71 here. That is far enough from the default of 3
    // that a measured size cannot be mistaken for it.
    EXPECT_NEAR(Deconvolution::MeasureFwhm(StarsAt(ten, width, height), width, height), 2.3548 * 2.0, 0.4);
    auto nearEdge = centres;
    nearEdge.emplace_back(412.4, 60.5);  // 7 px from the right edge
    EXPECT_EQ(Deconvolution::MeasureFwhm(StarsAt(nearEdge, width, height), width, height), 3.0);
}

TEST(DeconvolutionTests, KeepsColourRatiosAndBoundsTheGain) {
    const LayerPlanes planes = ColourField();
    const int32_t w = 320, h = 256;
    const auto result = Deconvolution::Apply(planes, w, h, 1, 0);
    ASSERT_EQ(3u, result.Planes.size());
    EXPECT_TRUE(result.Measured);
    EXPECT_NEAR(3.5, result.Fwhm, 0.35);
    bool changed = false;
    for (size_t i = 0; i < planes[0]->size(); ++i) {
        const float g0 = (*planes[1])[i], g1 = (*result.Planes[1])[i];
        // Border pixels must stay exactly black in all three channels. Skipping them also keeps
        // the zero green value out of the divisions below.
        if (g0 == 0) {
            for (size_t p = 0; p < 3; ++p) ASSERT_EQ(0.0f, (*result.Planes[p])[i]);
            continue;
        }
        const double gain = double(g1) / g0;
        // The gain of green is limited to a quarter up to four times; the small slack covers float
        // rounding. The lower bound has a second use: it proves g1 is not zero before the ratios
        // divide by it.
        ASSERT_LE(gain, 4.0 * (1 + 1e-6)) << i;
        ASSERT_GE(gain, 0.25 * (1 - 1e-6)) << i;
        ASSERT_NEAR(double((*planes[0])[i]) / g0, double((*result.Planes[0])[i]) / g1, 1e-5) << i;
        ASSERT_NEAR(double((*planes[2])[i]) / g0, double((*result.Planes[2])[i]) / g1, 1e-5) << i;
        // Without this an Apply that returned its input would pass every check in the loop.
        changed = changed || std::fabs(gain - 1) > 0.05;
    }
    EXPECT_TRUE(changed);
    // The brightest star's peak rises: it was sharpened.
    const auto peak = [](const Plane& p) { return *std::max_element(p.begin(), p.end()); };
    EXPECT_GT(peak(*result.Planes[1]), peak(*planes[1]));
}

// At the default strength every star gets tighter, and none wears a dark ring: around each star
// out to twice its FWHM nothing falls below the sky by more than the sky's own noise does.
TEST(DeconvolutionTests, StarsTightenWithoutADarkRing) {
    const auto& field = Field();
    const int32_t w = field.Image.Width, h = field.Image.Height;
    const LayerPlanes grey{std::make_shared<Plane>(field.Image.Pixels.begin(), field.Image.Pixels.end())};
    const auto result = Deconvolution::Apply(grey, w, h, 0.5, 0);
    const Plane& before = *grey[0];
    const Plane& after = *result.Planes[0];
    const double sky = field.Truth["sky"].get<double>(), noise = field.Truth["noise"].get<double>();
    const double fwhm = field.Truth["fwhm"].get<double>();
    int tighter = 0, stars = 0;
    for (const auto& star : field.Truth["stars"]) {
        const double sx = star["x"].get<double>(), sy = star["y"].get<double>();
        const int cx = int(std::lround(sx)), cy = int(std::lround(sy));
        // Starting at the sky level means only values below it count; a ring that lies partly
        // outside the picture is judged by the pixels that remain.
        double lowest = sky;
        // The ring reaches 2 × 3.5 = 7 pixels from the true centre, and rounding the centre moves
        // it by at most half a pixel, so 8 pixels each way cover it.
        for (int y = cy - 8; y <= cy + 8; ++y)
            for (int x = cx - 8; x <= cx + 8; ++x) {
                const double d = std::hypot(x - sx, y - sy);
                // Pixels nearer than 0.6 FWHM (2.1 pixels) belong to the star's core and are left
                // out, as a dark ring would lie around it.
                if (x < 0 || y < 0 || x >= w || y >= h || d < 0.6 * fwhm || d > 2 * fwhm) continue;
                lowest = std::min(lowest, double(after[size_t(y) * size_t(w) + size_t(x)]));
            }
        EXPECT_GT(lowest, sky - 4.5 * noise) << "star at " << sx << ", " << sy << " with peak " << star["peak"];
        const size_t centre = size_t(cy) * size_t(w) + size_t(cx);
        ++stars;
        // A star counts as tighter when its central pixel rises, since light drawn inwards raises
        // the peak.
        if (after[centre] > before[centre]) ++tighter;
    }
    // More than nine tenths must pass: for 60 stars the integer bound is 54, so at least 55.
    EXPECT_GT(tighter, stars * 9 / 10);
}

TEST(DeconvolutionTests, LocalMinimumIsTheSmallestValueOfTheSquareClampedToThePicture) {
    const int32_t w = 37, h = 23;
    Plane plane(size_t(w) * size_t(h));
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(0, 1);
    for (float& v : plane) v = value(random);
    // Half 0 must return the plane itself. Half 30 exceeds the height of 23, so each square is cut
    // off at both top and bottom.
    for (const int32_t half : {0, 1, 3, 30}) {
        const Plane got = Deconvolution::LocalMinimum(plane, w, h, half);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                // The random values stay within 0 .. 1, so 2 is above them all and the first pixel
                // visited replaces it.
                float lowest = 2;
                for (int32_t v = std::max(0, y - half); v <= std::min(h - 1, y + half); ++v)
                    for (int32_t u = std::max(0, x - half); u <= std::min(w - 1, x + half); ++u)
                        lowest = std::min(lowest, plane[size_t(v) * size_t(w) + size_t(u)]);
                ASSERT_EQ(got[size_t(y) * size_t(w) + size_t(x)], lowest) << x << ", " << y << " half " << half;
            }
    }
}

TEST(DeconvolutionTests, CancellingInTheThirdIterationThrows) {
    // Strength 1 asks for 20 iterations, so a run that ignored the token would report far more
    // than twice.
    const LayerPlanes grey{std::make_shared<Plane>(32 * 32, 0.1f)};
    std::stop_source source;
    int reports = 0;
    EXPECT_THROW(Deconvolution::Apply(grey, 32, 32, 1, 2,
                                      [&](double) {
                                          if (++reports == 2) source.request_stop();  // iteration 3 runs next
                                      },
                                      source.get_token()),
                 CancelledError);
    // The count shows where it stopped: the request made during the second report takes effect
    // before a third report is sent.
    EXPECT_EQ(2, reports);
}

TEST(DeconvolutionTests, ConvolveMatchesAnEdgePaddedNumpyBlur) {
    // The size and sigma passed to the script must match those given to Convolve and Gaussian
    // below.
    const auto folder = orvella::test::GeneratedFixtures("edge_convolution.py", "--out {out} --width 53 --height 37 --sigma 1.7");
    const std::vector<float> plane = ReadFloats(folder / "plane.f32");
    const std::vector<float> expected = ReadFloats(folder / "blurred.f32");
    ASSERT_EQ(size_t(53 * 37), plane.size());
    const std::vector<float> kernel = Deconvolution::Gaussian(1.7);
    // The kernel reaches three sigma to each side, rounded up: 5.1 becomes 6, so 13 values. For a
    // sigma of 0.1 the reach is 1, which gives the 3 values expected at the end.
    EXPECT_EQ(2u * 6 + 1, kernel.size());
    // Weights that sum to 1 keep a flat area at its level.
    EXPECT_NEAR(1.0, std::accumulate(kernel.begin(), kernel.end(), 0.0), 1e-6);
    const Plane out = Deconvolution::Convolve(plane, 53, 37, kernel);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(expected[i], out[i], 1e-6) << i;
    EXPECT_EQ(3u, Deconvolution::Gaussian(0.1).size());
}

}  // namespace
}  // namespace halvora::engine::edit
