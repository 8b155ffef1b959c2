/*
 * Turns a frame into an opaque BGRA picture, either whole and shrunk by an integer factor or as a
 * window at full size, with the frame's last row on top in both. Colour planes are sought first,
 * each with its sky level and gain, and a frame without usable ones is drawn in grey; a single
 * curve then maps all channels. Star marks go over the finished pixels. A separate search suggests
 * a window rich in stars, in the frame coordinates that the crop takes.
 */
#include "frames/Preview.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include <tbb/parallel_for.h>

#include "core/Invariant.h"
#include "frames/BayerLayout.h"
#include "frames/ColourRender.h"
#include "frames/Debayer.h"

namespace halvora::engine {

namespace {

// Rounds to the nearest pixel and drops whatever falls outside, so marks may cross the border. The
// negated test also rejects NaN, which must not reach the casts below.
void SetPixel(std::vector<uint8_t>& bgra, int32_t width, int32_t height, double x, double y, uint8_t blue,
              uint8_t green, uint8_t red) {
    const double px = std::nearbyint(x), py = std::nearbyint(y);
    if (!(px >= 0 && py >= 0 && px < width && py < height)) return;
    const size_t at = (size_t(py) * size_t(width) + size_t(px)) * 4;
    bgra[at] = blue;
    bgra[at + 1] = green;
    bgra[at + 2] = red;
    bgra[at + 3] = 255;
}

// A channel value shown with its sky moved onto the green sky and only the signal above it scaled.
inline uint8_t Balanced(const Stretch::Curve& curve, const Preview::ColourPlanes& c, int k, double v) {
    // A value equal to its own sky comes out as the green sky whatever the gain. With sky 100,
    // gain 2 and green sky 120, the value 150 becomes 50 * 2 + 120 = 220.
    return Stretch::Map(curve, (v - c.Skies[k]) * c.Gains[k] + c.Skies[1]);
}

// The signs are tested before the casts, as a negative size would turn into a huge unsigned one.
bool HasPixels(const FitsImage& image) {
    return image.Width > 0 && image.Height > 0 && image.Pixels.size() >= size_t(image.Width) * size_t(image.Height);
}

}  // namespace

Stretch::Curve Preview::Curve(const FitsImage& image, int32_t width, double target, double shadowClip, double white) {
    return Curve(CurveStatistics(image, width), target, shadowClip, white);
}

Stretch::Statistics Preview::CurveStatistics(const FitsImage& image, int32_t width) {
    // Same rounded-up factor as in Render, so the sampling follows the size shown: a frame 6000
    // wide at width 1000 has factor 6 and is measured with step 18.
    const int64_t factor = std::max<int64_t>(1, (int64_t(image.Width) + std::max(width, 1) - 1) / std::max(width, 1));
    const int32_t step = int32_t(3 * factor);
    return Stretch::Measure(image.Pixels, image.Width, image.Height, step);
}

// Touches no pixels, so statistics measured once can be fitted again with other settings.
Stretch::Curve Preview::Curve(const Stretch::Statistics& statistics, double target, double shadowClip, double white) {
    return Stretch::Fit(statistics, false, target, shadowClip, white);
}

// Takes every step-th value, at least 32000 of them for a larger plane and fewer than 64000. Zeros
// are left out so that blank areas do not pull the level down; a plane with nothing else gives 0.
double Preview::SkyMedian(std::span<const float> plane) {
    const size_t step = std::max<size_t>(1, plane.size() / 32000);
    std::vector<float> values;
    for (size_t i = 0; i < plane.size(); i += step)
        if (std::isfinite(plane[i]) && plane[i] != 0) values.push_back(plane[i]);
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The 90% point of the excess over the sky among thinned samples: of 1000 such values, the one at
// index 900. Fewer than 32 give 0, which the caller takes as not measurable.
double Preview::UpperSpread(std::span<const float> plane, double sky) {
    const size_t step = std::max<size_t>(1, plane.size() / 32000);
    std::vector<double> values;
    for (size_t i = 0; i < plane.size(); i += step)
        if (std::isfinite(plane[i]) && plane[i] > sky) values.push_back(double(plane[i]) - sky);
    if (values.size() < 32) return 0;
    std::sort(values.begin(), values.end());
    return values[size_t(std::floor(0.9 * double(values.size())))];
}

// Tries three sources in turn: gains in the header, gains measured on the stars, and the ratio of
// the channels' spreads above their skies.
std::array<double, 3> Preview::HeaderOrStarGains(const FitsImage& image,
                                                 const std::array<std::span<const float>, 3>& planes,
                                                 const std::array<double, 3>& skies, std::span<const StarMark> stars) {
    std::array<double, 3> header{};
    int taken = 0;
    const char* keys[3] = {"HVGAINR", "HVGAING", "HVGAINB"};
    for (int k = 0; k < 3; ++k) {
        if (const std::string* text = image.Header.Find(keys[k])) {
            const auto v = core::ParseDouble(*text);
            if (v && *v > 0) {
                header[k] = *v;
                ++taken;
            }
        }
    }
    // All three keys must hold a positive number; one or two alone are ignored rather than mixed
    // with measured gains.
    if (taken == 3) return header;
    if (stars.size() >= 12) {
        const std::vector<std::span<const float>> list(planes.begin(), planes.end());
        const auto g = ColourRender::MeasureGains(list, image.Width, image.Height, stars, 4);
        // Red and blue both exactly 1 count as no result, and the spreads decide instead.
        if (g[0] != 1 || g[2] != 1) return {g[0], g[1], g[2]};
    }
    const double sR = UpperSpread(planes[0], skies[0]);
    const double sG = UpperSpread(planes[1], skies[1]);
    const double sB = UpperSpread(planes[2], skies[2]);
    // Spreads of 40 in green and 20 in red give red a gain of 2; 10 in red would give 4, held to
    // 3. A channel too flat to measure keeps 1.
    const double red = sR > 0.001 && sG > 0.001 ? std::clamp(sG / sR, 0.5, 3.0) : 1.0;
    const double blue = sB > 0.001 && sG > 0.001 ? std::clamp(sG / sB, 0.5, 3.0) : 1.0;
    return {red, 1.0, blue};
}

// On success, Planes are views into the image or into colour.Owned, so the image must outlive
// them, and a copy of the result would still point into the first one's Owned. On false the caller
// draws grey.
bool Preview::TryGetColourPlanes(const FitsImage& image, std::span<const StarMark> stars, ColourPlanes& colour) {
    colour = ColourPlanes{};
    const size_t n = size_t(std::max(image.Width, 0)) * size_t(std::max(image.Height, 0));
    if (image.Planes && (*image.Planes)[0].size() == n && (*image.Planes)[1].size() >= n &&
        (*image.Planes)[2].size() >= n) {
        for (int k = 0; k < 3; ++k) colour.Planes[k] = (*image.Planes)[k];
    } else if (image.RawMosaic && image.RawWidth > 1) {
        const auto layout = BayerLayout::From(image.Header);
        if (!layout) return false;
        const std::vector<float>& mosaic = *image.RawMosaic;
        // Integer division leaves out an incomplete last row of the mosaic.
        const int32_t mosaicHeight = int32_t(std::min<size_t>(mosaic.size() / size_t(image.RawWidth), INT32_MAX));
        const auto checked = BayerLayout::Validate(*layout, mosaic, image.RawWidth, mosaicHeight);
        auto planes = Debayer::SuperPixel(mosaic, image.RawWidth, mosaicHeight, checked.Layout);
        // The planes are indexed with the image's own width and height, so any other size cannot
        // be used.
        if (planes[0].size() != n) return false;
        // The planes are stored before the views are taken, so that the views refer to memory that
        // lives as long as colour.
        colour.Owned = std::move(planes);
        for (int k = 0; k < 3; ++k) colour.Planes[k] = colour.Owned[k];
    } else {
        return false;
    }
    // The skies come first because the gains may be derived from the signal above them.
    for (int k = 0; k < 3; ++k) colour.Skies[k] = SkyMedian(colour.Planes[k]);
    colour.Gains = HeaderOrStarGains(image, colour.Planes, colour.Skies, stars);
    return true;
}

void Preview::DrawCircle(std::vector<uint8_t>& bgra, int32_t width, int32_t height, uint8_t blue, uint8_t green,
                         uint8_t red, double cx, double cy, double radius) {
    // The circumference is about 6.3 radii, so 8 points per radius lie less than a pixel apart:
    // radius 3 gets 24 points over some 19 pixels.
    const int n = std::max(12, int(std::ceil(8 * radius)));
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n;
        SetPixel(bgra, width, height, cx + radius * std::cos(a), cy + radius * std::sin(a), blue, green, red);
    }
}

void Preview::DrawLine(std::vector<uint8_t>& bgra, int32_t width, int32_t height, uint8_t blue, uint8_t green,
                       uint8_t red, double x0, double y0, double x1, double y1) {
    const double length = std::max(std::fabs(x1 - x0), std::fabs(y1 - y0));
    // An infinite or NaN length cannot be converted to a point count.
    if (!std::isfinite(length)) return;
    const int64_t n = int64_t(std::ceil(length));
    // Both ends are drawn and each step is under a pixel: length 3 gives 5 points, 0.75 apart.
    // Equal ends give two points on one spot, with no division by zero.
    for (int64_t i = 0; i <= n + 1; ++i) {
        const double t = double(i) / double(n + 1);
        SetPixel(bgra, width, height, x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, blue, green, red);
    }
}

PreviewImage Preview::Render(const FitsImage& image, std::span<const StarMark> stars, int32_t width, bool markStars,
                             bool markTrails, const Stretch::Curve* curveIn, double trailLimit, double target,
                             double shadowClip) {
    const int64_t wanted = std::max(width, 1);
    // Rounded up so the result is never wider than asked: 6001 columns at width 1000 give factor 7
    // and 857 columns. Columns and rows that do not fill a block are dropped, on the right and at
    // the frame's first rows.
    const int64_t f = std::max<int64_t>(1, (int64_t(image.Width) + wanted - 1) / wanted);
    PreviewImage out;
    out.Width = int32_t(std::max<int64_t>(image.Width, 0) / f);
    out.Height = int32_t(std::max<int64_t>(image.Height, 0) / f);
    out.Bgra.assign(size_t(out.Width) * size_t(out.Height) * 4, 0);
    // Alpha is set before the early return, so a frame without pixels comes out black and not
    // transparent.
    for (size_t i = 3; i < out.Bgra.size(); i += 4) out.Bgra[i] = 255;
    if (!HasPixels(image) || out.Width == 0 || out.Height == 0) return out;  // a header-only frame shows black

    const Stretch::Curve curve = curveIn ? *curveIn : Curve(image, width, target, shadowClip, 1);
    ColourPlanes colour;
    const bool inColour = TryGetColourPlanes(image, stars, colour);
    const size_t frameWidth = size_t(image.Width);
    const double inverse = 1.0 / double(f * f);
    // The block sums of one output row, read row by row of the frame; each block still adds its
    // pixels in the same order (its rows top to bottom, each left to right), so the means are exact
    // to the bit whatever the frame holds.
    auto rowMeans = [&](std::span<const float> plane, int64_t i, std::vector<double>& sums) {
        sums.assign(size_t(out.Width), 0.0);
        for (int64_t k = 0; k < f; ++k) {
            // Counts rows from the frame's end, which turns the picture upside down. Since
            // out.Height * f is at most image.Height, the row index stays at 0 or above.
            const float* line = plane.data() + size_t(image.Height - 1 - (i * f + k)) * frameWidth;
            for (int32_t j = 0; j < out.Width; ++j) {
                const float* block = line + size_t(j) * size_t(f);
                double sum = sums[size_t(j)];
                for (int64_t l = 0; l < f; ++l) sum += block[l];
                sums[size_t(j)] = sum;
            }
        }
        for (double& sum : sums) sum *= inverse;
    };
    // Each task writes its own output row and its own sums and only reads the curve and planes, so
    // no lock is needed.
    tbb::parallel_for(int32_t(0), out.Height, [&](int32_t i) {
        uint8_t* row = out.Bgra.data() + size_t(i) * size_t(out.Width) * 4;
        std::array<std::vector<double>, 3> means;
        if (inColour) {
            for (int k = 0; k < 3; ++k) rowMeans(colour.Planes[k], i, means[k]);
        } else {
            rowMeans(image.Pixels, i, means[0]);
        }
        for (int32_t j = 0; j < out.Width; ++j) {
            uint8_t* p = row + size_t(j) * 4;
            if (inColour) {
                p[2] = Balanced(curve, colour, 0, means[0][size_t(j)]);
                p[1] = Balanced(curve, colour, 1, means[1][size_t(j)]);
                p[0] = Balanced(curve, colour, 2, means[2][size_t(j)]);
            } else {
                p[0] = p[1] = p[2] = Stretch::Map(curve, means[0][size_t(j)]);
            }
            p[3] = 255;
        }
    });

    if (markStars || markTrails) {
        // Marks grow with the picture: a longer side of 1500 gives radius 6.8 and L 100, while up
        // to 660 the radius stays at 3.
        const double D = std::max(out.Width, out.Height);
        const double radius = std::max(D / 220.0, 3.0);
        const double L = D / 15.0;
        for (const StarMark& s : stars) {
            // A star without a measured ellipticity gets neither circle nor trail.
            if (std::isnan(s.WeightedEllip)) continue;
            // Star rows are flipped like the pixels: in a frame of 4000 rows at factor 4, Y = 0
            // lands at 999.75.
            const double cx = s.X / double(f), cy = (double(image.Height) - 1 - s.Y) / double(f);
            if (markStars) DrawCircle(out.Bgra, out.Width, out.Height, 210, 170, 90, cx, cy, radius);
            if (markTrails) {
                // The vertical flip mirrors angles, hence the minus sign.
                const double theta = -s.WeightedAngle * std::numbers::pi / 180.0;
                // Half the line's length, which stops growing at ellipticity 0.5, so the whole
                // line is at most L long.
                const double h = L * std::min(s.WeightedEllip, 0.5);
                const bool trailed = s.WeightedEllip > trailLimit;
                // Colours are passed as blue, green, red: trails over the limit are red, the
                // others green.
                DrawLine(out.Bgra, out.Width, out.Height, 60, trailed ? 60 : 230, trailed ? 255 : 60,
                         cx - h * std::cos(theta), cy - h * std::sin(theta), cx + h * std::cos(theta),
                         cy + h * std::sin(theta));
            }
        }
    }
    return out;
}

PreviewImage Preview::Crop(const FitsImage& image, int32_t x, int32_t y, int32_t width, int32_t height,
                           const Stretch::Curve& curve) {
    // The size is limited before the position, which depends on it: a window of 400 asked for at x
    // = 800 in a frame 1000 wide moves to 600.
    width = std::max(0, std::min(width, image.Width));
    height = std::max(0, std::min(height, image.Height));
    x = std::clamp(x, 0, std::max(image.Width - width, 0));
    y = std::clamp(y, 0, std::max(image.Height - height, 0));
    PreviewImage out;
    out.Width = width;
    out.Height = height;
    out.Bgra.assign(size_t(width) * size_t(height) * 4, 0);
    // The loop below writes the three colour bytes and leaves alpha as set here.
    for (size_t i = 3; i < out.Bgra.size(); i += 4) out.Bgra[i] = 255;
    if (!HasPixels(image)) return out;
    ColourPlanes colour;
    // Without stars, the gains come from the header or from the channel spreads.
    const bool inColour = TryGetColourPlanes(image, {}, colour);
    const size_t frameWidth = size_t(image.Width);
    for (int32_t i = 0; i < height; ++i) {
        // The window's highest frame row goes to the top, the same way up as Render.
        const size_t row = size_t(y + height - 1 - i) * frameWidth;
        for (int32_t j = 0; j < width; ++j) {
            const size_t at = row + size_t(x + j);
            uint8_t* p = out.Bgra.data() + (size_t(i) * size_t(width) + size_t(j)) * 4;
            if (inColour) {
                p[2] = Balanced(curve, colour, 0, colour.Planes[0][at]);
                p[1] = Balanced(curve, colour, 1, colour.Planes[1][at]);
                p[0] = Balanced(curve, colour, 2, colour.Planes[2][at]);
            } else {
                p[0] = p[1] = p[2] = Stretch::Map(curve, image.Pixels[at]);
            }
        }
    }
    return out;
}

std::pair<int32_t, int32_t> Preview::DetailWindow(std::span<const StarMark> stars, int32_t width, int32_t height,
                                                  int32_t windowWidth, int32_t windowHeight) {
    std::vector<const StarMark*> candidates;
    for (const StarMark& s : stars)
        if (!s.Saturated && s.Flux > 0) candidates.push_back(&s);
    // Keeps the 400 brightest unsaturated stars, which bounds the work per window; equal fluxes
    // stay in input order, so the choice is repeatable.
    std::stable_sort(candidates.begin(), candidates.end(), [](const StarMark* a, const StarMark* b) { return a->Flux > b->Flux; });
    if (candidates.size() > 400) candidates.resize(400);
    windowWidth = std::min(windowWidth, width);
    windowHeight = std::min(windowHeight, height);
    std::pair<int32_t, int32_t> best{(width - windowWidth) / 2, (height - windowHeight) / 2};
    // Neighbouring windows overlap by about half, and a step of at least 1 keeps the loops moving.
    const int32_t sx = std::max(1, windowWidth / 2), sy = std::max(1, windowHeight / 2);
    if (candidates.empty()) return best;
    const double diagonal = std::hypot(double(width), double(height));
    double bestScore = -std::numeric_limits<double>::infinity();
    for (int64_t y = 0; y <= int64_t(height) - windowHeight; y += sy) {
        for (int64_t x = 0; x <= int64_t(width) - windowWidth; x += sx) {
            int count = 0;
            // A star counts when it lies at least 6 pixels inside the window, so one cut by the
            // edge adds nothing.
            for (const StarMark* s : candidates)
                if (x + 6 <= s->X && s->X < x + windowWidth - 6 && y + 6 <= s->Y && s->Y < y + windowHeight - 6) ++count;
            const double distance = std::hypot(x + windowWidth / 2.0 - width / 2.0, y + windowHeight / 2.0 - height / 2.0);
            // The distance is at most half the diagonal, so the penalty stays within 0.25 and
            // merely settles ties in favour of the centre: 5 stars in a corner still beat 4 in the
            // middle.
            const double score = count - 0.5 * distance / diagonal;
            // Strictly greater, so among equal scores the first window in scan order is kept.
            if (score > bestScore) {
                bestScore = score;
                best = {int32_t(x), int32_t(y)};
            }
        }
    }
    return best;
}

}  // namespace halvora::engine
