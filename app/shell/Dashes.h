#pragma once
// Dashed lines cut by the drawing code itself.
#include <vector>

#include <QPolygonF>

namespace halvora::app {

// A run's dashes as lines of their own, `on` long with gaps `off`, starting `offset` into the
// pattern; a dash that reaches a corner goes round it. Stroked solid with the dashed pen's width,
// cap and join, they are its stroke; unlike the painter's dasher, which starts the pattern afresh
// where a device's edge cuts a line, they come out the same however the picture is split.
std::vector<QPolygonF> Dashes(const QPolygonF& run, double on, double off, double offset);

}  // namespace halvora::app
