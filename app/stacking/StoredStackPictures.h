#pragma once
// The worker half of showing, saving and comparing stored stacks, without Qt: a stored stack's
// preview lined up on the session's anchor stack, the alignment of one stack onto another (once
// per pair of file versions), the difference of two stacks on the anchor's grid, and the saved
// copies (FITS byte for byte, JPEG or JPEG XL through the export module's writers).
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frames/FitsImage.h"
#include "solve/PlateSolution.h"
#include "engine/stacking/StretchedImage.h"
#include "stores/StackStore.h"
#include "app/stacking/ColourPlans.h"
#include "app/stacking/StackViews.h"

namespace halvora::app {

// The alignments of stacks onto anchors, by "<stack version>-><anchor version>".
using StackAlignmentCache = FirstValueCache<StackAlignment>;

// How `entry` lines up with `anchor`: nothing to do without an anchor or when it is the stack
// itself; else the stars of both stack files registered once per pair of versions. Any thread.
StackAlignment AlignOf(StackMeasureCaches& measures, StackAlignmentCache& cache, const std::optional<StackEntry>& anchor,
                       const StackEntry& entry);

// The planes of a stack file: its three colour planes, else its one plane.
std::vector<std::vector<float>> PlanesOf(engine::FitsImage& image);
// The HV colour gains of the header for three planes (missing, unreadable or not positive: 1).
std::vector<double> StackGainsOf(const engine::FitsImage& image, size_t planes);
// A BGRA preview of a stored stack at most `width` wide (0: any width), resampled onto the
// anchor's grid when the alignment moved it, else with exact zeros as no coverage.
engine::PreviewImage StoredStackPreview(engine::FitsImage& image, const StackAlignment* alignment, int width);

// A stored stack read and rendered for the screen.
struct LoadedStack {
    engine::PreviewImage Preview;
    std::optional<engine::solve::PlateSolution> Solution;
    StackAlignment Alignment;
};
// The sky solution of a file's WCS cards, from its header only; none without one.
std::optional<engine::solve::PlateSolution> SolutionOf(const std::string& path);
LoadedStack LoadStoredStack(StackMeasureCaches& measures, StackAlignmentCache& cache, const StackEntry& entry,
                            const std::optional<StackEntry>& anchor, int width);

// Whether reading a stack failed because it is gone or not a stack at all (its entry may go), as
// against a passing failure of the disk or the rights (its entry stays).
bool IsStackGone(const StackEntry& entry, const std::exception& failure);

// The difference of stack B minus stack A on the anchor's grid.
struct StackDifference {
    engine::PreviewImage Preview;
    double Gain = 1;
    double Sigma = 0;
};
// Both stacks are read and lined up on the anchor; stacks of another size or plane count are
// refused with a sentence (InvalidDataError); none when they are too alike.
std::optional<StackDifference> DifferenceOf(StackMeasureCaches& measures, StackAlignmentCache& cache,
                                            const std::optional<StackEntry>& anchor, const StackEntry& a,
                                            const StackEntry& b, int largestSide);

// The writers of stretched pictures; the export module (above this one) fills them at start.
struct StackPictureWriters {
    std::function<bool(const std::filesystem::path&)> IsPicture;  // a JPEG or JPEG XL name
    std::function<void(const engine::stacking::StretchedImage&, const std::filesystem::path& format,
                       const std::filesystem::path& file)>
        Write;  // writes `file` in the format `format`'s name calls for
};
StackPictureWriters& PictureWriters();

// Saves a stack file at `target`: a JPEG or JPEG XL rendering when the name asks for one (through
// "<target>.part", removed on failure), else a byte copy of the FITS file.
void SaveStoredStack(const std::string& stackPath, const std::filesystem::path& target, int preset, int largestSide);

}  // namespace halvora::app
