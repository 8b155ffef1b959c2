#pragma once
// Records what each colour-balance measure was given and which stars it took its ratios from, so a
// test can check the planes and stars a stack's balance came from and take its truth over the very
// stars measured.
#include <array>
#include <mutex>
#include <span>
#include <vector>

#include "frames/ColourRender.h"

namespace orvella::test {

// One measure of three planes, with copies of what it was handed.
struct GainMeasure {
    std::vector<std::vector<float>> Planes;
    int32_t Width = 0, Height = 0;
    std::vector<halvora::engine::StarMark> Stars;
    double SmallestRadius = 0;
    std::vector<std::array<double, 2>> Measured;  // the positions of the stars whose ratios were taken
    std::vector<double> Gains;
};

// Every measure of three planes made while it lives.
class MeasuredGainStars {
public:
    MeasuredGainStars() {
        halvora::engine::ColourRender::SetGainsProbe([this](const halvora::engine::ColourRender::GainsMeasured& m) {
            GainMeasure copy;
            for (const auto& plane : m.Planes) copy.Planes.emplace_back(plane.begin(), plane.end());
            copy.Width = m.Width;
            copy.Height = m.Height;
            copy.Stars.assign(m.Stars.begin(), m.Stars.end());
            copy.SmallestRadius = m.SmallestRadius;
            copy.Measured = m.Measured;
            copy.Gains = m.Gains;
            const std::lock_guard lock(mutex_);
            calls_.push_back(std::move(copy));
        });
    }
    ~MeasuredGainStars() { halvora::engine::ColourRender::SetGainsProbe({}); }
    MeasuredGainStars(const MeasuredGainStars&) = delete;
    MeasuredGainStars& operator=(const MeasuredGainStars&) = delete;

    std::vector<GainMeasure> Calls() const {
        const std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<GainMeasure> calls_;
};

}  // namespace orvella::test
