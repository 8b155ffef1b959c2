#pragma once
// Verdicts the user gave by hand, by file path. They are laid over every automatic verdict pass, so
// they survive re-judging and rescans for as long as the program runs; they are never saved.
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "measure/FrameResult.h"

namespace halvora::app {

using ManualVerdictMap = std::unordered_map<std::string, std::string>;

// Marks the result with its stored verdict ("good" or "bad") when it is a readable light frame that
// has one; true when it did. The automatic reasons of an approved frame become one warning.
bool LayManualVerdict(engine::FrameResult& result, const ManualVerdictMap& manual);

}  // namespace halvora::app
