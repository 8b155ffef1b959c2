#pragma once
// Where the step graph puts everything: each step's depth, the cards that gather steps differing
// only by a filter (Stack Ha, Stack OIII, Stack SII share one card with a chip each), the lanes the
// levels are cut into so the graph fits its area, the card rectangles, the routed edges and the
// lane boxes. Plain C++ over the engine's workflow; the drawn graph turns it into cards and lines.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "workflow/Workflow.h"

namespace halvora::app::GraphLayout {

inline constexpr double kCardWidth = 200;
inline constexpr double kCardHeight = 92;
inline constexpr double kRowStep = 230;    // a card and the 30 between cards side by side
inline constexpr double kLevelStep = 128;  // a card and the 36 between levels
inline constexpr double kLaneGap = 56;
inline constexpr double kMargin = 16;
inline constexpr double kMinimumScale = 0.75;

struct Rect {
    double X = 0, Y = 0, Width = 0, Height = 0;
    double Bottom() const { return Y + Height; }
    double CentreX() const { return X + Width / 2; }
    bool operator==(const Rect&) const = default;
};

struct Point {
    double X = 0, Y = 0;
    bool operator==(const Point&) const = default;
};

// One line of the graph: from one card to another, labelled with the upstream port unless "main".
struct Edge {
    Rect From;
    Rect To;
    std::string Port;
    std::optional<std::array<Point, 6>> Route;  // none: a direct curve
    bool Reference = false;                     // feeds the target's "ref" input
    bool operator==(const Edge&) const = default;
};

struct LaneChoice {
    double Scale = 1;
    int Lanes = 1;
    int LevelsPerLane = 1;
};

// One lane count tried, with the share of its size that fits the area.
struct LaneCandidate {
    int Lanes = 0;
    int LevelsPerLane = 0;
    double Fit = 0;
};

// A title's filter token and the title with "•" in its place.
struct VariantOf {
    std::string Pattern;
    std::string Variant;
};

// One card: the steps it stands for (indexes into the workflow's steps, in step order).
struct Card {
    std::vector<size_t> Members;
    size_t Primary = 0;  // whose title, state and switch the card shows
    bool Selected = false;
    Rect Box;
    std::string Number;  // "4", or "1–3" for a group
    bool Grouped() const { return Members.size() > 1; }
};

struct Layout {
    std::vector<int> Depth;  // per step
    std::vector<int> Lane;   // per step
    std::vector<std::optional<VariantOf>> Variants;  // per step
    std::vector<Card> Cards;
    std::vector<Edge> Edges;
    std::vector<Rect> Lanes;  // empty with one lane
    LaneChoice Choice;
    double Width = 0;
    double Height = 0;
    // The first running step, else the selected one.
    std::string CurrentId;
    // The card holding CurrentId, if any.
    std::optional<size_t> CurrentCard;
};

// n cards side by side: 200 each, 30 between.
double LaneWidth(int n);
// The number of lanes the levels are cut into and the scale the graph is drawn at. groupsPerDepth
// holds the number of cards at each depth. No area (a side ≤ 0): one lane at scale 1.
LaneChoice ChooseLanes(int levels, const std::vector<int>& groupsPerDepth, double availableWidth,
                       double availableHeight, std::vector<LaneCandidate>* tried = nullptr);
// The last whole-word filter token in a title (LRGB, RGB, SII, OIII, Ha, HOO, SHO, L, R, G, B).
std::optional<VariantOf> Variant(const std::string& title);
// The control offset of a direct curve from start to end: half the drop, never under 14.
double CurveOffset(Point start, Point end);
// Lays the workflow out for an area (0 × 0 when it is not known yet).
Layout Arrange(const engine::workflow::Workflow& workflow, const std::string& selectedId, double availableWidth,
               double availableHeight);

}  // namespace halvora::app::GraphLayout
