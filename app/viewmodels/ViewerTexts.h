#pragma once
// The frame viewer's rules and texts that need no view model: the render signature that marks
// cached pictures stale, the best frame of a session, the region and star-profile captions, the
// histogram's captions, the header pane's lines and filter, and the slider defaults.
#include <memory>
#include <optional>
#include <vector>

#include <QString>

#include "frames/FitsImage.h"
#include "frames/Histogram.h"
#include "measure/FieldMapper.h"
#include "measure/FrameResult.h"

namespace halvora::app {

class FrameRow;
class ScreeningProfile;

// The display stretch of a frame picture: background target, shadow clip, white fraction.
struct StretchSetting {
    double Strength = 0.1;
    double Black = -2.8;
    double White = 1.0;
    bool operator==(const StretchSetting&) const = default;
    // "0.100/-2.80/1.0000".
    QString Text() const;
};

struct RenderOptions {
    bool Whiskers = false;
    bool ProfileStars = false;
    double Threshold = 0.15;
    int MaxWidth = 2400;
    StretchSetting Stretch;
};

// One line of the header pane.
struct HeaderLine {
    QString Keyword, Value, Comment;
    bool HasComment() const { return !Comment.isEmpty(); }
    bool HasValue() const { return !Value.isEmpty(); }
    // The card as one line: a card without keyword and value shows its comment.
    QString Text() const;
    static HeaderLine Of(const engine::HeaderCard& card);
};
using HeaderLines = std::vector<std::shared_ptr<const HeaderLine>>;

struct ViewerTexts {
    // "True|False|0.150|False|0.100/-2.80/1.0000": overlays, trail threshold, full resolution, stretch.
    static QString RenderSignature(bool whiskers, bool profileStars, double threshold, bool fullResolution,
                                   const StretchSetting& stretch);

    // The best-measured good light frame of the row's session other than the row itself: the same
    // pier side preferred, then the most stars, then the darker sky, then path order.
    static std::shared_ptr<FrameRow> BestInSession(const FrameRow& row,
                                                   const std::vector<std::shared_ptr<FrameRow>>& allRows);

    // "2.4″ · 12%", "3.1 px · 8%", or "no stars".
    static QString RegionLabel(const engine::RegionProfile& region, bool hasScale, double scale);
    // The star-profile caption: "Mean of 40 stars - round." and the smear note.
    static QString DescribeElongation(const engine::FrameResult& result, int starsUsed);
    // A streak, smear or tail of the frame's stars, judged with the rules' own defaults; empty, or
    // a text that starts with a space.
    static QString SmearNote(const engine::FrameResult& result);

    // Histogram panel.
    static QString HistogramCaption(const engine::HistogramData* histogram);
    static QString HistogramRangeText(const engine::HistogramData* histogram);

    // Header pane: the lines whose keyword, value or comment hold the trimmed filter (any letter
    // case); every line for a blank filter.
    static HeaderLines FilterHeader(const HeaderLines& lines, const QString& filter);
    static QString HeaderCountText(int shown, int all, const QString& filter);
    static QString HeaderText(const HeaderLines& shown);

    // The slider defaults by property name (exact letter case); none for other names. The
    // screening ones come from `balanced`, or from a new profile when it is none.
    static std::optional<double> DefaultOf(const QString& name, const ScreeningProfile* balanced);
};

}  // namespace halvora::app
