#pragma once

#include <QPainter>
#include <QPen>

#include <vector>

namespace orvella::framing {

struct DashPoint
{
    double x = 0;
    double y = 0;
    bool operator==(const DashPoint&) const = default;
};

using DashRun = std::vector<DashPoint>;

// Cuts a polyline (closed: back to its first point) into the drawn runs of a dash pattern whose
// intervals (drawn, skipped, drawn, …) and phase are in pixels. QPen measures dashes in pen widths
// and treats thin pens differently, so marks that must keep their dash length at any line width
// are cut here and stroked solid. A pattern with an odd count repeats once to pair up, as usual;
// a pattern with no positive length gives the whole line as one run.
std::vector<DashRun> DashRuns(const std::vector<DashPoint>& points, bool closed,
                              const std::vector<double>& intervals, double phase = 0);

// Strokes the runs of a dashed polyline with the pen as a solid line.
void StrokeDashed(QPainter& painter, const QPen& pen, const std::vector<DashPoint>& points, bool closed,
                  const std::vector<double>& intervals, double phase = 0);

} // namespace orvella::framing
