#pragma once
// What a user interface shows while a stack builds up: the texts of a step, the
// close-up rectangle around the focus point, the focus the user moves (shared with the stacking
// worker through `BuildUpFocus`'s atomics) and the outliers rejected in the second pass,
// accumulated over the frames.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/stacking/BuildUpSnapshots.h"
#include "engine/stacking/StackOptions.h"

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

// The second pass's outliers summed over the frames so far, as one value that never changes once
// made: the next report makes the next tally (on the stacking worker, so the UI thread touches no
// whole-picture buffer), and a display and its picture renders share its maps without copies.
struct RejectionTally {
    // One count per preview cell; null before the first report.
    std::shared_ptr<const std::vector<int32_t>> Map;
    // One flag per close-up pixel, for the rectangle `CropBox`.
    std::shared_ptr<const std::vector<uint8_t>> CropMap;
    FocusBox CropBox;
    // The newest report cut to its significant part.
    std::shared_ptr<const BuildUpRejection> Last;
    double Percent = 0;
    std::string Tip;

    // The tally with `report`'s significant outliers added: a new map when the size or the crop
    // rectangle changed. `channels` is the stack's plane count (below 2 counts as 1).
    static RejectionTally Next(const RejectionTally& previous, const BuildUpRejection& report, int32_t channels);
    // "0.37 % left out".
    std::string Detail() const;
};

// The running tally of one stacking run, kept on its worker: each build-up step tells the plane
// count, each outlier report makes the next tally. Safe to call from the stacker's threads.
class RunningRejectionTally {
public:
    void NoteStep(const BuildUpStep& step) {
        const std::lock_guard lock(lock_);
        channels_ = step.Channels;
    }
    RejectionTally Add(const BuildUpRejection& report) {
        const std::lock_guard lock(lock_);
        tally_ = RejectionTally::Next(tally_, report, channels_);
        return tally_;
    }

private:
    std::mutex lock_;
    RejectionTally tally_;
    int32_t channels_ = 1;
};

// The steps of a run in arrival order, read like a vector; each step is shared (not copied) with
// the renders that draw it.
class BuildUpStepList {
public:
    using Items = std::vector<std::shared_ptr<const BuildUpStep>>;
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = BuildUpStep;
        using difference_type = std::ptrdiff_t;
        using pointer = const BuildUpStep*;
        using reference = const BuildUpStep&;
        const_iterator() = default;
        explicit const_iterator(Items::const_iterator at) : at_(at) {}
        reference operator*() const { return **at_; }
        pointer operator->() const { return at_->get(); }
        const_iterator& operator++() { ++at_; return *this; }
        const_iterator operator++(int) { const_iterator was = *this; ++at_; return was; }
        bool operator==(const const_iterator&) const = default;

    private:
        Items::const_iterator at_;
    };
    explicit BuildUpStepList(const Items& items) : items_(&items) {}
    size_t size() const { return items_->size(); }
    bool empty() const { return items_->empty(); }
    const BuildUpStep& operator[](size_t i) const { return *(*items_)[i]; }
    const BuildUpStep& at(size_t i) const { return *items_->at(i); }
    const BuildUpStep& front() const { return *items_->front(); }
    const BuildUpStep& back() const { return *items_->back(); }
    const_iterator begin() const { return const_iterator(items_->begin()); }
    const_iterator end() const { return const_iterator(items_->end()); }

private:
    const Items* items_;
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
    // The focus a run made beforehand for its worker (a colour picture's plans have one each).
    void UseFocus(std::shared_ptr<BuildUpFocus> focus) { focus_ = std::move(focus); }
    void AddStep(Step step) { steps_.push_back(std::make_shared<const Step>(std::move(step))); }
    void AddStep(std::shared_ptr<const Step> step) { steps_.push_back(std::move(step)); }
    // A step whose close-up was made again for another focus.
    void ReplaceStep(size_t index, Step step) { steps_.at(index) = std::make_shared<const Step>(std::move(step)); }
    BuildUpStepList Steps() const { return BuildUpStepList(steps_); }
    // The step itself, for a render that may outlive its place in the list.
    const std::shared_ptr<const Step>& SharedStep(size_t index) const { return steps_.at(index); }

    // A click at (u, v), fractions of the picture: moves the focus (atomic stores the worker
    // reads) and gives the new marker; none before the first step or without a sensor size.
    std::optional<CropMarkerRect> SetFocus(double u, double v);
    // Back to the middle; none before the first step.
    std::optional<CropMarkerRect> CropToMiddle();

    // Adds a rejection report to the accumulated maps (a new map when the size or the crop
    // rectangle changed) and returns the pass detail, "0.37 % left out".
    std::string AddRejection(const Rejection& rejection);
    // Takes a tally made elsewhere from the reports so far; returns the pass detail.
    std::string AdoptRejections(RejectionTally tally);
    // The stack's plane count as the newest step gives it (1 without steps).
    int32_t Channels() const;
    std::string RejectionTip() const { return tally_.Tip; }
    // The newest report, cut to its significant part; kept after the run for its bin.
    const std::shared_ptr<const Rejection>& LastRejection() const { return tally_.Last; }
    // The close-up rectangle the accumulated crop map belongs to.
    const FocusBox& RejectionCrop() const { return tally_.CropBox; }

    // Tints rejected pixels red in a BGRA preview (one pixel per map cell) or close-up (one pixel
    // per crop pixel), in place; the newest frame's significant ones stronger. `significant` may
    // be null; a buffer shorter than the map ends the tint.
    static void TintPicture(std::vector<uint8_t>& bgra, const std::vector<int32_t>& map,
                            const std::vector<int32_t>* significant, int bin);
    static void TintCrop(std::vector<uint8_t>& bgra, const std::vector<uint8_t>& cropMap,
                         const std::vector<uint8_t>* significant);
    // Moves pixel `index` towards (red, green, blue) by `weight`; past the buffer's end, nothing.
    static void Blend(std::vector<uint8_t>& bgra, size_t index, int red, int green, int blue, double weight);
    const std::shared_ptr<const std::vector<int32_t>>& RejectionMap() const { return tally_.Map; }
    const std::shared_ptr<const std::vector<uint8_t>>& CropRejections() const { return tally_.CropMap; }
    double RejectedPercent() const { return tally_.Percent; }
    const RejectionTally& Rejections() const { return tally_; }

private:
    BuildUpStepList::Items steps_;
    std::shared_ptr<BuildUpFocus> focus_ = std::make_shared<BuildUpFocus>();
    RejectionTally tally_;
};

}  // namespace halvora::engine::stacking
