#pragma once
// The engine's embedded data texts, named "Catalog." followed by the file name.
#include <functional>
#include <optional>
#include <string_view>

namespace halvora::engine::catalog {

// The text of a compiled-in resource, or nullopt when there is none of that name.
std::optional<std::string_view> FindEmbeddedResource(std::string_view name);

// How catalogue builds find their texts; tests hand in their own.
using ResourceFinder = std::function<std::optional<std::string_view>(std::string_view name)>;

}  // namespace halvora::engine::catalog
