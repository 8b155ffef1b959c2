#pragma once
// Counts in the texts users read: grouped digits in the user's culture ("N0"), and the plural "s".
#include <QString>

#include "core/NumberFormat.h"

namespace halvora::app {

inline QString N0(double value) { return QString::fromStdString(engine::core::NumberFormat::Format(value, "N0")); }
inline QString Plural(int n) { return n == 1 ? QString() : QStringLiteral("s"); }

}  // namespace halvora::app
