/*
 * Checks a nested-scheme sphere pixelisation by comparing it with a second, independent derivation
 * of the same cells. Directions go through PixelOf to a cell number, through Centre back to a
 * direction, and that centre is compared with the one RingCellCentre computes from z and φ alone,
 * so the two numbering schemes never need converting. Further tests cover the bit packing helper,
 * the round trip from centre to cell, the parent rule between orders and the bound on the distance
 * from a point to its cell centre. The random tests use fixed seeds, so a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "solve/Healpix.h"

using namespace halvora::engine::solve;

namespace {

constexpr double kPi = std::numbers::pi;

// Textbook ring-scheme geometry (Górski et al. 2005): the centre (z, φ) of the cell holding (z, φ).
// Written independently of the nested code under test, which must land on the same centre.
std::pair<double, double> RingCellCentre(int64_t nside, double z, double phi) {
    const double n = static_cast<double>(nside);
    const double za = std::fabs(z);
    // The longitude in quarter turns, so 0 to 4 covers the full circle and the fractional part is
    // the position within one polar quadrant.
    double tt = phi / (kPi / 2);
    // Beyond |z| = 2/3 the rings shrink towards the pole. Example with nside 1, z 0.9, φ π/4: tp
    // is 0.5 and tmp about 0.548, so jp and jm are 0, ir is 1 and ip is 0. The centre is then z =
    // 1 - 1/3 = 2/3 at φ = π/4, which is base cell 0.
    if (za > 2.0 / 3.0) {
        const double tp = tt - std::floor(tt);
        const double tmp = n * std::sqrt(3 * (1 - za));
        const int64_t jp = static_cast<int64_t>(std::floor(tp * tmp));
        const int64_t jm = static_cast<int64_t>(std::floor((1 - tp) * tmp));
        const int64_t ir = jp + jm + 1;  // ring counted from the nearer pole
        int64_t ip = static_cast<int64_t>(std::floor(tt * static_cast<double>(ir)));
        // Ring ir holds 4 * ir cells. A φ that reaches 2π by rounding makes tt equal 4 and ip one
        // past the end, so it is pulled back to the last cell.
        if (ip >= 4 * ir) ip = 4 * ir - 1;
        double zc = 1 - static_cast<double>(ir * ir) / (3 * n * n);
        return {z < 0 ? -zc : zc, (static_cast<double>(ip) + 0.5) * kPi / (2 * static_cast<double>(ir))};
    }
    const int64_t jp = static_cast<int64_t>(std::floor(n * (0.5 + tt - 0.75 * z)));
    const int64_t jm = static_cast<int64_t>(std::floor(n * (0.5 + tt + 0.75 * z)));
    const int64_t ir = nside + 1 + jp - jm;
    // Alternate equatorial rings are shifted by half a cell. With nside 1, z 0 and φ 0, ir is 2
    // and kshift is 1, so ip is 0 and the centre lies at φ = 0 instead of π/4.
    const int64_t kshift = 1 - (ir & 1);
    int64_t ip = (jp + jm - nside + kshift + 1) / 2;
    // C++ keeps the sign of the dividend in %, so the second modulo is needed to bring a negative
    // index into 0 to 4 * nside - 1.
    ip = ((ip % (4 * nside)) + 4 * nside) % (4 * nside);
    const int64_t iring = ir - 1 + nside;
    const double zc = static_cast<double>(2 * nside - iring) * 2 / (3 * n);
    return {zc, (static_cast<double>(ip) + (kshift ? 0.0 : 0.5)) * kPi / (2 * n)};
}

// Folds the difference into one half turn either way before taking its size. This is needed
// because atan2 returns angles down to -π while RingCellCentre returns 0 to 2π: -π/4 and 7π/4 must
// count as equal.
double PhiDifference(double a, double b) {
    double d = std::fmod(a - b, 2 * kPi);
    if (d > kPi) d -= 2 * kPi;
    if (d < -kPi) d += 2 * kPi;
    return std::fabs(d);
}

}  // namespace

TEST(Healpix, BaseCellCentres) {
    const double expectedZ[3] = {2.0 / 3.0, 0.0, -2.0 / 3.0};
    for (int p = 0; p < 12; ++p) {
        V3 c = Healpix::Centre(0, p);
        EXPECT_NEAR(c.Z, expectedZ[p / 4], 1e-15) << p;
        EXPECT_NEAR(c.X * c.X + c.Y * c.Y + c.Z * c.Z, 1.0, 1e-15);
    }
    V3 face0 = Healpix::Centre(0, 0);
    EXPECT_NEAR(std::atan2(face0.Y, face0.X), kPi / 4, 1e-15);
    EXPECT_NEAR(std::atan2(Healpix::Centre(0, 4).Y, Healpix::Centre(0, 4).X), 0.0, 1e-15);
}

// Compress packs the bits at even positions together and drops the odd ones. In 0b1000101 bits 0,
// 2 and 6 are set and move to 0, 1 and 3, giving 0b1011.
TEST(Healpix, Compress) {
    EXPECT_EQ(Healpix::Compress(0), 0u);
    EXPECT_EQ(Healpix::Compress(0x55555555u), 0xFFFFu);
    EXPECT_EQ(Healpix::Compress(0xAAAAAAAAu), 0u);
    EXPECT_EQ(Healpix::Compress(0b1000101u), 0b1011u);
}

TEST(Healpix, CellsOfRandomDirectionsAgreeWithTheRingGeometry) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> uz(-1, 1), uphi(0, 2 * kPi);
    for (int order : {0, 1, 2, 3, 5, 8, 12, 16}) {
        const int64_t nside = int64_t{1} << order;
        for (int i = 0; i < 2000; ++i) {
            double z = uz(rng), phi = uphi(rng);
            // The first 20 draws alternate between the hemispheres and step from 1e-3 to about
            // 2e-8 away from |z| = 1, a region that uniform sampling would hardly ever reach.
            if (i < 20) z = (i % 2 ? -1 : 1) * (1 - std::pow(10.0, -3 - i / 4.0));  // near the poles
            const double s = std::sqrt(1 - z * z);
            V3 v{std::cos(phi) * s, std::sin(phi) * s, z};
            const int64_t pixel = Healpix::PixelOf(order, v);
            ASSERT_GE(pixel, 0);
            ASSERT_LT(pixel, Healpix::CellCount(order));
            auto [zc, phic] = RingCellCentre(nside, z, phi);
            V3 c = Healpix::Centre(order, pixel);
            EXPECT_NEAR(c.Z, zc, 1e-12) << "order " << order << " z " << z << " phi " << phi;
            EXPECT_LT(PhiDifference(std::atan2(c.Y, c.X), phic), 1e-9) << "order " << order << " z " << z;
            EXPECT_LE(V3::Angle(v, c), Healpix::MaxPixelRadius(order) * (1 + 1e-9));
        }
    }
}

TEST(Healpix, CentresMapBackToTheirOwnCell) {
    for (int order = 0; order <= 4; ++order)
        for (int64_t p = 0; p < Healpix::CellCount(order); ++p)
            ASSERT_EQ(Healpix::PixelOf(order, Healpix::Centre(order, p)), p) << order;
    // Deep orders (the database allows up to 29) stay inside the cell range.
    V3 v = V3::FromRaDec(1.234, -0.4);
    for (int order : {20, 25, 29}) {
        int64_t p = Healpix::PixelOf(order, v);
        EXPECT_GE(p, 0);
        EXPECT_LT(p, Healpix::CellCount(order));
        EXPECT_EQ(Healpix::PixelOf(order - 1, v), p >> 2);  // nesting: parent is p / 4
    }
}

TEST(Healpix, MaxPixelRadius) {
    // Sampling the sphere densely, the farthest point from its cell's centre comes close to the bound.
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> uz(-1, 1), uphi(0, 2 * kPi);
    for (int order : {1, 3}) {
        double farthest = 0;
        for (int i = 0; i < 200000; ++i) {
            double z = uz(rng), phi = uphi(rng), s = std::sqrt(1 - z * z);
            V3 v{std::cos(phi) * s, std::sin(phi) * s, z};
            farthest = std::max(farthest, V3::Angle(v, Healpix::Centre(order, Healpix::PixelOf(order, v))));
        }
        EXPECT_LE(farthest, Healpix::MaxPixelRadius(order));
        // The upper check alone would pass for a bound that is far too large. Order 3 has 768
        // cells, so 200000 samples put about 260 in a cell, enough to come within 5% of the
        // farthest corner.
        EXPECT_GT(farthest, 0.95 * Healpix::MaxPixelRadius(order)) << order;
    }
    // Larger than π, the greatest possible angle, so the comparison for order 0 passes and later
    // orders must shrink strictly.
    double previous = 10;
    for (int order = 0; order < 12; ++order) {
        double r = Healpix::MaxPixelRadius(order);
        EXPECT_GT(r, 0);
        EXPECT_LT(r, previous);
        // Roughly the cell size: sqrt(4π / cells) within a factor of two.
        double size = std::sqrt(4 * kPi / static_cast<double>(Healpix::CellCount(order)));
        EXPECT_GT(r, 0.5 * size);
        EXPECT_LT(r, 1.5 * size);
        previous = r;
    }
}
