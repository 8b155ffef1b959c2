#pragma once
// The drawing of the report controls, on any QPainter: the painted items and the share card draw
// through it.
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QSizeF>

#include "SessionReport.h"
#include "TargetPlan.h"
#include "measure/FieldMapper.h"

namespace halvora::app::report {

enum class SparkMode { Bars = 0, Line = 1 };

// A colour at an opacity, through night vision.
QColor Mapped(QRgb rgb, double opacity = 1.0);
// The report controls' typeface at a pixel size and weight.
QFont ReportFont(double size, int weight = 400);

class SamplingGauge {
public:
    static constexpr double kHeight = 150;
    // x of a star size in pixels on a gauge `width` wide.
    static double X(double pixels, double width);
    // Counts per 0.25 px bin (floor(v × 4)).
    static std::vector<std::pair<int, int>> Histogram(std::span<const double> values);
    static void Paint(QPainter& painter, QSizeF size, const SessionReport* report);
};

class SegmentBar {
public:
    static constexpr double kHeight = 16;
    static void Paint(QPainter& painter, QSizeF size, const FilterKept* item);
};

class Sparkline {
public:
    static void Paint(QPainter& painter, QSizeF size, std::span<const SparkPoint> points, SparkMode mode,
                      std::optional<QColor> stroke);
};

class NightRibbon {
public:
    static constexpr double kHeight = 300;
    struct HitBox {
        const ReportFrame* Frame = nullptr;
        QRectF Box;  // where the pointer finds the frame
        QRectF Bar;  // the bar as drawn
    };
    struct Lane {
        int Index = 0;
        int Count = 1;
        bool operator==(const Lane&) const = default;
    };
    // (lane, lanes of its group) for each frame, in the order given.
    static std::vector<Lane> Lanes(std::span<const ReportFrame> frames);
    static double NiceStep(double x);
    static QColor SkyColour(double sunAltitude);
    static double HourAngle(UtcTime t, const SessionReport& report);
    static std::string Local(const SessionReport& report, UtcTime t);
    // The hover text of a frame: filter, exposure and local start time.
    static std::string Describe(const ReportFrame& frame);

    // The sky layer (bands, twilight, altitude) alone, which depends only on the report and size.
    static void PaintSky(QPainter& painter, QSizeF size, const SessionReport& report);
    // The whole ribbon. `sky`, when given, is a picture of PaintSky at this size drawn instead.
    static void Paint(QPainter& painter, QSizeF size, const SessionReport* report, const ReportFrame* selected,
                      std::vector<HitBox>* hits, const QImage* sky = nullptr);
    // The white outline of a selected bar, over a ribbon painted without selection.
    static void PaintSelection(QPainter& painter, const HitBox& hit);
};

// Field zones coloured by star size against the map's median, labelled with the size.
class FwhmMapView {
public:
    static QColor Colour(double ratio);
    // The height for a width: the map's aspect, or 0.66 of the width without a map.
    static double HeightFor(double width, const engine::FwhmMap* map);
    static void Paint(QPainter& painter, QSizeF size, const engine::FwhmMap* map);
};

// One stick (or a dot for round stars) per ninth of the frame: which way its stars stretch.
class FieldSticks {
public:
    static void Paint(QPainter& painter, QSizeF size, const engine::FieldOptics* optics);
};

// The coming year of a plan: each night's hours up in darkness, and what the Moon leaves of them.
class SeasonChart {
public:
    static constexpr double kHeight = 96;
    static void Paint(QPainter& painter, QSizeF size, const TargetPlan* plan);
};

}  // namespace halvora::app::report
