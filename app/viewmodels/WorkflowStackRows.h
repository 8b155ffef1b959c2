#pragma once
// The stacks a target's workflows still have to make, one row each for the workflow masters window:
// per role letter, then the colour camera's broadband, Ha+OIII and SII+OIII frames. A row appears
// when its stack is missing (or everything is to be stacked again), or when a colour camera's
// filter still needs its type. Also the texts of the rows' automatic master choices and of the
// window's master searches.
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "viewmodels/WorkflowSources.h"

namespace halvora::app {

class FrameRow;

struct WorkflowStackRow {
    char Role = 'L';
    std::string Name;
    std::string Detail;
    bool HasTypeChoice = false;
    int TypeIndex = 0;  // 0 broadband, 1 Ha+OIII, 2 SII+OIII
    bool NeedsType = false;
    std::vector<std::pair<std::string, std::string>> TargetFilters;  // (base target, filter)
    std::string Key;                                                 // the remembered frame set's key
    int GoodCount = 0;
    int AllCount = 0;
    int FrameSetIndex = 0;
    bool HasNights = false;
    std::vector<std::shared_ptr<FrameRow>> Frames;  // good and rejected
};

// `rememberedSet` gives the frame set the settings hold for a key, if any.
std::vector<WorkflowStackRow> WorkflowStackRowsOf(const WorkflowSources& sources, StackStore& store, bool restack,
                                                  const FilterTypeRules& rules,
                                                  const std::function<std::optional<int>(const std::string&)>& rememberedSet);

// The automatic choice's text from each night's master of one kind (none: that night has none).
std::string AutomaticMasterText(const std::vector<std::optional<std::string>>& nightly);
// "Found 3 masters near the lights."; empty for none.
std::string FoundMastersText(int found);
// The answer to adding masters: counts per kind (dark, flat, dark flat, bias), from a folder or
// from files.
std::string AddedMastersText(const std::array<int, 4>& byKind, const std::optional<std::string>& folder,
                             int lookedAt);

}  // namespace halvora::app
