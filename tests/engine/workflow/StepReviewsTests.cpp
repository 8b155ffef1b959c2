// The step reviews: reduction, the whole-picture reviews, the tool review's middle crop, and the
// full-size star-stretch and crop reviews.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "../edit/tools/StandIns.h"
#include "StepTestSupport.h"
#include "engine/edit/Gradients.h"
#include "engine/edit/ToolOptions.h"
#include "workflow/ChannelSteps.h"
#include "workflow/FinishingSteps.h"
#include "workflow/StepReviews.h"
#include "workflow/ToolSteps.h"

using namespace orvella::test::workflow;
namespace recipes = halvora::engine::workflow::WorkflowRecipes;
namespace Reviews = halvora::engine::workflow::Reviews;
using halvora::engine::stacking::ColourPalette;

namespace {

// Fixture for reviews made from pictures that were written to Folder and dropped from memory, so
// each review reads its input back from a file. Folder is a member and so outlasts the reviews
// made inside a test.
class StepReviews : public ::testing::Test {
protected:
    TempFolder Folder;

    // The 480 × 360 narrowband field as a colour picture. Its planes come from a script that runs
    // once per test program; each call here writes a new picture from them.
    PictureRef Colour() {
        return Written(Folder.Path(), "RGB picture", {FieldPlane("red"), FieldPlane("green"), FieldPlane("blue")},
                       kFieldWidth, kFieldHeight);
    }
    // A picture with one value everywhere, for cases where only the size or the number of planes
    // matters.
    PictureRef Flat(int32_t width, int32_t height, size_t planes, float value, bool isStars = false) {
        return Written(Folder.Path(), "flat",
                       PlaneList(planes, std::vector<float>(static_cast<size_t>(width) * height, value)), width,
                       height, isStars);
    }
};

// A plane that is zero in the border and 0.30 to 0.36 inside. The pattern repeats every 7 steps
// and never reaches zero, so only the border can count as having no data.
std::vector<float> Bordered(int32_t width, int32_t height, int32_t border) {
    std::vector<float> plane(static_cast<size_t>(width) * height, 0.0f);
    for (int32_t y = border; y < height - border; ++y)
        for (int32_t x = border; x < width - border; ++x)
            plane[static_cast<size_t>(y) * width + x] = 0.3f + 0.01f * static_cast<float>((x + 2 * y) % 7);
    return plane;
}

// The cases fit the width divided by 1200 and rounded up. The pairs 1200/1201 and 2400/2401 pin
// both sides of a step.
TEST(ReviewReduction, FactorFollowsTheWidth) {
    struct Case {
        int32_t Width, Factor;
    };
    for (const Case c : {Case{100, 1}, Case{1200, 1}, Case{1201, 2}, Case{2400, 2}, Case{2401, 3}, Case{6000, 5}})
        EXPECT_EQ(Reviews::ReductionFactor(c.Width), c.Factor) << c.Width;
}

TEST(ReviewReduction, BlockMeansOfTheSamplesWithData) {
    // 2401 × 7: factor 3 gives 800 × 2; the last column and row are dropped.
    const int32_t w = 2401, h = 7;
    std::vector<float> plane(static_cast<size_t>(w) * h);
    // Each sample is its column number plus one, so the mean of a full 3 × 3 block in block column
    // c is 3c + 2: 2 for the first, 5 for the second, 2399 for the last.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) plane[static_cast<size_t>(y) * w + x] = static_cast<float>(x + 1);
    // NaN and zero both have to be left out of the mean. One of each is put into the first block,
    // whose nine samples sum to 18: without the 2 and the 3 the sum is 13 over 7 samples.
    plane[1] = std::numeric_limits<float>::quiet_NaN();  // (1, 0)
    plane[static_cast<size_t>(1) * w + 2] = 0;           // (2, 1): no data
    for (int32_t y = 3; y < 6; ++y)                       // the block at (3..5, 3..5) holds no data
        for (int32_t x = 3; x < 6; ++x) plane[static_cast<size_t>(y) * w + x] = 0;
    int32_t rw = 0, rh = 0;
    const auto reduced = Reviews::Reduce(plane, w, h, Reviews::ReductionFactor(w), rw, rh);
    EXPECT_EQ(rw, 800);
    EXPECT_EQ(rh, 2);
    ASSERT_EQ(reduced.size(), 1600u);
    // Block (0, 0): 1, 2, 3 in three rows less the NaN and the zero.
    EXPECT_FLOAT_EQ(reduced[0], 13.0f / 7.0f);
    EXPECT_FLOAT_EQ(reduced[1], 5.0f);      // 4, 5, 6
    EXPECT_FLOAT_EQ(reduced[799], 2399.0f);  // 2398, 2399, 2400
    // Index 801 is block (1, 1) in rows of 800, the one emptied above. A block without data gives
    // 0 rather than the NaN that dividing by a count of zero would yield.
    EXPECT_EQ(reduced[801], 0.0f);
    // The block right beside the empty one has its full mean, 7, 8 and 9, so the gap does not leak
    // into its neighbour.
    EXPECT_FLOAT_EQ(reduced[802], 8.0f);
}

// A live review renders straight from the options it is given. The test separates what is made
// once from what is made per render, then checks the inputs that must be refused.
TEST_F(StepReviews, TheBlendReviewRendersLiveAtReducedSize) {
    PictureRef ha = Written(Folder.Path(), "Ha", {FieldPlane("ha")}, kFieldWidth, kFieldHeight);
    ha->Keys["k"] = kFieldRatio;
    const WorkNode step = recipes::BlendHa("blend", {"rgb", "main"}, {"ha", "main"});
    const auto review = step.Review->Make({{"rgb", Colour()}, {"ha", ha}}, {});
    ASSERT_TRUE(review);
    EXPECT_TRUE(review->Live());
    // A full width of 0 goes with having no full-size view, and the window request further down
    // accordingly returns nothing.
    EXPECT_EQ(review->FullWidth(), 0);
    EXPECT_FALSE(review->HasBackground());
    EXPECT_EQ(review->Description(), "The whole picture at reduced size (480 × 360).");
    const ReviewPictures first = review->RenderAsync(step.Options, {}, {});
    ASSERT_TRUE(first.After && first.Before);
    // At 480 pixels the reduction factor is 1, so the "reduced" picture keeps its full width.
    EXPECT_EQ(first.After->Width, kFieldWidth);
    // Here the pixels are compared. The checks after the second render compare pointers, that is,
    // whether it is the very same picture object.
    EXPECT_NE(first.After->Bgra, first.Before->Bgra);
    // The before picture is made once; each render makes a new after picture.
    const ReviewPictures second = review->RenderAsync(step.Options, {}, {});
    EXPECT_EQ(second.Before, first.Before);
    EXPECT_NE(second.After, first.After);
    // The two pairs have equal options behind them but differ in the After pointer, and that alone
    // makes them unequal.
    EXPECT_FALSE(second == first);
    EXPECT_FALSE(review->RenderWindowAsync(step.Options, false, 0, 0, 10, 10, {}));
    // A line picture of another size is refused before anything is combined.
    EXPECT_THROW(step.Review->Make({{"rgb", Colour()}, {"ha", Flat(400, 360, 1, 1)}}, {}), InvalidOperationError);
    // Leaving out an input the step needs is a different failure from a wrong size and has its own
    // error type.
    EXPECT_THROW(step.Review->Make({{"rgb", Colour()}}, {}), MissingKeyError);
}

// One review is rendered with two sets of options. Only the after picture may change; the before
// picture must be the same object both times.
TEST_F(StepReviews, TheSmoothingReviewFollowsItsOptions) {
    const WorkNode step = recipes::TuneNarrowband("tune", ColourPalette::Hoo, {"combine", "main"});
    const auto review = step.Review->Make({{"in", Colour()}}, {});
    const auto plain = review->RenderAsync(step.Options, {}, {});
    halvora::engine::stacking::NarrowbandCombineOptions raised;
    raised.GainOiii = 3;
    const auto tuned = review->RenderAsync(WorkOptions(raised), {}, {});
    EXPECT_EQ(plain.Before, tuned.Before);
    EXPECT_NE(plain.After->Bgra, tuned.After->Bgra);
}

// The nebula fills the field, so the step's default guard advises against flattening. The review
// then hands back the before picture as the after picture, and switching the guard off makes it
// compute a real one.
TEST_F(StepReviews, TheGradientReviewShowsTheAdviceToSkip) {
    const WorkNode step = recipes::Gradient("grad", "t", {"crop", "main"});
    const PictureRef nebula = Written(Folder.Path(), "nebula", {SkyPlane("nebula")}, kSkyWidth, kSkyHeight);
    const auto review = step.Review->Make({{"in", nebula}}, {});
    EXPECT_FALSE(review->Live());
    // rfind starting at position 0 can only match at the very beginning, so this is a test for a
    // prefix. The rest of the description is left open.
    EXPECT_EQ(review->Description().rfind("The whole picture at reduced size (480 × 320), flattened with the settings "
                                          "when you ask.",
                                          0),
              0u);
    const auto skipped = review->RenderAsync(step.Options, {}, {});
    // Equal pointers, not just equal pixels: nothing was rendered for the skipped case.
    EXPECT_EQ(skipped.After, skipped.Before);
    // Without the guard the fit runs and the after picture differs.
    auto settings = *step.Options.As<halvora::engine::edit::GradientOptions>();
    settings.AutoSkipNebula = false;
    const auto flattened = review->RenderAsync(WorkOptions(settings), {}, {});
    EXPECT_NE(flattened.After, flattened.Before);
}

// Three inputs with different borders show which of them shape the automatic crop: 4 pixels on the
// picture, 20 on Ha, and 60 on a luminance that is 10 pixels wider.
TEST_F(StepReviews, TheCropReviewAnswersAtOnceWithOnePictureTwice) {
    const int32_t w = 300, h = 200;
    const PictureRef in = Written(Folder.Path(), "RGB", {Bordered(w, h, 4), Bordered(w, h, 4), Bordered(w, h, 4)}, w, h);
    const PictureRef ha = Written(Folder.Path(), "Ha", {Bordered(w, h, 20)}, w, h);
    const PictureRef other = Written(Folder.Path(), "L", {Bordered(w + 10, h, 60)}, w + 10, h);
    const auto review = Reviews::CropReviewAsync({{"in", in}, {"ha", ha}, {"lum", other}}, {});
    // The bounds belong to the concrete session type, so the general review has to be cast before
    // they can be read.
    auto* crop = dynamic_cast<Reviews::CropReviewSession*>(review.get());
    ASSERT_TRUE(crop);
    const auto pictures = review->RenderAsync(WorkOptions(), {}, {});
    ASSERT_TRUE(pictures.After);
    EXPECT_EQ(pictures.After, pictures.Before);
    // Rendering again returns the same two pointers; the options have no part in this review's
    // pictures.
    EXPECT_EQ(review->RenderAsync(WorkOptions(), {}, {}), pictures);
    EXPECT_EQ(review->FullWidth(), w);
    EXPECT_EQ(review->FullHeight(), h);
    // Narrowed by Ha's border, not by the picture of another size.
    const auto haOnly = halvora::engine::edit::EditLayer::FindAutoCropBounds(
        {std::make_shared<halvora::engine::edit::Plane>(Bordered(w, h, 20))}, w, h);
    // The area with data in Ha, 260 × 160, lies wholly inside the picture's 292 × 192, so the
    // shared area equals Ha's alone. Counting the luminance would have narrowed it to its 60-pixel
    // border, and ignoring Ha would have left it at 4.
    EXPECT_EQ(crop->AutoCropBounds, haOnly);
    const auto window = review->RenderWindowAsync(WorkOptions(), false, 10, 10, 50, 40, {});
    ASSERT_TRUE(window);
    EXPECT_EQ(window->Width, 50);
    EXPECT_EQ(window->Height, 40);
}

// With no sky given, the review needs one to lay the stars over. It must be all zeros and have as
// many planes as the stars, so both one and three planes are tried.
TEST_F(StepReviews, TheStarStretchReviewWithoutASkyShowsTheStarsOverZeros) {
    for (size_t planes : {1u, 3u}) {
        const PictureRef stars = Written(Folder.Path(), "stars",
                                         PlaneList(planes, Bordered(120, 80, 30)), 120, 80, true);
        const auto review = Reviews::StarStretchReviewAsync({{"in", stars}}, {});
        auto* stretch = dynamic_cast<Reviews::StarStretchReview*>(review.get());
        ASSERT_TRUE(stretch);
        const auto sky = stretch->Pipeline().SkyLayer();
        ASSERT_EQ(sky->Planes().size(), planes);
        for (const auto& plane : sky->Planes())
            for (float v : *plane) ASSERT_EQ(v, 0.0f);
        EXPECT_TRUE(review->HasBackground());
        EXPECT_EQ(review->FullWidth(), 120);

        // Set before rendering, because the render passes it on to the pipeline; the next checks
        // read the pipeline's state as the last render left it.
        review->ShowBackground = false;
        const auto pictures = review->RenderAsync(WorkOptions(halvora::engine::edit::StarStretchOptions{}), {}, {});
        ASSERT_TRUE(pictures.After && pictures.Before);
        EXPECT_TRUE(stretch->Pipeline().StarsOnly());
        // The flag asks for the view before the stretch. This render changes the pipeline's state,
        // so StarsOnly must be read again after it: it was true above and is false now.
        const auto window = review->RenderWindowAsync(WorkOptions(), true, 0, 0, 40, 30, {});
        ASSERT_TRUE(window);
        EXPECT_FALSE(stretch->Pipeline().HideStars());
        EXPECT_FALSE(stretch->Pipeline().StarsOnly());  // showing before
    }
    // A sky of another size is the pipeline's failure.
    const PictureRef stars = Written(Folder.Path(), "stars", {Bordered(120, 80, 30)}, 120, 80, true);
    // The sky is 100 pixels wide and the stars are 120. The error comes while the review is being
    // made, before any render.
    EXPECT_THROW(Reviews::StarStretchReviewAsync({{"in", stars}, {"sky", Flat(100, 80, 1, 0.2f)}}, {}),
                 ArgumentError);
}

// Stop is requested before the call and the inputs are valid, so only the cancellation can cause
// the error. It is thrown by the call itself, with no result to wait for.
TEST_F(StepReviews, CancelledMakersDoNotStart) {
    std::stop_source source;
    source.request_stop();
    EXPECT_THROW(Reviews::CropReviewAsync({{"in", Colour()}}, source.get_token()), CancelledError);
    EXPECT_THROW(Reviews::GradientReviewAsync({{"in", Colour()}}, source.get_token()), CancelledError);
}

class ToolReviews : public standins::World {
protected:
    TempFolder Folder;
    void SetUp() override {
        World::SetUp();
        Install(Bin / "rc-astro");
    }
};

TEST_F(ToolReviews, TheMiddleOfThePictureAtFullSize) {
    const WorkNode step = recipes::Denoise("denoise", "d", {"stars", "main"});
    // Under 768 × 768: the whole picture.
    const PictureRef small = Written(Folder.Path(), "small", standins::Sky(500, 300, 3), 500, 300);
    const auto review = step.Review->Make({{"in", small}}, {});
    auto* tool = dynamic_cast<Reviews::ToolReview*>(review.get());
    ASSERT_TRUE(tool);
    EXPECT_FALSE(review->Live());
    EXPECT_EQ(tool->CropWidth(), 500);
    EXPECT_EQ(tool->CropHeight(), 300);
    EXPECT_EQ(review->Description(), "The middle of the picture at full size (500 × 300), run when you ask.");
    // Generating the sky a second time gives the values that were written, so the largest one can
    // be found without reading the file.
    const auto planes = standins::Sky(500, 300, 3);
    float largest = 0;
    for (const auto& plane : planes)
        for (float v : plane) largest = std::max(largest, v);
    // Taken over all three planes. A float converts to double without loss, so the comparison
    // loses nothing in the conversion.
    EXPECT_DOUBLE_EQ(tool->LargestValue(), largest);

    const auto pictures = review->RenderAsync(step.Options, {}, {});
    ASSERT_TRUE(pictures.After && pictures.Before);
    EXPECT_EQ(pictures.After->Width, 500);
    const auto log = Log("rc-astro");
    // One render, one call: making the review did not start the program.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["argv"][0], "nxt");
    // The program receives planes first, then rows, then columns, which is why the height of 300
    // stands before the width of 500.
    EXPECT_EQ(log[0]["in"]["shape"], (std::vector<int>{3, 300, 500}));

    // Larger: the 768 × 768 middle.
    const PictureRef large = Written(Folder.Path(), "large", standins::Sky(1000, 900, 1), 1000, 900);
    const auto largeReview = step.Review->Make({{"in", large}}, {});
    auto* middle = dynamic_cast<Reviews::ToolReview*>(largeReview.get());
    ASSERT_TRUE(middle);
    // Each axis is limited on its own: 1000 columns and 900 rows both come down to 768.
    EXPECT_EQ(middle->CropWidth(), 768);
    EXPECT_EQ(middle->CropHeight(), 768);
}

TEST(ReviewPicturesRecord, EqualityIsIdentityAndThePrintedForm) {
    // Eight bytes for 2 × 1 pixels, four per pixel.
    auto a = std::make_shared<const PreviewImage>(PreviewImage{std::vector<uint8_t>(8, 1), 2, 1});
    auto b = std::make_shared<const PreviewImage>(*a);  // the same pixels, another picture
    EXPECT_EQ((ReviewPictures{a, a}), (ReviewPictures{a, a}));
    // b holds the same bytes as a but is another object, so a pair containing it must not equal a
    // pair of a twice.
    EXPECT_FALSE((ReviewPictures{a, a}) == (ReviewPictures{a, b}));
    // The printed form names only the sizes, never the pixels, so a and b look alike in it
    // although they compare as different.
    EXPECT_EQ((ReviewPictures{a, b}).ToString(),
              "ReviewPictures { After = PreviewImage { Width = 2, Height = 1 }, Before = PreviewImage { Width = 2, "
              "Height = 1 } }");
}

}  // namespace
