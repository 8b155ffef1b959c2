/*
 * Paints a stamp stroke straight into a layer's planes while keeping what is needed to undo it.
 * MoveTo turns the path into evenly spaced dabs; a dab first reserves the tiles under its box,
 * which saves their pixels, then raises coverage and blends in the source. Healing recomputes the
 * painted pixels from saved tiles and coverage, and Finish cuts the before and after pixels from
 * the same state. Refresh may run between moves; Finish comes last, since healing needs the
 * complete coverage.
 */
#include "engine/edit/StampStroke.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "engine/edit/PrintedForm.h"

namespace halvora::engine::edit {
namespace {

constexpr double kParallelRadius = 24;
constexpr size_t kMostRingPoints = 600;
constexpr int32_t kGridStep = 4;

// y1 is inclusive but the end of tbb::parallel_for is exclusive, hence the + 1. A parallel body
// must write only to its own row or to atomics.
template <class Body>
void ForRows(int32_t y0, int32_t y1, bool parallel, const Body& body) {
    if (parallel) tbb::parallel_for(y0, y1 + 1, body);
    else
        for (int32_t y = y0; y <= y1; ++y) body(y);
}

// Median (element n/2) and 1.4826 × the median absolute deviation.
std::pair<double, double> MedianAndSpread(std::vector<double> values) {
    // Needs at least one value. With an even count, element n/2 is the upper of the middle two: 1,
    // 2, 3, 10 gives m = 3, deviations 0, 1, 2, 7 and a spread of 2.9652.
    std::sort(values.begin(), values.end());
    const double m = values[values.size() / 2];
    for (double& v : values) v = std::fabs(v - m);
    std::sort(values.begin(), values.end());
    return {m, 1.4826 * values[values.size() / 2]};
}

}  // namespace

// pixels has a stride of Width, the planes one of pictureWidth: X = 3, Y = 2 in a picture 100 wide
// starts at index 203. The preview is not re-binned here.
void StampPatch::Apply(const LayerPlanes& planes, int32_t pictureWidth, const std::vector<Plane>& pixels) const {
    for (size_t p = 0; p < planes.size() && p < pixels.size(); ++p)
        for (int32_t row = 0; row < Height; ++row)
            std::copy_n(pixels[p].begin() + std::ptrdiff_t(size_t(row) * size_t(Width)), Width,
                        planes[p]->begin() + std::ptrdiff_t(size_t(Y + row) * size_t(pictureWidth) + size_t(X)));
}

std::string StampPatch::ToString() const {
    return PrintedForm("StampPatch")
        .Number("X", X)
        .Number("Y", Y)
        .Number("Width", Width)
        .Number("Height", Height)
        .Add("Before", "Single[][]")
        .Add("After", "Single[][]")
        .Finish();
}

void StampStroke::Rect::Widen(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    MinX = std::min(MinX, x0);
    MinY = std::min(MinY, y0);
    MaxX = std::max(MaxX, x1);
    MaxY = std::max(MaxY, y1);
}

// layer_ is declared, and so initialised, before width_ and height_, which read it because the
// parameter has been moved from. Tile counts round up: width 100 gives 163 / 64 = 2. offsetY
// changes sign because stored rows run opposite to display rows.
StampStroke::StampStroke(LayerPtr layer, const StampBrush& brush, int32_t offsetX, int32_t offsetY)
    : layer_(std::move(layer)),
      width_(layer_->Width()),
      height_(layer_->Height()),
      tilesAcross_((width_ + kTile - 1) / kTile),
      tiles_(size_t(tilesAcross_) * size_t((height_ + kTile - 1) / kTile)),
      dx_(offsetX),
      sy_(-offsetY),
      radius_(std::max(1.0, brush.Radius)),
      hardness_(std::clamp(brush.Hardness, 0.0, 1.0)),
      opacity_(std::clamp(brush.Opacity, 0.0, 1.0)),
      heal_(brush.Heal) {}

double StampStroke::Falloff(double r, double hardness) {
    if (r >= 1) return 0;
    if (r <= hardness) return 1;
    const double t = (r - hardness) / (1 - hardness);
    return 1 - t * t * (3 - 2 * t);
}

StampStroke::Tile* StampStroke::TileAt(int32_t x, int32_t y) const {
    return tiles_[size_t(x / kTile) + size_t(y / kTile) * size_t(tilesAcross_)].get();
}

float StampStroke::Cover(int32_t x, int32_t y) const {
    const Tile* tile = TileAt(x, y);
    return tile ? tile->Coverage[size_t(x % kTile + (y % kTile) * kTile)] : 0.0f;
}

// A tile with no saved copy is unpainted, so its plane still holds the pre-stroke value.
float StampStroke::Original(size_t plane, int32_t x, int32_t y) const {
    if (const Tile* tile = TileAt(x, y)) return tile->Original[plane][size_t(x % kTile + (y % kTile) * kTile)];
    return (*layer_->Planes()[plane])[size_t(y) * size_t(width_) + size_t(x)];
}

bool StampStroke::SourceInside(int32_t x, int32_t y) const {
    const int32_t sx = x + dx_, sy = y + sy_;
    return sx >= 0 && sy >= 0 && sx < width_ && sy < height_;
}

// Must run before the first write into the box and outside the parallel rows: it saves the old
// pixels and changes tiles_, which the rows read without a lock.
void StampStroke::Reserve(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const LayerPlanes& planes = layer_->Planes();
    for (int32_t ty = y0 / kTile; ty <= y1 / kTile; ++ty)
        for (int32_t tx = x0 / kTile; tx <= x1 / kTile; ++tx) {
            auto& slot = tiles_[size_t(tx) + size_t(ty) * size_t(tilesAcross_)];
            // Saving again would store painted pixels as originals.
            if (slot) continue;
            auto tile = std::make_unique<Tile>();
            tile->Coverage.assign(kTileArea, 0.0f);
            const int32_t left = tx * kTile, top = ty * kTile;
            const int32_t columns = std::min(kTile, width_ - left), rows = std::min(kTile, height_ - top);
            for (const SharedPlane& plane : planes) {
                std::vector<float> saved(kTileArea, 0.0f);
                for (int32_t r = 0; r < rows; ++r)
                    std::copy_n(plane->begin() + std::ptrdiff_t(size_t(top + r) * size_t(width_) + size_t(left)),
                                columns, saved.begin() + r * kTile);
                tile->Original.push_back(std::move(saved));
            }
            slot = std::move(tile);
        }
}

void StampStroke::Dirty(int32_t x0, int32_t y0, int32_t x1, int32_t y1) { dirty_.Widen(x0, y0, x1, y1); }

void StampStroke::MoveTo(double x, double y) {
    // Stored rows run opposite to display y: in a picture 100 high, y = 0 becomes 99.
    const double px = x, py = height_ - 1 - y;
    if (!started_) {
        started_ = true;
        Dab(px, py);
    } else {
        const double spacing = std::max(1.0, radius_ / 4);
        const double distance = std::hypot(px - lastX_, py - lastY_);
        // carried_ is the path length since the last dab, so spacing carries on across moves. At
        // radius 20 spacing is 5; with 3 carried, a move of 10 dabs at 2 and 7 and carries 3
        // again. A repeated point has distance 0, below at, so the loop and its division are
        // skipped.
        double at = spacing - carried_, lastDab = -1;
        for (; at <= distance; at += spacing) {
            const double f = at / distance;
            Dab(lastX_ + f * (px - lastX_), lastY_ + f * (py - lastY_));
            lastDab = at;
        }
        carried_ = lastDab >= 0 ? distance - lastDab : carried_ + distance;
    }
    lastX_ = px;
    lastY_ = py;
}

void StampStroke::Dab(double cx, double cy) {
    ++dabs_;
    const int32_t x0 = std::max(0, int32_t(std::floor(cx - radius_)));
    const int32_t x1 = std::min(width_ - 1, int32_t(std::ceil(cx + radius_)));
    const int32_t y0 = std::max(0, int32_t(std::floor(cy - radius_)));
    const int32_t y1 = std::min(height_ - 1, int32_t(std::ceil(cy + radius_)));
    if (x0 > x1 || y0 > y1) return;
    Reserve(x0, y0, x1, y1);

    const LayerPlanes& planes = layer_->Planes();
    std::atomic<bool> painted{false};
    const double r2 = radius_ * radius_;
    ForRows(y0, y1, radius_ > kParallelRadius, [&](int32_t y) {
        const int32_t sourceY = y + sy_;
        // Without a source, coverage stays 0, so Heal can rely on painted pixels having a source
        // inside the picture.
        if (sourceY < 0 || sourceY >= height_) return;
        const double ddy = y - cy;
        bool any = false;
        for (int32_t x = x0; x <= x1; ++x) {
            const int32_t sourceX = x + dx_;
            const double ddx = x - cx;
            const double d2 = ddx * ddx + ddy * ddy;
            if (d2 >= r2 || sourceX < 0 || sourceX >= width_) continue;
            const double a = Falloff(std::sqrt(d2) / radius_, hardness_) * opacity_;
            Tile& tile = *TileAt(x, y);
            float& cover = tile.Coverage[size_t(x % kTile + (y % kTile) * kTile)];
            const double c = cover;
            if (a <= c) continue;
            cover = float(a);
            // Takes the pixel from coverage c to a as if blended once from the original: c = 0.5
            // and a = 0.75 give k = 0.5, turning half source into three quarters. c < a ≤ 1 keeps
            // the divisor above 0. Coverage is a maximum, so repeated dabs do not build up past
            // the opacity.
            const double k = (a - c) / (1 - c);
            const size_t index = size_t(y) * size_t(width_) + size_t(x);
            const Tile* sourceTile = TileAt(sourceX, sourceY);
            const size_t inSource = size_t(sourceX % kTile + (sourceY % kTile) * kTile);
            const size_t sourceIndex = size_t(sourceY) * size_t(width_) + size_t(sourceX);
            for (size_t p = 0; p < planes.size(); ++p) {
                float& v = (*planes[p])[index];
                // A source without a tile lies outside the boxes reserved so far, this dab's
                // included, so no row is writing it and the plane can be read directly.
                const float s = sourceTile ? sourceTile->Original[p][inSource] : (*planes[p])[sourceIndex];
                v = float(v + k * (double(s) - v));
            }
            any = true;
        }
        if (any) painted.store(true, std::memory_order_relaxed);
    });
    if (painted.load()) {
        painted_.Widen(x0, y0, x1, y1);
        Dirty(x0, y0, x1, y1);
    }
}

float StampStroke::Median5(size_t plane, int32_t x, int32_t y) const {
    float values[25];
    int n = 0;
    for (int32_t yy = std::max(0, y - 2); yy <= std::min(height_ - 1, y + 2); ++yy)
        for (int32_t xx = std::max(0, x - 2); xx <= std::min(width_ - 1, x + 2); ++xx) values[n++] = Original(plane, xx, yy);
    std::sort(values, values + n);
    return values[n / 2];
}

// Adds to the source a smooth correction, interpolated from the differences between picture and
// source on a ring of unpainted pixels around the stroke. It starts again from the originals, so
// it replaces the blend of the dabs. With no ring, that blend stands.
void StampStroke::Heal() {
    const int32_t x0 = painted_.MinX, y0 = painted_.MinY, x1 = painted_.MaxX, y1 = painted_.MaxY;
    auto isPainted = [&](int32_t x, int32_t y) {
        return x >= 0 && y >= 0 && x < width_ && y < height_ && Cover(x, y) > 0;
    };
    std::vector<std::pair<int32_t, int32_t>> ring;
    for (int32_t y = std::max(0, y0 - 1); y <= std::min(height_ - 1, y1 + 1); ++y)
        for (int32_t x = std::max(0, x0 - 1); x <= std::min(width_ - 1, x1 + 1); ++x)
            if (!isPainted(x, y) && SourceInside(x, y) &&
                (isPainted(x - 1, y) || isPainted(x + 1, y) || isPainted(x, y - 1) || isPainted(x, y + 1)))
                ring.push_back({x, y});
    if (ring.empty()) return;
    // 1500 ring pixels give 2099 / 600 = 3, so every third is kept, 500 points.
    const size_t step = std::max<size_t>(1, (ring.size() + kMostRingPoints - 1) / kMostRingPoints);
    std::vector<std::pair<int32_t, int32_t>> points;
    for (size_t i = 0; i < ring.size(); i += step) points.push_back(ring[i]);

    const size_t planeCount = layer_->Planes().size();
    // Leaves room for node i + 1 at the last pixel: a span of 10 gives 10 / 4 + 2 = 4 nodes at 0,
    // 4, 8 and 12, and pixel 10 lies between nodes 2 and 3.
    const int32_t nodesX = (x1 - x0) / kGridStep + 2, nodesY = (y1 - y0) / kGridStep + 2;
    std::vector<std::vector<double>> grids(planeCount, std::vector<double>(size_t(nodesX) * size_t(nodesY)));
    for (size_t p = 0; p < planeCount; ++p) {
        std::vector<double> differences;
        for (const auto& [x, y] : points)
            differences.push_back(double(Median5(p, x, y)) - Median5(p, x + dx_, y + sy_));
        // Sorts a copy; differences must keep the order of points, because the weighted sum below
        // pairs the two by index.
        const auto [m, spread] = MedianAndSpread(differences);
        // At spread 0 more than half of the differences equal m, and clamping would flatten the
        // rest to m as well.
        if (spread > 0)
            for (double& d : differences) d = std::clamp(d, m - 3 * spread, m + 3 * spread);
        std::vector<double>& grid = grids[p];
        tbb::parallel_for(0, nodesY, [&](int32_t j) {
            for (int32_t i = 0; i < nodesX; ++i) {
                const double nx = x0 + kGridStep * i, ny = y0 + kGridStep * j;
                double sum = 0, weights = 0;
                for (size_t k = 0; k < points.size(); ++k) {
                    const double ddx = nx - points[k].first, ddy = ny - points[k].second;
                    // A node can sit right on a ring point. The floor then gives weight 1 / (0.25
                    // × 0.5) = 8 instead of a division by 0.
                    const double d2 = std::max(0.25, ddx * ddx + ddy * ddy);
                    const double w = 1 / (d2 * std::sqrt(d2));
                    sum += w * differences[k];
                    weights += w;
                }
                grid[size_t(i) + size_t(j) * size_t(nodesX)] = sum / weights;
            }
        });
    }

    const LayerPlanes& planes = layer_->Planes();
    // Rows can run in parallel: a row writes its own painted pixels, and the reads go to coverage,
    // saved tiles or unpainted tiles.
    tbb::parallel_for(y0, y1 + 1, [&](int32_t y) {
        const double gy = double(y - y0) / kGridStep;
        const int32_t j = int32_t(gy);
        const double fy = gy - j;
        for (int32_t x = x0; x <= x1; ++x) {
            const double f = Cover(x, y);
            if (!(f > 0)) continue;
            const double gx = double(x - x0) / kGridStep;
            const int32_t i = int32_t(gx);
            const double fx = gx - i;
            const size_t index = size_t(y) * size_t(width_) + size_t(x);
            for (size_t p = 0; p < planes.size(); ++p) {
                const std::vector<double>& g = grids[p];
                auto node = [&](int32_t a, int32_t b) { return g[size_t(a) + size_t(b) * size_t(nodesX)]; };
                const double correction = (1 - fy) * ((1 - fx) * node(i, j) + fx * node(i + 1, j)) +
                                          fy * ((1 - fx) * node(i, j + 1) + fx * node(i + 1, j + 1));
                const double o = Original(p, x, y), s = Original(p, x + dx_, y + sy_);
                (*planes[p])[index] = float(o + f * (s + correction - o));
            }
        }
    });
    Dirty(x0, y0, x1, y1);
}

bool StampStroke::Refresh() {
    if (dirty_.Empty()) return false;
    layer_->Rebin(dirty_.MinX, dirty_.MinY, dirty_.MaxX, dirty_.MaxY);
    dirty_ = Rect{};
    return true;
}

std::optional<StampPatch> StampStroke::Finish() {
    // Must precede Heal, which takes its loop bounds from painted_.
    if (painted_.Empty()) return std::nullopt;
    if (heal_) Heal();
    // Follows Heal, which marks the painted box dirty again; run earlier, it would leave the
    // unhealed copy in the preview.
    Refresh();
    const int32_t x0 = painted_.MinX, y0 = painted_.MinY;
    const int32_t w = painted_.MaxX - x0 + 1, h = painted_.MaxY - y0 + 1;
    const LayerPlanes& planes = layer_->Planes();
    auto before = std::make_shared<std::vector<Plane>>();
    auto after = std::make_shared<std::vector<Plane>>();
    for (size_t p = 0; p < planes.size(); ++p) {
        Plane was(size_t(w) * size_t(h)), now(size_t(w) * size_t(h));
        for (int32_t r = 0; r < h; ++r)
            for (int32_t c = 0; c < w; ++c) {
                const size_t at = size_t(r) * size_t(w) + size_t(c);
                // Where the box spans tiles that were not reserved, Original reads the plane
                // itself, so before and after agree there.
                was[at] = Original(p, x0 + c, y0 + r);
                now[at] = (*planes[p])[size_t(y0 + r) * size_t(width_) + size_t(x0 + c)];
            }
        before->push_back(std::move(was));
        after->push_back(std::move(now));
    }
    return StampPatch{x0, y0, w, h, std::move(before), std::move(after)};
}

}  // namespace halvora::engine::edit
