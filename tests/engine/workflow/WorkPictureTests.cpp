// Work pictures: cache files written through ".part", read back by astropy and by GetPlanes,
// thumbnails and the sky keys they bring.
#include <regex>
#include <sstream>

#include "WorkflowTestSupport.h"
#include "support/WithoutRootPowers.h"

namespace orvella::test::workflow {
namespace {

class WorkPictureTest : public ::testing::Test {
protected:
    TempFolder temp;
    std::shared_ptr<ThumbnailLog> log = std::make_shared<ThumbnailLog>();
    Thumbnailer thumbnailer = StandInThumbnailer(log);
    fs::path Folder() const { return temp.Path() / "osc"; }
};

TEST_F(WorkPictureTest, SpillWritesACacheFileThatAstropyReadsWithThePlanes) {
    struct Case {
        size_t planes;
        std::vector<int> shape;
    };
    // The shape puts planes first, then rows, then columns: 3 planes of 7 by 5 pixels read as {3,
    // 5, 7}. A single plane has no plane axis and reads as {5, 7}.
    for (const Case& c : {Case{3, {3, 5, 7}}, Case{1, {5, 7}}}) {
        SCOPED_TRACE(c.planes);
        const PlaneList planes = RampPlanes(7, 5, c.planes, 1.5f);
        auto picture = WorkPicture::Of("M 31", planes, 7, 5, false);
        EXPECT_EQ(picture->Channels, static_cast<int32_t>(c.planes));
        picture->Spill(Folder(), std::nullopt, thumbnailer);

        ASSERT_TRUE(picture->CachePath);
        EXPECT_EQ(picture->CachePath->parent_path(), Folder());
        EXPECT_TRUE(std::regex_match(picture->CachePath->filename().string(), std::regex("[0-9a-f]{12}\\.fits")));
        // The planes have left memory, so the GetPlanes calls below have to get their values from
        // the cache file.
        EXPECT_EQ(picture->PlanesInMemory, nullptr);
        EXPECT_TRUE(TempFolder::FilesEndingWith(Folder(), ".part").empty());

        const AstropyRead read = ReadWithAstropy(*picture->CachePath);
        EXPECT_EQ(read.Shape, c.shape);
        std::vector<float> expected;
        // The expected data is plane after plane, not interleaved by pixel, which is how the file
        // must store a colour picture.
        for (const auto& plane : planes) expected.insert(expected.end(), plane.begin(), plane.end());
        EXPECT_EQ(read.Data, expected);

        const auto back = picture->GetPlanes();
        ASSERT_EQ(back->size(), c.planes);
        EXPECT_EQ(*back, planes);
        // The first list is still held by back, so a second list cannot have reused its address;
        // different pointers mean different lists.
        EXPECT_NE(picture->GetPlanes().get(), back.get()) << "every call reads the file again";
    }
}

TEST_F(WorkPictureTest, SkyPictureDrawnWithoutReferenceGetsItsCurveAndSkyKeys) {
    // A width of 600 is above the preview width of 480 checked below, so the thumbnailer has to be
    // asked for a narrower picture than the one given.
    auto picture = WorkPicture::Of("sky", RampPlanes(600, 4, 3, 2.0f), 600, 4, false);
    picture->Spill(Folder(), std::nullopt, thumbnailer);
    ASSERT_EQ(log->Calls.size(), 1u);
    EXPECT_EQ(log->Calls[0].PreviewWidth, 480);
    EXPECT_FALSE(log->Calls[0].Reference);
    ASSERT_TRUE(picture->Curve);
    ASSERT_TRUE(picture->Thumbnail);
    const double peak = 2.0 * 97;  // the largest value of the first plane
    // With a step of 2.0 the expected peak is 2 * 97 = 194, and sky_ref_sig is a twentieth of
    // that, 9.7. Both keys come from Spill, as Of was given none.
    EXPECT_DOUBLE_EQ(picture->Keys.at("sky_ref_peak"), peak);
    EXPECT_DOUBLE_EQ(picture->Keys.at("sky_ref_sig"), 0.05 * peak);
}

TEST_F(WorkPictureTest, StarsPictureGetsNoCurveNoKeysAndNoReference) {
    Stretch::Curve reference;
    reference.DataMax = 9;
    auto picture = WorkPicture::Of("stars", RampPlanes(8, 8, 3, 1.0f), 8, 8, true);
    // A reference is handed in on purpose: the log must show that Spill did not pass it on for a
    // stars picture.
    picture->Spill(Folder(), reference, thumbnailer);
    ASSERT_EQ(log->Calls.size(), 1u);
    EXPECT_TRUE(log->Calls[0].IsStars);
    EXPECT_FALSE(log->Calls[0].Reference);
    EXPECT_TRUE(picture->Thumbnail);
    EXPECT_FALSE(picture->Curve);
    EXPECT_TRUE(picture->Keys.empty());
}

TEST_F(WorkPictureTest, SkyPictureWithReferenceKeepsTheKeysItCopied) {
    Stretch::Curve reference;
    reference.DataMax = 1234;
    reference.Noise = 0.2;
    // The values 7 and 70 stand for keys taken over from an earlier picture. If Spill computed sky
    // keys despite the reference, it would overwrite them and the last comparison would fail.
    const WorkPicture::KeyMap keys{{"sky_ref_sig", 7}, {"sky_ref_peak", 70}, {"k", 2}};
    auto picture = WorkPicture::Of("graded", RampPlanes(8, 8, 1, 1.0f), 8, 8, false, &keys);
    picture->Spill(Folder(), reference, thumbnailer);
    ASSERT_EQ(log->Calls.size(), 1u);
    ASSERT_TRUE(log->Calls[0].Reference);
    EXPECT_EQ(*log->Calls[0].Reference, reference);
    EXPECT_EQ(picture->Curve, reference);
    EXPECT_EQ(picture->Keys, keys);
}

TEST_F(WorkPictureTest, OwnThumbnailOnlyWritesAndSecondSpillWritesNothing) {
    auto picture = WorkPicture::Of("star stretch", RampPlanes(8, 8, 1, 1.0f), 8, 8, false);
    // One BGRA pixel, set before the first Spill. Its presence alone makes Spill skip the
    // thumbnailer, and with no drawing there is no curve either.
    picture->Thumbnail = PreviewImage{{1, 2, 3, 255}, 1, 1};
    picture->Spill(Folder(), std::nullopt, thumbnailer);
    EXPECT_TRUE(log->Calls.empty());
    EXPECT_EQ(picture->Thumbnail->Bgra, (std::vector<uint8_t>{1, 2, 3, 255}));
    EXPECT_FALSE(picture->Curve);

    const fs::path first = *picture->CachePath;
    fs::remove(first);  // a second write would bring it back
    picture->Spill(Folder(), std::nullopt, thumbnailer);
    EXPECT_EQ(*picture->CachePath, first);
    // The remembered path is what stops the second Spill: it does not look whether the file is
    // still on disk.
    EXPECT_TRUE(TempFolder::FilesEndingWith(Folder(), ".fits").empty());
}

TEST_F(WorkPictureTest, ReplacePlanesAndSpillKeepsThePathAndReplacesTheContents) {
    const WorkPicture::KeyMap keys{{"k", 3}};
    auto picture = WorkPicture::Of("mosaic", RampPlanes(6, 4, 3, 1.0f), 6, 4, false, &keys);
    picture->Spill(Folder(), std::nullopt, thumbnailer);
    const fs::path path = *picture->CachePath;
    // Taken after Spill rather than from the map above, so that whatever the first Spill added is
    // part of the comparison.
    const auto keysAfterSpill = picture->Keys;

    const PlaneList replacement = RampPlanes(6, 4, 3, -4.0f);
    picture->ReplacePlanesAndSpill(replacement, Folder(), std::nullopt, thumbnailer);
    EXPECT_EQ(*picture->CachePath, path);
    EXPECT_EQ(log->Calls.size(), 2u) << "a new thumbnail is drawn even though one existed";
    EXPECT_EQ(picture->Keys, keysAfterSpill) << "the sky keys are not recomputed";
    EXPECT_EQ(TempFolder::FilesEndingWith(Folder(), ".fits").size(), 1u);
    const AstropyRead read = ReadWithAstropy(path);
    EXPECT_EQ(read.Data.front(), replacement[0].front());
    // The list above checks the file through astropy by its first value; this one compares each
    // value of the three planes.
    EXPECT_EQ(*picture->GetPlanes(), replacement);

    // A width of 5 gives 20 values per plane where the picture's 6 by 4 needs 24, so the new
    // planes are refused.
    EXPECT_THROW(picture->ReplacePlanesAndSpill(RampPlanes(5, 4, 3, 1.0f), Folder(), std::nullopt, thumbnailer),
                 ArgumentError);
}

TEST_F(WorkPictureTest, GetPlanesAfterDeleteCacheSaysThePictureIsGone) {
    auto picture = WorkPicture::Of("Ha stack", RampPlanes(4, 4, 1, 1.0f), 4, 4, false);
    picture->Spill(Folder(), std::nullopt, thumbnailer);
    const fs::path path = *picture->CachePath;
    picture->DeleteCache();
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(picture->CachePath);
    // With the planes out of memory and the file deleted there is nothing to read from. Only
    // IoError is caught, so an exception of another type leaves the test body and fails it.
    try {
        picture->GetPlanes();
        FAIL() << "expected IoError";
    } catch (const IoError& error) {
        EXPECT_STREQ(error.what(), "The picture 'Ha stack' is no longer there.");
    }
    picture->DeleteCache();  // nothing left to delete: no failure

    // A picture still holding its planes stays usable.
    auto held = WorkPicture::Of("held", RampPlanes(4, 4, 1, 1.0f), 4, 4, false);
    held->DeleteCache();
    EXPECT_EQ(held->GetPlanes()->size(), 1u);
}

TEST_F(WorkPictureTest, FailedWriteLeavesNoPartFileAndNoCachePath) {
    // Root is not held back by permission bits, so the last part, which takes away write
    // permission, would see its write succeed.
    if (orvella::testsupport::RerunWithoutRootPowers()) return;
    // The folder's place is taken by a file: creating the folder fails.
    std::ofstream(temp.Path() / "taken") << "x";
    auto picture = WorkPicture::Of("blocked", RampPlanes(4, 4, 1, 1.0f), 4, 4, false);
    EXPECT_ANY_THROW(picture->Spill(temp.Path() / "taken", std::nullopt, thumbnailer));
    EXPECT_FALSE(picture->CachePath);
    // A failed Spill must leave the planes in memory, because they are the only copy; the next
    // Spill of the same picture depends on them.
    EXPECT_NE(picture->PlanesInMemory, nullptr);

    // The file is written but cannot be moved into place: a folder has taken its name.
    picture->Spill(Folder(), std::nullopt, thumbnailer);
    const fs::path path = *picture->CachePath;
    fs::remove(path);
    // A file cannot be moved onto a directory, so writing the .part file succeeds and the final
    // move fails. That is the case in which a .part file could be left behind.
    fs::create_directories(path / "inside");
    EXPECT_ANY_THROW(picture->ReplacePlanesAndSpill(RampPlanes(4, 4, 1, 2.0f), Folder(), std::nullopt, thumbnailer));
    EXPECT_TRUE(TempFolder::FilesEndingWith(Folder(), ".part").empty());
    EXPECT_EQ(*picture->CachePath, path) << "the cache path keeps its earlier value";

    // The folder exists but cannot be written.
    picture = WorkPicture::Of("blocked", RampPlanes(4, 4, 1, 1.0f), 4, 4, false);
    fs::permissions(Folder(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_ANY_THROW(picture->Spill(Folder(), std::nullopt, thumbnailer));
    // Write permission has to come back before the fixture's folder is cleaned up, since entries
    // cannot be removed from a folder without it. EXPECT_ANY_THROW does not leave the test on
    // failure, so this line is still reached.
    fs::permissions(Folder(), fs::perms::owner_all);
    EXPECT_TRUE(TempFolder::FilesEndingWith(Folder(), ".part").empty());
}

TEST_F(WorkPictureTest, OfRefusesWrongPlaneCountsAndSizes) {
    // Three refusals: two planes, where the tests above use one or three; a plane of 4 * 3 = 12
    // values for a 4 by 4 picture that needs 16; and a width of zero.
    EXPECT_THROW(WorkPicture::Of("two", RampPlanes(4, 4, 2, 1.0f), 4, 4, false), ArgumentError);
    EXPECT_THROW(WorkPicture::Of("short", RampPlanes(4, 3, 1, 1.0f), 4, 4, false), ArgumentError);
    EXPECT_THROW(WorkPicture::Of("none", RampPlanes(4, 4, 1, 1.0f), 0, 4, false), ArgumentError);
}

// The default thumbnails come from the editing pipeline: drawn from a preview layer at most 480
// pixels wide, with the sky stretch kept for sky pictures only.
TEST_F(WorkPictureTest, DefaultThumbnailsComeFromTheEditingPipeline) {
    const Thumbnailer pipeline = WorkflowServices::Default().Thumbnail;
    ASSERT_TRUE(pipeline);
    PlaneList planes(3, std::vector<float>(1000 * 40));
    // A repeatable pattern with some spread: 7919 % 53 is 22, so the first plane starts 100, 122,
    // 144, 113. Each further plane lies 30 higher, and the values are whole numbers that a float
    // holds exactly.
    for (size_t p = 0; p < 3; ++p)
        for (size_t i = 0; i < planes[p].size(); ++i) planes[p][i] = 100.0f + static_cast<float>((i * 7919) % 53) + 30 * p;
    auto sky = WorkPicture::Of("sky", planes, 1000, 40, false);
    sky->Spill(Folder(), std::nullopt, pipeline);
    ASSERT_TRUE(sky->Thumbnail);
    EXPECT_LE(sky->Thumbnail->Width, 480);
    // Four bytes per pixel. The width is widened to size_t first so that the whole product is
    // computed in that type.
    EXPECT_EQ(sky->Thumbnail->Bgra.size(), static_cast<size_t>(sky->Thumbnail->Width) * sky->Thumbnail->Height * 4);
    ASSERT_TRUE(sky->Curve);
    EXPECT_GT(sky->Curve->DataMax, 0);
    EXPECT_EQ(*sky->GetPlanes(), planes) << "the cache file holds the planes as given";

    // The sky picture's curve is offered as reference, yet the stars picture must end with a
    // thumbnail alone.
    auto stars = WorkPicture::Of("stars", planes, 1000, 40, true);
    stars->Spill(Folder(), sky->Curve, pipeline);
    EXPECT_TRUE(stars->Thumbnail);
    EXPECT_FALSE(stars->Curve);
    EXPECT_TRUE(stars->Keys.empty());
}

}  // namespace
}  // namespace orvella::test::workflow
