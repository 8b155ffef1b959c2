/*
 * Turns per-star sizes and ellipticities into a picture of how a frame, or a whole night, varies
 * across the field. Measured filters the stars, CellOf bins them, and the median width per cell
 * goes to Fit, whose least-squares surface yields a tilt and an edge term. Map does this for one
 * frame and has Describe put the outcome into words, while ShapeOf reduces a frame to a FieldShape
 * and Combine merges many of those. Both paths also fit the even and odd halves of their data and
 * accept a pattern only when the halves agree with the whole.
 */
#include "measure/FieldMapper.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <random>

#include "core/Rounding.h"
#include "core/Text.h"
#include "measure/Stats.h"
#include "measure/StarProfile.h"

namespace halvora::engine {
namespace {

using core::RoundHalfEven;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Column and row of a star in a grid whose row 0 is the top of the frame as shown.
std::pair<int, int> CellOf(const Star& s, int width, int height, int cols, int rows) {
    // Callers must pass finite positions and positive sizes, because a NaN would pass through the
    // clamp and has no valid int value. Finite positions outside the frame land in the nearest
    // edge cell. With height 100 and 4 rows, Y = 99 gives row 0 and Y = 0 gives 3.96, so row 3.
    const double fc = std::floor(s.X / width * cols);
    const double fr = std::floor((height - 1 - s.Y) / height * rows);
    const int c = int(std::clamp(fc, 0.0, double(cols - 1)));
    const int r = int(std::clamp(fr, 0.0, double(rows - 1)));
    return {c, r};
}

bool HasPosition(const Star& s) { return std::isfinite(s.X) && std::isfinite(s.Y); }

// Smallest angle between two directions, 0 to 180, whatever turn each is given in. For 350 and 10
// the difference 340 becomes 880, then 160, then -20, so the gap is 20.
double AngleGap(double a, double b) { return std::fabs(std::fmod(std::fmod(a - b, 360.0) + 540.0, 360.0) - 180.0); }

// Nearest whole number as text; under the default rounding mode a tie goes to the even neighbour,
// so 12.5 prints as 12.
std::string Whole(double value) {
    const double r = std::nearbyint(value);
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(r));
    return ec == std::errc{} ? std::string(buffer, end) : std::string("0");
}

std::string Shortest(double value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc{} ? std::string(buffer, end) : std::string();
}

// Per-cell night value: the median of the frames that cover the cell, when at least half do.
std::vector<double> NightCells(const std::vector<const FieldShape*>& shapes, int cols, int rows) {
    // A stored width of 0 means "no value" and is skipped, as is a frame whose grid has another
    // size. Such frames still count in the total, so with 5 frames a cell needs 3 values and with
    // 4 it needs 2.
    const size_t cells = size_t(cols) * size_t(rows);
    std::vector<double> out(cells, NaN);
    for (size_t k = 0; k < cells; ++k) {
        std::vector<double> values;
        for (const FieldShape* s : shapes)
            if (s->Fwhm.size() == cells && s->Fwhm[k] > 0) values.push_back(s->Fwhm[k]);
        if (values.size() * 2 < shapes.size()) continue;
        out[k] = Stats::Median(values);
    }
    return out;
}

struct ShapeMeans {
    std::array<double, 9> E1{}, E2{}, Count{};
};

// Averages the frames' 3 × 3 shape cells weighted by star count, which turns each stored mean back
// into a sum first. A cell at 0.1 from 30 stars and 0.3 from 10 gives 6 / 40 = 0.15. Frames
// without nine entries in each list are left out, and a cell without stars ends as 0 with Count 0.
ShapeMeans MeansOf(const std::vector<const FieldShape*>& shapes) {
    ShapeMeans m;
    for (const FieldShape* s : shapes) {
        if (s->Count.size() != 9 || s->E1.size() != 9 || s->E2.size() != 9) continue;
        for (size_t k = 0; k < 9; ++k) {
            m.E1[k] += s->E1[k] * s->Count[k];
            m.E2[k] += s->E2[k] * s->Count[k];
            m.Count[k] += s->Count[k];
        }
    }
    for (size_t k = 0; k < 9; ++k) {
        if (m.Count[k] > 0) {
            m.E1[k] /= m.Count[k];
            m.E2[k] /= m.Count[k];
        } else {
            m.E1[k] = m.E2[k] = 0;
        }
    }
    return m;
}

// Mean radial ellipticity of the outer 3 × 3 cells: positive when stars point to the centre.
double RadialOf(const ShapeMeans& m, int cols, int rows) {
    double sum = 0;
    int n = 0;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) {
            if (row == 1 && column == 1) continue;
            const size_t k = size_t(column + 3 * row);
            if (!(m.Count[k] > 0)) continue;
            // Direction from the frame centre to the cell. The grid's own column and row counts
            // stand in for the frame's aspect, so the corner of a 6 × 4 grid lies at about 34
            // degrees from horizontal rather than 45.
            const double phi = std::atan2(double(1 - row) * rows, double(cols) * (column - 1));
            sum += m.E1[k] * std::cos(2 * phi) + m.E2[k] * std::sin(2 * phi);
            ++n;
        }
    // At least six of the eight outer cells must hold stars; otherwise one populated side could
    // pass for a pattern around the whole field, and 0 is returned instead.
    return n < 6 ? 0 : sum / n;
}

}  // namespace

int FieldMapper::RowsFor(int width, int height, int cols) {
    if (width <= 0 || height <= 0 || cols <= 0) return 2;
    // Keeps cells close to square: 6 columns on a 6000 × 4000 frame give 4 rows. The upper clamp
    // keeps the conversion to int in range for an extremely narrow frame.
    const double rows = std::nearbyint(double(cols) * height / width);
    return int(std::clamp(rows, 2.0, 1e6));
}

std::string FieldMapper::Shape::Describe() const {
    return "Shape { Tilt = " + Shortest(Tilt) + ", Edges = " + Shortest(Edges) + ", Angle = " + Shortest(Angle) +
           ", Round = " + (Round ? "True" : "False") + " }";
}

// A NaN width fails the `> 0` test, so it needs no check of its own. Input order is kept because
// Map splits the result into halves by index.
std::vector<Star> FieldMapper::Measured(std::span<const Star> stars) {
    std::vector<Star> out;
    for (const Star& s : stars)
        if (!s.Saturated && s.AdaptiveFwhm > 0 && !std::isnan(s.WeightedEllip) && HasPosition(s)) out.push_back(s);
    return out;
}

std::vector<double> FieldMapper::CellValues(std::span<const Star> stars, int width, int height, int cols, int rows) {
    if (cols <= 0 || rows <= 0) return {};
    // One list of widths per cell, stored row by row from the top: index = column + cols × row.
    // Widths are not checked here, so callers pass stars that went through Measured.
    std::vector<std::vector<double>> cells(size_t(cols) * size_t(rows));
    if (width > 0 && height > 0)
        for (const Star& s : stars) {
            if (!HasPosition(s)) continue;
            const auto [c, r] = CellOf(s, width, height, cols, rows);
            cells[size_t(c) + size_t(cols) * size_t(r)].push_back(s.AdaptiveFwhm);
        }
    std::vector<double> out(cells.size(), NaN);
    for (size_t k = 0; k < cells.size(); ++k)
        if (cells[k].size() >= 3) out[k] = Stats::Median(cells[k]);
    return out;
}

// Needs 40 measured stars. Widths are stored relative to the frame's own median, which lets
// Combine compare frames taken under different seeing: a 3.3 px cell in a 3.0 px frame is stored
// as 1.1.
std::optional<FieldShape> FieldMapper::ShapeOf(std::span<const Star> stars, int width, int height, int cols) {
    const std::vector<Star> measured = Measured(stars);
    if (measured.size() < 40 || width <= 0 || height <= 0 || cols <= 0) return std::nullopt;
    const int rows = RowsFor(width, height, cols);
    std::vector<double> fwhms;
    fwhms.reserve(measured.size());
    for (const Star& s : measured) fwhms.push_back(s.AdaptiveFwhm);
    const double m = Stats::Median(fwhms);
    if (!(m > 0)) return std::nullopt;

    FieldShape shape;
    shape.Cols = cols;
    shape.Rows = rows;
    shape.Fwhm = CellValues(measured, width, height, cols, rows);
    // NaN becomes 0 in the stored form, and NightCells reads 0 as an empty cell.
    for (double& v : shape.Fwhm) v = std::isnan(v) ? 0 : RoundHalfEven(v / m, 3);
    shape.E1.assign(9, 0);
    shape.E2.assign(9, 0);
    shape.Count.assign(9, 0);
    for (const Star& s : measured) {
        const auto [c, r] = CellOf(s, width, height, 3, 3);
        const size_t k = size_t(c + 3 * r);
        // Ellipticity is averaged as a vector at twice the angle, since a star turned by 180
        // degrees looks the same. Averaging the angles themselves would put 1 and 179 degrees at
        // 90 instead of 0.
        const double theta = s.WeightedAngle * std::numbers::pi / 180;
        shape.E1[k] += s.WeightedEllip * std::cos(2 * theta);
        shape.E2[k] -= s.WeightedEllip * std::sin(2 * theta);
        ++shape.Count[k];
    }
    for (size_t k = 0; k < 9; ++k)
        if (shape.Count[k] > 0) {
            shape.E1[k] = RoundHalfEven(shape.E1[k] / shape.Count[k], 4);
            shape.E2[k] = RoundHalfEven(shape.E2[k] / shape.Count[k], 4);
        }
    return shape;
}

// The arguments are taken by value because elimination overwrites them. A matrix that is not n × n
// for the n entries of b gives nullopt.
std::optional<std::vector<double>> FieldMapper::Solve(std::vector<std::vector<double>> a, std::vector<double> b) {
    const size_t n = b.size();
    if (a.size() != n) return std::nullopt;
    for (const auto& row : a)
        if (row.size() != n) return std::nullopt;
    for (size_t i = 0; i < n; ++i) {
        size_t pivot = i;
        // Bringing up the largest remaining entry of the column keeps the divisor away from zero
        // and limits rounding error. The swap must move b along with its row.
        for (size_t j = i + 1; j < n; ++j)
            if (std::fabs(a[j][i]) > std::fabs(a[pivot][i])) pivot = j;
        // Written as a negation so that a NaN pivot is rejected together with a tiny one.
        if (!(std::fabs(a[pivot][i]) >= 1e-12)) return std::nullopt;
        std::swap(a[i], a[pivot]);
        std::swap(b[i], b[pivot]);
        // Clears the column above and below the pivot, so the matrix ends up diagonal and no back
        // substitution is needed. Columns left of i are already zero, hence the start at l = i.
        for (size_t k = 0; k < n; ++k) {
            if (k == i) continue;
            const double f = a[k][i] / a[i][i];
            for (size_t l = i; l < n; ++l) a[k][l] -= f * a[i][l];
            b[k] -= f * b[i];
        }
    }
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = b[i] / a[i][i];
    return x;
}

// Fits width = c0 + c1·x + c2·y + c3·(x² + y²) to the finite cells. Dividing by scale makes Tilt
// and Edges fractions of a typical star width; Combine passes 1 because its cells are relative
// already.
std::optional<FieldMapper::Shape> FieldMapper::Fit(std::span<const double> cells, int cols, int rows, double scale) {
    if (cols <= 0 || rows <= 0 || cells.size() < size_t(cols) * size_t(rows)) return std::nullopt;
    struct Point {
        double X, Y, V;
    };
    std::vector<Point> points;
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < cols; ++column) {
            const double v = cells[size_t(column) + size_t(cols) * size_t(row)];
            if (!std::isfinite(v)) continue;
            // Cell positions run from -1 at the left to 1 at the right, and y from 1 at the top to
            // -1 at the bottom. A grid of a single column or row gets 0 there, which makes the
            // system singular, so Fit returns nullopt.
            const double x = cols < 2 ? 0 : 2.0 * column / (cols - 1) - 1;
            const double y = rows < 2 ? 0 : 1 - 2.0 * row / (rows - 1);
            points.push_back({x, y, v});
        }
    if (points.size() < 8 || !(scale > 0)) return std::nullopt;

    // Builds and solves the normal equations: each cell adds the products of its basis terms to a,
    // and those terms times its value to b.
    auto leastSquares = [&](auto basis, size_t n) {
        std::vector<std::vector<double>> a(n, std::vector<double>(n, 0.0));
        std::vector<double> b(n, 0.0);
        for (const Point& p : points) {
            const std::vector<double> d = basis(p);
            for (size_t i = 0; i < n; ++i) {
                for (size_t j = 0; j < n; ++j) a[i][j] += d[i] * d[j];
                b[i] += d[i] * p.V;
            }
        }
        return Solve(std::move(a), std::move(b));
    };
    const auto c = leastSquares([](const Point& p) { return std::vector<double>{1, p.X, p.Y, p.X * p.X + p.Y * p.Y}; }, 4);
    if (!c) return std::nullopt;
    // A second fit with separate x and y curvature tells a bowl from a trough. With only two rows
    // y² is 1 everywhere and duplicates the constant term, so this solve fails and Round stays
    // false.
    const auto d = leastSquares(
        [](const Point& p) { return std::vector<double>{1, p.X, p.Y, p.X * p.X, p.Y * p.Y}; }, 5);
    bool round = false;
    if (d) {
        const double d3 = (*d)[3], d4 = (*d)[4];
        const bool sameSign = (d3 > 0 && d4 > 0) || (d3 < 0 && d4 < 0);
        // Both curvatures must bend the same way, and the weaker one must hold at least 30% of
        // their sum: 0.10 with 0.05 passes (0.05 against 0.045), 0.10 with 0.04 does not (0.04
        // against 0.042).
        round = sameSign && std::min(std::fabs(d3), std::fabs(d4)) >= 0.3 * std::fabs(d3 + d4);
    }
    Shape shape;
    // The factor 2 is the distance between opposite ends of the -1 to 1 range, so a slope of 0.06
    // at scale 1 is a Tilt of 0.12. For Edges it is x² + y² at a corner, against 0 in the centre.
    shape.Tilt = 2 * std::sqrt((*c)[1] * (*c)[1] + (*c)[2] * (*c)[2]) / scale;
    shape.Edges = 2 * (*c)[3] / scale;
    // Points towards the larger stars, in degrees from the right and turning towards the top.
    shape.Angle = std::atan2((*c)[2], (*c)[1]) * 180 / std::numbers::pi;
    shape.Round = round;
    return shape;
}

std::string FieldMapper::Side(double angle) {
    // Folds the angle into 0 to 360, then picks one of eight 45 degree sectors centred on the
    // named directions: -90 becomes 270, "bottom". NaN reads as "right".
    const double a = std::fmod(std::fmod(angle, 360.0) + 360.0, 360.0);
    if (std::isnan(a) || a < 22.5 || a >= 337.5) return "right";
    if (a < 67.5) return "top-right";
    if (a < 112.5) return "top";
    if (a < 157.5) return "top-left";
    if (a < 202.5) return "left";
    if (a < 247.5) return "bottom-left";
    if (a < 292.5) return "bottom";
    return "bottom-right";
}

std::pair<std::string, bool> FieldMapper::Describe(
    const std::optional<Shape>& fit, const std::pair<std::optional<Shape>, std::optional<Shape>>& halves) {
    // The bool is what Map stores as Even. It is false only when a finding is reported, so a field
    // that could not be mapped or shows no clear pattern also returns true.
    if (!fit) return {"Too few stars across the field to map.", true};
    const auto& [first, second] = halves;
    const bool both = first.has_value() && second.has_value();
    // Each half has a slightly lower bar than the whole, because it rests on half the stars, but
    // it must lean within 45 degrees of the same direction. Stars that differ only by chance
    // rarely pass in both halves.
    const bool tiltConsistent = both && first->Tilt >= 0.1 && second->Tilt >= 0.1 &&
                                AngleGap(first->Angle, fit->Angle) < 45 && AngleGap(second->Angle, fit->Angle) < 45;
    const bool curvatureConsistent = fit->Round && both && first->Edges >= 0.08 && second->Edges >= 0.08;
    std::vector<std::string> findings;
    if (curvatureConsistent && fit->Edges >= 0.12)
        findings.push_back("the corners' stars are about " + Whole(fit->Edges * 100) +
                           "% larger than the centre's - field curvature, or the corrector's spacing (backfocus) is off");
    if (tiltConsistent && fit->Tilt >= 0.12)
        findings.push_back("stars on the " + Side(fit->Angle) + " are about " + Whole(fit->Tilt * 100) +
                           "% larger than on the opposite side - sensor tilt, or focus shifting across the field");
    if (!findings.empty()) {
        std::string text;
        for (size_t i = 0; i < findings.size(); ++i) text += (i ? "; " : "") + findings[i];
        text[0] = core::ToUpperAscii(text[0]);
        return {text + ".", false};
    }
    const double a = std::max(fit->Tilt, fit->Edges);
    if (a >= 0.12)
        return {"No clear pattern: star sizes vary across the field, but not in one direction - too few stars to "
                "tell tilt from chance.",
                true};
    return {"Even across the field: no side or corner more than " + Whole(std::max(0.0, a) * 100) +
                "% softer than the rest.",
            true};
}

std::optional<FwhmMap> FieldMapper::Map(std::span<const Star> stars, int width, int height,
                                        std::optional<double> pixelScale, int cols) {
    const std::vector<Star> measured = Measured(stars);
    if (measured.size() < 40 || width <= 0 || height <= 0 || cols <= 0) return std::nullopt;
    const int rows = RowsFor(width, height, cols);
    FwhmMap map;
    map.Cols = cols;
    map.Rows = rows;
    map.PixelScale = pixelScale;
    map.Cells = CellValues(measured, width, height, cols, rows);
    std::vector<double> fwhms;
    for (const Star& s : measured) fwhms.push_back(s.AdaptiveFwhm);
    map.Median = Stats::Median(fwhms);
    std::vector<Star> even, odd;
    // Alternating stars gives two samples that share no star. A cell still needs three stars in
    // each half, so the half grids can have more gaps than the full one and may fail to fit.
    for (size_t i = 0; i < measured.size(); ++i) (i % 2 == 0 ? even : odd).push_back(measured[i]);
    const auto halves = std::make_pair(Fit(CellValues(even, width, height, cols, rows), cols, rows, map.Median),
                                       Fit(CellValues(odd, width, height, cols, rows), cols, rows, map.Median));
    std::tie(map.Text, map.Even) = Describe(Fit(map.Cells, cols, rows, map.Median), halves);
    return map;
}

std::optional<FieldOptics> FieldMapper::Combine(std::span<const FieldShape> shapes, std::optional<double> pixelScale,
                                                int minFrames, double scale) {
    if (shapes.empty() || !(scale > 0)) return std::nullopt;
    // Largest group of one grid size; the group seen first wins a tie.
    std::vector<std::pair<std::pair<int, int>, std::vector<const FieldShape*>>> groups;
    for (const FieldShape& s : shapes) {
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const auto& g) { return g.first == std::make_pair(s.Cols, s.Rows); });
        if (it == groups.end())
            groups.push_back({{s.Cols, s.Rows}, {&s}});
        else
            it->second.push_back(&s);
    }
    // Taken only after the grouping loop, since adding a group could move the vector's storage and
    // leave the pointer dangling.
    const auto* group = &groups.front();
    for (const auto& g : groups)
        if (g.second.size() > group->second.size()) group = &g;
    const std::vector<const FieldShape*>& set = group->second;
    if (int(set.size()) < minFrames) return std::nullopt;
    const int cols = set.front()->Cols, rows = set.front()->Rows;
    if (cols <= 0 || rows <= 0) return std::nullopt;

    const std::vector<double> cells = NightCells(set, cols, rows);
    const auto fit = Fit(cells, cols, rows, 1);
    if (!fit) return std::nullopt;
    std::vector<const FieldShape*> even, odd;
    for (size_t i = 0; i < set.size(); ++i) (i % 2 == 0 ? even : odd).push_back(set[i]);
    const auto fitEven = Fit(NightCells(even, cols, rows), cols, rows, 1);
    const auto fitOdd = Fit(NightCells(odd, cols, rows), cols, rows, 1);

    FieldOptics optics;
    const bool both = fitEven.has_value() && fitOdd.has_value();
    // The halves need 0.07 where the whole night needs 0.1, and both must lean within 45 degrees
    // of the combined direction.
    optics.TiltConfirmed = fit->Tilt >= 0.1 && both && fitEven->Tilt >= 0.07 && fitOdd->Tilt >= 0.07 &&
                           AngleGap(fitEven->Angle, fit->Angle) < 45 && AngleGap(fitOdd->Angle, fit->Angle) < 45;
    auto sameSign = [](double a, double b) { return (a > 0 && b > 0) || (a < 0 && b < 0); };
    // Unlike Describe, this accepts either sign, so corners sharper than the centre can be
    // confirmed as well.
    optics.EdgesConfirmed = std::fabs(fit->Edges) >= 0.1 && fit->Round && both &&
                            sameSign(fitEven->Edges, fit->Edges) && sameSign(fitOdd->Edges, fit->Edges) &&
                            std::fabs(fitEven->Edges) >= 0.07 && std::fabs(fitOdd->Edges) >= 0.07;

    const ShapeMeans means = MeansOf(set);
    optics.E1.assign(means.E1.begin(), means.E1.end());
    optics.E2.assign(means.E2.begin(), means.E2.end());
    optics.Radial = RadialOf(means, cols, rows);
    const double radialEven = RadialOf(MeansOf(even), cols, rows);
    const double radialOdd = RadialOf(MeansOf(odd), cols, rows);
    // Index 4 is the middle of the 3 × 3 grid. The radial pattern must exceed this centre
    // ellipticity by 0.02, because an elongation already present in the centre is not an effect of
    // the field.
    optics.CenterEllip = std::sqrt(means.E1[4] * means.E1[4] + means.E2[4] * means.E2[4]);
    optics.RadialConfirmed = std::fabs(optics.Radial) >= 0.04 &&
                             std::fabs(optics.Radial) >= optics.CenterEllip + 0.02 &&
                             sameSign(radialEven, optics.Radial) && sameSign(radialOdd, optics.Radial) &&
                             std::fabs(radialEven) >= 0.028 && std::fabs(radialOdd) >= 0.028;

    optics.Map.Cols = cols;
    optics.Map.Rows = rows;
    optics.Map.Cells = cells;
    // Turns relative widths into absolute ones: at scale 3, a cell of 1.1 becomes 3.3. Empty cells
    // stay NaN.
    for (double& v : optics.Map.Cells) v *= scale;
    optics.Map.Median = scale;
    optics.Map.PixelScale = pixelScale;
    optics.Map.Even = !optics.TiltConfirmed && !optics.EdgesConfirmed;
    optics.Tilt = fit->Tilt;
    optics.TiltAngle = fit->Angle;
    optics.Edges = fit->Edges;
    optics.Frames = int(set.size());
    return optics;
}

std::vector<RegionProfile> FieldMapper::Regions(const FitsImage& image, std::span<const Star> stars, int radius,
                                                int zoom) {
    const std::vector<Star> measured = Measured(stars);
    std::array<std::vector<Star>, 9> regionStars;
    if (image.Width > 0 && image.Height > 0)
        for (const Star& s : measured) {
            const auto [c, r] = CellOf(s, image.Width, image.Height, 3, 3);
            regionStars[size_t(c + 3 * r)].push_back(s);
        }
    // Nine entries come back even when regions are empty, in the order column + 3 × row, so
    // callers can index by position.
    std::vector<RegionProfile> out(9);
    for (size_t k = 0; k < 9; ++k) {
        auto [picture, used] = StarProfile::Stack(image, regionStars[k], radius, zoom, 80);
        out[k].Profile = std::move(picture);
        out[k].StarCount = used;
        // The medians cover every measured star of the region, while StarCount is the number the
        // stack reports, so the two may differ.
        std::vector<double> ellips, fwhms;
        for (const Star& s : regionStars[k]) {
            ellips.push_back(s.WeightedEllip);
            fwhms.push_back(s.AdaptiveFwhm);
        }
        out[k].MedianEllip = ellips.empty() ? NaN : Stats::Median(ellips);
        out[k].MedianFwhm = fwhms.empty() ? NaN : Stats::Median(fwhms);
    }
    return out;
}

double Elongation::Percent(double e) {
    // From e = (a² - b²) / (a² + b²) the axis ratio is sqrt((1 + e) / (1 - e)), so 0.1 shows as
    // about 10.6%. The clamp at 0.99 avoids a division by zero, and NaN counts as round.
    const double c = std::clamp(std::isnan(e) ? 0.0 : e, 0.0, 0.99);
    return (std::sqrt((1 + c) / (1 - c)) - 1) * 100;
}

double Elongation::Ellipticity(double percent) {
    // Inverse of Percent within its clamped range: 10 gives 0.21 / 2.21, about 0.095. Negative
    // percentages count as 0.
    const double a = 1 + std::max(0.0, percent) / 100;
    return (a * a - 1) / (a * a + 1);
}

float Select::NthElement(std::span<float> values, int n) {
    if (n < 0 || size_t(n) >= values.size()) return std::numeric_limits<float>::quiet_NaN();
    // A fixed seed makes repeated runs on the same input pick the same pivots.
    std::mt19937 random(12345);
    long lo = 0, hi = long(values.size()) - 1;
    while (lo < hi) {
        std::uniform_int_distribution<long> pick(0, hi - lo);
        const float pivot = values[size_t(lo + pick(random))];
        long i = lo, j = hi;
        while (i <= j) {
            while (i <= hi && values[size_t(i)] < pivot) ++i;
            while (j >= lo && pivot < values[size_t(j)]) --j;
            if (i <= j) {
                std::swap(values[size_t(i)], values[size_t(j)]);
                ++i;
                --j;
            }
        }
        // After the partition, lo to j holds values not above the pivot and i to hi values not
        // below it. An n strictly between j and i already sits on a pivot value, so the search
        // ends; otherwise it goes on in the part that contains n.
        if (j < n) {
            if (n < i) break;
            lo = i;
        } else {
            hi = j;
        }
    }
    return values[size_t(n)];
}

double Select::Percentile(std::span<float> values, double p) {
    if (values.empty()) return 0;
    // Interpolates between the two neighbouring ranks: for 1, 2, 3, 4 and p = 50 the rank is 1.5
    // and the result 2.5. A p outside 0 to 100 is clamped to the ends, and a NaN p gives the
    // minimum.
    const double raw = (double(values.size()) - 1) * p / 100;
    const double x = std::isnan(raw) ? 0.0 : std::clamp(raw, 0.0, double(values.size()) - 1);
    const double fl = std::floor(x), ce = std::ceil(x);
    const double low = NthElement(values, int(fl));
    if (ce == fl) return low;
    // The first call has reordered the values, which does not matter here because a rank does not
    // depend on their order.
    const double high = NthElement(values, int(ce));
    return low + (high - low) * (x - fl);
}

}  // namespace halvora::engine
