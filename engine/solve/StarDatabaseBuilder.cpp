/*
 * Builds a star database from a catalogue and turns it into the bytes of its file. Catalogue stars
 * become float32 records, each band picks its list stars and pattern stars cell by cell, and the
 * stars that some band lists are renumbered by brightness. Band lists, cell offsets, patterns and
 * hash slots then refer to those new numbers, so the renumbering must come before all of them. The
 * resulting content is laid out section by section behind a fixed header, and the checksum goes in
 * once the sections are complete. Bad options and oversized inputs end in ArgumentError.
 */
#include "solve/StarDatabaseBuilder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>
#include <unordered_map>

#include "core/AtomicFile.h"
#include "core/Error.h"
#include "core/Rounding.h"
#include "solve/Healpix.h"
#include "solve/Pattern.h"

namespace halvora::engine::solve {

namespace {

constexpr double kDeg = std::numbers::pi / 180.0;
constexpr int64_t kHeaderBytes = StarDatabase::kHeaderBytes;
// The first star index that no longer fits the three bytes a compact pattern record gives it.
constexpr uint32_t kCompactLimit = 1u << 24;

void Log(const std::function<void(const std::string&)>& log, const std::string& text) {
    // Calling an empty std::function throws, and BuildStarDatabase's default argument is an empty
    // one.
    if (log) log(text);
}

// Unit vector rounded to the float32 components the file stores: cells, shapes and keys are all
// computed from exactly what the solver will read back.
V3 StoredVector(const StarDatabase::StarRecord& star) {
    return {static_cast<double>(star.X), static_cast<double>(star.Y), static_cast<double>(star.Z)};
}

// Sky area of a field whose diagonal is `fovDeg` (a square), steradians.
double FieldArea(double fovDeg) {
    // Treats the field as flat: a square with diagonal d has side d/√2 and so area d²/2.
    const double diagonal = fovDeg * kDeg;
    return diagonal * diagonal / 2;
}

// HEALPix cells of one order all have the same area, so a division of the whole sphere is enough.
double CellArea(int order) { return 4 * std::numbers::pi / static_cast<double>(Healpix::CellCount(order)); }

// The shallowest order whose cells are at most an eighth of a field, so every field spans
// several cells and the per-cell choice of stars spreads them evenly.
int BandDepth(double fovDeg, int maxDepth) {
    // For a 13.5° field the area is about 0.0278 sr, an eighth of it 0.00347. Order 4 cells cover
    // 0.00409 sr, still too large, and order 5 cells 0.00102, so the depth is 5 if maxDepth allows
    // it. When maxDepth stops the loop first, a field spans fewer than eight cells and the caller
    // makes up for it with more stars per cell.
    int order = 0;
    while (order < maxDepth && CellArea(order) > FieldArea(fovDeg) / 8) ++order;
    return order;
}

// Stars bucketed in a uniform 3-D grid of unit vectors, for nearest-neighbour queries: stars
// within chord length `cell` of a point lie in the 27 cells around it.
class NeighbourGrid {
public:
    // Keeps a reference to `points`, not a copy, so the vector must outlive the grid and stay
    // unchanged. The buckets hold positions in that vector.
    NeighbourGrid(const std::vector<V3>& points, double cell) : points_(points), cell_(cell) {
        for (size_t i = 0; i < points.size(); ++i) buckets_[KeyOf(points[i])].push_back(static_cast<uint32_t>(i));
    }

    // Indices of the points within `maxAngle` of point `self`, nearest first, at most `k`.
    std::vector<uint32_t> Nearest(uint32_t self, double maxAngle, int k) const {
        // The 27 cells are enough only while the chord of `maxAngle` is no longer than `cell_`;
        // with a wider angle, neighbours two cells away would be missed. The caller picks the cell
        // size from the same angle.
        const V3& p = points_[self];
        std::vector<std::pair<double, uint32_t>> found;
        const auto [cx, cy, cz] = CellOf(p);
        for (int dx = -1; dx <= 1; ++dx) {
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dz = -1; dz <= 1; ++dz) {
                    auto it = buckets_.find(Pack(cx + dx, cy + dy, cz + dz));
                    if (it == buckets_.end()) continue;
                    for (uint32_t j : it->second) {
                        // Only the point itself is left out. Another point at the same position
                        // counts as a neighbour at angle 0.
                        if (j == self) continue;
                        const double angle = V3::Angle(p, points_[j]);
                        if (angle <= maxAngle) found.emplace_back(angle, j);
                    }
                }
            }
        }
        // Pairs compare by angle and then by index, so equally distant neighbours come out in a
        // fixed order and the cut at `k` doesn't depend on the order of the buckets.
        std::sort(found.begin(), found.end());
        std::vector<uint32_t> result;
        for (size_t i = 0; i < found.size() && static_cast<int>(i) < k; ++i) result.push_back(found[i].second);
        return result;
    }

private:
    std::array<int64_t, 3> CellOf(const V3& v) const {
        // Floor, not truncation: truncating would merge the cells on both sides of zero into one
        // of double width.
        return {static_cast<int64_t>(std::floor(v.X / cell_)), static_cast<int64_t>(std::floor(v.Y / cell_)),
                static_cast<int64_t>(std::floor(v.Z / cell_))};
    }
    static uint64_t Pack(int64_t x, int64_t y, int64_t z) {
        // Cell numbers lie within ±2^20 for any cell above 1e-6: 21 bits each.
        const uint64_t mask = (1u << 21) - 1;
        // Masking keeps the low 21 bits of the two's complement value, so a negative cell number
        // also gets a pattern of its own: -1 becomes 0x1FFFFF.
        return (static_cast<uint64_t>(x) & mask) | ((static_cast<uint64_t>(y) & mask) << 21) |
               ((static_cast<uint64_t>(z) & mask) << 42);
    }
    uint64_t KeyOf(const V3& v) const {
        const auto [x, y, z] = CellOf(v);
        return Pack(x, y, z);
    }

    const std::vector<V3>& points_;
    double cell_;
    std::unordered_map<uint64_t, std::vector<uint32_t>> buckets_;
};

// Of `members` (catalogue positions, sorted by cell and then brightness), the first `perCell`
// of every cell.
std::vector<uint32_t> BrightestPerCell(const std::vector<std::pair<int64_t, uint32_t>>& sortedByCell, int perCell) {
    // Walks runs of equal cell numbers: i is the start of a run, j the first entry after it. The
    // result stays in cell order, which the band's cell offsets rely on. The indices count usable
    // records, which differ from catalogue positions once a star has been skipped.
    std::vector<uint32_t> kept;
    size_t i = 0;
    while (i < sortedByCell.size()) {
        size_t j = i;
        while (j < sortedByCell.size() && sortedByCell[j].first == sortedByCell[i].first) ++j;
        for (size_t m = i; m < j && static_cast<int>(m - i) < perCell; ++m) kept.push_back(sortedByCell[m].second);
        i = j;
    }
    return kept;
}

// The type of `value` decides how many bytes are written, so callers cast sizes to the field's
// exact width first. `out` must already reach `at + sizeof(T)`. One-byte values don't compile
// here, because bit_cast needs equal sizes, so the byte fields are assigned directly.
template <typename T>
void Put(std::string& out, size_t at, T value) {
    // Little-endian whatever the host: every caller passes an integer or a floating value.
    using U = std::conditional_t<sizeof(T) == 8, uint64_t, std::conditional_t<sizeof(T) == 4, uint32_t, uint16_t>>;
    const U bits = std::bit_cast<U>(value);
    for (size_t b = 0; b < sizeof(T); ++b) out[at + b] = static_cast<char>((bits >> (8 * b)) & 0xFF);
}

}  // namespace

int16_t BrightnessCode(double magnitude) {
    // Magnitude 2.5 gives 2500; 0.0625 gives 62.5, which rounds to the even 62.
    const double code = core::RoundHalfEven(magnitude * 1000.0);
    // Written as a negated comparison so that NaN also lands here instead of reaching the integer
    // cast, where it would be undefined.
    if (!(code > -32768.0)) return std::numeric_limits<int16_t>::min();
    if (code > 32767.0) return std::numeric_limits<int16_t>::max();
    return static_cast<int16_t>(code);
}

// The table size must be a power of two for the mask to work. The low bits of the key choose the
// first slot and the top 16 become the tag, which tells apart most keys that share a slot. Equal
// keys are not merged: each pattern takes a slot of its own.
void InsertSlot(std::vector<StarDatabase::Slot>& slots, uint64_t key, uint32_t index) {
    const uint64_t mask = slots.size() - 1;
    uint64_t s = key & mask;
    for (size_t probe = 0; probe < slots.size(); ++probe) {
        if (slots[s].PatternIndex == StarDatabase::kEmptySlot) {
            slots[s] = {index, static_cast<uint16_t>(key >> 48)};
            return;
        }
        // Wraps at the end: in a table of 8, a key whose low bits are 7 tries slot 7, then 0, then
        // 1.
        s = (s + 1) & mask;
    }
    // Reached after every slot was found occupied, and at once for a table without slots.
    throw ArgumentError("The pattern hash table is full.");
}

StarDatabaseContent BuildStarDatabase(const std::vector<CatalogueStar>& catalogue,
                                      const StarDatabaseBuildOptions& options,
                                      const std::function<void(const std::string&)>& log) {
    const size_t bandCount = options.BandFovDeg.size();
    if (bandCount < 1 || bandCount > static_cast<size_t>(StarDatabase::kMaxBands)) {
        throw ArgumentError("A star database has 1 to 8 bands.");
    }
    for (double fov : options.BandFovDeg) {
        // The negated form rejects NaN as well, which would pass a plain test for being out of
        // range.
        if (!(fov > 0 && fov <= 180)) throw ArgumentError("A band's field size must lie above 0 and up to 180 degrees.");
    }
    // Three neighbours are the fewest that complete a pattern of four. The upper limits bound the
    // work: 12 neighbours give up to 220 patterns per star, and depth 12 gives about 201 million
    // cells per band.
    if (options.ListStarsPerField < 4 || options.PatternStarsPerField < 4 || options.Neighbours < 3 ||
        options.Neighbours > 12 || !(options.MaxEdgeFraction > 0 && options.MaxEdgeFraction <= 2) ||
        options.MaxDepth < 0 || options.MaxDepth > 12) {
        throw ArgumentError("The star database options are out of range.");
    }
    for (const auto* perBand : {&options.BandPatternStars, &options.BandNeighbours})
        if (!perBand->empty() && perBand->size() != bandCount)
            throw ArgumentError("Per-band pattern settings need one value for each band.");
    for (int v : options.BandPatternStars)
        if (v < 4) throw ArgumentError("The star database options are out of range.");
    for (int v : options.BandNeighbours)
        if (v < 3 || v > 12) throw ArgumentError("The star database options are out of range.");
    const auto patternStars = [&](size_t b) {
        return options.BandPatternStars.empty() ? options.PatternStarsPerField : options.BandPatternStars[b];
    };
    const auto neighbours = [&](size_t b) {
        return options.BandNeighbours.empty() ? options.Neighbours : options.BandNeighbours[b];
    };

    // Usable catalogue stars as stored records (float32 vectors).
    std::vector<StarDatabase::StarRecord> records;
    // Runs parallel to `records`. Sorting uses these full values, because the int16 codes would
    // turn close magnitudes into ties.
    std::vector<double> magnitudes;
    for (const CatalogueStar& star : catalogue) {
        // Only the declination has a range check; a right ascension may be any finite angle, since
        // it enters as a rotation.
        if (!std::isfinite(star.RaDeg) || !std::isfinite(star.DecDeg) || !std::isfinite(star.Magnitude) ||
            std::fabs(star.DecDeg) > 90) {
            continue;
        }
        const V3 v = V3::FromRaDec(star.RaDeg * kDeg, star.DecDeg * kDeg);
        records.push_back({static_cast<float>(v.X), static_cast<float>(v.Y), static_cast<float>(v.Z),
                           BrightnessCode(star.Magnitude)});
        magnitudes.push_back(star.Magnitude);
    }
    Log(log, std::to_string(records.size()) + " usable catalogue stars.");
    std::vector<V3> vectors;
    vectors.reserve(records.size());
    for (const auto& r : records) vectors.push_back(StoredVector(r));

    // Per band: its depth, its list members and its pattern stars (catalogue positions).
    struct BandWork {
        int Depth = 0;
        double MaxEdgeRad = 0;
        // Stars of this band's list, as indices into `records` and in cell order; they become
        // stored indices only after the renumbering.
        std::vector<uint32_t> List;
        std::vector<uint32_t> PatternStars;
    };
    std::vector<BandWork> work(bandCount);
    // One flag per record, shared by the bands, so a star listed by several bands is stored once.
    std::vector<char> used(records.size(), 0);
    for (size_t b = 0; b < bandCount; ++b) {
        const double fov = options.BandFovDeg[b];
        BandWork& w = work[b];
        w.Depth = BandDepth(fov, options.MaxDepth);
        // With the default fraction of 0.6, a 0.5° band allows edges of up to 0.3°, kept in
        // radians.
        w.MaxEdgeRad = options.MaxEdgeFraction * fov * kDeg;
        const double cellsPerField = FieldArea(fov) / CellArea(w.Depth);
        // Turns a count per field into a count per cell, rounding up. With the default options the
        // 0.5° band has depth 9 and about 9.5 cells per field, so 160 list stars mean 17 per cell
        // and 24 pattern stars mean 3. The lower bound of 1 keeps every occupied cell represented.
        const int listPerCell = std::max(1, static_cast<int>(std::ceil(options.ListStarsPerField / cellsPerField)));
        const int patternPerCell =
            std::max(1, static_cast<int>(std::ceil(patternStars(b) / cellsPerField)));

        std::vector<std::pair<int64_t, uint32_t>> byCell;
        byCell.reserve(records.size());
        for (uint32_t i = 0; i < records.size(); ++i) byCell.emplace_back(Healpix::PixelOf(w.Depth, vectors[i]), i);
        // Cell first, then brightness, as BrightestPerCell expects. The record index settles equal
        // magnitudes, so the same catalogue gives the same choice each time.
        std::sort(byCell.begin(), byCell.end(), [&](const auto& a, const auto& b2) {
            if (a.first != b2.first) return a.first < b2.first;
            if (magnitudes[a.second] != magnitudes[b2.second]) return magnitudes[a.second] < magnitudes[b2.second];
            return a.second < b2.second;
        });
        w.List = BrightestPerCell(byCell, listPerCell);
        w.PatternStars = BrightestPerCell(byCell, patternPerCell);
        for (uint32_t i : w.List) used[i] = 1;
        Log(log, "Band " + std::to_string(b) + ": depth " + std::to_string(w.Depth) + ", " +
                     std::to_string(w.List.size()) + " stars, " + std::to_string(w.PatternStars.size()) +
                     " pattern stars.");
    }

    // Stored stars: those any band lists, brightest first.
    std::vector<uint32_t> order;
    for (uint32_t i = 0; i < records.size(); ++i) {
        if (used[i]) order.push_back(i);
    }
    // Stable, so stars of equal magnitude keep their record order and the stored numbering is
    // reproducible.
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return magnitudes[a] < magnitudes[b]; });
    // Star indices are written to the band lists as int32, and the header's star count is an int32
    // too.
    if (order.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        throw ArgumentError("Too many stars for a star database.");
    }
    // Maps a record index to its number in content.Stars; records that no band lists keep
    // kEmptySlot.
    std::vector<uint32_t> storedIndex(records.size(), StarDatabase::kEmptySlot);
    StarDatabaseContent content;
    // The compact format is a request only: too many stars for 24-bit indices switch the file to
    // wide records instead of failing.
    content.Version = options.Compact && order.size() < kCompactLimit ? 2 : 1;
    content.Epoch = options.Epoch;
    for (uint32_t k = 0; k < order.size(); ++k) {
        storedIndex[order[k]] = k;
        content.Stars.push_back(records[order[k]]);
    }

    // Band lists (already in cell order) and cell offsets.
    for (size_t b = 0; b < bandCount; ++b) {
        const BandWork& w = work[b];
        StarDatabase::Band band;
        band.FovDeg = options.BandFovDeg[b];
        band.MaxEdgeRad = w.MaxEdgeRad;
        band.Depth = w.Depth;
        band.NumStars = static_cast<int32_t>(w.List.size());
        // Both offsets count entries, not bytes, and are taken before this band appends anything,
        // so they mark where its part of the shared arrays begins.
        band.ListOffset = static_cast<int64_t>(content.BandLists.size());
        band.CellOffsetsOffset = static_cast<int64_t>(content.CellOffsets.size());
        const int64_t cells = Healpix::CellCount(w.Depth);
        std::vector<uint32_t> counts(static_cast<size_t>(cells), 0);
        for (uint32_t i : w.List) {
            content.BandLists.push_back(static_cast<int32_t>(storedIndex[i]));
            // Must use the same depth and vectors as the sort above, or the counts would not match
            // the order of the list.
            ++counts[static_cast<size_t>(Healpix::PixelOf(w.Depth, vectors[i]))];
        }
        // Running totals restart at 0 for each band, so they are relative to its ListOffset. Cell
        // counts of 2, 0 and 3 give the entries 0, 2, 2, 5.
        uint32_t running = 0;
        for (int64_t c = 0; c < cells; ++c) {
            content.CellOffsets.push_back(running);
            running += counts[static_cast<size_t>(c)];
        }
        // One entry more than there are cells: cell c's stars lie between entry c and entry c + 1,
        // and this closes the last cell.
        content.CellOffsets.push_back(running);
        content.Bands.push_back(band);
    }

    // Patterns: each pattern star with three of its nearest pattern stars.
    std::vector<std::array<uint32_t, 4>> quads;
    std::vector<uint8_t> quadBands;
    for (size_t b = 0; b < bandCount; ++b) {
        const BandWork& w = work[b];
        std::vector<V3> points;
        for (uint32_t i : w.PatternStars) points.push_back(vectors[i]);
        // The grid measures straight lines, so the largest angle becomes a chord. Angles are
        // capped at π because the sine falls again beyond that. The floor of 1e-6 below keeps the
        // cell size away from zero and the cell numbers within 21 bits.
        const double chord = 2 * std::sin(std::min(w.MaxEdgeRad, std::numbers::pi) / 2);
        NeighbourGrid grid(points, std::max(chord, 1e-6));
        std::vector<std::array<uint32_t, 4>> bandQuads;
        for (uint32_t p = 0; p < points.size(); ++p) {
            const std::vector<uint32_t> near = grid.Nearest(p, w.MaxEdgeRad, neighbours(b));
            // Takes each set of three neighbours once, as a < b2 < c: 6 neighbours give 20
            // patterns, and fewer than 3 give none.
            for (size_t a = 0; a < near.size(); ++a) {
                for (size_t b2 = a + 1; b2 < near.size(); ++b2) {
                    for (size_t c = b2 + 1; c < near.size(); ++c) {
                        // Three steps of indexing: `near` holds positions in `points`, which match
                        // positions in w.PatternStars, which hold record indices, which
                        // storedIndex turns into file indices.
                        std::array<uint32_t, 4> quad{storedIndex[w.PatternStars[p]], storedIndex[w.PatternStars[near[a]]],
                                                     storedIndex[w.PatternStars[near[b2]]],
                                                     storedIndex[w.PatternStars[near[c]]]};
                        // The same four stars can be found from different centre stars. Sorting
                        // the indices makes those finds equal, so that unique can drop the
                        // repeats. It also puts the stars brightest first, as stored indices
                        // follow brightness.
                        std::sort(quad.begin(), quad.end());
                        bandQuads.push_back(quad);
                    }
                }
            }
        }
        std::sort(bandQuads.begin(), bandQuads.end());
        bandQuads.erase(std::unique(bandQuads.begin(), bandQuads.end()), bandQuads.end());
        for (const auto& q : bandQuads) {
            quads.push_back(q);
            quadBands.push_back(static_cast<uint8_t>(b));
        }
    }

    std::vector<uint64_t> keys;
    for (size_t q = 0; q < quads.size(); ++q) {
        const auto& quad = quads[q];
        const StarDatabase::Band& band = content.Bands[quadBands[q]];
        const PatternShape shape = Pattern::FromVectors({StoredVector(content.Stars[quad[0]]), StoredVector(content.Stars[quad[1]]),
                                                         StoredVector(content.Stars[quad[2]]), StoredVector(content.Stars[quad[3]])});
        // Needed although the neighbours were already limited: two stars that are each within the
        // limit of the centre star can be almost twice as far from each other. Dropping the quad
        // here also keeps the size fraction below at 1 or less.
        if (!shape.Ok || shape.LongestEdge > band.MaxEdgeRad) continue;
        StarDatabase::PatternRecord record;
        record.Stars = quad;
        for (int i = 0; i < 5; ++i) {
            // Stores a ratio from 0 to 1 in one byte: 0.5 gives 127.5, which rounds to 128.
            record.Fines[static_cast<size_t>(i)] =
                static_cast<uint8_t>(std::clamp(core::RoundHalfEven(shape.Ratios[static_cast<size_t>(i)] * 255.0), 0.0, 255.0));
        }
        record.BandIndex = quadBands[q];
        // Longest edge as a fraction of the band's limit, so reading it back needs that band's
        // MaxEdgeRad: half the limit is stored as 32768.
        record.Size = static_cast<uint16_t>(
            std::clamp(core::RoundHalfEven(shape.LongestEdge / band.MaxEdgeRad * 65535.0), 0.0, 65535.0));
        content.Patterns.push_back(record);
        // Pushed together with the record, so keys[i] belongs to Patterns[i] even though rejected
        // quads are skipped. The key comes from the full ratios, not from the rounded bytes.
        keys.push_back(Pattern::HashBins(Pattern::BinsOf(shape.Ratios)));
    }
    // Half the int32 range keeps the doubled count below 2^31, so the slot count is at most 2^31
    // and fits the header's 32-bit field.
    if (content.Patterns.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 2)) {
        throw ArgumentError("Too many patterns for a star database.");
    }

    // At most half the slots in use keeps probe runs short.
    uint64_t slotCount = 1;
    while (slotCount < 2 * content.Patterns.size()) slotCount <<= 1;
    // Three patterns need at least 6 slots and get 8. Without patterns one empty slot remains,
    // which still satisfies the power-of-two check in SerializeStarDatabase.
    content.Slots.assign(slotCount, StarDatabase::Slot{});
    for (uint32_t i = 0; i < content.Patterns.size(); ++i) InsertSlot(content.Slots, keys[i], i);
    Log(log, std::to_string(content.Stars.size()) + " stars, " + std::to_string(content.Patterns.size()) +
                 " patterns, " + std::to_string(slotCount) + " slots.");
    return content;
}

std::string SerializeStarDatabase(const StarDatabaseContent& content) {
    // A version other than 2 gets the wide layout, and the number itself is written to the header
    // as given.
    const bool compact = content.Version == 2;
    if (content.Bands.empty() || content.Bands.size() > static_cast<size_t>(StarDatabase::kMaxBands)) {
        throw ArgumentError("A star database has 1 to 8 bands.");
    }
    const size_t slots = content.Slots.size();
    // A power of two has a single bit set, so clearing its lowest bit leaves zero. Zero itself
    // would pass that test and is excluded separately.
    if (slots == 0 || (slots & (slots - 1)) != 0 || slots > 0xFFFFFFFFull) {
        throw ArgumentError("The slot count must be a power of two.");
    }
    if (compact) {
        for (const auto& p : content.Patterns) {
            for (uint32_t s : p.Stars) {
                // Checked before anything is written, because the compact loop below stores three
                // bytes and would silently drop the higher bits.
                if (s >= kCompactLimit) throw ArgumentError("Compact records hold star indices below 2^24 only.");
            }
        }
    }
    // Compact: 4 × 3 index bytes, 5 fine bytes, the band and a 2-byte size make 20. Wide records
    // use 4-byte indices and reach 24. A slot needs 6 bytes, and wide files pad it to 8.
    const size_t patternBytes = compact ? 20 : 24;
    const size_t slotBytes = compact ? 6 : 8;
    const size_t sizes[5] = {content.Stars.size() * 16, content.BandLists.size() * 4, content.CellOffsets.size() * 4,
                             content.Patterns.size() * patternBytes, slots * slotBytes};
    size_t offsets[5];
    size_t total = static_cast<size_t>(kHeaderBytes);
    for (int s = 0; s < 5; ++s) {
        // Sections follow each other without gaps from byte 448. Their order here must match the
        // order in which they are written below.
        offsets[s] = total;
        total += sizes[s];
    }
    // Filled with zeros up front, so header gaps, unused band entries and record padding have
    // fixed values and equal content gives equal bytes.
    std::string out(total, '\0');
    out.replace(0, 4, "OVDB");
    Put(out, 4, static_cast<int32_t>(content.Version));
    Put(out, 8, static_cast<int32_t>(content.Bands.size()));
    Put(out, 20, static_cast<int32_t>(content.Stars.size()));
    Put(out, 24, static_cast<int32_t>(content.Patterns.size()));
    Put(out, 28, static_cast<uint32_t>(slots));
    Put(out, 32, content.Epoch);
    for (size_t b = 0; b < content.Bands.size(); ++b) {
        const auto& band = content.Bands[b];
        // Eight entries of 40 bytes from byte 48 end at 368, exactly where the section table
        // starts; the band count check above keeps them from running into it. The table's five
        // entries of 16 bytes end at 448, the header size.
        const size_t at = 48 + 40 * b;
        Put(out, at, band.FovDeg);
        Put(out, at + 8, band.MaxEdgeRad);
        Put(out, at + 16, band.Depth);
        Put(out, at + 20, band.NumStars);
        Put(out, at + 24, band.ListOffset);
        Put(out, at + 32, band.CellOffsetsOffset);
    }
    for (int s = 0; s < 5; ++s) {
        Put(out, 368 + 16 * static_cast<size_t>(s), static_cast<int64_t>(offsets[s]));
        Put(out, 368 + 16 * static_cast<size_t>(s) + 8, static_cast<int64_t>(sizes[s]));
    }
    size_t at = offsets[0];
    for (const auto& star : content.Stars) {
        Put(out, at, star.X);
        Put(out, at + 4, star.Y);
        Put(out, at + 8, star.Z);
        // Ends at byte 14 of the 16-byte record; the last two bytes stay zero.
        Put(out, at + 12, star.Brightness);
        at += 16;
    }
    at = offsets[1];
    for (int32_t entry : content.BandLists) {
        Put(out, at, entry);
        at += 4;
    }
    at = offsets[2];
    for (uint32_t entry : content.CellOffsets) {
        Put(out, at, entry);
        at += 4;
    }
    at = offsets[3];
    for (const auto& p : content.Patterns) {
        if (compact) {
            for (int k = 0; k < 4; ++k) {
                for (int byte = 0; byte < 3; ++byte) {
                    // Lowest byte first: index 0x012345 is stored as 45 23 01.
                    out[at + 3 * static_cast<size_t>(k) + static_cast<size_t>(byte)] =
                        static_cast<char>((p.Stars[static_cast<size_t>(k)] >> (8 * byte)) & 0xFF);
                }
            }
            for (int i = 0; i < 5; ++i) out[at + 12 + static_cast<size_t>(i)] = static_cast<char>(p.Fines[static_cast<size_t>(i)]);
            out[at + 17] = static_cast<char>(p.BandIndex);
            Put(out, at + 18, p.Size);
        } else {
            for (int k = 0; k < 4; ++k) Put(out, at + 4 * static_cast<size_t>(k), p.Stars[static_cast<size_t>(k)]);
            for (int i = 0; i < 5; ++i) out[at + 16 + static_cast<size_t>(i)] = static_cast<char>(p.Fines[static_cast<size_t>(i)]);
            out[at + 21] = static_cast<char>(p.BandIndex);
            Put(out, at + 22, p.Size);
        }
        at += patternBytes;
    }
    at = offsets[4];
    for (const auto& slot : content.Slots) {
        Put(out, at, slot.PatternIndex);
        Put(out, at + 4, slot.Tag);
        at += slotBytes;
    }
    // Comes last because the checksum covers the sections. Its own field at byte 40 lies in the
    // header, outside the range it covers, so storing it doesn't change the result.
    Put(out, 40, StarDatabaseChecksum(out));
    return out;
}

// The header is not covered, so a changed header field leaves the sum as it was. Input no longer
// than the header returns the starting value.
uint64_t StarDatabaseChecksum(const std::string& bytes) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (size_t i = static_cast<size_t>(kHeaderBytes); i < bytes.size(); ++i) {
        // The cast matters where char is signed: a byte of 0x80 or more would otherwise be
        // sign-extended and flip the upper bits of the hash.
        hash ^= static_cast<unsigned char>(bytes[i]);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

void WriteStarDatabase(const std::filesystem::path& path, const StarDatabaseContent& content) {
    // Serialization finishes before the write begins, so content it rejects leaves an existing
    // file at `path` untouched.
    core::WriteFileAtomically(path, SerializeStarDatabase(content));
}

}  // namespace halvora::engine::solve
