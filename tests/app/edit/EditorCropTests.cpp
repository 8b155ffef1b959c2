// The crop box, its rotation and the steps that crop, turn, mirror, flip and straighten.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "EditorFixtures.h"

namespace halvora::app {
namespace {

using testing::SourceOf;

// Layers keep their rows bottom first; the box and the turns speak of rows top first.
float At(const engine::edit::Plane& plane, int width, int height, int x, int y) {
    // Turns a top-first y into the stored row: in a 64 × 48 plane, y = 0 reads row 47 and y = 47
    // reads row 0. The height must be that of the plane passed in, which differs between the old
    // and new picture after a crop or turn.
    return plane[size_t(height - 1 - y) * size_t(width) + size_t(x)];
}

// Waits by running the event loop, so work posted back to this thread can finish; blocking on the
// future would hold that work up. Gives false after 60 seconds, which the callers assert on.
bool WaitDone(const QFuture<void>& future) {
    return QTest::qWaitFor([&] { return future.isFinished(); }, 60000);
}

TEST(EditorCrop, AnglesAreBroughtIntoTheHalfOpenTurnAndRoundedToATenth) {
    const struct {
        double in, out;
    } cases[] = {{0, 0},     {190, -170}, {-180, 180}, {180, 180}, {540, 180},   {-90, -90},
                 {270, -90}, {359.96, 0}, {45.06, 45.1}, {-725, -5}, {720.04, 0}};
    // The range is (-180, 180], so -180 comes out as 180. -725 plus two turns is -5; 359.96 is
    // -0.04 as a turn and rounds to zero, where the comparison accepts either sign of zero.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(EditorViewModel::NormalizeCropAngle(c.in), c.out) << c.in;
}

TEST(EditorCrop, FittingShrinksATurnedBoxIntoTheBoundsAndNeverGrowsIt) {
    const QRectF bounds(0, 0, 64, 48);
    // Empty bounds leave the box as it is.
    EXPECT_EQ(EditorViewModel::FitRotatedCropToBounds(QRectF(3, 4, 20, 10), 30, QRectF()), QRectF(3, 4, 20, 10));
    // Upright and inside: unchanged.
    EXPECT_EQ(EditorViewModel::FitRotatedCropToBounds(QRectF(10, 8, 40, 30), 0, bounds), QRectF(10, 8, 40, 30));
    // The whole picture turned by 30°: k = min(64/(64c+48s), 48/(64s+48c)) = 48/73.57…; floor(64k)=41, floor(48k)=31.
    const QRectF fitted = EditorViewModel::FitRotatedCropToBounds(bounds, 30, bounds);
    // The height is the tighter limit: 48 / 73.57 is about 0.652 against 64 / 79.43, about 0.806.
    // Cutting 41.8 and 31.3 down, not rounding them, keeps the turned corners inside.
    EXPECT_EQ(fitted.size(), QSizeF(41, 31));
    // 11.5 goes up to 12 and 8.5 down to 8, so the box may sit half a pixel off the centre.
    EXPECT_EQ(fitted.topLeft(), QPointF(12, 8));  // centred: round(32 - 20.5) halves to even, round(24 - 15.5)
    // Never below 16 px.
    EXPECT_EQ(EditorViewModel::FitRotatedCropToBounds(QRectF(0, 0, 4, 4), 0, bounds).size(), QSizeF(16, 16));
}

// A stack whose sky level was taken off (it sits about zero) and whose uncovered border is not a
// number, 50 pixels deep: the proposed box starts past the border, not at a sixth of the picture.
TEST(EditorCrop, TheProposedBoxOfANanBorderedPictureStartsPastTheBorder) {
    const int w = 600, h = 400;
    // The planes are changed in place, so this must happen before the view model is built from the
    // source.
    EditorSource source = SourceOf(1, false, w, h);
    for (const auto& plane : source.Picture.Planes)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                float& v = (*plane)[size_t(y) * w + x];
                v = y < 50 || y >= h - 50 || x < 50 || x >= w - 50 ? std::nanf("") : v - 0.2f;
            }
    EditorViewModel vm(source);
    vm.SetIsCropping(true);
    // Two pixels further in than the border on each side: 50 + 2 = 52, leaving 496 × 296.
    EXPECT_EQ(vm.CropSelection(), QRectF(52, 52, w - 104, h - 104));
}

TEST(EditorCrop, TurningOnOnePictureToolTurnsTheOtherTwoOff) {
    enum Tool { Stamp, Crop, Rotate };
    const auto turnOn = [](EditorViewModel& vm, Tool tool) {
        if (tool == Stamp) vm.SetStampActive(true);
        if (tool == Crop) vm.SetIsCropping(true);
        if (tool == Rotate) vm.SetRotateActive(true);
    };
    const Tool tools[] = {Stamp, Crop, Rotate};
    // Covers the six ordered pairs of different tools, each on a new view model so that nothing
    // carries over from the pair before.
    for (const Tool first : tools)
        for (const Tool second : tools) {
            if (first == second) continue;
            SCOPED_TRACE(::testing::Message() << "first " << first << ", then " << second);
            EditorViewModel vm(SourceOf(3, false));
            turnOn(vm, first);
            turnOn(vm, second);
            EXPECT_EQ(vm.StampActive(), second == Stamp);
            EXPECT_EQ(vm.IsCropping(), second == Crop);
            EXPECT_EQ(vm.RotateActive(), second == Rotate);
        }
}

TEST(EditorCrop, TurningTheAngleAndBackRestoresTheUsersBox) {
    EditorViewModel vm(SourceOf(1, false));
    vm.SetIsCropping(true);
    vm.SetCropSelection(QRectF(4, 4, 56, 40));
    EXPECT_EQ(vm.CropSummary(), QStringLiteral("56 × 40 px  at (4, 4)"));
    EXPECT_TRUE(vm.CanApplyCrop());
    // At 30° the box would need about 68.5 × 62.6 pixels, more than the picture has either way.
    vm.SetCropRotation(30);
    // Turned, 56 × 40 no longer fits in 64 × 48 and shrinks.
    EXPECT_LT(vm.CropSelection().width(), 56);
    EXPECT_TRUE(vm.HasCropRotation());
    EXPECT_TRUE(vm.CropSummary().endsWith(QStringLiteral(" px · +30.0°")));
    vm.SetCropRotation(0);
    // Fitting never grows a box, so 56 × 40 can come back only if the user's own box is remembered
    // apart from the shrunken one.
    EXPECT_EQ(vm.CropSelection(), QRectF(4, 4, 56, 40));
}

TEST(EditorCrop, TwoQuarterTurnsOfTheBoxBringItBack) {
    EditorViewModel vm(SourceOf(1, false));
    vm.SetIsCropping(true);
    // Chosen to fit both ways: turned about its centre (30, 23) it spans x 15 to 45 and y 3 to 43,
    // so no shrinking gets mixed into the round trip.
    vm.SetCropSelection(QRectF(10, 8, 40, 30));
    vm.RotateCropBy90(90);
    EXPECT_EQ(vm.CropRotation(), 90);
    vm.RotateCropBy90(-90);
    EXPECT_EQ(vm.CropRotation(), 0);
    EXPECT_EQ(vm.CropSelection(), QRectF(10, 8, 40, 30));
}

TEST(EditorCrop, AChosenAngleEntersCropModeWithTheWholePicture) {
    EditorViewModel vm(SourceOf(1, false));
    EXPECT_EQ(vm.CropSummary(), QStringLiteral("64 × 48 px"));
    // Crop mode is off and no box was drawn; setting the angle alone has to switch the mode on and
    // supply a box.
    vm.SetCropRotation(-2);
    EXPECT_TRUE(vm.IsCropping());
    EXPECT_TRUE(vm.CropSelection().width() > 16);
    EXPECT_TRUE(vm.CropSummary().endsWith(QStringLiteral("-2.0°")));
}

TEST(EditorCrop, AnUprightCropCutsBothLayersAndRecordsOneStep) {
    EditorViewModel vm(SourceOf(3, true));
    // Held on to so that the old pixels can still be compared after the pipeline has taken the
    // cropped layer.
    const auto oldSky = vm.Pipeline().SkyLayer();
    const size_t steps = vm.Steps().size();
    vm.SetIsCropping(true);
    vm.SetCropSelection(QRectF(8, 6, 32, 24));
    QFuture<void> done = vm.ApplyCropAsync();
    // Has to be read before the wait runs the event loop, while the step is still under way.
    EXPECT_FALSE(vm.CanApplyCrop());  // busy
    ASSERT_TRUE(WaitDone(done));
    EXPECT_EQ(vm.Status(), QStringLiteral("Cropped to 32 × 24 px."));
    EXPECT_FALSE(vm.StatusIsError());
    EXPECT_EQ(vm.ImageWidth(), 32);
    EXPECT_EQ(vm.ImageHeight(), 24);
    EXPECT_EQ(vm.Pipeline().StarsLayer()->Width(), 32);
    ASSERT_EQ(vm.Steps().size(), steps + 1);
    EXPECT_EQ(vm.Steps().back()->Label, QStringLiteral("Cropped to 32 × 24 px (from 64 × 48)"));
    EXPECT_FALSE(vm.IsCropping());
    EXPECT_EQ(vm.CropSelection(), QRectF(0, 0, 32, 24));
    // The pixels are the box's own.
    const auto& before = *oldSky->Planes()[1];
    const auto& after = *vm.Pipeline().SkyLayer()->Planes()[1];
    // Samples the first and last row and column, where an offset wrong by one would show. The new
    // (0, 0) is the old (8, 6), and (31, 23) is (39, 29).
    for (int y : {0, 11, 23})
        for (int x : {0, 17, 31}) EXPECT_EQ(At(after, 32, 24, x, y), At(before, 64, 48, x + 8, y + 6));
}

TEST(EditorCrop, AnOpenCropBoxIsFittedIntoThePictureAStepBringsBack) {
    EditorViewModel vm(SourceOf(1, false));
    vm.SetIsCropping(true);
    vm.SetCropSelection(QRectF(8, 6, 32, 24));
    ASSERT_TRUE(WaitDone(vm.ApplyCropAsync()));
    ASSERT_EQ(vm.ImageWidth(), 32);
    ASSERT_TRUE(vm.Undo());
    // The crop tool open on the whole 64 × 48 picture, then a redo back to 32 × 24.
    vm.SetIsCropping(true);
    vm.SetCropSelection(QRectF(2, 2, 60, 44));
    // The redo changes the picture's size underneath an open box of 60 × 44, which cannot stay as
    // it is in 32 × 24.
    ASSERT_TRUE(vm.Redo());
    ASSERT_EQ(vm.ImageWidth(), 32);
    ASSERT_EQ(vm.ImageHeight(), 24);
    const QRectF box = vm.CropSelection();
    EXPECT_TRUE(QRectF(0, 0, 32, 24).contains(box)) << box.x() << "," << box.y() << " " << box.width() << "x"
                                                    << box.height();
    // contains() treats a negative size as the normalised rectangle, so the sign is checked
    // separately.
    EXPECT_GT(box.width(), 0);
    EXPECT_GT(box.height(), 0);
}

TEST(EditorCrop, ABoxCoveringTheWholePictureChangesNothing) {
    EditorViewModel vm(SourceOf(1, false));
    const size_t steps = vm.Steps().size();
    vm.SetIsCropping(true);
    // Reaches past all four edges, from (-3, -2) to (77, 58). Cut to the picture it is the whole
    // 64 × 48, so there is nothing to record, yet the future must finish and Busy must clear.
    vm.SetCropSelection(QRectF(-3, -2, 80, 60));
    ASSERT_TRUE(WaitDone(vm.ApplyCropAsync()));
    EXPECT_EQ(vm.Steps().size(), steps);
    EXPECT_EQ(vm.ImageWidth(), 64);
    EXPECT_FALSE(vm.Busy());
}

TEST(EditorCrop, APictureUnderSixteenPixelsRefusesTheCrop) {
    // One short side is enough for the refusal: 40 pixels of height do not make up for a width of
    // 12.
    EditorViewModel vm(SourceOf(1, false, 12, 40));
    ASSERT_TRUE(WaitDone(vm.ApplyCropAsync()));
    EXPECT_EQ(vm.Status(), QStringLiteral("The picture is too small to crop: it needs at least 16 × 16 px."));
    EXPECT_TRUE(vm.StatusIsError());
    EXPECT_EQ(vm.ImageWidth(), 12);
}

TEST(EditorCrop, TurnsMirrorAndFlipMoveThePixelsOfBothLayers) {
    // Each map runs from new to old, so each new pixel is looked up once. For the clockwise turn
    // the new top-left (0, 0) comes from (0, 47), the old bottom-left corner.
    const struct {
        int kind;
        const char* text;
        int width, height;
        // Where the new picture's (x, y) comes from in the 64 × 48 original.
        std::function<std::pair<int, int>(int, int)> from;
    } cases[] = {
        {0, "Rotated 90° counter-clockwise", 48, 64, [](int x, int y) { return std::pair{63 - y, x}; }},
        {1, "Rotated 90° clockwise", 48, 64, [](int x, int y) { return std::pair{y, 47 - x}; }},
        {2, "Rotated 180°", 64, 48, [](int x, int y) { return std::pair{63 - x, 47 - y}; }},
        {3, "Mirrored left to right", 64, 48, [](int x, int y) { return std::pair{63 - x, y}; }},
        {4, "Flipped top to bottom", 64, 48, [](int x, int y) { return std::pair{x, 47 - y}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EditorViewModel vm(SourceOf(1, true));
        const auto oldSky = vm.Pipeline().SkyLayer();
        const auto oldStars = vm.Pipeline().StarsLayer();
        // Moves the aspect away from its first entry so that the reset to 0 after the turn can be
        // seen.
        vm.SetCropAspectIndex(3);
        ASSERT_TRUE(WaitDone(vm.OrientAsync(c.kind, QString::fromUtf8(c.text))));
        EXPECT_EQ(vm.Status(), QString::fromUtf8(c.text) + QStringLiteral("."));
        EXPECT_EQ(vm.Steps().back()->Label,
                  QStringLiteral("%1 (64 × 48 → %2 × %3 px)").arg(QString::fromUtf8(c.text)).arg(c.width).arg(c.height));
        EXPECT_EQ(vm.ImageWidth(), c.width);
        EXPECT_EQ(vm.ImageHeight(), c.height);
        EXPECT_EQ(vm.CropAspectIndex(), 0);
        EXPECT_EQ(vm.CropSelection(), QRectF(0, 0, c.width, c.height));
        const auto& sky = *vm.Pipeline().SkyLayer()->Planes()[0];
        const auto& stars = *vm.Pipeline().StarsLayer()->Planes()[0];
        for (int y : {0, 5, c.height - 1})
            for (int x : {0, 9, c.width - 1}) {
                const auto [ox, oy] = c.from(x, y);
                // Exact equality holds because a quarter turn or mirror moves pixels without
                // blending neighbours.
                EXPECT_EQ(At(sky, c.width, c.height, x, y), At(*oldSky->Planes()[0], 64, 48, ox, oy));
                // The stars layer flushes values too small to matter.
                EXPECT_NEAR(At(stars, c.width, c.height, x, y), At(*oldStars->Planes()[0], 64, 48, ox, oy), 1e-30);
            }
    }
}

TEST(EditorCrop, ACancelledTurnLeavesThePictureAndHistory) {
    EditorViewModel vm(SourceOf(1, false));
    const auto sky = vm.Pipeline().SkyLayer();
    const size_t steps = vm.Steps().size();
    QFuture<void> done = vm.OrientAsync(1, QStringLiteral("Rotated 90° clockwise"));
    // Called before the event loop runs again, so the turn cannot yet have put its result in
    // place.
    vm.CancelStep();
    ASSERT_TRUE(WaitDone(done));
    EXPECT_EQ(vm.Status(), QStringLiteral("Cancelled."));
    // Compares the layer itself, not just its pixels: a cancelled step must leave the same layer
    // in the pipeline.
    EXPECT_EQ(vm.Pipeline().SkyLayer(), sky);
    EXPECT_EQ(vm.Steps().size(), steps);
}

TEST(EditorCrop, StraighteningGrowsThePictureToHoldTheTurnedCorners) {
    EditorViewModel vm(SourceOf(1, false, 6000, 4000));
    vm.SetStraightenAngle(2.5);
    EXPECT_TRUE(vm.CanRotateByAngle());
    ASSERT_TRUE(WaitDone(vm.RotateByAngleAsync()));
    // The new size is the turned picture's bounding box: 6000·cos 2.5° + 4000·sin 2.5° is about
    // 6168.8, and 6000·sin 2.5° + 4000·cos 2.5° about 4257.9, giving 6169 × 4258.
    EXPECT_EQ(vm.Steps().back()->Label, QStringLiteral("Rotated +2.5° (6000 × 4000 → 6169 × 4258 px)"));
    EXPECT_EQ(vm.Status(), QStringLiteral("Rotated +2.5°."));
    // The angle is used up by the step. Left at 2.5, it would offer to turn the already
    // straightened picture again.
    EXPECT_EQ(vm.StraightenAngle(), 0);
    EXPECT_FALSE(vm.CanRotateByAngle());
}

}  // namespace
}  // namespace halvora::app

namespace halvora::app {
namespace {

TEST(EditorCrop, EachStepKnowsWhetherItsPixelsStillLineUpWithTheOpenedPicture) {
    EditorViewModel vm(testing::SourceOf(1, false));
    EXPECT_TRUE(vm.OpeningGeometry());
    vm.SetIsCropping(true);
    vm.SetCropSelection(QRectF(8, 6, 32, 24));
    ASSERT_TRUE(WaitDone(vm.ApplyCropAsync()));
    EXPECT_FALSE(vm.OpeningGeometry());
    EXPECT_FALSE(vm.Steps().back()->OpeningGeometry);
    // The flag belongs to each step, so the crop does not alter the opening one; that is what lets
    // undo and redo bring the right answer back.
    EXPECT_TRUE(vm.Steps().front()->OpeningGeometry);
    ASSERT_TRUE(vm.Undo());
    EXPECT_TRUE(vm.OpeningGeometry());
    ASSERT_TRUE(vm.Redo());
    EXPECT_FALSE(vm.OpeningGeometry());
    // A look changed after the turn is still on the new geometry.
    vm.SetBrightness(0.2);
    // Recording a look makes a new step, which has to take the flag from the current geometry and
    // not start again at true.
    vm.RecordLook(0, QStringLiteral("Brightness"), QStringLiteral("brightness"));
    EXPECT_FALSE(vm.Steps().back()->OpeningGeometry);
}

}  // namespace
}  // namespace halvora::app

namespace halvora::app {
namespace {

TEST(EditorCrop, TheCropControlsHearOfBusySteppingCropModeAndSizeChanges) {
    EditorViewModel vm(testing::SourceOf(1, false));
    vm.SetCropSelection(QRectF(8, 6, 32, 24));
    QSignalSpy canApply(&vm, &EditorViewModel::CanApplyCropChanged);
    vm.SetIsCropping(true);
    EXPECT_EQ(canApply.count(), 1);
    QSignalSpy summary(&vm, &EditorViewModel::CropSummaryChanged);
    QSignalSpy ratio(&vm, &EditorViewModel::CropAspectRatioChanged);
    vm.SetCropSelection(QRectF());
    vm.SetIsCropping(false);
    // Clearing the box and leaving crop mode may raise the summary signal too; dropping those
    // leaves the signals of the turn.
    summary.clear();
    QFuture<void> done = vm.OrientAsync(0, QStringLiteral("Rotated 90° counter-clockwise"));
    ASSERT_TRUE(WaitDone(done));
    EXPECT_GE(summary.count(), 1);
    EXPECT_GE(ratio.count(), 1);
    EXPECT_EQ(vm.CropAspectRatio(), 0.0);  // "Free" after a turn
    vm.SetCropAspectIndex(1);
    // The turn made the picture 48 × 64, so the ratio follows the new shape: 0.75, where the
    // opened picture would give 64 / 48.
    EXPECT_DOUBLE_EQ(vm.CropAspectRatio(), 48.0 / 64.0);
}

}  // namespace
}  // namespace halvora::app
