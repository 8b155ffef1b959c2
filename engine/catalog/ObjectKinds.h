#pragma once
// Catalogue types as drawing families and readable names.
#include <optional>
#include <string>
#include <string_view>

namespace halvora::engine::catalog {

enum class ObjectFamily : int { Galaxy = 0, Nebula = 1, Planetary = 2, Cluster = 3, Other = 4 };

std::string ToString(ObjectFamily family);

class ObjectKinds {
public:
    static ObjectFamily FamilyOf(const std::optional<std::string>& type);
    static std::string NameOf(const std::optional<std::string>& type);
};

}  // namespace halvora::engine::catalog
