// The crop, star-stretch and result steps on pictures read back from their cache files.
#include <string>
#include <vector>

#include "StepTestSupport.h"
#include "engine/edit/PictureAlign.h"
#include "engine/measure/StarfieldFixture.h"
#include "workflow/ChannelSteps.h"
#include "core/InvalidOperationError.h"
#include "engine/edit/StarStretchOptions.h"
#include "workflow/FinishingSteps.h"

using namespace orvella::test::workflow;
namespace recipes = halvora::engine::workflow::WorkflowRecipes;
using halvora::engine::edit::CropOptions;

namespace {

// A sky of 0.2 with a little texture, and `border` columns and rows of zeros on every side.
PlaneList Framed(int32_t width, int32_t height, int32_t border, size_t planes = 1) {
    // Planes start as zeros and the loops write just the inside, so the border stays at exactly 0,
    // the value the trim takes as no data. The texture adds 0 to 0.10: at x = 5, y = 5 the
    // remainder is 50 % 11 = 6, giving 0.26. With a border of 0 no zero is left.
    PlaneList list(planes, std::vector<float>(static_cast<size_t>(width) * height, 0.0f));
    for (size_t p = 0; p < planes; ++p)
        for (int32_t y = border; y < height - border; ++y)
            for (int32_t x = border; x < width - border; ++x)
                list[p][static_cast<size_t>(y) * width + x] = 0.2f + 0.01f * static_cast<float>((x * 7 + y * 3) % 11);
    return list;
}

// Holds the crop step the tests share and the folder their pictures are written to. A test may
// leave out the extra ports: the step then runs on the pictures it gets.
class FinishingSteps : public ::testing::Test {
protected:
    TempFolder Folder;
    // The picture on "in" comes out as "main", while the extra ports "ha" and "lum" keep their
    // names on the way out. The first picture leads: its size is the one the note reports.
    WorkNode Crop = recipes::Crop("crop", "Crop the stack", {"pic", "main"},
                                  {{"ha", {"ha", "main"}}, {"lum", {"lum", "main"}}});

    // Writes the picture into the test's folder, so the step works on stored pixels and not on the
    // vector passed in. `keys` may stay null when the picture carries none.
    PictureRef Picture(const std::string& name, PlaneList planes, int32_t width, int32_t height, bool isStars = false,
                       const WorkPicture::KeyMap* keys = nullptr) {
        return Written(Folder.Path(), name, std::move(planes), width, height, isStars, keys);
    }
};

TEST(FinishingStepBuilders, DefaultsAndPorts) {
    const WorkNode crop = recipes::Crop("crop", "Crop", {"pic", "main"}, {{"ha", {"ha", "main"}}});
    const CropOptions* options = crop.Options.As<CropOptions>();
    ASSERT_TRUE(options);
    EXPECT_EQ(options->AspectIndex, 1);
    EXPECT_TRUE(options->AutoTrim);
    // Width and height are shares of the frame, not pixels: 1 by 1 is the whole picture, so an
    // untouched step cuts nothing but the border that AutoTrim finds.
    EXPECT_EQ(options->Width, 1);
    EXPECT_EQ(options->Height, 1);
    EXPECT_EQ(options->RotationDegrees, 0);
    EXPECT_TRUE(crop.Optional && crop.Pause && crop.Enabled && crop.Review);
    // The order counts as well as the names: "in" comes first although "ha" sorts before it, so
    // the ports keep the order they were added in.
    std::vector<std::string> ports;
    for (const auto& [port, edge] : crop.Inputs) ports.push_back(port);
    EXPECT_EQ(ports, (std::vector<std::string>{"in", "ha"}));

    const WorkNode stars = recipes::StretchStars("stretch_stars", {"stars", "stars"}, {"pic", "main"}, "The LRGB Stars");
    EXPECT_EQ(stars.Title, "Stretch and saturate stars");
    // The label is put into the sentence in lower case as a whole, so "LRGB" becomes "lrgb".
    // `rfind(text, 0) == 0` tests the start of the description and leaves its ending free.
    EXPECT_EQ(stars.Description.rfind("Stretches and saturates the lrgb stars separately", 0), 0u);
    EXPECT_TRUE(stars.Optional && stars.Pause && stars.Review);

    const WorkNode result = recipes::Result("result", {"pic", "main"});
    EXPECT_EQ(result.Kind, NodeKind::Result);
    EXPECT_EQ(result.Title, "Stretch and edit");
    EXPECT_FALSE(result.Optional || result.Pause || result.Review);
    // The stars port exists only when an edge is given for it; without one the step has no
    // unconnected input.
    EXPECT_FALSE(result.Inputs.Contains("stars"));
    EXPECT_TRUE(recipes::Result("result", {"pic", "main"}, Edge{"stars", "stars"}).Inputs.Contains("stars"));
}

TEST_F(FinishingSteps, AFullFrameIsHandedOnUnchanged) {
    const PictureRef in = Picture("RGB stack", Framed(200, 150, 0, 3), 200, 150);
    const PictureRef ha = Picture("Ha stack", Framed(200, 150, 0), 200, 150);
    const auto outcome = RunBody(Crop, {{"in", in}, {"ha", ha}});
    EXPECT_EQ(outcome.Note, "full frame (200×150, no border to trim)");
    // The references themselves are compared: with nothing to cut, the step hands on the picture
    // it was given and makes no renamed copy.
    EXPECT_EQ(*outcome.Outputs.Find("main"), in);
    EXPECT_EQ(*outcome.Outputs.Find("ha"), ha);
    // "lum" got no picture, so it has no entry among the outputs, not even an empty one.
    EXPECT_EQ(outcome.Outputs.Size(), 2u);

    // Options made directly give the shorter note. The step's own options have AutoTrim on, and
    // their note adds that no border was found.
    CropOptions manual;
    manual.AspectIndex = 1;
    const WorkOptions options = manual;
    EXPECT_EQ(RunBody(Crop, {{"in", in}}, &options).Note, "full frame (200×150)");
}

TEST_F(FinishingSteps, TheTrimIsNarrowedOnlyByPicturesOfTheSameSize) {
    // The colour picture alone would allow a width of 190 (200 less 5 on both sides). Ha has the
    // same size and a border of 12, so the common area is at most 200 - 24 = 176 wide.
    const PictureRef in = Picture("RGB stack", Framed(200, 150, 5, 3), 200, 150);
    const PictureRef ha = Picture("Ha stack", Framed(200, 150, 12), 200, 150);
    // A picture of another size with a wide border takes no part in the trim but is cut alike.
    const PictureRef lum = Picture("L stack", Framed(240, 180, 40), 240, 180);
    CropOptions free;
    free.AspectIndex = 0;
    free.AutoTrim = true;
    const WorkOptions options = free;
    const auto outcome = RunBody(Crop, {{"in", in}, {"ha", ha}, {"lum", lum}}, &options);
    const WorkPicture& main = **outcome.Outputs.Find("main");
    const WorkPicture& croppedHa = **outcome.Outputs.Find("ha");
    const WorkPicture& croppedLum = **outcome.Outputs.Find("lum");
    EXPECT_EQ(main.Name, "RGB stack · cropped");
    EXPECT_EQ(croppedLum.Name, "L stack · cropped");
    // Inside Ha's 12-pixel border, and no tighter.
    EXPECT_LE(main.Width, 200 - 24);
    // The 8 pixels of slack allow the trim to round inwards, down to 168. The bound also shows
    // that L was left out: its border of 40 leaves 160 of 240 columns, which is 133 of 200 and
    // would fail here.
    EXPECT_GE(main.Width, 200 - 24 - 8);
    EXPECT_EQ(croppedHa.Width, main.Width);
    EXPECT_EQ(croppedHa.Height, main.Height);
    // L started at 240×180 and still ends at the main picture's size, so the cut pictures can be
    // combined pixel by pixel.
    EXPECT_EQ(croppedLum.Width, main.Width);
    EXPECT_EQ(croppedLum.Height, main.Height);
    EXPECT_EQ(outcome.Note, std::to_string(main.Width) + "×" + std::to_string(main.Height) + " px (from 200×150)");
    // No zero of Ha's border is left in the cut.
    const PlaneList haPlanes = PlaneOf(croppedHa);
    // ASSERT ends the test at the first zero, where EXPECT would report thousands. Covered samples
    // are 0.2 or more, so a zero can only come from the border.
    for (float v : haPlanes[0]) ASSERT_GT(v, 0);
}

// A luminance stack lined up onto the colour picture has its uncovered border filled with its sky
// level: not dark, but a flat band that a sloping sky shows as a light or dark edge. The crop leaves
// the whole band out, on the luminance and the pictures cut with it.
TEST_F(FinishingSteps, TheTrimLeavesOutTheBorderThatLiningUpFilled) {
    // Both fields are drawn from the same settings and seed and differ just in the transform.
    // Lining up therefore has to undo a move of 6 columns and 4 rows, and that leaves bands along
    // two sides that L has no data for.
    const std::string field = "--width 400 --height 300 --stars 120 --bitpix -32 --sky 1000 --gradient 250 --seed 11";
    const auto& ref = halvora::engine::testing::LoadStarfield(field);
    const auto& off = halvora::engine::testing::LoadStarfield(field + " --transform=-6.0,4.0,0");
    const int32_t w = ref.Image.Width, h = ref.Image.Height;
    // Three equal planes of the unmoved field. This picture has no border of its own, so whatever
    // the crop takes off further down is due to L.
    const PictureRef rgb = Picture("RGB stack", PlaneList(3, ref.Image.Pixels), w, h);
    const PictureRef lum = Picture("L stack", {off.Image.Pixels}, w, h);
    const WorkNode align = recipes::AlignToPicture("align_lum", "Line up L", "lum", "pic", "d", false);
    const auto lined = RunBody(align, {{"in", lum}, {"ref", rgb}});
    ASSERT_TRUE(lined.Outputs.Find("main")) << lined.Note;
    const PictureRef movedLum = *lined.Outputs.Find("main");
    // The fill level is measured again from L's pixels as they were before the move. It is
    // narrowed to float because the stored samples are floats, and the counts below compare with
    // `==`.
    const float fill = float(halvora::engine::edit::PictureAlign::SkyAndNoise(off.Image.Pixels).first);
    const PlaneList before = PlaneOf(*movedLum);
    // For 400×300 the bound below is 6 · 300 + 4 · 400 - 24 = 3376. The 24 is the 6 by 4 corner
    // where the two bands cross, which would otherwise be counted twice.
    size_t filledBefore = 0;
    for (const float v : before[0]) filledBefore += v == fill;
    // The planted move of 6 and 4 px leaves at least that many columns and rows to the fill.
    ASSERT_GE(filledBefore, size_t(6 * h + 4 * w - 24)) << lined.Note;

    const auto outcome = RunBody(Crop, {{"in", rgb}, {"lum", movedLum}});
    ASSERT_TRUE(outcome.Outputs.Find("main") && outcome.Outputs.Find("lum")) << outcome.Note;
    const WorkPicture& main = **outcome.Outputs.Find("main");
    const WorkPicture& cutLum = **outcome.Outputs.Find("lum");
    // The colour picture is covered to its edges and yet must shrink: the area is shared, so L's
    // bands are cut from it too.
    EXPECT_LT(main.Width, w) << outcome.Note;
    EXPECT_LT(main.Height, h) << outcome.Note;
    EXPECT_EQ(cutLum.Width, main.Width);
    EXPECT_EQ(cutLum.Height, main.Height);
    size_t filledAfter = 0;
    const PlaneList after = PlaneOf(cutLum);
    for (const float v : after[0]) filledAfter += v == fill;
    // Not one sample may equal the fill level. A crop that looked for zeros alone would miss the
    // bands, since they hold a sky level.
    EXPECT_EQ(filledAfter, 0u) << outcome.Note;
    // The covered rectangle belonged to the uncut picture: the cut one no longer carries it.
    EXPECT_TRUE(movedLum->Keys.count(recipes::CoveredLeftKey));
    EXPECT_FALSE(cutLum.Keys.count(recipes::CoveredLeftKey));
}

TEST_F(FinishingSteps, TurnedCropsShowTheirAngle) {
    const PictureRef in = Picture("RGB stack", Framed(200, 150, 0, 3), 200, 150);
    struct Case {
        double Degrees;
        const char* Shown;  // none: upright
    };
    // The angle is shown to one decimal and with its sign, so -1.24 gives "-1.2°" and 2 gives
    // "+2.0°". A turn as small as 0.0004 counts as upright and is left out of the note, not shown
    // as "+0.0°".
    const Case cases[] = {{-1.24, "-1.2°"}, {2.0, "+2.0°"}, {0.0004, nullptr}};
    for (const Case& c : cases) {
        CropOptions turned;
        turned.AspectIndex = 0;
        turned.AutoTrim = false;
        turned.X = 0.1;
        turned.Y = 0.1;
        turned.Width = 0.8;
        turned.Height = 0.8;
        turned.RotationDegrees = c.Degrees;
        const WorkOptions options = turned;
        const auto outcome = RunBody(Crop, {{"in", in}}, &options);
        const WorkPicture& main = **outcome.Outputs.Find("main");
        // The size is read from the result, so the test pins the wording and the angle but not how
        // many pixels a turned crop keeps.
        const std::string size = std::to_string(main.Width) + "×" + std::to_string(main.Height);
        if (c.Shown)
            EXPECT_EQ(outcome.Note, size + " px · " + c.Shown + " (from 200×150)");
        else
            EXPECT_EQ(outcome.Note, size + " px (from 200×150)");
    }
}

TEST_F(FinishingSteps, ResultPassesOnlyMarkedStarsFromAStarlessSky) {
    const WorkNode result = recipes::Result("result", {"pic", "main"}, Edge{"stars", "stars"});
    const PictureRef sky = Picture("Sky", Framed(40, 30, 0), 40, 30);
    const PictureRef stars = Picture("Stars", Framed(40, 30, 0), 40, 30, true);
    const PictureRef unmarked = Picture("Not stars", Framed(40, 30, 0), 40, 30, false);
    const WorkPicture::KeyMap withStars{{WorkPicture::WithStars, 0}};
    const PictureRef skyWithStars = Picture("Sky", Framed(40, 30, 0), 40, 30, false, &withStars);

    const auto both = RunBody(result, {{"sky", sky}, {"stars", stars}});
    EXPECT_EQ(*both.Outputs.Find("sky"), sky);
    EXPECT_EQ(*both.Outputs.Find("stars"), stars);
    // The two star pictures have the same pixels and differ in the stars mark alone. An unmarked
    // one is dropped without an error and the sky still passes.
    EXPECT_FALSE(RunBody(result, {{"sky", sky}, {"stars", unmarked}}).Outputs.Contains("stars"));
    // Whatever its value, the key says the sky still holds its stars.
    const auto kept = RunBody(result, {{"sky", skyWithStars}, {"stars", stars}});
    // The stars are held back because the sky still contains them; handing on both would let them
    // be added a second time.
    EXPECT_EQ(kept.Outputs.Size(), 1u);
    EXPECT_EQ(*kept.Outputs.Find("sky"), skyWithStars);
    // The sky is required: stars on their own throw, whereas a sky on its own is a valid result.
    EXPECT_THROW(RunBody(result, {{"stars", stars}}), InvalidOperationError);
}

TEST_F(FinishingSteps, StarStretchGivesANewThumbnailAndNoNewPixels) {
    const WorkNode step = recipes::StretchStars("stretch_stars", {"stars", "stars"}, {"pic", "main"}, "Stars");
    // Without a star picture the step returns no outputs and does not throw, even though its sky
    // input is there.
    EXPECT_TRUE(RunBody(step, {{"sky", Picture("Sky", Framed(40, 30, 0), 40, 30)}}).Outputs.Empty());

    const WorkPicture::KeyMap keys{{"k", 0.3}};
    const PictureRef stars = Picture("RGB stars", Framed(64, 48, 4, 3), 64, 48, true, &keys);
    // The sky may be missing as well: the stars alone are enough for a result and a thumbnail.
    const auto outcome = RunBody(step, {{"in", stars}});
    const WorkPicture& out = **outcome.Outputs.Find("main");
    EXPECT_EQ(out.Name, "RGB stars · tuned");
    EXPECT_TRUE(out.IsStars);
    EXPECT_EQ(out.Keys, keys);
    // The pixels are read back and compared exactly. The stretch shows in the thumbnail, the name
    // and the note, so a later step still receives the unstretched stars, with their keys and
    // stars mark.
    EXPECT_EQ(PlaneOf(out), PlaneOf(*stars));
    ASSERT_TRUE(out.Thumbnail);
    // The thumbnail has the width of the picture, so a small picture is not enlarged.
    EXPECT_EQ(out.Thumbnail->Width, 64);
    // No options were passed, so the note has to be the description of the default stretch.
    EXPECT_EQ(outcome.Note, halvora::engine::edit::StarStretchOptions{}.Describe());
}

}  // namespace
