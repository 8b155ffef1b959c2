#pragma once
// A direction on the sky as a unit vector: X towards right ascension 0 on the equator, Y towards
// right ascension 90°, Z towards the north pole. Angles are radians.
#include <cmath>
#include <string>
#include <utility>

namespace halvora::engine::solve {

struct V3 {
    double X = 0;
    double Y = 0;
    double Z = 0;

    bool operator==(const V3&) const = default;
    std::string Describe() const;

    static double Dot(const V3& a, const V3& b) { return a.X * b.X + a.Y * b.Y + a.Z * b.Z; }
    static V3 Cross(const V3& a, const V3& b) {
        return {a.Y * b.Z - a.Z * b.Y, a.Z * b.X - a.X * b.Z, a.X * b.Y - a.Y * b.X};
    }
    friend V3 operator+(const V3& a, const V3& b) { return {a.X + b.X, a.Y + b.Y, a.Z + b.Z}; }

    // No guard: a zero vector gives NaN components.
    V3 Normalized() const {
        double length = std::sqrt(X * X + Y * Y + Z * Z);
        return {X / length, Y / length, Z / length};
    }

    static V3 FromRaDec(double ra, double dec) {
        return {std::cos(ra) * std::cos(dec), std::sin(ra) * std::cos(dec), std::sin(dec)};
    }

    // (ra, dec) with ra in [0, 2π); the vector need not be of unit length.
    std::pair<double, double> ToRaDec() const;

    // atan2(|a × b|, a · b): accurate for tiny and for near-opposite angles alike.
    static double Angle(const V3& a, const V3& b);
};

}  // namespace halvora::engine::solve
