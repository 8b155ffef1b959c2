/*
 * Builds the rows of stacks a target's workflows still need and words the texts about masters. The
 * sessions are split into candidates, one per role letter and then the three colour-camera lists
 * under C, D and E. A candidate goes on when its stack is missing or its filter type is unknown,
 * and becomes a row if it has at least two frames. The store lookup and the row's key and frames
 * both start from the candidate's sessions merged by AllNights. The text functions at the end
 * depend on their arguments alone.
 */
#include "viewmodels/WorkflowStackRows.h"

#include <algorithm>
#include <set>

#include "core/Text.h"
#include "screening/FrameRow.h"
#include "app/stacking/MosaicTargetNames.h"
#include "app/stacking/StackDialogState.h"
#include "app/stacking/StoredStacks.h"

namespace halvora::app {

namespace {

int Usable(const SessionList& sessions) {
    int n = 0;
    for (const auto& s : sessions) n += UsableFrames(*s);
    return n;
}

// Compares pointers, not contents: a session is found only if the list holds the very same object.
bool Contains(const SessionList& list, const std::shared_ptr<SessionGroup>& s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

bool Blank(std::string_view text) { return engine::core::Trim(text).empty(); }

std::string Plural(int n, const std::string& word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

}  // namespace

std::vector<WorkflowStackRow> WorkflowStackRowsOf(const WorkflowSources& sources, StackStore& store, bool restack,
                                                  const FilterTypeRules& rules,
                                                  const std::function<std::optional<int>(const std::string&)>& rememberedSet) {
    const bool mosaic = sources.IsMosaic();
    SessionList all;
    if (mosaic) {
        // For a mosaic the letters draw on the panels' sessions alone; the target's own session
        // list is not read.
        for (const MosaicPanel& panel : sources.Panels) all.insert(all.end(), panel.Sessions.begin(), panel.Sessions.end());
    } else {
        all = sources.Sessions;
    }
    std::vector<std::pair<char, SessionList>> candidates;
    for (const char letter : sources.Letters) {
        SessionList groups;
        for (const auto& s : all)
            if (RoleOf(*s, rules) == letter) groups.push_back(s);
        candidates.push_back({letter, groups});
    }
    candidates.push_back({'C', sources.CameraSessions});
    candidates.push_back({'D', sources.HaOiiiSessions});
    candidates.push_back({'E', sources.SiiOiiiSessions});

    std::vector<WorkflowStackRow> rows;
    for (const auto& [letter, groups] : candidates) {
        // A letter without sessions, or an absent colour-camera list, leaves an empty candidate,
        // and the code below takes the front of the list.
        if (groups.empty()) continue;
        const bool camera = letter == 'C' || letter == 'D' || letter == 'E';
        // The candidate's groups on each panel that has frames enough of them.
        std::vector<SessionList> panels;
        if (mosaic)
            for (const MosaicPanel& panel : sources.Panels) {
                SessionList mine;
                for (const auto& s : panel.Sessions)
                    if (Contains(groups, s)) mine.push_back(s);
                // A panel with fewer than two usable frames can neither make the row appear nor
                // count in its text: panels with 10, 1 and 4 usable frames give two entries.
                if (Usable(mine) >= 2) panels.push_back(mine);
            }
        bool missing = restack;
        if (!restack) {
            // Outside a mosaic, or for a letter not listed in MosaicLetters, one stack over all
            // groups is looked up, and fewer than two usable frames never count as missing.
            // Otherwise each panel has its own stack, and a single one not stored is enough.
            if (!mosaic || sources.MosaicLetters.find(letter) == std::string::npos) {
                if (Usable(groups) >= 2) missing = !StoredWorkflowStack(store, *AllNights(groups));
            } else {
                missing = std::any_of(panels.begin(), panels.end(),
                                      [&](const SessionList& p) { return !StoredWorkflowStack(store, *AllNights(p)); });
            }
        }
        // A colour-camera session with a blank filter name and no chosen type brings up the row
        // even when its stack is already stored, so that the type can be asked for.
        const bool typeUnknown = camera && std::any_of(groups.begin(), groups.end(), [&](const auto& s) {
                                     return Blank(s->Filter) && !ChosenFilterType(*s, rules);
                                 });
        if (!missing && !typeUnknown) continue;
        const auto m = AllNights(groups);
        const VerdictChoice good = FramesByVerdict(*m, StackSets::kGood);
        const VerdictChoice both = FramesByVerdict(*m, StackSets::kAll);
        // This counts rejected frames too, so one good and one rejected frame pass while a single
        // frame does not.
        if (both.Frames.size() < 2) continue;

        WorkflowStackRow row;
        row.Role = letter;
        const std::string filter = Blank(m->Filter) ? std::string("No filter name") : m->Filter;
        row.Name = letter == 'C'   ? filter + " (color camera)"
                   : letter == 'D' ? filter + " (color camera, Ha + OIII)"
                   : letter == 'E' ? filter + " (color camera, SII + OIII)"
                                   : m->Filter;
        row.Key = WorkflowSetKey(*m);
        row.GoodCount = int(good.Frames.size());
        row.AllCount = int(both.Frames.size());
        const int withFrames = mosaic ? int(panels.size()) : 1;
        const int remembered = WorkflowSetOf(*m) == 1 ? row.AllCount : row.GoodCount;
        row.Detail = std::to_string(remembered) + " frames";
        // Panels take precedence over nights in the text, as in "42 frames across 3 panels";
        // outside a mosaic withFrames is 1, which leads to the nights.
        if (withFrames >= 2) row.Detail += " across " + std::to_string(withFrames) + " panels";
        else if (m->IsAllNights) row.Detail += " of " + std::to_string(m->NightCount) + " nights";
        if (camera) {
            row.HasTypeChoice = true;
            row.TypeIndex = int(FilterTypeOf(*groups.front(), rules));
            row.NeedsType = typeUnknown;
            for (const auto& s : groups) {
                const std::pair<std::string, std::string> pair{BaseMosaicTargetName(s->Target.toStdString()), s->Filter};
                // Sessions of several nights or panels that share base target and filter add one
                // pair only.
                if (std::find(row.TargetFilters.begin(), row.TargetFilters.end(), pair) == row.TargetFilters.end())
                    row.TargetFilters.push_back(pair);
            }
        }
        // The callback may be empty, and calling an empty std::function would throw. A remembered
        // value outside 0 to 1 is clamped, so 3 becomes 1.
        if (const auto set = rememberedSet ? rememberedSet(row.Key) : std::nullopt) {
            row.FrameSetIndex = std::clamp(*set, 0, 1);
        } else {
            // Without a remembered set, rejected frames are included when good ones are few and
            // the total is at least double: 4 good of 8 gives 1, 4 of 7 gives 0, and 5 good always
            // gives 0. The max keeps the factor at one or more when no frame is good.
            row.FrameSetIndex = row.GoodCount < 5 && row.AllCount >= 2 * std::max(row.GoodCount, 1) ? 1 : 0;
        }
        row.Frames = both.Frames;
        // The nights are the frames' session groups, as the per-night rows behind the row list them.
        std::set<const SessionGroup*> nights;
        for (const auto& f : row.Frames)
            if (const auto session = f->Session()) nights.insert(session.get());
        row.HasNights = nights.size() > 1;
        rows.push_back(std::move(row));
    }
    return rows;
}

// A night without a master counts as a value of its own, so nights with a, a and none are not
// uniform and get the "each night's own" text, whereas a and a show the file name.
std::string AutomaticMasterText(const std::vector<std::optional<std::string>>& nightly) {
    std::vector<std::optional<std::string>> distinct;
    for (const auto& v : nightly)
        if (std::find(distinct.begin(), distinct.end(), v) == distinct.end()) distinct.push_back(v);
    const auto files = std::count_if(distinct.begin(), distinct.end(), [](const auto& v) { return v.has_value(); });
    if (files == 0) return "Automatic: none found";
    if (distinct.size() == 1) {
        // At least one value holds a path here, so a single distinct value must be that path and
        // can be dereferenced.
        const std::string& path = *distinct.front();
        const size_t slash = path.find_last_of("/\\");
        return "Automatic: " + (slash == std::string::npos ? path : path.substr(slash + 1));
    }
    return "Automatic: each night's own (" + std::to_string(files) + " files)";
}

std::string FoundMastersText(int found) {
    if (found <= 0) return {};
    return "Found " + Plural(found, "master") + " near the lights.";
}

// The folder and the number of files looked at matter only when nothing was added. Counts of 2, 1,
// 0 and 0 give "Added 3 masters: 2 dark, 1 flat, 0 dark flat, 0 bias."
std::string AddedMastersText(const std::array<int, 4>& byKind, const std::optional<std::string>& folder, int lookedAt) {
    const int added = byKind[0] + byKind[1] + byKind[2] + byKind[3];
    if (added > 0)
        return "Added " + Plural(added, "master") + ": " + std::to_string(byKind[0]) + " dark, " +
               std::to_string(byKind[1]) + " flat, " + std::to_string(byKind[2]) + " dark flat, " +
               std::to_string(byKind[3]) + " bias.";
    if (!folder) return "None of these files is a master dark, flat, dark flat or bias.";
    return "No master calibration frames found in " + *folder + " (" + std::to_string(lookedAt) + " files looked at).";
}

}  // namespace halvora::app
