// The row form of the layers' Lanczos-3 sampling gives the per-position form's bits: rows of turned
// positions, whole positions among them, positions next to the edge and outside it, NaN positions,
// phases a hair from a whole pixel, bright stars (the ringing guard), NaN and infinite pixels, and
// rows longer than the row form's chunk. On a processor without eight-lane vectors the row form
// is the per-position loop and agrees trivially.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/edit/LanczosRows.h"
#include "engine/stacking/WideLanes.h"

using namespace halvora::engine::edit;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Sky noise around `level`, bright stars, and a NaN, an infinity and a huge pixel.
std::vector<float> StarrySky(int w, int h, unsigned seed, float level) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(level, 0.01f);
    std::vector<float> plane(size_t(w) * size_t(h));
    for (float& v : plane) v = noise(rng);
    std::uniform_int_distribution<int> ax(0, w - 1), ay(0, h - 1);
    for (int s = 0; s < 120; ++s) {
        const int cx = ax(rng), cy = ay(rng);
        for (int y = std::max(0, cy - 3); y <= std::min(h - 1, cy + 3); ++y)
            for (int x = std::max(0, cx - 3); x <= std::min(w - 1, cx + 3); ++x)
                plane[size_t(y) * w + x] += 0.9f * std::exp(-float((x - cx) * (x - cx) + (y - cy) * (y - cy)) / 1.5f);
    }
    plane[size_t(h / 2) * w + w / 3] = std::numeric_limits<float>::quiet_NaN();
    plane[size_t(h / 3) * w + w / 2] = std::numeric_limits<float>::infinity();
    plane[size_t(h / 4) * w + 2 * w / 3] = 3e38f;
    return plane;
}

struct Row {
    std::string Name;
    std::vector<double> X, Y;
};

// Positions along a line from (x0, y0) with the step (dx, dy), as a turn's output row gives.
Row Line(std::string name, int count, double x0, double y0, double dx, double dy) {
    Row r{std::move(name), {}, {}};
    for (int i = 0; i < count; ++i) {
        r.X.push_back(x0 + i * dx);
        r.Y.push_back(y0 + i * dy);
    }
    return r;
}

std::vector<Row> Rows(int w, int h) {
    std::vector<Row> rows;
    rows.push_back(Line("turned by 10 degrees", 517, -3.2, 5.7, std::cos(0.1745), std::sin(0.1745)));
    rows.push_back(Line("turned by 45 degrees", 300, 1.3, 1.1, 0.7071, 0.7071));
    rows.push_back(Line("turned the other way", 263, w - 1.5, 40.2, -0.9848, 0.1736));
    rows.push_back(Line("whole positions", 64, 0, 20, 1, 0));
    rows.push_back(Line("whole columns, half rows", 40, 3, 20.5, 1, 0));
    rows.push_back(Line("along the top edge", 90, 0.25, h - 1.4, 1.01, 0.003));
    rows.push_back(Line("outside the plane", 50, -30.5, -20.25, 3.1, 2.05));
    // The last whole parts that take the Lanczos sum (2 and size − 4) and the first that do not.
    rows.push_back(Line("down the right edge", 40, w - 3.6, 10.2, 0.0005, 1.3));
    rows.push_back(Line("down the right edge's neighbour", 40, w - 2.6, 10.2, 0.0005, 1.3));
    rows.push_back(Line("down the left edge", 40, 2.4, 10.2, -0.0005, 1.3));
    rows.push_back(Line("down the left edge's neighbour", 40, 1.4, 10.2, -0.0005, 1.3));
    rows.push_back(Line("along the bottom edge", 40, 10.3, 2.4, 1.3, -0.0005));
    rows.push_back(Line("along the bottom edge's neighbour", 40, 10.3, 1.4, 1.3, -0.0005));
    rows.push_back(Line("along the top edge's neighbour", 40, 10.3, h - 3.6, 1.3, 0.0005));
    rows.push_back(Line("along the top row's neighbour", 40, 10.3, h - 2.6, 1.3, 0.0005));
    for (int count : {1, 7, 8, 9, 16, 257}) rows.push_back(Line("count " + std::to_string(count), count, 6.37, 9.81, 0.93, 0.31));
    // Phases a hair from a whole pixel take a weight of exactly one; whole in one direction only
    // is not a whole position.
    Row hair{"phases next to whole pixels", {}, {}};
    const double fractions[] = {5e-10, 1 - 5e-10, 2e-9, 1e-7, 0.5, 1e-12, 1 - 1e-12, 0};
    for (int i = 0; i < 48; ++i) {
        hair.X.push_back(10 + i + fractions[i % 8]);
        hair.Y.push_back(12 + i / 3 + fractions[(i / 8 + i) % 8]);
    }
    rows.push_back(hair);
    Row odd{"NaN and infinite positions", {}, {}};
    for (int i = 0; i < 24; ++i) {
        odd.X.push_back(i % 5 == 0 ? kNaN : (i % 7 == 0 ? std::numeric_limits<double>::infinity() : 8.3 + i));
        odd.Y.push_back(i % 3 == 0 ? kNaN : 14.6 + 0.2 * i);
    }
    rows.push_back(odd);
    return rows;
}

}  // namespace

TEST(LanczosRows, RowFormGivesThePerPositionBits) {
    const int w = 640, h = 200;
    struct Case {
        std::string Name;
        int Planes;
        bool IsStars;
        float Level;
    };
    const Case cases[] = {
        {"one sky plane", 1, false, 0.05f},
        {"three sky planes", 3, false, 0.05f},
        {"stars around zero", 3, true, 0.0f},
        {"sky around zero", 1, false, 0.0f},
    };
    for (const bool wide : {true, false}) {
        halvora::engine::stacking::WideLanes::SwitchOff(!wide);
        for (const Case& c : cases) {
            std::vector<std::vector<float>> planes;
            std::vector<const float*> data;
            for (int p = 0; p < c.Planes; ++p) planes.push_back(StarrySky(w, h, unsigned(11 + p), c.Level));
            for (const auto& p : planes) data.push_back(p.data());
            const SampledPlanes sampled{data.data(), data.size(), w, h, c.IsStars};
            for (const Row& row : Rows(w, h)) {
                const int count = int(row.X.size());
                std::vector<std::vector<float>> out(size_t(c.Planes), std::vector<float>(size_t(count), -7.0f));
                std::vector<float*> outs;
                for (auto& o : out) outs.push_back(o.data());
                SampleLanczos3Row(sampled, row.X.data(), row.Y.data(), count, outs.data());
                int differing = 0;
                for (int p = 0; p < c.Planes; ++p) {
                    for (int i = 0; i < count; ++i) {
                        const float expected = SampleLanczos3At(data[size_t(p)], w, h, c.IsStars, row.X[size_t(i)], row.Y[size_t(i)]);
                        if (std::memcmp(&expected, &out[size_t(p)][size_t(i)], sizeof(float)) != 0) ++differing;
                    }
                }
                EXPECT_EQ(differing, 0) << c.Name << ", " << row.Name << (wide ? ", eight lanes" : ", plain");
            }
        }
    }
    halvora::engine::stacking::WideLanes::SwitchOff(false);
}

// The weights' sine and cosine of πf/3 are written out, in lanes and plainly: both give the same
// bits, within two ulps of the library's sin and cos, over phases from 0 to 1 (ends, a hair from
// them, tiny phases and a random table across several vector chunks and a part chunk).
TEST(LanczosRows, ThirdAngleLanesGiveThePlainBitsNearTheLibrary) {
    std::vector<double> phases = {0.0, 1.0, 0.5, 1e-300, 1e-12, 1e-6, std::nextafter(1.0, 0.0), 0.999999, 0.25, 0.75};
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    while (phases.size() < 256 * 3 + 77) phases.push_back(uniform(rng));
    const auto ulps = [](double a, double b) {
        int64_t ia, ib;
        std::memcpy(&ia, &a, sizeof a);
        std::memcpy(&ib, &b, sizeof b);
        return ia > ib ? ia - ib : ib - ia;
    };
    const int count = int(phases.size());
    std::vector<double> sines[2], cosines[2];
    for (const bool wide : {true, false}) {
        halvora::engine::stacking::WideLanes::SwitchOff(!wide);
        sines[wide].assign(size_t(count), -7);
        cosines[wide].assign(size_t(count), -7);
        ThirdAngleSinCos(phases.data(), count, sines[wide].data(), cosines[wide].data());
    }
    halvora::engine::stacking::WideLanes::SwitchOff(false);
    int differing = 0, far = 0;
    for (int i = 0; i < count; ++i) {
        const size_t at = size_t(i);
        if (std::memcmp(&sines[0][at], &sines[1][at], sizeof(double)) != 0 ||
            std::memcmp(&cosines[0][at], &cosines[1][at], sizeof(double)) != 0)
            ++differing;
        const double angle = M_PI * phases[at] / 3;
        if (ulps(sines[1][at], std::sin(angle)) > 2 || ulps(cosines[1][at], std::cos(angle)) > 2) {
            ++far;
            ADD_FAILURE() << "phase " << phases[at] << ": " << sines[1][at] << " " << cosines[1][at];
            if (far > 5) break;
        }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(far, 0);
}
