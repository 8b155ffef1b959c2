#include "measure/Glow.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "core/Rounding.h"
#include "measure/FrameResult.h"
#include "measure/Grid.h"
#include "measure/Stats.h"

namespace halvora::engine {
namespace {

constexpr size_t SlotBits = 18;
constexpr size_t VoteSlots = size_t(1) << SlotBits;  // open-addressed vote table
constexpr size_t MaxStars = 300;
constexpr uint64_t Golden = 0x9E3779B97F4A7C15ull;  // ⌊2⁶⁴/φ⌋

// One per thread, reused; every vote leaves all counts at 0. A slot holds its key, its count and
// its place among the used slots side by side, so a vote touches one cache line of the table; the
// used slots' keys and counts are also kept in the order the slots were first used, so the
// searches for the best and second-best bins read them front to back.
struct VoteTable {
    struct Slot {
        int64_t Key = 0;
        int32_t Count = 0;
        int32_t Place = 0;
    };
    std::vector<Slot> Slots = std::vector<Slot>(VoteSlots);
    std::vector<int32_t> Used = std::vector<int32_t>(MaxStars * MaxStars, 0);
    std::vector<int64_t> UsedKeys = std::vector<int64_t>(MaxStars * MaxStars, 0);
    std::vector<int32_t> UsedCounts = std::vector<int32_t>(MaxStars * MaxStars, 0);
    size_t UsedCount = 0;

    static int64_t Key(int64_t yBin, int64_t xBin) {
        return int64_t((uint64_t(yBin) << 32) | uint64_t(uint32_t(int32_t(xBin))));
    }
    static size_t Home(int64_t key) { return size_t((uint64_t(key) * Golden) >> (64 - SlotBits)); }
    void Vote(int64_t key, size_t slot) {
        while (Slots[slot].Count != 0 && Slots[slot].Key != key) slot = (slot + 1) & (VoteSlots - 1);
        Slot& s = Slots[slot];
        if (s.Count == 0) {
            s.Key = key;
            s.Place = int32_t(UsedCount);
            Used[UsedCount] = int32_t(slot);
            UsedKeys[UsedCount] = key;
            ++UsedCount;
        }
        UsedCounts[size_t(s.Place)] = ++s.Count;
    }
    void Clear() {
        for (size_t i = 0; i < UsedCount; ++i) Slots[size_t(Used[i])].Count = 0;
        UsedCount = 0;
    }
};

VoteTable& ThreadTable() {
    thread_local std::unique_ptr<VoteTable> table;
    if (!table) table = std::make_unique<VoteTable>();
    return *table;
}

// Clears the table however the vote ends.
struct ClearOnExit {
    VoteTable& Table;
    ~ClearOnExit() { Table.Clear(); }
};

}  // namespace

std::vector<Star> Glow::Brightest(std::span<const Star> stars) {
    std::vector<Star> out;
    for (const Star& s : stars)
        if (!s.Saturated) out.push_back(s);
    std::stable_sort(out.begin(), out.end(), [](const Star& a, const Star& b) { return a.Flux > b.Flux; });
    if (out.size() > MaxStars) out.resize(MaxStars);
    return out;
}

GlowOffset Glow::Offset(std::span<const Star> starsA, std::span<const Star> starsB) {
    auto usable = [](std::vector<Star> list) {
        // Positions far outside any frame would overflow the bins; they cannot match anyway.
        std::erase_if(list, [](const Star& s) {
            return !std::isfinite(s.X) || !std::isfinite(s.Y) || std::fabs(s.X) > 1e8 || std::fabs(s.Y) > 1e8;
        });
        return list;
    };
    const std::vector<Star> a = usable(Brightest(starsA));
    const std::vector<Star> b = usable(Brightest(starsB));
    if (a.size() <= 9 || b.size() <= 9) return {};

    VoteTable& table = ThreadTable();
    ClearOnExit clear{table};
    // The keys of one star of A against all of B are worked out first and their slots asked for
    // ahead; the votes are then cast in the same order as ever, so the table ends the same.
    std::vector<int64_t> keys(b.size());
    std::vector<size_t> homes(b.size());
    for (const Star& sa : a) {
        for (size_t j = 0; j < b.size(); ++j) {
            const auto yBin = int64_t(std::nearbyint((sa.Y - b[j].Y) / 4));
            const auto xBin = int64_t(std::nearbyint((sa.X - b[j].X) / 4));
            keys[j] = VoteTable::Key(yBin, xBin);
            homes[j] = VoteTable::Home(keys[j]);
        }
        constexpr size_t ahead = 16;
        for (size_t j = 0; j < std::min(ahead, b.size()); ++j) __builtin_prefetch(&table.Slots[homes[j]], 1);
        for (size_t j = 0; j < b.size(); ++j) {
            if (j + ahead < b.size()) __builtin_prefetch(&table.Slots[homes[j + ahead]], 1);
            table.Vote(keys[j], homes[j]);
        }
    }
    size_t best = 0;  // place among the used slots
    int32_t bestVotes = 0;
    for (size_t i = 0; i < table.UsedCount; ++i) {
        const int32_t votes = table.UsedCounts[i];
        if (votes > bestVotes) {
            bestVotes = votes;
            best = i;
        }
    }
    const int64_t bestKey = table.UsedKeys[best];
    const int64_t bestY = bestKey >> 32;
    const int64_t bestX = int32_t(uint32_t(uint64_t(bestKey) & 0xFFFFFFFFu));
    int32_t second = 0;
    for (size_t i = 0; i < table.UsedCount; ++i) {
        const int64_t key = table.UsedKeys[i];
        const int64_t y = key >> 32;
        const int64_t x = int32_t(uint32_t(uint64_t(key) & 0xFFFFFFFFu));
        if (std::llabs(y - bestY) <= 1 && std::llabs(x - bestX) <= 1) continue;
        second = std::max(second, table.UsedCounts[i]);
    }
    if (bestVotes <= 9 || bestVotes < 3 * second) return {};

    double sumY = 0, sumX = 0;
    int n = 0;
    for (const Star& sa : a)
        for (const Star& sb : b) {
            const double dy = sa.Y - sb.Y, dx = sa.X - sb.X;
            if (std::fabs(dy - 4.0 * double(bestY)) <= 4 && std::fabs(dx - 4.0 * double(bestX)) <= 4) {
                sumY += dy;
                sumX += dx;
                ++n;
            }
        }
    if (n == 0) return {};
    return {true, sumY / n, sumX / n};
}

bool Glow::Compute(std::span<FrameResult* const> frames) {
    std::vector<FrameResult*> kept;
    for (FrameResult* f : frames)
        if (f && f->BackgroundMap) kept.push_back(f);
    if (kept.empty()) return false;
    const int rows = kept.front()->BackgroundMap->Rows, cols = kept.front()->BackgroundMap->Cols;
    for (const FrameResult* f : kept) {
        const Grid& g = *f->BackgroundMap;
        // A map whose array does not match its size is treated like one of another size.
        if (g.Rows != rows || g.Cols != cols || rows <= 0 || cols <= 0 ||
            g.Values.size() != size_t(rows) * size_t(cols))
            return false;
    }
    std::vector<std::shared_ptr<Grid>> maps;
    std::vector<double> noises;
    for (const FrameResult* f : kept) {
        maps.push_back(f->BackgroundMap);
        noises.push_back(f->BackgroundNoise);
    }
    const std::shared_ptr<Grid> median = GridOps::Median(maps);
    const double sessionNoise = Stats::Median(std::span<const double>(noises));
    const std::vector<double> reference(median->Values.begin(), median->Values.end());
    for (FrameResult* f : kept) {
        const double noise = f->BackgroundNoise > 0 ? f->BackgroundNoise : sessionNoise;
        const std::vector<double> values(f->BackgroundMap->Values.begin(), f->BackgroundMap->Values.end());
        std::vector<double> residuals;
        for (double r : GridOps::FitResidual(values, reference, rows, cols))
            if (!std::isnan(r)) residuals.push_back(r);
        if (noise > 0 && residuals.size() >= 20)
            f->CloudGlow = core::RoundHalfEven(std::max(0.0, GridOps::Percentile(residuals, 95)) / noise, 3);
        else
            f->CloudGlow.reset();
    }
    return true;
}

}  // namespace halvora::engine
