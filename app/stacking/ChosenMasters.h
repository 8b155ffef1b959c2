#pragma once
// The calibration masters the user chose for the stacks a workflow makes, carried from the masters
// window to the stack planning. Per kind of master there are three states, told apart by two
// levels of absence: no ChosenMaster is automatic (the planning keeps what it finds), a
// ChosenMaster without a path is "None" (no master of that kind), and one with a path is that
// file. A row left all automatic gives no record at all.
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace halvora::app {

struct ChosenMaster {
    std::optional<std::string> Path;

    bool operator==(const ChosenMaster&) const = default;
};

struct ChosenMasters {
    std::optional<ChosenMaster> Dark;
    std::optional<ChosenMaster> Flat;
    std::optional<ChosenMaster> Bias;
    std::optional<ChosenMaster> DarkFlat;

    bool operator==(const ChosenMasters&) const = default;
};

// One selected entry of a master list: the automatic entry, "None" (no path) or a file.
struct MasterPick {
    bool Automatic = false;
    std::optional<std::string> Path;
};

// No entry or the automatic entry gives no ChosenMaster; any other entry gives one with its path.
std::optional<ChosenMaster> ChosenOf(const std::optional<MasterPick>& pick);

// The record of one row's four picks, or none when all four are automatic.
std::optional<ChosenMasters> ChosenFrom(const std::optional<MasterPick>& dark, const std::optional<MasterPick>& flat,
                                        const std::optional<MasterPick>& bias,
                                        const std::optional<MasterPick>& darkFlat);

// What one row of the masters window gives: its stack's name, the role letter its stack is
// planned under, and its choice.
struct MastersRowChoice {
    std::string Name;
    char Role = 0;
    std::optional<ChosenMasters> Chosen;
};

using MastersByRole = std::map<char, ChosenMasters>;

// The map the stack planning looks up by role letter, rows taken in the order shown. Two rows
// planned under the same letter share one entry, so when their choices differ (one of them
// automatic included) no map is made: the answer is a sentence naming both rows.
std::variant<MastersByRole, std::string> CollectChosenMasters(const std::vector<MastersRowChoice>& rows);

}  // namespace halvora::app

template <>
struct std::hash<halvora::app::ChosenMaster> {
    size_t operator()(const halvora::app::ChosenMaster& m) const noexcept {
        return m.Path ? std::hash<std::string>{}(*m.Path) : 0x9e3779b97f4a7c15ull;
    }
};

template <>
struct std::hash<halvora::app::ChosenMasters> {
    size_t operator()(const halvora::app::ChosenMasters& m) const noexcept {
        size_t h = 17;
        for (const auto* field : {&m.Dark, &m.Flat, &m.Bias, &m.DarkFlat})
            h = h * 31 + (*field ? std::hash<halvora::app::ChosenMaster>{}(**field) : 0);
        return h;
    }
};
