#pragma once
// The night report of one target: kept against shot frames and time, the lost time by cause, star
// sizes, kept time per filter, the rig, sampling advice, meridian flips, the site and target for
// the timeline, and totals over all nights. Built once from the frame rows and never changed: the
// page, the timeline, the gauges, the share card and the HTML document all read the same object.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <QColor>

#include "measure/FrameResult.h"

namespace halvora::app::report {

// 100 ns steps, so halves of gaps between frames round the same way everywhere.
using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;
using UtcTime = std::chrono::sys_time<Ticks>;

// What the report reads of a frame-table row: the result, the file name, whether the user set the
// verdict by hand, and the verdict fields as the table shows them.
struct ReportRow {
    std::shared_ptr<const engine::FrameResult> Result;
    std::string Name;  // file name with extension
    bool IsManual = false;
    std::string Verdict = "unknown";
    std::vector<std::string> Reasons;
    std::vector<std::string> Warnings;

    // The verdict fields and name taken from the result itself.
    static std::shared_ptr<const ReportRow> Of(std::shared_ptr<const engine::FrameResult> result, bool manual = false);
};
using RowPtr = std::shared_ptr<const ReportRow>;
using NightFunction = std::function<std::string(const ReportRow&)>;

// Listed everywhere in this order.
enum class LossKind { Cloud, BrightSky, Trailing, Soft, LowAltitude, Manual, Other };
inline constexpr int kLossKinds = 7;

class Loss {
public:
    static std::string Label(LossKind kind);
    static QColor Brush(LossKind kind);
    static LossKind Of(const ReportRow& row);
};

struct ReportReason {
    std::string Text;
    QColor Brush;
    bool operator==(const ReportReason&) const = default;
};

struct LegendItem {
    std::string Text;
    QColor Brush;
    bool operator==(const LegendItem&) const = default;
};

struct SparkPoint {
    std::optional<double> Value;
    std::optional<QColor> Brush;
    bool operator==(const SparkPoint&) const = default;
    std::string Describe() const;
};

// One frame of the report, every shown text worked out when the report is built.
struct ReportFrame {
    RowPtr Row;
    std::string Filter;     // "-" when the frame has none
    double Exposure = 0;    // seconds; 0 when missing or unreadable
    UtcTime Start{};

    bool Kept = true;
    QColor Brush;
    std::string VerdictText;
    QColor VerdictBrush;
    std::optional<double> FwhmArcsec;
    std::optional<double> FwhmPx;
    std::string BigValue, StarSize, StarsFound, Altitude, Brightness, Elongation, Halo;
    std::optional<std::string> PierSide;  // "East" or "West"
    std::string Number;
    std::string Title;
    std::vector<ReportReason> Reasons;
    bool HasReasons() const { return !Reasons.empty(); }
    const engine::FrameResult& Result() const { return *Row->Result; }

    // A reason text as a display sentence.
    static std::string Sentence(std::string_view reason);
    // The frame number from a file name ("M31_0042.fits" → "0042").
    static std::string NumberOf(std::string_view fileName);
};

struct FilterKept {
    struct Segment {
        QColor Brush;
        double Seconds = 0;
        bool operator==(const Segment&) const = default;
    };
    std::string Filter;
    std::vector<Segment> Segments;  // kept first, then each cause with lost time
    double ShotSeconds = 0;
    double KeptSeconds = 0;
    double Scale = 0;  // the longest filter's shot time: bars are drawn against it
    std::string KeptText, ShotText;
    QColor FilterBrush;
    bool HasFilterColour = false;
};

struct MeridianFlip {
    std::string From, To;
    UtcTime At{};
};

class SessionReport {
public:
    // Nothing when no row of that night has a result without error and a readable DATE-OBS.
    static std::shared_ptr<const SessionReport> Build(std::string target, std::string night,
                                                      std::span<const RowPtr> rows, const NightFunction& nightOf);

    std::string Target, Night;
    std::vector<ReportFrame> Frames;  // in start order
    std::vector<MeridianFlip> MeridianFlips;
    std::string Rig, Summary;
    std::vector<FilterKept> Filters;
    std::vector<LegendItem> Losses;
    std::vector<LegendItem> RejectKinds;
    std::string AllNights;
    std::string SamplingText;
    bool HasPierSides = false;
    std::chrono::minutes UtcOffset{0};
    std::optional<double> SiteLatitude, SiteLongitude;
    std::optional<double> TargetRa, TargetDec;
    std::optional<double> PixelScale;

    int KeptCount = 0;
    std::string KeptFramesText, KeptShareText, KeptTimeText, ShotTimeText;
    double LostSeconds = 0;
    std::string LostTimeText;
    QColor LostBrush;
    std::string LostCauseText;
    bool HasLosses() const { return !Losses.empty(); }
    std::vector<double> KeptSizes;
    bool HasSizes = false;
    std::string MedianFwhmText, BestFwhmText;
    bool HasSampling = false;
    std::string NightWithYear;
    std::vector<SparkPoint> KeptSpark, FwhmSpark;

    std::string ToText() const;

    static std::string Duration(double seconds);
    static std::string NightLabel(std::string_view night);
    static std::optional<UtcTime> Utc(const ReportRow& row);
    static std::optional<double> Header(const ReportRow& row, std::initializer_list<std::string_view> keys);
    static std::optional<std::string> Text(const ReportRow& row, std::string_view key);
    static std::string RigLine(const ReportRow& row, std::optional<double> pixelScale);
    static std::string Sampling(std::span<const ReportFrame> frames);
    // An ISO date and time as header cards write it; a zone moves it to UTC, none means UTC.
    static std::optional<UtcTime> ParseTime(std::string_view text);
};

}  // namespace halvora::app::report
