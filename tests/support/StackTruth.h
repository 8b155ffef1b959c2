#pragma once
// Frames with a noise-free truth (fixtures/stack_truth_frames.py) and the accuracy figures of a stack
// made from them: the false sky surface, the noise of block sums at several scales, aperture fluxes,
// star sizes and colour gains. Shared by the processor and GPU stacking tests.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/GeneratedFixtures.h"

namespace orvella::test {

struct StackTruth {
    struct Star {
        double X = 0, Y = 0, Flux = 0;
        std::array<double, 3> Colour{1, 1, 1};
    };
    int Width = 0, Height = 0, Planes = 1, Count = 0;
    double Sigma = 0, Fwhm = 0, RedGain = 1, BlueGain = 1;
    double LargestShift = 0;
    std::vector<Star> Stars;
    std::vector<std::vector<float>> Image;  // per plane, Width × Height
    std::vector<std::filesystem::path> Frames;

    // Runs the script with `arguments` (cached per build folder) and reads its truth back.
    static StackTruth Make(const std::string& arguments) {
        namespace fs = std::filesystem;
        const fs::path dir = GeneratedFixtures("stack_truth_frames.py", "--out {out} " + arguments);
        StackTruth t;
        std::ifstream in(dir / "truth.txt");
        for (std::string line; std::getline(in, line);) {
            std::istringstream s(line);
            std::string key;
            s >> key;
            if (key == "width") s >> t.Width;
            else if (key == "height") s >> t.Height;
            else if (key == "planes") s >> t.Planes;
            else if (key == "count") s >> t.Count;
            else if (key == "sigma") s >> t.Sigma;
            else if (key == "fwhm") s >> t.Fwhm;
            else if (key == "gains") s >> t.RedGain >> t.BlueGain;
            else if (key == "frame") {
                int k;
                double dx, dy, angle;
                s >> k >> dx >> dy >> angle;
                t.LargestShift = std::max({t.LargestShift, std::fabs(dx), std::fabs(dy)});
            } else if (key == "star") {
                Star star;
                s >> star.X >> star.Y >> star.Flux >> star.Colour[0] >> star.Colour[1] >> star.Colour[2];
                t.Stars.push_back(star);
            }
        }
        const size_t n = size_t(t.Width) * size_t(t.Height);
        std::ifstream raw(dir / "truth.f32", std::ios::binary);
        for (int p = 0; p < t.Planes; ++p) {
            std::vector<float> plane(n);
            raw.read(reinterpret_cast<char*>(plane.data()), std::streamsize(n * sizeof(float)));
            t.Image.push_back(std::move(plane));
        }
        for (int k = 0; k < t.Count; ++k) {
            char file[32];
            std::snprintf(file, sizeof file, "frame_%02d.fits", k);
            t.Frames.push_back(dir / file);
        }
        return t;
    }

    // The part of the grid every frame covers (shift plus the rotation's reach and the resampler's
    // border), in whole pixels from each edge.
    int Margin() const { return int(std::ceil(LargestShift + 0.006 * std::max(Width, Height) + 8)); }

    // The least a stack matched to the reference's sky can carry as a smooth false surface: the
    // reference's own noise seen through a six-term sky fit over its pixels.
    double ReferenceFloor() const { return Sigma * std::sqrt(6.0 / (double(Width) * double(Height))); }

    // The smooth false surface the sky fit is expected to leave on a flat sky, in the figure
    // FalseSurface measures. Each of the other Count - 1 frames is matched to the reference through
    // a six-term least-squares fit over the tiles of (its tile levels - the reference's): the
    // reference's tile noise enters every one of them, each frame's own tile noise only its own, so
    // the five non-constant terms leave an rms of s sqrt(5 (Count - 1) / (tiles Count)), with s the
    // noise of one tile's level. Added to it in quadrature, the same fit's view of the stack's own
    // noise in the 64 x 64 block medians (each sqrt(pi / 2) sigma / sqrt(Count) / 64).
    double SkyFitSmoothRms(double tileLevelNoise, int tileSize) const {
        const double tiles = std::ceil(double(Width) / tileSize) * std::ceil(double(Height) / tileSize);
        const double fitted = tileLevelNoise * std::sqrt(5.0 * (Count - 1) / (tiles * Count));
        const int m = Margin(), b = 64;
        const double blocks = double((Width - 2 * m) / b) * double((Height - 2 * m) / b);
        const double own = std::sqrt(M_PI / 2) * Sigma / std::sqrt(double(Count)) / b * std::sqrt(5.0 / blocks);
        return std::hypot(fitted, own);
    }

    struct Surface {
        double Offset = 0;    // mean of the block medians
        double Rms = 0;       // their root mean square about that mean
        double PeakToPeak = 0;
        double SmoothRms = 0;  // root mean square of the degree-2 surface fitted to them, about its mean
    };
    // The medians of (stack − truth) over 64 × 64 blocks of the covered interior. Each block median
    // also carries the stack's own noise (≈ 1.25 σ_stack / 64); the degree-2 fit sees little of that
    // and measures the smooth false surface alone.
    Surface FalseSurface(const std::vector<float>& stack, int plane = 0) const {
        const int m = Margin(), b = 64;
        std::vector<std::array<double, 3>> blocks;  // u, v, median
        std::vector<float> values;
        for (int y0 = m; y0 + b <= Height - m; y0 += b)
            for (int x0 = m; x0 + b <= Width - m; x0 += b) {
                values.clear();
                for (int y = y0; y < y0 + b; ++y)
                    for (int x = x0; x < x0 + b; ++x) {
                        const size_t i = size_t(y) * size_t(Width) + size_t(x);
                        const double d = double(stack[i]) - Image[size_t(plane)][i];
                        if (std::isfinite(d)) values.push_back(float(d));
                    }
                if (values.size() < size_t(b * b / 2)) continue;
                std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
                blocks.push_back({2.0 * (x0 + b / 2) / Width - 1, 2.0 * (y0 + b / 2) / Height - 1,
                                  values[values.size() / 2]});
            }
        Surface s;
        if (blocks.size() < 8) return s;
        double lo = 1e300, hi = -1e300;
        for (const auto& k : blocks) {
            s.Offset += k[2];
            lo = std::min(lo, k[2]);
            hi = std::max(hi, k[2]);
        }
        s.Offset /= double(blocks.size());
        for (const auto& k : blocks) s.Rms += (k[2] - s.Offset) * (k[2] - s.Offset);
        s.Rms = std::sqrt(s.Rms / double(blocks.size()));
        s.PeakToPeak = hi - lo;
        // Least squares for z = c · (1, u, v, u², uv, v²) by the normal equations.
        double a[6][7] = {};
        auto basis = [](double u, double v) { return std::array<double, 6>{1, u, v, u * u, u * v, v * v}; };
        for (const auto& k : blocks) {
            const auto p = basis(k[0], k[1]);
            for (int i = 0; i < 6; ++i) {
                for (int j = 0; j < 6; ++j) a[i][j] += p[i] * p[j];
                a[i][6] += p[i] * k[2];
            }
        }
        for (int i = 0; i < 6; ++i) {
            int best = i;
            for (int r = i + 1; r < 6; ++r)
                if (std::fabs(a[r][i]) > std::fabs(a[best][i])) best = r;
            std::swap(a[i], a[best]);
            for (int r = 0; r < 6; ++r) {
                if (r == i || a[i][i] == 0) continue;
                const double f = a[r][i] / a[i][i];
                for (int j = i; j < 7; ++j) a[r][j] -= f * a[i][j];
            }
        }
        std::vector<double> fitted;
        double mean = 0;
        for (const auto& k : blocks) {
            const auto p = basis(k[0], k[1]);
            double z = 0;
            for (int i = 0; i < 6; ++i) z += p[i] * (a[i][i] != 0 ? a[i][6] / a[i][i] : 0.0);
            fitted.push_back(z);
            mean += z;
        }
        mean /= double(fitted.size());
        for (double z : fitted) s.SmoothRms += (z - mean) * (z - mean);
        s.SmoothRms = std::sqrt(s.SmoothRms / double(fitted.size()));
        return s;
    }

    // Standard deviation of the sums of (stack − truth) over b × b blocks that hold no star, divided
    // by b: σ/√N at every b for white noise.
    double BlockNoise(const std::vector<float>& stack, int b, int plane = 0) const {
        const int m = Margin();
        const double keep = 3 * Fwhm + 4;
        std::vector<double> sums;
        for (int y0 = m; y0 + b <= Height - m; y0 += b)
            for (int x0 = m; x0 + b <= Width - m; x0 += b) {
                bool star = false;
                for (const Star& s : Stars)
                    star = star || (s.X > x0 - keep && s.X < x0 + b + keep && s.Y > y0 - keep && s.Y < y0 + b + keep);
                if (star) continue;
                double sum = 0;
                bool whole = true;
                for (int y = y0; y < y0 + b && whole; ++y)
                    for (int x = x0; x < x0 + b; ++x) {
                        const size_t i = size_t(y) * size_t(Width) + size_t(x);
                        const double d = double(stack[i]) - Image[size_t(plane)][i];
                        whole = whole && std::isfinite(d);
                        sum += d;
                    }
                if (whole) sums.push_back(sum / b);
            }
        if (sums.size() < 2) return NAN;
        double mean = 0;
        for (double s : sums) mean += s;
        mean /= double(sums.size());
        double var = 0;
        for (double s : sums) var += (s - mean) * (s - mean);
        return std::sqrt(var / double(sums.size() - 1));
    }

    // For the stars in the covered interior brighter than `minFlux`: the median of (aperture flux of
    // the stack / true flux) and of (second-moment size in the stack / in the truth), each with the
    // sky around the star in its own image.
    std::pair<double, double> StarFluxAndSize(const std::vector<float>& stack, double minFlux, int plane = 1) const {
        const int p = Planes == 3 ? plane : 0;
        const int m = Margin() + int(4 * Fwhm) + 8;
        const double r = 3 * Fwhm;
        std::vector<double> fluxes, sizes;
        for (const Star& s : Stars) {
            if (s.Flux < minFlux || s.X < m || s.Y < m || s.X > Width - m || s.Y > Height - m) continue;
            bool crowded = false;
            for (const Star& o : Stars)
                crowded = crowded || (&o != &s && std::hypot(o.X - s.X, o.Y - s.Y) < 4 * r);
            if (crowded) continue;
            const int cx = int(std::lround(s.X)), cy = int(std::lround(s.Y)), g = int(r) + 6;
            // Each image's own sky: the median of the corners of the box around the star.
            auto skyOf = [&](const std::vector<float>& image) {
                std::vector<float> ring;
                for (int y = cy - g; y <= cy + g; ++y)
                    for (int x = cx - g; x <= cx + g; ++x)
                        if (std::hypot(x - s.X, y - s.Y) > r + 3) ring.push_back(image[size_t(y) * Width + x]);
                std::nth_element(ring.begin(), ring.begin() + ring.size() / 2, ring.end());
                return double(ring[ring.size() / 2]);
            };
            const double skyStack = skyOf(stack), sky = skyOf(Image[size_t(p)]);
            double fs = 0, ft = 0, ms = 0, mt = 0;
            bool whole = true;
            for (int y = cy - g; y <= cy + g; ++y)
                for (int x = cx - g; x <= cx + g; ++x) {
                    const double d2 = (x - s.X) * (x - s.X) + (y - s.Y) * (y - s.Y);
                    if (d2 > r * r) continue;
                    const size_t i = size_t(y) * Width + x;
                    const double a = double(stack[i]) - skyStack, t = double(Image[size_t(p)][i]) - sky;
                    whole = whole && std::isfinite(a);
                    fs += a;
                    ft += t;
                    ms += a * d2;
                    mt += t * d2;
                }
            if (!whole || !(ft > 0) || !(fs > 0)) continue;
            fluxes.push_back(fs / ft);
            sizes.push_back(std::sqrt((ms / fs) / (mt / ft)));
        }
        auto median = [](std::vector<double>& v) {
            if (v.empty()) return double(NAN);
            std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
            return v[v.size() / 2];
        };
        return {median(fluxes), median(sizes)};
    }

    struct Gains {
        double Red = 1, Blue = 1;
        size_t Matched = 0;  // measured centres within 1.5 px of a true star
    };
    // The colour balance of the true colours of the stars at `centres` (pixels of the stacking grid,
    // each taken as the nearest true star within 1.5 px): their green/red and green/blue ratios as a
    // 20 %-trimmed mean, as the script's own truth over all stars.
    Gains GainsOver(const std::vector<std::array<double, 2>>& centres) const {
        std::vector<double> red, blue;
        for (const auto& c : centres) {
            const Star* nearest = nullptr;
            double best = 1.5 * 1.5;
            for (const Star& s : Stars) {
                const double d = (s.X - c[0]) * (s.X - c[0]) + (s.Y - c[1]) * (s.Y - c[1]);
                if (d <= best) best = d, nearest = &s;
            }
            if (!nearest) continue;
            red.push_back(nearest->Colour[1] / nearest->Colour[0]);
            blue.push_back(nearest->Colour[1] / nearest->Colour[2]);
        }
        auto trimmed = [](std::vector<double>& v) {
            std::sort(v.begin(), v.end());
            const size_t cut = std::max<size_t>(1, v.size() / 5);
            double sum = 0;
            for (size_t i = cut; i + cut < v.size(); ++i) sum += v[i];
            return v.size() > 2 * cut ? sum / double(v.size() - 2 * cut) : std::nan("");
        };
        Gains g;
        g.Matched = red.size();
        g.Red = trimmed(red);
        g.Blue = trimmed(blue);
        return g;
    }
};

}  // namespace orvella::test
