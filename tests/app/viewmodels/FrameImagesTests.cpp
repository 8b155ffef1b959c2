// The rows' picture loader on generated star fields: queue order and bounds, stale loads, the held
// pictures, the worker count and the session stretch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <latch>
#include <mutex>
#include <set>

#include <QTest>

#include "frames/FitsReader.h"
#include "frames/Preview.h"
#include "measure/FrameAnalyzer.h"
#include "screening/FrameImages.h"
#include "screening/Sessions.h"
#include "shell/NightVision.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;
using RowPtr = FrameImages::RowPtr;

// One star field per (name, sky, size), written once for the run.
fs::path Field(const std::string& name, double sky, int width = 320, int height = 240) {
    // A file that exists is returned whatever sky and size are asked for, so one name must go with
    // one set of values: "small" is 64 by 48 at sky 800 in each test that uses it.
    const fs::path stem = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "frame-images" / name;
    const fs::path out = stem.string() + ".fits";
    if (fs::exists(out)) return out;
    fs::create_directories(out.parent_path());
    // The script gets the stem without ".fits", while the result is looked for with it. The quotes
    // keep a path with spaces in one piece, and the seed is the sky level cut to a whole number,
    // so a field comes out the same on each run.
    const std::string command = "PYENV_VERSION=system python3 " ORVELLA_FIXTURES_DIR "/starfield.py --out '" +
                                stem.string() + "' --width " + std::to_string(width) + " --height " +
                                std::to_string(height) + " --stars 40 --sky " + std::to_string(sky) +
                                " --seed " + std::to_string(int(sky)) + " > /dev/null";
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_EQ(std::system(command.c_str()), 0);
    return out;
}

// A measured row (its stars found) or a row that only names its file.
RowPtr MeasuredRow(const fs::path& path) {
    const engine::FitsImage image = engine::FitsReader::Read(path);
    return std::make_shared<FrameRow>(
        std::make_shared<engine::FrameResult>(engine::FrameAnalyzer::Analyze(image, path.string(), nullptr)));
}
// The result holds a path and no stars, so such a row can get a thumbnail but no profile.
RowPtr NamedRow(const fs::path& path) {
    auto result = std::make_shared<engine::FrameResult>();
    result->Path = path.string();
    return std::make_shared<FrameRow>(result);
}

// The loader the rows reach, for one test.
class FrameImagesTest : public ::testing::Test {
protected:
    // The processor count is passed in, so the default of 8 gives two workers on any machine. Rows
    // reach the loader through the static pointer, so Make must come before the first
    // RequestImages.
    void Make(int processors = 8) {
        images_ = std::make_unique<FrameImages>(processors);
        FrameRow::Images = images_.get();
    }
    // The hooks refer to latches and locals of the test body, which are gone by now, so the hook
    // is taken out first. The static pointer is emptied after the loader, so the next test does
    // not find a destroyed one. A test that never called Make has no loader to clear.
    void TearDown() override {
        if (images_) images_->SetLoadStarted({});
        images_.reset();
        FrameRow::Images = nullptr;
    }
    // Waits until each row is loaded and also neither queued nor loading, since a row can be
    // waiting for another load. A frame that cannot be read still counts as loaded. It runs the
    // event loop and gives up after 20 seconds, returning false.
    bool Settle(const std::vector<RowPtr>& rows) {
        return QTest::qWaitFor(
            [&] {
                for (const RowPtr& r : rows)
                    if (images_->IsQueued(r) || images_->IsLoading(r) || !r->ImagesLoaded()) return false;
                return true;
            },
            20000);
    }
    std::unique_ptr<FrameImages> images_;
};

TEST_F(FrameImagesTest, WorkersFollowTheProcessorCount) {
    // The values fit a quarter of the processors, kept between 2 and 4: 12 gives 3, while 64 would
    // give 16 and is held at 4.
    const std::pair<int, int> table[] = {{1, 2}, {4, 2}, {8, 2}, {12, 3}, {16, 4}, {64, 4}};
    for (const auto& [processors, workers] : table) {
        EXPECT_EQ(FrameImages::WorkerCount(processors), workers) << processors;
        FrameImages images(processors);
        EXPECT_EQ(images.Workers(), workers) << processors;
    }
}

TEST_F(FrameImagesTest, TheQueueKeepsTheNewest160AndForgetsTheOldestRequest) {
    Make();
    // While paused no worker takes a row, so the count below is exact.
    images_->SetPaused(true);
    const fs::path path = Field("small", 800, 64, 48);
    std::vector<RowPtr> rows;
    for (int i = 0; i < 161; ++i) {
        rows.push_back(NamedRow(path));
        rows.back()->RequestImages();
    }
    EXPECT_EQ(images_->Pending(), 160);
    EXPECT_FALSE(images_->IsQueued(rows[0]));
    // The dropped row's request mark must be cleared as well, or the row would look as if it were
    // still waiting and could not ask again.
    EXPECT_FALSE(rows[0]->ImagesRequested());
    EXPECT_TRUE(images_->IsQueued(rows[1]));
    EXPECT_TRUE(rows[1]->ImagesRequested());
    // Asking again for a queued row only moves it: nothing is dropped.
    images_->Request(rows[1]);
    // Moving rows[1] to the newest end leaves rows[2] the oldest, which is why rows[2] is dropped
    // when rows[0] comes back below.
    EXPECT_EQ(images_->Pending(), 160);
    EXPECT_TRUE(images_->IsQueued(rows[2]));
    // Shown again, the forgotten row asks again.
    rows[0]->RequestImages();
    EXPECT_TRUE(images_->IsQueued(rows[0]));
    EXPECT_FALSE(images_->IsQueued(rows[2]));
}

TEST_F(FrameImagesTest, TheNewestRequestIsServedFirstAndALoadingRowIsNotQueuedAgain) {
    Make(8);  // two workers
    images_->SetPaused(true);
    const fs::path path = Field("small", 800, 64, 48);
    RowPtr a = NamedRow(path), b = NamedRow(path), c = NamedRow(path);
    // One latch tells the test that both workers are inside the hook; the other holds them there,
    // so their rows stay in the loading state during the checks.
    std::latch started(2), release(1);
    std::mutex m;
    std::set<const FrameRow*> taken;
    images_->SetLoadStarted([&](const RowPtr& row) {
        {
            // The hook runs on both worker threads at once, so the set needs the lock.
            std::lock_guard lock(m);
            taken.insert(row.get());
        }
        started.count_down();
        release.wait();
    });
    for (const RowPtr& r : {a, b, c}) r->RequestImages();
    // All three rows are queued before the workers may start, so what they take shows the queue's
    // order and not the timing of the requests.
    images_->SetPaused(false);
    started.wait();
    // Both workers hold a row: the two newest; the oldest still waits.
    EXPECT_EQ(taken, (std::set<const FrameRow*>{b.get(), c.get()}));
    EXPECT_TRUE(images_->IsQueued(a));
    EXPECT_TRUE(images_->IsLoading(c));
    images_->Request(c);
    EXPECT_FALSE(images_->IsQueued(c));
    EXPECT_EQ(images_->Pending(), 1);
    // The hook goes before the workers are released. Otherwise the load of the third row would
    // count the first latch below zero, which std::latch forbids.
    images_->SetLoadStarted({});
    release.count_down();
    EXPECT_TRUE(Settle({a, b, c}));
    EXPECT_FALSE(c->Thumbnail().isNull());
}

TEST_F(FrameImagesTest, ClearDuringALoadDropsItsPictures) {
    Make();
    const fs::path path = Field("small", 800, 64, 48);
    RowPtr row = NamedRow(path);
    std::latch started(1), release(1);
    images_->SetLoadStarted([&](const RowPtr&) {
        started.count_down();
        release.wait();
    });
    row->RequestImages();
    started.wait();
    // The load is held halfway here, so its pictures arrive after the clear and must be thrown
    // away.
    images_->Clear();
    release.count_down();
    // Settle does not fit here, as it waits for the row to be loaded and this row must stay
    // unloaded.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !images_->IsLoading(row); }, 20000));
    // Gives a late result a turn of the event loop to arrive, so that the checks below would catch
    // it.
    QTest::qWait(20);
    EXPECT_TRUE(row->Thumbnail().isNull());
    EXPECT_FALSE(row->ImagesLoaded());
    EXPECT_EQ(images_->HeldThumbnails(), 0);
}

TEST_F(FrameImagesTest, SwitchingDetailModeDuringALoadLoadsTheRowAgain) {
    Make();
    const fs::path path = Field("wide", 900);
    // A measured row, because the test also follows the profile, which needs stars.
    RowPtr row = MeasuredRow(path);
    std::latch started(1), release(1);
    std::atomic<int> loads{0};
    images_->SetLoadStarted([&](const RowPtr&) {
        // Only the first load stops at the latch. A second count_down on it would go below zero,
        // and the counter is atomic because the hook runs on worker threads.
        if (loads++ == 0) {
            started.count_down();
            release.wait();
        }
    });
    row->RequestImages();
    started.wait();
    // The held load began for the other thumbnail size, so its result is out of date. The row must
    // be loaded again without a new request, which makes two loads.
    images_->SetDetail(true);
    release.count_down();
    ASSERT_TRUE(Settle({row}));
    EXPECT_EQ(loads.load(), 2);
    EXPECT_EQ(row->Thumbnail().size(), QSize(FrameImages::kDetailWidth, FrameImages::kDetailHeight));
    // Switching back releases the held detail thumbnail; the profile stays.
    EXPECT_FALSE(row->Profile().isNull());
    images_->SetDetail(false);
    EXPECT_TRUE(row->Thumbnail().isNull());
    EXPECT_FALSE(row->Profile().isNull());
    EXPECT_EQ(images_->HeldThumbnails(), 0);
}

TEST_F(FrameImagesTest, ThumbnailsAndProfilesOfAMeasuredFrame) {
    Make();
    const fs::path path = Field("wide", 900);
    RowPtr measured = MeasuredRow(path);
    // The profile is drawn from the stars found. Stopping here shows a failed star search as
    // itself and not as a missing profile later.
    ASSERT_FALSE(measured->Result().Stars.empty());
    RowPtr unmeasured = NamedRow(path);
    RowPtr missing = NamedRow(path.parent_path() / "gone.fits");
    auto failed = std::make_shared<engine::FrameResult>();
    failed->Path = path.string();
    failed->Error = "IoError: cannot read";
    RowPtr broken = std::make_shared<FrameRow>(failed);
    for (const RowPtr& r : {measured, unmeasured, missing, broken}) r->RequestImages();
    // A result that carries an error is turned away when it asks, although its file exists and
    // could be read.
    EXPECT_FALSE(images_->IsQueued(broken));
    // The broken row is left out: it was never queued, so waiting for it to load could use up the
    // whole time limit.
    ASSERT_TRUE(Settle({measured, unmeasured, missing}));
    EXPECT_EQ(measured->Thumbnail().width(), 160);  // 320 reduced by ceil(320 / 220)
    // Both sides are reduced by the same whole factor: 240 / 2 = 120.
    EXPECT_EQ(measured->Thumbnail().height(), 120);
    EXPECT_EQ(measured->Profile().size(), QSize(105, 105));
    EXPECT_EQ(measured->Profile().dotsPerMeterX(), 3780);
    EXPECT_FALSE(unmeasured->Thumbnail().isNull());
    EXPECT_TRUE(unmeasured->Profile().isNull());
    // A frame that cannot be read is loaded without pictures, and held.
    EXPECT_TRUE(missing->Thumbnail().isNull());
    EXPECT_TRUE(missing->ImagesLoaded());
    // The measured, the unmeasured and the missing frame each take a place, even though the last
    // has no picture. Only the measured one has a profile.
    EXPECT_EQ(images_->HeldThumbnails(), 3);
    EXPECT_EQ(images_->HeldProfiles(), 1);
}

TEST_F(FrameImagesTest, The601stThumbnailReleasesTheLeastRecentlyLoaded) {
    Make();
    const fs::path path = Field("small", 800, 64, 48);
    std::vector<RowPtr> rows{NamedRow(path)};
    // Loaded alone and settled first, so it is certain to be the oldest load, whatever order the
    // workers finish the others in.
    rows[0]->RequestImages();
    ASSERT_TRUE(Settle(rows));
    // Then 600 more, in batches the queue holds whole.
    for (int batch = 0; batch < 4; ++batch) {
        // 150 requests stay below the 160 the queue keeps, so none is forgotten, and each batch
        // settles before the next. Four batches and the first row make 601.
        std::vector<RowPtr> more;
        for (int i = 0; i < 150; ++i) {
            more.push_back(NamedRow(path));
            more.back()->RequestImages();
        }
        ASSERT_TRUE(Settle(more)) << batch;
        rows.insert(rows.end(), more.begin(), more.end());
    }
    EXPECT_EQ(images_->HeldThumbnails(), 600);
    EXPECT_FALSE(images_->HoldsThumbnail(rows[0]));
    EXPECT_TRUE(rows[0]->Thumbnail().isNull());
    // Both marks are reset along with the picture, so the row can ask again when it is next shown.
    EXPECT_FALSE(rows[0]->ImagesLoaded());
    EXPECT_FALSE(rows[0]->ImagesRequested());
    for (size_t i = 1; i < rows.size(); ++i) EXPECT_TRUE(images_->HoldsThumbnail(rows[i])) << i;
    // A change of detail mode lets every held thumbnail go.
    images_->SetDetail(true);
    images_->SetDetail(false);
    EXPECT_EQ(images_->HeldThumbnails(), 0);
}

TEST_F(FrameImagesTest, SessionStretchDrawsEveryThumbnailThroughTheReferenceCurve) {
    Make();
    auto group = std::make_shared<SessionGroup>();
    std::vector<RowPtr> rows;
    // The middle sky becomes the reference, so one frame is darker than it and one brighter.
    for (double sky : {600.0, 1500.0, 4000.0}) {
        rows.push_back(NamedRow(Field("sky" + std::to_string(int(sky)), sky)));
        rows.back()->SetSession(group);
        group->Frames.push_back(rows.back());
    }
    const std::string reference = rows[1]->Result().Path;
    // Maps a session to the path of its reference frame. It is set before the rows ask, so their
    // first load already uses it.
    auto map = std::make_shared<FrameImages::StretchReferences>();
    (*map)[group] = reference;
    images_->SetStretchReferences(map);
    for (const RowPtr& r : rows) r->RequestImages();
    ASSERT_TRUE(Settle(rows));

    const engine::FitsImage referenceImage = engine::FitsReader::Read(reference);
    // The expected pictures are built here with the engine's own calls. The size limit and the two
    // stretch values must be the same in Curve and Render and match the loader's, or the pixel
    // comparison below fails.
    const auto curve = engine::Preview::Curve(referenceImage, 220, 0.1, -2.8, 1.0);
    for (const RowPtr& r : rows) {
        const engine::FitsImage image = engine::FitsReader::Read(r->Result().Path);
        const bool own = r->Result().Path == reference;
        // The reference frame is rendered without a passed curve, through its own stretch; the
        // other two get the curve taken from the reference.
        const QImage expected = FrameImages::ToBitmap(
            engine::Preview::Render(image, {}, 220, false, false, own ? nullptr : &curve, 0.15, 0.1, -2.8));
        EXPECT_EQ(r->Thumbnail(), expected) << r->Result().Path;
    }
    // One curve, so the brighter sky shows brighter.
    auto mean = [](const QImage& image) {
        // Mean grey value over all pixels; the picture must not be null, or the division would be
        // by zero.
        double sum = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) sum += qGray(image.pixel(x, y));
        return sum / (image.width() * image.height());
    };
    EXPECT_LT(mean(rows[0]->Thumbnail()), mean(rows[2]->Thumbnail()));

    // Session stretch off: the thumbnails drawn through another frame's curve are let go.
    images_->SetStretchReferences(nullptr);
    // The reference row is not checked here, since it was drawn through its own curve and not
    // another frame's.
    EXPECT_TRUE(rows[0]->Thumbnail().isNull());
    EXPECT_TRUE(rows[2]->Thumbnail().isNull());
}

TEST(FrameImagesBitmapTest, PicturesAreOpaqueAndTurnRedAtNight) {
    engine::PreviewImage preview;
    preview.Width = 3;
    preview.Height = 2;
    // Four bytes per pixel in the order blue, green, red, alpha, row by row: the first pixel 10,
    // 200, 30 reads as qRgb(30, 200, 10). The alpha bytes differ from 255 on purpose of the check
    // that each pixel comes out opaque.
    preview.Bgra = {10, 200, 30, 0, 255, 255, 255, 7, 0, 0, 0, 0, 40, 40, 40, 9, 0, 0, 255, 0, 90, 10, 10, 0};
    const QImage day = FrameImages::ToBitmap(preview);
    ASSERT_EQ(day.size(), QSize(3, 2));
    EXPECT_EQ(day.pixel(0, 0), qRgb(30, 200, 10));
    EXPECT_EQ(day.pixel(2, 1), qRgb(10, 10, 90));
    EXPECT_EQ(day.dotsPerMeterX(), 3780);  // 96 dpi
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(qAlpha(day.pixel(x, y)), 255);

    // The setting is global, so it is switched off right after the one picture that needs it,
    // before any check and before other tests draw.
    NightVision::SetEnabled(true);
    const QImage night = FrameImages::ToBitmap(preview);
    NightVision::SetEnabled(false);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const QRgb p = night.pixel(x, y);
            EXPECT_EQ(qGreen(p), 0);
            EXPECT_EQ(qBlue(p), 0);
        }
    // White: luminance 1 → 209.
    EXPECT_EQ(qRed(night.pixel(1, 0)), 209);
    // A preview with no pixels gives a null image.
    EXPECT_TRUE(FrameImages::ToBitmap({}).isNull());
}

}  // namespace
}  // namespace halvora::app
