#pragma once
// The outcome of comparing a frame's OBJECT name with what its solved field shows.
#include <optional>
#include <string>
#include <vector>

#include "catalog/DeepSkyObject.h"

namespace halvora::engine::catalog {

enum class TargetCheckKind : int { NoName = 0, Unrecognised = 1, InFrame = 2, NotInFrame = 3 };

std::string ToString(TargetCheckKind kind);

struct TargetCandidate {
    DeepSkyObject Object;
    double SeparationArcmin = 0;  // of the object's centre from the field centre
    bool CentreInside = false;    // the field centre lies inside the object's outline
    double Score = 0;

    bool operator==(const TargetCandidate&) const = default;
};

struct TargetCheck {
    TargetCheckKind Kind = TargetCheckKind::NoName;
    std::optional<DeepSkyObject> Named;     // what the name resolved to
    std::vector<TargetCandidate> Suggestions;  // best first, at most 3

    bool operator==(const TargetCheck&) const = default;
};

}  // namespace halvora::engine::catalog
