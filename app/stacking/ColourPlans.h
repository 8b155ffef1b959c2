#pragma once
// The decisions behind colour pictures and stack comparisons that need no Qt: how sharp a frame
// counts for capping, how many frames of red, green and blue make equally deep stacks, the
// reference frame and memory check of a filter stack to make, the texts of alignments and of the
// difference picture, and the keys and names colour pictures are kept under.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "measure/FrameResult.h"
#include "engine/stacking/SimilarityTransform.h"
#include "engine/stacking/StarRegistration.h"
#include "engine/stacking/colour/ColourCombine.h"

namespace halvora::app {

// Lower is sharper: FWHM (99 when unmeasured) grown by half the coherent elongation.
double CapSharpness(const engine::FrameResult& row);

// The good rows of one role of a palette, in any order.
struct ColourRoleRows {
    char Role = 0;
    std::string Filter;  // the role session's filter name, for the detail text
    std::vector<const engine::FrameResult*> Good;
};
// Frame counts that bring red, green and blue to about the same depth (star SNR squared, summed
// over the sharpest frames); only roles that must give frames up get a count. Empty without two
// colour roles or when one has fewer than two good rows.
std::map<char, int> MatchedFrameCounts(const std::vector<ColourRoleRows>& roles);
// "Red 20 → 12 · Green 14 · Blue 16 → 12"; none when nothing is matched.
std::optional<std::string> MatchedFramesDetail(const std::vector<ColourRoleRows>& roles);

// The frame a filter stack is registered on: among frames with at least 0.7 × the median star
// count and a measured FWHM, the sharpest (first on a tie); 0 when there is none.
int PlanReference(const std::vector<const engine::FrameResult*>& frames);
// The refusal when stacking frames like `first` needs more than 0.8 of the memory available
// (`available` 0 or below: unknown, no check).
std::optional<std::string> PlanMemoryProblem(const std::string& name, const engine::FrameResult& first,
                                             int64_t available);
// The failure text of a frame set with fewer than two frames.
std::string TooFewFramesMessage(const std::string& name, int set);

// A title's target: the part after "Stack · " (else the first part), without a trailing
// "(n panels)".
std::string TitleTarget(std::string_view title);

// How one stack lines up with the session's anchor stack.
struct StackAlignment {
    std::string Note;
    bool Moved = false;
    std::optional<engine::stacking::SimilarityTransform> Transform;
    bool operator==(const StackAlignment&) const = default;
};
// The alignment a registration gives onto the anchor stack (`anchorLabel`: "good frames" …); none
// means the stars did not match.
StackAlignment AlignmentFrom(const std::string& anchorLabel,
                             const std::optional<engine::stacking::RegistrationResult>& registration);

// "the same brightness", "12.0% brighter", "10.0% dimmer" for a flux ratio.
std::string FluxChangeText(double gain);
// The explanation under the difference of stack set B minus stack set A.
std::string DifferenceExplanation(int setA, int setB, double gain, double sigma);

// The stack-store key of a colour picture: target and palette, good or all frames. A picture
// matched in depth is kept under the same key as the full-depth one: the latest made is stored.
std::string ColourStoreKey(std::string_view target, engine::stacking::ColourPalette palette, bool allFrames);
// The palette's member name: "RGB", "LRGB", "HOO", "SHO".
std::string_view PaletteMemberName(engine::stacking::ColourPalette palette);

// The caption of a filter stack made for a colour picture.
std::string ColourStackCaption(int used, bool matched, int set, int nights);

}  // namespace halvora::app
