/*
 * Walks a polyline once, carrying the length left in the current dash or gap across corners, and
 * cuts a point wherever that length runs out inside a segment.
 */
#include "shell/Dashes.h"

#include <cmath>

namespace halvora::app {

std::vector<QPolygonF> Dashes(const QPolygonF& run, double on, double off, double offset) {
    std::vector<QPolygonF> dashes;
    if (run.size() < 2 || !(on > 0) || !(off >= 0)) return dashes;
    const double period = on + off;
    // The second fmod lifts a negative offset into the period: with on 4, off 2 and offset -1, at
    // is 5, inside the gap, with 1 left.
    const double at = std::fmod(std::fmod(offset, period) + period, period);
    bool dash = at < on;
    double left = dash ? on - at : period - at;
    if (dash) dashes.push_back(QPolygonF{run.front()});
    for (qsizetype i = 1; i < run.size(); ++i) {
        const QPointF a = run[i - 1], d = run[i] - a;
        const double length = std::hypot(d.x(), d.y());
        if (!(length > 0)) continue;
        double t = 0;
        while (length - t > left) {
            t += left;
            const QPointF point = a + d * (t / length);
            if (dash) dashes.back() << point;
            else dashes.push_back(QPolygonF{point});
            dash = !dash;
            left = dash ? on : off;
        }
        left -= length - t;
        if (dash) dashes.back() << run[i];
    }
    return dashes;
}

}  // namespace halvora::app
