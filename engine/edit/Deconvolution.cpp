/*
 * Sharpens a picture by working on its luminance alone and turning the outcome into one gain per
 * pixel for its planes. Apply drives the rest: it takes or measures the star width, builds a
 * Gaussian from it and sets its noise limits from the sky. Each iteration blurs the current
 * estimate, compares it with the observed luminance, blurs that comparison and multiplies the
 * estimate by it. LocalMinimum then gives the floor that the gain respects. Nothing is kept
 * between calls.
 */
#include "engine/edit/Deconvolution.h"


#include <algorithm>
#include <cmath>

#include "core/Error.h"
#include "engine/edit/RowLoop.h"
#include "engine/edit/PictureAlign.h"
#include "engine/edit/PrintedForm.h"
#include "engine/edit/Smoothstep.h"

namespace halvora::engine::edit {
namespace {

constexpr double kDefaultFwhm = 3;
constexpr size_t kMostStars = 300;
constexpr size_t kFewestEstimates = 10;

}  // namespace

std::string Deconvolution::Result::ToString() const {
    return PrintedForm("Result")
        .Add("Planes", "LayerPlanes")
        .Number("Fwhm", Fwhm)
        .Flag("Measured", Measured)
        .Number("Iterations", Iterations)
        .Finish();
}

int32_t Deconvolution::IterationsFor(double strength) { return int32_t(std::nearbyint(4 + 16 * strength)); }

std::pair<double, double> Deconvolution::SkyOf(const Plane& plane) {
    // The luminance here is never negative, so the picture aligner's non-zero sky is the positive one.
    return PictureAlign::SkyAndNoise(plane);
}

std::vector<float> Deconvolution::Gaussian(double sigma) {
    // Three sigma on each side hold nearly all of a Gaussian's weight. A FWHM of 3 has sigma
    // 1.274, so half is 4 and the kernel has 9 taps. Sigma must not be 0: the centre tap would be
    // 0 ÷ 0.
    const int32_t half = std::max(1, int32_t(std::ceil(3 * sigma)));
    std::vector<float> kernel(size_t(2 * half + 1));
    double sum = 0;
    for (int32_t j = -half; j <= half; ++j) {
        kernel[size_t(j + half)] = float(std::exp(-double(j) * j / (2 * sigma * sigma)));
        sum += kernel[size_t(j + half)];
    }
    // The sum is of the taps as already rounded to float, so the scaled kernel adds up to 1 as
    // closely as float allows and a flat area keeps its level through Convolve.
    for (float& k : kernel) k = float(k / sum);
    return kernel;
}

Plane Deconvolution::Convolve(const Plane& plane, int32_t width, int32_t height, const std::vector<float>& kernel,
                              const std::stop_token& stop) {
    const int32_t half = int32_t(kernel.size() / 2);
    const size_t w = size_t(width);
    // Checked before the two full-size arrays are made, whose zeroing alone takes a while.
    if (stop.stop_requested()) throw CancelledError();
    Plane across(plane.size()), out(plane.size());
    ForRows(height, [&](int32_t y) {
        const float* in = plane.data() + size_t(y) * w;
        float* o = across.data() + size_t(y) * w;
        for (int32_t x = 0; x < width; ++x) {
            double sum = 0;
            for (int32_t j = -half; j <= half; ++j) sum += double(kernel[size_t(j + half)]) * in[std::clamp(x + j, 0, width - 1)];
            o[x] = float(sum);
        }
    }, stop);
    ForRows(height, [&](int32_t y) {
        float* o = out.data() + size_t(y) * w;
        for (size_t x = 0; x < w; ++x) {
            double sum = 0;
            for (int32_t j = -half; j <= half; ++j)
                sum += double(kernel[size_t(j + half)]) * across[size_t(std::clamp(y + j, 0, height - 1)) * w + x];
            o[x] = float(sum);
        }
    }, stop);
    return out;
}

Plane Deconvolution::LocalMinimum(const Plane& plane, int32_t width, int32_t height, int32_t half,
                                  const std::stop_token& stop) {
    const size_t w = size_t(width);
    Plane across(plane.size()), out(plane.size());
    // One line at a time, a window sliding over it: a queue of the indices whose values can still
    // be the window's smallest, smallest first.
    const auto slide = [half](const auto& at, float* into, int32_t length, std::vector<int32_t>& queue) {
        queue.clear();
        size_t head = 0;
        int32_t next = 0;
        // Takes in the indices up to i + half, drops those before i − half, then reads the front.
        // A new value removes queued ones that are not smaller, since they leave the window
        // sooner. With half 1 and the values 3, 1, 2, index 1 removes index 0 and the outputs are
        // 1, 1, 1.
        for (int32_t i = 0; i < length; ++i) {
            for (const int32_t end = std::min(length - 1, i + half); next <= end; ++next) {
                while (queue.size() > head && !(at(queue.back()) < at(next))) queue.pop_back();
                queue.push_back(next);
            }
            while (queue[head] < i - half) ++head;
            into[i] = at(queue[head]);
        }
    };
    ForRows(height, [&](int32_t y) {
        std::vector<int32_t> queue;
        const float* in = plane.data() + size_t(y) * w;
        slide([in](int32_t x) { return in[x]; }, across.data() + size_t(y) * w, width, queue);
    }, stop);
    ForRows(width, [&](int32_t x) {
        std::vector<int32_t> queue;
        std::vector<float> column(static_cast<size_t>(height));
        slide([&](int32_t y) { return across[size_t(y) * w + size_t(x)]; }, column.data(), height, queue);
        for (int32_t y = 0; y < height; ++y) out[size_t(y) * w + size_t(x)] = column[size_t(y)];
    }, stop);
    return out;
}

double Deconvolution::MeasureFwhm(const LayerPlanes& planes, int32_t width, int32_t height) {
    std::vector<Star> stars = PictureAlign::FindStars(planes, width, height);
    // A clipped core pushes the half-flux radius outwards, so saturated stars would make the
    // measured width too large.
    std::erase_if(stars, [](const Star& s) { return s.Saturated; });
    std::stable_sort(stars.begin(), stars.end(), [](const Star& a, const Star& b) { return a.Flux > b.Flux; });
    if (stars.size() > kMostStars) stars.resize(kMostStars);

    std::vector<double> estimates;
    std::vector<float> ring;
    std::vector<std::pair<double, float>> profile;
    for (const Star& star : stars) {
        const int32_t r = std::clamp(int32_t(std::ceil(1.5 * star.Fwhm)), 5, 15);
        const int32_t outer = r + 3;
        const int32_t cx = int32_t(std::nearbyint(star.X)), cy = int32_t(std::nearbyint(star.Y));
        if (cx - outer < 0 || cy - outer < 0 || cx + outer >= width || cy + outer >= height) continue;
        ring.clear();
        profile.clear();
        for (int32_t dy = -outer; dy <= outer; ++dy)
            for (int32_t dx = -outer; dx <= outer; ++dx) {
                const double d = std::sqrt(double(dx * dx + dy * dy));
                const size_t index = size_t(cy + dy) * size_t(width) + size_t(cx + dx);
                const float lum = EditLayer::Luminance(planes, index);
                if (d > r && d <= outer) ring.push_back(lum);
                else if (d <= r) profile.push_back({std::hypot(cx + dx - star.X, cy + dy - star.Y), lum});
            }
        if (ring.size() < 8) continue;
        std::sort(ring.begin(), ring.end());
        const double background = ring[ring.size() / 2];
        double total = 0;
        for (const auto& [d, lum] : profile) total += lum - background;
        if (!(total > 0)) continue;
        std::stable_sort(profile.begin(), profile.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        double running = 0, radius = -1;
        for (const auto& [d, lum] : profile) {
            running += lum - background;
            // For a Gaussian the radius that holds half the flux is half the FWHM, hence the
            // doubling below. With values 4, 3, 2, 1 above the background from the centre out, the
            // total is 10 and the second pixel, where the sum reaches 7, sets the radius.
            if (running >= total / 2) {
                radius = d;
                break;
            }
        }
        // At most one pixel centre lies this close to the star's, so that pixel alone holds half
        // the flux, as a hot pixel does and a star's blur does not.
        if (radius <= 0.25) continue;
        estimates.push_back(2 * radius);
    }
    if (estimates.size() < kFewestEstimates) return kDefaultFwhm;
    std::sort(estimates.begin(), estimates.end());
    return estimates[estimates.size() / 2];
}

Deconvolution::Result Deconvolution::Apply(const LayerPlanes& planes, int32_t width, int32_t height,
                                           double strength, double fwhm, const Progress& progress,
                                           std::stop_token stop) {
    if (planes.size() != 1 && planes.size() != 3) throw ArgumentError("A picture has one or three planes.");
    // Written as a negation so that NaN is measured too.
    const bool measured = !(fwhm > 0);
    const double used = std::clamp(measured ? MeasureFwhm(planes, width, height) : fwhm, 0.8, 12.0);
    const double s = std::clamp(strength, 0.0, 1.0);
    const size_t count = size_t(width) * size_t(height);
    const size_t w = size_t(width);

    Plane lum(count);
    ForRows(height, [&](int32_t y) {
        // With 0 as its first argument std::max returns 0 for NaN as well as for negative values,
        // so neither reaches the iterations.
        for (size_t i = size_t(y) * w, end = i + w; i < end; ++i) lum[i] = std::max(0.0f, EditLayer::Luminance(planes, i));
    }, stop);
    const double sigma = SkyOf(lum).second;
    // When no noise was measured sigma is 0; the small constants then keep damping and floor,
    // which are both divided by, above 0.
    const double damping = std::max(1.5 * sigma, 1e-12);
    const float floor = float(std::max(0.01 * sigma, 1e-9));
    const std::vector<float> kernel = Gaussian(used / 2.3548);

    if (stop.stop_requested()) throw CancelledError();
    Plane estimate = lum;
    Plane ratio(count);
    const int32_t iterations = IterationsFor(s);
    for (int32_t n = 0; n < iterations; ++n) {
        if (stop.stop_requested()) throw CancelledError();
        const Plane blurred = Convolve(estimate, width, height, kernel, stop);
        ForRows(height, [&](int32_t y) {
            for (size_t i = size_t(y) * w, end = i + w; i < end; ++i) {
                const float b = std::max(blurred[i], floor);
                // Weight 0 makes the ratio 1 and leaves the pixel alone, weight 1 gives the full
                // observed ÷ blurred. With sigma 0.01 damping is 0.015, so a difference of 0.006
                // enters Smoothstep as 0.4: differences of the noise's size are held back from
                // being sharpened.
                const double weight = Smoothstep(std::fabs(double(lum[i]) - b) / damping);
                ratio[i] = float(1 + weight * (double(lum[i]) / b - 1));
            }
        }, stop);
        // Richardson–Lucy asks for the mirrored kernel here; a Gaussian is symmetric, so the same
        // one serves.
        const Plane correction = Convolve(ratio, width, height, kernel, stop);
        ForRows(height, [&](int32_t y) {
            for (size_t i = size_t(y) * w, end = i + w; i < end; ++i) {
                // Limits one step to halving or doubling. The next line turns NaN and negative
                // results into 0, and a pixel at 0 stays there because the update multiplies.
                const float next = estimate[i] * std::clamp(correction[i], 0.5f, 2.0f);
                estimate[i] = next > 0 ? next : 0.0f;
            }
        }, stop);
        if (progress) progress(double(n + 1) / iterations * 0.95);
    }

    if (stop.stop_requested()) throw CancelledError();
    // Richardson–Lucy pulls a star's wings into its core and, over a sky, below the sky: every
    // star would wear a dark ring. Nothing comes out darker than the darkest pixel within two
    // FWHM, which a ring's sky always holds; the noise of the sky lies above that floor.
    const Plane darkest = LocalMinimum(lum, width, height, int32_t(std::ceil(2 * used)), stop);
    LayerPlanes out;
    for (size_t p = 0; p < planes.size(); ++p) out.push_back(std::make_shared<Plane>(count));
    ForRows(height, [&](int32_t y) {
        for (size_t i = size_t(y) * w, end = i + w; i < end; ++i) {
            const float sharpened = std::max(estimate[i], std::min(darkest[i], lum[i]));
            // Luminance 0.2 sharpened to 0.5 gives a gain of 2.5; sharpened to 1 it would give 5
            // and is held at 4. Pixels at or under the floor keep gain 1, as dividing by almost
            // nothing would blow up their noise.
            const float gain = lum[i] > floor ? std::clamp(sharpened / lum[i], 0.25f, 4.0f) : 1.0f;
            for (size_t p = 0; p < planes.size(); ++p) (*out[p])[i] = (*planes[p])[i] * gain;
        }
    }, stop);
    if (progress) progress(1);
    return {std::move(out), used, measured, iterations};
}

}  // namespace halvora::engine::edit
