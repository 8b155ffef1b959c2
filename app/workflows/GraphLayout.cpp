/*
 * Turns a workflow into cards, lane boxes and edge lines for an area of a given size. Arrange
 * drives it: depths come from the step inputs, Variant helps gather steps into groups, and the
 * groups counted at each depth let ChooseLanes pick the lanes. Edges and cards come last because
 * both read the rectangles placed before them. The size sums in ChooseLanes repeat those in
 * Arrange, so the two have to change together.
 */
#include "app/workflows/GraphLayout.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string_view>

namespace halvora::app::GraphLayout {

using namespace engine::workflow;

namespace {

bool IsWordChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Tried in this order at each place, like an alternation: the first that ends on a word edge wins.
constexpr std::array<std::string_view, 11> kTokens{"LRGB", "RGB", "SII", "OIII", "Ha", "HOO", "SHO", "L", "R", "G", "B"};

// What steps must have in common to share a card. The defaulted comparison covers every field, so
// an optional step never joins a required one.
struct GroupKey {
    std::optional<std::string> Tool;
    std::string Pattern;
    int Depth = 0;
    NodeKind Kind = NodeKind::Input;
    bool Optional = false;
    bool operator==(const GroupKey&) const = default;
};

}  // namespace

// Zero cards take the width of one: 0 and 1 give 200, 3 gives 3 * 200 + 2 * 30 = 660.
double LaneWidth(int n) {
    const int cards = std::max(n, 1);
    return cards * kCardWidth + (cards - 1) * 30.0;
}

// Tries lane counts upwards from one and keeps the one whose graph needs the least shrinking. With
// 5 levels of one card in 600 × 500, one lane is 672 high and fits at 0.74; two lanes are 488 by
// 416, fit at 1 and are chosen.
LaneChoice ChooseLanes(int levels, const std::vector<int>& groupsPerDepth, double availableWidth,
                       double availableHeight, std::vector<LaneCandidate>* tried) {
    if (availableWidth <= 0 || availableHeight <= 0) return {1.0, 1, levels};
    LaneChoice best{0, 1, levels};
    double bestFit = 0;
    for (int i = 1; i <= std::min(levels, 6); ++i) {
        const int g = (levels + i - 1) / i;
        // Rounding up can fill fewer lanes than asked: 5 levels over 4 lanes gives g = 2, which
        // fills only 3, a cut already tried.
        if ((levels + g - 1) / g != i) continue;  // the levels do not cut into exactly i lanes
        double width = 32 + (i - 1) * kLaneGap;
        for (int lane = 0; lane < i; ++lane) {
            int widest = 1;
            for (int depth = lane * g; depth < std::min(levels, (lane + 1) * g); ++depth)
                if (depth < int(groupsPerDepth.size())) widest = std::max(widest, groupsPerDepth[size_t(depth)]);
            width += LaneWidth(widest);
        }
        const double height = g * kCardHeight + 68 + (g - 1) * 36.0;
        const double fit = std::min({availableWidth / width, availableHeight / height, 1.0});
        if (tried) tried->push_back({i, g, fit});
        // A further lane has to gain more than 0.02, so nearly equal fits keep the fewer lanes.
        if (fit > bestFit + 0.02) {
            bestFit = fit;
            best.Lanes = i;
            best.LevelsPerLane = g;
        }
        if (fit >= 1) break;
    }
    // The floor can leave the graph larger than the area: a best fit of 0.5 is still drawn at
    // 0.75.
    best.Scale = std::max(bestFit, kMinimumScale);
    return best;
}

// Scans left to right and overwrites last, so the final token wins: "Stack Ha" gives variant "Ha"
// and pattern "Stack •", while "Haze" gives none because a letter follows.
std::optional<VariantOf> Variant(const std::string& title) {
    std::optional<std::pair<size_t, size_t>> last;
    size_t i = 0;
    while (i < title.size()) {
        size_t length = 0;
        if (i == 0 || !IsWordChar(title[i - 1]))
            for (const std::string_view token : kTokens) {
                const size_t end = i + token.size();
                // compare stops at the title's end, so a token that would run past it is unequal
                // and title[end] is not reached.
                if (title.compare(i, token.size(), token) == 0 && (end == title.size() || !IsWordChar(title[end]))) {
                    length = token.size();
                    break;
                }
            }
        if (length == 0) {
            ++i;
            continue;
        }
        last = std::make_pair(i, length);
        i += length;
    }
    if (!last) return std::nullopt;
    VariantOf variant;
    variant.Variant = title.substr(last->first, last->second);
    variant.Pattern = title.substr(0, last->first) + "•" + title.substr(last->first + last->second);
    return variant;
}

double CurveOffset(Point start, Point end) { return std::max((end.Y - start.Y) / 2, 14.0); }

Layout Arrange(const Workflow& workflow, const std::string& selectedId, double availableWidth, double availableHeight) {
    Layout layout;
    const std::vector<WorkNode>& steps = workflow.Nodes;
    const size_t count = steps.size();
    // The keys are views into the steps' Ids, which must stay unchanged while the map is in use.
    // The first of two equal ids wins.
    std::map<std::string_view, size_t> indexOf;
    for (size_t i = 0; i < count; ++i) indexOf.emplace(steps[i].Id, i);
    const auto index = [&](const std::string& id) {
        const auto found = indexOf.find(id);
        return found == indexOf.end() ? size_t(0) : found->second;
    };

    // Depths: every step comes after the steps it takes inputs from.
    layout.Depth.assign(count, 0);
    // One pass is enough only if Nodes lists a step after those it reads from. Inputs at depths 0
    // and 2 put a step at depth 3.
    int deepest = 0;
    for (size_t i = 0; i < count; ++i) {
        int depth = 0;
        for (const auto& [port, edge] : steps[i].Inputs) depth = std::max(depth, 1 + layout.Depth[index(edge.From)]);
        layout.Depth[i] = depth;
        deepest = std::max(deepest, depth);
    }

    // Groups: steps that differ only by their filter token, at one depth, of one kind and tool.
    std::vector<GroupKey> keys;
    // keys and groups grow together, so a position found in keys is also the index in groups; that
    // is why a step without a token still pushes a key.
    std::vector<std::vector<size_t>> groups;
    std::vector<size_t> groupOf(count, 0);
    layout.Variants.resize(count);
    for (size_t i = 0; i < count; ++i) {
        layout.Variants[i] = Variant(steps[i].Title);
        if (layout.Variants[i]) {
            const GroupKey key{steps[i].Tool, layout.Variants[i]->Pattern, layout.Depth[i], steps[i].Kind, steps[i].Optional};
            const auto found = std::find(keys.begin(), keys.end(), key);
            if (found != keys.end()) {
                const size_t g = size_t(found - keys.begin());
                groups[g].push_back(i);
                groupOf[i] = g;
                continue;
            }
            keys.push_back(key);
        } else {
            keys.push_back(GroupKey{std::nullopt, std::string(), -1, steps[i].Kind, false});  // a depth no step has
        }
        groupOf[i] = groups.size();
        groups.push_back({i});
    }

    // Rows within a depth, in the order the groups were started.
    const int levels = deepest + 1;
    std::vector<int> groupsAtDepth(size_t(levels), 0);
    std::vector<int> rowOf(groups.size(), 0);
    for (size_t g = 0; g < groups.size(); ++g) rowOf[g] = groupsAtDepth[size_t(layout.Depth[groups[g].front()])]++;

    // Lanes.
    layout.Choice = ChooseLanes(levels, groupsAtDepth, availableWidth, availableHeight);
    const int perLane = std::max(layout.Choice.LevelsPerLane, 1);
    const int lanes = layout.Choice.Lanes;
    layout.Lane.resize(count);
    std::vector<int> widthCount(size_t(lanes), 0);
    for (size_t i = 0; i < count; ++i) layout.Lane[i] = std::min(layout.Depth[i] / perLane, lanes - 1);
    for (int d = 0; d < levels; ++d) {
        const size_t lane = size_t(std::min(d / perLane, lanes - 1));
        widthCount[lane] = std::max(widthCount[lane], groupsAtDepth[size_t(d)]);
    }
    std::vector<double> start(size_t(lanes), 0);
    for (int i = 1; i < lanes; ++i)
        start[size_t(i)] = start[size_t(i - 1)] + LaneWidth(widthCount[size_t(i - 1)]) + kLaneGap;
    for (double& s : start) s += kMargin;
    const auto laneRight = [&](int lane) { return start[size_t(lane)] + LaneWidth(widthCount[size_t(lane)]); };
    const double contentHeight = perLane * kCardHeight + (perLane - 1) * 36.0;

    // Depth sets the height within the lane, the group's row the place across it: depth 4 at 3 per
    // lane is level 1 of lane 1, so Y = 128 + 34 = 162.
    std::vector<Rect> box(count);
    for (size_t i = 0; i < count; ++i)
        box[i] = Rect{start[size_t(layout.Lane[i])] + rowOf[groupOf[i]] * kRowStep,
                      (layout.Depth[i] % perLane) * kLevelStep + 34, kCardWidth, kCardHeight};
    // Members of a group share the first member's rectangle.
    for (const auto& members : groups)
        for (const size_t m : members) box[m] = box[members.front()];

    // Edges: lines drawing the same thing are drawn once.
    for (size_t t = 0; t < count; ++t) {
        for (const auto& [port, edge] : steps[t].Inputs) {
            const size_t s = index(edge.From);
            const Rect& from = box[s];
            const Rect& to = box[t];
            const bool reference = port == "ref";
            const std::string label = edge.Port == "main" ? std::string() : edge.Port;
            // Grouped steps have equal rectangles, so three filters of one card feeding three of
            // another on the same ports leave one line. Exact comparison works because the
            // rectangles are copies.
            const bool seen = std::any_of(layout.Edges.begin(), layout.Edges.end(), [&](const Edge& e) {
                return e.Port == label && e.Reference == reference && e.From == from && e.To == to;
            });
            if (seen) continue;
            // A direct curve serves neighbouring levels of one lane. An edge into a later lane
            // follows the middle of the gap before that lane; one that skips a level runs 7 right
            // of its lane, clear of the cards between.
            std::optional<double> routeX;
            if (layout.Lane[t] > layout.Lane[s]) routeX = start[size_t(layout.Lane[t])] - kLaneGap / 2;
            else if (layout.Depth[t] - layout.Depth[s] >= 2) routeX = laneRight(layout.Lane[s]) + 7;
            Edge line{from, to, label, std::nullopt, reference};
            if (routeX) {
                // 18 is half the 36 between levels, so the horizontal parts pass midway between
                // rows of cards.
                const double x0 = from.CentreX(), y0 = from.Bottom() + 18, x1 = to.CentreX(), y1 = to.Y - 18;
                line.Route = std::array<Point, 6>{Point{x0, from.Bottom()}, Point{x0, y0}, Point{*routeX, y0},
                                                  Point{*routeX, y1}, Point{x1, y1}, Point{x1, to.Y - 2}};
            }
            layout.Edges.push_back(std::move(line));
        }
    }

    // The current step: the first running one, else the selected one.
    layout.CurrentId = selectedId;
    for (const WorkNode& step : steps)
        if (step.State.Load() == NodeState::Running) {
            layout.CurrentId = step.Id;
            break;
        }

    // Cards.
    for (const auto& members : groups) {
        Card card;
        card.Members = members;
        // The running member comes first, then the selected one, then for a group the first that
        // is not fresh, leaving out optional steps that are switched off; failing these, the first
        // member.
        const auto pick = [&]() -> size_t {
            for (const size_t m : members)
                if (steps[m].State.Load() == NodeState::Running) return m;
            for (const size_t m : members)
                if (steps[m].Id == selectedId) return m;
            if (members.size() > 1)
                for (const size_t m : members)
                    if ((!steps[m].Optional || steps[m].Enabled) && !workflow.IsFresh(steps[m])) return m;
            return members.front();
        };
        card.Primary = pick();
        card.Selected = std::any_of(members.begin(), members.end(), [&](size_t m) { return steps[m].Id == selectedId; });
        card.Box = box[members.front()];
        card.Number = std::to_string(members.front() + 1);
        if (members.size() > 1) {
            // The range may pass over steps of other cards: members 0 and 2 read as 1 to 3.
            const auto [low, high] = std::minmax_element(members.begin(), members.end());
            card.Number = std::to_string(*low + 1) + "\u2013" + std::to_string(*high + 1);
        }
        // Taken before the push, so Cards.size() is the index this card is about to get.
        if (!layout.CurrentId.empty() &&
            std::any_of(members.begin(), members.end(), [&](size_t m) { return steps[m].Id == layout.CurrentId; }))
            layout.CurrentCard = layout.Cards.size();
        layout.Cards.push_back(std::move(card));
    }

    layout.Width = laneRight(lanes - 1) + kMargin;
    layout.Height = contentHeight + 68;
    if (lanes > 1)
        for (int i = 0; i < lanes; ++i)
            layout.Lanes.push_back(Rect{start[size_t(i)] - 14, 20, LaneWidth(widthCount[size_t(i)]) + 28, contentHeight + 28});
    return layout;
}

}  // namespace halvora::app::GraphLayout
