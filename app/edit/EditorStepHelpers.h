#pragma once
// Small helpers the editor's tool steps share: stopping, rounding, plane conversions and the
// layers a step builds.
#include <QString>

#include <cmath>
#include <functional>
#include <string>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <utility>
#include <vector>

#include "core/Error.h"
#include "core/InvalidOperationError.h"
#include "app/edit/StepRunner.h"
#include "engine/edit/EditLayer.h"

namespace halvora::app::steps {

// An expected failure of a step, with its sentence for the user: an invalid operation, as every
// refusal of the editor's own steps.
class StepRefused : public engine::InvalidOperationError {
public:
    explicit StepRefused(const QString& sentence) : engine::InvalidOperationError(sentence.toStdString()) {}
};

inline void StopIfAsked(const std::stop_token& stop) {
    if (stop.stop_requested()) throw engine::CancelledError();
}

// Nearest whole number, halves to even.
inline double RoundEven(double v) { return std::nearbyint(v); }

// The outside tools take plain plane copies.
inline std::vector<std::vector<float>> ToPlaneSet(const engine::edit::LayerPlanes& planes) {
    std::vector<std::vector<float>> set;
    set.reserve(planes.size());
    for (const auto& plane : planes) set.push_back(*plane);
    return set;
}

inline engine::edit::LayerPlanes ToLayerPlanes(std::vector<std::vector<float>>&& set) {
    engine::edit::LayerPlanes planes;
    planes.reserve(set.size());
    for (auto& plane : set) planes.push_back(std::make_shared<engine::edit::Plane>(std::move(plane)));
    return planes;
}

// Every layer a tool step builds: the editor's preview width, zero samples not counted as data.
inline engine::edit::LayerPtr NewLayer(engine::edit::LayerPlanes planes, int32_t width, int32_t height) {
    return std::make_shared<engine::edit::EditLayer>(std::move(planes), width, height, 1600, false);
}

// The step's status reporter as the engine's text callback.
inline std::function<void(const std::string&)> StatusOf(const StepReports& reports) {
    return [status = reports.Status](const std::string& text) { status(QString::fromStdString(text)); };
}

inline QString Upper(const std::string& text) { return QString::fromStdString(text).toUpper(); }

}  // namespace halvora::app::steps
