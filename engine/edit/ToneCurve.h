#pragma once
// Monotone tone curves: a handful of control points joined by shape-preserving cubic Hermite
// segments, so a curve never overshoots between its points. Curves are immutable and shared;
// every edit returns a new one.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace halvora::engine::edit {

struct CurvePoint {
    double X = 0;
    double Y = 0;

    // NaN equals NaN.
    bool operator==(const CurvePoint& other) const;
    size_t Hash() const;
    // "CurvePoint { X = 0.5, Y = 0.25 }" in the current culture.
    std::string ToString() const;
};

class ToneCurve : public std::enable_shared_from_this<ToneCurve> {
public:
    // Orders, clamps into [0, 1], merges points closer than 0.005 in X and supplies missing
    // ends, so any sequence of points (even none) makes a valid curve.
    explicit ToneCurve(std::vector<CurvePoint> points);

    // The shared straight curve (0, 0)–(1, 1).
    static const std::shared_ptr<const ToneCurve>& Identity();
    static std::shared_ptr<const ToneCurve> Create(std::vector<CurvePoint> points);

    const std::vector<CurvePoint>& Points() const { return points_; }
    // Exactly two points, rising from 0 to 1; a straight line through more points is not.
    bool IsIdentity() const;

    std::shared_ptr<const ToneCurve> WithPoint(double x, double y) const;
    // Moves the point at index (ArgumentError outside the list): ends keep their X, inner points
    // stay 0.005 inside their neighbours.
    std::shared_ptr<const ToneCurve> WithMoved(int index, double x, double y) const;
    // Without the inner point at index; an end point or an index outside the inner range gives
    // back this very curve.
    std::shared_ptr<const ToneCurve> WithoutPoint(int index) const;

    double Evaluate(double x) const;
    // n + 1 values, entry i the curve at i / n clamped into [0, 1].
    std::vector<float> BuildLut(int n) const;

    // The interpolation's steps, exposed for the curve editor and tests.
    static std::vector<double> Slopes(const std::vector<CurvePoint>& points);
    static double Hermite(const std::vector<CurvePoint>& points, const std::vector<double>& slopes, size_t segment,
                          double x);
    static double EndSlope(double h0, double h1, double d0, double d1);

    bool operator==(const ToneCurve& other) const { return points_ == other.points_; }
    size_t Hash() const;
    // The fully qualified type name; a curve never prints its points.
    static constexpr const char* kTypeName = "Halvora.Engine.Edit.ToneCurve";

private:
    std::shared_ptr<const ToneCurve> Self() const;
    std::vector<CurvePoint> points_;
};

using CurvePtr = std::shared_ptr<const ToneCurve>;

// Value equality of two never-null curve references.
inline bool SameCurve(const CurvePtr& a, const CurvePtr& b) { return a == b || *a == *b; }

}  // namespace halvora::engine::edit
