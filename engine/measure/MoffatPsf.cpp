/*
 * Fits an elliptical Moffat profile to a spread of a frame's stars and reduces the fits to a
 * median width and eccentricity. Measure lays a Plane over the mosaic or the ordinary pixels, runs
 * Fit in parallel on at most a thousand stars and gathers what succeeded. Fit samples a small grid
 * through Bilinear, guesses a start from second moments and passes it to Solve, which repeats
 * NormalSums, SolveDamped and Cost until the gain dies out. The scalar and two-lane paths run the
 * same templates, so model and derivatives stay in step between them.
 */
#include "measure/MoffatPsf.h"

#include <algorithm>
#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/Text.h"
#include "measure/Stats.h"

namespace halvora::engine {

// The profile falls to half where (1 + r²/α²)^4 = 2, so r = α·sqrt(2^(1/4) - 1), and the full
// width is twice that. K is about 0.87: an α of 4 gives a FWHM of about 3.48.
const double MoffatPsf::K = 2 * std::sqrt(std::pow(2.0, 0.25) - 1);

double MoffatPsf::Plane::operator()(int row, int col) const {
    auto at = [&](int r, int c) { return double(Pixels[size_t(r) * size_t(Width) + size_t(c)]); };
    if (!Raw) return at(row, col);
    // Neighbour indices stop at the border, so a rim pixel stands in for its own missing
    // neighbours and no read leaves the plane.
    const int up = std::max(0, row - 1), down = std::min(Height - 1, row + 1);
    const int left = std::max(0, col - 1), right = std::min(Width - 1, col + 1);
    const double c = at(row, col);
    // Around a green pixel the four side neighbours are two red and two blue, so m / 2 is R + B,
    // while the centre and the diagonals are five greens. With R 30, G 60, B 90 that is (300 / 5 +
    // 240 / 2) / 3 = 60.
    const double m = at(up, col) + at(down, col) + at(row, left) + at(row, right);
    const double l = at(up, left) + at(up, right) + at(down, left) + at(down, right);
    // Both give about (R + G + B)/3 from the neighbourhood's colours.
    if ((row + col) % 2 == Parity) return ((c + l) / 5 + m / 2) / 3;
    // On a red or blue pixel the sides are green and the diagonals the opposite colour, so each
    // group is averaged once: (30 + 60 + 90) / 3 = 60 for the same colours.
    return (c + m / 4 + l / 4) / 3;
}

int MoffatPsf::GreenParity(const HeaderMap& header, int rawHeight) {
    std::string pattern = "RGGB";
    if (const std::string* card = header.Find("BAYERPAT")) {
        std::string_view text = core::Trim(*card);
        // The value may still carry its quotes, with padding inside them, hence the second trim
        // after they are stripped.
        if (!text.empty() && (text.front() == '\'' || text.back() == '\'')) {
            while (!text.empty() && text.front() == '\'') text.remove_prefix(1);
            while (!text.empty() && text.back() == '\'') text.remove_suffix(1);
        }
        pattern = core::ToUpperInvariant(core::Trim(text));
    }
    // Green fills one diagonal of the 2 × 2 tile, so the first letter alone settles the parity: G
    // puts green where row + col is even, another letter where it is odd.
    const bool green = !pattern.empty() && pattern.front() == 'G';
    bool bottomUp = false;
    if (const std::string* order = header.Find("ROWORDER"))
        bottomUp = core::ToUpperInvariant(*order).find("BOTTOM") != std::string::npos;
    // Reversing the rows sends row r to rawHeight - 1 - r. With an even height that changes the
    // parity of every row (row 0 becomes row 3 of 4), so the answer flips; with an odd height it
    // stays.
    if (bottomUp && rawHeight % 2 == 0) return green ? 1 : 0;
    return green ? 0 : 1;
}

double MoffatPsf::Bilinear(const Plane& plane, double x, double y) {
    const double fx = std::floor(x), fy = std::floor(y);
    const int x0 = std::clamp(int(fx), 0, plane.Width - 1), y0 = std::clamp(int(fy), 0, plane.Height - 1);
    // On the last column or row the second neighbour falls back on the first, so x = Width - 1 is
    // valid. A NaN in one of the four pixels makes the result NaN even at zero weight, and Fit
    // then drops the sample.
    const int x1 = std::min(plane.Width - 1, x0 + 1), y1 = std::min(plane.Height - 1, y0 + 1);
    const double tx = x - fx, ty = y - fy;
    const double top = plane(y0, x0) * (1 - tx) + plane(y0, x1) * tx;
    const double bottom = plane(y1, x0) * (1 - tx) + plane(y1, x1) * tx;
    return top * (1 - ty) + bottom * ty;
}

namespace {

// What every sample of one evaluation shares: the rotation's cosine and sine and the squared
// widths, so that a pass over the samples costs no trigonometry.
struct Profile {
    double A, B, X0, Y0, Alpha1, Alpha2, C, S, A1, A2, Cross;
    // Members initialise in declaration order, so Cross must stay declared after A1 and A2, which
    // it reads. Both widths must be non-zero; Solve keeps them at 0.05 or more.
    explicit Profile(const MoffatPsf::Parameters& p)
        : A(p[0]), B(p[1]), X0(p[2]), Y0(p[3]), Alpha1(p[4]), Alpha2(p[5]), C(std::cos(p[6])), S(std::sin(p[6])),
          A1(p[4] * p[4]), A2(p[5] * p[5]), Cross(1 / A1 - 1 / A2) {}
};

#if defined(__SSE2__)
// Two samples side by side. Each lane takes exactly the operations a double takes, in the same
// order, so both give the same bits; the pair only halves the count of divisions issued.
struct Two {
    __m128d V;
    Two() = default;
    Two(double a) : V(_mm_set1_pd(a)) {}  // a constant broadcast, written as for a double
    explicit Two(__m128d v) : V(v) {}
    static Two Load(const double* p) { return Two(_mm_loadu_pd(p)); }
    double Lane(int i) const { return i == 0 ? _mm_cvtsd_f64(V) : _mm_cvtsd_f64(_mm_unpackhi_pd(V, V)); }
};
inline Two operator+(Two a, Two b) { return Two(_mm_add_pd(a.V, b.V)); }
inline Two operator-(Two a, Two b) { return Two(_mm_sub_pd(a.V, b.V)); }
inline Two operator*(Two a, Two b) { return Two(_mm_mul_pd(a.V, b.V)); }
inline Two operator/(Two a, Two b) { return Two(_mm_div_pd(a.V, b.V)); }
// Flipping the sign bit matches scalar negation for zeros too, where 0 - a would give +0 instead
// of -0.
inline Two operator-(Two a) { return Two(_mm_xor_pd(a.V, _mm_set1_pd(-0.0))); }
#endif

// (1 + u²/α1² + v²/α2²) at offset (x, y), with u and v along the rotated axes.
template <class T>
struct Point {
    T U, V, L, G;  // G = L^-4: β is fixed at 4, so two squarings and a division
};

// T is double or Two. Constants are wrapped in T(...) so that one expression serves both.
template <class T>
inline Point<T> MoffatAt(const Profile& f, T x, T y) {
    const T dx = x - T(f.X0), dy = y - T(f.Y0);
    const T u = dx * T(f.C) + dy * T(f.S), v = -dx * T(f.S) + dy * T(f.C);
    // A sum of 1 and two squares over positive widths, so l is at least 1 and the divisions by it
    // cannot meet zero.
    const T l = T(1) + u * u / T(f.A1) + v * v / T(f.A2);
    const T l2 = l * l;
    return {u, v, l, T(1) / (l2 * l2)};
}

template <class T>
inline T ModelAt(const Profile& f, T x, T y) {
    return T(f.B) + T(f.A) * MoffatAt(f, x, y).G;
}

// Model value and its seven derivatives at one sample (or two side by side).
template <class T>
inline T ModelAndGradient(const Profile& f, T x, T y, T (&j)[7]) {
    const Point<T> q = MoffatAt(f, x, y);
    const T u = q.U, v = q.V, g = q.G;
    // The chain rule's common factor: A·L^-4 differentiated by L is -4·A·L^-5, which is -4·A·g /
    // L. The entries j[2] to j[6] multiply it by the derivative of L for their own parameter.
    const T h = T(-4) * T(f.A) * g / q.L;
    j[0] = g;
    j[1] = T(1);
    j[2] = h * (T(2) * v * T(f.S) / T(f.A2) - T(2) * u * T(f.C) / T(f.A1));
    j[3] = h * (T(-2) * u * T(f.S) / T(f.A1) - T(2) * v * T(f.C) / T(f.A2));
    j[4] = h * (T(-2) * u * u / T(f.A1 * f.Alpha1));
    j[5] = h * (T(-2) * v * v / T(f.A2 * f.Alpha2));
    // Turning the axes changes u by v and v by -u, which leaves 2uv(1/α1² - 1/α2²). Equal widths
    // make this zero: a round profile has no angle to fit.
    j[6] = h * T(2) * u * v * T(f.Cross);
    return T(f.B) + T(f.A) * g;
}

// Σ JᵀJ (upper triangle) and Σ Jᵀr over the samples, one sample after another.
void NormalSums(const Profile& f, std::span<const double> xs, std::span<const double> ys,
                std::span<const double> values, size_t n, double (&upper)[7][7], double (&jr)[7]) {
    auto add = [&](const double (&j)[7], double r) {
        for (int a = 0; a < 7; ++a) {
            for (int b = a; b < 7; ++b) upper[a][b] += j[a] * j[b];
            jr[a] += j[a] * r;
        }
    };
    size_t i = 0;
#if defined(__SSE2__)
    // The lanes are added singly, in sample order, so the rounding of the sums matches the scalar
    // loop. With n = 5 the pairs are (0, 1) and (2, 3), and the loop below takes sample 4. Writing
    // the test as i + 1 < n also avoids an unsigned wrap at n = 0.
    for (; i + 1 < n; i += 2) {
        Two j2[7];
        const Two r2 = Two::Load(&values[i]) - ModelAndGradient(f, Two::Load(&xs[i]), Two::Load(&ys[i]), j2);
        for (int lane = 0; lane < 2; ++lane) {
            double j[7];
            for (int k = 0; k < 7; ++k) j[k] = j2[k].Lane(lane);
            add(j, r2.Lane(lane));
        }
    }
#endif
    for (; i < n; ++i) {
        double j[7];
        const double r = values[i] - ModelAndGradient(f, xs[i], ys[i], j);
        add(j, r);
    }
}

}  // namespace

double MoffatPsf::Model(const Parameters& p, double x, double y) { return ModelAt<double>(Profile(p), x, y); }

MoffatPsf::Vector MoffatPsf::Gradient(const Parameters& p, double x, double y) {
    double j[7];
    ModelAndGradient<double>(Profile(p), x, y, j);
    Vector out;
    for (int k = 0; k < 7; ++k) out[k] = j[k];
    return out;
}

double MoffatPsf::Cost(const Parameters& p, std::span<const double> xs, std::span<const double> ys,
                       std::span<const double> values) {
    const Profile f(p);
    double sum = 0;
    const size_t n = std::min({xs.size(), ys.size(), values.size()});
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 1 < n; i += 2) {
        const Two r = Two::Load(&values[i]) - ModelAt(f, Two::Load(&xs[i]), Two::Load(&ys[i]));
        const Two r2 = r * r;
        // Two separate additions keep the order of the scalar loop; adding the lanes together
        // first would round differently.
        sum += r2.Lane(0);
        sum += r2.Lane(1);
    }
#endif
    for (; i < n; ++i) {
        const double r = values[i] - ModelAt(f, xs[i], ys[i]);
        sum += r * r;
    }
    return sum;
}

std::optional<MoffatPsf::Vector> MoffatPsf::SolveDamped(const Normal& normal, const Vector& gradient,
                                                         double lambda) {
    Eigen::Matrix<double, 7, 8> m;
    m.leftCols<7>() = normal;
    // Damping grows with each parameter's own curvature, so the differing units of the parameters
    // do not matter. The 1e-12 floor gives a parameter without influence, such as the angle of a
    // round star, a non-zero diagonal.
    for (int i = 0; i < 7; ++i) m(i, i) += lambda * std::max(normal(i, i), 1e-12);
    m.col(7) = gradient;
    for (int i = 0; i < 7; ++i) {
        int pivot = i;
        for (int j = i + 1; j < 7; ++j)
            if (std::fabs(m(j, i)) > std::fabs(m(pivot, i))) pivot = j;
        // The negated test also refuses a NaN pivot, which a plain "less than" would let through.
        if (!(std::fabs(m(pivot, i)) >= 1e-300)) return std::nullopt;
        if (pivot != i) m.row(i).swap(m.row(pivot));
        // Rows above and below the pivot are both cleared, so the matrix ends up diagonal and the
        // solution is one division per row, with no back substitution.
        for (int k = 0; k < 7; ++k) {
            if (k == i) continue;
            const double f = m(k, i) / m(i, i);
            if (f == 0) continue;
            m.row(k) -= f * m.row(i);
        }
    }
    Vector x;
    for (int i = 0; i < 7; ++i) x[i] = m(i, 7) / m(i, i);
    if (!x.allFinite()) return std::nullopt;
    return x;
}

void MoffatPsf::Solve(Parameters& p, std::span<const double> xs, std::span<const double> ys,
                      std::span<const double> values, double boxSide) {
    const size_t n = std::min({xs.size(), ys.size(), values.size()});
    // If the starting cost is NaN, no candidate compares lower, and p comes back unchanged.
    double cost = Cost(p, xs, ys, values);
    double lambda = 0.001;
    // Half the diagonal of the box: a side of 4.5 caps the widths at about 3.18.
    const double widthCap = boxSide * std::sqrt(2.0) / 2;
    for (int iteration = 0; iteration < 50; ++iteration) {
        // JᵀJ (upper triangle) and Jᵀr as plain sums of products, one sample after another.
        double upper[7][7] = {};
        double jr[7] = {};
        NormalSums(Profile(p), xs, ys, values, n, upper, jr);
        Normal normal;
        Vector gradient;
        for (int a = 0; a < 7; ++a) {
            for (int b = a; b < 7; ++b) normal(a, b) = normal(b, a) = upper[a][b];
            gradient[a] = jr[a];
        }
        bool accepted = false;
        // Retries reuse the same normal equations, since p has not moved, and only raise λ, which
        // shortens the step. λ carries over from one iteration to the next.
        while (lambda < 1e10) {
            const auto step = SolveDamped(normal, gradient, lambda);
            if (step) {
                Parameters candidate = p;
                // The residuals are values minus model, so the step is added, not subtracted.
                for (int k = 0; k < 7; ++k) candidate[size_t(k)] += (*step)[k];
                candidate[0] = std::max(0.0, candidate[0]);
                candidate[2] = std::clamp(candidate[2], -boxSide / 2, boxSide / 2);
                candidate[3] = std::clamp(candidate[3], -boxSide / 2, boxSide / 2);
                // The model sees only the squares of the widths, so a negative one is mirrored.
                // The lower bound keeps Profile from dividing by zero.
                candidate[4] = std::clamp(std::fabs(candidate[4]), 0.05, widthCap);
                candidate[5] = std::clamp(std::fabs(candidate[5]), 0.05, widthCap);
                const double newCost = Cost(candidate, xs, ys, values);
                if (newCost < cost) {
                    const double gain = cost - newCost;
                    const double before = cost;
                    p = candidate;
                    cost = newCost;
                    // The last small improvement is kept before stopping: from a cost of 100, a
                    // gain of 1e-8 or less ends the fit.
                    if (gain <= 1e-10 * before) return;
                    lambda = std::max(1e-9, lambda / 10);
                    accepted = true;
                    break;
                }
            }
            lambda *= 10;
        }
        if (!accepted) return;
    }
}

MoffatPsf::FitResult MoffatPsf::Fit(const Plane& plane, double cx, double cy, double size, double background,
                                    double saturation) {
    if (plane.Width <= 0 || plane.Height <= 0 || plane.Pixels.size() < size_t(plane.Width) * size_t(plane.Height))
        return {};
    // A NaN size has to be caught here, because std::max(3.0, NaN) yields 3.0 and would hide it.
    // An infinite size is caught below through c.
    if (!std::isfinite(cx) || !std::isfinite(cy) || std::isnan(size) || !std::isfinite(background)) return {};
    const double c = 1.5 * std::max(3.0, size);
    const double f = c / 2;
    // The whole box must lie in the plane, so stars near an edge get no fit rather than one on
    // repeated border pixels.
    if (!std::isfinite(c) || cx - f < 0 || cy - f < 0 || cx - f + c > plane.Width - 1 ||
        cy - f + c > plane.Height - 1)
        return {};
    const double step = c / 10;
    std::vector<double> xs, ys, values;
    // Starts a whole number of steps from the centre, so the centre falls on the grid. A size of 4
    // gives c = 6, step 0.6 and samples from -3 upward, about ten per axis.
    const double start = std::floor(f / step) * step;
    for (double y = cy - start; y < cy + f; y += step)
        for (double x = cx - start; x < cx + f; x += step) {
            const double v = Bilinear(plane, x, y);
            // Clipped and undefined samples say nothing about the profile.
            if (!(v < saturation)) continue;
            xs.push_back(x - cx);
            ys.push_back(y - cy);
            values.push_back(v);
        }
    // Seven parameters need more samples than unknowns; at least ten must remain.
    if (values.size() <= 9) return {};

    double sw = 0, sx = 0, sy = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        // Only light above the background weighs in the second moments, which are taken about the
        // given centre and set the starting widths.
        const double w = values[i] - background;
        if (!(w > 0)) continue;
        sw += w;
        sx += w * xs[i] * xs[i];
        sy += w * ys[i] * ys[i];
    }
    double sigmaX = c / 3, sigmaY = c / 3;
    if (sw > 0) {
        if (sx > 0) sigmaX = std::sqrt(sx / sw);
        if (sy > 0) sigmaY = std::sqrt(sy / sw);
    }
    sigmaX = std::clamp(sigmaX, 0.5, c);
    sigmaY = std::clamp(sigmaY, 0.5, c);
    // The factor 1.001 keeps the two widths apart even for a round star; otherwise the angle's
    // derivative would start at zero. Centre offsets start at 0 because the samples are stored
    // relative to (cx, cy).
    Parameters p{std::max(0.0, Bilinear(plane, cx, cy) - background),
                 background,
                 0,
                 0,
                 std::max(sigmaX, sigmaY) * 1.001,
                 std::min(sigmaX, sigmaY),
                 0};
    Solve(p, xs, ys, values, c);

    double mean = 0;
    for (double v : values) mean += v;
    mean /= double(values.size());
    double total = 0;
    for (double v : values) total += (v - mean) * (v - mean);
    if (!(total > 0)) return {};
    // Share of the samples' variance that the model explains. With a total of 1000, a cost of 50
    // gives 0.95 and passes, 150 gives 0.85 and fails; NaN fails as well.
    const double r2 = 1 - Cost(p, xs, ys, values) / total;
    if (!(r2 >= 0.9)) return {};
    // The solver may let either width become the larger, so they are ordered again here.
    const double major = std::max(p[4], p[5]) * K, minor = std::min(p[4], p[5]) * K;
    if (!(major > 0) || !(minor > 0)) return {};
    return {true, major, minor};
}

MoffatPsf::Result MoffatPsf::Measure(const FitsImage& image, std::span<const Star> stars, double saturation) {
    Plane plane;
    int s = 1;
    if (image.RawMosaic && image.RawWidth > 0) {
        const auto& raw = *image.RawMosaic;
        plane.Pixels = raw;
        plane.Width = image.RawWidth;
        plane.Height = int(raw.size() / size_t(image.RawWidth));
        plane.Raw = true;
        plane.Parity = GreenParity(image.Header, plane.Height);
        s = 2;
    } else {
        plane.Pixels = image.Pixels;
        plane.Width = image.Width;
        plane.Height = image.Height;
    }
    if (plane.Width <= 0 || plane.Height <= 0 || plane.Pixels.size() < size_t(plane.Width) * size_t(plane.Height))
        return {};
    // Rounded up so that at most 1000 stars are fitted, spread over the list: 2500 stars give a
    // stride of 3 and 834 fits.
    const size_t stride = std::max<size_t>(1, (stars.size() + 999) / 1000);
    // Each fit is independent: fit in parallel, then gather in star order so the result does not
    // depend on the scheduling.
    const size_t picked = (stars.size() + stride - 1) / stride;
    std::vector<FitResult> fits(picked);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, picked, 8), [&](const tbb::blocked_range<size_t>& range) {
        for (size_t k = range.begin(); k != range.end(); ++k) {
            const Star& star = stars[k * stride];
            // On the mosaic, analysis pixel X covers raw pixels 2X and 2X + 1, whose centre is 2X
            // + 0.5: X = 10 maps to 20.5. With s = 1 the shift is zero.
            fits[k] = Fit(plane, star.X * s + (s - 1) * 0.5, star.Y * s + (s - 1) * 0.5, star.Fwhm * s,
                          star.Background, saturation);
        }
    });
    std::vector<double> fwhms, eccs;
    for (const FitResult& fit : fits) {
        if (!fit.Found) continue;
        // The geometric mean of both axes, divided by s to return to analysis pixels. Eccentricity
        // is a ratio and needs no scaling: axes of 5 and 4 give 0.6.
        fwhms.push_back(std::sqrt(fit.Major * fit.Minor) / s);
        eccs.push_back(std::sqrt(std::max(0.0, 1 - fit.Minor * fit.Minor / (fit.Major * fit.Major))));
    }
    if (fwhms.size() < 5) return {};
    return {true, Stats::Median(fwhms), Stats::Median(eccs), int(fwhms.size())};
}

}  // namespace halvora::engine
