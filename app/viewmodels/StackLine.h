#pragma once
// One stored stack as the lists of stacks name it: its frame count and set, when it was made, and a
// warning when too few frames went in to take satellite trails out.
#include <QString>

namespace halvora::app {

struct StackEntry;

QString StackLine(const StackEntry& entry);

}  // namespace halvora::app
