#pragma once
// The before-and-after reviews a workflow shows when it stops at a step. A review prepares once
// what does not depend on the settings (a reduced copy, a blend plan, a pipeline) and then renders
// as often as the settings change; the full-size ones also render the window on screen.
// Everything here is synchronous: the window calls it on a worker thread and cancels through the
// stop token.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/edit/EditLayer.h"
#include "engine/edit/EditPipeline.h"
#include "engine/edit/StarStretchOptions.h"
#include "frames/FitsImage.h"
#include "frames/Stretch.h"
#include "engine/stacking/colour/ColourCombine.h"
#include "engine/stacking/colour/NarrowbandBlend.h"
#include "workflow/Workflow.h"

namespace halvora::engine::workflow {

// A review's two pictures; equal only when both are the very same pictures.
struct ReviewPictures {
    std::shared_ptr<const PreviewImage> After;
    std::shared_ptr<const PreviewImage> Before;
    bool operator==(const ReviewPictures& other) const { return After == other.After && Before == other.Before; }
    std::string ToString() const;
};

class ReviewSession {
public:
    using Progress = std::function<void(double)>;

    virtual ~ReviewSession() = default;

    // The window's show-background choice; only the star stretch review reads it (on the worker
    // that renders, while the window may change it).
    std::atomic<bool> ShowBackground{true};

    // True: render again at every change of the settings; false: on request only.
    virtual bool Live() const = 0;
    // The line under the review; read again after every render.
    virtual std::string Description() const = 0;
    virtual ReviewPictures RenderAsync(const WorkOptions& options, const Progress& progress,
                                       std::stop_token cancellation) = 0;
    // The full-size picture's size, 0 without a full-size mode.
    virtual int32_t FullWidth() const { return 0; }
    virtual int32_t FullHeight() const { return 0; }
    // A window of the full-size picture in display pixels; none without a full-size mode.
    virtual std::optional<PreviewImage> RenderWindowAsync(const WorkOptions& options, bool showingBefore, int32_t x,
                                                          int32_t y, int32_t width, int32_t height,
                                                          std::stop_token cancellation);
    virtual bool HasBackground() const { return false; }
};

namespace Reviews {

// Makes a step's review from its inputs by port.
using Maker = std::function<std::shared_ptr<ReviewSession>(const PictureMap& inputs, std::stop_token cancellation)>;
// What a step's Review field holds.
std::shared_ptr<const ReviewMaker> MakerOf(Maker make);

// max(1, ⌈width / 1200⌉): whole-picture reviews work at most about 1200 pixels wide.
int32_t ReductionFactor(int32_t width);
// The plane shrunk by an integer factor: block means of the finite non-zero samples (0 for a
// block with none), remainder rows and columns dropped.
std::vector<float> Reduce(std::span<const float> plane, int32_t width, int32_t height, int32_t factor,
                          int32_t& reducedWidth, int32_t& reducedHeight);
// The planes rendered as an unbinned sky layer, through fit when given; outFit gets the fit used.
PreviewImage Picture(const PlaneList& planes, int32_t width, int32_t height, const std::optional<Stretch::Curve>& fit,
                     Stretch::Curve* outFit);
// The same for planes the caller no longer needs: the layer takes them over without a copy.
PreviewImage Picture(PlaneList&& planes, int32_t width, int32_t height, const std::optional<Stretch::Curve>& fit,
                     Stretch::Curve* outFit);
// The stretch fit every picture of one whole-picture review shares: a 480-px thumbnail's.
Stretch::Curve SharedFit(const PlaneList& planes, int32_t width, int32_t height);

// Review makers.
std::shared_ptr<ReviewSession> BlendReviewAsync(const PictureMap& inputs, std::stop_token cancellation);
Maker NarrowbandSmoothReviewOf(stacking::ColourPalette palette);
std::shared_ptr<ReviewSession> GradientReviewAsync(const PictureMap& inputs, std::stop_token cancellation);
Maker ToolReviewOf(std::string toolKey, std::function<std::vector<std::string>(const WorkOptions&)> arguments);
std::shared_ptr<ReviewSession> StarStretchReviewAsync(const PictureMap& inputs, std::stop_token cancellation);
std::shared_ptr<ReviewSession> CropReviewAsync(const PictureMap& inputs, std::stop_token cancellation);
std::shared_ptr<ReviewSession> ColorCalibrationReviewAsync(const PictureMap& inputs, std::stop_token cancellation);

// A whole picture at reduced size: what the blend, smoothing and gradient reviews share.
class ReducedReview : public ReviewSession {
public:
    std::string Description() const override;
    int32_t ReducedWidth() const { return width_; }
    int32_t ReducedHeight() const { return height_; }
    int32_t Factor() const { return factor_; }
    const std::shared_ptr<const PreviewImage>& Before() const { return before_; }

protected:
    // Reduces every plane and makes the shared fit and the before picture.
    ReducedReview(const PlaneList& planes, int32_t width, int32_t height);
    PlaneList reduced_;
    std::shared_ptr<const PreviewImage> before_;
    Stretch::Curve fit_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t factor_ = 1;
};

class BlendReview final : public ReducedReview {
public:
    BlendReview(const PictureMap& inputs, std::stop_token cancellation);
    bool Live() const override { return true; }
    ReviewPictures RenderAsync(const WorkOptions& options, const Progress& progress,
                               std::stop_token cancellation) override;

private:
    PlaneList lines_;  // reduced Ha, then OIII when present
    stacking::NarrowbandBlend::Plan plan_;
};

class NarrowbandSmoothReview final : public ReducedReview {
public:
    NarrowbandSmoothReview(const PictureMap& inputs, stacking::ColourPalette palette);
    bool Live() const override { return true; }
    ReviewPictures RenderAsync(const WorkOptions& options, const Progress& progress,
                               std::stop_token cancellation) override;

private:
    stacking::NarrowbandBlend::NarrowbandSmoothPlan plan_;
};

class GradientReview final : public ReducedReview {
public:
    explicit GradientReview(const PictureMap& inputs);
    bool Live() const override { return false; }
    std::string Description() const override;
    ReviewPictures RenderAsync(const WorkOptions& options, const Progress& progress,
                               std::stop_token cancellation) override;
};

class ToolReview final : public ReviewSession {
public:
    ToolReview(const PictureMap& inputs, std::string toolKey,
               std::function<std::vector<std::string>(const WorkOptions&)> arguments);
    bool Live() const override { return false; }
    std::string Description() const override;
    ReviewPictures RenderAsync(const WorkOptions& options, const Progress& progress,
                               std::stop_token cancellation) override;
    int32_t CropWidth() const { return width_; }
    int32_t CropHeight() const { return height_; }
    double LargestValue() const { return largest_; }

private:
    std::string toolKey_;
    std::function<std::vector<std::string>(const WorkOptions&)> arguments_;
    PlaneList crop_;
    std::shared_ptr<const PreviewImage> before_;
    Stretch::Curve fit_;
    double largest_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
};

// A picture shown whole as a binned preview and at full size where the user zooms in, through its
// own pipeline; one lock keeps a whole render and a window render apart.
class FullSizeReview : public ReviewSession {
public:
    bool Live() const override { return true; }
    int32_t FullWidth() const override;
    int32_t FullHeight() const override;
    edit::EditPipeline& Pipeline() { return *pipeline_; }

protected:
    std::unique_ptr<edit::EditPipeline> pipeline_;
    std::mutex lock_;
};

class StarStretchReview final : public FullSizeReview {
public:
    explicit StarStretchReview(const PictureMap& inputs);
    std::string Description() const override;
    ReviewPictures RenderAsync(const WorkOptions& options, const Progress& progress,
                               std::stop_token cancellation) override;
    std::optional<PreviewImage> RenderWindowAsync(const WorkOptions& options, bool showingBefore, int32_t x,
                                                  int32_t y, int32_t width, int32_t height,
                                                  std::stop_token cancellation) override;
    bool HasBackground() const override { return true; }
    // Puts the options' stars look and the switches on the pipeline.
    void Set(const WorkOptions& options, bool showingBefore);

private:
    std::shared_ptr<const PreviewImage> before_;
};

class CropReviewSession final : public FullSizeReview {
public:
    explicit CropReviewSession(const PictureMap& inputs);
    std::string Description() const override;
    ReviewPictures RenderAsync(const WorkOptions& options, const Progress& progress,
                               std::stop_token cancellation) override;
    std::optional<PreviewImage> RenderWindowAsync(const WorkOptions& options, bool showingBefore, int32_t x,
                                                  int32_t y, int32_t width, int32_t height,
                                                  std::stop_token cancellation) override;
    edit::PixelRect AutoCropBounds;

private:
    std::shared_ptr<const PreviewImage> preview_;
};

}  // namespace Reviews

}  // namespace halvora::engine::workflow
