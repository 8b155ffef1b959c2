#pragma once
// Catalogue designations in the spellings observers give folders and OBJECT cards ("ngc0891",
// "Messier 31", "sh2-129") rewritten in one canonical form (NGC 891, M31, Sh2-129).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvora::app::sync {

class BatchTargetNames {
public:
    struct Catalog {
        std::string Prefix;     // lower case, matched against the name without separators
        std::string Canonical;  // the catalogue's name in the designation
        std::string Separator;  // between Canonical and the number: "", " " or "-"
        bool operator==(const Catalog&) const = default;
    };

    // The designation, or nullopt.
    static std::optional<std::string> AsCatalogueDesignation(std::string_view name);
    // The catalogues in search order: longer prefixes before the shorter ones they begin with.
    static const std::vector<Catalog>& Catalogs();

    // The name without spaces, tabs, '-', '.' and '_'.
    static std::string StripSeparators(std::string_view name);
    // A bare panel label: "Panel 2", "pane_1-2", "PAN3".
    static bool IsPanelLabel(std::string_view text);

private:
    static bool IsJunkDesignationTail(std::string_view tail);
    static bool IsFrameOrProcessingToken(std::string_view word);
    static bool AllowsDesignationTail(std::string_view name, std::string_view designation);
};

}  // namespace halvora::app::sync
