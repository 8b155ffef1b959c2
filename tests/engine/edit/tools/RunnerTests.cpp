// The runners against stand-in programs started as real child processes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <future>
#include <thread>

#include "StandIns.h"
#include "core/Error.h"
#include "engine/edit/ToolOptions.h"

using namespace halvora::engine;
using namespace halvora::engine::edit;
using standins::PlaneSet;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Argv(const nlohmann::json& entry) { return entry.at("argv").get<std::vector<std::string>>(); }

// Worked out here, apart from the code under test, by the same rule: zeros and non-finite samples
// do not count, and an even number of samples gives the upper middle. For 0, 1, 2, 3, 4 that is 3;
// with no valid sample it is 0.
double MedianOfValid(const std::vector<float>& plane) {
    std::vector<float> v;
    for (float x : plane)
        if (std::isfinite(x) && x != 0) v.push_back(x);
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Processes of a group that still run. A killed descendant whose parent died first stays a zombie
// until whoever adopted it reaps it; it runs no more, so it does not count.
std::vector<pid_t> RunningInGroup(pid_t group) {
    std::vector<pid_t> running;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // In /proc the folders with all-digit names are the processes; the rest is kernel
        // information.
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        // A process may end between the listing and this read. The text is then empty, no bracket
        // is found, and the entry is skipped below.
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The second field is the program's name in brackets, and it may itself hold spaces or
        // brackets, as in "12 (a) b) S 1 12". Searching from the end finds the bracket that really
        // closes it.
        const size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        // Two characters on, past the bracket and the space, the state letter begins, followed by
        // the parent and the process group.
        std::istringstream fields(text.substr(close + 2));
        char state = 0;
        long parent = 0, pgrp = 0;
        fields >> state >> parent >> pgrp;
        if (pgrp == group && state != 'Z' && state != 'X') running.push_back(std::stoi(name));
    }
    return running;
}

// A killed process leaves the table only once the kernel has torn it down, which a slow
// (sanitised, loaded) machine may not have done the moment the kill returns.
std::vector<pid_t> StillRunningInGroup(pid_t group) {
    std::vector<pid_t> running = RunningInGroup(group);
    // Up to 100 waits of 20 ms, about two seconds, ending as soon as the group is empty. A group
    // that is still there afterwards is returned and fails the test.
    for (int i = 0; i < 100 && !running.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        running = RunningInGroup(group);
    }
    return running;
}

// Runs `run` on a thread, waits until the stand-in reports its pids, cancels, and checks that the
// whole process group is gone.
template <class Run>
void CancelWhileSleeping(const fs::path& control, const std::string& role, Run run) {
    std::stop_source source;
    // The run needs its own thread because it blocks until the program ends, while this one has to
    // ask for the stop.
    auto done = std::async(std::launch::async, [&] { run(source.get_token()); });
    const fs::path pids = control / ("pids-" + role);
    // Waits at most 400 × 25 ms, ten seconds, for the file to appear.
    for (int i = 0; i < 400 && !fs::exists(pids); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(fs::exists(pids)) << "the stand-in never started sleeping";
    // The file exists from the moment it is opened, perhaps before the numbers are in it; this
    // pause gives them time to arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pid_t leader = 0, child = 0;
    std::ifstream(pids) >> leader >> child;
    // The pids are read before the stop, since the cancelled process is what wrote them and the
    // check below needs them.
    source.request_stop();
    // get() waits for the run to finish and rethrows what it threw, so the group is looked at only
    // after the runner has returned.
    EXPECT_THROW(done.get(), CancelledError);
    // A number that could not be read leaves its 0, and the group check would then look at the
    // wrong group and pass without proving anything.
    EXPECT_NE(leader, 0);
    EXPECT_NE(child, 0);
    EXPECT_THAT(StillRunningInGroup(leader), ::testing::IsEmpty()) << "a process of the stand-in's group still runs";
}

class GraXpertRuns : public standins::World {
protected:
    fs::path Program;
    // This override replaces the base SetUp, so the base has to be called by hand, before Install
    // uses the folders.
    void SetUp() override {
        World::SetUp();
        Program = Install(Home / ".local" / "bin" / "graxpert");
    }
};

// The search has to look at what a file is, not just its name: files written through a stream
// carry no execute permission, even the one called an installer.
TEST_F(GraXpertRuns, FindsOnlyExecutableFilesAndSkipsArchives) {
    // Archives and manuals named like the program sort first but are never run.
    std::ofstream(Home / "graxpert-3.0.2-linux.zip") << "PK";
    fs::create_directories(Home / "Downloads");
    std::ofstream(Home / "Downloads" / "GraXpert-manual.pdf") << "%PDF";
    std::ofstream(Home / "Downloads" / "graxpert-installer.run") << "#!/bin/sh\n";
    EXPECT_EQ(GraXpert::Find(), Program);

    // A chosen application bundle is a folder; the program to run is the one inside it. The choice
    // also goes before the copy installed in SetUp, which is still there.
    const fs::path bundle = Home / "Applications" / "GraXpert.app";
    Install(bundle / "Contents" / "MacOS" / "GraXpert");
    GraXpert::SetChosenPath(bundle.string());
    EXPECT_EQ(GraXpert::Find(), bundle / "Contents" / "MacOS" / "GraXpert");
}

// Capitals do not matter for the start of the name, a document is dropped by its ending, and
// "graxp" is too short to match. Descending order puts version 3.1 before 2.0. A folder that does
// not exist gives an empty list and no exception.
TEST_F(GraXpertRuns, EntriesAreNamedLikeTheProgramAndSortedDescending) {
    for (const char* name : {"GraXpert-2.0", "graxpert-3.1", "GraXpert-manual.pdf", "graxp", "other"})
        fs::create_directories(Home / "Downloads" / name);
    std::vector<std::string> names;
    for (const auto& e : GraXpert::Entries(Home / "Downloads")) names.push_back(e.filename().string());
    EXPECT_THAT(names, ElementsAre("graxpert-3.1", "GraXpert-2.0"));
    EXPECT_TRUE(GraXpert::Entries(Home / "missing").empty());
}

TEST_F(GraXpertRuns, VersionIsReadFromItsAnswer) {
    EXPECT_EQ(GraXpert::VersionAsync(), "3.0.2");
    // An answer without a version in it gives no value, not an empty string.
    Mode("graxpert", "noversion");
    EXPECT_EQ(GraXpert::VersionAsync(), std::nullopt);
}

// Follows one picture through the whole exchange: the command line, the file the program was
// given, the arithmetic on its answer, the reported steps and the removal of the run folder.
TEST_F(GraXpertRuns, RemovesTheGradientAtTheMiddleLevel) {
    const int w = 120, h = 90;
    const PlaneSet planes = standins::Sky(w, h, 3);
    std::vector<std::string> statuses;
    stacking::GradientOptions options;
    options.Method = stacking::GradientMethod::Ai;
    const auto result = GraXpert::RemoveGradientAsync(
        planes, w, h, options, [&](const std::string& s) { statuses.push_back(s); });

    const auto log = Log("graxpert");
    ASSERT_EQ(log.size(), 1u);
    const auto argv = Argv(log[0]);
    // Checked with ASSERT because the folder is taken from argv[4] next.
    ASSERT_EQ(argv.size(), 13u);
    // The folder has a random name, so the expected paths are built from the one the program was
    // given.
    const fs::path folder = fs::path(argv[4]).parent_path();
    EXPECT_EQ(folder.parent_path(), Temp);
    EXPECT_THAT(folder.filename().string(), ::testing::MatchesRegex("orvella-gx-[0-9a-f]{12}"));
    EXPECT_THAT(argv, ElementsAreArray(std::vector<std::string>{
                          "-cli", "-cmd", "background-extraction", "-output", (folder / "out").string(), "-bg",
                          "-interpolation", "AI", "-correction", "Subtraction", "-smoothing", "0.3",
                          (folder / "in.fits").string()}));
    const auto& in = log[0].at("in");
    // In FITS, -32 stands for 32-bit floating point samples.
    EXPECT_EQ(in.at("bitpix"), -32);
    // The shape is listed with the slowest axis first: planes, rows, columns.
    EXPECT_THAT(in.at("shape").get<std::vector<int>>(), ElementsAre(3, h, w));
    EXPECT_GE(in.at("min").get<double>(), 0.0);
    EXPECT_LE(in.at("max").get<double>(), 1.0);
    // GraXpert's file carries no row order, whereas the one for RC-Astro states BOTTOM-UP.
    EXPECT_TRUE(in.at("roworder").is_null());
    // The child gets the test's own temporary folder, so whatever it leaves there stays within the
    // test's reach.
    EXPECT_EQ(log[0].at("tmpdir"), Temp.string());

    // The stand-in's background is the picture itself: everything valid lands on the middle of
    // the three plane levels, and the model is the picture.
    std::vector<double> levels{MedianOfValid(planes[0]), MedianOfValid(planes[1]), MedianOfValid(planes[2])};
    // After sorting, index 1 is the middle level. With planes at 0.1, 0.2 and 0.3, each sample
    // minus its background is 0, and adding the middle level brings all three planes to 0.2.
    std::sort(levels.begin(), levels.end());
    for (int p = 0; p < 3; ++p)
        for (size_t k = 0; k < planes[p].size(); ++k) {
            // A blank has no measured value, so it must stay zero and not be raised to the level
            // with the rest.
            if (planes[p][k] == 0) {
                EXPECT_EQ(result.Planes[p][k], 0.0f);
                continue;
            }
            ASSERT_NEAR(result.Planes[p][k], levels[1], 1e-5) << p << " " << k;
            ASSERT_NEAR(result.Model[p][k], planes[p][k], 1e-5);
        }
    EXPECT_THAT(statuses, ::testing::Contains("Writing the picture…"));
    EXPECT_THAT(statuses, ::testing::Contains("Finding the gradient (GraXpert, first use downloads its model)…"));
    EXPECT_THAT(statuses, ::testing::Contains("Reading the result…"));
    EXPECT_TRUE(LeftFolders().empty());
}

// The background equals the picture, so dividing gives 1 everywhere, and multiplying by the level
// gives that level. With a single plane the middle level is its own median.
TEST_F(GraXpertRuns, DividingKeepsTheLevelAndBlanks) {
    const int w = 80, h = 60;
    const PlaneSet planes = standins::Sky(w, h, 1);
    stacking::GradientOptions options;
    options.Method = stacking::GradientMethod::SampleFree;
    options.Divide = true;
    // Both numbers are out of range on purpose: the degree 9 is passed on as 6 and the smoothness
    // -2 as 0.
    options.Degree = 9;
    options.Smoothness = -2;
    const auto result = GraXpert::RemoveGradientAsync(planes, w, h, options, {});
    EXPECT_THAT(Argv(Log("graxpert").at(0)),
                ::testing::IsSupersetOf({"-interpolation", "sample_free", "-correction", "Division",
                                         "-sample_free_degree", "6", "-sample_free_smoothness", "0"}));
    const double level = MedianOfValid(planes[0]);
    for (size_t k = 0; k < planes[0].size(); ++k) {
        if (planes[0][k] == 0) ASSERT_EQ(result.Planes[0][k], 0.0f);
        else ASSERT_NEAR(result.Planes[0][k], level, 1e-5);
    }
}

// Every failure must reach the user as one exact sentence and leave no run folder behind. A single
// NaN is refused just like a picture full of them.
TEST_F(GraXpertRuns, FailuresGiveTheirSentences) {
    const PlaneSet planes = standins::Sky(40, 30, 1);
    struct Case {
        std::string Mode, Sentence;
    };
    for (const Case& c : {Case{"nobg", "GraXpert gave back no gradient."},
                          Case{"fail", "GraXpert: The model could not be loaded"},
                          Case{"wrongsize", "GraXpert gave back a gradient of another size."},
                          Case{"nan", "GraXpert gave back a picture with samples that are not numbers; the picture "
                                      "is left as it was."},
                          Case{"onenan", "GraXpert gave back a picture with samples that are not numbers; the "
                                         "picture is left as it was."},
                          Case{"huge", "GraXpert gave back a picture of one flat value; the picture is left as it "
                                       "was."}}) {
        Mode("graxpert", c.Mode);
        try {
            GraXpert::RemoveGradientAsync(planes, 40, 30, {}, {});
            // Reached when nothing was thrown. ADD_FAILURE records that and lets the remaining
            // modes run.
            ADD_FAILURE() << c.Mode;
        } catch (const GraXpertException& e) {
            EXPECT_EQ(std::string(e.what()), c.Sentence);
        }
        EXPECT_TRUE(LeftFolders().empty()) << c.Mode;
    }
    // The sentence speaks of the picture that went in, not of what came back: with no variation
    // there is nothing to model.
    PlaneSet flat{std::vector<float>(40 * 30, 0.25f)};
    // The inner catch checks the wording and throws again, so EXPECT_THROW still sees the type,
    // and a call that throws nothing fails too.
    EXPECT_THROW(
        try { GraXpert::RemoveGradientAsync(flat, 40, 30, {}, {}); } catch (const GraXpertException& e) {
            EXPECT_STREQ(e.what(), "The picture is flat: there is no gradient to find.");
            throw;
        },
        GraXpertException);
    // Removed last, because the cases above need the program. Without it the sentence sends the
    // user to Settings.
    fs::remove(Program);
    EXPECT_THROW(
        try { GraXpert::RemoveGradientAsync(planes, 40, 30, {}, {}); } catch (const GraXpertException& e) {
            EXPECT_STREQ(e.what(), "GraXpert was not found. Choose it in Settings.");
            throw;
        },
        GraXpertException);
}

TEST_F(GraXpertRuns, CancellingKillsTheWholeGroupAndLeavesNoFolder) {
    Mode("graxpert", "sleep");
    const PlaneSet planes = standins::Sky(40, 30, 1);
    CancelWhileSleeping(Control, "graxpert", [&](std::stop_token stop) {
        GraXpert::RemoveGradientAsync(planes, 40, 30, {}, {}, stop);
    });
    EXPECT_TRUE(LeftFolders().empty());
}

// The stop comes before the call, so the runner must notice it before it starts the program; the
// empty log proves that nothing ran.
TEST_F(GraXpertRuns, ACancelledTokenWritesNothing) {
    std::stop_source source;
    source.request_stop();
    const PlaneSet planes = standins::Sky(40, 30, 1);
    EXPECT_THROW(GraXpert::RemoveGradientAsync(planes, 40, 30, {}, {}, source.get_token()), CancelledError);
    EXPECT_TRUE(Log("graxpert").empty());
    EXPECT_TRUE(LeftFolders().empty());
}

class RcAstroRuns : public standins::World {
protected:
    fs::path Program;
    void SetUp() override {
        World::SetUp();
        Program = Install(Bin / "rc-astro");
    }
    RcResult Run(const std::string& mode, const PlaneSet& planes, int w, int h, bool keepStars = false,
                 std::vector<double>* progress = nullptr, std::vector<std::string>* statuses = nullptr,
                 std::stop_token stop = {}) {
        Mode("rc-astro", mode);
        return RcAstro::RunAsync(
            "bxt", planes, w, h, {"--sn", "0.7"}, keepStars,
            [progress](double f) {
                if (progress) progress->push_back(f);
            },
            [statuses](const std::string& s) {
                if (statuses) statuses->push_back(s);
            },
            stop);
    }
};

// Asking for the stars adds --stars, and the tool's own arguments come last, after those of the
// runner.
TEST_F(RcAstroRuns, ArgumentsInputAndCopiedResult) {
    const int w = 64, h = 48;
    const PlaneSet planes = standins::Sky(w, h, 3);
    const RcResult result = Run("ok", planes, w, h, true);
    const auto log = Log("rc-astro");
    ASSERT_EQ(log.size(), 1u);
    const auto argv = Argv(log[0]);
    // The input is the second argument here, after the tool's key, so the random run folder is
    // read from there.
    const fs::path folder = fs::path(argv.at(1)).parent_path();
    EXPECT_THAT(folder.filename().string(), ::testing::MatchesRegex("orvella-rc-[0-9a-f]{12}"));
    EXPECT_THAT(argv, ElementsAreArray(std::vector<std::string>{"bxt", (folder / "in.fits").string(), "-o",
                                                                (folder / "out.fits").string(), "--json",
                                                                "--no-banner", "--stars", "--sn", "0.7"}));
    const auto& in = log[0].at("in");
    EXPECT_EQ(in.at("bitpix"), -32);
    // The row order is stated in the file, so the program need not guess which way up the picture
    // is.
    EXPECT_EQ(in.at("roworder"), "BOTTOM-UP");
    EXPECT_GE(in.at("min").get<double>(), 0.0);
    EXPECT_LE(in.at("max").get<double>(), 1.0);
    ASSERT_EQ(result.Planes.size(), 3u);
    // The samples make the trip as 32-bit floats, so they are compared with a small tolerance and
    // not exactly.
    for (int p = 0; p < 3; ++p)
        for (size_t k = 0; k < planes[p].size(); ++k) ASSERT_NEAR(result.Planes[p][k], planes[p][k], 2e-6);
    ASSERT_TRUE(result.Stars.has_value());
    EXPECT_TRUE(LeftFolders().empty());
}

TEST_F(RcAstroRuns, TopDownResultsAreTurnedBack) {
    const PlaneSet planes = standins::Sky(50, 31, 1);
    const RcResult result = Run("topdown", planes, 50, 31);
    for (size_t k = 0; k < planes[0].size(); ++k) ASSERT_NEAR(result.Planes[0][k], planes[0][k], 2e-6) << k;
}

TEST_F(RcAstroRuns, ALiftedRedReturnsAtItsDarkSkyLevel) {
    const int w = 160, h = 120;
    const PlaneSet planes = standins::Sky(w, h, 3);
    const RcResult result = Run("lift", planes, w, h);
    for (int p = 0; p < 3; ++p)
        for (size_t k = 0; k < planes[p].size(); ++k) {
            if (planes[p][k] == 0) ASSERT_EQ(result.Planes[p][k], 0.0f);
            else ASSERT_NEAR(result.Planes[p][k], planes[p][k], 1e-4) << p;
        }
}

TEST_F(RcAstroRuns, EventsBecomeClampedProgressStatusAndDevice) {
    const PlaneSet planes = standins::Sky(40, 30, 1);
    std::vector<double> progress;
    std::vector<std::string> statuses;
    const RcResult result = Run("events", planes, 40, 30, false, &progress, &statuses);
    // Progress is held within 0 to 1 but passed on in the order it arrives, so it may fall: a
    // caller must not count on it growing.
    EXPECT_THAT(progress, ElementsAre(1.0, 0.0, 0.5));
    EXPECT_EQ(result.Device, "Stand-in GPU");
    // An empty status is passed on as well, so the receiver has to cope with one.
    EXPECT_THAT(statuses, ::testing::IsSupersetOf({"Loading the model…", "", "Saving…"}));
}

TEST_F(RcAstroRuns, FailuresGiveTheirSentences) {
    const PlaneSet planes = standins::Sky(40, 30, 1);
    struct Case {
        std::string Mode;
        bool Stars;
        std::string Sentence;
    };
    for (const Case& c : {Case{"licence", false, "This RC-Astro tool is not licensed on this computer."},
                          Case{"fail", false, "rc-astro: the GPU ran out of memory"},
                          Case{"wrongsize", false, "The tool gave back a picture of another size."},
                          Case{"nostars", true, "StarXTerminator gave no stars picture."},
                          Case{"noresult", false, "BlurXTerminator (RC-Astro) ended without writing its result."},
                          Case{"nan", false, "BlurXTerminator (RC-Astro) gave back a picture with samples that are "
                                             "not numbers; the picture is left as it was."},
                          Case{"onenan", false, "BlurXTerminator (RC-Astro) gave back a picture with samples that "
                                                "are not numbers; the picture is left as it was."},
                          Case{"huge", false, "BlurXTerminator (RC-Astro) gave back a picture of one flat value; "
                                              "the picture is left as it was."}}) {
        try {
            Run(c.Mode, planes, 40, 30, c.Stars);
            ADD_FAILURE() << c.Mode;
        } catch (const RcAstroException& e) {
            EXPECT_EQ(std::string(e.what()), c.Sentence);
        }
        // Checked after every mode, since each failure leaves the runner at a different step.
        EXPECT_TRUE(LeftFolders().empty());
    }
}

// Three outcomes: an entry without a name takes its key as the name, as "nxt" does; an entry
// without a key empties the whole list; and an answer that cannot be read gives an empty list and
// no exception.
TEST_F(RcAstroRuns, ToolListIsReadInOrderAndAnEntryWithoutKeySpoilsIt) {
    const auto tools = RcAstro::ToolsAsync();
    ASSERT_EQ(tools.size(), 3u);
    EXPECT_EQ(tools[0], (RcTool{"bxt", "BlurXTerminator", true, ""}));
    EXPECT_EQ(tools[1], (RcTool{"sxt", "StarXTerminator", false, "expired"}));
    EXPECT_EQ(tools[2], (RcTool{"nxt", "nxt", true, ""}));
    Mode("rc-astro", "keyless");
    EXPECT_TRUE(RcAstro::ToolsAsync().empty());
    Mode("rc-astro", "garbage");
    EXPECT_TRUE(RcAstro::ToolsAsync().empty());
    // After a refresh that got no usable answer the list exists but is empty. That differs from a
    // null list, which means that nobody has asked yet and lets routing assume RC-Astro can run.
    ToolRouting::RefreshAsync();
    ASSERT_TRUE(ToolRouting::Tools());
    EXPECT_TRUE(ToolRouting::Tools()->empty());
}

TEST_F(RcAstroRuns, AToolListQueryThatHangsIsKilledAndGivesNoAnswer) {
    Mode("rc-astro", "sleep");
    // The time-out is shared by all queries, so it is put back as soon as this one has returned.
    const auto saved = outside::QueryTimeOut();
    // Long enough for the stand-in to start and note its processes on a busy machine.
    outside::SetQueryTimeOut(std::chrono::milliseconds(5000));
    const auto started = std::chrono::steady_clock::now();
    // This call blocks until the time-out kills the program, and then reports no tools instead of
    // throwing.
    EXPECT_TRUE(RcAstro::ToolsAsync().empty());
    outside::SetQueryTimeOut(saved);
    // Far above the 5 seconds allowed, so a slow machine passes, yet a query that waits for the
    // sleeper to end does not.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    pid_t leader = 0, child = 0;
    std::ifstream(Control / "pids-rc-astro") >> leader >> child;
    // Without this, a program killed before it noted its pids would leave 0 and make the group
    // check meaningless.
    ASSERT_GT(leader, 0) << "the stand-in did not start within the time-out";
    EXPECT_THAT(StillRunningInGroup(leader), ::testing::IsEmpty());

    // A cancelled query kills its program too.
    std::filesystem::remove(Control / "pids-rc-astro");
    // The old pid file had to go first: the helper waits for that file to appear and would
    // otherwise cancel at once and check the group that is already dead.
    CancelWhileSleeping(Control, "rc-astro", [](std::stop_token stop) { RcAstro::ToolsAsync(stop); });
}

TEST_F(RcAstroRuns, CancellingKillsTheWholeGroupAndLeavesNoFolder) {
    const PlaneSet planes = standins::Sky(40, 30, 1);
    CancelWhileSleeping(Control, "rc-astro", [&](std::stop_token stop) { Run("sleep", planes, 40, 30, false, nullptr, nullptr, stop); });
    EXPECT_TRUE(LeftFolders().empty());
}

// Star removal has a second program that can do it, so its sentence offers both; sharpening has
// none and just names what is missing.
TEST_F(RcAstroRuns, MissingProgramSentences) {
    fs::remove(Program);
    const PlaneSet planes = standins::Sky(40, 30, 1);
    struct Case {
        std::string Tool, Sentence;
    };
    for (const Case& c : {Case{"bxt", "RC-Astro is not installed on this computer."},
                          Case{"sxt", "Star removal needs StarXTerminator (RC-Astro) or StarNet2; choose it in Settings."}}) {
        try {
            RcAstro::RunAsync(c.Tool, planes, 40, 30, {}, false, {}, {});
            ADD_FAILURE();
        } catch (const RcAstroException& e) {
            EXPECT_EQ(std::string(e.what()), c.Sentence);
        }
    }
}

class StarNetRuns : public standins::World {
protected:
    fs::path Program;
    void SetUp() override {
        World::SetUp();
        Program = Install(Home / "Applications" / "starnet2-2.0" / "starnet2");
        // The licence lies beside the program and must be written before the fingerprint is taken,
        // or the acceptance stored next would not match it.
        std::ofstream(Program.parent_path() / "LICENSE.txt") << "StarNet2 licence\r\n  Use it kindly.  \r\n\r\n";
        // StarNet2 refuses to run until its licence is accepted, so the tests of this class begin
        // with that done.
        StarNetAstro::StarNet.SetAcceptedFingerprint(StarNetAstro::StarNet.Fingerprint(Program));
    }
};

// A 300 × 200 picture reaches the program as 512 × 512 and returns at its own size. The comparison
// runs over the original indexes, so a crop that is off by one column would show.
TEST_F(StarNetRuns, PaddedInputStartsInTheRunFolderAndComesBackCropped) {
    const int w = 300, h = 200;
    const PlaneSet planes = standins::Sky(w, h, 1);
    ASSERT_EQ(StarNetAstro::StarNet.Find(), Program);
    std::vector<double> progress;
    const RcResult result = StarNetAstro::StarNet.RunAsync(
        planes, w, h, false, [&](double f) { progress.push_back(f); }, {}, {}, 1.0);
    const auto log = Log("starnet2");
    ASSERT_EQ(log.size(), 1u);
    const auto argv = Argv(log[0]);
    const fs::path folder = fs::path(argv.at(1)).parent_path();
    EXPECT_THAT(folder.filename().string(), ::testing::MatchesRegex("orvella-starnet2-[0-9a-f]{12}"));
    EXPECT_THAT(argv, ElementsAreArray(std::vector<std::string>{"-i", (folder / "in.fits").string(), "-o",
                                                                (folder / "out.fits").string(), "--linear",
                                                                "--machine-progress", "-q"}));
    // The program is started with the run folder as its working folder, so files it writes by
    // relative path land there and go away with it.
    EXPECT_EQ(fs::path(log[0].at("cwd").get<std::string>()), folder);
    // A grey picture is sent with two axes, without a third one of length 1.
    EXPECT_THAT(log[0].at("in").at("shape").get<std::vector<int>>(), ElementsAre(512, 512));
    EXPECT_EQ(log[0].at("in").at("bitpix"), -32);
    EXPECT_GE(log[0].at("in").at("min").get<double>(), 0.0);
    EXPECT_LE(log[0].at("in").at("max").get<double>(), 1.0);
    // As with RC-Astro, the values come in the order they were reported, even when they fall.
    EXPECT_THAT(progress, ElementsAre(1.0, 0.4));
    EXPECT_EQ(result.Device, "cpu");
    for (size_t k = 0; k < planes[0].size(); ++k) ASSERT_NEAR(result.Planes[0][k], planes[0][k], 2e-6);
    EXPECT_TRUE(LeftFolders().empty());
}

TEST_F(StarNetRuns, StrengthBlendsAndNaNKeepsTheInput) {
    const int w = 60, h = 40;
    const PlaneSet planes = standins::Sky(w, h, 1);
    Mode("starnet2", "halve");
    const RcResult half = StarNetAstro::StarNet.RunAsync(planes, w, h, true, {}, {}, {}, 0.5);
    // The program halves each sample and a strength of 0.5 mixes input and answer evenly: 0.4
    // comes back as 0.2, and 0.5 × 0.4 + 0.5 × 0.2 = 0.3, which is 0.75 of the input.
    for (size_t k = 0; k < planes[0].size(); ++k) ASSERT_NEAR(half.Planes[0][k], 0.75f * planes[0][k], 2e-6);
    ASSERT_TRUE(half.Stars);
    Mode("starnet2", "nan");
    const RcResult nan = StarNetAstro::StarNet.RunAsync(planes, w, h, false, {}, {}, {}, 2.0);
    // Column 5 of row 3. Here a sample that is not a number is replaced by its input, whereas
    // GraXpert and RC-Astro results with one such sample are refused whole.
    EXPECT_NEAR(nan.Planes[0][3 * w + 5], planes[0][3 * w + 5], 2e-6);
}

TEST_F(StarNetRuns, LicenceAndFailureSentences) {
    const PlaneSet planes = standins::Sky(40, 30, 1);
    struct Case {
        std::string Mode, Sentence;
    };
    // A line that opens like JSON but cannot be parsed is taken as the plain text of the error,
    // not dropped.
    for (const Case& c : {Case{"fail", "StarNet2: {this is not json"},
                          Case{"wrongsize", "StarNet2 gave back a picture of another size."}}) {
        Mode("starnet2", c.Mode);
        try {
            StarNetAstro::StarNet.RunAsync(planes, 40, 30, false, {}, {}, {}, 1.0);
            ADD_FAILURE() << c.Mode;
        } catch (const RcAstroException& e) {
            EXPECT_EQ(std::string(e.what()), c.Sentence);
        }
    }
    // One more clause changes the fingerprint while the accepted one stays as it was, so the
    // program is no longer ready and the run is refused before it starts.
    std::ofstream(Program.parent_path() / "LICENSE.txt", std::ios::app) << "One more clause.\n";
    EXPECT_FALSE(StarNetAstro::StarNet.Ready());
    try {
        StarNetAstro::StarNet.RunAsync(planes, 40, 30, false, {}, {}, {}, 1.0);
        ADD_FAILURE();
    } catch (const RcAstroException& e) {
        EXPECT_STREQ(e.what(), "StarNet2's license has not been accepted: open Settings to read and accept it.");
    }
    EXPECT_TRUE(LeftFolders().empty());
}

// A chosen path whose file is gone must give the same sentence as no choice at all, and the
// sentence must name the tool that was asked for: DeepSNR is not installed in this fixture.
TEST_F(StarNetRuns, AProgramNotFoundIsNamedWithWhereToChooseIt) {
    const PlaneSet planes = standins::Sky(40, 30, 1);
    fs::remove(Program);
    struct Case {
        const StarNetAstro* Tool;
        std::string Chosen, Sentence;
    };
    const Case cases[] = {
        {&StarNetAstro::StarNet, "", "StarNet2 is not on this computer: choose it in Settings."},
        {&StarNetAstro::StarNet, Program.string(), "StarNet2 is not on this computer: choose it in Settings."},
        {&StarNetAstro::DeepSnr, "", "DeepSNR is not on this computer: choose it in Settings."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Tool->Name + " chosen=" + c.Chosen);
        // StarNet and DeepSnr are shared objects, so a path chosen here would carry over; it is
        // cleared again at the end of each round.
        c.Tool->SetChosenPath(c.Chosen);
        try {
            c.Tool->RunAsync(planes, 40, 30, false, {}, {}, {}, 1.0);
            ADD_FAILURE() << "ran without its program";
        } catch (const RcAstroException& e) {
            EXPECT_EQ(std::string(e.what()), c.Sentence);
        }
        c.Tool->SetChosenPath("");
    }
    EXPECT_TRUE(LeftFolders().empty());
}

TEST_F(StarNetRuns, VersionAndCancel) {
    EXPECT_EQ(StarNetAstro::StarNet.VersionAsync(), "2.0.1");
    // No program, no version: the answer is empty and nothing is thrown.
    EXPECT_EQ(StarNetAstro::DeepSnr.VersionAsync(), std::nullopt);
    Mode("starnet2", "sleep");
    const PlaneSet planes = standins::Sky(40, 30, 1);
    CancelWhileSleeping(Control, "starnet2", [&](std::stop_token stop) {
        StarNetAstro::StarNet.RunAsync(planes, 40, 30, false, {}, {}, stop, 1.0);
    });
    EXPECT_TRUE(LeftFolders().empty());
}

// Calls RcAstro::RunAsync, as a caller that knows nothing of StarNet2 would, and the routing hands
// the job over. The device "cpu" and the single entry in StarNet2's log show who did the work.
TEST_F(StarNetRuns, RoutedStarRemovalReachesStarNet) {
    // rc-astro lists "sxt" as not licensed: the automatic choice sends star removal to StarNet2.
    Install(Bin / "rc-astro");
    ToolRouting::RefreshAsync();
    EXPECT_EQ(ToolRouting::NameOf("sxt"), "StarNet2");
    const PlaneSet planes = standins::Sky(40, 30, 3);
    const RcResult result = RcAstro::RunAsync("sxt", planes, 40, 30, {}, true, {}, {});
    EXPECT_EQ(result.Device, "cpu");
    EXPECT_EQ(Log("starnet2").size(), 1u);
    // rc-astro was asked for its tool list in the refresh, but it must not have been given a
    // picture.
    EXPECT_TRUE(Log("rc-astro").empty());
}

TEST_F(StarNetRuns, RoutedNoiseReductionUsesTheStrengthOfItsArguments) {
    const fs::path deepsnr = Install(Home / "bin" / "deepsnr");
    // DeepSNR needs its own accepted licence; the acceptance made in SetUp covers StarNet2 alone.
    StarNetAstro::DeepSnr.SetAcceptedFingerprint(StarNetAstro::DeepSnr.Fingerprint(deepsnr));
    ToolRouting::SetNoiseReductionChoice(ToolRouting::Alternative);
    Mode("deepsnr", "halve");
    const PlaneSet planes = standins::Sky(50, 40, 1);
    // DeepSNR is not handed these arguments as they are: the strength 0.5 is read out of "--dn
    // 0.5" and used for the blend. Halved samples mixed evenly with the input give 0.75 of it.
    const RcResult result = RcAstro::RunAsync("nxt", planes, 50, 40, DenoiseOptions{0.5}.Arguments(), false, {}, {});
    EXPECT_THAT(Argv(Log("deepsnr").at(0)), ::testing::Contains("--linear"));
    for (size_t k = 0; k < planes[0].size(); ++k) ASSERT_NEAR(result.Planes[0][k], 0.75f * planes[0][k], 2e-6);
}

// Both runners give a colour picture back at the dark-sky levels it went in with, leave a grey one as
// the program made it, and hand back a stars picture whose background is black.
class SkyLevelsAroundRuns : public standins::World {
protected:
    void SetUp() override {
        World::SetUp();
        Install(Bin / "rc-astro");
        const fs::path starnet = Install(Home / "Applications" / "starnet2-2.0" / "starnet2");
        std::ofstream(starnet.parent_path() / "LICENSE.txt") << "StarNet2 licence\n";
        StarNetAstro::StarNet.SetAcceptedFingerprint(StarNetAstro::StarNet.Fingerprint(starnet));
    }

    // One entry point for both programs, so the same cases can run through each. StarNet2 runs at
    // strength 1, so its answer is not blended with the input and any change in level is the
    // program's own or the runner's.
    RcResult Run(const std::string& program, const std::string& mode, const PlaneSet& planes, int w, int h,
                 bool keepStars) {
        Mode(program, mode);
        if (program == "rc-astro") return RcAstro::RunAsync("bxt", planes, w, h, {}, keepStars, {}, {});
        return StarNetAstro::StarNet.RunAsync(planes, w, h, keepStars, {}, {}, {}, 1.0);
    }
};

TEST_F(SkyLevelsAroundRuns, AColourPictureKeepsItsSkyAndAGreyOneIsLeftAsMade) {
    const int w = 160, h = 120;
    struct Case {
        std::string Program;
        int Planes;
        bool Restored;
    };
    // The number of planes decides: three are restored, one is not, and this must hold for both
    // runners.
    for (const Case& c : {Case{"rc-astro", 3, true}, Case{"rc-astro", 1, false}, Case{"starnet2", 3, true},
                          Case{"starnet2", 1, false}}) {
        SCOPED_TRACE(c.Program + " planes=" + std::to_string(c.Planes));
        const PlaneSet planes = standins::Sky(w, h, c.Planes);
        const RcResult result = Run(c.Program, "lift", planes, w, h, false);
        ASSERT_EQ(result.Planes.size(), size_t(c.Planes));
        // The program raised the first plane; the others come back as they went.
        std::vector<float> firstShift;
        for (int p = 0; p < c.Planes; ++p)
            for (size_t k = 0; k < planes[p].size(); ++k) {
                if (planes[p][k] == 0) {
                    ASSERT_EQ(result.Planes[p][k], 0.0f);
                    continue;
                }
                // How far the sample moved between input and result; blanks were left out above
                // because they must stay exactly zero.
                const float shift = result.Planes[p][k] - planes[p][k];
                if (p == 0) firstShift.push_back(shift);
                else ASSERT_NEAR(shift, 0.0f, 1e-4) << p;
            }
        // After sorting, the first and last shifts bound all the others, so two checks cover the
        // whole plane.
        std::sort(firstShift.begin(), firstShift.end());
        const float low = firstShift.front(), high = firstShift.back();
        if (c.Restored) {
            EXPECT_NEAR(low, 0.0f, 1e-4);
            EXPECT_NEAR(high, 0.0f, 1e-4);
        } else {
            // Kept as the program made it: one even lift of 0.01 of the exchange range.
            EXPECT_GT(low, 1e-3f);
            // The smallest and largest shift nearly agree, so the lift is even: the runner has not
            // altered a grey picture in part.
            EXPECT_NEAR(high, low, 1e-4);
        }
    }
}

TEST_F(SkyLevelsAroundRuns, AStarsPictureHasABlackBackground) {
    const int w = 160, h = 120;
    struct Case {
        std::string Program, Mode;
        int Planes;
    };
    for (const Case& c : {Case{"rc-astro", "ok", 3}, Case{"rc-astro", "ok", 1}, Case{"starnet2", "halve", 3},
                          Case{"starnet2", "halve", 1}}) {
        SCOPED_TRACE(c.Program + " planes=" + std::to_string(c.Planes));
        const PlaneSet planes = standins::Sky(w, h, c.Planes);
        const RcResult result = Run(c.Program, c.Mode, planes, w, h, true);
        // These two must stop the test if they fail, as the loop reads the optional and indexes
        // its planes.
        ASSERT_TRUE(result.Stars.has_value());
        ASSERT_EQ(result.Stars->size(), size_t(c.Planes));
        for (int p = 0; p < c.Planes; ++p) {
            // Both stand-ins hand back half the picture as its stars: a grey sky of about half the
            // input's level under five stars.
            std::vector<float> inside;
            // Samples that were blank in the input are left out: they are likely to be zero anyway
            // and would make the black count look better than it is.
            for (size_t k = 0; k < planes[p].size(); ++k)
                if (planes[p][k] != 0) inside.push_back((*result.Stars)[p][k]);
            const size_t black = size_t(std::count(inside.begin(), inside.end(), 0.0f));
            // At least one sample in 20 must be exactly zero: of 19000 valid samples, 950. A sky
            // left at its grey level would have next to none.
            EXPECT_GE(black, inside.size() / 20) << p << ": " << black << " of " << inside.size() << " black";
            // The opposite check: a runner that blackened the whole picture would pass the count
            // above but fail here.
            EXPECT_GT(*std::max_element(inside.begin(), inside.end()), 0.1f) << p << ": the stars were lost";
        }
    }
}

}  // namespace
