#pragma once
// Frame results built directly for the rule tests: measured light frames with chosen facts.
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "core/NumberFormat.h"
#include "measure/SessionRules.h"

namespace halvora::engine::testing {

inline FramePtr MeasuredFrame(double fwhm = 3.0, int stars = 100) {
    auto f = std::make_shared<FrameResult>();
    f->Measured = true;
    f->NStars = stars;
    f->UnsaturatedStars = stars;
    f->MedianFwhm = fwhm;
    f->Instrument = "CamA";
    f->Object = "M 42";
    f->Filter = "L";
    f->ExpTime = "300";
    f->DateObs = "2024-03-01T22:00:00";
    f->Verdict = "good";
    return f;
}

inline std::vector<FramePtr> Session(int n, double fwhm = 3.0) {
    std::vector<FramePtr> frames;
    for (int i = 0; i < n; ++i) {
        frames.push_back(MeasuredFrame(fwhm));
        frames.back()->DateObs = "2024-03-01T22:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ":00";
    }
    return frames;
}

// The per-frame rules then the session run, as the screening does.
inline void Judge(const std::vector<FramePtr>& frames, const RuleSettings& settings = RuleSettings()) {
    for (const FramePtr& f : frames) SessionRules::ApplyFrameVerdict(*f, settings);
    SessionRules::Apply(frames, settings);
}

// Pins the machine's time zone for one test and puts the previous one back.
class ScopedZone {
public:
    explicit ScopedZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) previous_ = old, hadPrevious_ = true;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedZone() {
        if (hadPrevious_) setenv("TZ", previous_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::string previous_;
    bool hadPrevious_ = false;
};

}  // namespace halvora::engine::testing
