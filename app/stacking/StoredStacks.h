#pragma once
// Names and keys of the stacks a session can have: the five frame sets (good, all, rejected,
// chosen, matched) with their texts and suffixes, the key a stack is stored under in the stack
// store, and what a stored entry tells about itself (target, filter, night, set, colour).
//
// A session's stack key is its session key, U+001F and the folder of its first frame (a group
// of joined nights uses its own key). A stored stack's key is that key plus the set's suffix,
// which starts with U+001E. Session keys separate their own parts with U+001F, never '|'.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/SettingsJson.h"
#include "stores/StackStore.h"

namespace halvora::app {

struct SessionGroup;

// One frame set of a stack. Tabs and badges exist for sets 0 to 3 only: a matched stack (4) is
// stored and shown as a chosen one.
struct StackSet {
    int Number = 0;
    const char* Choice;     // the dialog's choice
    const char* Display;    // "Good frames"
    const char* InTexts;    // "good frames"
    const char* KeySuffix;  // "" or U+001E + word
    const char* FileSuffix; // "" or "_all", …
    const char* Tab;        // "Good", nullptr for set 4
    const char* Badge;      // "GOOD FRAMES", nullptr for set 4
    const char* StatsTitle; // the statistics table's heading, every set
    const char* BarLabel;   // the label of the set's bar, every set
    uint32_t Accent;        // RGB of the set's colour (before the night mode), every set
};

namespace StackSets {
inline constexpr int kGood = 0, kAll = 1, kRejected = 2, kChosen = 3, kMatched = 4, kCount = 5, kTabs = 4;
// The set's row; a number out of range is clamped into 0..4.
const StackSet& Of(int set);
}  // namespace StackSets

inline constexpr char kKeyPart = '\x1F';    // between the parts of a key
inline constexpr char kSetSuffix = '\x1E';  // starts a set's key suffix

// The key of a session's stacks (without set suffix).
std::string StackKey(const SessionGroup& session);
// The stored key of a session's stack of `set`.
std::string StackKeyOf(const SessionGroup& session, int set);
// The first set from 1 to 4 whose suffix the key ends with; 0 when none does.
int SetOfKey(std::string_view key);
// The key without the set suffix it ends with.
std::string WithoutSetSuffix(std::string_view key);

// What a stored stack is of, from its file's header, else from its key.
struct StackEntryFacts {
    std::string Target;
    std::string Filter;
    std::string Night;
    int Set = 0;
    bool IsColour = false;
    bool operator==(const StackEntryFacts&) const = default;
};
// OBJECT, FILTER and the date of DATE-OBS of the entry's file; when the file names neither
// target nor filter, the target, filter and night come from the U+001F parts of the key (the
// session key "target␟filter␟night", or "color␟target␟filter" for a colour picture), and failing
// that the file's name stands for the target.
StackEntryFacts ParseStackEntry(const StackEntry& entry);

// How many temporary stacks are remembered: 12 when the setting is 0 or less, at most 50.
int KeptRecentStacks(int setting);
inline constexpr int kKeptRecentStackChoices[] = {4, 8, 12, 20, 30};
// How many recent entries to ask the store for to show `kept` cards (some files may be gone).
inline int RecentEntriesToAsk(int kept) { return kept * 3 > 24 ? kept * 3 : 24; }

// Changes whenever a stack is made again under the same key: path, creation ticks, frames.
std::string FileVersion(const StackEntry& entry);

// Whether a stored stack still stands for a frame set that now holds `frames` frames, capped at
// `cap` (0: no cap): it must hold as many frames as stacking them now would use, so a frame
// rejected or approved since it was made makes it again.
bool HoldsFramesOf(const StackEntry& entry, int frames, int cap);

// The newest stored stack of any of the session's five sets, or none.
std::optional<StackEntry> EntryOf(StackStore* store, const SessionGroup& session);
// The stored stack of the first set among 0 .. count − 1 that exists: the frame the others of the
// session are lined up on.
std::optional<StackEntry> AnchorOf(StackStore* store, const SessionGroup& session, int count);

// The files of every stored stack (whose file exists) under a key other than `key`: a kept
// stack must not take one of them over (see KeptStackPath).
std::set<std::string> PathsOfOtherStacks(StackStore& store, const std::string& key);

// A group standing for several nights of one target and filter: sessions ordered by night then
// key; one session comes back as it is. Its key is "all" + U+001F + the session keys.
std::shared_ptr<SessionGroup> AllNights(std::vector<std::shared_ptr<SessionGroup>> sessions);

}  // namespace halvora::app
