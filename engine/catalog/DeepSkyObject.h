#pragma once
// One deep-sky object of the built-in catalogue and one named star.
#include <optional>
#include <string>
#include <vector>

namespace halvora::engine::catalog {

struct DeepSkyObject {
    std::string Designation;                // "M31", "NGC 224", "C14", "Sh2-155", "LBN 1"
    std::optional<std::string> CommonName;  // never empty or blank
    std::vector<std::string> Aliases;       // further designations in the order they were added
    double RaDeg = 0;                       // NaN when unknown
    double DecDeg = 0;
    double MajorArcmin = 0;                 // NaN when unknown
    double MinorArcmin = 0;                 // equals MajorArcmin when the source gives no minor axis
    double PositionAngleDeg = 0;            // NaN when unknown
    std::optional<double> Magnitude;
    std::optional<std::string> Type;        // NGC type code ("G", "OCl") or type words ("Open cluster")

    std::string DisplayName() const;
    bool HasPosition() const;
    // NaN members compare equal to NaN.
    bool operator==(const DeepSkyObject& other) const;
    std::string Describe() const;
};

struct NamedStar {
    std::string Name;
    double RaDeg = 0;
    double DecDeg = 0;
    double Magnitude = 0;  // NaN when unknown

    bool operator==(const NamedStar& other) const;
    std::string Describe() const;
};

}  // namespace halvora::engine::catalog
