/*
 * Converts between directions and cell numbers of a sphere cut into twelve square faces of nside ×
 * nside cells, where nside is 2^order. A cell number holds the face above its lowest 2·order bits,
 * and those bits interleave the cell's two coordinates within the face. Centre splits a number
 * with Compress and works out ring and longitude from the coordinates; PixelOf goes the other way
 * and joins the coordinates with Spread. Both treat the belt |z| ≤ 2/3 and the polar caps with
 * separate formulas that meet at that latitude.
 */
#include "solve/Healpix.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace halvora::engine::solve {

namespace {

// Row and column of each face, by face number: kJrll times nside is one more than the face's
// southernmost ring, and kJpll counts its centre longitude in steps of 45°.
constexpr int kJrll[12] = {2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4};
constexpr int kJpll[12] = {1, 3, 5, 7, 0, 2, 4, 6, 1, 3, 5, 7};

// Inverse of a 32-bit Compress: bits 0 … 31 of v spread to the even bits of the result.
uint64_t Spread(uint64_t v) {
    // Each step doubles the number of groups and halves their width, so 0b11 ends as 0b101.
    v &= 0xFFFFFFFFULL;
    v = (v | (v << 16)) & 0x0000FFFF0000FFFFULL;
    v = (v | (v << 8)) & 0x00FF00FF00FF00FFULL;
    v = (v | (v << 4)) & 0x0F0F0F0F0F0F0F0FULL;
    v = (v | (v << 2)) & 0x3333333333333333ULL;
    v = (v | (v << 1)) & 0x5555555555555555ULL;
    return v;
}

V3 ZPhi(double z, double phi) {
    // Rounding can push |z| just past 1; the clamp keeps the root from turning into NaN.
    double s = std::sqrt(std::max(0.0, 1 - z * z));
    return {std::cos(phi) * s, std::sin(phi) * s, z};
}

}  // namespace

// Odd bits are dropped first, so a caller reads the other coordinate by shifting right by one. For
// 6 (0b110), Compress(6) is 2 and Compress(6 >> 1) is 1.
uint32_t Healpix::Compress(uint32_t v) {
    v &= 0x55555555u;
    v = (v | (v >> 1)) & 0x33333333u;
    v = (v | (v >> 2)) & 0x0F0F0F0Fu;
    v = (v | (v >> 4)) & 0x00FF00FFu;
    v = (v | (v >> 8)) & 0x0000FFFFu;
    return v;
}

V3 Healpix::Centre(int order, int64_t pixel) {
    const int64_t nside = int64_t{1} << order;
    const int64_t npface = nside * nside;
    const int face = static_cast<int>(pixel >> (2 * order));
    const uint32_t within = static_cast<uint32_t>(pixel & (npface - 1));
    const int64_t ix = Compress(within);
    const int64_t iy = Compress(within >> 1);

    // Rings count from 1 at the north. At order 0, face 0 gives 2 − 0 − 0 − 1 = ring 1, whose z
    // comes out as 2/3.
    const int64_t jr = (int64_t{kJrll[face]} << order) - ix - iy - 1;
    const double f = 4.0 / (12.0 * static_cast<double>(npface));
    int64_t nr;
    double z;
    int64_t shift;
    if (jr < nside) {
        nr = jr;
        z = 1 - static_cast<double>(nr * nr) * f;
        shift = 0;
    } else if (jr > 3 * nside) {
        nr = 4 * nside - jr;
        z = static_cast<double>(nr * nr) * f - 1;
        shift = 0;
    } else {
        nr = nside;
        z = 2.0 * static_cast<double>(nside) * f * static_cast<double>(2 * nside - jr);
        shift = (jr - nside) & 1;
    }
    // Place within the ring, counted from 1. Shift is 1 on every second belt ring, which lies half
    // a cell round from its neighbours.
    int64_t jp = (kJpll[face] * nr + ix - iy + 1 + shift) / 2;
    if (jp > 4 * nside) jp -= 4 * nside;
    if (jp < 1) jp += 4 * nside;
    const double phi = (static_cast<double>(jp) - static_cast<double>(shift + 1) * 0.5) *
                       (std::numbers::pi / 2) / static_cast<double>(nr);
    return ZPhi(z, phi);
}

int64_t Healpix::PixelOf(int order, const V3& v) {
    const int64_t nside = int64_t{1} << order;
    const double dn = static_cast<double>(nside);
    const double r = std::sqrt(v.X * v.X + v.Y * v.Y + v.Z * v.Z);
    const double z = v.Z / r;
    const double za = std::fabs(z);
    double phi = std::atan2(v.Y, v.X);
    if (phi < 0) phi += 2 * std::numbers::pi;
    double tt = phi / (std::numbers::pi / 2);  // 0 … 4
    // A tiny negative angle plus 2π can round to a full turn, which belongs to quadrant 0.
    if (tt >= 4) tt -= 4;
    if (!(tt >= 0)) tt = 0;

    int64_t face;
    int64_t ix;
    int64_t iy;
    if (za <= 2.0 / 3.0) {
        // Equatorial belt: the cell lies between two pairs of lines of constant z ± φ.
        const double t1 = dn * (0.5 + tt);
        const double t2 = dn * z * 0.75;
        const int64_t jp = static_cast<int64_t>(t1 - t2);  // ascending edge line
        const int64_t jm = static_cast<int64_t>(t1 + t2);  // descending edge line
        const int64_t ifp = jp >> order;
        const int64_t ifm = jm >> order;
        // Equal line numbers mean an equatorial face, and the | 4 also wraps 4 back to face 4. For
        // z = 0 and φ = 0 at order 0 both lines are 0, giving cell 4.
        face = ifp == ifm ? (ifp | 4) : (ifp < ifm ? ifp : ifm + 8);
        ix = jm & (nside - 1);
        iy = nside - (jp & (nside - 1)) - 1;
    } else {
        int64_t ntt = static_cast<int64_t>(tt);
        if (ntt >= 4) ntt = 3;
        const double tp = tt - static_cast<double>(ntt);
        // 3·(1 − |z|) loses every digit near the poles; use the distance from the axis there.
        double tmp;
        if (za > 0.99) {
            const double s = std::sqrt(v.X * v.X + v.Y * v.Y) / r;
            tmp = dn * s / std::sqrt((1 + za) / 3);
        } else {
            tmp = dn * std::sqrt(3 * (1 - za));
        }
        int64_t jp = static_cast<int64_t>(tp * tmp);
        int64_t jm = static_cast<int64_t>((1 - tp) * tmp);
        // On the edge of a face the product can reach nside, which would spill into the bits of
        // the face number.
        jp = std::min(jp, nside - 1);
        jm = std::min(jm, nside - 1);
        if (z >= 0) {
            face = ntt;
            ix = nside - jm - 1;
            iy = nside - jp - 1;
        } else {
            face = ntt + 8;
            ix = jp;
            iy = jm;
        }
    }
    return (face << (2 * order)) + static_cast<int64_t>(Spread(static_cast<uint64_t>(ix)) |
                                                         (Spread(static_cast<uint64_t>(iy)) << 1));
}

// Measures one cell whose centre lies on z = 2/3, from that centre to its corner on the meridian φ
// = 0. At order 0 the corner is the pole and the angle about 48.2°.
double Healpix::MaxPixelRadius(int order) {
    const double nside = std::ldexp(1.0, order);
    const V3 a = ZPhi(2.0 / 3.0, std::numbers::pi / (4 * nside));
    const double m = 1 - 1 / nside;
    const V3 b = ZPhi(1 - m * m / 3, 0);
    return V3::Angle(a, b);
}

}  // namespace halvora::engine::solve
