#pragma once
// Records which stars the colour-balance measure took its ratios from, so a test can take its truth
// over the very stars measured.
#include <array>
#include <mutex>
#include <span>
#include <vector>

#include "frames/ColourRender.h"

namespace orvella::test {

// The aperture centres of the stars each colour-balance measure took its ratios from, one list per
// measure made while it lives.
class MeasuredGainStars {
public:
    MeasuredGainStars() {
        halvora::engine::ColourRender::SetMeasuredStarsProbe([this](std::span<const std::array<double, 2>> centres) {
            const std::lock_guard lock(mutex_);
            calls_.emplace_back(centres.begin(), centres.end());
        });
    }
    ~MeasuredGainStars() { halvora::engine::ColourRender::SetMeasuredStarsProbe({}); }
    MeasuredGainStars(const MeasuredGainStars&) = delete;
    MeasuredGainStars& operator=(const MeasuredGainStars&) = delete;

    std::vector<std::vector<std::array<double, 2>>> Calls() const {
        const std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::vector<std::array<double, 2>>> calls_;
};

}  // namespace orvella::test
