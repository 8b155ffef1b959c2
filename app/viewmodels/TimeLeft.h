#pragma once
// The time a scan still needs, as its status line writes it: "42s", "3m 05s", "1h 07m".
#include <QString>

namespace halvora::app {

QString TimeLeft(double seconds);

}  // namespace halvora::app
