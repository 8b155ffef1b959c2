#pragma once
// Grades a light frame with a user-supplied ONNX image classifier: patches around the brightest
// stars of a stretched copy of the frame are classified good or bad.
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "frames/FitsImage.h"
#include "measure/Star.h"

namespace halvora::engine {

struct FrameResult;

class CnnScorer {
public:
    // Loads the model; a missing, unreadable or invalid model, or a malformed "model.json"
    // beside it, throws.
    explicit CnnScorer(const std::string& modelPath);
    ~CnnScorer();
    CnnScorer(const CnnScorer&) = delete;
    CnnScorer& operator=(const CnnScorer&) = delete;

    // Safe to call from many threads at once: each call runs on a network of its own.
    void ScoreFrame(const FitsImage& image, FrameResult& result) const;

    static std::vector<float> NormalizeFrame(const FitsImage& image, double q = 0.1);
    static std::vector<std::vector<float>> ExtractPatches(std::span<const float> normalised, int width, int height,
                                                          std::span<const Star> stars, int patchSize,
                                                          int maxPatches);
    // Bad probability per patch, running the model on batches of at most `batch` patches.
    std::vector<float> Score(const std::vector<std::vector<float>>& patches, int batch = 64) const;
    // Waits for running calls, then releases the networks; later calls throw.
    void Dispose();

    const std::string& ModelName() const { return modelName_; }
    const std::string& InputName() const { return inputName_; }
    int PatchSize() const { return patchSize_; }
    int MaxPatches() const { return maxPatches_; }
    double BadThreshold() const { return badThreshold_; }

private:
    struct Pool;
    std::unique_ptr<Pool> pool_;
    std::string inputName_;
    std::string modelName_;
    int patchSize_ = 128;
    int maxPatches_ = 200;
    double badThreshold_ = 0.5;
};

}  // namespace halvora::engine
