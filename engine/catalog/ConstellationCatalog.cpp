/*
 * Reads constellation stick figures from semicolon-separated text and works out which parts of
 * them appear in a solved picture. Parsing yields polylines in degrees. InFrame turns their points
 * into direction vectors, samples every segment near the field along its great circle and projects
 * the samples to pixels. Pieces then joins the samples into polylines clipped to the frame, with
 * an invalid sample marking a gap. The remaining figures get a label position and a visible share.
 * The shared figures are loaded on first use, while parsing and the InFrame overload that takes
 * figures work only on their arguments.
 */
#include "catalog/ConstellationCatalog.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "catalog/CatalogText.h"
#include "core/Error.h"
#include "core/Invariant.h"
#include "core/Lazy.h"

namespace halvora::engine::catalog {
namespace {

constexpr double kRad = std::numbers::pi / 180;

// The parts are views into `s`, so the text behind it must outlive them. With keepEmpty "a;;b"
// gives "a", "" and "b", and an empty text gives one empty part; without it "a;;b" gives "a" and
// "b".
std::vector<std::string_view> Split(std::string_view s, char separator, bool keepEmpty) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    // Runs one step past the last character so that the end of the text closes the final part.
    for (size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == separator) {
            if (keepEmpty || i > start) parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// A default-made sample is invalid and stands for a gap in the line.
struct Sample {
    bool Valid = false;
    double X = 0;
    double Y = 0;
};

// Pixel centres lie on whole numbers, so the frame reaches half a pixel beyond the outer centres:
// a width of 100 spans -0.5 to 99.5, both ends included.
bool Inside(double x, double y, int w, int h) { return x >= -0.5 && x <= w - 0.5 && y >= -0.5 && y <= h - 0.5; }

// Failed and non-finite projections become invalid samples, so no NaN reaches the clipping or the
// star positions.
Sample Project(const solve::Wcs& wcs, const solve::V3& v) {
    const auto [ra, dec] = v.ToRaDec();
    const auto p = wcs.SkyToPixel(ra, dec);
    if (!p.Ok || !std::isfinite(p.X) || !std::isfinite(p.Y)) return {};
    return {true, p.X, p.Y};
}

// Stores a run only when it has at least two points, but empties it in either case, so the next
// run starts afresh.
void Flush(std::vector<PixelPoint>& run, std::vector<std::vector<PixelPoint>>& pieces) {
    if (run.size() >= 2) pieces.push_back(run);
    run.clear();
}

// Turns a sample sequence (invalid samples break it) into pixel polylines clipped to the frame.
void Pieces(const std::vector<Sample>& q, int w, int h, std::vector<std::vector<PixelPoint>>& pieces) {
    std::vector<PixelPoint> run;
    for (size_t i = 0; i < q.size(); ++i) {
        if (!q[i].Valid) {
            Flush(run, pieces);
            continue;
        }
        if (i + 1 < q.size() && q[i + 1].Valid) {
            const auto c = ConstellationCatalog::Clip(w, h, q[i].X, q[i].Y, q[i + 1].X, q[i + 1].Y);
            if (!c.Any) {
                Flush(run, pieces);
                continue;
            }
            // Neighbouring segments share a sample, so the clipped start normally equals the end
            // of the run and is not added again. A start elsewhere means the line is not
            // continuous, and a new run begins there.
            if (run.empty()) {
                run.push_back(c.Start);
            } else if (std::fabs(run.back()[0] - c.Start[0]) > 1e-6 || std::fabs(run.back()[1] - c.Start[1]) > 1e-6) {
                Flush(run, pieces);
                run.push_back(c.Start);
            }
            run.push_back(c.End);
            // The line left the frame inside this segment. If it comes back later, it must start a
            // new piece rather than be joined straight across.
            if (c.EndCut) Flush(run, pieces);
            continue;
        }
        if (!run.empty() && Inside(q[i].X, q[i].Y, w, h)) run.push_back({q[i].X, q[i].Y});
        Flush(run, pieces);
    }
    Flush(run, pieces);
}

}  // namespace

std::string ConstellationMark::Describe() const {
    return "ConstellationMark { Abbreviation = " + Abbreviation + ", Name = " + Name + ", Lines = " +
           std::to_string(Lines.size()) + ", Stars = " + std::to_string(Stars.size()) + ", LabelAt = (" +
           core::FormatShortest(LabelAt[0]) + ", " + core::FormatShortest(LabelAt[1]) +
           "), Visible = " + core::FormatShortest(Visible) + " }";
}

// Each line reads abbreviation;name;polylines, with "|" between polylines, blanks between points
// and "ra,dec" in degrees. "Abc;Name;10,20 11,21|30,40" gives one polyline of two points, since
// the second has a single point and is dropped.
std::vector<ConstellationFigure> ConstellationCatalog::Parse(std::string_view text) {
    std::vector<ConstellationFigure> figures;
    const auto lines = SplitLines(text);
    // Starts at 1 because the first line is taken as the header, whatever it holds.
    for (size_t l = 1; l < lines.size(); ++l) {
        const auto parts = Split(lines[l], ';', true);
        if (parts.size() < 3) continue;
        ConstellationFigure figure{std::string(parts[0]), std::string(parts[1]), {}};
        for (auto piece : Split(parts[2], '|', false)) {
            std::vector<SkyPoint> polyline;
            for (auto token : Split(piece, ' ', false)) {
                // Empty parts are kept here so that "10,,20" counts as three parts and is rejected
                // instead of passing as the point (10, 20).
                const auto xy = Split(token, ',', true);
                if (xy.size() != 2) continue;
                const double ra = Num(xy[0]), dec = Num(xy[1]);
                if (std::isnan(ra) || std::isnan(dec)) continue;
                polyline.push_back({ra, dec});
            }
            if (polyline.size() >= 2) figure.Lines.push_back(std::move(polyline));
        }
        if (!figure.Lines.empty()) figures.push_back(std::move(figure));
    }
    return figures;
}

std::vector<ConstellationFigure> ConstellationCatalog::Load() { return Load(FindEmbeddedResource); }

std::vector<ConstellationFigure> ConstellationCatalog::Load(const ResourceFinder& find) {
    const auto text = find("Catalog.constellations.csv");
    if (!text) throw MissingKeyError("Missing embedded constellations.csv");
    return Parse(*text);
}

const std::vector<ConstellationFigure>& ConstellationCatalog::Figures() {
    // Built on the first call and kept until the process ends, so the returned reference stays
    // valid for callers.
    static core::Lazy<std::vector<ConstellationFigure>> figures([] { return Load(); });
    return figures.Get();
}

// Both weights come from the angle between the vectors, so `theta` must be that angle in radians
// and `a` and `b` unit vectors. At 90° and t = 0.5 both weights are about 0.707, and the result
// has unit length again.
solve::V3 ConstellationCatalog::Slerp(const solve::V3& a, const solve::V3& b, double theta, double t) {
    const double s = std::sin(theta);
    // Equal or opposite vectors give a sine near 0, which would blow up the division below.
    if (s <= 1e-12) return a;
    const double wa = std::sin((1 - t) * theta) / s, wb = std::sin(t * theta) / s;
    return {wa * a.X + wb * b.X, wa * a.Y + wb * b.Y, wa * a.Z + wb * b.Z};
}

// Narrows the range t0 … t1 of the segment edge by edge. In a 100 × 100 frame, (-10.5, 50) to
// (9.5, 50) has dx = 20; the left edge gives t0 = -10 / -20 = 0.5 and t1 stays 1, so the piece
// runs from (-0.5, 50) to (9.5, 50) with EndCut false.
ConstellationCatalog::ClipResult ConstellationCatalog::Clip(int w, int h, double x0, double y0, double x1,
                                                            double y1) {
    const double dx = x1 - x0, dy = y1 - y0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 + 0.5, w - 0.5 - x0, y0 + 0.5, h - 0.5 - y0};
    double t0 = 0, t1 = 1;
    for (int k = 0; k < 4; ++k) {
        // The segment runs parallel to this edge: it is either wholly outside or not limited by
        // it.
        if (p[k] == 0) {
            if (q[k] < 0) return {};
            continue;
        }
        const double r = q[k] / p[k];
        // A negative p means the segment enters across this edge, a positive one that it leaves.
        if (p[k] < 0) t0 = std::max(t0, r);
        else t1 = std::min(t1, r);
    }
    if (t0 > t1) return {};
    // Uncut ends are returned exactly, which lets Pieces recognise shared points; cut ends are
    // clamped so that rounding cannot put them outside the frame.
    auto at = [&](double t) -> PixelPoint {
        if (t == 0) return {x0, y0};
        if (t == 1) return {x1, y1};
        return {std::clamp(x0 + t * dx, -0.5, w - 0.5), std::clamp(y0 + t * dy, -0.5, h - 0.5)};
    };
    return {true, at(t0), at(t1), t1 != 1};
}

std::vector<ConstellationMark> ConstellationCatalog::InFrame(const solve::Wcs& projection, int width, int height,
                                                             const solve::V3& centre, double radiusRad,
                                                             double degreesPerPixel) {
    return InFrame(Figures(), projection, width, height, centre, radiusRad, degreesPerPixel);
}

std::vector<ConstellationMark> ConstellationCatalog::InFrame(const std::vector<ConstellationFigure>& figures,
                                                             const solve::Wcs& projection, int w, int h,
                                                             const solve::V3& centre, double radius,
                                                             double degreesPerPixel) {
    using solve::V3;
    std::vector<ConstellationMark> marks;
    // Samples lie about 20 pixels apart, in radians. At 0.01° per pixel that is 0.2°, so a segment
    // of 5° gets 25 steps.
    const double step = 20 * degreesPerPixel * kRad;
    for (const auto& figure : figures) {
        ConstellationMark mark{figure.Abbreviation, figure.Name, {}, {}, {}, 0};
        double visible = 0, total = 0;
        for (const auto& polyline : figure.Lines) {
            std::vector<V3> points;
            points.reserve(polyline.size());
            for (const auto& p : polyline) points.push_back(V3::FromRaDec(p[0] * kRad, p[1] * kRad));
            std::vector<Sample> q;
            for (size_t j = 0; j + 1 < points.size(); ++j) {
                const V3& a = points[j];
                const V3& b = points[j + 1];
                const double theta = V3::Angle(a, b);
                total += theta;
                // No point of the segment is farther than theta from its ends, so with both ends
                // beyond radius + theta it cannot reach the field. Its angle still counts in
                // `total`, and the invalid sample keeps its neighbours apart.
                if (V3::Angle(a, centre) > radius + theta && V3::Angle(b, centre) > radius + theta) {
                    q.push_back({});
                    continue;
                }
                const double raw = step > 0 ? std::ceil(theta / step) : 64.0;
                // A NaN count or an unusable step falls back to 64, and the lower limit of 1 keeps
                // the divisions by n valid when both ends coincide.
                const int n = static_cast<int>(std::clamp(std::isnan(raw) ? 64.0 : raw, 1.0, 64.0));
                // The previous segment already sampled this vertex, so sampling restarts at k = 1,
                // and `first` steps back by one to keep all n steps in the count below.
                const bool haveStart = j >= 1 && !q.empty() && q.back().Valid;
                const size_t first = q.size() - (haveStart ? 1 : 0);
                for (int k = haveStart ? 1 : 0; k <= n; ++k)
                    q.push_back(Project(projection, Slerp(a, b, theta, static_cast<double>(k) / n)));
                int inside = 0;
                for (size_t s = first; s + 1 < q.size(); ++s)
                    if (q[s].Valid && q[s + 1].Valid && Inside(q[s].X, q[s].Y, w, h) &&
                        Inside(q[s + 1].X, q[s + 1].Y, w, h))
                        ++inside;
                // Only steps with both ends inside count, which makes this an estimate: 10 of 25
                // steps of a 5° segment add 2°.
                visible += theta * inside / n;
            }
            Pieces(q, w, h, mark.Lines);
            for (const auto& v : points) {
                const auto s = Project(projection, v);
                if (!s.Valid || !Inside(s.X, s.Y, w, h)) continue;
                // Polylines of a figure can share vertices; one within half a pixel of a stored
                // star on both axes is not added again.
                const bool near = std::any_of(mark.Stars.begin(), mark.Stars.end(), [&](const PixelPoint& p) {
                    return std::fabs(p[0] - s.X) < 0.5 && std::fabs(p[1] - s.Y) < 0.5;
                });
                if (!near) mark.Stars.push_back({s.X, s.Y});
            }
        }
        if (mark.Lines.empty()) continue;
        if (!mark.Stars.empty()) {
            double sx = 0, sy = 0;
            for (const auto& p : mark.Stars) sx += p[0], sy += p[1];
            mark.LabelAt = {sx / mark.Stars.size(), sy / mark.Stars.size()};
        } else {
            // With no vertex in the frame, the label goes midway between the ends of the longest
            // piece. Starting at -1 lets even a piece of length 0 win, and the first of equal
            // pieces is kept.
            size_t best = 0;
            double bestLength = -1;
            for (size_t i = 0; i < mark.Lines.size(); ++i) {
                double length = 0;
                for (size_t k = 0; k + 1 < mark.Lines[i].size(); ++k)
                    length += std::hypot(mark.Lines[i][k + 1][0] - mark.Lines[i][k][0],
                                         mark.Lines[i][k + 1][1] - mark.Lines[i][k][1]);
                if (length > bestLength) bestLength = length, best = i;
            }
            const auto& piece = mark.Lines[best];
            mark.LabelAt = {(piece.front()[0] + piece.back()[0]) / 2, (piece.front()[1] + piece.back()[1]) / 2};
        }
        mark.Visible = total > 0 ? std::clamp(visible / total, 0.0, 1.0) : 0;
        marks.push_back(std::move(mark));
    }
    return marks;
}

}  // namespace halvora::engine::catalog
