/*
 * Finds what a workflow can work with for a target: its sessions, the filter letters with enough
 * frames, the panels of a mosaic and the camera sessions, and then which stacks of these are
 * already stored. GatherWorkflowSources settles the target's name first, since the later lookups
 * depend on it. RoleGroups splits sessions by filter role for the gathering and for both stack
 * listings. Stored stacks are reached through StoredWorkflowStack, which takes the user's choice
 * of frame set from the settings, so the listings follow that choice.
 */
#include "viewmodels/WorkflowSources.h"

#include <algorithm>
#include <map>
#include <set>
#include <system_error>

#include "base/AppSettings.h"
#include "core/Text.h"
#include "app/stacking/MosaicTargetNames.h"
#include "app/stacking/StoredStacks.h"
#include "viewmodels/StackLine.h"

namespace halvora::app {

namespace fs = std::filesystem;
using engine::core::EqualsIgnoreCase;
using engine::core::Trim;

namespace {

// The order here is the order of the letters in MosaicLetters, and a role that is missing here
// cannot become a mosaic letter.
constexpr std::string_view kMonoLetters = "LRGBHOS";

std::string TrimmedTarget(const SessionGroup& s) { return std::string(Trim(s.Target.toStdString())); }

int Usable(const SessionList& sessions) {
    int n = 0;
    for (const auto& s : sessions) n += UsableFrames(*s);
    return n;
}

// Grouped by target (ignoring case), the groups ordered by target ignoring case.
std::vector<MosaicPanel> ByTarget(const SessionList& sessions) {
    // A panel carries the spelling of its first session: "M31 East" followed by "m31 east" gives
    // one panel named "M31 East" with both sessions.
    std::vector<MosaicPanel> out;
    for (const auto& s : sessions) {
        const std::string target = TrimmedTarget(*s);
        auto it = std::find_if(out.begin(), out.end(), [&](const MosaicPanel& p) { return EqualsIgnoreCase(p.Name, target); });
        if (it == out.end()) out.push_back({target, {s}});
        else it->Sessions.push_back(s);
    }
    std::stable_sort(out.begin(), out.end(), [](const MosaicPanel& a, const MosaicPanel& b) {
        return QString::fromStdString(a.Name).compare(QString::fromStdString(b.Name), Qt::CaseInsensitive) < 0;
    });
    return out;
}

// A session without a role is left out, as an empty optional equals no letter.
SessionList OfRole(const SessionList& sessions, char role, const FilterTypeRules& rules) {
    SessionList out;
    for (const auto& s : sessions)
        if (RoleOf(*s, rules) == role) out.push_back(s);
    return out;
}

std::string Upper(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())).toUpper().toStdString(); }

}  // namespace

std::vector<MosaicPanel> MosaicSiblingPanels(const SessionList& all, std::string_view target,
                                             const std::vector<std::string>& names) {
    SessionList usable;
    for (const auto& s : all)
        if (UsableFrames(*s) > 0) usable.push_back(s);
    // An explicit choice of several targets goes before the search by name. A single name is no
    // choice of panels and goes straight to that search.
    if (names.size() > 1) {
        SessionList chosen;
        for (const auto& s : usable) {
            const std::string t = TrimmedTarget(*s);
            if (std::any_of(names.begin(), names.end(), [&](const std::string& n) { return EqualsIgnoreCase(Trim(n), t); }))
                chosen.push_back(s);
        }
        std::vector<MosaicPanel> panels = ByTarget(chosen);
        // Fewer than two panels make no mosaic. When the chosen names match too few targets with
        // usable frames, the search by base name below still gets its turn.
        if (panels.size() >= 2) return panels;
    }
    const std::string base = BaseMosaicTargetName(target);
    if (base.empty()) return {};
    SessionList siblings;
    for (const auto& s : usable)
        if (EqualsIgnoreCase(BaseMosaicTargetName(TrimmedTarget(*s)), base)) siblings.push_back(s);
    std::vector<MosaicPanel> panels = ByTarget(siblings);
    if (panels.size() >= 2) return panels;
    return {};
}

// Groups come in the order their role first appears. Sessions with the roles H, none, O, H give H
// with the first and fourth session, then O with the third.
std::vector<std::pair<char, SessionList>> RoleGroups(const SessionList& sessions, const FilterTypeRules& rules) {
    std::vector<std::pair<char, SessionList>> out;
    for (const auto& s : sessions) {
        const std::optional<char> role = RoleOf(*s, rules);
        if (!role) continue;
        auto it = std::find_if(out.begin(), out.end(), [&](const auto& g) { return g.first == *role; });
        if (it == out.end()) out.push_back({*role, {s}});
        else it->second.push_back(s);
    }
    return out;
}

std::optional<WorkflowSources> GatherWorkflowSources(const SessionList& all, std::string_view target,
                                                     const std::vector<std::string>& panelTargets,
                                                     std::string_view selectedTarget, const FilterTypeRules& rules) {
    // The first name that is not blank wins: the target, then the panel targets in order, then the
    // selected target.
    std::string name(Trim(target));
    if (name.empty())
        for (const std::string& p : panelTargets)
            if (!Trim(p).empty()) {
                name = std::string(Trim(p));
                break;
            }
    if (name.empty()) name = std::string(Trim(selectedTarget));
    if (name.empty()) return std::nullopt;

    WorkflowSources out;
    out.Target = name;
    const auto& joined = rules.JoinedTargetNames;
    // Joined names count when there are at least two and the target is one of them; then the
    // sessions of every joined name belong to it.
    const bool joinedInForce =
        joined.size() >= 2 &&
        std::any_of(joined.begin(), joined.end(), [&](const std::string& j) { return EqualsIgnoreCase(Trim(j), name); });
    for (const auto& s : all) {
        const std::string t = TrimmedTarget(*s);
        const bool mine = joinedInForce ? std::any_of(joined.begin(), joined.end(),
                                                      [&](const std::string& j) { return EqualsIgnoreCase(Trim(j), t); })
                                        : EqualsIgnoreCase(t, name);
        if (mine) out.Sessions.push_back(s);
    }
    // Frames are summed over the sessions of a role, so two nights with one usable frame each are
    // enough for the letter.
    for (const auto& [role, groups] : RoleGroups(out.Sessions, rules))
        if (Usable(groups) >= 2) out.Letters += role;
    // Searches the full list, because out.Sessions holds this target's sessions and not those of
    // its sibling panels.
    out.Panels = MosaicSiblingPanels(all, name, panelTargets);
    if (out.IsMosaic()) {
        for (const char letter : kMonoLetters) {
            int panels = 0;
            // Adds 1 for a panel with at least two usable frames of the letter. Counts of 5, 1 and
            // 3 make two panels, which is enough; 5, 1 and 0 make one, which is not.
            for (const MosaicPanel& p : out.Panels) panels += Usable(OfRole(p.Sessions, letter, rules)) >= 2;
            if (panels >= 2) out.MosaicLetters += letter;
        }
        // Appends what the target's own sessions lack: "HO" with the mosaic letters "HS" becomes
        // "HOS".
        for (const char letter : out.MosaicLetters)
            if (out.Letters.find(letter) == std::string::npos) out.Letters += letter;
    }
    out.CameraSessions = BroadbandCameraSessions(out.Sessions, rules);
    out.HaOiiiSessions = DualBandHaOiiiSessions(out.Sessions, rules);
    out.SiiOiiiSessions = DualBandSiiOiiiSessions(out.Sessions, rules);
    return out;
}

// Upper case makes spellings that differ in letter case share one entry, and targets with the same
// base name share one choice per filter.
std::string WorkflowSetKey(const SessionGroup& group) {
    return Upper(Trim(BaseMosaicTargetName(TrimmedTarget(group)))) + "|" + Upper(Trim(group.Filter));
}

// An absent entry, or a value other than 1, counts as set 0.
int WorkflowSetOf(const SessionGroup& group) {
    const int32_t* set = AppSettings::Current().WorkflowFrameSets.Find(WorkflowSetKey(group));
    return set && *set == 1 ? 1 : 0;
}

std::optional<StackEntry> StoredWorkflowStack(StackStore& store, const SessionGroup& group) {
    std::optional<StackEntry> entry = store.Find(StackKeyOf(group, WorkflowSetOf(group)));
    std::error_code ec;
    // A store entry whose file is gone counts as no stack. With the error code, a failed check
    // reads as a missing file instead of throwing.
    if (!entry || !fs::exists(entry->Path, ec)) return std::nullopt;
    return entry;
}

QStringList ExistingWorkflowStackLines(const WorkflowSources& sources, StackStore& store, const FilterTypeRules& rules) {
    QStringList lines;
    const auto add = [&](const SessionList& sessions, const QString& prefix) {
        const auto g = AllNights(sessions);
        if (const auto entry = StoredWorkflowStack(store, *g))
            lines << prefix + QString::fromStdString(g->Filter) + QStringLiteral(": ") + StackLine(*entry);
    };
    if (sources.IsMosaic()) {
        for (const MosaicPanel& panel : sources.Panels)
            for (const auto& [role, groups] : RoleGroups(panel.Sessions, rules))
                add(groups, QString::fromStdString(panel.Name) + QStringLiteral(" · "));
        // A mosaic is listed panel by panel with the panel's name in front; the target's own
        // groups and the camera sessions are for the other case.
        return lines;
    }
    for (const auto& [role, groups] : RoleGroups(sources.Sessions, rules)) add(groups, {});
    for (const SessionList* camera : {&sources.CameraSessions, &sources.HaOiiiSessions, &sources.SiiOiiiSessions})
        if (!camera->empty()) add(*camera, {});
    return lines;
}

std::vector<fs::path> WorkflowStackFiles(const std::vector<SessionList>& sources, StackStore& store,
                                         const FilterTypeRules& rules) {
    std::vector<fs::path> out;
    std::set<std::string> seen;
    for (const SessionList& list : sources) {
        std::vector<SessionList> groups;
        for (auto& [role, sessions] : RoleGroups(list, rules)) groups.push_back(std::move(sessions));
        for (SessionList camera : {BroadbandCameraSessions(list, rules), DualBandHaOiiiSessions(list, rules),
                                   DualBandSiiOiiiSessions(list, rules)})
            if (!camera.empty()) groups.push_back(std::move(camera));
        for (const SessionList& group : groups) {
            // Looks the group up twice, merged from all its sessions and from those with usable
            // frames, since the two merges can lead to different stack keys.
            std::vector<std::shared_ptr<SessionGroup>> candidates{AllNights(group)};
            SessionList withFrames;
            for (const auto& s : group)
                if (UsableFrames(*s) > 0) withFrames.push_back(s);
            if (!withFrames.empty()) candidates.push_back(AllNights(withFrames));
            // When both lookups lead to the same file, the set of seen paths lets it into the
            // result once, at its first place.
            for (const auto& c : candidates)
                if (const auto entry = StoredWorkflowStack(store, *c); entry && seen.insert(entry->Path).second)
                    out.emplace_back(entry->Path);
        }
    }
    return out;
}

// Matching goes before the frame set in the wording. 24 good frames over 3 nights read "Stack of
// 24 good frames of 3 nights · for a workflow"; a single night is not mentioned.
std::string WorkflowStackCaption(int used, bool matched, int set, int nights) {
    const char* kind = matched ? "sharpest good frames, matched in depth"
                       : set == StackSets::kAll ? "frames, rejected ones too"
                                                : "good frames";
    return "Stack of " + std::to_string(used) + " " + kind +
           (nights > 1 ? " of " + std::to_string(nights) + " nights" : std::string()) + " \u00B7 for a workflow";
}

}  // namespace halvora::app
