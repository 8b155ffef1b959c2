#pragma once
// One possible panel source offered by the session (a target's frames, or a colour combination of
// stacks). The main window builds these; the mosaic window offers them in its target picker and
// stacks a chosen one only when it is stitched.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "solve/PlateSolution.h"

namespace halvora::app {

struct MosaicSourceChoice {
    // Frame caps: filter-role letter (the colour camera's is "C") to the most frames to stack.
    using FrameCaps = std::map<std::string, int32_t>;
    // Finds or builds the stacked file of the source and gives its path; runs on a worker, reports
    // progress texts and honours the token. Throws a sentence when the stack cannot be made.
    using PathResolver = std::function<std::string(const std::function<void(const std::string&)>& status,
                                                   std::stop_token stop, const std::optional<FrameCaps>& caps)>;

    std::string Id;
    std::string Group;
    std::string Title;
    std::string Subtitle;
    std::string Badge;
    bool IsReady = false;
    std::shared_ptr<const PathResolver> ResolvePathAsync;  // by identity
    std::optional<std::string> ExistingPath;
    std::string TargetName;
    std::shared_ptr<const std::map<std::string, int32_t>> GoodFramesByRole;  // by identity; null = none
    std::shared_ptr<const engine::solve::PlateSolution> PreviewPlate;       // by identity
    int32_t PreviewWidth = 0;
    int32_t PreviewHeight = 0;
    int32_t PreviewChannels = 3;
    std::string SampleFramePath;

    bool operator==(const MosaicSourceChoice&) const = default;

    // "MosaicSourceChoice { Id = …, Group = …, … }": every member in order; an absent value reads
    // as nothing, the path finder and the plate by their kind, the frame counts as their entries.
    std::string Describe() const {
        std::string counts;
        if (GoodFramesByRole) {
            for (const auto& [role, count] : *GoodFramesByRole)
                counts += (counts.empty() ? "{ " : ", ") + role + " = " + std::to_string(count);
            counts += counts.empty() ? "{ }" : " }";
        }
        auto flag = [](bool on) { return std::string(on ? "True" : "False"); };
        return "MosaicSourceChoice { Id = " + Id + ", Group = " + Group + ", Title = " + Title +
               ", Subtitle = " + Subtitle + ", Badge = " + Badge + ", IsReady = " + flag(IsReady) +
               ", ResolvePathAsync = " + (ResolvePathAsync ? "PathResolver" : "") +
               ", ExistingPath = " + ExistingPath.value_or("") + ", TargetName = " + TargetName +
               ", GoodFramesByRole = " + counts + ", PreviewPlate = " + (PreviewPlate ? "PlateSolution" : "") +
               ", PreviewWidth = " + std::to_string(PreviewWidth) + ", PreviewHeight = " +
               std::to_string(PreviewHeight) + ", PreviewChannels = " + std::to_string(PreviewChannels) +
               ", SampleFramePath = " + SampleFramePath + " }";
    }
};

using MosaicChoiceProvider = std::function<std::vector<MosaicSourceChoice>()>;

}  // namespace halvora::app
