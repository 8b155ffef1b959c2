#include "app/stacking/StoredStacks.h"

#include <algorithm>
#include <filesystem>

#include "core/Error.h"
#include "core/Text.h"
#include "frames/FitsReader.h"
#include "screening/FrameRow.h"
#include "screening/Sessions.h"

namespace halvora::app {

namespace {

std::string Trim(std::string_view text) { return std::string(engine::core::Trim(text)); }

constexpr StackSet kSets[StackSets::kCount] = {
    {0, "Good frames (default)", "Good frames", "good frames", "", "", "Good", "GOOD FRAMES", "GOOD FRAMES", "Good",
     0x50B93F},
    {1, "All frames, rejected ones too", "All frames", "all frames", "\x1E" "all", "_all", "All", "ALL FRAMES",
     "ALL FRAMES", "All", 0x41B3E3},
    {2, "Rejected frames only", "Rejected frames", "rejected frames", "\x1E" "bad", "_rejected", "Rejected",
     "REJECTED ONLY", "REJECTED ONLY", "Rejected", 0x4951F8},
    {3, "The frames selected in the list", "Chosen frames", "chosen frames", "\x1E" "chosen", "_chosen", "Chosen",
     "CHOSEN FRAMES", "CHOSEN FRAMES", "Chosen", 0xFF8D4C},
    // Stored and measured like the others, so its statistics and bars need a title, label and colour of their own.
    {4, "All frames of the selected frame's filter and target in this folder", "Matched frames", "matched frames",
     "\x1E" "matched", "_matched", nullptr, nullptr, "MATCHED FRAMES", "Matched", 0xA48BE6},
};

std::vector<std::string> SplitKeepingEmpty(std::string_view text, char at) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t i = text.find(at, start);
        parts.emplace_back(text.substr(start, i == std::string_view::npos ? std::string_view::npos : i - start));
        if (i == std::string_view::npos) break;
        start = i + 1;
    }
    return parts;
}

}  // namespace

const StackSet& StackSets::Of(int set) { return kSets[std::clamp(set, 0, kCount - 1)]; }

std::string StackKey(const SessionGroup& session) {
    if (session.IsAllNights) return session.Key;
    std::string folder;
    if (!session.Frames.empty() && session.Frames.front())
        folder = std::filesystem::path(session.Frames.front()->Result().Path).parent_path().string();
    return session.Key + kKeyPart + folder;
}

std::string StackKeyOf(const SessionGroup& session, int set) {
    return StackKey(session) + StackSets::Of(set).KeySuffix;
}

int SetOfKey(std::string_view key) {
    for (int set = 1; set < StackSets::kCount; ++set)
        if (key.ends_with(kSets[set].KeySuffix)) return set;
    return 0;
}

std::string WithoutSetSuffix(std::string_view key) {
    const int set = SetOfKey(key);
    return std::string(key.substr(0, key.size() - std::string_view(kSets[set].KeySuffix).size()));
}

StackEntryFacts ParseStackEntry(const StackEntry& entry) {
    StackEntryFacts facts;
    facts.Set = SetOfKey(entry.Key);
    const std::string key = WithoutSetSuffix(entry.Key);
    facts.IsColour = key.starts_with(std::string("color") + kKeyPart);
    try {
        const engine::FitsImage image = engine::FitsReader::ReadHeaderOnly(entry.Path);
        const engine::HeaderMap& header = image.Header;
        facts.Target = Trim(header.ValueOr("OBJECT"));
        facts.Filter = Trim(header.ValueOr("FILTER"));
        const std::string date = Trim(header.ValueOr("DATE-OBS"));
        if (date.size() > 9) facts.Night = date.substr(0, 10);
        const auto number = [&](std::string_view name, int fallback) {
            try {
                const std::string* v = header.Find(name);
                return v ? std::stoi(Trim(*v)) : fallback;
            } catch (const std::exception&) {
                return fallback;
            }
        };
        facts.IsColour = facts.IsColour || (number("NAXIS", 2) > 2 && number("NAXIS3", 1) == 3);
    } catch (const engine::IoError&) {
    } catch (const engine::InvalidDataError&) {
    } catch (const engine::NotSupportedError&) {
    }
    if (!facts.Target.empty() || !facts.Filter.empty()) return facts;

    // Keys hold their parts between U+001F: a session key is camera, target, filter, exposure,
    // night (a stack key then adds the folder); a joined group's is "all" and its sessions' keys;
    // a colour picture's is "color", target, filter.
    const std::vector<std::string> parts = SplitKeepingEmpty(key, kKeyPart);
    if (facts.IsColour && parts.size() >= 3 && parts[0] == "color") {
        facts.Target = parts[1];
        facts.Filter = parts[2];
        facts.Night.clear();
        facts.IsColour = true;
        return facts;
    }
    const size_t first = !parts.empty() && parts[0] == "all" ? 1 : 0;
    if (parts.size() >= first + 5 && !(parts[first + 1].empty() && parts[first + 2].empty())) {
        facts.Target = parts[first + 1];
        facts.Filter = parts[first + 2];
        facts.Night = parts[first + 4];
        return facts;
    }
    facts.Target = std::filesystem::path(entry.Path).stem().string();
    facts.Filter.clear();
    facts.Night.clear();
    return facts;
}

int KeptRecentStacks(int setting) { return setting <= 0 ? 12 : std::min(setting, 50); }

std::string FileVersion(const StackEntry& entry) {
    return entry.Path + "|" + std::to_string(entry.Created.Ticks) + "|" + std::to_string(entry.Frames);
}

bool HoldsFramesOf(const StackEntry& entry, int frames, int cap) {
    return entry.Frames == (cap > 1 && frames > cap ? cap : frames);
}

std::optional<StackEntry> EntryOf(StackStore* store, const SessionGroup& session) {
    if (!store) return std::nullopt;
    std::optional<StackEntry> newest;
    for (int set = 0; set < StackSets::kCount; ++set) {
        auto entry = store->Find(StackKeyOf(session, set));
        if (entry && (!newest || StackStore::ToUnixSeconds(entry->Created) > StackStore::ToUnixSeconds(newest->Created)))
            newest = std::move(entry);
    }
    return newest;
}

std::optional<StackEntry> AnchorOf(StackStore* store, const SessionGroup& session, int count) {
    if (!store) return std::nullopt;
    for (int set = 0; set < std::min(count, StackSets::kCount); ++set)
        if (auto entry = store->Find(StackKeyOf(session, set))) return entry;
    return std::nullopt;
}

std::set<std::string> PathsOfOtherStacks(StackStore& store, const std::string& key) {
    std::set<std::string> paths;
    for (const auto& [other, kept] : store.Existing())
        if (other != key)
            if (auto entry = store.Find(other)) paths.insert(entry->Path);
    return paths;
}

std::shared_ptr<SessionGroup> AllNights(std::vector<std::shared_ptr<SessionGroup>> sessions) {
    std::stable_sort(sessions.begin(), sessions.end(), [](const auto& a, const auto& b) {
        return a->Night != b->Night ? a->Night < b->Night : a->Key < b->Key;
    });
    if (sessions.empty()) return nullptr;
    if (sessions.size() == 1) return sessions.front();
    auto group = std::make_shared<SessionGroup>();
    group->Key = "all";
    for (const auto& s : sessions) group->Key += kKeyPart + s->Key;
    group->Target = sessions.front()->Target;
    group->Filter = sessions.front()->Filter;
    group->Night = std::to_string(sessions.size()) + " nights";
    group->NightCount = int(sessions.size());
    group->IsAllNights = true;
    for (const auto& s : sessions) group->Frames.insert(group->Frames.end(), s->Frames.begin(), s->Frames.end());
    return group;
}

}  // namespace halvora::app
