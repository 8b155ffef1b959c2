// The frame viewer at work: only the newest of quick selections lands, an error row's caption,
// stretch drags redraw without reading the file, the trail threshold renders once after a drag,
// the reference lined up by its stars and the header pane's failure line, on a fake screening
// source and window (ViewerFakes.h). (The viewer in the main window is in ViewerWindowTests.cpp.)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

#include <gtest/gtest.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QTest>

#include "frames/FitsReader.h"
#include "solve/PlateSolution.h"
#include "viewmodels/FrameViewer.h"
#include "support/GeneratedFixtures.h"
#include "ViewerFakes.h"
#include "ViewerFields.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;
using engine::FramePtr;
using viewer_fields::Field;
using viewer_fields::Measured;

// The viewer alone, on fakes.
class ViewerWorkTest : public testing::Test {
protected:
    void SetUp() override {
        fake_ = std::make_unique<viewer_fakes::FakeViewer>();
        viewer_ = &fake_->Viewer;
    }
    void TearDown() override { fake_.reset(); }
    std::vector<std::shared_ptr<FrameRow>> Load(const std::vector<FramePtr>& results) { return fake_->Load(results); }
    std::shared_ptr<FrameRow> RowOf(const fs::path& path) { return fake_->RowOf(path.string()); }
    void Select(const std::shared_ptr<FrameRow>& row) { fake_->Screening.Select(row); }
    bool Shown(const std::shared_ptr<FrameRow>& row) {
        return QTest::qWaitFor([&] { return viewer_->StretchAvailable() && fake_->Screening.SelectedRow() == row; }, 20000);
    }
    std::unique_ptr<viewer_fakes::FakeViewer> fake_;
    FrameViewer* viewer_ = nullptr;
};

TEST_F(ViewerWorkTest, ThreeQuickSelectionsShowOnlyTheThird) {
    Load({Measured(Field("a", 21)), Measured(Field("b", 22)), Measured(Field("c", 23))});
    const auto a = RowOf(Field("a", 21)), b = RowOf(Field("b", 22)), c = RowOf(Field("c", 23));
    std::vector<QString> captions;
    QObject::connect(viewer_, &FrameViewer::PreviewChanged, [&] { captions.push_back(viewer_->PreviewCaption()); });
    int previews = 0;
    QObject::connect(viewer_, &FrameViewer::PreviewChanged, [&] { ++previews; });
    const int letGo = viewer_->PicturesLetGo();
    Select(a);
    Select(b);
    Select(c);
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer_->HasPicture(); }, 20000));
    QTest::qWait(500);  // the first two renders come back and are dropped
    EXPECT_EQ(previews, 1);
    EXPECT_EQ(viewer_->HeroDisplay().cacheKey(), viewer_->Preview().cacheKey());
    EXPECT_TRUE(viewer_->StretchAvailable());  // the kept frame is the third one's
    EXPECT_GE(viewer_->PicturesLetGo() - letGo, 2);  // the losers' previews at least
}

TEST_F(ViewerWorkTest, StretchDragsRedrawWithoutReadingTheFile) {
    Load({Measured(Field("a", 21))});
    const auto a = RowOf(Field("a", 21));
    Select(a);
    ASSERT_TRUE(Shown(a));
    // The counter is the process's: renders of earlier tests still on the pool finish first.
    int reads = FrameViewer::FileReads();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QTest::qWait(400);  // a loaded machine may start a queued render late
            const int now = FrameViewer::FileReads();
            return std::exchange(reads, now) == now;
        },
        5000));
    const int redraws = viewer_->Restretches();
    // A drag: many moves 10 ms apart collapse into one redraw 40 ms after the last.
    for (int i = 1; i <= 10; ++i) {
        viewer_->SetStretchStrength(0.1 + 0.01 * i);
        QTest::qWait(10);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer_->Restretches() > redraws; }, 20000));
    QTest::qWait(200);
    EXPECT_EQ(viewer_->Restretches(), redraws + 1);
    EXPECT_EQ(FrameViewer::FileReads(), reads);
}

// The redraw refits the curve from the figures kept with the frame: the same pixels as drawing the
// frame afresh from its file at the new setting.
TEST_F(ViewerWorkTest, AStretchRedrawMatchesAFreshRenderPixelForPixel) {
    Load({Measured(Field("a", 21))});
    const auto a = RowOf(Field("a", 21));
    Select(a);
    ASSERT_TRUE(Shown(a));
    for (const auto& [strength, black] : {std::pair{0.25, -2.8}, std::pair{0.05, -1.0}, std::pair{0.4, 0.5}}) {
        const qint64 before = viewer_->Preview().cacheKey();
        viewer_->SetStretchStrength(strength);
        viewer_->SetStretchBlack(black);
        ASSERT_TRUE(QTest::qWaitFor([&] { return viewer_->Preview().cacheKey() != before; }, 20000));
        const QImage fresh = FrameViewer::RenderHero(a->Result(), a->Result().Path,
                                                     viewer_->HeroOptions(FrameViewer::kPreviewWidth));
        const QImage shown = viewer_->Preview().convertToFormat(fresh.format());
        ASSERT_EQ(shown.size(), fresh.size());
        EXPECT_TRUE(shown == fresh) << "strength " << strength << ", black " << black;
    }
}

TEST_F(ViewerWorkTest, AThresholdDragRendersOnceAfterItStops) {
    Load({Measured(Field("a", 21))});
    const auto a = RowOf(Field("a", 21));
    Select(a);
    ASSERT_TRUE(Shown(a));
    const int passes = viewer_->PreviewPasses();
    for (int i = 0; i < 8; ++i) {
        viewer_->SchedulePreviewRefresh();
        QTest::qWait(60);
    }
    EXPECT_EQ(viewer_->PreviewPasses(), passes);  // still moving
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer_->PreviewPasses() == passes + 1; }, 2000));
    QTest::qWait(400);
    EXPECT_EQ(viewer_->PreviewPasses(), passes + 1);
}

// Where the truth file puts the stars of a field.
std::vector<QPointF> TruthStars(const fs::path& fits) {
    QFile file(QString::fromStdString(fs::path(fits).replace_extension(".json").string()));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    std::vector<QPointF> stars;
    for (const QJsonValue& star : QJsonDocument::fromJson(file.readAll()).object().value("stars").toArray())
        stars.emplace_back(star.toObject().value("x").toDouble(), star.toObject().value("y").toDouble());
    return stars;
}

TEST_F(ViewerWorkTest, TheReferenceIsLinedUpByItsStars) {
    const fs::path reference = Field("ref", 31), moved = Field("moved", 31, "7,-4,0.5"), same = Field("same", 31),
                   wide = Field("wide", 32, {}, 336), elsewhere = Field("elsewhere", 77);
    Load({Measured(reference), Measured(moved), Measured(same), Measured(wide), Measured(elsewhere)});
    Select(RowOf(reference));
    ASSERT_TRUE(Shown(RowOf(reference)));
    viewer_->SetReference();

    // Blinking without alignment.
    viewer_->SetBlinkAligned(false);
    Select(RowOf(moved));
    ASSERT_TRUE(Shown(RowOf(moved)));
    viewer_->AlignReferenceAsync();
    EXPECT_EQ(viewer_->BlinkAlignText(), QStringLiteral("not aligned"));
    EXPECT_FALSE(viewer_->ReferenceAlign());

    viewer_->SetBlinkAligned(true);
    viewer_->AlignReferenceAsync();
    // "aligning…" while the worker runs; a worker that already finished (the frames' stars are
    // kept from the first pass) lets the road go on at once.
    EXPECT_TRUE(viewer_->BlinkAlignText() == QStringLiteral("aligning\u2026") ||
                viewer_->BlinkAlignText().startsWith(QStringLiteral("aligned (moved ")))
        << viewer_->BlinkAlignText().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer_->BlinkAlignText() != QStringLiteral("aligning\u2026"); }, 20000));
    EXPECT_TRUE(viewer_->BlinkAlignText().startsWith(QStringLiteral("aligned (moved "))) << viewer_->BlinkAlignText().toStdString();
    EXPECT_TRUE(viewer_->BlinkAlignText().contains(QStringLiteral(", turned ")));
    ASSERT_TRUE(viewer_->ReferenceAlign());
    // The truth: a star at (x, y) of the reference sits where the moved frame maps it back from,
    // x' = c (x − dx) + s (y − dy), y' = −s (x − dx) + c (y − dy); previews run top-down.
    const QTransform matrix = *viewer_->ReferenceAlign();
    const double kr = double(viewer_->ReferencePreview().width()) / 320, ks = double(viewer_->Preview().width()) / 320;
    const double t = 0.5 * M_PI / 180, c = std::cos(t), s = std::sin(t), h = 240;
    double worst = 0;
    for (const QPointF& star : TruthStars(reference)) {
        const double x = star.x(), y = star.y();
        const QPointF from(x * kr, (h - 1 - y) * kr);
        const double mx = c * (x - 7) + s * (y + 4), my = -s * (x - 7) + c * (y + 4);
        const QPointF expected(mx * ks, (h - 1 - my) * ks);
        const QPointF got = matrix.map(from);
        worst = std::max(worst, std::hypot(got.x() - expected.x(), got.y() - expected.y()));
    }
    EXPECT_LT(worst, 0.5);

    Select(RowOf(same));
    ASSERT_TRUE(Shown(RowOf(same)));
    viewer_->AlignReferenceAsync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer_->BlinkAlignText() != QStringLiteral("aligning\u2026"); }, 20000));
    EXPECT_EQ(viewer_->BlinkAlignText(), QStringLiteral("already aligned"));

    Select(RowOf(wide));
    ASSERT_TRUE(Shown(RowOf(wide)));
    viewer_->AlignReferenceAsync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer_->BlinkAlignText() != QStringLiteral("aligning\u2026"); }, 20000));
    EXPECT_EQ(viewer_->BlinkAlignText(), QStringLiteral("different sizes: not aligned"));
    EXPECT_FALSE(viewer_->ReferenceAlign());

    // Another field of the same size: none of its stars line up with the reference's.
    Select(RowOf(elsewhere));
    ASSERT_TRUE(Shown(RowOf(elsewhere)));
    viewer_->AlignReferenceAsync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer_->BlinkAlignText() != QStringLiteral("aligning\u2026"); }, 20000));
    EXPECT_EQ(viewer_->BlinkAlignText(), QStringLiteral("could not be aligned: too few matching stars"));
    EXPECT_FALSE(viewer_->ReferenceAlign());

    // The reference itself on screen: nothing to line up.
    Select(RowOf(reference));
    ASSERT_TRUE(Shown(RowOf(reference)));
    viewer_->AlignReferenceAsync();
    EXPECT_TRUE(viewer_->BlinkAlignText().isEmpty());
}

TEST_F(ViewerWorkTest, AnUnreadableHeaderShowsOneLineSayingWhy) {
    auto gone = std::make_shared<engine::FrameResult>(*Measured(Field("a", 21)));
    gone->Path = (fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "viewer-work" / "gone.fits").string();
    Load({gone});
    viewer_->SetHeaderOpen(true);
    Select(fake_->RowOf(gone->Path));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !viewer_->HeaderShown().empty(); }, 20000));
    ASSERT_EQ(viewer_->HeaderShown().size(), 1u);
    EXPECT_TRUE(viewer_->HeaderShown()[0]->Keyword.isEmpty());
    EXPECT_TRUE(viewer_->HeaderShownTexts()[0].startsWith(QStringLiteral("Could not read the header: ")))
        << viewer_->HeaderShownTexts()[0].toStdString();
}

TEST(HeaderLineTest, AKeywordWithoutValueShowsAlone) {
    EXPECT_EQ(HeaderLine::Of({"END", "", ""}).Text(), QStringLiteral("END"));
    EXPECT_EQ(HeaderLine::Of({"HISTORY", "", "made here"}).Text(), QStringLiteral("HISTORY  made here"));
    EXPECT_EQ(HeaderLine::Of({"EXPTIME", "300", "s"}).Text(), QStringLiteral("EXPTIME = 300 / s"));
}

}  // namespace
}  // namespace halvora::app
