#pragma once
#include <string>

namespace halvora::engine::core {

// 12 lower-case hex digits from a cryptographic random source: names of temporary folders and
// other per-operation identifiers.
std::string NewId12();

}  // namespace halvora::engine::core
