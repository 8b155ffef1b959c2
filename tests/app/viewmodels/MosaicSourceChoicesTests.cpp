// The Mosaic Stitcher's panel sources from a scan: targets in name order, the colour camera's
// stack, colour pictures, filters split by exposure, stored stacks of the scanned targets only,
// each id once; the frame standing for a group's sky footprint; when a stored colour picture
// serves a request with frame caps.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "screening/FrameRow.h"
#include "stores/StackStore.h"
#include "viewmodels/MosaicSourceChoices.h"
#include "app/stacking/StoredStacks.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;

// Shared by all sessions built in this process, so no two frames get the same path. The numbers
// depend on which tests ran before, so expectations read a path from the frame and do not spell it
// out.
int counter = 0;

// One frame's measured values; a null Plate means it was not solved. The order of the fields
// matters, as the footprint test fills them by position.
struct Frame {
    int Stars = 100;
    std::string Exposure = "300";
    std::shared_ptr<engine::solve::PlateSolution> Plate;
    int Width = 3000, Height = 2000;
};

// Builds a session whose frames are all measured and judged "good", so the number of frames is
// also the number of good ones. The list must not be empty: the key takes its exposure from the
// first frame, even if later ones differ.
std::shared_ptr<SessionGroup> Session(const std::string& target, const std::string& filter, const std::string& night,
                                      std::vector<Frame> frames, bool colour = false) {
    auto s = std::make_shared<SessionGroup>();
    // Five parts joined by the unit separator: camera, target, filter, exposure and night.
    // Sessions that differ only in exposure or night therefore get different keys.
    s->Key = "cam\x1F" + target + "\x1F" + filter + "\x1F" + frames.front().Exposure + "\x1F" + night;
    s->Target = QString::fromStdString(target);
    s->Filter = filter;
    s->Night = night;
    for (const Frame& f : frames) {
        auto r = std::make_shared<engine::FrameResult>();
        r->Path = "/data/" + target + "/" + filter + "/" + night + "_" + std::to_string(++counter) + ".fits";
        r->Measured = true;
        r->NStars = f.Stars;
        r->Object = target;
        r->Filter = filter;
        r->ExpTime = f.Exposure;
        r->DateObs = night + "T22:00:00";
        r->Verdict = "good";
        r->Plate = f.Plate;
        r->Width = f.Width;
        r->Height = f.Height;
        // Marks the size as measured on 2×2 binned pixels, so a 3000 × 2000 frame stands for a
        // 6000 × 4000 picture.
        if (colour) r->AnalysisBin = 2;
        s->Frames.push_back(std::make_shared<FrameRow>(r));
    }
    return s;
}

std::vector<Frame> Frames(int n, const std::string& exposure = "300") {
    std::vector<Frame> out(n);
    for (auto& f : out) f.Exposure = exposure;
    return out;
}

// Gives each test an empty stack store in a folder of its own, together with makers that record
// what they were asked for. No real stacking takes place, so the tests see only which choices are
// offered and how they are described.
class MosaicSourceChoicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep runs in parallel apart. A process id can come
        // round again, so leftovers are removed before the folder is made.
        dir_ = fs::temp_directory_path() / ("mosaic-choices-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        store_ = std::make_unique<StackStore>((dir_ / "stacks.db").string(), (dir_ / "tmp").string());
    }
    void TearDown() override {
        // The store goes first, so its database is no longer in use when the folder is deleted.
        store_.reset();
        fs::remove_all(dir_);
    }
    // A stored stack whose file exists (or not).
    std::string Store(const std::string& key, const std::string& name, bool exists = true, int frames = 5) {
        const std::string path = (dir_ / name).string();
        // The temporary stream is closed at the end of the statement, so the file is there before
        // the entry is stored. Its text is no picture, so neither size nor plate can be read from
        // it.
        if (exists) std::ofstream(path) << "not a fits file";
        StackEntry e;
        e.Key = key;
        e.Path = path;
        e.Frames = frames;
        e.Created = DateTime::LocalNow();
        store_->Put(e);
        return path;
    }
    // Each maker notes its call while the list of choices is being built; the resolver it returns
    // does nothing until a test calls it, and then gives a fixed text. The makers hold this
    // fixture's pointer and must not outlive it.
    MosaicChoiceMakers Recording() {
        MosaicChoiceMakers m;
        m.FilterStack = [this](std::shared_ptr<SessionGroup> session, char role) -> MosaicSourceChoice::PathResolver {
            // Role, space, filter: "H Ha", or "C " with nothing after the space for a session
            // without a filter.
            stacks_.push_back(std::string(1, role) + " " + session->Filter);
            // The role is captured by value because the resolver is called after this maker has
            // returned.
            return [role](const auto&, std::stop_token, const auto&) { return std::string("stack-") + role; };
        };
        m.ColourPicture = [this](ColourPictureOption option, auto good) -> MosaicSourceChoice::PathResolver {
            colours_.push_back(option.Name());
            goods_.push_back(*good);
            return [](const auto&, std::stop_token, const auto&) { return std::string("colour"); };
        };
        return m;
    }

    fs::path dir_;
    std::unique_ptr<StackStore> store_;
    std::vector<std::string> stacks_, colours_;
    // The good frames by role, one map for each colour picture asked for.
    std::vector<std::map<std::string, int32_t>> goods_;
};

// Keeps the order of the choices, so comparing the titles checks the sorting as well as the
// content.
std::vector<std::string> Titles(const std::vector<MosaicSourceChoice>& choices) {
    std::vector<std::string> out;
    for (const auto& c : choices) out.push_back(c.Title);
    return out;
}

// Returns the first match or null, so callers assert before reading it. The pointer leads into the
// caller's vector: keep that vector alive and unchanged, and do not pass a temporary.
const MosaicSourceChoice* Titled(const std::vector<MosaicSourceChoice>& choices, const std::string& title) {
    for (const auto& c : choices)
        if (c.Title == title) return &c;
    return nullptr;
}

// The three good frames would be enough for a choice, so the empty list is due to the null store
// alone.
TEST_F(MosaicSourceChoicesTest, NoStoreOffersNothing) {
    const std::vector<std::shared_ptr<SessionGroup>> sessions{Session("M31", "R", "2024-10-01", Frames(3))};
    EXPECT_TRUE(MosaicSourceChoicesOf(sessions, nullptr, {}, Recording()).empty());
}

TEST_F(MosaicSourceChoicesTest, TargetsInNameOrderWithCameraColourAndFilterChoices) {
    // m42 comes first here and last in the result. OIII has a single good frame and gets no
    // choice, while B with two does.
    const std::vector<std::shared_ptr<SessionGroup>> sessions{
        Session("m42", "Ha", "2024-10-01", Frames(3)),
        Session("M31", "R", "2024-10-01", Frames(3)),
        Session("M31", "G", "2024-10-01", Frames(3)),
        Session("M31", "B", "2024-10-01", Frames(2)),
        Session("M31", "", "2024-10-02", Frames(4), true),
        Session("M31", "OIII", "2024-10-02", Frames(1)),
    };
    const auto choices = MosaicSourceChoicesOf(sessions, store_.get(), {}, Recording());
    EXPECT_EQ(Titles(choices), (std::vector<std::string>{"M31 \u00B7 Color camera", "M31 \u00B7 RGB", "M31 \u00B7 R",
                                                         "M31 \u00B7 G", "M31 \u00B7 B", "m42 \u00B7 Ha"}));
    const auto* camera = Titled(choices, "M31 \u00B7 Color camera");
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->Group, "Scanned Targets");
    EXPECT_EQ(camera->Subtitle, "4 good frames");
    EXPECT_EQ(camera->Badge, "Will stack");
    EXPECT_FALSE(camera->IsReady);
    EXPECT_EQ(camera->PreviewChannels, 3);
    EXPECT_EQ(camera->TargetName, "M31");
    // rfind from position 0 can match only at the start, so this checks the prefix and leaves the
    // rest of the id open.
    EXPECT_EQ(camera->Id.rfind("target-osc:", 0), 0u);
    ASSERT_TRUE(camera->GoodFramesByRole);
    EXPECT_EQ(*camera->GoodFramesByRole, (std::map<std::string, int32_t>{{"C", 4}}));
    // The colour camera's frames measured 2×2: the footprint is twice the measured size.
    EXPECT_EQ(camera->PreviewWidth, 6000);
    EXPECT_EQ(camera->PreviewHeight, 4000);

    const auto* rgb = Titled(choices, "M31 \u00B7 RGB");
    ASSERT_TRUE(rgb);
    EXPECT_EQ(rgb->Badge, "Will stack & combine");
    EXPECT_EQ(rgb->Id.rfind("target-col:", 0), 0u);
    ASSERT_EQ(goods_.size(), 1u);
    // The counts come from the filter sessions alone; the colour camera's four frames are not
    // added to any role.
    EXPECT_EQ(goods_[0], (std::map<std::string, int32_t>{{"R", 3}, {"G", 3}, {"B", 2}}));

    const auto* red = Titled(choices, "M31 \u00B7 R");
    ASSERT_TRUE(red);
    EXPECT_EQ(red->Group, "Scanned Targets \u00B7 Filters");
    EXPECT_EQ(red->PreviewChannels, 1);
    EXPECT_EQ(*red->GoodFramesByRole, (std::map<std::string, int32_t>{{"R", 3}}));
    // Each stack choice was given its role: the camera's C, each filter's letter.
    EXPECT_EQ(stacks_, (std::vector<std::string>{"C ", "R R", "G G", "B B", "H Ha"}));
    // The resolver is called with an empty status callback, a token that cannot be stopped and no
    // caps; the answer shows that the red choice kept its own maker's resolver.
    EXPECT_EQ((*red->ResolvePathAsync)({}, {}, std::nullopt), "stack-R");
}

TEST_F(MosaicSourceChoicesTest, AFilterWithTwoExposuresIsSplitShortestFirstThenWhole) {
    // The longest exposure is given first, so the order in the result is not that of the input.
    // The 30 s night has one frame, too few for a choice of its own, yet it counts in the whole: 3
    // + 2 + 1 = 6.
    const std::vector<std::shared_ptr<SessionGroup>> sessions{
        Session("M42", "Ha", "2024-10-01", Frames(3, "600")),
        Session("M42", "Ha", "2024-10-02", Frames(2, "120")),
        Session("M42", "Ha", "2024-10-03", Frames(1, "30")),
    };
    const auto choices = MosaicSourceChoicesOf(sessions, store_.get(), {}, Recording());
    EXPECT_EQ(Titles(choices), (std::vector<std::string>{"M42 \u00B7 Ha \u00B7 120 s", "M42 \u00B7 Ha \u00B7 600 s",
                                                         "M42 \u00B7 Ha \u00B7 all exposures"}));
    // All three nights joined: 6 good frames.
    EXPECT_EQ(choices.back().Subtitle, "6 good frames (3 nights)");
}

TEST_F(MosaicSourceChoicesTest, AStoredStackMakesItsChoiceReady) {
    const auto session = Session("M42", "Ha", "2024-10-01", Frames(3));
    // Stored under the key made for the good frames of this very session; the choice finds its
    // stack by that key, not by the file's name.
    const std::string path = Store(StackKeyOf(*session, StackSets::kGood), "m42_ha.fits");
    const auto choices = MosaicSourceChoicesOf({session}, store_.get(), {}, Recording());
    ASSERT_EQ(choices.size(), 1u);  // the stored stack is not offered a second time under recent
    EXPECT_EQ(choices[0].Badge, "Stacked");
    EXPECT_TRUE(choices[0].IsReady);
    EXPECT_EQ(choices[0].ExistingPath, path);

    // A deleted file counts as not stored.
    fs::remove(path);
    // Only the file is gone and the store still holds its entry, so the choice has to look at the
    // disk as well.
    const auto again = MosaicSourceChoicesOf({session}, store_.get(), {}, Recording());
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].Badge, "Will stack");
}

TEST_F(MosaicSourceChoicesTest, RecentStacksOnlyOfScannedTargetsWithExistingFiles) {
    const auto session = Session("M42", "Ha", "2024-10-01", Frames(1));  // too few frames for its own choice
    // The second part of the key is the target. M42 is scanned and has its file; NGC 7000 has a
    // file but no session; the third entry has no file. Only the first is left to offer.
    Store("color\x1FM42\x1F", "m42_rgb.fits");
    Store("color\x1FNGC 7000\x1F", "ngc7000_rgb.fits");
    Store("color\x1Fm42 \x1FHOO", "gone.fits", false);
    const auto choices = MosaicSourceChoicesOf({session}, store_.get(), {}, Recording());
    ASSERT_EQ(choices.size(), 1u);
    const auto& c = choices[0];
    EXPECT_EQ(c.Group, "Recent & Saved Stacks");
    EXPECT_EQ(c.Title, "M42");
    EXPECT_EQ(c.Badge, "Color");
    EXPECT_TRUE(c.IsReady);
    EXPECT_EQ(c.Id, "recent:" + (dir_ / "m42_rgb.fits").string());
    EXPECT_EQ(c.Subtitle.rfind("5 frames \u00B7 ", 0), 0u);
    // The file holds plain text, so there is no plate to read from it.
    EXPECT_FALSE(c.PreviewPlate);
    EXPECT_EQ((*c.ResolvePathAsync)({}, {}, std::nullopt), (dir_ / "m42_rgb.fits").string());
}

TEST(RepresentativeFootprintTest, TheSolvedFrameWithMostStarsElseTheMostStars) {
    auto solved = std::make_shared<engine::solve::PlateSolution>();
    solved->RaDeg = 10;
    solved->SensorWidth = 6248;
    solved->SensorHeight = 4176;
    // With this matrix term set the plate counts as solved. The one below keeps its defaults,
    // which shows that a plate that is merely present is not enough.
    solved->CdXX = 1e-5;
    auto unsolved = std::make_shared<engine::solve::PlateSolution>();  // no WCS
    // Star counts alone would pick frame 3 with 900, whose plate has no solution, or frame 0 with
    // 500, which has no plate. Of the two solved frames, 120 stars beat 80.
    std::vector<Frame> frames(4);
    frames[0].Stars = 500;                       // most stars, no solution
    frames[1].Stars = 80, frames[1].Plate = solved;
    frames[2].Stars = 120, frames[2].Plate = solved;  // the solved one with most stars
    frames[3].Stars = 900, frames[3].Plate = unsolved;
    const auto session = Session("M31", "L", "2024-10-01", frames);
    const SkyFootprint f = RepresentativeFootprint({session});
    EXPECT_EQ(f.Plate, solved);
    EXPECT_EQ(f.SamplePath, session->Frames[2]->Result().Path);
    // The size is that of the plate's sensor, not the frame's measured 3000 × 2000.
    EXPECT_EQ(f.Width, 6248);
    EXPECT_EQ(f.Height, 4176);

    // Without a solution: the frame with most stars, its measured size times its binning, no plate
    // (its file does not exist).
    const auto plain = Session("M31", "L", "2024-10-01", {Frame{10, "300", nullptr}, Frame{40, "300", nullptr, 2000, 1500}}, true);
    const SkyFootprint g = RepresentativeFootprint({plain});
    EXPECT_FALSE(g.Plate);
    EXPECT_EQ(g.SamplePath, plain->Frames[1]->Result().Path);
    // Binned 2×2: 2000 × 2 = 4000 wide and 1500 × 2 = 3000 high.
    EXPECT_EQ(g.Width, 4000);
    EXPECT_EQ(g.Height, 3000);

    // No sessions at all give an empty footprint of width 0.
    EXPECT_EQ(RepresentativeFootprint({}).Width, 0);
}

// A stored picture holds all good frames, so a cap matters only if it is above 0 and below the
// role's count. G has 12: a cap of 12 changes nothing, a cap of 11 asks for another picture. R has
// 10, so a cap of 25 still serves, and 0 sets no limit.
TEST(FullDepthColourTest, AStoredPictureServesUnlessARoleIsAskedForFewerFrames) {
    const std::map<std::string, int32_t> good{{"R", 10}, {"G", 12}, {"B", 9}};
    struct Case {
        std::optional<MosaicSourceChoice::FrameCaps> Caps;
        bool Serves;
    } cases[] = {
        {std::nullopt, true},
        {MosaicSourceChoice::FrameCaps{}, true},
        {MosaicSourceChoice::FrameCaps{{"R", 0}}, true},
        {MosaicSourceChoice::FrameCaps{{"R", 10}, {"G", 12}}, true},
        {MosaicSourceChoice::FrameCaps{{"R", 25}}, true},
        {MosaicSourceChoice::FrameCaps{{"G", 11}}, false},
        {MosaicSourceChoice::FrameCaps{{"L", 3}}, true},  // not a role of the picture
    };
    for (const auto& c : cases) EXPECT_EQ(FullDepthColourServes(good, c.Caps), c.Serves);
}

}  // namespace
}  // namespace halvora::app
