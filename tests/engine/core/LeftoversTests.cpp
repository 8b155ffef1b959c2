// The program's own leftovers of killed runs are swept by name, mark and age; nothing else is touched.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/AtomicFile.h"
#include "core/Identifier.h"
#include "core/Leftovers.h"
#include "core/RunFolder.h"

using namespace halvora::engine::core;
namespace fs = std::filesystem;

namespace {

fs::path FreshFolder(const std::string& name) {
    const fs::path folder = fs::temp_directory_path() / ("leftover-test-" + name + "-" + NewId12());
    fs::create_directories(folder);
    return folder;
}

void Write(const fs::path& path, const std::string& text = "x") {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

void Age(const fs::path& path, std::chrono::seconds age) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

// The id of a process that has ended.
pid_t GoneProcess() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

constexpr std::chrono::seconds kOld = std::chrono::hours(2);

}  // namespace

TEST(Leftovers, ScratchFolderNames) {
    const std::string id = "0123456789ab";
    struct Case {
        std::string name;
        bool scratch;
    };
    const Case cases[] = {
        {"Halvora-resampled-" + id, true},
        {"Halvora-stack-" + id, true},
        {"Corvath-slabs-" + id, true},
        {"orvella-rc-" + id, true},
        {"orvella-gx-" + id, true},
        {"orvella-starnet2-" + id, true},
        {"Halvora-resampled-0123456789", false},    // too short
        {"Halvora-resampled-0123456789AB", false},  // not the program's digits
        {"Halvora-resampled-notes", false},
        {"orvella-" + id, false},                   // no tool word
        {"Orvella-rc-" + id, false},
        {"my-Halvora-stack-" + id, false},
        {"M31", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsScratchFolderName(c.name), c.scratch) << c.name;
}

TEST(Leftovers, OldScratchFoldersGoYoungOnesAndOtherNamesStay) {
    const fs::path root = FreshFolder("scratch");
    const std::string id = "0123456789ab";
    const fs::path killedStack = root / ("Halvora-resampled-" + id);
    Write(killedStack / "frames.f32", std::string(4096, 'f'));
    Age(killedStack / "frames.f32", kOld);
    Age(killedStack, kOld);
    const fs::path killedTool = root / ("orvella-rc-" + id);
    Write(killedTool / "in.fits");
    Age(killedTool / "in.fits", kOld);
    Age(killedTool, kOld);
    // A run going on now: its folder is old but a file in it has just changed.
    const fs::path running = root / ("Halvora-stack-" + id);
    Write(running / "0.raw16");
    Age(running, kOld);
    // The user's own things, however old.
    const fs::path user = root / "Halvora-resampled-notes";
    Write(user / "a.txt");
    Age(user / "a.txt", kOld);
    Age(user, kOld);
    const fs::path userFile = root / ("Halvora-resampled-" + std::string("fedcba987654"));
    Write(userFile);  // a file, not a folder
    Age(userFile, kOld);

    const LeftoverSweep sweep = SweepScratchFolders(root);
    EXPECT_EQ(sweep.Removed, 2);
    EXPECT_GE(sweep.Bytes, 4096);
    EXPECT_FALSE(fs::exists(killedStack));
    EXPECT_FALSE(fs::exists(killedTool));
    EXPECT_TRUE(fs::exists(running / "0.raw16"));
    EXPECT_TRUE(fs::exists(user / "a.txt"));
    EXPECT_TRUE(fs::exists(userFile));
    fs::remove_all(root);
}

// A run killed just now left its folder; the next start sweeps it at once, while the folder
// of a run still going stays however long it has been left untouched.
TEST(Leftovers, AKilledRunsScratchGoesAtOnceALiveRunsStays) {
    const fs::path root = FreshFolder("killed");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        RunFolder folder(root, "Halvora-resampled");
        std::ofstream(folder.Path() / "frames.f32", std::ios::binary) << std::string(4096, 'f');
        const char done = 1;
        if (::write(ready[1], &done, 1) != 1) ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    char done = 0;
    ASSERT_EQ(::read(ready[0], &done, 1), 1);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);

    fs::path killed;
    for (const auto& entry : fs::directory_iterator(root)) killed = entry.path();
    ASSERT_FALSE(killed.empty());

    const RunFolder live(root, "Halvora-stack");
    Write(live.Path() / "0.raw16");
    for (const auto& entry : fs::directory_iterator(live.Path())) Age(entry.path(), kOld);
    Age(live.Path(), kOld);

    const LeftoverSweep sweep = SweepScratchFolders(root);
    EXPECT_EQ(sweep.Removed, 1);
    EXPECT_GE(sweep.Bytes, 4096);
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_TRUE(fs::exists(live.Path() / "0.raw16"));
    // Even a sweep that takes every unmarked folder whatever its age leaves the live one.
    SweepScratchFolders(root, std::chrono::seconds(0));
    EXPECT_TRUE(fs::exists(live.Path() / "0.raw16"));
    fs::remove_all(root);
}

TEST(Leftovers, SettingsTemporariesOfGoneProcessesAndStalePartsGo) {
    const fs::path folder = FreshFolder("own");
    const pid_t gone = GoneProcess();
    const std::string goneTmp = "app.json." + std::to_string(gone) + ".tmp";
    struct Case {
        fs::path path;
        std::chrono::seconds age;
        bool swept;
    };
    const Case cases[] = {
        {folder / goneTmp, std::chrono::seconds(0), true},
        {folder / ("sync.json." + std::to_string(gone) + ".tmp"), std::chrono::seconds(0), true},
        {folder / "mosaics" / ("r.json." + std::to_string(gone) + ".tmp"), std::chrono::seconds(0), true},
        {folder / ("app.json." + std::to_string(::getpid()) + ".tmp"), kOld, false},  // this process writes it
        {folder / "app.json.1.tmp", kOld, false},                                     // a process that runs
        {folder / "project.json.part", kOld, true},
        {folder / "mosaics" / "r.png.part", kOld, true},
        {folder / "app.json.part", std::chrono::seconds(0), false},  // being written now
        {folder / "notes.tmp", kOld, false},
        {folder / "backup.1.2.tmp.txt", kOld, false},
        {folder / "a.part.txt", kOld, false},
        {folder / "app.json", kOld, false},
    };
    for (const Case& c : cases) {
        Write(c.path);
        Age(c.path, c.age);
    }
    SweepOwnTemporaries(folder);
    for (const Case& c : cases) EXPECT_EQ(fs::exists(c.path), !c.swept) << c.path.filename();
    fs::remove_all(folder);
}

// A killed save of a file kept anywhere (a workflow's "night.ovflow" beside the user's frames)
// leaves "<file>.<pid>.tmp"; the next save of that file sweeps it, and nothing else.
TEST(Leftovers, TheNextWriteOfAFileSweepsItsKilledWritersTemporaries) {
    const fs::path folder = FreshFolder("ovflow");
    const fs::path target = folder / "night.ovflow";
    const fs::path killed = folder / ("night.ovflow." + std::to_string(GoneProcess()) + ".tmp");
    const fs::path other = folder / ("other.ovflow." + std::to_string(GoneProcess()) + ".tmp");
    const fs::path longer = folder / ("night.ovflow.backup." + std::to_string(GoneProcess()) + ".tmp");
    Write(killed);
    Write(other);
    Write(longer);
    WriteFileAtomically(target, "{}", TempNaming::ProcessTmp);
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::exists(longer));
    EXPECT_EQ(ReadWholeFile(target), "{}");
    fs::remove_all(folder);
}
