/*
 * Reads stored stacks back from their FITS files and makes what is shown, compared or saved of
 * them. LoadStoredStack and DifferenceOf both ask AlignOf how a stack lies against the anchor and
 * resample a moved one onto the anchor's grid, the first for a preview, the second over the full
 * planes. Both take the planes out with PlanesOf, which leaves the image its header and size.
 * SaveStoredStack aligns nothing: it copies the file or renders it through the writers held by
 * PictureWriters.
 */
#include "app/stacking/StoredStackPictures.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <tbb/parallel_for.h>
#include <system_error>

#include "core/Error.h"
#include "frames/FitsReader.h"
#include "engine/stacking/Resampler.h"
#include "engine/stacking/StackAlign.h"
#include "engine/stacking/StackExport.h"
#include "engine/stacking/StackMeasure.h"
#include "engine/stacking/StackPlanes.h"
#include "engine/stacking/StackPreview.h"
#include "app/stacking/StackHeader.h"
#include "app/stacking/StoredStacks.h"

namespace halvora::app {

namespace fs = std::filesystem;
using engine::FitsImage;
using engine::FitsReader;
using engine::stacking::StackAlign;
using engine::stacking::StackPlaneReader;

StackAlignment AlignOf(StackMeasureCaches& measures, StackAlignmentCache& cache, const std::optional<StackEntry>& anchor,
                       const StackEntry& entry) {
    // Without an anchor, or for the anchor itself, the empty alignment leaves the stack as it
    // lies.
    if (!anchor || anchor->Key == entry.Key) return {};
    // The key has a direction, moving stack first: A onto B and B onto A are separate entries.
    const std::string key = FileVersion(entry) + "->" + FileVersion(*anchor);
    return *cache.Get(key, [&] {
        const auto reference = AnalysisOf(measures, *anchor);
        const auto moving = AnalysisOf(measures, entry);
        const auto registration = StackAlign::Register(reference->Stars, moving->Stars, 12);
        return AlignmentFrom(StackSets::Of(SetOfKey(anchor->Key)).InTexts, registration);
    });
}

// Moves the pixels out instead of copying them, so the image is spent and a second call no longer
// gets them. Header, Width and Height stay usable.
std::vector<std::vector<float>> PlanesOf(FitsImage& image) {
    std::vector<std::vector<float>> planes;
    if (image.Planes) {
        for (auto& p : *image.Planes) planes.push_back(std::move(p));
        image.Planes.reset();
    } else {
        planes.push_back(std::move(image.Pixels));
    }
    return planes;
}

std::vector<double> StackGainsOf(const FitsImage& image, size_t planes) {
    if (planes != 3) return std::vector<double>(planes, 1.0);
    return {StackPlaneReader::Gain(image.Header, "HVGAINR"), StackPlaneReader::Gain(image.Header, "HVGAING"),
            StackPlaneReader::Gain(image.Header, "HVGAINB")};
}

namespace {

// The plane averaged over k × k blocks (top rows first; the last width % k columns and height % k
// rows left out), blanks (exact 0 or NaN) counted as the sky.
std::vector<float> BoxBin(const std::vector<float>& plane, int32_t width, int32_t height, int32_t k, double sky) {
    const int32_t bw = width / k, bh = height / k;
    std::vector<float> out(size_t(bw) * size_t(bh));
    tbb::parallel_for(0, bh, [&](int32_t r) {
        for (int32_t c = 0; c < bw; ++c) {
            double sum = 0;
            for (int32_t i = 0; i < k; ++i) {
                const float* row = plane.data() + size_t(r * k + i) * size_t(width) + size_t(c * k);
                // Blanks are replaced, not skipped, so the divisor stays k². With k = 2 and sky 8,
                // the values 10, 10, 0, 12 give 40 / 4 = 10; the bare 0 would pull the mean down
                // to 8, and a NaN would spoil the whole block.
                for (int32_t t = 0; t < k; ++t) sum += (row[t] == 0.0f || std::isnan(row[t])) ? sky : double(row[t]);
            }
            out[size_t(r) * size_t(bw) + size_t(c)] = float(sum / (double(k) * double(k)));
        }
    });
    return out;
}

}  // namespace

engine::PreviewImage StoredStackPreview(FitsImage& image, const StackAlignment* alignment, int width) {
    // Must come before PlanesOf, which resets image.Planes: afterwards a colour stack would count
    // as one plane.
    const std::vector<double> gains = StackGainsOf(image, image.Planes ? 3 : 1);
    std::vector<std::vector<float>> planes = PlanesOf(image);
    std::vector<double> skies;
    // Measured on the planes as stored, before binning or resampling; the same values fill blanks
    // in BoxBin and go to the render.
    for (const auto& p : planes) skies.push_back(MedianOf(p));
    const bool moved = alignment && alignment->Moved && alignment->Transform;
    // Rounded up, so the binned grid is never wider than asked: 6000 columns for a width of 1600
    // give k = 4 and 1500 columns. A width of 0 means full size, without binning.
    const int32_t k = width > 0 ? int32_t(std::max<int64_t>(1, (int64_t(image.Width) + width - 1) / width)) : 1;
    if (moved && k > 1) {
        // A preview shows every k × k block as one pixel, so the planes are binned first and only
        // the binned grid is lined up on the anchor: k² times fewer pixels to resample. The map
        // from output to source moves with the block centres, (k − 1) / 2 into each block.
        const engine::stacking::SimilarityTransform full =
            engine::stacking::Resampler::SourceOf(*alignment->Transform, 0, 0);
        // For k = 4, c is 1.5. A plain shift of 8 pixels sends 1.5 to 9.5, and (9.5 − 1.5) / 4
        // gives a shift of 2 binned pixels. The matrix part is carried over as it is, since
        // turning and scaling do not depend on the pixel size.
        const double c = (k - 1) / 2.0;
        const auto [cx, cy] = full.Apply(c, c);
        const engine::stacking::SimilarityTransform binnedMap = engine::stacking::SimilarityTransform::FromMatrix(
            full.M00(), full.M01(), full.M10(), full.M11(), (cx - c) / k, (cy - c) / k);
        const int32_t bw = image.Width / k, bh = image.Height / k;
        std::vector<std::vector<float>> binned;
        for (size_t j = 0; j < planes.size(); ++j) {
            const std::vector<float> source = BoxBin(planes[j], image.Width, image.Height, k, skies[j]);
            std::vector<float> out(source.size());
            engine::stacking::Resampler::ResampleRows(source, bw, bh, binnedMap, out, 0, 0, bw, bh,
                                                      std::numeric_limits<float>::infinity());
            binned.push_back(std::move(out));
        }
        std::vector<std::span<const float>> spans(binned.begin(), binned.end());
        return engine::stacking::StackPreview::Render(spans, bw, bh, gains, skies, bw, 0);
    }
    if (moved) {
        planes = StackAlign::Resample(planes, image.Width, image.Height, *alignment->Transform);
    } else {
        // Exact 0 stands for a blank here, as in BoxBin, and becomes NaN so that it cannot be
        // taken for a dark value.
        for (auto& p : planes)
            for (float& v : p)
                if (v == 0) v = std::numeric_limits<float>::quiet_NaN();
    }
    std::vector<std::span<const float>> spans(planes.begin(), planes.end());
    return engine::stacking::StackPreview::Render(spans, image.Width, image.Height, gains, skies, width, 0);
}

std::optional<engine::solve::PlateSolution> SolutionOf(const std::string& path) {
    const FitsImage header = FitsReader::ReadHeaderOnly(path);
    auto solution = engine::solve::PlateSolution::FromFitsHeader(header.Header, header.Width, header.Height);
    if (solution && !solution->HasWcs()) return std::nullopt;
    return solution;
}

LoadedStack LoadStoredStack(StackMeasureCaches& measures, StackAlignmentCache& cache, const StackEntry& entry,
                            const std::optional<StackEntry>& anchor, int width) {
    FitsImage image = FitsReader::Read(entry.Path);
    LoadedStack out;
    out.Alignment = AlignOf(measures, cache, anchor, entry);
    // A moved picture lies on the anchor's pixels, so the anchor's solution fits it and its own
    // does not. Reading *anchor relies on AlignOf giving an empty alignment when there is none.
    if (out.Alignment.Moved) out.Solution = SolutionOf(anchor->Path);
    else out.Solution = engine::solve::PlateSolution::FromFitsHeader(image.Header, image.Width, image.Height);
    out.Preview = StoredStackPreview(image, &out.Alignment, width);
    return out;
}

bool IsStackGone(const StackEntry& entry, const std::exception& failure) {
    std::error_code error;
    // `exists` also returns false when the check itself fails, such as on a folder that may not be
    // read; only a false without an error says the file is missing.
    if (!fs::exists(entry.Path, error) && !error) return true;
    // The file is there but holds no usable stack. Other failures do not count as gone. Pass the
    // exception as caught by reference, since a sliced copy loses the type tested here.
    return dynamic_cast<const engine::InvalidDataError*>(&failure) ||
           dynamic_cast<const engine::NotSupportedError*>(&failure);
}

namespace {

struct AlignedPlanes {
    std::vector<std::vector<float>> Planes;
    int32_t Width = 0, Height = 0;
};

AlignedPlanes ReadAligned(StackMeasureCaches& measures, StackAlignmentCache& cache,
                          const std::optional<StackEntry>& anchor, const StackEntry& entry) {
    FitsImage image = FitsReader::Read(entry.Path);
    AlignedPlanes out{PlanesOf(image), image.Width, image.Height};
    const StackAlignment alignment = AlignOf(measures, cache, anchor, entry);
    if (alignment.Moved && alignment.Transform)
        out.Planes = StackAlign::Resample(out.Planes, out.Width, out.Height, *alignment.Transform);
    return out;
}

}  // namespace

// With an anchor both stacks go onto its grid, so one pixel shows the same sky in both; the anchor
// may be one of the two and then stays put. Empty when Difference gives no result.
std::optional<StackDifference> DifferenceOf(StackMeasureCaches& measures, StackAlignmentCache& cache,
                                            const std::optional<StackEntry>& anchor, const StackEntry& a,
                                            const StackEntry& b, int largestSide) {
    const AlignedPlanes first = ReadAligned(measures, cache, anchor, a);
    const AlignedPlanes second = ReadAligned(measures, cache, anchor, b);
    // Resampling keeps each stack's own size: stacks made at other sizes or with other planes
    // cannot be taken pixel by pixel.
    if (first.Width != second.Width || first.Height != second.Height || first.Planes.size() != second.Planes.size())
        throw engine::InvalidDataError("The stacks are " + std::to_string(first.Width) + "x" +
                                       std::to_string(first.Height) + " and " + std::to_string(second.Width) + "x" +
                                       std::to_string(second.Height) + (first.Planes.size() != second.Planes.size()
                                                                            ? ", one in color and one not"
                                                                            : "") +
                                       ": only stacks of the same size and colors can be compared pixel by pixel.");
    std::vector<std::span<const float>> pa(first.Planes.begin(), first.Planes.end());
    std::vector<std::span<const float>> pb(second.Planes.begin(), second.Planes.end());
    const auto result = engine::stacking::StackDiff::Difference(pa, pb, first.Width, first.Height, largestSide);
    if (!result) return std::nullopt;
    return StackDifference{result->Preview, result->Gain, result->Sigma};
}

// One instance for the whole program, made on first use and handed out by reference to be filled
// in. Nothing here locks it, so set it before saves start.
StackPictureWriters& PictureWriters() {
    static StackPictureWriters writers;
    return writers;
}

void SaveStoredStack(const std::string& stackPath, const fs::path& target, int preset, int largestSide) {
    const StackPictureWriters& writers = PictureWriters();
    // Until IsPicture is set, each target takes the copy branch.
    if (!writers.IsPicture || !writers.IsPicture(target)) {
        // Only FITS names get the bytes, through "<target>.part" and never onto the stack itself.
        const std::string refused = SaveStackCopy(stackPath, target);
        if (!refused.empty()) throw engine::IoError(refused);
        return;
    }
    // Written beside the target ("m31.png.part"), so the final rename stays within one folder and
    // an existing target is left alone until the picture is complete.
    const fs::path part = target.string() + ".part";
    try {
        FitsImage image = FitsReader::Read(stackPath);
        const auto picture = engine::stacking::StackExport::Render(image, preset, largestSide);
        writers.Write(picture, target, part);
        std::error_code error;
        fs::rename(part, target, error);
        if (error) throw engine::IoError("Could not write " + target.filename().string() + ": " + error.message());
    } catch (...) {
        // The error code form keeps a failed remove from replacing the exception being passed on;
        // a part file not yet written is no error.
        std::error_code ignored;
        fs::remove(part, ignored);
        throw;
    }
}

}  // namespace halvora::app
