// A project save is one commit: a save killed at any moment leaves the folder holding the whole
// earlier save or the whole new one, never a mix. Each run forks a child that saves for real and
// kills it after a random delay; the folder is then read back as the program reads it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <thread>

#include "projects/ProjectStore.h"
#include "engine/stacking/FitsWriter.h"
#include "StoreFixture.h"

namespace fs = std::filesystem;
using halvora::app::ProjectData;
using halvora::app::ProjectFileWrite;
using halvora::app::ProjectStore;

namespace {

constexpr int kSide = 384;  // a layer of 590 KB: long enough to be cut in the middle

struct Generation {
    std::string Title;
    bool HasStars = false;
    float Value = 0;
};

ProjectData DataOf(const Generation& g) {
    ProjectData d;
    d.Title = g.Title;
    d.HasStars = g.HasStars;
    d.Steps = {"Opened", g.Title};
    return d;
}

void WriteLayer(const fs::path& path, float value) {
    std::vector<std::vector<float>> planes(1, std::vector<float>(size_t(kSide) * kSide, value));
    halvora::engine::stacking::FitsWriter::WritePlanes(path, planes, kSide, kSide);
}

std::vector<ProjectFileWrite> FilesOf(const Generation& g) {
    std::vector<ProjectFileWrite> files;
    const ProjectData d = DataOf(g);
    files.push_back({d.PictureFile(), [v = g.Value](const fs::path& p) { WriteLayer(p, v); }});
    if (g.HasStars) files.push_back({"stars.fits", [v = g.Value](const fs::path& p) { WriteLayer(p, v + 0.5f); }});
    files.push_back({"preview.jpg", [t = g.Title](const fs::path& p) {
                         halvora::engine::core::WriteFileAtomically(p, "preview of " + t);
                     }});
    return files;
}

class ProjectSaveCommit : public orvella::testsupport::StoreFolders {
protected:
    // The files one generation's save leaves, written once into a folder of their own.
    std::map<std::string, std::string> Expected(const Generation& g) {
        const fs::path folder = base_ / ("expected-" + g.Title);
        ProjectStore::SaveFolder(folder, DataOf(g), FilesOf(g));
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename() != "project.json") files[entry.path().filename().string()] = ReadText(entry.path());
        return files;
    }
};

TEST_F(ProjectSaveCommit, AKilledSaveLeavesTheOldOrTheNewSaveWhole) {
    // The old save has a stars layer and the new one has none, so a mix shows in the file set too.
    const Generation oldSave{"old", true, 1.0f};
    const Generation newSave{"new", false, 2.0f};
    const auto oldFiles = Expected(oldSave);
    const auto newFiles = Expected(newSave);
    ASSERT_EQ(oldFiles.count("starless.fits"), 1u);
    ASSERT_EQ(newFiles.count("picture.fits"), 1u);

    // How long one whole save in a child takes here, to spread the kills over it.
    const fs::path timing = base_ / "timing";
    ProjectStore::SaveFolder(timing, DataOf(oldSave), FilesOf(oldSave));
    const auto t0 = std::chrono::steady_clock::now();
    if (const pid_t child = ::fork(); child == 0) {
        ProjectStore::SaveFolder(timing, DataOf(newSave), FilesOf(newSave));
        ::_exit(0);
    } else {
        ASSERT_GT(child, 0);
        ::waitpid(child, nullptr, 0);
    }
    const auto saveTime = std::chrono::steady_clock::now() - t0;
    const int64_t spanMicros =
        std::max<int64_t>(2000, std::chrono::duration_cast<std::chrono::microseconds>(saveTime).count() * 6 / 5);

    std::mt19937 random(20261219);
    int64_t span = spanMicros;
    int olds = 0, news = 0;
    // 30 runs; on a busy machine the save may take much longer or shorter than measured, so the
    // span is widened or narrowed every 10 runs until kills have landed on both sides of the commit.
    constexpr int kRuns = 30, kMostRuns = 90;
    for (int run = 0; run < kMostRuns && (run < kRuns || olds == 0 || news == 0); ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        if (run > 0 && run % 10 == 0) {
            if (news == 0) span *= 2;
            else if (olds == 0) span = std::max<int64_t>(span / 2, 500);
        }
        std::uniform_int_distribution<int64_t> delay(0, span);
        const fs::path folder = ProjectStore::Root() / ("P" + std::to_string(run));
        ProjectStore::SaveFolder(folder, DataOf(oldSave), FilesOf(oldSave));
        const int64_t wait = delay(random);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                ProjectStore::SaveFolder(folder, DataOf(newSave), FilesOf(newSave));
            } catch (const std::exception& e) {
                std::fprintf(stderr, "the save failed: %s\n", e.what());
                ::_exit(2);
            }
            ::_exit(0);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(wait));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << "the save itself failed";

        const ProjectData read = ProjectStore::Load(folder);
        ASSERT_TRUE(read.Title == "old" || read.Title == "new") << read.Title;
        const auto& expected = read.Title == "old" ? oldFiles : newFiles;
        (read.Title == "old" ? olds : news)++;
        EXPECT_EQ(read.Steps, DataOf(read.Title == "old" ? oldSave : newSave).Steps);
        std::map<std::string, std::string> found;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename() != "project.json") found[entry.path().filename().string()] = ReadText(entry.path());
        EXPECT_EQ(found.size(), expected.size());
        for (const auto& [name, bytes] : expected) {
            ASSERT_EQ(found.count(name), 1u) << name << " is missing after a kill of the " << read.Title << " save";
            EXPECT_TRUE(found[name] == bytes) << name << " does not belong to the " << read.Title << " save";
        }
        // A listing sees the project too, and what it reads agrees with the folder.
        bool listed = false;
        for (const auto& info : ProjectStore::List())
            if (info.Folder == folder) listed = info.Data.Title == read.Title;
        EXPECT_TRUE(listed);
    }
    // The delays reach both sides of the commit.
    EXPECT_GT(olds, 0);
    EXPECT_GT(news, 0);
    std::printf("kills: %d left the old save, %d the new one\n", olds, news);
}

TEST_F(ProjectSaveCommit, AWrittenMoveListIsFinishedAndAnUnfinishedSaveDiscarded) {
    const fs::path folder = ProjectStore::Root() / "P";
    ProjectStore::SaveFolder(folder, DataOf({"old", true, 1.0f}), FilesOf({"old", true, 1.0f}));
    // Cut off before the move list: staged files of the new save lie beside the old one.
    WriteText(folder / "picture.fits.saving", "half");
    WriteText(folder / "project.json.saving", "{}");
    WriteText(folder / "preview.jpg.saving.part", "half");
    EXPECT_EQ(ProjectStore::Load(folder).Title, "old");
    EXPECT_FALSE(fs::exists(folder / "picture.fits.saving"));
    EXPECT_FALSE(fs::exists(folder / "project.json.saving"));
    EXPECT_FALSE(fs::exists(folder / "preview.jpg.saving.part"));
    EXPECT_TRUE(fs::exists(folder / "starless.fits"));

    // Cut off after it, with one move done.
    ProjectData next = DataOf({"new", false, 2.0f});
    WriteText(folder / "picture.fits", "new picture");
    WriteText(folder / "preview.jpg.saving", "new preview");
    WriteText(folder / "project.json.saving", ProjectStore::ToJson(next));
    WriteText(folder / "project.commit",
              "orvella-project-commit 1\nmove picture.fits\nmove preview.jpg\nmove project.json\n"
              "delete starless.fits\ndelete stars.fits\nend\n");
    EXPECT_EQ(ProjectStore::Load(folder).Title, "new");
    EXPECT_EQ(ReadText(folder / "preview.jpg"), "new preview");
    EXPECT_EQ(ReadText(folder / "picture.fits"), "new picture");
    EXPECT_FALSE(fs::exists(folder / "starless.fits"));
    EXPECT_FALSE(fs::exists(folder / "stars.fits"));
    EXPECT_FALSE(fs::exists(folder / "project.commit"));

    // Part files a killed save left behind go once stale; a fresh one (a copy being made) stays.
    WriteText(folder / "project.json.part", "{");
    WriteText(folder / "inputs" / "L.fits.part", "half a copy");
    WriteText(folder / "inputs" / "R.fits.part", "being copied");
    for (const fs::path& p : {folder / "project.json.part", folder / "inputs" / "L.fits.part"})
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(2));
    ProjectStore::Load(folder);
    EXPECT_FALSE(fs::exists(folder / "project.json.part"));
    EXPECT_FALSE(fs::exists(folder / "inputs" / "L.fits.part"));
    EXPECT_TRUE(fs::exists(folder / "inputs" / "R.fits.part"));

    // A move list naming places outside the folder is not acted on.
    WriteText(base_ / "victim.txt", "keep");
    WriteText(folder / "project.commit", "orvella-project-commit 1\ndelete ../../../victim.txt\nend\n");
    ProjectStore::Load(folder);
    EXPECT_EQ(ReadText(base_ / "victim.txt"), "keep");
}

// Project folders come from other machines: a planted move list or staged file must never reach
// through a link to a file outside the project, whichever folder on the way is the link.
TEST_F(ProjectSaveCommit, PlantedLinksNeverLetACommitOrADiscardReachOutside) {
    struct Layout {
        const char* name;
        const char* commit;  // null: no move list, only staged files to discard
        std::function<fs::path(const fs::path& project, const fs::path& outside)> plant;  // the project folder
        std::map<std::string, std::string> kept;  // files outside, as they must stay
    };
    auto link = [](const fs::path& target, const fs::path& at) {
        fs::create_directories(at.parent_path());
        fs::create_directory_symlink(target, at);
    };
    const Layout layouts[] = {
        {"inputs is a link", "delete inputs/precious.fits",
         [&](const fs::path& project, const fs::path& outside) {
             link(outside, project / "inputs");
             return project;
         },
         {{"precious.fits", "precious"}}},
        {"a folder deeper on the way is a link", "delete a/b/precious.fits",
         [&](const fs::path& project, const fs::path& outside) {
             fs::create_directories(outside / "b");
             fs::rename(outside / "precious.fits", outside / "b" / "precious.fits");
             link(outside, project / "a");
             return project;
         },
         {{"b/precious.fits", "precious"}}},
        {"the project folder itself is a link", "delete precious.fits",
         [&](const fs::path& project, const fs::path& outside) {
             WriteText(outside / "project.json", ProjectStore::ToJson(DataOf({"planted", false, 0})));
             fs::remove_all(project);
             link(outside, project);
             return project;
         },
         {{"precious.fits", "precious"}}},
        {"a move into a linked folder", "move inputs/precious.fits",
         [&](const fs::path& project, const fs::path& outside) {
             WriteText(outside / "precious.fits.saving", "planted");
             link(outside, project / "inputs");
             return project;
         },
         {{"precious.fits", "precious"}, {"precious.fits.saving", "planted"}}},
        {"the name itself is a link", "delete picture.fits",
         [&](const fs::path& project, const fs::path& outside) {
             fs::create_symlink(outside / "precious.fits", project / "picture.fits");
             return project;
         },
         {{"precious.fits", "precious"}}},
        {"staged files behind a linked inputs folder", nullptr,
         [&](const fs::path& project, const fs::path& outside) {
             WriteText(outside / "notes.saving", "my notes");
             link(outside, project / "inputs");
             return project;
         },
         {{"precious.fits", "precious"}, {"notes.saving", "my notes"}}},
    };
    int n = 0;
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const fs::path outside = base_ / ("elsewhere-" + std::to_string(n));
        const fs::path project = ProjectStore::Root() / ("Shared-" + std::to_string(n++));
        WriteText(outside / "precious.fits", "precious");
        WriteText(project / "project.json", ProjectStore::ToJson(DataOf({"planted", false, 0})));
        const fs::path folder = layout.plant(project, outside);
        if (layout.commit)
            WriteText(folder / "project.commit", std::string("orvella-project-commit 1\n") + layout.commit + "\nend\n");
        // What the rail does at start, and an open of the project.
        ProjectStore::List();
        try {
            ProjectStore::Load(folder);
        } catch (const std::exception&) {
            // a planted folder may well not read; only what it leaves outside matters here
        }
        for (const auto& [file, text] : layout.kept) {
            EXPECT_TRUE(fs::is_regular_file(outside / file)) << file << " outside the project is gone";
            EXPECT_EQ(ReadText(outside / file), text) << file;
        }
    }
}

}  // namespace
