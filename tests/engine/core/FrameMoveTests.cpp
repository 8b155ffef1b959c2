/*
 * Tests how frames are moved out of the way, from choosing a target path to getting the bytes
 * there. MoveTarget and its helpers work out paths from text, so their cases use folders that need
 * not exist. The tests of MoveFileNoReplace, CopyThenUnlink and MoveFiles work on real files, and
 * two of them need /dev/shm to be a second file system and are skipped otherwise. The rule behind
 * the file tests is that a frame is never lost or overwritten and that no .part file stays behind
 * after a finished or refused move.
 */
#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>
#include <unistd.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <signal.h>
#include <thread>
#include <random>
#include <chrono>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "core/Error.h"
#include "core/FrameMove.h"
#include "core/Identifier.h"

using namespace halvora::engine;
using namespace halvora::engine::core;
namespace fs = std::filesystem;

namespace {

// The caller picks the base folder, which is how a test gets folders on two different file
// systems.
fs::path FreshFolder(const fs::path& base, const std::string& name) {
    const fs::path folder = base / ("orvella-move-" + name + "-" + NewId12());
    fs::create_directories(folder);
    return folder;
}

// Missing parent folders are made first, so a test can write straight to a nested path. Text
// already in the file is replaced.
void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string and not as an error, so tests that care
// whether a file is there ask for that separately.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool AnyPartFile(const fs::path& folder) {
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().extension() == ".part") return true;
    return false;
}

// One row gives MoveTarget its inputs and the expected answer. The error text is compared only for
// rows whose target is null.
struct TargetCase {
    const char* name;
    MoveMode mode;
    const char* subfolder;
    const char* destination;
    const char* path;
    std::vector<std::string> roots;
    const char* target;  // nullptr: refused
    const char* error;
};

}  // namespace

TEST(FrameMove, TargetsForEachMode) {
    // In the tree mode the path below the root is kept under the destination. Where several roots
    // contain the frame the longest wins: with /data and /data/n1, the frame /data/n1/deep/a.fits
    // goes to /dest/deep/a.fits, not to /dest/n1/deep/a.fits. A frame under no root has no path to
    // keep and lands directly in the destination. Subfolder and destination are trimmed before
    // use, so a name of spaces counts as empty.
    const std::vector<TargetCase> cases = {
        {"subfolder", MoveMode::Subfolder, "rejected", "", "/data/n1/a.fits", {"/data"}, "/data/n1/rejected/a.fits", ""},
        {"subfolder trimmed", MoveMode::Subfolder, "  bad ", "", "/data/a.fits", {}, "/data/bad/a.fits", ""},
        {"dot dot", MoveMode::Subfolder, "..", "", "/data/a.fits", {}, nullptr,
         "Give the subfolder a plain name, e.g. rejected."},
        {"dot", MoveMode::Subfolder, ".", "", "/data/a.fits", {}, nullptr, "Give the subfolder a plain name, e.g. rejected."},
        {"slash", MoveMode::Subfolder, "a/b", "", "/data/a.fits", {}, nullptr,
         "Give the subfolder a plain name, e.g. rejected."},
        {"spaces", MoveMode::Subfolder, "   ", "", "/data/a.fits", {}, nullptr,
         "Give the subfolder a plain name, e.g. rejected."},
        {"relative destination", MoveMode::Flat, "", "photos/rejected", "/data/a.fits", {}, nullptr,
         "Choose the destination folder."},
        {"empty destination", MoveMode::Tree, "", "  ", "/data/a.fits", {"/data"}, nullptr, "Choose the destination folder."},
        {"flat", MoveMode::Flat, "", " /dest ", "/data/n1/a.fits", {"/data"}, "/dest/a.fits", ""},
        {"tree night1", MoveMode::Tree, "", "/dest", "/data/night1/a.fits", {"/data"}, "/dest/night1/a.fits", ""},
        {"tree night2", MoveMode::Tree, "", "/dest", "/data/night2/b.fits", {"/data"}, "/dest/night2/b.fits", ""},
        {"tree at root", MoveMode::Tree, "", "/dest", "/data/a.fits", {"/data"}, "/dest/a.fits", ""},
        {"tree longest root", MoveMode::Tree, "", "/dest", "/data/n1/deep/a.fits", {"/data", "/data/n1"},
         "/dest/deep/a.fits", ""},
        {"tree root with slash", MoveMode::Tree, "", "/dest", "/data/n1/a.fits", {"/data/"}, "/dest/n1/a.fits", ""},
        {"tree prefix is not a parent", MoveMode::Tree, "", "/dest", "/database/a.fits", {"/data"}, "/dest/a.fits", ""},
        {"tree under no root", MoveMode::Tree, "", "/dest", "/other/x/a.fits", {"/data"}, "/dest/a.fits", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MoveTargetResult result = MoveTarget(c.path, c.roots, MoveChoice{c.mode, c.subfolder, c.destination});
        if (c.target == nullptr) {
            EXPECT_FALSE(result.target.has_value());
            EXPECT_EQ(result.error, c.error);
        } else {
            ASSERT_TRUE(result.target.has_value()) << result.error;
            EXPECT_EQ(*result.target, c.target);
        }
    }
}

TEST(FrameMove, ModeWordsAndFolders) {
    EXPECT_EQ(ParseMoveMode("tree"), MoveMode::Tree);
    EXPECT_EQ(ParseMoveMode("flat"), MoveMode::Flat);
    // Words are matched with their exact case, and one that is not known falls back to the
    // subfolder mode without an error.
    EXPECT_EQ(ParseMoveMode("Tree"), MoveMode::Subfolder);
    EXPECT_EQ(ParseMoveMode(""), MoveMode::Subfolder);
    EXPECT_STREQ(MoveModeName(MoveMode::Tree), "tree");

    EXPECT_TRUE(IsUnder("/data", "/data"));
    EXPECT_TRUE(IsUnder("/data/x", "/data/"));
    // Paths are compared by whole folder names, so /data does not contain /database though the
    // text begins the same.
    EXPECT_FALSE(IsUnder("/database", "/data"));
    EXPECT_FALSE(IsUnder("/Data/x", "/data"));

    // The listed paths count as folders themselves, which is why /a/b can be the answer when it is
    // also in the list. Relative paths with nothing in common give an empty string, while absolute
    // ones share at least the root.
    EXPECT_EQ(CommonFolder({"/a/b/c", "/a/b/d", "/a/b"}), "/a/b");
    EXPECT_EQ(CommonFolder({"/a/b", "/c"}), "/");
    EXPECT_EQ(CommonFolder({"a/b", "c"}), "");
    EXPECT_EQ(CommonFolder({"/a/b"}), "/a/b");

    // Frames opened from a folder that was not scanned: their common folder becomes a root.
    const auto roots = MoveRoots({"/data"}, {"/data/n1/a.fits", "/x/s/n1/b.fits", "/x/s/n2/c.fits"});
    // The frame under /data is already covered and adds nothing. The other two lie in /x/s/n1 and
    // /x/s/n2, whose common folder /x/s becomes the second root, so the night folder n2 survives
    // in the target below.
    ASSERT_EQ(roots, (std::vector<std::string>{"/data", "/x/s"}));
    const auto target = MoveTarget("/x/s/n2/c.fits", roots, {MoveMode::Tree, "", "/dest"});
    EXPECT_EQ(target.target.value_or(""), "/dest/n2/c.fits");
    EXPECT_EQ(MoveRoots({"/data"}, {"/data/a.fits"}), std::vector<std::string>{"/data"});
}

TEST(FrameMove, RejectedSubfolderIsExactAndCaseSensitive) {
    EXPECT_TRUE(InRejectedSubfolder("/data/night1/rejected/x.fits", "/data", "rejected"));
    // The folder may sit at any depth above the frame, and the name is trimmed before it is
    // compared.
    EXPECT_TRUE(InRejectedSubfolder("/data/rejected/deep/x.fits", "/data", " rejected "));
    EXPECT_FALSE(InRejectedSubfolder("/data/night1/Rejected/x.fits", "/data", "rejected"));
    EXPECT_FALSE(InRejectedSubfolder("/data/night1/rejected2/x.fits", "/data", "rejected"));
    EXPECT_FALSE(InRejectedSubfolder("/data/x.fits", "/data", "rejected"));
    // An empty name matches nothing; otherwise a cleared setting could hide frames from a scan.
    EXPECT_FALSE(InRejectedSubfolder("/data/rejected/x.fits", "/data", ""));
    // Only the part below the scanned folder counts.
    EXPECT_FALSE(InRejectedSubfolder("/rejected/data/x.fits", "/rejected/data", "rejected"));
}

TEST(FrameMove, UniquePathSkipsTakenNames) {
    const fs::path folder = FreshFolder(fs::temp_directory_path(), "unique");
    EXPECT_EQ(UniquePath(folder / "a.fits"), folder / "a.fits");
    WriteText(folder / "a.fits", "1");
    WriteText(folder / "a_2.fits", "2");
    // The number goes before the extension and counts up from 2, so with a.fits and a_2.fits taken
    // the first free name is a_3.fits.
    EXPECT_EQ(UniquePath(folder / "a.fits"), folder / "a_3.fits");
    WriteText(folder / "noext", "x");
    EXPECT_EQ(UniquePath(folder / "noext"), folder / "noext_2");
    fs::remove_all(folder);
}

TEST(FrameMove, NeverOverwrites) {
    const fs::path folder = FreshFolder(fs::temp_directory_path(), "noreplace");
    WriteText(folder / "a.fits", "source");
    WriteText(folder / "b.fits", "taken");
    EXPECT_THROW(MoveFileNoReplace(folder / "a.fits", folder / "b.fits"), IoError);
    EXPECT_EQ(ReadText(folder / "a.fits"), "source");
    EXPECT_EQ(ReadText(folder / "b.fits"), "taken");
    // The copying road refuses a taken name as well, and leaves no part file.
    EXPECT_THROW(CopyThenUnlink(folder / "a.fits", folder / "b.fits"), IoError);
    EXPECT_EQ(ReadText(folder / "a.fits"), "source");
    EXPECT_EQ(ReadText(folder / "b.fits"), "taken");
    EXPECT_FALSE(AnyPartFile(folder));
    fs::remove_all(folder);
}

TEST(FrameMove, CopyRoadKeepsEveryByte) {
    const fs::path folder = FreshFolder(fs::temp_directory_path(), "copy");
    std::string bytes;
    // The size is three mebibytes plus 17 bytes, so a copy in large round blocks must also handle
    // a short last one. The pattern runs through all 256 byte values, including zero and line
    // ends, which a text-mode copy could change.
    for (int i = 0; i < 3 * (1 << 20) + 17; ++i) bytes.push_back(static_cast<char>(i * 31 + 7));
    WriteText(folder / "a.fits", bytes);
    fs::create_directories(folder / "out");
    CopyThenUnlink(folder / "a.fits", folder / "out" / "a.fits");
    EXPECT_FALSE(fs::exists(folder / "a.fits"));
    EXPECT_EQ(ReadText(folder / "out" / "a.fits"), bytes);
    EXPECT_FALSE(AnyPartFile(folder));
    fs::remove_all(folder);
}

TEST(FrameMove, CopyFailingMidwayLosesNothing) {
    const fs::path folder = FreshFolder(fs::temp_directory_path(), "midway");
    // A file whose length differs from what reading it gives: the size check must refuse the copy.
    EXPECT_THROW(CopyThenUnlink("/proc/self/status", folder / "status"), IoError);
    // Files under /proc report a length of zero although reading them gives text, so the copied
    // size cannot match. The refused copy must leave neither the target nor a part file.
    EXPECT_FALSE(fs::exists(folder / "status"));
    EXPECT_FALSE(AnyPartFile(folder));
    // A part file of another copy that is still running (it holds its lock) is never taken over.
    WriteText(folder / "a.fits", "source");
    WriteText(folder / "b.fits.part", "someone else's");
    // A flock belongs to the open file and not to the process, so this handle shuts out
    // CopyThenUnlink even though both run in the same process. Closing it further down releases
    // the lock.
    const int running = ::open((folder / "b.fits.part").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(running, LOCK_EX), 0);
    EXPECT_THROW(CopyThenUnlink(folder / "a.fits", folder / "b.fits"), IoError);
    EXPECT_EQ(ReadText(folder / "a.fits"), "source");
    EXPECT_EQ(ReadText(folder / "b.fits.part"), "someone else's");
    EXPECT_FALSE(fs::exists(folder / "b.fits"));
    // Once that copy is gone, its part file is what a killed copy left: the move goes through.
    ::close(running);
    CopyThenUnlink(folder / "a.fits", folder / "b.fits");
    EXPECT_EQ(ReadText(folder / "b.fits"), "source");
    EXPECT_FALSE(fs::exists(folder / "a.fits"));
    EXPECT_FALSE(AnyPartFile(folder));
    fs::remove_all(folder);
}

TEST(FrameMove, AcrossFileSystems) {
    const fs::path shm = "/dev/shm";
    const fs::path here = FreshFolder(fs::temp_directory_path(), "cross");
    struct stat a {}, b {};
    // Different device numbers mean different file systems, where a plain rename is refused and
    // the bytes have to be copied. The folder is removed before the skip, because GTEST_SKIP
    // returns from the test.
    if (::stat(shm.c_str(), &a) != 0 || ::stat(here.c_str(), &b) != 0 || a.st_dev == b.st_dev) {
        fs::remove_all(here);
        GTEST_SKIP() << "no second file system to move from";
    }
    const fs::path away = FreshFolder(shm, "cross");
    std::string bytes(1 << 20, '\0');
    // The pattern repeats every 251 bytes, which does not divide the usual block sizes, so a block
    // that is repeated or put in the wrong place changes the content.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
    WriteText(away / "a.fits", bytes);
    WriteText(away / "b.fits", "second");
    WriteText(here / "b.fits", "already here");
    const MoveOutcome outcome =
        MoveFiles({{(away / "a.fits").string(), (here / "a.fits").string()},
                   {(away / "b.fits").string(), (here / "b.fits").string()}});
    EXPECT_TRUE(outcome.failures.empty());
    // The name b.fits was taken, so the frame landed as b_2.fits. The landed list holds the paths
    // really used, in the order of the plan, and these can differ from the planned targets.
    EXPECT_EQ(outcome.landed, (std::vector<std::string>{(here / "a.fits").string(), (here / "b_2.fits").string()}));
    EXPECT_EQ(ReadText(here / "a.fits"), bytes);
    EXPECT_EQ(ReadText(here / "b_2.fits"), "second");
    EXPECT_EQ(ReadText(here / "b.fits"), "already here");
    EXPECT_FALSE(fs::exists(away / "a.fits"));
    EXPECT_FALSE(AnyPartFile(here));
    fs::remove_all(here);
    fs::remove_all(away);
}

// A move across file systems killed at a random moment loses nothing, and the next move of the
// same frame finishes: the frame is then at its target, whole, exactly once.
TEST(FrameMove, AKilledCrossFileSystemMoveIsFinishedByTheNextMove) {
    const fs::path shm = "/dev/shm";
    const fs::path here = FreshFolder(fs::temp_directory_path(), "killed");
    struct stat a {}, b {};
    if (::stat(shm.c_str(), &a) != 0 || ::stat(here.c_str(), &b) != 0 || a.st_dev == b.st_dev) {
        fs::remove_all(here);
        GTEST_SKIP() << "no second file system to move from";
    }
    const fs::path away = FreshFolder(shm, "killed");
    std::string bytes(8 << 20, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) % 251);
    // How long one move takes here, to spread the kills over it.
    WriteText(away / "timing.fits", bytes);
    const auto t0 = std::chrono::steady_clock::now();
    MoveFileNoReplace(away / "timing.fits", here / "timing.fits");
    // Twice the measured time, in microseconds and at least 1000, is the range for the delays. If
    // the move took 5 ms, the kills fall between 0 and 10 ms, so some come before the copy has
    // begun and some after it has ended.
    int64_t span = std::max<int64_t>(
        1000, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count() * 2);
    // A fixed seed repeats the same random numbers on every run, though the moments at which the
    // kills land still depend on the machine.
    std::mt19937 random(73);
    // A move that ends before its kill lands (a loaded machine wakes this process late) cuts
    // nothing: the kills then come sooner, until enough moves have been cut.
    constexpr int kCuts = 12;
    int cut = 0;
    // The cap of 240 runs stops the loop on a machine where the kills keep coming too late.
    for (int run = 0; cut < kCuts && run < 20 * kCuts; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const fs::path source = away / ("f" + std::to_string(run) + ".fits");
        const fs::path target = here / ("f" + std::to_string(run) + ".fits");
        WriteText(source, bytes);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child must not return into the test framework, or the remaining tests would run
            // twice. It leaves through _exit on both ways out, which also skips the exit handlers
            // and buffers inherited from the parent.
            try {
                MoveFileNoReplace(source, target);
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(0);
        }
        const int64_t delay = std::uniform_int_distribution<int64_t>(0, span)(random);
        if (delay > 0) std::this_thread::sleep_for(std::chrono::microseconds(delay));
        ::kill(child, SIGKILL);
        // Waiting does more than collect the status: once it returns the child is gone, so the
        // files below no longer change while they are checked.
        int status = 0;
        ::waitpid(child, &status, 0);
        // A normal exit with code 2 means the move itself threw, which is a real failure and not
        // the work of the kill.
        ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
        // Only a child that died by the signal counts as cut. One that finished first halves the
        // range, for example from 10000 to 5000 microseconds, so later kills come sooner.
        if (WIFSIGNALED(status)) ++cut;
        else span /= 2;
        // Nothing lost: the frame is whole at one place at least.
        const bool atSource = fs::exists(source), atTarget = fs::exists(target);
        ASSERT_TRUE(atSource || atTarget);
        if (atSource && atTarget) {
            // Killed between the rename and the unlink: two whole copies, nothing lost.
            EXPECT_EQ(ReadText(source), bytes);
            EXPECT_EQ(ReadText(target), bytes);
            // Removing the source here does the step the killed move did not reach, so the checks
            // after this hold for all outcomes.
            fs::remove(source);
        }
        // Only the source is left, so the kill came before the target got its name. There may be a
        // partial .part file, which the next move has to deal with.
        if (atSource && !atTarget) {
            EXPECT_EQ(ReadText(source), bytes);
            // The next move of the frame goes through, whatever the killed one left.
            MoveFileNoReplace(source, target);
        }
        EXPECT_FALSE(fs::exists(source));
        EXPECT_EQ(ReadText(target), bytes);
        EXPECT_FALSE(fs::exists(target.string() + ".part"));
    }
    // Falls short if the runs were used up before twelve moves were cut, so the test cannot pass
    // without having tried its subject.
    EXPECT_EQ(cut, kCuts);
    fs::remove_all(here);
    fs::remove_all(away);
}

TEST(FrameMove, OneUnmovableFileOfFive) {
    const fs::path folder = FreshFolder(fs::temp_directory_path(), "five");
    std::vector<PlannedMove> plan;
    for (int i = 1; i <= 5; ++i) {
        const std::string name = "f" + std::to_string(i) + ".fits";
        // The third file is planned but never written, so its move must fail while those before
        // and after it go through. Each file holds its own name, which lets the content show later
        // that no two were mixed up.
        if (i != 3) WriteText(folder / "night" / name, name);
        plan.push_back({(folder / "night" / name).string(), (folder / "night" / "rejected" / name).string()});
    }
    std::vector<std::pair<std::string, std::string>> recorded;
    const MoveOutcome outcome =
        MoveFiles(plan, [&](const std::string& from, const std::string& to) { recorded.emplace_back(from, to); });
    // These are positions in the plan, counted from 0, so the missing f3.fits is position 2.
    EXPECT_EQ(outcome.moved, (std::vector<size_t>{0, 1, 3, 4}));
    ASSERT_EQ(outcome.failures.size(), 1u);
    // Searching backwards from position 0 can only match at the very start, so this tests that the
    // message begins with the file name.
    EXPECT_EQ(outcome.failures[0].rfind("f3.fits: ", 0), 0u) << outcome.failures[0];
    ASSERT_EQ(recorded.size(), 4u);
    // The callback runs only for frames that moved, so its third call belongs to position 3 of the
    // plan and not to position 2.
    EXPECT_EQ(recorded[2].first, plan[3].source);
    EXPECT_EQ(recorded[2].second, plan[3].target);
    for (size_t i : outcome.moved) {
        EXPECT_FALSE(fs::exists(plan[i].source));
        EXPECT_EQ(ReadText(plan[i].target), fs::path(plan[i].target).filename().string());
    }
    fs::remove_all(folder);
}

// A destination folder that cannot be made (here a file stands where it should go) fails each
// frame with the system's reason and the folder, and the frames stay where they were.
TEST(FrameMove, AFolderThatCannotBeMadeIsNamedWithTheSystemsReason) {
    const fs::path folder = FreshFolder(fs::temp_directory_path(), "blocked");
    WriteText(folder / "good", "a file where the folder would go");
    std::vector<PlannedMove> plan;
    for (const char* name : {"a.fits", "b.fits"}) {
        WriteText(folder / name, name);
        // The targets lie below "good", which is a regular file, so the folder good/night cannot
        // be created.
        plan.push_back({(folder / name).string(), (folder / "good" / "night" / name).string()});
    }
    const MoveOutcome outcome = MoveFiles(plan);
    EXPECT_TRUE(outcome.moved.empty());
    ASSERT_EQ(outcome.failures.size(), 2u);
    for (size_t i = 0; i < plan.size(); ++i) {
        // For the first frame this reads "a.fits: ", then the system's text for ENOTDIR, then the
        // folder that could not be made. The text comes from strerror, so the check follows the
        // system's own wording.
        EXPECT_EQ(outcome.failures[i], fs::path(plan[i].source).filename().string() + ": " + std::strerror(ENOTDIR) +
                                           ", making the folder " + (folder / "good" / "night").string() + ".");
        EXPECT_EQ(ReadText(plan[i].source), fs::path(plan[i].source).filename().string());
    }
    fs::remove_all(folder);
}

TEST(FrameMove, FlatMoveOfSameNamesGivesSecondSuffix) {
    const fs::path folder = FreshFolder(fs::temp_directory_path(), "flat");
    WriteText(folder / "n1" / "light.fits", "one");
    WriteText(folder / "n2" / "light.fits", "two");
    const MoveChoice choice{MoveMode::Flat, "", (folder / "dest").string()};
    std::vector<PlannedMove> plan;
    for (const char* night : {"n1", "n2"}) {
        const std::string path = (folder / night / "light.fits").string();
        // Both frames are given the same target, dest/light.fits, because flat mode drops the
        // night folder and nothing has been moved yet. The clash is settled only when MoveFiles
        // runs, in plan order: n1 keeps the plain name and n2 gets light_2.fits.
        plan.push_back({path, MoveTarget(path, {folder.string()}, choice).target.value()});
    }
    const MoveOutcome outcome = MoveFiles(plan);
    EXPECT_TRUE(outcome.failures.empty());
    EXPECT_EQ(ReadText(folder / "dest" / "light.fits"), "one");
    EXPECT_EQ(ReadText(folder / "dest" / "light_2.fits"), "two");
    fs::remove_all(folder);
}

TEST(FrameMove, AStoreThatFailsAfterAMoveCountsTheFrameAsMovedAndSaysSo) {
    const fs::path folder = FreshFolder(fs::temp_directory_path(), "store-fails");
    WriteText(folder / "light.fits", "one");
    const std::vector<PlannedMove> plan = {{(folder / "light.fits").string(), (folder / "rejected" / "light.fits").string()}};
    const MoveOutcome outcome =
        MoveFiles(plan, [](const std::string&, const std::string&) { throw IoError("The scan store is locked."); });
    // The callback is called after the file has moved, so its exception cannot undo the move. The
    // frame is then listed in both moved and failures, and the two counts can add up to more than
    // the size of the plan: here 1 and 1 for a single frame.
    ASSERT_EQ(outcome.moved, (std::vector<size_t>{0}));
    EXPECT_EQ(ReadText(folder / "rejected" / "light.fits"), "one");
    ASSERT_EQ(outcome.failures.size(), 1u);
    EXPECT_EQ(outcome.failures[0], "light.fits: moved, but the scan store was not updated (The scan store is locked.)");
    fs::remove_all(folder);
}
