/*
 * Builds the picker's list of stackable sources by grouping the scan's sessions by target, then by
 * filter and exposure, and looking each candidate up in the stack store. A collector gathers the
 * choices, refuses an id it has met before, and marks a choice ready when its stored file is still
 * on disk. A choice that must first be made carries a resolver from the caller's makers, so
 * nothing is stacked here. Stored stacks go in last, because they are checked against the choices
 * already listed. The footprint and frame-cap helpers are also open to other code.
 */
#include "viewmodels/MosaicSourceChoices.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <filesystem>
#include <set>

#include "core/Text.h"
#include "engine/stacking/colour/ColourCombine.h"
#include "stores/StackStore.h"
#include "app/stacking/ColourPlans.h"
#include "screening/FrameRow.h"
#include "app/stacking/StackDialogState.h"
#include "app/stacking/StoredStackPictures.h"
#include "app/stacking/StoredStacks.h"

namespace halvora::app {

namespace {

namespace fs = std::filesystem;
using engine::stacking::ColourCombine;
using SessionPtr = std::shared_ptr<SessionGroup>;

// Counts the entries looked at, not those offered: entries dropped for a lost file, another target
// or a repeat still use up the allowance.
constexpr int kRecentLooked = 200;
// Ticks of 100 ns: 24 × 3600 × 10,000,000.
constexpr int64_t kTicksPerDay = 864'000'000'000;

// The form for comparing ids, targets and filters, so " M 31" and "m 31" count as one. Text on
// show keeps its own case.
std::string Folded(std::string_view text) { return engine::core::ToLowerInvariant(engine::core::Trim(text)); }

std::string TargetOf(const SessionGroup& s) { return std::string(engine::core::Trim(s.Target.toStdString())); }

// The error_code overload makes an unreadable path count as absent instead of throwing. A
// directory does not count as a file.
bool FileExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

// Counts by verdict under the good set, the same set whose key names the stack, so the count shown
// and the stored file speak of the same selection. The usable count elsewhere in this code is a
// different measure.
int GoodFrames(const SessionGroup& s) { return int(FramesByVerdict(s, StackSets::kGood).Frames.size()); }

std::string GoodSubtitle(const SessionGroup& s, int good) {
    std::string text = std::to_string(good) + " good frames";
    if (s.IsAllNights && s.NightCount > 1) text += " (" + std::to_string(s.NightCount) + " nights)";
    return text;
}

// The stored file under the key, when it still exists.
std::optional<std::string> StoredPath(StackStore& store, const std::string& key) {
    const auto entry = store.Find(key);
    if (entry && FileExists(entry->Path)) return entry->Path;
    return std::nullopt;
}

void SetFootprint(MosaicSourceChoice& c, const std::vector<SessionPtr>& sessions) {
    const SkyFootprint f = RepresentativeFootprint(sessions);
    c.PreviewPlate = f.Plate;
    c.SampleFramePath = f.SamplePath;
    c.PreviewWidth = f.Width;
    c.PreviewHeight = f.Height;
}

// Held by shared pointer to const, so copies of a choice share one resolver and whatever it has
// captured.
auto Resolver(MosaicSourceChoice::PathResolver resolver) {
    return std::make_shared<const MosaicSourceChoice::PathResolver>(std::move(resolver));
}

QString CreatedText(const DateTime& created) {
    // Ticks count from 1 January of year 1. For 1,296,000,000,000 ticks the division gives 1 day,
    // hence 2 January, and the remainder of 432,000,000,000 over 10,000 gives 43,200,000 ms, hence
    // 12:00.
    const QDateTime t(QDate(1, 1, 1).addDays(created.Ticks / kTicksPerDay),
                      QTime::fromMSecsSinceStartOfDay(int((created.Ticks % kTicksPerDay) / 10'000)));
    return QLocale().toString(t, QStringLiteral("d MMM HH:mm"));
}

// Collects the choices of one call in the order they are added. It keeps references to the store
// and the makers, so both must outlive it.
class Choices {
public:
    Choices(StackStore& store, const MosaicChoiceMakers& makers) : store_(store), makers_(makers) {}

    // Takes the id for its first source; false when an earlier one took it.
    bool Take(const std::string& id) { return seen_.insert(Folded(id)).second; }

    void Add(MosaicSourceChoice c) { list_.push_back(std::move(c)); }

    // A stack of one session and role: the colour camera's or a filter's.
    void AddStack(const std::string& prefix, const std::string& group, const std::string& title,
                  const std::vector<SessionPtr>& sessions, char role, int channels) {
        // Key, good count, subtitle and resolver all take this one session, so they agree with
        // each other. The target name and the footprint come from the separate sessions passed in.
        const SessionPtr session = AllNights(sessions);
        const std::string key = StackKeyOf(*session, StackSets::kGood);
        const int good = GoodFrames(*session);
        // The id is claimed before the count is tested, so a stack dropped for having fewer than
        // two good frames still blocks a later one with the same id. The prefix keeps camera and
        // filter stacks with equal keys apart.
        if (!Take(prefix + key) || good < 2) return;
        MosaicSourceChoice c;
        c.Id = prefix + key;
        c.Group = group;
        c.Title = title;
        c.Subtitle = GoodSubtitle(*session, good);
        c.ExistingPath = StoredPath(store_, key);
        c.IsReady = c.ExistingPath.has_value();
        c.Badge = c.IsReady ? "Stacked" : "Will stack";
        c.TargetName = TargetOf(*sessions.front()).empty() ? "Target" : TargetOf(*sessions.front());
        // One entry keyed by the role as a string, for example "L" with 24, the same shape as the
        // colour pictures' map.
        c.GoodFramesByRole = std::make_shared<const std::map<std::string, int32_t>>(
            std::map<std::string, int32_t>{{std::string(1, role), good}});
        SetFootprint(c, sessions);
        c.PreviewChannels = channels;
        // Without a maker the choice is still listed, but it has no resolver.
        if (makers_.FilterStack) c.ResolvePathAsync = Resolver(makers_.FilterStack(session, role));
        Add(std::move(c));
    }

    // Offers one palette of a target. The key includes whether all frames are used, so the two
    // variants of a palette get separate ids and separate stored files.
    void AddColour(const std::string& name, const ColourPictureOption& option) {
        const std::string key = ColourStoreKey(option.Target, option.Palette, option.AllFrames);
        if (!Take("target-col:" + key)) return;
        MosaicSourceChoice c;
        c.Id = "target-col:" + key;
        c.Group = "Scanned Targets";
        c.Title = name + " \u00B7 " + std::string(ColourCombine::Name(option.Palette));
        c.Subtitle = option.Detail();
        c.ExistingPath = StoredPath(store_, key);
        c.IsReady = c.ExistingPath.has_value();
        c.Badge = c.IsReady ? "Ready" : "Will stack & combine";
        c.TargetName = name;
        std::map<std::string, int32_t> good;
        std::vector<SessionPtr> sessions;
        for (const char role : ColourCombine::Roles(option.Palette)) {
            const auto it = option.Sessions.find(role);
            // A role of the palette without a session is passed over, so it has no entry in the
            // counts and no part in the footprint.
            if (it == option.Sessions.end() || !it->second) continue;
            good[std::string(1, role)] = GoodFrames(*it->second);
            sessions.push_back(it->second);
        }
        // One map serves both the choice and its resolver, so the counts shown are those the
        // picture is made with.
        auto goodByRole = std::make_shared<const std::map<std::string, int32_t>>(std::move(good));
        c.GoodFramesByRole = goodByRole;
        SetFootprint(c, sessions);
        c.PreviewChannels = 3;
        if (makers_.ColourPicture) c.ResolvePathAsync = Resolver(makers_.ColourPicture(option, goodByRole));
        Add(std::move(c));
    }

    // Must run after the other adders: it leaves out a stored file that a ready choice in the list
    // already points to.
    void AddRecent(const std::set<std::string>& scannedTargets) {
        for (const StackEntry& entry : store_.Recent(kRecentLooked)) {
            if (!FileExists(entry.Path)) continue;
            const StackEntryFacts facts = ParseStackEntry(entry);
            const std::string target(engine::core::Trim(facts.Target));
            if (!scannedTargets.count(Folded(target))) continue;
            const bool shown = std::any_of(list_.begin(), list_.end(), [&](const MosaicSourceChoice& c) {
                return c.IsReady && c.ExistingPath && engine::core::EqualsIgnoreCase(*c.ExistingPath, entry.Path);
            });
            // A file already on show does not claim an id, since the test stops before Take.
            if (shown || !Take("recent:" + entry.Path)) continue;
            MosaicSourceChoice c;
            c.Id = "recent:" + entry.Path;
            c.Group = "Recent & Saved Stacks";
            const std::string filter(engine::core::Trim(facts.Filter));
            c.Title = target.empty()   ? fs::path(entry.Path).stem().string()
                      : filter.empty() ? target
                                       : target + " \u00B7 " + filter;
            c.Subtitle = std::to_string(entry.Frames) + " frames \u00B7 " + CreatedText(entry.Created).toStdString();
            if (!facts.Night.empty()) c.Subtitle += " \u00B7 " + facts.Night;
            c.Badge = facts.IsColour ? "Color" : "Stack";
            c.IsReady = true;
            c.ExistingPath = entry.Path;
            c.TargetName = target;
            c.PreviewChannels = 1;
            // The file exists already, so the resolver ignores its arguments, frame caps included,
            // and hands back the stored path.
            c.ResolvePathAsync = Resolver([path = entry.Path](const auto&, std::stop_token, const auto&) { return path; });
            Add(std::move(c));
        }
    }

    // Moves the list out, so call it once, after the last add.
    std::vector<MosaicSourceChoice> List() { return std::move(list_); }

private:
    StackStore& store_;
    const MosaicChoiceMakers& makers_;
    std::set<std::string> seen_;
    std::vector<MosaicSourceChoice> list_;
};

// The sessions grouped by `keyOf`, groups in order of first appearance.
template <typename Key>
std::vector<std::pair<Key, std::vector<SessionPtr>>> GroupBy(const std::vector<SessionPtr>& sessions,
                                                             const std::function<Key(const SessionGroup&)>& keyOf) {
    // A linear search keeps the order of first appearance and asks only for equality of the keys.
    // Callers spell out Key, as it cannot be deduced from a lambda passed for a std::function.
    std::vector<std::pair<Key, std::vector<SessionPtr>>> groups;
    for (const auto& s : sessions) {
        const Key k = keyOf(*s);
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == k; });
        if (it == groups.end()) groups.push_back({k, {s}});
        else it->second.push_back(s);
    }
    return groups;
}

int Usable(const std::vector<SessionPtr>& sessions) {
    int n = 0;
    for (const auto& s : sessions) n += UsableFrames(*s);
    return n;
}

// One filter's parts: each exposure with frames enough, then all of them, when two or more
// exposures qualify; else the filter as a whole.
std::vector<std::pair<std::string, std::vector<SessionPtr>>> ExposureParts(const std::vector<SessionPtr>& filter) {
    // Say exposures 300, 60 and 120 have 5, 10 and 1 usable frames. The 120 group is dropped, the
    // others sort to 60, 300, and three parts come out: 60, 300 and all exposures. The last is the
    // whole filter, so it still includes the single 120 frame.
    auto byExposure = GroupBy<std::pair<std::string, double>>(filter, [](const SessionGroup& s) { return ExposureLabelOf(s); });
    std::erase_if(byExposure, [](const auto& g) { return Usable(g.second) < 2; });
    std::stable_sort(byExposure.begin(), byExposure.end(),
                     [](const auto& a, const auto& b) { return a.first.second < b.first.second; });
    std::vector<std::pair<std::string, std::vector<SessionPtr>>> parts;
    // Also covers no exposure qualifying: two exposures of one frame each still make one part of
    // two frames, with no suffix.
    if (byExposure.size() < 2) return {{"", filter}};
    for (const auto& g : byExposure) parts.push_back({" \u00B7 " + g.first.first, g.second});
    parts.push_back({" \u00B7 all exposures", filter});
    return parts;
}

}  // namespace

// Keeps plain pointers into the rows' results while choosing, which is sound because the sessions
// hold the rows throughout the call.
SkyFootprint RepresentativeFootprint(const std::vector<std::shared_ptr<SessionGroup>>& sessions) {
    std::vector<const engine::FrameResult*> results;
    for (const auto& s : sessions)
        for (const auto& row : s->Frames)
            if (row && IsUsableRow(*row)) results.push_back(&row->Result());
    if (results.empty()) return {};
    const engine::FrameResult* best = nullptr;
    const engine::FrameResult* most = nullptr;
    for (const auto* r : results) {
        // A solved frame with 50 stars wins over an unsolved one with 400, since a sky position
        // matters more here than star count. On a tie the earlier frame stays.
        if (r->Plate && r->Plate->HasWcs() && (!best || r->NStars > best->NStars)) best = r;
        if (!most || r->NStars > most->NStars) most = r;
    }
    const engine::FrameResult* pick = best ? best : most;
    // The measured size is that of the binned image: width 3000 at binning 2 gives 6000. The floor
    // of 1 keeps a binning of 0 from wiping out the size.
    const int bin = std::max(1, pick->AnalysisBin);
    SkyFootprint f;
    f.SamplePath = pick->Path;
    // A plate without a sky solution can still supply the sensor size, and width and height fall
    // back separately.
    const bool sensor = pick->Plate != nullptr;
    f.Width = sensor && pick->Plate->SensorWidth > 0 ? pick->Plate->SensorWidth : bin * pick->Width;
    f.Height = sensor && pick->Plate->SensorHeight > 0 ? pick->Plate->SensorHeight : bin * pick->Height;
    if (best) {
        f.Plate = best->Plate;
    } else if (FileExists(pick->Path)) {
        // Reached only when no usable frame has a solution in memory, which spares a file read in
        // the usual case. The size stays as worked out above.
        if (auto solution = SolutionOf(pick->Path))
            f.Plate = std::make_shared<const engine::solve::PlateSolution>(std::move(*solution));
    }
    return f;
}

// With good counts L 40 and R 12, caps of L 40 and R 0 are served, while L 30 is not. A role
// missing from the caps is unlimited, and so is every role when there are no caps.
bool FullDepthColourServes(const std::map<std::string, int32_t>& goodByRole,
                           const std::optional<MosaicSourceChoice::FrameCaps>& caps) {
    if (!caps) return true;
    for (const auto& [role, good] : goodByRole) {
        const auto it = caps->find(role);
        if (it != caps->end() && it->second > 0 && it->second < good) return false;
    }
    return true;
}

std::vector<MosaicSourceChoice> MosaicSourceChoicesOf(const std::vector<std::shared_ptr<SessionGroup>>& sessions,
                                                      StackStore* store, const FilterTypeRules& rules,
                                                      const MosaicChoiceMakers& makers) {
    if (!store) return {};
    Choices choices(*store, makers);
    std::vector<SessionPtr> usable;
    for (const auto& s : sessions)
        if (s && UsableFrames(*s) > 0) usable.push_back(s);
    // Grouped by folded name, so spellings differing in case or outer spaces form one target,
    // shown under the name of its first session.
    auto targets = GroupBy<std::string>(usable, [](const SessionGroup& s) { return Folded(TargetOf(s)); });
    std::stable_sort(targets.begin(), targets.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const auto roleOf = [&rules](const SessionGroup& s) { return RoleOf(s, rules); };
    for (const auto& [folded, group] : targets) {
        const std::string target = TargetOf(*group.front());
        const std::string name = target.empty() ? "Target" : target;
        const auto camera = BroadbandCameraSessions(group, rules);
        if (!camera.empty())
            choices.AddStack("target-osc:", "Scanned Targets", name + " \u00B7 Color camera", camera, 'C', 3);
        for (const ColourPictureOption& option : ColourOptionsFor(group, roleOf)) choices.AddColour(name, option);
        const auto filters = GroupBy<std::string>(group, [](const SessionGroup& s) { return Folded(s.Filter); });
        for (const auto& [filter, filterSessions] : filters) {
            if (Usable(filterSessions) < 2) continue;
            // This filter's frames are already covered by the colour camera entry above, so it is
            // not listed a second time.
            if (!camera.empty() && filter == Folded(camera.front()->Filter)) continue;
            for (const auto& [suffix, part] : ExposureParts(filterSessions)) {
                const SessionPtr session = AllNights(part);
                // A filter with no known role is stacked as 'L' rather than left out.
                const char role = RoleOf(*session, rules).value_or('L');
                const std::string shown(engine::core::Trim(session->Filter));
                choices.AddStack("target-filter:", "Scanned Targets \u00B7 Filters",
                                 name + " \u00B7 " + (shown.empty() ? std::string("Light") : shown) + suffix, part, role,
                                 1);
            }
        }
    }
    // Taken from all sessions, not just the usable ones, so a target whose frames all failed still
    // brings up its stored stacks. Empty names stay out, which keeps stacks without a target from
    // matching.
    std::set<std::string> scanned;
    for (const auto& s : sessions)
        if (s && !TargetOf(*s).empty()) scanned.insert(Folded(TargetOf(*s)));
    choices.AddRecent(scanned);
    return choices.List();
}

}  // namespace halvora::app
