#pragma once
// Small synthetic pictures for the editor's tests: a sky with a gentle gradient, noise and a few
// round stars, mono or colour, with or without a separate stars layer; and a clock the tests move.
#include <QDateTime>
#include <QTest>

#include <cmath>
#include <filesystem>
#include <memory>
#include <random>

#include "app/edit/EditorSource.h"
#include "app/edit/EditorViewModel.h"
#include "engine/stacking/FitsWriter.h"

namespace halvora::app::testing {

inline LinearPicture SkyPicture(int width, int height, int planes, bool stars, unsigned seed = 7) {
    LinearPicture picture{{}, width, height};
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0, 0.002f);
    const double starsAt[][2] = {{12, 9}, {40, 30}, {52, 12}, {20, 38}};
    for (int p = 0; p < planes; ++p) {
        auto plane = std::make_shared<engine::edit::Plane>(size_t(width) * size_t(height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                double v = stars ? 0.0 : 0.05 + 0.0004 * x + 0.0002 * y * (p + 1) + noise(random);
                for (const auto& s : starsAt) {
                    const double d2 = (x - s[0]) * (x - s[0]) + (y - s[1]) * (y - s[1]);
                    v += 0.6 * std::exp(-d2 / 3.0);
                }
                (*plane)[size_t(y) * size_t(width) + size_t(x)] = float(std::max(v, stars ? 0.0 : 1e-4));
            }
        picture.Planes.push_back(plane);
    }
    return picture;
}

// A colour sky stack written as the stacker writes it.
inline void WriteSkyStack(const std::filesystem::path& file, int width, int height) {
    std::filesystem::create_directories(file.parent_path());
    const LinearPicture sky = SkyPicture(width, height, 3, false);
    std::vector<std::vector<float>> planes;
    for (const auto& plane : sky.Planes) planes.push_back(*plane);
    engine::stacking::FitsWriter::WritePlanes(file, planes, width, height);
}

inline EditorSource SourceOf(int planes, bool withStars, int width = 64, int height = 48) {
    EditorSource source;
    source.Title = QStringLiteral("M 42");
    source.Detail = QStringLiteral("stack.fits");
    source.FileStem = QStringLiteral("M_42");
    source.Picture = SkyPicture(width, height, planes, false);
    if (withStars) {
        source.Stars = SkyPicture(width, height, planes, true);
        source.StarsLabel = QStringLiteral("the workflow");
    }
    return source;
}

// A clock the test moves by hand.
struct TestClock {
    std::shared_ptr<QDateTime> now = std::make_shared<QDateTime>(QDateTime(QDate(2026, 3, 1), QTime(22, 0, 0)));
    EditorViewModel::Clock Function() const {
        return [now = now] { return *now; };
    }
    void Advance(int ms) const { *now = now->addMSecs(ms); }
};

// Waits until the render loop has gone idle with a preview on screen.
inline bool WaitForRender(EditorViewModel& vm, int timeoutMs = 20000) {
    return QTest::qWaitFor([&] { return !vm.Rendering() && !vm.Preview().Image().isNull(); }, timeoutMs);
}

}  // namespace halvora::app::testing
