#pragma once
// The stack dialog's choices, without Qt state: which frames of a session (or of joined nights)
// go into a stack of each frame set, the note and summary that say so, and the calibration
// masters of a night (nearest flat, the warnings of a night).
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QString>

#include "stores/MasterRecords.h"

namespace halvora::app {

class FrameRow;
struct SessionGroup;
class MasterLibrary;
class NightMastersStore;
class StackStore;

using Rows = std::vector<std::shared_ptr<FrameRow>>;

// At most this many frames of one session go into a stack; 150 for joined nights.
int StackCap(const SessionGroup& session);

// The frames of sets 0 to 2 by verdict: sharpest first when capped (frames without a FWHM
// last), then ordered by path. `Note` is the bracketed note of the summary, " (the 60 sharpest
// of 70)", or empty.
struct VerdictChoice {
    Rows Frames;
    int GoodTotal = 0, RejectedTotal = 0, KeptGood = 0, KeptRejected = 0;
    std::string Note;
};
VerdictChoice FramesByVerdict(const SessionGroup& session, int set);

// The frames of set 3 (the chosen paths, in their order) or 4 (every frame of the row's filter,
// target and folder among `scan`): light frames without a read error of the row's size; more
// than 60 measured ones are cut to the 60 sharpest. `Note` joins what was left out.
struct ChosenChoice {
    Rows Frames;
    int Eligible = 0;
    std::string Note;
};
ChosenChoice SelectChosenFrames(const FrameRow& row, int set, const Rows& candidates);

// (good, rejected) among the session's scored rows.
std::pair<int, int> VerdictCounts(const SessionGroup& session);
// How many of the five frame sets the store holds a stack of for the session (0 without a store).
int StackCountOf(StackStore* store, const SessionGroup& session);

// The one-line summary of a verdict choice (`label` the session's) or a chosen one.
QString VerdictSummary(int set, const VerdictChoice& choice, const QString& label);
QString ChosenSummary(int set, const ChosenChoice& choice, const FrameRow& row);

// Masters of one night.
inline constexpr int kFlatScore = 50, kOtherScore = 40;
// The usable flat (score ≥ 50) whose date is nearest the lights' (undated counts as infinitely
// far); ties go to the higher score, then keep the candidates' order.
std::optional<MasterMatch> NearestFlat(const std::vector<MasterMatch>& candidates, const LightProfile& lights);

// The masters a night uses, each a path or none.
struct MasterSet {
    std::optional<std::string> Dark, Bias, Flat, DarkFlat;
    std::optional<double> Exposure;
    bool operator==(const MasterSet&) const = default;
};
// Each kind: the user's stored path, none for a stored "" (the user chose no master), else the
// library's automatic choice (nearest flat; the first dark, dark flat or bias that qualifies).
MasterSet NightSet(MasterLibrary* library, NightMastersStore* store, const std::string& night,
                   const LightProfile& lights, std::optional<double> fallbackExposure);
// (warning, short) of a night: a flat more than 3 days away, no flat, no dark or bias.
std::pair<std::string, std::string> NightWarning(MasterLibrary* library, const MasterSet& set,
                                                 const LightProfile& lights);
// The row label of a night: the lights' date less 12 hours as "2 Mar 2024" (frames after
// midnight belong to the evening they started), else the night part of the session's label.
std::string NightLabel(const std::string& sessionNight, const LightProfile& lights);
// "dark", "flat", "dark flat", "bias".
std::string KindName(MasterKind kind);
// What a night's "Find…" in the folder `name` says: the kinds it assigned ("dark, flat from
// lights") with `assigned` set, else why none ("no masters in …", "nothing in … suits this night").
QString NightFindNote(int found, const std::vector<MasterKind>& kinds, const QString& name, bool& assigned);
// A master's short text in the night table: bias "gain 100", dark and dark flat "300 s" /
// "2.5 s", flat "9 Mar 24"; the file name without extension when the value is not known.
std::string ShortOf(MasterKind kind, const MasterInfo* master, const std::string& path);

// The library's entry for a master path among the candidates for the lights; none when unknown.
std::optional<MasterInfo> InfoOf(MasterLibrary* library, MasterKind kind, const LightProfile& lights,
                                 const std::optional<std::string>& path);
// Flats as the night table lists them: usable ones (score ≥ 50) first, then nearest the lights'
// date (undated last); equal keys keep the library's order.
std::vector<MasterMatch> FlatsInOrder(std::vector<MasterMatch> candidates, const LightProfile& lights);
// The master the program picks for a night when the user chose none: the nearest flat, or the
// first dark, dark flat (asked with the flat's exposure) or bias that is good enough.
std::optional<std::string> AutomaticOf(MasterLibrary* library, MasterKind kind, const LightProfile& lights,
                                       std::optional<double> flatExposure);

// "1 of 3 nights need a look (⚠): point at a night for why.", empty when none does.
std::string NightsHint(int needingLook, int nights);

}  // namespace halvora::app
