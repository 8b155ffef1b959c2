#pragma once
// What a target offers the workflows started from the main window: its sessions by filter role,
// its colour-camera and dual-band sessions and its mosaic panels; which of its stacks are stored
// already; the stack files the workflows stand on; and the frame set remembered per target and
// filter.
#include <QStringList>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "screening/Sessions.h"
#include "stores/StackStore.h"
#include "app/stacking/ColourPictures.h"

namespace halvora::engine::stacking {
struct MosaicOptions;
}

namespace halvora::app {

using SessionList = std::vector<std::shared_ptr<SessionGroup>>;

// One panel of a mosaic: a target name and its sessions.
struct MosaicPanel {
    std::string Name;
    SessionList Sessions;
};

struct WorkflowSources {
    std::string Target;
    SessionList Sessions;
    std::string Letters;        // the role letters a workflow can use, in order of finding
    SessionList CameraSessions;  // the best broadband colour-camera filter's sessions
    std::vector<MosaicPanel> Panels;
    std::string MosaicLetters;  // the letters with frames in at least two panels
    SessionList HaOiiiSessions;
    SessionList SiiOiiiSessions;

    bool IsMosaic() const { return Panels.size() >= 2; }
};

// The targets that form one mosaic with `target`, ordered by name ignoring case, each with its
// sessions that have usable frames: the given names when more than one is given and they yield
// two or more targets, else the targets sharing the target's base mosaic name; empty when fewer
// than two targets result.
std::vector<MosaicPanel> MosaicSiblingPanels(const SessionList& all, std::string_view target,
                                             const std::vector<std::string>& names);

// The sources of `target`, else of the first non-blank panel target, else of `selectedTarget`;
// nothing when no name results. `rules` carries the joined target names (used only when two or
// more are given and the target is among them).
std::optional<WorkflowSources> GatherWorkflowSources(const SessionList& all, std::string_view target,
                                                     const std::vector<std::string>& panelTargets,
                                                     std::string_view selectedTarget, const FilterTypeRules& rules);

// The sessions grouped by role, in order of first appearance; sessions without a role are left out.
std::vector<std::pair<char, SessionList>> RoleGroups(const SessionList& sessions, const FilterTypeRules& rules);

// "<base target, upper-cased>|<filter, upper-cased>", the key of the remembered frame set.
std::string WorkflowSetKey(const SessionGroup& group);
// 1 when the settings remember the good and rejected frames for the group's key, else 0.
int WorkflowSetOf(const SessionGroup& group);
// The group's stored stack of its remembered set, when the entry and its file exist.
std::optional<StackEntry> StoredWorkflowStack(StackStore& store, const SessionGroup& group);

// One line per stored stack the workflows would use: "<panel> · <filter>: <stack line>" for a
// mosaic's panels, "<filter>: <stack line>" otherwise.
QStringList ExistingWorkflowStackLines(const WorkflowSources& sources, StackStore& store, const FilterTypeRules& rules);

// The existing stack files of each list's role groups and colour-camera selections (all nights,
// and all nights of the sessions with usable frames), each path once.
std::vector<std::filesystem::path> WorkflowStackFiles(const std::vector<SessionList>& sources, StackStore& store,
                                                      const FilterTypeRules& rules);

// "<projection>|<scale, two decimals>|<largest side>": one filter's mosaic stitched with the key of
// an earlier one of the same workflows takes its layout.
std::string MosaicLayoutKey(const engine::stacking::MosaicOptions& options);
// The cap of a mosaic's panel stacks when their frame counts are equalised: the smallest of the
// counts of at least 2 when two or more remain and they differ, else 0 (no cap).
int EqualisedPanelCap(const std::vector<int>& counts);

// "Stack of <used> <kind>[ of <n> nights] · for a workflow", the caption of a workflow's stack.
std::string WorkflowStackCaption(int used, bool matched, int set, int nights);

}  // namespace halvora::app
