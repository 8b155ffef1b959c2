/*
 * Turns the picks of the masters window into records and merges the rows into one map by role
 * letter.
 */
#include "app/stacking/ChosenMasters.h"

namespace halvora::app {

std::optional<ChosenMaster> ChosenOf(const std::optional<MasterPick>& pick) {
    if (!pick || pick->Automatic) return std::nullopt;
    return ChosenMaster{pick->Path};
}

std::optional<ChosenMasters> ChosenFrom(const std::optional<MasterPick>& dark, const std::optional<MasterPick>& flat,
                                        const std::optional<MasterPick>& bias,
                                        const std::optional<MasterPick>& darkFlat) {
    ChosenMasters chosen{ChosenOf(dark), ChosenOf(flat), ChosenOf(bias), ChosenOf(darkFlat)};
    if (!chosen.Dark && !chosen.Flat && !chosen.Bias && !chosen.DarkFlat) return std::nullopt;
    return chosen;
}

std::variant<MastersByRole, std::string> CollectChosenMasters(const std::vector<MastersRowChoice>& rows) {
    MastersByRole map;
    std::map<char, const MastersRowChoice*> first;
    for (const MastersRowChoice& row : rows) {
        // Automatic rows add nothing to the map, so `first` remembers them too. Without it, an
        // automatic row followed by one with a chosen dark under the same letter would pass as
        // agreeing. Its pointers go into `rows`, which outlives it.
        const auto [seen, isNew] = first.emplace(row.Role, &row);
        if (!isNew) {
            if (seen->second->Chosen != row.Chosen)
                return "\"" + seen->second->Name + "\" and \"" + row.Name +
                       "\" are stacked as one kind of stack but with different masters: choose the same masters "
                       "for both.";
            continue;
        }
        if (row.Chosen) map.emplace(row.Role, *row.Chosen);
    }
    return map;
}

}  // namespace halvora::app
