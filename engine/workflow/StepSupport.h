#pragma once
// Small helpers the built-in step bodies and reviews share: required inputs, plane conversions,
// size checks and the options a step holds. Internal to the workflow library.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/InvalidOperationError.h"
#include "engine/edit/EditLayer.h"
#include "engine/edit/Gradients.h"
#include "workflow/Workflow.h"

namespace halvora::engine::workflow::steps {

// The picture on a port the step cannot do without; a missing one is an error of the graph.
inline const PictureRef& Required(const PictureMap& inputs, std::string_view port) {
    const PictureRef* picture = inputs.Find(port);
    if (!picture || !*picture) throw InvalidOperationError("The step has no '" + std::string(port) + "' picture.");
    return *picture;
}

inline const WorkPicture* Optional(const PictureMap& inputs, std::string_view port) {
    const PictureRef* picture = inputs.Find(port);
    return picture && *picture ? picture->get() : nullptr;
}

// The step's options when they are a T, else the given defaults.
template <class T>
T OptionsOr(const WorkOptions& options, const T& defaults) {
    const T* held = options.As<T>();
    return held ? *held : defaults;
}

inline std::string SizeText(int32_t width, int32_t height) {
    return std::to_string(width) + "×" + std::to_string(height);
}

// Every picture a step combines must be the reference's size: crops pass pictures of other sizes
// on, and filter mosaics can differ.
inline void RequireSameSize(const WorkPicture& picture, const WorkPicture& reference) {
    if (picture.Width == reference.Width && picture.Height == reference.Height) return;
    throw InvalidOperationError(picture.Name + " is " + SizeText(picture.Width, picture.Height) + ", " +
                                reference.Name + " " + SizeText(reference.Width, reference.Height) +
                                ": pictures of another size cannot be combined.");
}

inline std::vector<std::span<const float>> Spans(const PlaneList& planes) {
    std::vector<std::span<const float>> spans;
    spans.reserve(planes.size());
    for (const auto& plane : planes) spans.emplace_back(plane);
    return spans;
}

// Layer planes sharing nothing with the list (layers may change their planes in place).
inline edit::LayerPlanes ToLayerPlanes(const PlaneList& planes) {
    edit::LayerPlanes layerPlanes;
    layerPlanes.reserve(planes.size());
    for (const auto& plane : planes) layerPlanes.push_back(std::make_shared<edit::Plane>(plane));
    return layerPlanes;
}

inline edit::LayerPlanes ToLayerPlanes(PlaneList&& planes) {
    edit::LayerPlanes layerPlanes;
    layerPlanes.reserve(planes.size());
    for (auto& plane : planes) layerPlanes.push_back(std::make_shared<edit::Plane>(std::move(plane)));
    return layerPlanes;
}

inline PlaneList ToPlaneList(const edit::LayerPlanes& planes) {
    PlaneList list;
    list.reserve(planes.size());
    for (const auto& plane : planes) list.push_back(*plane);
    return list;
}

// The gradient step's starting values (and its review's when the step holds no gradient options),
// which differ from the editor's.
inline edit::GradientOptions GradientStepDefaults() {
    edit::GradientOptions options;
    options.Method = edit::GradientMethod::BuiltIn;
    options.Divide = false;
    options.Smoothing = 0.3;
    options.Degree = 2;
    options.Smoothness = 1.0;
    options.Local = true;
    options.AutoSkipNebula = true;
    return options;
}

inline WorkNode NewStep(std::string id, std::string title, NodeKind kind, std::string description) {
    WorkNode node;
    node.Id = std::move(id);
    node.Title = std::move(title);
    node.Kind = kind;
    node.Description = std::move(description);
    return node;
}

}  // namespace halvora::engine::workflow::steps
