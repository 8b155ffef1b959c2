#pragma once
// The rail's menus as MenuPlan trees: the context menu of one rail line (stacks of its sessions,
// nights joined, comparisons, colour pictures, workflows, the revisit plan, the stitcher), the
// night line that stacks all nights of one target and filter, the joined targets menu of several
// picked lines, and the colour-picture lines they share. The facts come in as plain records; the
// actions are the caller's.
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

#include "views/MenuPlan.h"

namespace halvora::app::views {

// One session under a rail line, with its counts over usable light frames.
struct RailSession {
    const void* Id = nullptr;
    QString Label, Target, Filter, Night;
    int Lights = 0;  // light frames without an error
    int Good = 0;    // measured, verdict "good"
    int Bad = 0;     // measured, verdict "bad"
    bool Measured = false;
    int StoredStacks = 0;
};

// A colour picture the sessions allow, with the texts of its side buttons.
struct ColourOptionLine {
    QString Target;
    QString PaletteName;  // "RGB", "HOO (Ha + OIII)", …
    QString Detail;
    bool HasRejected = false;
    QString AllFramesDetail;              // the Detail of the all-frames copy
    std::optional<QString> MatchedDetail;  // the matched-SNR cut; none when matching keeps every frame
};
// (option index, all frames, match SNR)
using MakeColourAction = std::function<void(int, bool, bool)>;
void AddColourItems(std::vector<MenuNode>& panel, const std::vector<ColourOptionLine>& options, MakeColourAction make);

// Several nights of one target and filter joined.
struct JoinedNights {
    QString Filter;
    int NightCount = 0;
    int Good = 0, Bad = 0;
    bool HasStack = false;  // a stack of these nights was made before
};
struct NightsActions {
    std::function<void(int set)> Stack;  // 0 good, 1 all frames
    std::function<void()> Show;
};
MenuNode NightsLine(const JoinedNights& nights, NightsActions actions);

// The joined targets menu: `lines` picked lines whose sessions hold `targets`.
MenuPlan BuildJoinedTargetsMenu(int lines, const QStringList& targets,
                                std::function<void(const QString& first, const QStringList& join)> openWorkflows);
// The picked lines' targets: trimmed, empty ones dropped, distinct and sorted case aside.
QStringList JoinedTargetList(const QStringList& targets);

struct RailMenuInput {
    QString NodeLabel;
    std::vector<RailSession> Sessions;
    std::vector<ColourOptionLine> ColourOptions;
    bool HasCameraFrames = false;
    int ScanTargets = 0;  // distinct targets of the whole scan
    // What the view model knows of the sessions and targets.
    std::function<JoinedNights(const std::vector<RailSession>&)> AllNights;
    std::function<QString(const QString&)> BaseMosaicTargetName;
    std::function<int(const QString&)> MosaicSiblingPanels;
    std::function<QStringList(const QString&)> TargetsToJoin;
    std::function<bool(const QString&)> HasPlan;
};
struct RailMenuActions {
    std::function<void(const RailSession&, std::optional<int> set)> OpenStack;
    std::function<void(const RailSession&)> StackGoodAndAll;
    std::function<void(const RailSession&)> CompareStacks;
    std::function<void(const std::vector<RailSession>&, int set)> StackNights;
    std::function<void(const std::vector<RailSession>&)> ShowNights;
    MakeColourAction MakeColour;
    std::function<void(const QString& target, const QStringList& join)> OpenWorkflows;
    std::function<void(const QString& target)> OpenPlan;
    std::function<void()> OpenMosaic;
};
MenuPlan BuildRailMenu(const RailMenuInput& input, RailMenuActions actions);

}  // namespace halvora::app::views
