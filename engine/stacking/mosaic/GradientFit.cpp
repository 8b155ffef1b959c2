#include "stacking/mosaic/GradientFit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include <tbb/parallel_for.h>

#include "core/Error.h"

namespace halvora::engine::stacking {

namespace {


void ThrowIfStopped(const std::stop_token& stop) {
    if (stop.stop_requested()) throw CancelledError();
}

void CheckPlanes(const PlaneSet& planes, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) throw ArgumentError("The picture size must be positive.");
    if (planes.size() != 1 && planes.size() != 3) throw ArgumentError("A picture needs one or three planes.");
    for (const auto& p : planes)
        if (p.size() != size_t(width) * size_t(height))
            throw ArgumentError("A plane does not hold width × height values.");
}

bool DistinctColour(const PlaneSet& planes) {
    return planes.size() == 3 && !(planes[0] == planes[1] && planes[1] == planes[2]);
}

// The plane the sky mask is judged on: the only plane, or the luminance of three.
std::vector<float> Luminance(const PlaneSet& planes) {
    if (planes.size() == 1) return planes[0];
    std::vector<float> l(planes[0].size());
    for (size_t i = 0; i < l.size(); ++i)
        l[i] = 0.2126f * planes[0][i] + 0.7152f * planes[1][i] + 0.0722f * planes[2][i];
    return l;
}

struct TileGrid {
    int gx = 0, gy = 0, w = 0, h = 0;
    int X0(int cx) const { return int(int64_t(cx) * w / gx); }
    int X1(int cx) const { return int(int64_t(cx + 1) * w / gx); }
    int Y0(int cy) const { return int(int64_t(cy) * h / gy); }
    int Y1(int cy) const { return int(int64_t(cy + 1) * h / gy); }
    // Tile centre in −1..1 coordinates.
    double U(int cx) const { return w > 1 ? 2.0 * (0.5 * (X0(cx) + X1(cx) - 1)) / (w - 1) - 1 : 0; }
    double V(int cy) const { return h > 1 ? 2.0 * (0.5 * (Y0(cy) + Y1(cy) - 1)) / (h - 1) - 1 : 0; }
};

TileGrid GridFor(int32_t width, int32_t height, int tilesAcrossShortSide) {
    const int tile = std::max(8, std::min(width, height) / tilesAcrossShortSide);
    TileGrid g;
    g.w = width;
    g.h = height;
    g.gx = std::max(1, width / tile);
    g.gy = std::max(1, height / tile);
    return g;
}

// Median of the usable pixels of each tile (NaN when fewer than half of them are usable).
std::vector<double> TileMedians(const std::vector<float>& plane, const TileGrid& g) {
    std::vector<double> medians(size_t(g.gx) * g.gy, std::numeric_limits<double>::quiet_NaN());
    tbb::parallel_for(0, g.gx * g.gy, [&](int t) {
        const int cx = t % g.gx, cy = t / g.gx;
        std::vector<float> values;
        const int x0 = g.X0(cx), x1 = g.X1(cx), y0 = g.Y0(cy), y1 = g.Y1(cy);
        values.reserve(size_t(x1 - x0) * (y1 - y0));
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const float v = plane[size_t(y) * g.w + x];
                if (std::isfinite(v) && v > 0) values.push_back(v);
            }
        if (values.empty() || values.size() * 2 < size_t(x1 - x0) * (y1 - y0)) return;
        auto mid = values.begin() + values.size() / 2;
        std::nth_element(values.begin(), mid, values.end());
        medians[t] = *mid;
    });
    return medians;
}

int TermCount(int degree) { return (degree + 1) * (degree + 2) / 2; }

void Terms(double u, double v, int degree, double* out) {
    int k = 0;
    for (int total = 0; total <= degree; ++total)
        for (int j = 0; j <= total; ++j) out[k++] = std::pow(u, total - j) * std::pow(v, j);
}

std::optional<std::vector<double>> SolveDense(std::vector<double> a, std::vector<double> b) {
    const int n = int(b.size());
    for (int i = 0; i < n; ++i) {
        int p = i;
        for (int r = i + 1; r < n; ++r)
            if (std::fabs(a[size_t(r) * n + i]) > std::fabs(a[size_t(p) * n + i])) p = r;
        if (std::fabs(a[size_t(p) * n + i]) < 1e-14) return std::nullopt;
        if (p != i) {
            for (int c = 0; c < n; ++c) std::swap(a[size_t(i) * n + c], a[size_t(p) * n + c]);
            std::swap(b[i], b[p]);
        }
        for (int r = i + 1; r < n; ++r) {
            const double f = a[size_t(r) * n + i] / a[size_t(i) * n + i];
            for (int c = i; c < n; ++c) a[size_t(r) * n + c] -= f * a[size_t(i) * n + c];
            b[r] -= f * b[i];
        }
    }
    std::vector<double> x(n);
    for (int j = n - 1; j >= 0; --j) {
        double s = b[j];
        for (int k = j + 1; k < n; ++k) s -= a[size_t(j) * n + k] * x[k];
        x[j] = s / a[size_t(j) * n + j];
    }
    for (double v : x)
        if (!std::isfinite(v)) return std::nullopt;
    return x;
}

// Least-squares polynomial over the masked tiles; the degree drops until the system is solvable.
std::vector<double> FitSurface(const std::vector<double>& medians, const std::vector<uint8_t>& mask,
                               const TileGrid& g, int& degree) {
    for (; degree >= 0; --degree) {
        const int m = TermCount(degree);
        int used = 0;
        for (size_t t = 0; t < mask.size(); ++t) used += mask[t] && std::isfinite(medians[t]);
        if (used < m) continue;
        std::vector<double> a(size_t(m) * m, 0.0), b(m, 0.0);
        double terms[64];
        for (int cy = 0; cy < g.gy; ++cy)
            for (int cx = 0; cx < g.gx; ++cx) {
                const size_t t = size_t(cy) * g.gx + cx;
                if (!mask[t] || !std::isfinite(medians[t])) continue;
                Terms(g.U(cx), g.V(cy), degree, terms);
                for (int i = 0; i < m; ++i) {
                    b[i] += terms[i] * medians[t];
                    for (int j = 0; j < m; ++j) a[size_t(i) * m + j] += terms[i] * terms[j];
                }
            }
        if (auto solution = SolveDense(std::move(a), std::move(b))) return *solution;
    }
    degree = 0;
    return {0.0};
}

double EvaluateSurface(const std::vector<double>& coefficients, int degree, double u, double v) {
    double terms[64];
    Terms(u, v, degree, terms);
    double s = 0;
    for (int i = 0; i < TermCount(degree); ++i) s += coefficients[i] * terms[i];
    return s;
}

// Tiles that show plain sky: iteratively clipped against the surface fitted to them, far more
// strictly above it (stars, nebulae) than below.
std::vector<uint8_t> SkyMask(const std::vector<double>& medians, const TileGrid& g, int degree) {
    std::vector<uint8_t> mask(medians.size());
    for (size_t t = 0; t < medians.size(); ++t) mask[t] = std::isfinite(medians[t]);
    for (int pass = 0; pass < 5; ++pass) {
        int d = std::min(degree, 2);
        const auto c = FitSurface(medians, mask, g, d);
        std::vector<double> residuals;
        std::vector<double> r(medians.size(), 0.0);
        for (int cy = 0; cy < g.gy; ++cy)
            for (int cx = 0; cx < g.gx; ++cx) {
                const size_t t = size_t(cy) * g.gx + cx;
                if (!std::isfinite(medians[t])) continue;
                r[t] = medians[t] - EvaluateSurface(c, d, g.U(cx), g.V(cy));
                if (mask[t]) residuals.push_back(r[t]);
            }
        if (residuals.size() < 4) break;
        std::vector<double> sorted = residuals;
        std::sort(sorted.begin(), sorted.end());
        const double med = sorted[sorted.size() / 2];
        for (auto& v : sorted) v = std::fabs(v - med);
        std::sort(sorted.begin(), sorted.end());
        const double sigma = std::max(1e-9, 1.4826 * sorted[sorted.size() / 2]);
        bool changed = false;
        for (size_t t = 0; t < medians.size(); ++t) {
            if (!std::isfinite(medians[t])) continue;
            const bool keep = r[t] - med <= 2.5 * sigma && r[t] - med >= -5 * sigma;
            if (keep != bool(mask[t])) changed = true;
            mask[t] = keep;
        }
        if (!changed) break;
    }
    return mask;
}

// Residuals of the sky tiles, filled in from neighbours elsewhere and smoothed over 3 × 3 tiles.
std::vector<double> LocalResidual(const std::vector<double>& medians, const std::vector<uint8_t>& mask,
                                  const TileGrid& g, const std::vector<double>& coefficients, int degree) {
    const size_t n = medians.size();
    std::vector<double> r(n, 0.0);
    std::vector<uint8_t> known(n, 0);
    for (int cy = 0; cy < g.gy; ++cy)
        for (int cx = 0; cx < g.gx; ++cx) {
            const size_t t = size_t(cy) * g.gx + cx;
            if (mask[t] && std::isfinite(medians[t])) {
                r[t] = medians[t] - EvaluateSurface(coefficients, degree, g.U(cx), g.V(cy));
                known[t] = 1;
            }
        }
    std::vector<double> smooth(n, 0.0);
    for (int cy = 0; cy < g.gy; ++cy)
        for (int cx = 0; cx < g.gx; ++cx) {
            double s = 0, wsum = 0;
            for (int radius = 1; radius <= std::max(g.gx, g.gy) && wsum == 0; ++radius)
                for (int dy = -radius; dy <= radius; ++dy)
                    for (int dx = -radius; dx <= radius; ++dx) {
                        const int x = cx + dx, y = cy + dy;
                        if (x < 0 || y < 0 || x >= g.gx || y >= g.gy) continue;
                        const size_t t = size_t(y) * g.gx + x;
                        if (known[t]) {
                            s += r[t];
                            wsum += 1;
                        }
                    }
            smooth[size_t(cy) * g.gx + cx] = wsum > 0 ? s / wsum : 0;
        }
    return smooth;
}

}  // namespace

GradientAdvice GradientFit::Assess(const PlaneSet& planes, int32_t width, int32_t height, std::stop_token stop) {
    CheckPlanes(planes, width, height);
    ThrowIfStopped(stop);
    const auto lum = Luminance(planes);
    const TileGrid g = GridFor(width, height, 16);
    const auto medians = TileMedians(lum, g);
    std::vector<double> usable;
    for (double m : medians)
        if (std::isfinite(m)) usable.push_back(m);
    GradientAdvice advice;
    advice.UsableTiles = int32_t(usable.size());
    if (usable.size() < 16) return advice;
    std::sort(usable.begin(), usable.end());
    const size_t n = usable.size();
    // The sky floor is the darker end of the tile medians; the pixel noise the typical spread
    // inside a tile. A tile is plain sky when it lies within a few noise units of the floor or
    // within a gentle gradient's reach (15 % of the floor) of it; nebulosity lies beyond both.
    const double floorLevel = usable[n / 20];
    std::vector<double> spreads;
    std::vector<float> values;
    for (int cy = 0; cy < g.gy; ++cy)
        for (int cx = 0; cx < g.gx; ++cx) {
            const double m = medians[size_t(cy) * g.gx + cx];
            if (!std::isfinite(m)) continue;
            values.clear();
            for (int y = g.Y0(cy); y < g.Y1(cy); ++y)
                for (int x = g.X0(cx); x < g.X1(cx); ++x) {
                    const float v = lum[size_t(y) * width + x];
                    if (std::isfinite(v) && v > 0) values.push_back(std::fabs(v - float(m)));
                }
            auto mid = values.begin() + values.size() / 2;
            std::nth_element(values.begin(), mid, values.end());
            spreads.push_back(1.4826 * *mid);
        }
    std::sort(spreads.begin(), spreads.end());
    const double noise = spreads[spreads.size() / 2];
    const double limit = floorLevel + std::max(8 * noise, 0.15 * std::fabs(floorLevel));
    size_t clean = 0;
    for (double m : usable) clean += m <= limit;
    advice.CleanSkyFraction = double(clean) / double(n);
    advice.ShouldSkip = advice.CleanSkyFraction < 0.5;
    return advice;
}

GradientResult GradientFit::Remove(const PlaneSet& planes, int32_t width, int32_t height, int32_t degree, bool local,
                                   bool divide, std::stop_token stop, bool sparseSkyGuard) {
    CheckPlanes(planes, width, height);
    ThrowIfStopped(stop);
    degree = std::clamp(degree, 1, 6);
    const TileGrid g = GridFor(width, height, local ? 24 : 16);
    const bool joint = DistinctColour(planes);
    const auto maskMedians = TileMedians(joint ? Luminance(planes) : planes[0], g);
    const auto mask = SkyMask(maskMedians, g, degree);
    if (sparseSkyGuard && joint) {
        size_t kept = 0;
        for (uint8_t m : mask) kept += m;
        if (double(kept) < 0.45 * double(mask.size())) degree = 1;
    }

    GradientResult result;
    const size_t length = size_t(width) * height;
    for (size_t c = 0; c < planes.size(); ++c) {
        ThrowIfStopped(stop);
        const auto& plane = planes[c];
        const auto medians = c == 0 && !joint ? maskMedians : TileMedians(plane, g);
        int d = degree;
        const auto coefficients = FitSurface(medians, mask, g, d);
        const auto residual = local ? LocalResidual(medians, mask, g, coefficients, d) : std::vector<double>{};
        std::vector<float> model(length);
        // Polynomial per row (powers of v folded in), then bilinear local residual.
        tbb::parallel_for(0, height, [&](int y) {
            const double v = height > 1 ? 2.0 * y / (height - 1) - 1 : 0;
            double fy = 0;
            int y0 = 0, y1 = 0;
            if (local) {
                fy = std::clamp((y + 0.5) * g.gy / height - 0.5, 0.0, double(g.gy - 1));
                y0 = int(fy);
                y1 = std::min(g.gy - 1, y0 + 1);
            }
            for (int x = 0; x < width; ++x) {
                const double u = width > 1 ? 2.0 * x / (width - 1) - 1 : 0;
                double m = EvaluateSurface(coefficients, d, u, v);
                if (local) {
                    const double fx = std::clamp((x + 0.5) * g.gx / width - 0.5, 0.0, double(g.gx - 1));
                    const int x0 = int(fx), x1 = std::min(g.gx - 1, x0 + 1);
                    const double ax = fx - x0, ay = fy - y0;
                    const double top = residual[size_t(y0) * g.gx + x0] * (1 - ax) + residual[size_t(y0) * g.gx + x1] * ax;
                    const double bottom =
                        residual[size_t(y1) * g.gx + x0] * (1 - ax) + residual[size_t(y1) * g.gx + x1] * ax;
                    m += top * (1 - ay) + bottom * ay;
                }
                model[size_t(y) * width + x] = float(m);
            }
        });
        double sum = 0;
        size_t count = 0;
        for (size_t i = 0; i < length; ++i)
            if (std::isfinite(plane[i]) && plane[i] > 0) {
                sum += model[i];
                ++count;
            }
        const float mean = float(count ? sum / double(count) : 0.0);
        std::vector<float> out(length);
        // The mean level of the model stays in the picture: only its variation is taken out, and
        // data never drop to zero, which would read as missing.
        tbb::parallel_for(size_t(0), length, [&](size_t i) {
            const float v = plane[i];
            if (!std::isfinite(v) || v <= 0) {
                out[i] = v;
                return;
            }
            if (divide) {
                const float m = model[i];
                out[i] = m > 1e-12f ? std::max(1e-6f, v * mean / m) : v;
            } else {
                out[i] = std::max(1e-6f, v - (model[i] - mean));
            }
        });
        result.Planes.push_back(std::move(out));
        result.Model.push_back(std::move(model));
    }
    return result;
}

}  // namespace halvora::engine::stacking
