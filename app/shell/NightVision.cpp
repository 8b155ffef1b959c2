// TBB first: Qt's "emit" keyword macro breaks its headers.
#include <tbb/parallel_for.h>

#include "shell/NightVision.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "core/Rounding.h"

namespace halvora::app {

namespace {
std::atomic<bool> gEnabled{false};

constexpr double kRedWeight = 0.2126;
constexpr double kGreenWeight = 0.7152;
constexpr double kBlueWeight = 0.0722;

uint32_t Argb(const QColor& c) { return c.rgba(); }
}  // namespace

bool NightVision::Enabled() { return gEnabled.load(std::memory_order_relaxed); }
void NightVision::SetEnabled(bool on) { gEnabled.store(on, std::memory_order_relaxed); }

int NightVision::RedLevel(double luminance) {
    const double v = std::pow(luminance, 0.8) * 209.1;
    return static_cast<int>(static_cast<int64_t>(engine::core::RoundHalfEven(v)) & 0xFF);
}

uint32_t NightVision::Map(uint32_t argb) {
    if (!Enabled()) return argb;
    const uint32_t alpha = argb >> 24, red = (argb >> 16) & 0xFF, green = (argb >> 8) & 0xFF, blue = argb & 0xFF;
    // Black and pure reds pass unchanged, which also makes the mapping idempotent.
    if (green == 0 && blue == 0) return argb;
    const double luminance = (red * kRedWeight + green * kGreenWeight + blue * kBlueWeight) / 255.0;
    return (alpha << 24) | (static_cast<uint32_t>(RedLevel(luminance)) << 16);
}

QColor NightVision::Map(const QColor& colour) { return QColor::fromRgba(Map(Argb(colour))); }

namespace {

// The red level over luminance steps of 1/kSteps: a step whose two ends give the same level gives
// it throughout (the level never falls as the luminance rises); the few steps a level changes in
// are marked and worked out exactly. Whole pictures then cost a look-up per pixel, not a power.
constexpr int kSteps = 1 << 16;
constexpr uint8_t kExact = 0xFF;  // no level reaches it: they end at 209

const std::vector<uint8_t>& LevelSteps() {
    static const std::vector<uint8_t> steps = [] {
        std::vector<uint8_t> table(size_t(kSteps) + 1);
        int low = NightVision::RedLevel(0.0);
        for (int q = 0; q <= kSteps; ++q) {
            const int high = NightVision::RedLevel(std::min(1.0, double(q + 1) / kSteps));
            table[size_t(q)] = low == high ? uint8_t(low) : kExact;
            low = high;
        }
        return table;
    }();
    return steps;
}

}  // namespace

const std::vector<uint8_t>& NightVision::MapBgra(const std::vector<uint8_t>& bgra, std::vector<uint8_t>& storage) {
    if (!Enabled()) return bgra;
    storage.assign(bgra.size(), 0);
    const size_t pixels = bgra.size() / 4;
    const std::vector<uint8_t>& steps = LevelSteps();
    tbb::parallel_for(tbb::blocked_range<size_t>(0, pixels, 4096), [&](const tbb::blocked_range<size_t>& range) {
        for (size_t i = range.begin(); i < range.end(); ++i) {
            const size_t p = 4 * i;
            const double luminance =
                (bgra[p] * kBlueWeight + bgra[p + 1] * kGreenWeight + bgra[p + 2] * kRedWeight) / 255.0;
            const uint8_t level = steps[size_t(std::clamp(luminance, 0.0, 1.0) * kSteps)];
            storage[p + 2] = level != kExact ? level : static_cast<uint8_t>(RedLevel(luminance));
            storage[p + 3] = bgra[p + 3];
        }
    });
    return storage;
}

QColor NightVision::White() { return Map(QColor(0xFF, 0xFF, 0xFF)); }
QColor NightVision::Gray() { return Map(QColor(0x80, 0x80, 0x80)); }
QColor NightVision::NightAccent() { return Map(QColor(0x7C, 0x5C, 0xBF)); }

QColor Palette::Good() { return NightVision::Map(QColor(0x3F, 0xB9, 0x50)); }
QColor Palette::Warn() { return NightVision::Map(QColor(0xE3, 0xB3, 0x41)); }
QColor Palette::Bad() { return NightVision::Map(QColor(0xF8, 0x51, 0x49)); }
QColor Palette::Info() { return NightVision::Map(QColor(0x4C, 0x8D, 0xFF)); }
QColor Palette::Soft(const QColor& colour, int alpha) {
    QColor c = colour;
    c.setAlpha(alpha);
    return NightVision::Map(c);
}

}  // namespace halvora::app
