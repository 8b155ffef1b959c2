#pragma once
// What a user interface shows while a stack builds up: the texts of a step, the
// close-up rectangle around the focus point, the focus the user moves (shared with the stacking
// worker through `BuildUpFocus`'s atomics) and the outliers rejected in the second pass,
// accumulated over the frames.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "stacking/BuildUpSnapshots.h"
#include "stacking/StackOptions.h"

namespace halvora::engine::stacking {

// The close-up's corners as fractions of the sensor's width and height. Equal when all four
// fractions are equal, NaN counting equal to NaN.
struct CropMarkerRect {
    double U0 = 0, V0 = 0, U1 = 0, V1 = 0;
    bool operator==(const CropMarkerRect& other) const;
};

struct FocusBox {
    int32_t X = 0, Y = 0, Width = 0, Height = 0;
    bool operator==(const FocusBox&) const = default;
};

class BuildUpDisplay {
public:
    using Step = BuildUpStep;
    using Rejection = BuildUpRejection;

    // "90 s" below 90 s (rounded), "2 min" below an hour, else "1 h 02 min".
    static std::string Duration(double seconds);
    // "Frame 3 / 40", or for the final step "Finished  ·  40 frames, outliers left out".
    static std::string DescribeStep(const Step& step);
    static std::string CleanerTip(const Step& step);
    // The step's close-up size placed around the focus (the sensor's middle for -1), kept inside
    // the sensor; a crop wider than the sensor starts at 0.
    static FocusBox FocusRect(const Step& step, const BuildUpFocus& focus);
    static CropMarkerRect MarkerOf(const FocusBox& box, const Step& step);
    // Where the step's own close-up was cut, as fractions of its sensor; none without a sensor size.
    static std::optional<CropMarkerRect> MarkerOfStep(const Step& step);
    // Keeps only significant outliers: map cells of at least mean + 4·√mean + 2, crop pixels with
    // a rejected neighbour.
    static Rejection Significant(const Rejection& rejection);

    // A new run: no steps, focus in the middle (a fresh object the worker is handed).
    void Clear();
    // The rejection maps and the last report go; the steps stay (the run has ended).
    void DropRejections();
    const std::shared_ptr<BuildUpFocus>& Focus() const { return focus_; }
    void AddStep(Step step) { steps_.push_back(std::move(step)); }
    // A step whose close-up was made again for another focus.
    void ReplaceStep(size_t index, Step step) { steps_.at(index) = std::move(step); }
    const std::vector<Step>& Steps() const { return steps_; }

    // A click at (u, v), fractions of the picture: moves the focus (atomic stores the worker
    // reads) and gives the new marker; none before the first step or without a sensor size.
    std::optional<CropMarkerRect> SetFocus(double u, double v);
    // Back to the middle; none before the first step.
    std::optional<CropMarkerRect> CropToMiddle();

    // Adds a rejection report to the accumulated maps (a new map when the size or the crop
    // rectangle changed) and returns the pass detail, "0.37 % left out".
    std::string AddRejection(const Rejection& rejection);
    std::string RejectionTip() const { return rejectionTip_; }
    // The newest report, cut to its significant part; kept after the run for its bin.
    const std::optional<Rejection>& LastRejection() const { return last_; }
    // The close-up rectangle the accumulated crop map belongs to.
    const FocusBox& RejectionCrop() const { return cropOfMap_; }

    // Tints rejected pixels red in a BGRA preview (one pixel per map cell) or close-up (one pixel
    // per crop pixel), in place; the newest frame's significant ones stronger. `significant` may
    // be null; a buffer shorter than the map ends the tint.
    static void TintPicture(std::vector<uint8_t>& bgra, const std::vector<int32_t>& map,
                            const std::vector<int32_t>* significant, int bin);
    static void TintCrop(std::vector<uint8_t>& bgra, const std::vector<uint8_t>& cropMap,
                         const std::vector<uint8_t>* significant);
    // Moves pixel `index` towards (red, green, blue) by `weight`; past the buffer's end, nothing.
    static void Blend(std::vector<uint8_t>& bgra, size_t index, int red, int green, int blue, double weight);
    const std::optional<std::vector<int32_t>>& RejectionMap() const { return map_; }
    const std::optional<std::vector<uint8_t>>& CropRejections() const { return cropMap_; }
    double RejectedPercent() const { return percent_; }

private:
    std::vector<Step> steps_;
    std::shared_ptr<BuildUpFocus> focus_ = std::make_shared<BuildUpFocus>();
    std::optional<std::vector<int32_t>> map_;
    std::optional<std::vector<uint8_t>> cropMap_;
    FocusBox cropOfMap_;
    std::optional<Rejection> last_;
    double percent_ = 0;
    std::string rejectionTip_;
};

}  // namespace halvora::engine::stacking
