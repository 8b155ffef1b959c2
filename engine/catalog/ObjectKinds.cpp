/*
 * Sorts catalogue type texts into drawing families and gives them readable names. Both lookups
 * trim the text and compare it with short type codes, case-sensitively; the family lookup then
 * also searches for words, so spelled-out types work too.
 */
#include "catalog/ObjectKinds.h"

#include <utility>

#include "core/Text.h"

namespace halvora::engine::catalog {

std::string ToString(ObjectFamily family) {
    switch (family) {
        case ObjectFamily::Galaxy: return "Galaxy";
        case ObjectFamily::Nebula: return "Nebula";
        case ObjectFamily::Planetary: return "Planetary";
        case ObjectFamily::Cluster: return "Cluster";
        case ObjectFamily::Other: return "Other";
    }
    // Reached only by values cast from outside the enumeration, which print as their number.
    return std::to_string(static_cast<int>(family));
}

// Exact codes come first because they are too short for a word search. A missing, blank or
// unrecognised type gives Other.
ObjectFamily ObjectKinds::FamilyOf(const std::optional<std::string>& type) {
    if (!type) return ObjectFamily::Other;
    const std::string_view t = core::Trim(*type);
    if (t.empty()) return ObjectFamily::Other;
    for (std::string_view code : {"G", "GPair", "GTrpl", "GGroup"})
        if (t == code) return ObjectFamily::Galaxy;
    if (t == "PN") return ObjectFamily::Planetary;
    for (std::string_view code : {"EmN", "HII", "Neb", "RfN", "SNR", "DrkN", "Cl+N"})
        if (t == code) return ObjectFamily::Nebula;
    for (std::string_view code : {"GCl", "OCl", "*Ass"})
        if (t == code) return ObjectFamily::Cluster;
    const std::string lower = core::ToLowerInvariant(t);
    auto has = [&](std::string_view word) { return lower.find(word) != std::string::npos; };
    // The order decides between texts with several words: "Planetary nebula" also contains
    // "nebula" and must meet "planetary" first, and "Cluster with nebula" counts as a cluster.
    if (has("galaxy")) return ObjectFamily::Galaxy;
    if (has("planetary")) return ObjectFamily::Planetary;
    if (has("cluster") || has("association")) return ObjectFamily::Cluster;
    if (has("nebula") || has("hii") || has("remnant")) return ObjectFamily::Nebula;
    return ObjectFamily::Other;
}

// A text that is not in the table comes back trimmed but otherwise unchanged, so "Open cluster"
// stays as it is, while a missing or blank type reads "Object".
std::string ObjectKinds::NameOf(const std::optional<std::string>& type) {
    if (!type) return "Object";
    const std::string_view t = core::Trim(*type);
    if (t.empty()) return "Object";
    static const std::pair<std::string_view, std::string_view> kNames[] = {
        {"*", "Star"},
        {"**", "Double star"},
        {"*Ass", "Stellar association"},
        {"Cl+N", "Cluster with nebulosity"},
        {"DrkN", "Dark nebula"},
        {"EmN", "Emission nebula"},
        {"G", "Galaxy"},
        {"GCl", "Globular cluster"},
        {"GGroup", "Galaxy group"},
        {"GPair", "Galaxy pair"},
        {"GTrpl", "Galaxy triplet"},
        {"HII", "HII region"},
        {"Neb", "Nebula"},
        {"NonEx", "Not existing"},
        {"Nova", "Nova"},
        {"OCl", "Open cluster"},
        {"Other", "Other object"},
        {"PN", "Planetary nebula"},
        {"RfN", "Reflection nebula"},
        {"SNR", "Supernova remnant"},
    };
    for (const auto& [code, name] : kNames)
        if (t == code) return std::string(name);
    return std::string(t);
}

}  // namespace halvora::engine::catalog
