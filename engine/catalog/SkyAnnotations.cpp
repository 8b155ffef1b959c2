/*
 * Turns a plate solution into the drawing data laid over a solved picture, and judges which object
 * marks can be seen in a preview of it. Build projects catalogue positions through one Wcs into
 * sensor pixels and fills marks, stars, constellation figures, compass and grid from that same
 * projection, so they line up. Nothing is built without a WCS; callers then get an empty result.
 * Visibility is a separate second step: Luminance shrinks the preview to grey cells, Visible
 * returns one flag per mark in the order of the marks, and WithObjects can make a copy with
 * another object list. The Describe methods at the end give one-line texts of the records.
 */
#include "catalog/SkyAnnotations.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "catalog/SkyCatalog.h"
#include "core/NumberFormat.h"
#include "solve/V3.h"

namespace halvora::engine::catalog {
namespace {

constexpr double kAnnotationRad = std::numbers::pi / 180;
constexpr double kArcsecRad = kAnnotationRad / 3600;

// fmod leaves a value strictly between -360 and 360, so a single turn added or taken away is
// enough: 350 becomes -10, and -359 becomes 1.
double WrapPm180(double degrees) {
    double d = std::fmod(degrees, 360.0);
    if (d > 180) d -= 360;
    if (d < -180) d += 360;
    return d;
}

std::string TwoDigits(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// Samples the object's ellipse on the tangent plane and projects each point to pixels. The axes a
// and b are full lengths in arcminutes; p is the major axis in pixels and only sets the number of
// points.
std::vector<PixelPoint> Outline(const solve::Wcs& projection, const DeepSkyObject& o, double a, double b, double p) {
    // About one segment per four pixels of circumference: p = 200 gives 158 segments. The bounds
    // keep tiny outlines round and huge ones affordable.
    const int n = static_cast<int>(std::clamp(std::ceil(p * std::numbers::pi * 0.25), 32.0, 2048.0));
    const double theta = std::isnan(o.PositionAngleDeg) ? 0 : o.PositionAngleDeg * kAnnotationRad;
    const double ra0 = o.RaDeg * kAnnotationRad, dec0 = o.DecDeg * kAnnotationRad;
    std::vector<PixelPoint> points;
    points.reserve(static_cast<size_t>(n) + 1);
    // Runs to n inclusive, so the last point repeats the first and closes the curve. Points that
    // fail to project are left out, so the outline can hold fewer than n + 1.
    for (int i = 0; i <= n; ++i) {
        const double t = 2 * std::numbers::pi * i / n;
        const double u = a / 2 * std::cos(t) / 60 * kAnnotationRad;
        const double v = b / 2 * std::sin(t) / 60 * kAnnotationRad;
        // The position angle turns the major axis from north (eta) towards east (xi). At theta = 0
        // the major axis lies along eta, which is also what an unknown angle gives.
        const double xi = u * std::sin(theta) + v * std::cos(theta);
        const double eta = u * std::cos(theta) - v * std::sin(theta);
        const auto [ra, dec] = solve::Wcs::TanDeproject(ra0, dec0, xi, eta);
        const auto px = projection.SkyToPixel(ra, dec);
        if (px.Ok) points.push_back({px.X, px.Y});
    }
    return points;
}

// Cuts one sampled grid line into visible runs.
void AddRuns(const solve::Wcs& projection, int w, int h, const std::vector<std::pair<double, double>>& sky,
             const std::string& label, bool isRa, std::vector<GridLine>& grid) {
    std::vector<PixelPoint> run;
    // Ends the current run. A single point draws no line and is dropped, but the run is cleared
    // either way so that separate visible stretches are never joined across a gap.
    auto flush = [&] {
        if (run.size() >= 2) {
            // The label goes to whichever end lies further left in pixels, and to the first point
            // on a tie.
            const PixelPoint& end = run.back()[0] < run.front()[0] ? run.back() : run.front();
            grid.push_back(GridLine{run, label, isRa, end[0], end[1]});
        }
        run.clear();
    };
    for (const auto& [raDeg, decDeg] : sky) {
        if (std::fabs(decDeg) > 89.9) {
            flush();
            continue;
        }
        const auto p = projection.SkyToPixel(raDeg * kAnnotationRad, decDeg * kAnnotationRad);
        // Lines may run two pixels past each edge so that they reach the border of the picture.
        // The negated form also turns away NaN coordinates, for which every comparison is false.
        if (!p.Ok || !(p.X >= -2 && p.X <= w + 1 && p.Y >= -2 && p.Y <= h + 1)) {
            flush();
            continue;
        }
        run.push_back({p.X, p.Y});
    }
    // The loop flushes only at a break, so a run still visible at the last sample has to be stored
    // here.
    flush();
}

}  // namespace

// Wider fields show fewer faint objects: 1 degree or less gives 15, 2 degrees about 14.1, 10
// degrees or more 12. The inner maximum keeps a zero diagonal away from the logarithm.
double SkyAnnotations::LimitingMagnitude(double diagonalDeg) {
    return std::clamp(15 - 3 * std::log10(std::max(diagonalDeg, 0.01)), 12.0, 15.0);
}

// Picks the finest step that divides the diagonal into at most 8 parts. For 3 degrees, 15
// arcminutes gives 12 parts and is refused, 30 arcminutes gives 6 and is taken.
double SkyAnnotations::GridStep(double diagonalDeg) {
    static const double kSteps[] = {1.0 / 60, 2.0 / 60, 5.0 / 60, 10.0 / 60, 15.0 / 60, 30.0 / 60,
                                    1, 2, 5, 10, 15, 30};
    for (double step : kSteps)
        if (diagonalDeg / step <= 8) return step;
    return 30;
}

std::string SkyAnnotations::DecLabel(double decDeg) {
    const double a = std::fabs(decDeg);
    int degrees = static_cast<int>(std::floor(a));
    int minutes = static_cast<int>(std::nearbyint((a - degrees) * 60));
    // Rounding can reach a full 60 minutes, which must carry: 9.9999 degrees is 9 degrees and
    // 59.994 minutes, and is labelled as 10 degrees.
    if (minutes == 60) {
        ++degrees;
        minutes = 0;
    }
    // The sign comes from the value and not from the whole degrees, which would lose it for -0.5.
    std::string label = (decDeg < 0 ? "-" : "+") + TwoDigits(degrees) + "\xC2\xB0";
    if (minutes != 0) label += TwoDigits(minutes) + "\xE2\x80\xB2";
    return label;
}

std::string SkyAnnotations::RaLabel(double raDeg) {
    double hours = std::fmod(raDeg / 15, 24.0);
    // fmod keeps the sign of its input, so a right ascension of -15 degrees arrives as -1 hour and
    // becomes 23.
    if (hours < 0) hours += 24;
    int whole = static_cast<int>(std::floor(hours));
    int minutes = static_cast<int>(std::nearbyint((hours - whole) * 60));
    if (minutes == 60) {
        ++whole;
        minutes = 0;
    }
    // Needed after the carry above: 359.99 degrees rounds to 23h 60m, then 24h, and must read 0h.
    if (whole >= 24) whole -= 24;
    std::string label = std::to_string(whole) + "h";
    if (minutes != 0) label += TwoDigits(minutes) + "m";
    return label;
}

std::string SkyAnnotations::RaGridLabel(double raDeg, double stepDeg) {
    // A quarter degree is one minute of time, so coarser grids need no seconds. The small
    // tolerance keeps a step of 0.25 itself on this side despite rounding.
    if (!(stepDeg < 0.25 - 1e-9)) return RaLabel(raDeg);
    double hours = std::fmod(raDeg / 15, 24.0);
    if (hours < 0) hours += 24;
    // Rounds once to whole seconds and splits afterwards, so no carry between the fields is
    // needed; the remainder folds 24h back to 0h. With a step of 5 arcminutes, 10.08333 degrees is
    // 2420 seconds, or 0h40m20s.
    const long long total = std::llround(hours * 3600) % 86400;
    const int whole = int(total / 3600), minutes = int(total % 3600 / 60), seconds = int(total % 60);
    if (seconds == 0) return RaLabel(raDeg);
    return std::to_string(whole) + "h" + TwoDigits(minutes) + "m" + TwoDigits(seconds) + "s";
}

// Walks the frame's four edges to find the ranges of declination and right ascension, then lays
// lines at multiples of the step through both ranges. AddRuns trims each line to the frame.
std::vector<GridLine> SkyAnnotations::BuildGrid(const solve::PlateSolution& s, const solve::Wcs& projection,
                                                double step) {
    const int w = s.SensorWidth, h = s.SensorHeight;
    double decMin = INFINITY, decMax = -INFINITY, rhoMin = INFINITY, rhoMax = -INFINITY;
    auto sample = [&](double x, double y) {
        const auto [ra, dec] = projection.PixelToSky(x, y);
        // Right ascension is kept as an offset from the centre, so a field across 0h stays one
        // range: with the centre at 359.5, a point at 0.5 has the offset 1 and not -359.
        const double d = dec / kAnnotationRad, rho = WrapPm180(ra / kAnnotationRad - s.RaDeg);
        decMin = std::min(decMin, d), decMax = std::max(decMax, d);
        rhoMin = std::min(rhoMin, rho), rhoMax = std::max(rhoMax, rho);
    };
    for (int i = 0; i <= 24; ++i) {
        const double fx = i / 24.0 * (w - 1), fy = i / 24.0 * (h - 1);
        sample(fx, 0);
        sample(fx, h - 1);
        sample(0, fy);
        sample(w - 1, fy);
    }
    std::vector<GridLine> grid;
    // std::min and std::max as called here pass over NaN samples, so the ranges stay infinite when
    // no edge point gave a usable position. A step of zero would divide by zero below.
    if (!std::isfinite(decMin) || !std::isfinite(rhoMin) || !(step > 0)) return grid;
    const double margin = 0.02 * std::max(rhoMax - rhoMin, decMax - decMin);
    // The cap counts stored runs, not lines, and both loops share it. It is checked before each
    // line, so one line that breaks into several runs can go slightly past it.
    constexpr size_t kMaxLines = 64;
    // First multiple of the step inside the range: from 12.1 with a step of 0.5 it is 12.5. Later
    // lines are computed from k rather than by repeated adding, so rounding errors do not build
    // up.
    const double firstDec = std::ceil(decMin / step) * step;
    for (int k = 0; grid.size() < kMaxLines; ++k) {
        const double dec = firstDec + k * step;
        if (dec > decMax) break;
        const double from = s.RaDeg + rhoMin - margin, to = s.RaDeg + rhoMax + margin;
        std::vector<std::pair<double, double>> sky;
        for (int i = 0; i <= 80; ++i) sky.emplace_back(from + (to - from) * i / 80, dec);
        AddRuns(projection, w, h, sky, DecLabel(dec), false, grid);
    }
    // Meridians crowd together near the poles, so a frame reaching beyond 85 degrees gets only its
    // declination lines.
    if (decMax > 85 || decMin < -85) return grid;
    // These values may fall below 0 or above 360 so that they rise steadily across 0h; the label
    // functions wrap them.
    const double firstRa = std::ceil((s.RaDeg + rhoMin) / step) * step;
    for (int k = 0; grid.size() < kMaxLines; ++k) {
        const double ra = firstRa + k * step;
        if (ra > s.RaDeg + rhoMax) break;
        const double from = decMin - margin, to = decMax + margin;
        std::vector<std::pair<double, double>> sky;
        for (int i = 0; i <= 80; ++i) sky.emplace_back(ra, from + (to - from) * i / 80);
        AddRuns(projection, w, h, sky, RaGridLabel(ra, step), true, grid);
    }
    return grid;
}

SkyAnnotations SkyAnnotations::Build(const solve::PlateSolution& solution, const SkyCatalog* catalogue,
                                     const std::vector<PixelPoint>* detected) {
    // Checked before the shared catalogues are asked for, so an unsolved picture does not touch
    // them.
    if (!solution.HasWcs()) return {};
    return Build(solution, catalogue ? *catalogue : SkyCatalog::Shared(), ConstellationCatalog::Figures(), detected);
}

SkyAnnotations SkyAnnotations::Build(const solve::PlateSolution& s, const SkyCatalog& catalogue,
                                     const std::vector<ConstellationFigure>& figures,
                                     const std::vector<PixelPoint>* detected) {
    if (!s.HasWcs()) return {};
    using solve::V3;
    SkyAnnotations out;
    const solve::Wcs projection = s.ToWcs();
    const int w = s.SensorWidth, h = s.SensorHeight;
    const double scale = s.PixelScaleArcsec;
    const double diagonal = std::hypot(s.FovWidthDeg, s.FovHeightDeg);
    const double shortSide = std::min(s.FovWidthDeg, s.FovHeightDeg) * 60;
    const V3 centre = V3::FromRaDec(s.RaDeg * kAnnotationRad, s.DecDeg * kAnnotationRad);
    const double limit = LimitingMagnitude(diagonal);
    // Half the diagonal plus 20 per cent, in radians: a diagonal of 2 degrees gives 1.2 degrees.
    // An object centred further out is dropped even if its extent would reach the frame.
    const double radius = diagonal * 0.5 * 1.2 * kAnnotationRad;
    out.SensorWidth = w;
    out.SensorHeight = h;
    out.Projection = projection;

    std::vector<DsoMark> marks;
    for (const auto& o : catalogue.Objects()) {
        if (!o.HasPosition()) continue;
        const double ra = o.RaDeg * kAnnotationRad, dec = o.DecDeg * kAnnotationRad;
        if (V3::Angle(V3::FromRaDec(ra, dec), centre) > radius) continue;
        const auto p = projection.SkyToPixel(ra, dec);
        if (!p.Ok) continue;
        // An unknown size counts as 1 arcminute, and a missing minor axis makes the object a
        // circle.
        const double a = std::isnan(o.MajorArcmin) ? 1 : o.MajorArcmin;
        const double b = std::isnan(o.MinorArcmin) ? a : o.MinorArcmin;
        const double size = a * 60 / scale, half = size / 2;
        // The centre may lie outside the frame by up to half the major axis, so objects cut by the
        // edge keep their mark.
        if (p.X < -half || p.X > w + half || p.Y < -half || p.Y > h + half) continue;
        const bool centreInside = p.X >= 0 && p.X < w && p.Y >= 0 && p.Y < h;
        // An object centred outside and larger than three quarters of the short side would only
        // sweep a stray arc through the picture.
        if (!centreInside && size > 0.75 * std::min(w, h)) continue;
        // The length limit separates M110 from longer designations that merely begin with the same
        // letter.
        const bool messier = o.Designation.size() <= 4 && !o.Designation.empty() && o.Designation[0] == 'M';
        const bool named = o.CommonName && !o.CommonName->empty();
        if (!messier && !named) {
            // Only objects that are neither Messier nor named must qualify: by magnitude when it
            // is known, otherwise by size. With a short side of 60 arcminutes the size needed is
            // 1.8.
            const bool keep = o.Magnitude ? *o.Magnitude <= limit : a >= 0.03 * shortSide;
            if (!keep) continue;
        }
        if (size < 3) continue;
        // The rank adds class, relative size and brightness. A named Messier object a tenth of the
        // short side long gets 3 + 1.5 + 1 = 5.5, and magnitude 9 adds 0.9 more.
        double rank = (messier ? 3 : 0) + (named ? 1.5 : 0) + std::clamp(std::log10(a / shortSide) + 2, 0.0, 2.0);
        if (o.Magnitude) rank += std::clamp((15 - *o.Magnitude) * 0.15, 0.0, 1.5);
        DsoMark mark;
        mark.Label = named ? o.Designation + " " + *o.CommonName : o.Designation;
        mark.Detail = o.Type;
        mark.X = p.X;
        mark.Y = p.Y;
        mark.SizePx = size;
        mark.Outline = Outline(projection, o, a, b, size);
        mark.Rank = rank;
        mark.Magnitude = o.Magnitude;
        mark.MajorArcmin = a;
        mark.CommonName = named ? o.CommonName : std::nullopt;
        marks.push_back(std::move(mark));
    }
    // Sorting has to precede the cut to 40, so that the lowest ranks are lost. The stable sort
    // leaves equal ranks in catalogue order, which keeps the choice repeatable.
    std::stable_sort(marks.begin(), marks.end(), [](const DsoMark& x, const DsoMark& y) { return x.Rank > y.Rank; });
    if (marks.size() > 40) marks.resize(40);
    out.Objects = std::move(marks);

    for (const auto& star : catalogue.Stars()) {
        // Stars must be six magnitudes brighter than the object limit: magnitude 9 in a field of 1
        // degree. Stars without a magnitude are kept.
        if (!std::isnan(star.Magnitude) && star.Magnitude > limit - 6) continue;
        const double ra = star.RaDeg * kAnnotationRad, dec = star.DecDeg * kAnnotationRad;
        if (V3::Dot(V3::FromRaDec(ra, dec), centre) <= 0) continue;  // behind the tangent plane
        const auto p = projection.SkyToPixel(ra, dec);
        if (!p.Ok || !(p.X >= 0 && p.X < w && p.Y >= 0 && p.Y < h)) continue;
        out.Stars.push_back(StarMark{star.Name, p.X, p.Y, star.Magnitude});
    }

    out.GridStepDeg = GridStep(diagonal);
    out.Constellations = ConstellationCatalog::InFrame(figures, projection, w, h, centre, radius, scale / 3600);

    const auto [ca, cd] = projection.PixelToSky((w - 1) / 2.0, (h - 1) / 2.0);
    // Steps 30 arcseconds north of the picture's centre, held just short of the pole so the
    // declination stays valid.
    const auto north = projection.SkyToPixel(ca, std::min(cd + 30 * kArcsecRad, std::numbers::pi / 2 - 1e-6));
    // Dividing by the cosine makes the step 30 arcseconds on the sky: at declination 60 it is 60
    // arcseconds of right ascension. The lower bound avoids a division by zero at the pole.
    const auto east = projection.SkyToPixel(ca + 30 * kArcsecRad / std::max(std::cos(cd), 1e-6), cd);
    const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0;
    const double nl = std::hypot(north.X - cx, north.Y - cy), el = std::hypot(east.X - cx, east.Y - cy);
    // Scales both directions to length 1. If either step fails to project or has no length, the
    // compass keeps its default value.
    if (north.Ok && east.Ok && nl > 0 && el > 0 && std::isfinite(nl) && std::isfinite(el))
        out.Compass = {(north.X - cx) / nl, (north.Y - cy) / nl, (east.X - cx) / el, (east.Y - cy) / el};

    out.Grid = BuildGrid(s, projection, out.GridStepDeg);
    if (detected) out.Detected = *detected;
    return out;
}

SkyAnnotations SkyAnnotations::WithObjects(std::vector<DsoMark> objects) const {
    SkyAnnotations copy = *this;
    copy.Objects = std::move(objects);
    return copy;
}

PreviewLuminance DsoVisibility::Luminance(const PreviewImage& preview, int cellLimit) {
    PreviewLuminance out;
    const int64_t width = preview.Width, height = preview.Height;
    if (width <= 0 || height <= 0 || cellLimit <= 0 ||
        static_cast<int64_t>(preview.Bgra.size()) < width * height * 4)
        return out;  // nothing to judge: every mark then counts as visible
    // Whole pixels per cell, rounded up so that the longer side fits the limit: 4000 × 3000 with a
    // limit of 1200 gives 4, hence 1000 × 750 cells.
    int c = static_cast<int>(std::ceil(static_cast<double>(std::max(width, height)) / cellLimit));
    if (c < 2) c = 1;
    out.Reduction = c;
    // The division rounds down, so a rest too narrow for a whole cell is left out: 4001 pixels at
    // 4 per cell still make 1000 cells.
    out.Width = static_cast<int>(std::max<int64_t>(width / c, 1));
    out.Height = static_cast<int>(std::max<int64_t>(height / c, 1));
    out.Pixels.assign(static_cast<size_t>(out.Width) * out.Height, 0);
    for (int cy = 0; cy < out.Height; ++cy) {
        for (int cx = 0; cx < out.Width; ++cx) {
            // A preview narrower or lower than one cell would reach past its edge: cells average
            // only the pixels that exist.
            const int64_t x0 = int64_t(cx) * c, y0 = int64_t(cy) * c;
            const int64_t x1 = std::min<int64_t>(x0 + c, width), y1 = std::min<int64_t>(y0 + c, height);
            uint64_t sum = 0;
            for (int64_t y = y0; y < y1; ++y) {
                const uint8_t* row = preview.Bgra.data() + (y * width + x0) * 4;
                // Plain mean of the three colour bytes; the fourth byte of each pixel is skipped.
                for (int64_t x = x0; x < x1; ++x, row += 4) sum += uint64_t(row[0]) + row[1] + row[2];
            }
            const uint64_t count = uint64_t(x1 - x0) * uint64_t(y1 - y0) * 3;
            out.Pixels[size_t(cy) * out.Width + cx] = static_cast<uint8_t>(count ? sum / count : 0);
        }
    }
    return out;
}

// Compares the cells inside each mark with a ring around it. A mark counts as visible when its
// mean differs from the ring or one cell stands out brightly, and also whenever it cannot be
// judged. The factor k turns sensor pixels into cells.
std::vector<bool> DsoVisibility::Visible(const PreviewLuminance& lum, const std::vector<DsoMark>& marks,
                                         int sensorHeight, double k) {
    auto median = [](std::vector<double>& v) {
        if (v.empty()) return 0.0;
        std::sort(v.begin(), v.end());
        // Sorts the caller's vector in place and takes the upper middle value for an even count: 3
        // from 1, 2, 3, 4.
        return v[v.size() / 2];
    };
    const int w = lum.Width, h = lum.Height;
    const bool usable = w > 0 && h > 0 && lum.Pixels.size() >= size_t(w) * size_t(h);
    std::vector<bool> out;
    out.reserve(marks.size());
    for (const auto& m : marks) {
        // The vertical axis is flipped, since sensor Y runs opposite to the preview's rows. With a
        // sensor height of 1000 and k = 0.25, Y = 0 lands at 249.875, in the last row.
        const double cx = (m.X + 0.5) * k, cy = (sensorHeight - m.Y - 0.5) * k;
        if (!usable || !(cx >= 0 && cx < w && cy >= 0 && cy < h)) {
            out.push_back(true);
            continue;
        }
        const double r = std::clamp(m.SizePx * 0.5 * k, 2.5, 90.0);
        // The gap between disc and ring belongs to neither, which keeps an object's soft edge out
        // of the background. A radius of 10 gives a ring from 13.5 to 23.
        const double inner = 1.25 * r + 1, t = 1.9 * r + 4;
        // Large marks are sampled sparsely to bound the work: at the largest radius, 90, t is 175
        // and every fourth cell is read in both directions.
        const int u = std::max(1, static_cast<int>(std::floor(2 * t / 80)));
        const int xFrom = std::max(0, static_cast<int>(std::floor(cx - t)));
        const int xTo = std::min(w - 1, static_cast<int>(std::ceil(cx + t)));
        const int yFrom = std::max(0, static_cast<int>(std::floor(cy - t)));
        const int yTo = std::min(h - 1, static_cast<int>(std::ceil(cy + t)));
        std::vector<double> disc, ring;
        for (int y = yFrom; y <= yTo; y += u) {
            for (int x = xFrom; x <= xTo; x += u) {
                const double d = std::hypot(x - cx, y - cy);
                const double value = lum.Pixels[size_t(x) + size_t(w) * size_t(y)];
                if (d <= r) disc.push_back(value);
                else if (d >= inner && d <= t) ring.push_back(value);
            }
        }
        // Marks close to an edge can lose most of their ring; with so few samples the statistics
        // mean little, so the mark stays.
        if (disc.size() < 4 || ring.size() < 8) {
            out.push_back(true);
            continue;
        }
        double discMean = 0, discMax = -INFINITY;
        for (double v : disc) discMean += v, discMax = std::max(discMax, v);
        discMean /= disc.size();
        const double background = median(ring);
        std::vector<double> deviations;
        for (double v : ring) deviations.push_back(std::fabs(v - background));
        // 1.4826 times the median absolute deviation estimates the standard deviation of normal
        // noise. Medians are used because a few stars in the ring hardly move them.
        const double sigma = std::max(1.4826 * median(deviations), 0.5);
        const double n = static_cast<double>(std::min<size_t>(disc.size(), 25));
        // Darker discs count as well as brighter ones. Capping n at 25 stops the threshold from
        // shrinking further for large discs: a sigma of 10 needs a difference above 6, and at
        // least 2.5 is always required.
        if (std::fabs(discMean - background) > std::max(3 * sigma / std::sqrt(n), 2.5)) {
            out.push_back(true);
            continue;
        }
        // Second chance for a small bright core that the mean dilutes. It must exceed the
        // background by more than 6 sigma and by more than 12 levels; a sigma of 3 asks for 18.
        out.push_back(discMax - background > std::max(6 * sigma, 12.0));
    }
    return out;
}

}  // namespace halvora::engine::catalog

namespace halvora::engine::catalog {

namespace {

std::string DescribedNumber(double v) { return core::FormatShortest(v); }
std::string DescribedCount(size_t n) { return std::to_string(n); }

}  // namespace

// Lists are written as their element counts, and absent optional values as empty text.
std::string DsoMark::Describe() const {
    return "DsoMark { Label = " + Label + ", Detail = " + Detail.value_or("") + ", X = " + DescribedNumber(X) +
           ", Y = " + DescribedNumber(Y) + ", SizePx = " + DescribedNumber(SizePx) +
           ", Outline = " + DescribedCount(Outline.size()) + ", Rank = " + DescribedNumber(Rank) +
           ", Magnitude = " + (Magnitude ? DescribedNumber(*Magnitude) : std::string()) +
           ", MajorArcmin = " + DescribedNumber(MajorArcmin) + ", CommonName = " + CommonName.value_or("") +
           ", Family = " + ToString(Family()) + ", TypeName = " + TypeName() + " }";
}

std::string StarMark::Describe() const {
    return "StarMark { Name = " + Name + ", X = " + DescribedNumber(X) + ", Y = " + DescribedNumber(Y) +
           ", Magnitude = " + DescribedNumber(Magnitude) + " }";
}

std::string GridLine::Describe() const {
    return "GridLine { Points = " + DescribedCount(Points.size()) + ", Label = " + Label +
           ", IsRightAscension = " + (IsRightAscension ? "True" : "False") + ", LabelX = " + DescribedNumber(LabelX) +
           ", LabelY = " + DescribedNumber(LabelY) + " }";
}

std::string CompassVectors::Describe() const {
    return "CompassVectors { NorthX = " + DescribedNumber(NorthX) + ", NorthY = " + DescribedNumber(NorthY) +
           ", EastX = " + DescribedNumber(EastX) + ", EastY = " + DescribedNumber(EastY) + " }";
}

std::string PreviewLuminance::Describe() const {
    return "PreviewLuminance { Pixels = " + DescribedCount(Pixels.size()) + ", Width = " + std::to_string(Width) +
           ", Height = " + std::to_string(Height) + ", Reduction = " + std::to_string(Reduction) + " }";
}

std::string SkyAnnotations::Describe() const {
    return "SkyAnnotations { SensorWidth = " + std::to_string(SensorWidth) +
           ", SensorHeight = " + std::to_string(SensorHeight) + ", Objects = " + DescribedCount(Objects.size()) +
           ", Stars = " + DescribedCount(Stars.size()) + ", Grid = " + DescribedCount(Grid.size()) +
           ", GridStepDeg = " + DescribedNumber(GridStepDeg) +
           ", Constellations = " + DescribedCount(Constellations.size()) +
           ", Detected = " + DescribedCount(Detected.size()) + ", Compass = " + Compass.Describe() +
           ", Projection = " + (Projection ? Projection->Describe() : "") + " }";
}

}  // namespace halvora::engine::catalog
