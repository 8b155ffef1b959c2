// Taking each panel's own sky gradient out before it is warped and compared with its neighbours.
#include <algorithm>
#include <cmath>
#include <mutex>

#include <tbb/parallel_for.h>

#include "core/Error.h"
#include "engine/stacking/mosaic/MosaicStitcher.h"

namespace halvora::engine::stacking {

namespace {

// Built on first use, so it is ready even for a tool installed while other static objects are
// being set up. ToolSlot is read and written only under this mutex.
std::mutex& ToolMutex() {
    static std::mutex m;
    return m;
}

OutsideGradientTool& ToolSlot() {
    static OutsideGradientTool tool;
    return tool;
}

}  // namespace

void MosaicStitcher::InstallOutsideGradientTool(OutsideGradientTool tool) {
    std::lock_guard lock(ToolMutex());
    ToolSlot() = std::move(tool);
}

// Returns a copy made under the lock, so a caller can run the tool at length while another thread
// installs a different one.
OutsideGradientTool MosaicStitcher::InstalledOutsideGradientTool() {
    std::lock_guard lock(ToolMutex());
    return ToolSlot();
}

PlaneSet MosaicStitcher::PreFlattenSourcePanel(const PlaneSet& planes, int32_t width, int32_t height,
                                               const MosaicOptions& options, const StatusCallback& status,
                                               std::stop_token stop, const OutsideGradientTool& outside) {
    const bool sampleFree = options.PanelGradientMethod == GradientMethod::SampleFree;
    // Zero or less becomes 1; a degree of 5 stays 5 for SampleFree and becomes 4 for the other
    // methods.
    const int32_t degree =
        options.PanelGradientDegree > 0 ? std::min(options.PanelGradientDegree, sampleFree ? 6 : 4) : 1;

    std::optional<GradientResult> result;
    if (options.PanelGradientMethod != GradientMethod::BuiltIn && outside) {
        GradientOptions g;
        g.Method = options.PanelGradientMethod;
        g.Divide = options.PanelGradientDivide;
        // std::clamp lets NaN through, so a smoothing that is not finite is replaced by 0 first.
        g.Smoothing = std::clamp(std::isfinite(options.PanelGradientSmoothing) ? options.PanelGradientSmoothing : 0.0,
                                 0.0, 1.0);
        g.Degree = degree;
        g.Smoothness = 1.0;
        g.Local = options.PanelGradientLocal;
        g.AutoSkipNebula = false;
        try {
            result = outside(planes, width, height, g, status ? status : StatusCallback([](const std::string&) {}), stop);
            // The loop further down indexes the model by plane and pixel, so a model of another
            // shape is thrown out here and the built-in fit steps in.
            if (result && (result->Model.size() != planes.size() ||
                           std::any_of(result->Model.begin(), result->Model.end(), [&](const auto& m) {
                               return m.size() != size_t(width) * size_t(height);
                           })))
                throw InvalidDataError("GraXpert gave back no gradient.");
        } catch (const CancelledError&) {
            // Cancelling has to reach the caller; other standard exceptions just drop the result,
            // which leads to the built-in fit.
            throw;
        } catch (const std::exception&) {
            result.reset();
        }
        if (stop.stop_requested()) throw CancelledError();
    }

    if (!result) {
        int32_t d = degree;
        const GradientAdvice advice = GradientFit::Assess(planes, width, height, stop);
        if (advice.ShouldSkip && !options.PanelGradientDivide && !options.PanelGradientLocal) {
            // The advice to skip counts only when neither dividing nor a local fit was asked for.
            // Below 8% clean sky the planes go back untouched, otherwise the degree is held to 2.
            if (advice.CleanSkyFraction < 0.08) return planes;
            d = std::min(d, 2);
        }
        result = GradientFit::Remove(planes, width, height, d, options.PanelGradientLocal,
                                     options.PanelGradientDivide, stop, false);
    }

    const bool divide = options.PanelGradientDivide;
    PlaneSet out(planes.size());
    for (size_t c = 0; c < planes.size(); ++c) {
        const auto& plane = planes[c];
        const auto& model = result->Model[c];
        const size_t length = plane.size();
        // Statistics come from a sparse sample: 24 million pixels give a step of 240 and 100,000
        // samples.
        const size_t step = std::max<size_t>(1, length / 100000);
        std::vector<double> values;
        double modelSum = 0;
        for (size_t i = 0; i < length; i += step) {
            const float v = plane[i], m = model[i];
            if (std::isfinite(v) && v > 0 && std::isfinite(m) && m > 0) {
                values.push_back(v);
                modelSum += m;
            }
        }
        if (values.size() < 64) {
            out[c] = plane;
            continue;
        }
        // Mean of the model. Subtracting m - M instead of m takes out the slope but keeps the
        // plane's level.
        const float M = float(modelSum / double(values.size()));
        float floorValue = 1e-6f, cap = 0;
        if (!divide) {
            std::sort(values.begin(), values.end());
            const size_t n = values.size();
            const double p2 = values[size_t(0.02 * double(n))], p5 = values[size_t(0.05 * double(n))],
                         p25 = values[size_t(0.25 * double(n))];
            const double sigma = std::max(1e-6, (p25 - p5) / 1.35);
            // With p2 = 0.098, p5 = 0.100 and p25 = 0.1135, sigma is 0.01 and the floor is
            // max(0.0833, 0.0855) = 0.0855. With M = 0.12 the cap is max(0.035, 0.054) = 0.054.
            floorValue = float(std::max({1e-6, 0.85 * p2, p25 - 2.8 * sigma}));
            cap = float(std::max(3.5 * sigma, 0.45 * double(M)));
        }
        // When dividing, the model counts as at least 15% of its mean, which holds the gain to
        // about 6.7.
        const float mf = std::max(1e-6f, 0.15f * M);
        const float k = std::max(1e-6f, 0.35f * (M - floorValue));
        const float halfCap = std::max(0.5f * cap, 1e-6f);
        std::vector<float> result_(length);
        tbb::parallel_for(0, height, [&](int32_t y) {
            for (int32_t x = 0; x < width; ++x) {
                const size_t i = size_t(y) * width + x;
                const float v = plane[i], m = model[i];
                // Pixels without data or without a usable model keep their value, so gaps stay
                // gaps.
                if (!(std::isfinite(v) && v != 0 && std::isfinite(m) && m > 0)) {
                    result_[i] = v;
                    continue;
                }
                if (divide) {
                    result_[i] = std::max(1e-6f, v * M / std::max(m, mf));
                    continue;
                }
                float dm = m - M;
                // Above the cap the correction bends over smoothly and never passes 1.5 times the
                // cap, so a model that climbs over a bright object cannot hollow it out.
                if (dm > cap) dm = cap + 0.5f * cap * std::tanh((dm - cap) / halfCap);
                float o = v - dm;
                // Values under the floor are squeezed towards floor - k instead of being cut,
                // which keeps their order.
                if (o < floorValue) o = floorValue - k * std::tanh((floorValue - o) / k);
                result_[i] = std::max(1e-6f, o);
            }
        });
        out[c] = std::move(result_);
    }
    return out;
}

}  // namespace halvora::engine::stacking
