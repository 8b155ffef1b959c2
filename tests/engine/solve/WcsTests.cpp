/*
 * Checks the mapping between sky and pixel coordinates, from the single projections up to a
 * solution fitted to matched points. The tangent and stereographic projections are tried on edge
 * cases and on random pairs of directions, then whole Wcs objects are built and converted in both
 * directions. RotatedCd supplies matrices of known scale, angle and handedness for the tests to
 * compare against. Sky angles are in radians, while the rotation is in degrees, and the random
 * engines have fixed seeds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "solve/V3.h"
#include "solve/Wcs.h"

using namespace halvora::engine::solve;

namespace {
constexpr double kPi = std::numbers::pi;
constexpr double kArcsec = kPi / 180 / 3600;

// With c² + s² = 1 the determinant is -scale² for the unflipped matrix and +scale² for the flipped
// one. Only the first row changes sign between the two.
Matrix2 RotatedCd(double scale, double thetaDeg, bool flipped) {
    double t = thetaDeg * kPi / 180, c = std::cos(t), s = std::sin(t);
    if (flipped) return {{{scale * c, -scale * s}, {scale * s, scale * c}}};
    return {{{-scale * c, scale * s}, {scale * s, scale * c}}};
}
}  // namespace

TEST(Wcs, ProjectionEdges) {
    auto centre = Wcs::TanProject(1.0, 0.5, 1.0, 0.5);
    ASSERT_TRUE(centre.Ok);
    EXPECT_EQ(centre.X, 0.0);
    EXPECT_NEAR(centre.Y, 0.0, 1e-17);
    EXPECT_FALSE(Wcs::TanProject(0.0, 0.0, kPi / 2, 0.0).Ok);  // 90° away
    EXPECT_FALSE(Wcs::TanProject(0.0, 0.0, kPi, 0.0).Ok);
    // A zero offset gives the tangent point back, with right ascension brought into 0 to 2π: -0.5
    // becomes about 5.783, and 7.0 below becomes about 0.717.
    auto [ra, dec] = Wcs::TanDeproject(-0.5, 0.2, 0, 0);
    EXPECT_DOUBLE_EQ(ra, 2 * kPi - 0.5);
    EXPECT_EQ(dec, 0.2);
    auto [ra7, dec7] = Wcs::TanDeproject(7.0, 0.2, 0, 0);
    EXPECT_DOUBLE_EQ(ra7, 7.0 - 2 * kPi);

    EXPECT_FALSE(Wcs::StgProject(0.3, 0.4, 0.3 + kPi, -0.4).Ok);  // the antipode
    auto quarter = Wcs::StgProject(0.0, 0.0, kPi / 2, 0.0);
    ASSERT_TRUE(quarter.Ok);
    // The radius is 2·tan(distance / 2), so a point 90° away lands at 2·tan 45° = 2.
    EXPECT_NEAR(std::hypot(quarter.X, quarter.Y), 2.0, 1e-15);
}

TEST(Wcs, ProjectionsRoundTrip) {
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> u(0, 1);
    for (int i = 0; i < 2000; ++i) {
        // The arcsine of a uniform value in -1 to 1 spreads points evenly over the sphere; a
        // uniform declination would crowd them at the poles.
        double ra0 = u(rng) * 2 * kPi, dec0 = std::asin(2 * u(rng) - 1);
        double ra = u(rng) * 2 * kPi, dec = std::asin(2 * u(rng) - 1);
        V3 a = V3::FromRaDec(ra0, dec0), b = V3::FromRaDec(ra, dec);
        double dist = V3::Angle(a, b);
        auto tan = Wcs::TanProject(ra0, dec0, ra, dec);
        // Within 1e-6 of 90° rounding may decide either way, so that narrow band is not checked
        // for Ok.
        if (dist < kPi / 2 - 1e-6) {
            ASSERT_TRUE(tan.Ok);
            auto [r2, d2] = Wcs::TanDeproject(ra0, dec0, tan.X, tan.Y);
            EXPECT_LT(V3::Angle(V3::FromRaDec(r2, d2), b), 1e-12);
            EXPECT_GE(r2, 0);
            EXPECT_LT(r2, 2 * kPi);
            // The tolerance grows with the radius, which has no bound near 90°: at 1e-6 from the
            // limit tan is about 1e6, and the allowed error about 1e-3.
            EXPECT_NEAR(std::hypot(tan.X, tan.Y), std::tan(dist), 1e-9 * (1 + std::tan(dist)));
        } else if (dist > kPi / 2 + 1e-6) {
            EXPECT_FALSE(tan.Ok);
        }
        auto stg = Wcs::StgProject(ra0, dec0, ra, dec);
        // The last 1e-3 before the antipode is skipped, as the radius there passes about 4000 and
        // rounding errors grow with it.
        if (dist < kPi - 1e-3) {
            ASSERT_TRUE(stg.Ok);
            auto [r3, d3] = Wcs::StgDeproject(ra0, dec0, stg.X, stg.Y);
            EXPECT_LT(V3::Angle(V3::FromRaDec(r3, d3), b), 1e-10);
            EXPECT_NEAR(std::hypot(stg.X, stg.Y), 2 * std::tan(dist / 2), 1e-9 * (1 + std::tan(dist / 2)));
        }
    }
}

TEST(Wcs, ParityAndRotation) {
    struct Case {
        Matrix2 cd;
        int parity;
        double rotation;
    };
    // A negative determinant means parity 1 and a positive one -1. A zero or NaN determinant gives
    // 0 for both parity and rotation.
    const Case cases[] = {
        {{{{-1e-5, 0}, {0, 1e-5}}}, 1, 0},
        {{{{1e-5, 0}, {0, 1e-5}}}, -1, 0},
        {{{{0, 0}, {0, 0}}}, 0, 0},
        {{{{NAN, 0}, {0, 1e-5}}}, 0, 0},
    };
    for (const auto& c : cases) {
        Wcs w(c.cd, 0, 0, 0, 0);
        EXPECT_EQ(w.Parity(), c.parity);
        EXPECT_EQ(w.RotationDegrees(), c.rotation);
    }
    EXPECT_DOUBLE_EQ(Wcs({{{-1e-5, 0}, {0, 1e-5}}}, 0, 0, 0, 0).Det(), -1e-10);
    // Both parities give the same angle θ.
    for (double theta : {0.0, 12.5, 90.0, 179.0, 181.0, 270.0, 359.5}) {
        for (bool flipped : {false, true}) {
            Wcs w(RotatedCd(2 * kArcsec, theta, flipped), 0, 0, 0, 0);
            // Angles such as 181 and 359.5 must come back as they are, not as negative angles.
            EXPECT_NEAR(w.RotationDegrees(), theta, 1e-9) << theta << flipped;
            EXPECT_EQ(w.Parity(), flipped ? -1 : 1);
        }
    }
}

TEST(Wcs, SkyToPixelInvertsPixelToSky) {
    Wcs w(RotatedCd(1.7 * kArcsec, 33, false), 5.9, -0.7, 2000.5, 1500);
    for (double x : {-500.0, 0.0, 1234.5, 4000.0})
        for (double y : {-100.0, 0.0, 2999.0}) {
            auto [ra, dec] = w.PixelToSky(x, y);
            auto p = w.SkyToPixel(ra, dec);
            ASSERT_TRUE(p.Ok);
            // At 1.7 arcseconds per pixel, 1e-7 pixel is about 8e-13 radians on the sky.
            EXPECT_NEAR(p.X, x, 1e-7);
            EXPECT_NEAR(p.Y, y, 1e-7);
        }
    // The matrix has no inverse, so even the tangent point itself, (1, 0), gets no pixel.
    Wcs singular({{{0, 0}, {0, 0}}}, 1, 0, 0, 0);
    EXPECT_FALSE(singular.SkyToPixel(1, 0).Ok);
}

TEST(Wcs, FitRecoversAKnownWcs) {
    std::mt19937_64 rng(9);
    std::uniform_real_distribution<double> u(0, 1);
    for (int trial = 0; trial < 50; ++trial) {
        const double width = 3000, height = 2000;
        // The scale runs from 0.5 to 20.5 arcseconds per pixel, and the declination stays within
        // about 72° of the equator, clear of the poles.
        Wcs truth(RotatedCd((0.5 + 20 * u(rng)) * kArcsec, 360 * u(rng), u(rng) < 0.5), 2 * kPi * u(rng),
                  std::asin(1.9 * u(rng) - 0.95), (width - 1) / 2, (height - 1) / 2);
        std::vector<Point2> pixels, sky;
        for (int i = 0; i < 30; ++i) {
            double x = width * u(rng), y = height * u(rng);
            auto [ra, dec] = truth.PixelToSky(x, y);
            pixels.push_back({x, y});
            sky.push_back({ra, dec});
        }
        // Start the tangent point off by a fraction of the field; the fit moves it back.
        auto fit = Wcs::Fit(pixels, sky, truth.RefX(), truth.RefY(), truth.RaRad() + 0.001,
                            truth.DecRad() - 0.001);
        ASSERT_TRUE(fit.Ok);
        // The reference pixel is an input that the fit hands back unchanged; only the tangent
        // point and the matrix are solved for.
        EXPECT_EQ(fit.Value.RefX(), truth.RefX());
        EXPECT_EQ(fit.Value.RefY(), truth.RefY());
        EXPECT_LT(fit.Rms, 1e-6);
        // The angle between directions is compared because right ascensions just below 2π and just
        // above 0 differ widely as numbers but hardly on the sky.
        EXPECT_LT(V3::Angle(V3::FromRaDec(fit.Value.RaRad(), fit.Value.DecRad()),
                            V3::FromRaDec(truth.RaRad(), truth.DecRad())),
                  1e-10);
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c) EXPECT_NEAR(fit.Value.Cd()[r][c], truth.Cd()[r][c], 1e-12);
    }
}

TEST(Wcs, FitRefusesDegenerateInput) {
    // Each sky axis needs two matrix entries and an offset, so two points leave the fit
    // undetermined.
    std::vector<Point2> two{{0, 0}, {10, 0}}, twoSky{{0.1, 0.1}, {0.1001, 0.1}};
    EXPECT_FALSE(Wcs::Fit(two, twoSky, 0, 0, 0.1, 0.1).Ok);
    std::vector<Point2> three{{0, 0}, {10, 0}, {20, 0}}, threeSky{{0.1, 0.1}, {0.1001, 0.1}, {0.1002, 0.1}};
    EXPECT_FALSE(Wcs::Fit(three, threeSky, 0, 0, 0.1, 0.1).Ok);  // on one line
    std::vector<Point2> four{{0, 0}, {10, 0}, {0, 10}, {10, 10}};
    EXPECT_FALSE(Wcs::Fit(four, threeSky, 0, 0, 0.1, 0.1).Ok);  // unequal lengths
    // Sky positions 90° or more away from the tangent point are left out, leaving too few.
    std::vector<Point2> farSky{{0.1, 0.1}, {0.1 + kPi, 0.1}, {0.1 + kPi, 0.2}, {0.1 + kPi, 0.3}};
    // Only the first pair is usable: the other three directions lie about 2.94, 2.84 and 2.74
    // radians from the tangent point.
    EXPECT_FALSE(Wcs::Fit(four, farSky, 0, 0, 0.1, 0.1).Ok);
}

TEST(Wcs, Solve3) {
    Matrix3 a{{{2, 1, 1}, {1, 3, 2}, {1, 0, 0}}};
    Vector3 b{4, 5, 6};
    // The third row alone gives 6 for the first unknown; the other two rows then give 15 and -23.
    auto x = Wcs::Solve3(a, b);
    ASSERT_TRUE(x);
    // Check against the original system.
    Matrix3 original{{{2, 1, 1}, {1, 3, 2}, {1, 0, 0}}};
    Vector3 rhs{4, 5, 6};
    for (int r = 0; r < 3; ++r)
        EXPECT_NEAR(original[r][0] * (*x)[0] + original[r][1] * (*x)[1] + original[r][2] * (*x)[2], rhs[r], 1e-12);
    // The determinant is about 3e-13, not zero, so a test for exact zero would let this through. A
    // first column with nothing larger than 1e-13 must count as empty.
    Matrix3 zeroColumn{{{1e-13, 1, 2}, {0, 3, 4}, {-1e-13, 5, 7}}};
    Vector3 b2{1, 2, 3};
    EXPECT_FALSE(Wcs::Solve3(zeroColumn, b2));
    // The second row is twice the first, and so is its right-hand side. Such a system has endless
    // solutions and is still refused.
    Matrix3 singular{{{1, 2, 3}, {2, 4, 6}, {1, 1, 1}}};
    Vector3 b3{1, 2, 3};
    EXPECT_FALSE(Wcs::Solve3(singular, b3));
}
