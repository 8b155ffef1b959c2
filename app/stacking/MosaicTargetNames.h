#pragma once
// Name rules that bring target names of one sky object together: a mosaic panel's base name, the
// other targets of a scan that look like the same object, the key targets and projects are
// matched by, and the store key of a stack that may be capped to a number of frames.
#include <string>
#include <string_view>
#include <vector>

namespace halvora::app {

// "M31_2", "M31_1-3", "M31 Panel 2", "M31 pan 2", "M31 1-2" → "M31"; anything else trimmed.
std::string BaseMosaicTargetName(std::string_view name);
// The names (trimmed, each once ignoring case, first spelling kept) whose letters and digits
// contain, or lie inside, those of `target` (both at least 3 characters long), without the
// target itself; sorted ignoring case. `names`: the scan's targets with usable frames, in order.
std::vector<std::string> TargetsToJoin(std::string_view target, const std::vector<std::string>& names);
// The letters and digits of the name, upper-cased.
std::string TargetKey(std::string_view name);
// The store key of a session's stack of `set` capped to `cap` frames: the matched set's key when
// the cap (above 1) is below the set's `frames`, else the set's own.
std::string CappedStackKey(const std::string& stackKey, int set, int frames, int cap);

}  // namespace halvora::app
