/*
 * Decides whether two editor sources are equal, member by member with the members' own equality;
 * only the two sky-noise numbers take a helper.
 */
#include "pictures/EditorSource.h"

#include <cmath>

namespace halvora::app {
namespace {

// Both references default to NaN, and NaN == NaN is false: with plain == a source without them
// would differ even from its own copy.
bool SameNumber(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

}  // namespace

bool EditorSource::operator==(const EditorSource& other) const {
    return Title == other.Title && Detail == other.Detail && FileStem == other.FileStem &&
           Picture == other.Picture && StarsChoices == other.StarsChoices &&
           TemporaryDirectory == other.TemporaryDirectory && InitialLook == other.InitialLook &&
           FitFullResolution == other.FitFullResolution && Stars == other.Stars && StarsLabel == other.StarsLabel &&
           InitialStarsLook == other.InitialStarsLook && Plate == other.Plate && Inputs == other.Inputs &&
           Kind == other.Kind && ProjectFolder == other.ProjectFolder && Project == other.Project &&
           SameNumber(SkyNoiseReference, other.SkyNoiseReference) &&
           SameNumber(SkyNoiseReferencePeak, other.SkyNoiseReferencePeak);
}

}  // namespace halvora::app
