/*
 * Finds which colour pictures the sessions of a target allow, plans the stack behind each filter
 * and stores the finished picture. A session's filter, or the type the user stored for it, decides
 * its role letter or dual-band kind; ColourOptionsFor groups sessions by those roles into
 * palettes. PlanColourStack then picks frames, reference and masters for one role,
 * ApplyChosenMasters may replace the masters, and ColourStackInputsOf loads what the plan names,
 * so it has to come last of the three. SaveColourToStore writes the combined picture and enters it
 * in the store.
 */
#include "app/stacking/ColourPictures.h"

#include <algorithm>
#include <system_error>

#include "base/SettingsJson.h"
#include "core/Error.h"
#include "core/Invariant.h"
#include "frames/FitsReader.h"
#include "engine/stacking/FitsWriter.h"
#include "core/InvalidOperationError.h"
#include "core/NumberFormat.h"
#include "core/Rounding.h"
#include "core/Text.h"
#include "engine/stacking/colour/FilterRole.h"
#include "shell/TemporaryFolder.h"
#include "screening/FrameRow.h"
#include "app/stacking/MasterChoices.h"
#include "app/stacking/MosaicTargetNames.h"
#include "app/stacking/StackDialogState.h"
#include "app/stacking/StoredStacks.h"

namespace halvora::app {

namespace core = engine::core;
using engine::stacking::ColourCombine;
using engine::stacking::ColourPalette;
using engine::stacking::FilterRole;

namespace {

std::string TrimmedTarget(const SessionGroup& session) {
    return std::string(core::Trim(session.Target.toStdString()));
}

// A frame with an error is neither usable nor rejected, even when its verdict is "bad".
bool IsRejected(const FrameRow& row) { return IsUsableRow(row) && row.Verdicts().Verdict == "bad"; }

}  // namespace

bool IsUsableRow(const FrameRow& row) {
    const engine::FrameResult& r = row.Result();
    return r.IsLightFrame() && (!r.Error || r.Error->empty());
}

// Only the verdict "bad" takes a usable frame out, so frames without a verdict count as well.
int UsableFrames(const SessionGroup& session) {
    return int(std::count_if(session.Frames.begin(), session.Frames.end(),
                             [](const auto& row) { return IsUsableRow(*row) && !IsRejected(*row); }));
}

// One light frame with AnalysisBin 2 makes the whole session a colour one. Frames with an error
// count here, unlike in IsUsableRow.
bool IsColourSession(const SessionGroup& session) {
    return std::any_of(session.Frames.begin(), session.Frames.end(), [](const auto& row) {
        return row->Result().IsLightFrame() && row->Result().AnalysisBin == 2;
    });
}

std::string SessionName(const SessionGroup& session) {
    const std::string filter(core::Trim(session.Filter));
    return filter.empty() ? session.Label().toStdString() : filter;
}

// The type the user stored for this target and filter, if any. Without a store, or for a session
// that is not a colour one, there is none and the callers fall back to the filter's name.
std::optional<CameraFilterType> ChosenFilterType(const SessionGroup& session, const FilterTypeRules& rules) {
    if (!rules.Store || !IsColourSession(session)) return std::nullopt;
    const std::string target = TrimmedTarget(session);
    const auto& joined = rules.JoinedTargetNames;
    if (joined.size() >= 2 && std::any_of(joined.begin(), joined.end(), [&](const std::string& name) {
            return core::EqualsIgnoreCase(core::Trim(name), target);
        })) {
        // Joined targets share one type: the first name in list order that has a stored one wins,
        // even over the session's own. With A and B joined and a type stored only for B, a session
        // of A gets B's.
        for (const std::string& name : joined)
            if (auto type = rules.Store->Get(BaseMosaicTargetName(name), session.Filter)) return type;
        return std::nullopt;
    }
    return rules.Store->Get(BaseMosaicTargetName(target), session.Filter);
}

// Any stored type, Broadband included, takes the session out of the role letters; from then on
// DualBandKindOf alone says what it is.
std::optional<char> RoleOf(const SessionGroup& session, const FilterTypeRules& rules) {
    if (ChosenFilterType(session, rules)) return std::nullopt;
    return FilterRole::Of(session.Filter, IsColourSession(session));
}

int DualBandKindOf(const SessionGroup& session, const FilterTypeRules& rules) {
    // The cast relies on the enum having the same numbers as FilterRole::DualBandOf: 0 for no dual
    // band, 1 for HaOiii, 2 for SiiOiii. FilterTypeOf and the session finders below compare
    // against these numbers.
    if (const auto type = ChosenFilterType(session, rules)) return int(*type);
    return FilterRole::DualBandOf(session.Filter, IsColourSession(session));
}

CameraFilterType FilterTypeOf(const SessionGroup& session, const FilterTypeRules& rules) {
    const int kind = DualBandKindOf(session, rules);
    return kind == 1 ? CameraFilterType::HaOiii : kind == 2 ? CameraFilterType::SiiOiii : CameraFilterType::Broadband;
}

// Gathers the colour sessions that meet the condition by filter name, ignoring case and outer
// spaces, and returns the group with the most usable frames. Targets are not told apart here, so
// the caller passes sessions that belong together.
std::vector<std::shared_ptr<SessionGroup>> BestColourFilter(const std::vector<std::shared_ptr<SessionGroup>>& sessions,
                                                            const std::function<bool(const SessionGroup&)>& condition) {
    std::vector<std::pair<std::string, std::vector<std::shared_ptr<SessionGroup>>>> groups;
    for (const auto& s : sessions) {
        if (!IsColourSession(*s) || !condition(*s)) continue;
        const std::string name(core::Trim(s->Filter));
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const auto& g) { return core::EqualsIgnoreCase(g.first, name); });
        if (it == groups.end()) groups.push_back({name, {s}});
        else it->second.push_back(s);
    }
    int best = -1, bestFrames = -1;
    for (size_t i = 0; i < groups.size(); ++i) {
        int frames = 0;
        for (const auto& s : groups[i].second) frames += UsableFrames(*s);
        // The strict comparison leaves a tie to the filter met first: with 12, 20 and 20 frames
        // the second group wins. Starting at -1 lets even a group of 0 frames be chosen, which the
        // check after the loop then turns down, as it does a group with a single frame.
        if (frames > bestFrames) best = int(i), bestFrames = frames;
    }
    if (best < 0 || bestFrames <= 1) return {};
    return groups[size_t(best)].second;
}

std::vector<std::shared_ptr<SessionGroup>> BroadbandCameraSessions(
    const std::vector<std::shared_ptr<SessionGroup>>& sessions, const FilterTypeRules& rules) {
    // Both tests are needed: a colour session whose filter name gives a role letter has kind 0
    // too, unless the user stored a type for it. A stored Broadband passes both.
    return BestColourFilter(sessions, [&](const SessionGroup& s) { return !RoleOf(s, rules) && DualBandKindOf(s, rules) == 0; });
}

std::vector<std::shared_ptr<SessionGroup>> DualBandHaOiiiSessions(
    const std::vector<std::shared_ptr<SessionGroup>>& sessions, const FilterTypeRules& rules) {
    return BestColourFilter(sessions, [&](const SessionGroup& s) { return DualBandKindOf(s, rules) == 1; });
}

std::vector<std::shared_ptr<SessionGroup>> DualBandSiiOiiiSessions(
    const std::vector<std::shared_ptr<SessionGroup>>& sessions, const FilterTypeRules& rules) {
    return BestColourFilter(sessions, [&](const SessionGroup& s) { return DualBandKindOf(s, rules) == 2; });
}

bool IsNarrowbandFrame(const FrameRow& row, const FilterTypeStore* store) {
    const engine::FrameResult& r = row.Result();
    const std::string filter = r.Filter.value_or(std::string());
    if (r.AnalysisBin == 2) {
        // A stored type outranks the filter's name in both directions: a filter named like a
        // dual-band one but stored as Broadband is not narrowband.
        if (store)
            if (const auto type = store->Get(BaseMosaicTargetName(row.TargetName().toStdString()), filter))
                return *type != CameraFilterType::Broadband;
        return FilterRole::DualBandOf(filter, true) != 0;
    }
    const auto role = FilterRole::Of(filter);
    return role == 'H' || role == 'O' || role == 'S';
}

bool HasCameraFrames(const std::vector<std::shared_ptr<SessionGroup>>& sessions, const FilterTypeRules& rules) {
    return !BroadbandCameraSessions(sessions, rules).empty() || !DualBandHaOiiiSessions(sessions, rules).empty() ||
           !DualBandSiiOiiiSessions(sessions, rules).empty();
}

std::vector<std::pair<std::string, std::string>> FilterTypePairs(const FilterTypeChoice& row,
                                                                 const std::vector<std::string>& joinedTargets) {
    std::vector<std::pair<std::string, std::string>> pairs;
    // An unchanged type gives no pairs, except when the row still needs one: then keeping the
    // shown type counts as a choice and is stored.
    if (!row.HasTypeChoice || (row.TypeIndex == row.OriginalTypeIndex && !row.NeedsType)) return pairs;
    const auto add = [&pairs](std::pair<std::string, std::string> pair) {
        if (std::find(pairs.begin(), pairs.end(), pair) == pairs.end()) pairs.push_back(std::move(pair));
    };
    for (const auto& pair : row.TargetFilters) add(pair);
    // Each joined target is paired with each filter of the row, since ChosenFilterType looks the
    // type up under any joined name. Two filters and three joined names add up to six pairs to the
    // row's own two, less the duplicates that `add` drops.
    for (const std::string& name : joinedTargets)
        for (const auto& [target, filter] : row.TargetFilters) add({BaseMosaicTargetName(name), filter});
    return pairs;
}

// Gives the most frequent exposure of the light frames as a label and as a number. Frames whose
// exposure is absent, unreadable or not above zero are passed over; when none is left the number
// is 0.
std::pair<std::string, double> ExposureLabelOf(const SessionGroup& session) {
    std::vector<std::pair<double, int>> counts;  // exposure, frames; in order of first meeting
    for (const auto& row : session.Frames) {
        const engine::FrameResult& r = row->Result();
        if (!r.IsLightFrame() || !r.ExpTime) continue;
        const auto seconds = core::ParseDouble(*r.ExpTime);
        if (!seconds || !(*seconds > 0)) continue;
        // Rounding to a tenth first puts 119.98 and 120.02 into one group, and makes the exact
        // comparison of doubles below dependable, as equal tenths come out of the same rounding.
        const double tenth = core::RoundHalfEven(*seconds, 1);
        auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == tenth; });
        if (it == counts.end()) counts.push_back({tenth, 1});
        else ++it->second;
    }
    if (counts.empty()) return {"unknown exposure", 0};
    auto best = counts.begin();
    // On a tie the exposure met first stays.
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it->second > best->second) best = it;
    const double e = best->first;
    // The label is rounded further than the number returned with it: 2.5 gives "2 s", by rounding
    // half to even, beside 2.5.
    const std::string label =
        e >= 1 ? core::NumberFormat::Format(core::RoundHalfEven(e, 0), "0") : core::NumberFormat::Format(e, "0.#");
    return {label + " s", e};
}

std::string ColourPictureOption::Name() const { return std::string(ColourCombine::Name(Palette)); }

std::string ColourPictureOption::Detail() const {
    std::string text;
    for (const char role : ColourCombine::Roles(Palette)) {
        const auto it = Sessions.find(role);
        if (it == Sessions.end() || !it->second) continue;
        // The frames the filter's stack is made of: frames without stars, which count as usable,
        // are not stacked and so are not counted here either.
        const int rows = int(FramesByVerdict(*it->second, AllFrames ? StackSets::kAll : StackSets::kGood).Frames.size());
        if (!text.empty()) text += " \u00B7 ";
        text += SessionName(*it->second) + " " + std::to_string(rows);
    }
    return text;
}

bool ColourPictureOption::HasRejected() const {
    return std::any_of(Sessions.begin(), Sessions.end(), [](const auto& s) {
        return s.second && std::any_of(s.second->Frames.begin(), s.second->Frames.end(),
                                       [](const auto& row) { return IsRejected(*row); });
    });
}

// Starts with a space so that it can be put right behind a name, as in " (3 nights)". It is empty
// for a single night or a role without a session.
std::string ColourPictureOption::NightsOf(char role) const {
    const auto it = Sessions.find(role);
    if (it == Sessions.end() || !it->second || !it->second->IsAllNights || it->second->NightCount < 2) return {};
    return " (" + std::to_string(it->second->NightCount) + " nights)";
}

// Builds the possible pictures target by target, in the order the targets are first met. roleOf is
// called again for each role, so it has to give the same answer for the same session throughout.
std::vector<ColourPictureOption> ColourOptionsFor(const std::vector<std::shared_ptr<SessionGroup>>& sessions,
                                                  const std::function<std::optional<char>(const SessionGroup&)>& roleOf) {
    std::vector<std::pair<std::string, std::vector<std::shared_ptr<SessionGroup>>>> groups;
    for (const auto& s : sessions) {
        if (UsableFrames(*s) == 0) continue;
        const std::string target = TrimmedTarget(*s);
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const auto& g) { return core::EqualsIgnoreCase(g.first, target); });
        if (it == groups.end()) groups.push_back({target, {s}});
        else it->second.push_back(s);
    }
    std::vector<ColourPictureOption> options;
    for (const auto& [target, members] : groups) {
        std::string roles;
        std::map<char, std::shared_ptr<SessionGroup>> byRole;
        // Collects each role letter once, in the order the sessions bring them.
        for (const auto& s : members)
            if (const auto role = roleOf(*s); role && roles.find(*role) == std::string::npos) roles += *role;
        std::string kept;
        for (const char role : roles) {
            std::vector<std::shared_ptr<SessionGroup>> ofRole;
            int usable = 0;
            for (const auto& s : members)
                if (roleOf(*s) == role) ofRole.push_back(s), usable += UsableFrames(*s);
            // The two frames may come from different nights: two sessions with one usable frame
            // each are enough, because AllNights joins them.
            if (usable < 2) continue;
            byRole[role] = AllNights(ofRole);
            kept += role;
        }
        for (const ColourPalette palette : ColourCombine::Available(kept)) {
            ColourPictureOption option;
            option.Palette = palette;
            option.Target = target;
            // The index operator would enter a null session for a role that was not kept, so the
            // readers of Sessions test the pointer as well as the key.
            for (const char role : ColourCombine::Roles(palette)) option.Sessions[role] = byRole[role];
            options.push_back(std::move(option));
        }
    }
    return options;
}

std::vector<ColourRoleRows> ColourRoleRowsOf(const ColourPictureOption& option) {
    std::vector<ColourRoleRows> out;
    for (const char role : ColourCombine::Roles(option.Palette)) {
        const auto it = option.Sessions.find(role);
        if (it == option.Sessions.end() || !it->second) continue;
        ColourRoleRows rows{role, SessionName(*it->second), {}};
        // Only good frames are listed, also when the option has AllFrames set. The pointers lead
        // into the session's rows and hold only as long as those rows live.
        for (const auto& row : FramesByVerdict(*it->second, StackSets::kGood).Frames) rows.Good.push_back(&row->Result());
        out.push_back(std::move(rows));
    }
    return out;
}

// Chooses the frames, the reference and the masters for one role's stack without loading any
// master. Throws InvalidOperationError when the set has fewer than two frames or PlanMemoryProblem
// reports a problem for `available`.
ColourStackPlan PlanColourStack(char role, const std::shared_ptr<SessionGroup>& session, const StackStore& store,
                                int set, int cap, MasterLibrary* library, int64_t available,
                                NightMastersStore* nights) {
    const std::string name = SessionName(*session);
    Rows rows = FramesByVerdict(*session, set).Frames;
    if (rows.size() < 2) throw engine::InvalidOperationError(TooFewFramesMessage(name, set));
    ColourStackPlan plan;
    plan.Role = role;
    plan.Session = session;
    // The key takes the row count before the cap, so it has to be made before the rows are cut
    // below.
    plan.Key = CappedStackKey(StackKey(*session), set, int(rows.size()), cap);
    // A cap of 1 or less means no cap; testing that first also keeps a negative cap from becoming
    // a huge size_t. With a cap of 50 and 80 rows, the 50 with the lowest CapSharpness stay.
    if (cap > 1 && size_t(cap) < rows.size()) {
        std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
            return CapSharpness(a->Result()) < CapSharpness(b->Result());
        });
        rows.resize(size_t(cap));
    }
    // Back to path order after the sort by sharpness. The first row stands for the whole stack in
    // the memory check and the light profile, so it should not depend on sharpness.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a->Result().Path < b->Result().Path; });
    std::vector<const engine::FrameResult*> frames;
    for (const auto& row : rows) {
        // Both lists are filled in step because Reference, worked out from `frames`, later serves
        // as the index into the plan's frames.
        plan.Frames.push_back(row->Shared());
        frames.push_back(&row->Result());
    }
    if (const auto problem = PlanMemoryProblem(name, *frames.front(), available))
        throw engine::InvalidOperationError(*problem);
    plan.Reference = PlanReference(frames);
    const LightProfile profile = LightProfile::From(*frames.front());
    plan.Exposure = profile.Exposure;
    if (library) {
        // Takes the first candidate, in the library's order, that reaches the score and, if asked,
        // matches the exposure. With scores 35, 45 and 60 and a minimum of 40 it returns the one
        // with 45.
        const auto pick = [&](MasterKind kind, int score, bool exposure,
                              std::optional<double> flats = std::nullopt) -> std::optional<MasterInfo> {
            for (const MasterMatch& m : library->Candidates(kind, profile, flats))
                if (m.Score >= score && (!exposure || m.ExposureMatches)) return m.Master;
            return std::nullopt;
        };
        const auto dark = pick(MasterKind::Dark, 40, true);
        const auto flat = pick(MasterKind::Flat, 50, false);
        // The flat has to be picked before this: a dark flat is matched to the flat's exposure,
        // not to that of the lights.
        const auto darkFlat = pick(MasterKind::DarkFlat, 40, true, flat ? flat->Exposure : std::nullopt);
        const auto bias = pick(MasterKind::Bias, 40, false);
        const auto path = [](const std::optional<MasterInfo>& m) {
            return m ? std::optional<std::string>(m->Path) : std::nullopt;
        };
        plan.Dark = path(dark);
        plan.Flat = path(flat);
        plan.DarkFlat = path(darkFlat);
        plan.Bias = path(bias);
    }
    // The nights of a group were taken with their own flats and darks: each frame gets its night's.
    if (session->IsAllNights && session->NightCount > 1) {
        // One entry per row, in row order, so that the masters that come back can be matched to
        // the frames. A row whose session is gone gets an empty night key.
        std::vector<NightFrame> perNight;
        perNight.reserve(rows.size());
        for (const auto& row : rows) {
            const auto own = row->Session();
            perNight.push_back({own ? own->Key : std::string(), LightProfile::From(row->Result())});
        }
        plan.PerFrame = MastersPerNight(library, nights, perNight, profile.Exposure);
    }
    plan.Destination = store.TemporaryPathFor(plan.Key);
    return plan;
}

void WriteColourFits(const ColourPicture& picture, const std::filesystem::path& path,
                     const std::optional<std::string>& anchorStackPath) {
    using engine::stacking::FitsWriter;
    const std::string name(ColourCombine::Name(picture.Palette));
    std::vector<FitsWriter::CardValue> cards = {
        {"IMAGETYP", "Master Light"},
        {"SOFTWARE", "Orvella"},
        {"OBJECT", picture.Target},
        {"FILTER", name},
        {"NCOMBINE", std::to_string(picture.Frames)},
        {"COMMENT", name + ": linear red, green and blue, channels balanced to one sky level"},
    };
    std::error_code error;
    // The overload with an error code answers false instead of throwing. Without a readable anchor
    // stack the picture is still written, just without the copied cards.
    if (anchorStackPath && std::filesystem::exists(*anchorStackPath, error)) {
        try {
            const engine::FitsImage header = engine::FitsReader::ReadHeaderOnly(*anchorStackPath);
            // The sky position cards are copied unchanged, so they hold only for a picture on the
            // same pixel grid as the anchor stack. Missing and blank values are left out.
            for (const char* key : {"DATE-OBS", "INSTRUME", "TELESCOP", "FOCALLEN", "XPIXSZ", "YPIXSZ", "EXPTIME",
                                    "CRVAL1", "CRVAL2", "CRPIX1", "CRPIX2", "CD1_1", "CD1_2", "CD2_1", "CD2_2",
                                    "PC1_1", "PC1_2", "PC2_1", "PC2_2", "CDELT1", "CDELT2", "CROTA2", "CTYPE1",
                                    "CTYPE2"})
                if (const std::string* value = header.Header.Find(key); value && !core::Trim(*value).empty())
                    cards.emplace_back(key, *value);
        } catch (const engine::IoError&) {
        } catch (const engine::InvalidDataError&) {
        } catch (const engine::NotSupportedError&) {
        }
    }
    FitsWriter::WritePlanes(path, picture.Linear, picture.Image.Width, picture.Image.Height, cards);
}

std::string ColourStoreKeyOf(const ColourPicture& picture) {
    return ColourStoreKey(picture.Target, picture.Palette, picture.AllFrames);
}

// Answers false when the folder or the file cannot be written; other exceptions reach the caller.
bool SaveColourToStore(StackStore& store, const ColourPicture& picture, const std::optional<std::string>& anchorStackPath) {
    const std::string key = ColourStoreKeyOf(picture);
    const std::filesystem::path path = store.TemporaryPathFor(key);
    try {
        std::filesystem::create_directories(path.parent_path());
        // The writer goes through "<path>.part" itself and leaves no part file behind on failure.
        WriteColourFits(picture, path, anchorStackPath);
    } catch (const engine::IoError&) {
        return false;
    } catch (const std::filesystem::filesystem_error&) {
        return false;
    }
    // Comes after the write, so that a failed write leaves no entry in the store for this picture.
    store.Put({key, path.string(), false, picture.Frames, picture.Caption, DateTime::LocalNow()});
    return true;
}

void ApplyChosenMasters(ColourStackPlan& plan, const ChosenMasters& chosen) {
    const auto take = [](std::optional<std::string>& slot, const std::optional<ChosenMaster>& pick) {
        // An absent pick keeps the planned master, while a pick without a path clears the slot:
        // "None" removes a dark the library had found.
        if (pick) slot = pick->Path;
    };
    take(plan.Dark, chosen.Dark);
    take(plan.Flat, chosen.Flat);
    take(plan.Bias, chosen.Bias);
    take(plan.DarkFlat, chosen.DarkFlat);
    // The choice goes into every night's set too, since ColourStackInputsOf ignores the plan's own
    // four paths once PerFrame is there.
    if (plan.PerFrame)
        for (MasterSet& set : *plan.PerFrame) {
            take(set.Dark, chosen.Dark);
            take(set.Flat, chosen.Flat);
            take(set.Bias, chosen.Bias);
            take(set.DarkFlat, chosen.DarkFlat);
        }
}

ColourStackInputs ColourStackInputsOf(const ColourStackPlan& plan, bool reject, bool useGpu, bool fullResolution) {
    ColourStackInputs inputs;
    inputs.Options = TemporaryFolder::ForStacking(engine::stacking::StackOptions{});
    if (plan.PerFrame) {
        inputs.Options.FrameMasters = LoadMasterSets(*plan.PerFrame);
    } else if (plan.Dark || plan.Bias || plan.Flat || plan.DarkFlat) {
        const auto pathOf = [](const std::optional<std::string>& p) {
            return p ? std::filesystem::path(*p) : std::filesystem::path();
        };
        // Load takes the bias before the flat, unlike the plan's own order, and the compiler would
        // not notice a swap because both are paths. An empty path stands for a master the plan
        // does not have.
        inputs.Masters = engine::stacking::CalibrationMasters::Load(pathOf(plan.Dark), pathOf(plan.Bias),
                                                                    pathOf(plan.Flat), plan.Exposure,
                                                                    pathOf(plan.DarkFlat));
    }
    inputs.Options.ReferenceIndex = plan.Reference;
    inputs.Options.LightExposure = plan.Exposure;
    inputs.Options.RejectOutliers = reject;
    inputs.Options.UseGpu = useGpu;
    inputs.Options.FullResolution = fullResolution;
    inputs.Options.PreviewSize = 2400;
    // Paths and Frames keep the plan's order, which ReferenceIndex and the masters per frame count
    // on.
    for (const auto& f : plan.Frames) {
        inputs.Paths.emplace_back(f->Path);
        inputs.Frames.push_back(*f);
    }
    return inputs;
}

}  // namespace halvora::app
