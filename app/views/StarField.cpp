/*
 * Draws a star pattern computed afresh on each paint from a fixed seed, so nothing is stored
 * between paints. Stars takes four samples per star, in a fixed order, from its own generator, and
 * Paint draws the result. Adding, dropping or reordering a sample changes every star after it.
 */
#include "views/StarField.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

#include "shell/NightVision.h"

namespace halvora::app::views {

namespace {
constexpr int32_t kModulus = 2147483647;  // 2^31 − 1
constexpr int kSeed = 1054;
}  // namespace

// The table is filled by a multiplicative congruential run from the seed, then stirred; each
// sample is the difference of two entries 24 apart, folded back into 0 ≤ n < 2^31 − 1.
SubtractiveRandom::SubtractiveRandom(int32_t seed) {
    // Widening before the negation keeps the smallest int32_t from overflowing.
    uint64_t x = static_cast<uint64_t>(seed < 0 ? -static_cast<int64_t>(seed) : seed) % kModulus;
    // Zero would stay zero under multiplication and fill the whole table with zeros.
    if (x == 0) x = 1;
    for (int32_t& v : state_) {
        x = x * 48271 % kModulus;
        v = static_cast<int32_t>(x);
    }
    for (int i = 0; i < 4 * 55; ++i) Next();
}

int32_t SubtractiveRandom::Next() {
    int32_t n = state_[lagged_] - state_[current_];
    // Both entries lie in 0 to kModulus - 1, so the difference cannot overflow; 5 - 9 = -4 becomes
    // 2147483643.
    if (n < 0) n += kModulus;
    state_[lagged_] = n;
    lagged_ = (lagged_ + 1) % 55;
    current_ = (current_ + 1) % 55;
    return n == kModulus ? 0 : n;
}

double SubtractiveRandom::NextDouble() { return Next() / static_cast<double>(kModulus); }

int SubtractiveRandom::NextBelow(int n) { return static_cast<int>(NextDouble() * n); }

StarField::StarField(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAcceptedMouseButtons(Qt::NoButton);
    setAntialiasing(true);
}

int StarField::Count(double width, double height) {
    // 800 by 600 gives 92 stars; tiny areas still get 40 and large ones stop at 400.
    return static_cast<int>(std::clamp(width * height / 5200, 40.0, 400.0));
}

std::vector<FieldStar> StarField::Stars(double width, double height) {
    std::vector<FieldStar> stars;
    if (width < 10 || height < 10) return stars;
    SubtractiveRandom random(kSeed);
    const int count = Count(width, height);
    stars.reserve(static_cast<size_t>(count));
    static const QRgb kinds[] = {0xB8CCFF, 0xFFFFFF, 0xFFE2C0};  // blue-white, white, warm
    for (int i = 0; i < count; ++i) {
        const double x = random.NextDouble() * width;
        const double y = random.NextDouble() * height;
        // The power makes most stars faint: a sample of 0.5 gives b of about 0.11, hence alpha 41
        // and radius 0.63. About one star in six passes the glow threshold, which needs a sample
        // above roughly 0.83.
        const double b = std::pow(random.NextDouble(), 3.2);
        const int kind = random.NextBelow(3);
        const int alpha = static_cast<int>(b * 150 + 25);
        QColor colour = QColor::fromRgb(kinds[kind]);
        colour.setAlpha(alpha);
        FieldStar star;
        star.Centre = {x, y};
        star.Colour = NightVision::Map(colour);
        star.Radius = b * 1.2 + 0.5;
        star.Glow = b > 0.55;
        if (star.Glow) {
            QColor glow = star.Colour;
            glow.setAlpha(alpha / 5);
            star.GlowColour = NightVision::Map(glow);
        }
        stars.push_back(star);
    }
    return stars;
}

void StarField::Paint(QPainter& painter, double width, double height) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (const FieldStar& star : Stars(width, height)) {
        // The halo, four times the star's radius, goes down first so that the star stays crisp on
        // top.
        if (star.Glow) {
            painter.setBrush(star.GlowColour);
            painter.drawEllipse(star.Centre, 4 * star.Radius, 4 * star.Radius);
        }
        painter.setBrush(star.Colour);
        painter.drawEllipse(star.Centre, star.Radius, star.Radius);
    }
    painter.restore();
}

void StarField::paint(QPainter* painter) { Paint(*painter, width(), height()); }

}  // namespace halvora::app::views
