#pragma once
// Stack files of one filter each combined into a colour picture: what each file holds (role,
// filter, target, size), and the combination that lines every stack up on the palette's anchor
// stack by its stars and resamples it onto the anchor's pixels first.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "frames/HeaderMap.h"
#include "solve/PlateSolution.h"
#include "engine/stacking/colour/ColourCombine.h"

namespace halvora::engine::stacking {

struct StackFile {
    std::filesystem::path Path;
    std::optional<char> Role;
    std::string Filter;
    std::string Target;
    int32_t Width = 0;
    int32_t Height = 0;
    bool IsColour = false;
    bool operator==(const StackFile&) const = default;
};

struct StackFilesResult {
    ColourCombineResult Combined;
    int32_t Width = 0;
    int32_t Height = 0;
    std::string Target;
    std::string Note;
    std::optional<solve::PlateSolution> Plate;
    bool operator==(const StackFilesResult&) const = default;
};

class StackFiles {
public:
    using Status = std::function<void(const std::string&)>;
    // Makes the catalogue colour calibration for the anchor stack's header; may give none.
    using CatalogueFactory = std::function<std::unique_ptr<CatalogueColour>(const HeaderMap& anchorHeader)>;

    static StackFile Describe(const std::filesystem::path& path);
    // The filter's role, else the role of the last piece of the file name that has one.
    static std::optional<char> RoleOf(const std::string& filter, const std::filesystem::path& path);
    static StackFilesResult Combine(ColourPalette palette, const std::map<char, std::filesystem::path>& files,
                                    const Status& status, std::stop_token cancellation,
                                    const CatalogueFactory& catalogue = {});
    static std::string RoleName(char role);
};

}  // namespace halvora::engine::stacking
