/*
 * Answers what a run needs to know about the step graph: what feeds a step, which pictures it can
 * take and whether its last result still stands. Freshness rests on text stamps: StampWith folds a
 * step's settings and the stored stamps of its inputs into one string, and IsFresh walks upstream
 * comparing such strings. UpdateOutputInPlace swaps a result and stamps the step anew, while Clear
 * and ReleaseUnheld drop pictures together with their cache files.
 */
#include "workflow/Workflow.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_set>

#include "core/InvalidOperationError.h"
#include "core/Invariant.h"
#include "engine/stacking/mosaic/MosaicPanel.h"

namespace halvora::engine::workflow {

namespace fs = std::filesystem;

const char* ToString(NodeKind kind) {
    switch (kind) {
    case NodeKind::Input: return "Input";
    case NodeKind::Tool: return "Tool";
    case NodeKind::Process: return "Process";
    case NodeKind::Result: return "Result";
    }
    return "Input";
}

const char* ToString(NodeState state) {
    switch (state) {
    case NodeState::NotRun: return "NotRun";
    case NodeState::Running: return "Running";
    case NodeState::Done: return "Done";
    case NodeState::Skipped: return "Skipped";
    case NodeState::Failed: return "Failed";
    }
    return "NotRun";
}

std::string Edge::Describe() const { return "Edge { From = " + From + ", Port = " + Port + " }"; }

bool NodeEvent::operator==(const NodeEvent& other) const {
    // NaN is unequal to itself, so without the second test an event with a NaN fraction would
    // differ from its own copy.
    const bool sameFraction =
        Fraction == other.Fraction || (std::isnan(Fraction) && std::isnan(other.Fraction));
    return NodeId == other.NodeId && State == other.State && sameFraction && Text == other.Text;
}

std::string NodeEvent::Describe() const {
    return "NodeEvent { NodeId = " + NodeId + ", State = " + ToString(State) +
           ", Fraction = " + core::FormatShortest(Fraction) + ", Text = " + Text + " }";
}

const WorkNode& Workflow::Node(std::string_view id) const {
    for (const auto& node : Nodes)
        if (node.Id == id) return node;
    throw InvalidOperationError("The workflow has no step '" + std::string(id) + "'.");
}

WorkNode& Workflow::Node(std::string_view id) {
    // Casting const away is sound because this overload runs on a non-const workflow.
    return const_cast<WorkNode&>(static_cast<const Workflow&>(*this).Node(id));
}

std::vector<WorkNode*> Workflow::Upstream(std::string_view id) {
    std::unordered_set<std::string> visited;
    std::vector<const WorkNode*> pending{&Node(id)};
    while (!pending.empty()) {
        const WorkNode* step = pending.back();
        pending.pop_back();
        // A step reached by two routes is queued twice but expanded once.
        if (!visited.insert(step->Id).second) continue;
        for (const auto& [port, edge] : step->Inputs) pending.push_back(&Node(edge.From));
    }
    std::vector<WorkNode*> result;
    // Collected by scanning Nodes, since the walk above visits steps in no useful order; this puts
    // suppliers before the steps they feed.
    for (auto& node : Nodes)
        if (visited.count(node.Id)) result.push_back(&node);
    return result;
}

PictureMap Workflow::InputsOf(const WorkNode& step) const {
    PictureMap result;
    for (const auto& [port, edge] : step.Inputs) {
        const WorkNode& upstream = Node(edge.From);
        // A step that never ran is an error even on an optional port; the leniency below covers
        // only a step that ran but lacks that output.
        if (!upstream.Outputs) throw InvalidOperationError("'" + upstream.Title + "' has not run.");
        if (const PictureRef* picture = upstream.Outputs->Find(edge.Port)) {
            result.Set(port, *picture);
            continue;
        }
        // Side outputs are optional; a missing main picture is tolerated only where the step can
        // do without it.
        if (edge.Port != "main") continue;
        if (step.Optional || step.Kind == NodeKind::Result) continue;
        throw InvalidOperationError("'" + upstream.Title + "' gave no picture.");
    }
    return result;
}

static bool IsOutsideTool(const std::optional<std::string>& tool) {
    return tool && (*tool == "bxt" || *tool == "nxt" || *tool == "sxt");
}

static bool RoutingCanRun(const ToolRoutingQuery& routing, const std::string& key) {
    // An unset CanRun counts as no.
    return routing.CanRun && routing.CanRun(key);
}

std::string Workflow::StampOf(const WorkNode& step) const { return StampWith(step, step.Options); }

std::string Workflow::StampWith(const WorkNode& step, const WorkOptions& options) const {
    std::string stamp = step.Id;
    stamp += step.Enabled ? "|on|" : "|off|";
    stamp += options.Text();
    stamp += "|rev=" + std::to_string(step.Revision);
    if (IsOutsideTool(step.Tool)) {
        stamp += '|';
        // Routing the tool to another program changes this text and so makes the step stale.
        const bool canRun = RoutingCanRun(Services.Routing, *step.Tool);
        stamp += canRun && Services.Routing.NameOf ? Services.Routing.NameOf(*step.Tool) : std::string("none");
    }
    std::vector<const OrderedMap<Edge>::Entry*> inputs;
    for (const auto& entry : step.Inputs) inputs.push_back(&entry);
    // Sorted by port, so the order in which a recipe adds inputs does not affect the stamp.
    std::sort(inputs.begin(), inputs.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    for (const auto* entry : inputs) {
        const WorkNode& upstream = Node(entry->second.From);
        stamp += '|';
        stamp += entry->first;
        stamp += '=';
        stamp += upstream.Stamp.value_or(std::string());
        stamp += ':';
        stamp += entry->second.Port;
    }
    return stamp;
}

bool Workflow::IsFresh(const WorkNode& step) const {
    const NodeState state = step.State;
    if ((state != NodeState::Done && state != NodeState::Skipped) || !step.Stamp || !step.Outputs) return false;
    // Upstream steps must be checked too: StampOf uses their stored stamps, which stay the same
    // when their options change until they run again.
    for (const auto& [port, edge] : step.Inputs)
        if (!IsFresh(Node(edge.From))) return false;
    return *step.Stamp == StampOf(step);
}

bool Workflow::CannotRun(const WorkNode& step) const {
    // A required step gives false here even when no program can run its tool.
    return step.Optional && IsOutsideTool(step.Tool) && !RoutingCanRun(Services.Routing, *step.Tool);
}

std::optional<Stretch::Curve> Workflow::ReferenceCurve(const WorkNode& step, const PictureMap& inputs) {
    if (step.Options.DrawsOwnStretch()) return std::nullopt;
    // The order is a preference: if "in" holds a star-only picture, the curve of "rgb" is used.
    for (const char* port : {"in", "rgb", "sky"}) {
        const PictureRef* picture = inputs.Find(port);
        if (picture && *picture && !(*picture)->IsStars && (*picture)->Curve) return (*picture)->Curve;
    }
    return std::nullopt;
}

void Workflow::UpdateOutputInPlace(std::string_view id, PlaneList planes, std::optional<WorkOptions> options,
                                   std::optional<std::string> note) {
    WorkNode& step = Node(id);
    if (options) step.Options = std::move(*options);
    if (note) step.Note = std::move(*note);
    // Makes the stamp differ even when the options are unchanged. If the rewrite below throws, the
    // old stamp no longer matches and the step counts as stale.
    ++step.Revision;
    PictureRef* main = step.Outputs ? step.Outputs->Find("main") : nullptr;
    if (!main || !*main) return;  // the stamp no longer matches: the step runs again
    WorkPicture& picture = **main;
    if (picture.Mosaic) {
        // The mosaic window fine-tunes the stitcher's result again later: it keeps the new planes.
        auto mosaic = std::make_shared<stacking::MosaicResult>(*picture.Mosaic);
        // Copied here, because the planes are moved into the picture on the next line.
        mosaic->Planes = planes;
        picture.ReplacePlanesAndSpill(std::move(planes), Folder, std::nullopt, Services.Thumbnail);
        picture.Mosaic = std::move(mosaic);
    } else {
        picture.ReplacePlanesAndSpill(std::move(planes), Folder, std::nullopt, Services.Thumbnail);
    }
    // The steps below carry the old stamp inside their own, so they stop being fresh.
    step.Stamp = StampOf(step);
}

void Workflow::Clear() {
    // One picture may sit under several ports or steps; the set has its cache file dropped once.
    std::set<const WorkPicture*> deleted;
    for (auto& step : Nodes) {
        if (step.Outputs)
            for (auto& [port, picture] : *step.Outputs)
                if (picture && deleted.insert(picture.get()).second) picture->DeleteCache();
        step.Outputs.reset();
        step.Stamp.reset();
        step.State = NodeState::NotRun;
    }
}

bool Workflow::IsHeldByAnyStep(const WorkPicture* picture) const {
    for (const auto& step : Nodes)
        if (step.Outputs)
            for (const auto& [port, held] : *step.Outputs)
                if (held.get() == picture) return true;
    return false;
}

void Workflow::ReleaseUnheld(const PictureMap& pictures) {
    std::error_code error;
    // Both paths are resolved, so a relative or symlinked spelling of the folder still compares
    // equal.
    const fs::path folder = fs::weakly_canonical(Folder, error);
    for (const auto& [port, picture] : pictures) {
        // Call this after a step's Outputs have been replaced; while they still hold the old
        // pictures, nothing is deleted.
        if (!picture || !picture->CachePath || IsHeldByAnyStep(picture.get())) continue;
        // Only the workflow's own cache files: a picture a source handed in may live elsewhere.
        const fs::path parent = fs::weakly_canonical(picture->CachePath->parent_path(), error);
        if (error || parent != folder) continue;
        picture->DeleteCache();
    }
}

}  // namespace halvora::engine::workflow
