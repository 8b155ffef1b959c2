/*
 * Turns a right-click on the rail into a filled menu model. The host flattens the clicked node's
 * sessions, colour options and the whole scan's targets into the plain records that BuildRailMenu
 * reads, then gives it two sets of callbacks. Queries run while the menu is being built and may
 * use the view model directly; actions run at a later click, so they hold guarded pointers and
 * find the real sessions again through a shared index. One menu model is refilled on each call, so
 * a new right-click replaces the menu before it.
 */
#include "viewmodels/MainViewModel.h"
#include "app/stacking/StackingViewModel.h"
#include "views/RailMenuHost.h"

#include <algorithm>
#include <chrono>
#include <tuple>
#include <map>
#include <set>

#include "core/Text.h"
#include "reports/NightReportSource.h"
#include "reports/ReportItems.h"
#include "reports/TargetPlan.h"
#include "screening/FrameRow.h"
#include "app/stacking/ColourPictures.h"
#include "app/stacking/MosaicTargetNames.h"
#include "app/stacking/StackDialogState.h"
#include "app/stacking/StoredStacks.h"
#include "viewmodels/RailNode.h"
#include "viewmodels/RailViewModel.h"
#include "viewmodels/WorkflowSources.h"

namespace halvora::app::views {

namespace {

using SessionPtr = std::shared_ptr<SessionGroup>;
using Sessions = std::vector<SessionPtr>;

std::string Trimmed(const QString& text) { return text.trimmed().toStdString(); }

// The sessions behind the menu's plain records, by the record's id.
struct SessionIndex {
    // Keyed by the session's address, the same value RailSessionOf stores as Id. The shared
    // pointer kept beside it holds the session alive, so an address can't be reused by another
    // session while a menu's actions still hold the index.
    std::map<const void*, SessionPtr> ById;
    SessionPtr Of(const RailSession& s) const {
        const auto it = ById.find(s.Id);
        return it == ById.end() ? nullptr : it->second;
    }
    // Keeps the order of the list and drops records whose id is unknown, so the result can be
    // shorter than the input, even empty.
    Sessions Of(const std::vector<RailSession>& list) const {
        Sessions out;
        for (const RailSession& s : list)
            if (SessionPtr p = Of(s)) out.push_back(std::move(p));
        return out;
    }
};

}  // namespace

// Lights counts light frames without an error, measured or not, while Good and Bad count measured
// ones by their verdict. With 8 such lights of which 6 are measured, 4 good, 1 bad and 1 with
// another verdict, the record says Lights 8, Good 4, Bad 1; so Good + Bad may be less than Lights.
// One measured frame is enough to set Measured.
RailSession RailSessionOf(const SessionGroup& session, int storedStacks) {
    RailSession s;
    s.Id = &session;
    s.Label = session.Label();
    s.Target = session.Target;
    s.Filter = QString::fromStdString(session.Filter);
    s.Night = QString::fromStdString(session.Night);
    s.StoredStacks = storedStacks;
    for (const auto& row : session.Frames) {
        if (!row || !row->IsLight() || row->HasError()) continue;
        ++s.Lights;
        if (!row->Result().Measured) continue;
        s.Measured = true;
        if (row->Verdicts().Verdict == "good") ++s.Good;
        else if (row->Verdicts().Verdict == "bad") ++s.Bad;
    }
    return s;
}

RailMenuHost::RailMenuHost(QObject* parent) : QObject(parent), model_(this) {
    planFor_ = [this](const QString& target) { return DefaultPlan(target); };
}

// Collects the light rows of the whole scan whose target matches, trimmed and without regard to
// case, and builds the plan from them as of now. Null without a view model or a matching row.
std::shared_ptr<const report::TargetPlan> RailMenuHost::DefaultPlan(const QString& target) const {
    if (!vm_) return nullptr;
    const std::string wanted = Trimmed(target);
    std::vector<report::RowPtr> rows;
    for (const auto& row : vm_->AllRows())
        if (row && row->IsLight() && engine::core::EqualsIgnoreCase(Trimmed(row->TargetName()), wanted))
            rows.push_back(report::NightReportSource::RowOf(*row));
    if (rows.empty()) return nullptr;
    const auto now = std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
    return report::TargetPlan::Build(wanted, rows, report::NightReportSource::IsNarrowband, now);
}

void RailMenuHost::OpenWorkflows(const QString& target, const QStringList& join) {
    if (!vm_) return;
    std::vector<std::string> names;
    for (const QString& name : join) names.push_back(name.toStdString());
    // Set before the window opens. An empty join list is passed on too, which replaces the names
    // of an earlier joined run when a single target is opened.
    vm_->SetJoinedTargetNames(std::move(names));
    if (windows_) windows_->openWorkflows(target, {});
}

CodeMenuModel* RailMenuHost::nodeMenu(RailNode* node, const QVariantList& picked) {
    if (!vm_ || !node) return nullptr;
    QPointer<RailMenuHost> self = this;

    std::vector<RailNode*> pickedNodes;
    for (const QVariant& v : picked)
        if (auto* n = qobject_cast<RailNode*>(v.value<QObject*>())) pickedNodes.push_back(n);
    // The clicked line must itself be among the picked ones. With lines A and B picked, a
    // right-click on A gives the joined menu, and one on C gives C's own menu.
    if (pickedNodes.size() >= 2 && std::find(pickedNodes.begin(), pickedNodes.end(), node) != pickedNodes.end()) {
        QStringList targets;
        for (RailNode* n : pickedNodes)
            for (const auto& s : n->Sessions())
                if (s) targets.push_back(s->Target);
        model_.SetSpec(BuildJoinedTargetsMenu(int(pickedNodes.size()), targets,
                                              [self](const QString& first, const QStringList& join) {
                                                  if (self) self->OpenWorkflows(first, join);
                                              }));
        return &model_;
    }

    MainViewModel* vm = vm_;
    // Shared with the action callbacks, which outlive this call and turn the plain records back
    // into sessions through it.
    auto index = std::make_shared<SessionIndex>();
    RailMenuInput in;
    in.NodeLabel = node->Label();
    const Sessions& sessions = node->Sessions();
    for (const SessionPtr& s : sessions) {
        if (!s) continue;
        index->ById[s.get()] = s;
        in.Sessions.push_back(RailSessionOf(*s, StackCountOf(vm->Stacks(), *s)));
    }

    const FilterTypeRules rules = vm->WorkflowRules();
    // Shared with MakeColour, which gets only a position. The loop below must add exactly one line
    // per option in the same order, or a click would make another picture than the one shown.
    auto options = std::make_shared<std::vector<ColourPictureOption>>(
        ColourOptionsFor(sessions, [&rules](const SessionGroup& s) { return RoleOf(s, rules); }));
    for (const ColourPictureOption& o : *options) {
        ColourOptionLine line;
        line.Target = QString::fromStdString(o.Target);
        line.PaletteName = QString::fromStdString(o.Name());
        line.Detail = QString::fromStdString(o.Detail());
        line.HasRejected = o.HasRejected();
        // A copy with the flag set, so that Detail() describes the picture from all frames while
        // the option itself stays as it was.
        ColourPictureOption all = o;
        all.AllFrames = true;
        line.AllFramesDetail = QString::fromStdString(all.Detail());
        if (const auto matched = MatchedFramesDetail(ColourRoleRowsOf(o))) line.MatchedDetail = QString::fromStdString(*matched);
        in.ColourOptions.push_back(std::move(line));
    }
    in.HasCameraFrames = vm->HasCameraFrames(sessions);

    // The scan's targets: distinct ones for the stitcher, those with usable frames to join.
    std::set<std::string> folded;
    std::vector<std::string> usableTargets;
    std::set<std::string> usableFolded;
    // Walks the sessions of the whole scan, not only the node's. Names are compared trimmed and
    // lower-cased, so "M31" and "m31 " count once; the spelling of the first session with a usable
    // frame is the one offered for joining.
    for (const SessionPtr& s : vm->SessionGroups()) {
        if (!s) continue;
        const std::string t = Trimmed(s->Target);
        if (t.empty()) continue;
        const std::string key = engine::core::ToLowerInvariant(t);
        folded.insert(key);
        const bool usable = std::any_of(s->Frames.begin(), s->Frames.end(), [](const auto& r) { return r && IsUsableRow(*r); });
        if (usable && usableFolded.insert(key).second) usableTargets.push_back(t);
    }
    in.ScanTargets = int(folded.size());

    // The query callbacks from here to HasPlan are called only inside BuildRailMenu, which keeps
    // none of them, so they can capture the view model and this host unguarded.
    in.AllNights = [vm, index](const std::vector<RailSession>& group) {
        const SessionPtr joined = AllNights(index->Of(group));
        JoinedNights nights;
        if (!joined) return nights;
        nights.Filter = QString::fromStdString(joined->Filter);
        nights.NightCount = joined->NightCount;
        std::tie(nights.Good, nights.Bad) = VerdictCounts(*joined);
        nights.HasStack = vm->HasNightsStack(*joined);
        return nights;
    };
    in.BaseMosaicTargetName = [](const QString& t) { return QString::fromStdString(BaseMosaicTargetName(t.toStdString())); };
    in.MosaicSiblingPanels = [vm](const QString& t) { return int(MosaicSiblingPanels(vm->SessionGroups(), t.toStdString(), {}).size()); };
    in.TargetsToJoin = [usableTargets](const QString& t) {
        QStringList out;
        for (const std::string& name : TargetsToJoin(t.toStdString(), usableTargets)) out.push_back(QString::fromStdString(name));
        return out;
    };
    // A holder shared by HasPlan, which fills it while the menu is built, and OpenPlan, which
    // reads it at the click. The plan is thus built once, and the window shows the one the menu
    // entry was based on.
    auto plan = std::make_shared<std::shared_ptr<const report::TargetPlan>>();
    in.HasPlan = [this, plan](const QString& t) {
        *plan = planFor_ ? planFor_(t) : nullptr;
        return *plan != nullptr;
    };

    // The menu can stay open while the rail is rebuilt or the window closes; these pointers turn
    // null then, and the actions check them.
    QPointer<MainViewModel> guarded = vm;
    QPointer<RailNode> line = node;
    RailMenuActions a;
    a.OpenStack = [guarded, line, index](const RailSession& s, std::optional<int> set) {
        if (guarded) guarded->OpenStackForSession(line, index->Of(s), set);
    };
    a.StackGoodAndAll = [guarded, line, index](const RailSession& s) {
        if (!guarded) return;
        if (line) guarded->RailModel()->SetSelectedSession(line);
        guarded->StackingModel()->StackGoodAndAllAsync(index->Of(s));
    };
    a.CompareStacks = [guarded, line, index](const RailSession& s) {
        if (!guarded) return;
        if (line) guarded->RailModel()->SetSelectedSession(line);
        guarded->StackingModel()->CompareStacksForSessionAsync(index->Of(s));
    };
    a.StackNights = [guarded, line, index](const std::vector<RailSession>& group, int set) {
        if (guarded) guarded->OpenStackForNights(line, AllNights(index->Of(group)), set);
    };
    a.ShowNights = [guarded, line, index](const std::vector<RailSession>& group) {
        if (guarded) guarded->ShowNightsStackAsync(line, AllNights(index->Of(group)));
    };
    a.MakeColour = [guarded, options](int i, bool allFrames, bool match) {
        if (!guarded || i < 0 || size_t(i) >= options->size()) return;
        // Works on a copy, since the flags of one click must not carry over to the next entry that
        // uses the same option.
        ColourPictureOption option = (*options)[size_t(i)];
        option.AllFrames = allFrames;
        option.MatchRgbSnr = match;
        guarded->MakeColourPictureAsync(std::move(option));
    };
    a.OpenWorkflows = [self](const QString& target, const QStringList& join) {
        if (self) self->OpenWorkflows(target, join);
    };
    a.OpenPlan = [self, plan](const QString&) {
        if (!self || !*plan || !self->windows_) return;
        // Kept by the host: the plan window only borrows it.
        self->windows_->openPlan(new report::TargetPlanView(*plan, self));
    };
    a.OpenMosaic = [self] {
        if (self && self->windows_) self->windows_->openMosaic({}, false);
    };
    model_.SetSpec(BuildRailMenu(in, std::move(a)));
    return &model_;
}

}  // namespace halvora::app::views
