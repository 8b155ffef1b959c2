#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "core/Error.h"
#include "engine/edit/EditLayer.h"

using halvora::engine::ArgumentError;
using namespace halvora::engine::edit;

namespace {

SharedPlane MakePlane(int w, int h, float (*f)(int x, int storedY)) {
    auto p = std::make_shared<Plane>(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) (*p)[size_t(y) * w + x] = f(x, y);
    return p;
}

SharedPlane Ramp(int w, int h) {
    return MakePlane(w, h, [](int x, int y) { return float(1 + x + 1000 * y); });
}

SharedPlane FromValues(std::vector<float> values) { return std::make_shared<Plane>(std::move(values)); }

TEST(EditLayer, WorkedBinningExamples) {
    const EditLayer big({std::make_shared<Plane>(size_t(6000) * 4000, 1.0f)}, 6000, 4000, 1600, false);
    EXPECT_EQ(big.Binning(), 4);
    EXPECT_EQ(big.BinnedWidth(), 1500);
    EXPECT_EQ(big.BinnedHeight(), 1000);
    EXPECT_EQ(big.Peak(), 1.0);
    EXPECT_EQ(big.BinnedPlanes()[0]->size(), size_t(1500) * 1000);
    // Only the width decides.
    const EditLayer tall({std::make_shared<Plane>(size_t(100) * 900, 1.0f)}, 100, 900, 50, false);
    EXPECT_EQ(tall.Binning(), 2);
    EXPECT_EQ(tall.BinnedHeight(), 450);
}

TEST(EditLayer, UnbinnedPreviewIsATopFirstCopyWithoutBadValues) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Stored rows bottom first: row 0 is the bottom of the picture.
    const std::vector<float> values = {1, -2, nan, 4, 5, inf};
    const EditLayer sky({FromValues(values)}, 3, 2, 3, false);
    EXPECT_EQ(*sky.BinnedPlanes()[0], (Plane{4, 5, 0, 1, -2, 0}));
    const EditLayer stars({FromValues(values)}, 3, 2, 3, true);
    EXPECT_EQ(*stars.BinnedPlanes()[0], (Plane{4, 5, 0, 1, 0, 0}));
    EXPECT_EQ(sky.Peak(), 5.0);
}

TEST(EditLayer, BlocksOfZerosForSkyAndStars) {
    // 4 × 2 picture binned by 2: left block zeros, right block zeros and two positives.
    const std::vector<float> values = {0, 0, 0, 2, 0, 0, 4, 0};
    const EditLayer sky({FromValues(values)}, 4, 2, 2, false);
    EXPECT_EQ(*sky.BinnedPlanes()[0], (Plane{0, 3}));
    const EditLayer stars({FromValues(values)}, 4, 2, 2, true);
    EXPECT_EQ(*stars.BinnedPlanes()[0], (Plane{0, 1.5f}));
}

TEST(EditLayer, ConstructionFailures) {
    try {
        EditLayer({Ramp(4, 4), Ramp(4, 4)}, 4, 4, 4, false);
        FAIL();
    } catch (const ArgumentError& e) {
        EXPECT_STREQ(e.what(), "A layer has one plane or three. (Parameter 'planes')");
    }
    try {
        EditLayer({Ramp(4, 4), Ramp(4, 4), Ramp(4, 3)}, 4, 4, 4, false);
        FAIL();
    } catch (const ArgumentError& e) {
        EXPECT_STREQ(e.what(), "The planes are not all the layer's size. (Parameter 'planes')");
    }
}

TEST(EditLayer, OrientationTable) {
    // Display rows: (1 2 3) over (4 5 6); stored bottom first.
    const LayerPlanes planes = {FromValues({4, 5, 6, 1, 2, 3})};
    struct Case {
        int Code;
        int W, H;
        Plane Stored;
    };
    const Case cases[] = {{0, 2, 3, {1, 4, 2, 5, 3, 6}}, {1, 2, 3, {6, 3, 5, 2, 4, 1}},
                          {2, 3, 2, {3, 2, 1, 6, 5, 4}}, {3, 3, 2, {6, 5, 4, 3, 2, 1}},
                          {4, 3, 2, {1, 2, 3, 4, 5, 6}}, {9, 3, 2, {1, 2, 3, 4, 5, 6}}};
    for (const Case& c : cases) {
        const SizedPlanes out = EditLayer::OrientPlanes(planes, 3, 2, c.Code);
        EXPECT_EQ(out.Width, c.W) << c.Code;
        EXPECT_EQ(out.Height, c.H) << c.Code;
        EXPECT_EQ(*out.Planes[0], c.Stored) << c.Code;
    }
}

TEST(EditLayer, QuarterTurnsBackAndForthGiveTheSamePixels) {
    const EditLayer layer({Ramp(37, 23), Ramp(37, 23), Ramp(37, 23)}, 37, 23, 37, false);
    const auto back = layer.Oriented(0, 37)->Oriented(1, 37);
    ASSERT_EQ(back->Width(), 37);
    ASSERT_EQ(back->Height(), 23);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(*back->Planes()[p], *layer.Planes()[p]);
}

TEST(EditLayer, TurningByAnAngle) {
    const LayerPlanes ramp = {Ramp(100, 50)};
    const SizedPlanes zero = EditLayer::RotatePlanes(ramp, 100, 50, false, 0);
    EXPECT_EQ(zero.Width, 100);
    EXPECT_EQ(zero.Height, 50);
    EXPECT_EQ(*zero.Planes[0], *ramp[0]);

    const SizedPlanes quarter = EditLayer::RotatePlanes(ramp, 100, 50, false, 90);
    EXPECT_EQ(quarter.Width, 50);
    EXPECT_EQ(quarter.Height, 100);

    const LayerPlanes small = {std::make_shared<Plane>(100, 5.0f)};
    for (double degrees : {30.0, 45.0, -70.0}) {
        const SizedPlanes turned = EditLayer::RotatePlanes(small, 10, 10, false, degrees);
        ASSERT_GE(turned.Width, 16);
        ASSERT_GE(turned.Height, 16);
        const Plane& out = *turned.Planes[0];
        const int w = turned.Width, h = turned.Height;
        // Black corners, the turned picture in the middle.
        EXPECT_EQ(out[0], 0.0f);
        EXPECT_EQ(out[w - 1], 0.0f);
        EXPECT_EQ(out[size_t(h - 1) * w], 0.0f);
        EXPECT_EQ(out[size_t(h) * w - 1], 0.0f);
        EXPECT_NEAR(out[size_t(h / 2) * w + w / 2], 5.0f, 1e-4);
    }
}

TEST(EditLayer, LanczosNextToABrightStarNeverDipsBelowItsNeighbours) {
    const int w = 32, h = 32;
    auto plane = std::make_shared<Plane>(size_t(w) * h, 0.01f);
    (*plane)[size_t(16) * w + 16] = 100.0f;
    (*plane)[size_t(16) * w + 17] = 40.0f;
    for (int iy = 10; iy < 22; ++iy) {
        for (int ix = 10; ix < 22; ++ix) {
            for (double fx : {0.1, 0.25, 0.5, 0.75, 0.9}) {
                for (double fy : {0.1, 0.5, 0.9}) {
                    const float v = EditLayer::SampleLanczos3(*plane, w, h, false, ix + fx, iy + fy);
                    const float lowest = std::min(std::min((*plane)[size_t(iy) * w + ix], (*plane)[size_t(iy) * w + ix + 1]),
                                                  std::min((*plane)[size_t(iy + 1) * w + ix],
                                                           (*plane)[size_t(iy + 1) * w + ix + 1]));
                    ASSERT_GE(v, lowest) << ix + fx << "," << iy + fy;
                }
            }
        }
    }
    // Exact grid positions return the stored value, even a negative one for stars.
    (*plane)[size_t(5) * w + 5] = -3;
    EXPECT_EQ(EditLayer::SampleLanczos3(*plane, w, h, true, 5, 5), -3.0f);
    EXPECT_EQ(EditLayer::Lanczos3(0), 1.0);
    EXPECT_EQ(EditLayer::Lanczos3(3), 0.0);
    EXPECT_NEAR(EditLayer::Lanczos3(0.5), 3 * std::sin(M_PI / 2) * std::sin(M_PI / 6) / (M_PI * M_PI / 4), 1e-15);
}

TEST(EditLayer, LanczosSampleMatchesTheKernelSum) {
    const int w = 20, h = 20;
    auto plane = MakePlane(w, h, [](int x, int y) { return float(1 + std::sin(x * 0.7) * std::cos(y * 0.4)); });
    for (double x : {5.3, 8.77, 10.5, 12.01}) {
        for (double y : {6.25, 9.9, 11.5}) {
            const int ix = int(std::floor(x)), iy = int(std::floor(y));
            double wx[6], wy[6], sx = 0, sy = 0;
            for (int k = 0; k < 6; ++k) {
                wx[k] = EditLayer::Lanczos3(x - ix - (k - 2));
                wy[k] = EditLayer::Lanczos3(y - iy - (k - 2));
                sx += wx[k];
                sy += wy[k];
            }
            double expected = 0;
            for (int j = 0; j < 6; ++j)
                for (int k = 0; k < 6; ++k)
                    expected += (*plane)[size_t(iy - 2 + j) * w + ix - 2 + k] * wx[k] / sx * wy[j] / sy;
            EXPECT_NEAR(EditLayer::SampleLanczos3(*plane, w, h, false, x, y), expected, 1e-5) << x << "," << y;
        }
    }
}

TEST(EditLayer, UprightCrops) {
    const LayerPlanes ramp = {Ramp(40, 30)};
    // 8 × 8 asked: 16 × 16 given.
    const SizedPlanes small = EditLayer::CropPlanes(ramp, 40, 30, 5, 4, 8, 8);
    EXPECT_EQ(small.Width, 16);
    EXPECT_EQ(small.Height, 16);
    // Display (5, 4) is stored row 30 - 1 - 4 = 25; the output's top row is its last stored row.
    EXPECT_EQ((*small.Planes[0])[size_t(15) * 16 + 0], (*ramp[0])[size_t(25) * 40 + 5]);
    // A left edge beyond the picture is moved in so that 16 columns remain.
    const SizedPlanes moved = EditLayer::CropPlanes(ramp, 40, 30, 100, 0, 10, 10);
    EXPECT_EQ(moved.Width, 16);
    EXPECT_EQ((*moved.Planes[0])[0], (*ramp[0])[size_t(14) * 40 + 24]);
    // Angles of 360° and -0.00005° are upright row copies.
    for (double degrees : {360.0, -0.00005}) {
        const SizedPlanes c = EditLayer::CropPlanes(ramp, 40, 30, 20, 10, false, 20, 15, degrees);
        EXPECT_EQ(c.Width, 20);
        EXPECT_EQ(c.Height, 16);
        EXPECT_EQ(*c.Planes[0], *EditLayer::CropPlanes(ramp, 40, 30, 10, 10, 20, 16).Planes[0]);
    }
    const LayerPlanes tiny = {Ramp(12, 40)};
    EXPECT_THROW(EditLayer::CropPlanes(tiny, 12, 40, 0, 0, 12, 16), ArgumentError);
}

TEST(EditLayer, HalfTurnCropAndEdgeRepeat) {
    const LayerPlanes smooth = {MakePlane(40, 30, [](int x, int y) { return float(1 + 0.1 * x + 0.2 * y); })};
    for (double degrees : {180.0, -180.0}) {
        const SizedPlanes c = EditLayer::CropPlanes(smooth, 40, 30, 40, 30, false, 20, 15, degrees);
        const SizedPlanes half = EditLayer::OrientPlanes(smooth, 40, 30, 2);
        ASSERT_EQ(c.Width, 40);
        for (size_t i = 0; i < c.Planes[0]->size(); ++i) ASSERT_NEAR((*c.Planes[0])[i], (*half.Planes[0])[i], 1e-3);
    }
    // A turned box reaching past the picture repeats edge pixels instead of black.
    const SizedPlanes past = EditLayer::CropPlanes(smooth, 40, 30, 40, 30, false, 0, 0, 5);
    for (float v : *past.Planes[0]) ASSERT_GE(v, 1.0f - 1e-4f);
}

TEST(EditLayer, AutoTrimOfPlantedBorders) {
    const int w = 600, h = 600;
    // Black display rows above `top` and from `bottom` on, black columns left of 30.
    const auto stack = [&](int top, int bottom) {
        auto plane = std::make_shared<Plane>(size_t(w) * h);
        for (int storedY = 0; storedY < h; ++storedY) {
            const int displayY = h - 1 - storedY;
            for (int x = 0; x < w; ++x) {
                const bool border = displayY < top || displayY >= bottom || x < 30;
                (*plane)[size_t(storedY) * w + x] = border ? 0.0f : 1.0f + 0.01f * float((x * 7 + storedY * 13) % 10);
            }
        }
        return LayerPlanes{plane, plane, plane};
    };
    // Shallow borders: each side moves past its border and two pixels more (right is clean).
    EXPECT_EQ(EditLayer::FindAutoCropBounds(stack(20, 570), w, h), (PixelRect{32, 22, 568, 546}));
    // The bottom border (150 rows) is deeper than a sixth (100): the bottom stops at row 499, so
    // the columns, tested over rows 22-499, all see 50 black rows and stop at their sixth too.
    EXPECT_EQ(EditLayer::FindAutoCropBounds(stack(20, 450), w, h), (PixelRect{100, 22, 400, 478}));

    const LayerPlanes clean = {std::make_shared<Plane>(size_t(w) * h, 1.0f)};
    EXPECT_EQ(EditLayer::FindAutoCropBounds(clean, w, h), (PixelRect{0, 0, w, h}));
    const LayerPlanes empty = {std::make_shared<Plane>(size_t(w) * h, 0.0f)};
    EXPECT_EQ(EditLayer::FindAutoCropBounds(empty, w, h), (PixelRect{0, 0, w, h}));
    // Sides never below 64.
    const LayerPlanes small = {std::make_shared<Plane>(size_t(40) * 40, 1.0f)};
    EXPECT_EQ(EditLayer::FindAutoCropBounds(small, 40, 40), (PixelRect{0, 0, 64, 64}));
}

TEST(EditLayer, RebinRefreshesOnlyTheTouchedPreview) {
    auto plane = Ramp(64, 48);
    EditLayer layer({plane}, 64, 48, 16, false);
    ASSERT_EQ(layer.Binning(), 4);
    (*plane)[size_t(10) * 64 + 9] = 1e6f;
    const Plane before = *layer.BinnedPlanes()[0];
    layer.Rebin(8, 8, 11, 11);
    const LayerPlanes fresh = EditLayer::Bin({plane}, 64, 48, 4, 16, 12, false);
    EXPECT_EQ(*layer.BinnedPlanes()[0], *fresh[0]);
    EXPECT_NE(*layer.BinnedPlanes()[0], before);
}

TEST(EditLayer, CopiesSharingAndTheNeutralisedFlag) {
    auto original = std::make_shared<EditLayer>(LayerPlanes{Ramp(32, 16)}, 32, 16, 8, false);
    original->SetSkyBaseline(SkyStretchBaseline{std::make_shared<std::vector<float>>(3, 1.0f), 0.1, 0.01, 1, std::nullopt});
    EXPECT_TRUE(original->NeutralizeOnce([](EditLayer& l) { (*l.Planes()[0])[0] = 7; }));
    EXPECT_FALSE(original->NeutralizeOnce([](EditLayer&) { FAIL(); }));

    const EditLayer copy(*original);
    EXPECT_NE(copy.Planes()[0], original->Planes()[0]);
    EXPECT_EQ(*copy.Planes()[0], *original->Planes()[0]);
    EXPECT_TRUE(copy.SkyNeutralized());
    EXPECT_EQ(copy.SkyBaseline(), original->SkyBaseline());
    EXPECT_NE(copy.Id(), original->Id());

    const auto stars = original->WithStarsBinning(4, 8, 4);
    EXPECT_EQ(stars->Planes()[0], original->Planes()[0]);
    EXPECT_TRUE(stars->IsStars());
    EXPECT_EQ(stars->BinnedWidth(), 8);
    EXPECT_FALSE(stars->SkyNeutralized());

    // A baseline with an equal but different sample is not the same baseline.
    SkyStretchBaseline other = *original->SkyBaseline();
    other.Sample = std::make_shared<std::vector<float>>(*other.Sample);
    EXPECT_NE(other, *original->SkyBaseline());
}

TEST(EditLayer, NeutraliseOnceUnderContention) {
    auto layer = std::make_shared<EditLayer>(LayerPlanes{std::make_shared<Plane>(64, 1.0f)}, 8, 8, 8, false);
    std::atomic<int> runs{0};
    std::vector<std::thread> threads;
    std::vector<float> seen(8);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            layer->NeutralizeOnce([&](EditLayer& l) {
                ++runs;
                for (float& v : *l.Planes()[0]) v = 2;
            });
            seen[t] = (*layer->Planes()[0])[63];
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(runs.load(), 1);
    for (float v : seen) EXPECT_EQ(v, 2.0f);
}

// Every preview pixel is the block mean the per-pixel form gives, to the bit, for sky and stars
// and every binning the row forms take (2 to 4) or leave to the general one (5), over values that
// mix NaN, infinities, both zeros and negatives, on sizes the binning does not divide.
TEST(EditLayer, BinnedPreviewMatchesThePerPixelBlockMean) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float specials[] = {nan, inf, -inf, 0.0f, -0.0f, -0.25f, 1e-30f, 3e38f};
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-0.1f, 1.0f);
    std::uniform_int_distribution<int> pick(0, 9);
    for (int32_t binning : {2, 3, 4, 5}) {
        const int32_t w = 13 * binning + binning / 2 + 1, h = 7 * binning + 1;
        auto plane = std::make_shared<Plane>(size_t(w) * h);
        for (float& v : *plane) {
            const int k = pick(rng);
            v = k < 8 ? specials[k] : u(rng);
        }
        for (bool stars : {false, true}) {
            SCOPED_TRACE(testing::Message() << "binning " << binning << (stars ? " stars" : " sky"));
            const EditLayer layer(LayerPlanes{plane}, w, h, (w + binning - 1) / binning, stars);
            ASSERT_EQ(layer.Binning(), binning);
            const Plane& binned = *layer.BinnedPlanes()[0];
            for (int32_t by = 0; by < layer.BinnedHeight(); ++by)
                for (int32_t bx = 0; bx < layer.BinnedWidth(); ++bx) {
                    const float expected = EditLayer::BinOne(*plane, w, h, binning, bx, by, stars);
                    const float got = binned[size_t(by) * layer.BinnedWidth() + bx];
                    ASSERT_EQ(std::signbit(got), std::signbit(expected)) << bx << "," << by;
                    ASSERT_EQ(got, expected) << bx << "," << by;
                }
        }
    }
}

// The peak is found wherever the brightest pixel sits, also in the rows and columns that no
// preview pixel covers when the binning does not divide the size.
TEST(EditLayerPeak, BrightestPixelAnywhere) {
    struct Case { int32_t Width, Height, Preview, X, StoredRow; };
    const Case cases[] = {{37, 29, 10, 5, 0}, {37, 29, 10, 36, 14}, {37, 29, 10, 3, 28}, {16, 16, 16, 7, 9}, {9, 5, 2, 8, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Width << "x" << c.Height << " at " << c.X << "," << c.StoredRow);
        LayerPlanes planes;
        for (int p = 0; p < 3; ++p) {
            auto plane = std::make_shared<Plane>(size_t(c.Width) * c.Height, 0.1f);
            (*plane)[size_t(c.StoredRow) * c.Width + c.X] = 2.0f + p;
            planes.push_back(plane);
        }
        const float expected = 0.2126f * 2.0f + 0.7152f * 3.0f + 0.0722f * 4.0f;
        EXPECT_EQ(EditLayer(planes, c.Width, c.Height, c.Preview, false).Peak(), double(expected));
        EXPECT_EQ(EditLayer::PeakOf(planes, c.Width, c.Height), double(expected));
    }
}

}  // namespace

// A border of pixels that are not numbers, 50 deep on every side, around a sky above zero and
// around a sky whose level was taken off (noise on both sides of zero): each side moves past the
// border and two pixels more, never to its sixth.
TEST(EditLayer, AutoTrimOfANanBorderWhateverTheSkyLevel) {
    const int w = 1797, h = 1200;
    for (const float sky : {0.1f, -0.005f}) {
        auto plane = std::make_shared<Plane>(size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool border = y < 50 || y >= h - 50 || x < 50 || x >= w - 50;
                (*plane)[size_t(y) * w + x] = border ? std::nanf("") : sky + 0.001f * float((x * 7 + y * 13) % 10);
            }
        EXPECT_EQ(EditLayer::FindAutoCropBounds(LayerPlanes{plane}, w, h), (PixelRect{52, 52, w - 104, h - 104}))
            << "sky " << sky;
    }
}

// Three channels registered apart leave borders of different depths: display rows from 444 on are
// uncovered in red, from 446 in blue and from 448 in green, and the first four columns in all
// three. A row that one channel does not cover is border, however bright the other two keep it.
TEST(EditLayer, AutoTrimTakesTheDeepestBorderOfTheChannels) {
    const int w = 600, h = 450;
    const auto plane = [&](int uncoveredFrom, float level) {
        auto p = std::make_shared<Plane>(size_t(w) * h);
        for (int storedY = 0; storedY < h; ++storedY) {
            const int displayY = h - 1 - storedY;
            for (int x = 0; x < w; ++x) {
                const bool border = displayY >= uncoveredFrom || x < 4;
                (*p)[size_t(storedY) * w + x] = border ? 0.0f : level + 0.01f * float((x * 7 + storedY * 13) % 10);
            }
        }
        return p;
    };
    const LayerPlanes sho{plane(444, 0.6f), plane(448, 1.0f), plane(446, 0.4f)};
    EXPECT_EQ(EditLayer::FindAutoCropBounds(sho, w, h), (PixelRect{6, 0, 594, 442}));
}
