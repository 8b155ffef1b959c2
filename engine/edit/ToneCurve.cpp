/*
 * Turns loose control points into a normalized curve and interpolates it. The constructor sets up
 * what the rest relies on: at least two points, X strictly rising, the first at 0 and the last at
 * 1. Edits copy the points, change the copy and send it through Create, so the same normalizing
 * runs again. Evaluate and BuildLut both get tangents from Slopes and pass them to Hermite;
 * Evaluate recomputes them on each call, so BuildLut is the cheaper way to many values.
 */
#include "engine/edit/ToneCurve.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "core/Error.h"
#include "core/NanOrder.h"
#include "engine/edit/PrintedForm.h"
#include "engine/edit/ValueHash.h"

namespace halvora::engine::edit {
namespace {

// Least X distance between neighbouring points, and also how near 0 or 1 an outer point must lie
// to be taken as that end.
constexpr double kMinGap = 0.005;

double Clamp01(double v) {
    // NaN stays NaN through std::clamp's comparisons; a curve point must be a number.
    if (std::isnan(v)) return 0;
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}

int SignOf(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }


}  // namespace

bool CurvePoint::operator==(const CurvePoint& other) const {
    return core::EqualNanAware(X, other.X) && core::EqualNanAware(Y, other.Y);
}

size_t CurvePoint::Hash() const {
    size_t seed = HashDouble(X);
    HashCombine(seed, HashDouble(Y));
    return seed;
}

std::string CurvePoint::ToString() const { return PrintedForm("CurvePoint").Number("X", X).Number("Y", Y).Finish(); }

ToneCurve::ToneCurve(std::vector<CurvePoint> points) {
    // The stable sort keeps points of equal X in the order given, so the later one wins the merge
    // below; WithPoint can thus replace a point's Y by appending. NaN sorts first, which agrees
    // with its being clamped to 0.
    std::stable_sort(points.begin(), points.end(),
                     [](const CurvePoint& a, const CurvePoint& b) { return core::NanFirstLess{}(a.X, b.X); });
    std::vector<CurvePoint> kept;
    kept.reserve(points.size() + 2);
    for (const CurvePoint& p : points) {
        const CurvePoint c{Clamp01(p.X), Clamp01(p.Y)};
        if (!kept.empty() && c.X - kept.back().X < kMinGap) {
            // The earlier X stays and the later Y replaces the old one: (0.500, 0.2) and (0.503,
            // 0.6) become (0.500, 0.6).
            kept.back().Y = c.Y;
        } else {
            kept.push_back(c);
        }
    }
    // A near end point is snapped and keeps its Y, while a missing one is added. A lone (0.5, 0.7)
    // becomes (0, 0), (0.5, 0.7), (1, 1).
    if (kept.empty()) {
        kept.push_back({0, 0});
    } else if (kept.front().X > kMinGap) {
        kept.insert(kept.begin(), CurvePoint{0, 0});
    } else {
        kept.front().X = 0;
    }
    if (kept.back().X < 1 - kMinGap) {
        kept.push_back({1, 1});
    } else {
        kept.back().X = 1;
    }
    points_ = std::move(kept);
}

const std::shared_ptr<const ToneCurve>& ToneCurve::Identity() {
    static const std::shared_ptr<const ToneCurve> identity =
        std::make_shared<const ToneCurve>(std::vector<CurvePoint>{{0, 0}, {1, 1}});
    return identity;
}

std::shared_ptr<const ToneCurve> ToneCurve::Create(std::vector<CurvePoint> points) {
    return std::make_shared<const ToneCurve>(std::move(points));
}

// The X values need no check, as the constructor fixes the ends at 0 and 1.
bool ToneCurve::IsIdentity() const { return points_.size() == 2 && points_[0].Y == 0 && points_[1].Y == 1; }

std::shared_ptr<const ToneCurve> ToneCurve::Self() const {
    if (auto self = weak_from_this().lock()) return self;
    return std::make_shared<const ToneCurve>(*this);  // a curve not held by a shared pointer
}

std::shared_ptr<const ToneCurve> ToneCurve::WithPoint(double x, double y) const {
    std::vector<CurvePoint> points = points_;
    points.push_back({x, y});
    return Create(std::move(points));
}

std::shared_ptr<const ToneCurve> ToneCurve::WithMoved(int index, double x, double y) const {
    const int count = static_cast<int>(points_.size());
    if (index < 0 || index >= count) {
        throw ArgumentError("The point index lies outside the curve's points. (Parameter 'index')");
    }
    const bool isEnd = index == 0 || index == count - 1;
    const double lower = index == 0 ? 0.0 : points_[index - 1].X + kMinGap;
    double upper = index == count - 1 ? 1.0 : points_[index + 1].X - kMinGap;
    if (upper < lower) upper = lower;
    std::vector<CurvePoint> points = points_;
    // With neighbours at 0.2 and 0.6, X is held to 0.205 to 0.595. NaN would pass through min and
    // max and then sort to the front, so it is replaced by lower.
    if (!isEnd) points[index].X = std::isnan(x) ? lower : std::min(std::max(x, lower), upper);
    points[index].Y = Clamp01(y);
    return Create(std::move(points));
}

std::shared_ptr<const ToneCurve> ToneCurve::WithoutPoint(int index) const {
    const int count = static_cast<int>(points_.size());
    if (index <= 0 || index >= count - 1) return Self();
    std::vector<CurvePoint> points = points_;
    points.erase(points.begin() + index);
    return Create(std::move(points));
}

// Tangent at an end from the two nearest segments, the outer one first. With equal widths m is (3
// * d0 - d1) / 2: d0 = 1, d1 = 4 gives -0.5, against the segment's direction, so 0 is returned; d0
// = 1, d1 = -5 gives 4, cut to 3.
double ToneCurve::EndSlope(double h0, double h1, double d0, double d1) {
    const double m = ((2 * h0 + h1) * d0 - h0 * d1) / (h0 + h1);
    if (SignOf(m) != SignOf(d0)) return 0;
    if (SignOf(d0) != SignOf(d1) && std::fabs(m) > 3 * std::fabs(d0)) return 3 * d0;
    return m;
}

std::vector<double> ToneCurve::Slopes(const std::vector<CurvePoint>& p) {
    const size_t count = p.size();
    std::vector<double> m(count, 0.0);
    if (count < 2) return m;
    const size_t n = count - 1;
    std::vector<double> h(n), d(n);
    for (size_t k = 0; k < n; ++k) {
        h[k] = p[k + 1].X - p[k].X;
        // Needs strictly rising X, or this divides by zero.
        d[k] = (p[k + 1].Y - p[k].Y) / h[k];
    }
    if (count == 2) {
        // There is no second segment for EndSlope to use; equal slopes make Hermite a straight
        // line.
        m[0] = m[1] = d[0];
        return m;
    }
    for (size_t k = 1; k < n; ++k) {
        // A peak, dip or flat neighbour gets a level tangent, which prevents overshoot and keeps
        // zero slopes out of the divisions below.
        if (d[k - 1] * d[k] <= 0) {
            m[k] = 0;
        } else {
            // Weighted harmonic mean, which leans to the gentler slope: equal widths with slopes 1
            // and 3 give 1.5, not 2.
            const double w1 = 2 * h[k] + h[k - 1];
            const double w2 = h[k] + 2 * h[k - 1];
            m[k] = (w1 + w2) / (w1 / d[k - 1] + w2 / d[k]);
        }
    }
    m[0] = EndSlope(h[0], h[1], d[0], d[1]);
    // The same formula mirrored: the last segment goes first.
    m[n] = EndSlope(h[n - 1], h[n - 2], d[n - 1], d[n - 2]);
    return m;
}

// Slopes are per unit of X, so they are multiplied by h to suit t, which runs from 0 to 1 across
// the segment.
double ToneCurve::Hermite(const std::vector<CurvePoint>& p, const std::vector<double>& m, size_t k, double x) {
    const double h = p[k + 1].X - p[k].X;
    const double t = (x - p[k].X) / h;
    const double t2 = t * t, t3 = t2 * t;
    return (2 * t3 - 3 * t2 + 1) * p[k].Y + (t3 - 2 * t2 + t) * h * m[k] + (-2 * t3 + 3 * t2) * p[k + 1].Y +
           (t3 - t2) * h * m[k + 1];
}

double ToneCurve::Evaluate(double x) const {
    if (x <= points_.front().X) return points_.front().Y;
    if (x >= points_.back().X) return points_.back().Y;
    const std::vector<double> m = Slopes(points_);
    const size_t n = points_.size() - 1;
    size_t k = 0;
    while (k < n - 1 && x > points_[k + 1].X) ++k;
    return Hermite(points_, m, k, x);
}

std::vector<float> ToneCurve::BuildLut(int n) const {
    if (n < 1) n = 1;
    std::vector<float> lut(static_cast<size_t>(n) + 1);
    if (IsIdentity()) {
        for (int i = 0; i <= n; ++i) lut[i] = static_cast<float>(i) / static_cast<float>(n);
        return lut;
    }
    const std::vector<double> m = Slopes(points_);
    const size_t count = points_.size();
    size_t k = 0;
    // Since a only rises, k only moves forward, and one pass over the segments serves the whole
    // table.
    for (int i = 0; i <= n; ++i) {
        const double a = static_cast<double>(i) / n;
        while (k < count - 2 && points_[k + 1].X < a) ++k;
        double v;
        if (points_.front().X >= a) v = points_.front().Y;
        else if (points_.back().X <= a) v = points_.back().Y;
        else v = Hermite(points_, m, k, a);
        lut[i] = static_cast<float>(std::clamp(v, 0.0, 1.0));
    }
    return lut;
}

size_t ToneCurve::Hash() const {
    size_t seed = points_.size();
    for (const CurvePoint& p : points_) HashCombine(seed, p.Hash());
    return seed;
}

}  // namespace halvora::engine::edit
