// Saving an edit as a project: the name from the title and the next free folder, the files of
// each layer layout, a resave that copies no input again, a failed save that keeps the editor
// untied, and the texts the window shows. project.json is read back with the project store.
#include <gtest/gtest.h>

#include <QTest>

#include <filesystem>
#include <fstream>

#include "EditorFixtures.h"
#include "app/edit/EditorViewModel.h"
#include "projects/ProjectStore.h"

using namespace halvora::app;
using namespace halvora::app::testing;
namespace fs = std::filesystem;

namespace {

bool Save(EditorViewModel& vm, const std::optional<QString>& name = std::nullopt) {
    QFuture<bool> done = vm.SaveProjectAsync(name);
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }, 60000));
    return done.isFinished() && done.result();
}

EditorSource Titled(const QString& title, bool stars, QStringList inputs = {}) {
    EditorSource source = SourceOf(1, stars);
    source.Title = title;
    source.Inputs = std::make_shared<const QStringList>(std::move(inputs));
    return source;
}

}  // namespace

TEST(EditorProjectTest, ANewProjectTakesItsNameFromTheTitleAndTheNextFreeFolder) {
    EditorViewModel first(Titled(QStringLiteral("M31 · Ha · 2 h"), false));
    ASSERT_TRUE(WaitForRender(first));
    EXPECT_EQ(first.SuggestedProjectName(), "M31 Ha 2 h");
    EXPECT_EQ(first.SaveProjectText(), "Save as project…");
    EXPECT_EQ(first.ProjectLine(), "");
    first.SetBrightness(0.2);
    EXPECT_TRUE(first.HasUnsavedChanges());
    ASSERT_TRUE(Save(first));
    const fs::path folder = ProjectStore::Root() / "M31 Ha 2 h";
    EXPECT_EQ(first.ProjectFolderText(), QString::fromStdString(folder.string()));
    EXPECT_EQ(first.ProjectLine(), "Project: M31 Ha 2 h");
    EXPECT_EQ(first.SaveProjectText(), "Save project");
    EXPECT_EQ(first.Status(), "Saved the project M31 Ha 2 h.");
    EXPECT_FALSE(first.HasUnsavedChanges());
    for (const char* file : {"picture.fits", "preview.jpg", "project.json"}) EXPECT_TRUE(fs::exists(folder / file)) << file;
    EXPECT_FALSE(fs::exists(folder / "picture.fits.part"));
    const ProjectData data = ProjectStore::Load(folder);
    EXPECT_EQ(data.Name, "M31 Ha 2 h");
    EXPECT_EQ(data.Title, "M31 · Ha · 2 h");
    EXPECT_EQ(data.Steps, (std::vector<std::string>{"Opened · M31 · Ha · 2 h", "Picture: Background 0.20"}));
    EXPECT_DOUBLE_EQ(data.SkyLook.Brightness, 0.2);

    EditorViewModel second(Titled(QStringLiteral("M31 · Ha · 2 h"), false));
    ASSERT_TRUE(WaitForRender(second));
    ASSERT_TRUE(Save(second));
    EXPECT_EQ(second.ProjectName(), "M31 Ha 2 h (2)");
    EXPECT_TRUE(fs::exists(ProjectStore::Root() / "M31 Ha 2 h (2)" / "project.json"));
    // A given name wins over the suggestion for a new project.
    EditorViewModel third(Titled(QStringLiteral("M31 · Ha · 2 h"), false));
    ASSERT_TRUE(WaitForRender(third));
    ASSERT_TRUE(Save(third, QStringLiteral("  Andromeda  ")));
    EXPECT_EQ(third.ProjectName(), "Andromeda");
}

TEST(EditorProjectTest, AResaveCopiesNoInputAgainAndMergedStarsLeaveOnePictureFile) {
    const fs::path outside = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "stacks" / "L.fits";
    fs::create_directories(outside.parent_path());
    std::ofstream(outside) << std::string(2880, ' ');
    EditorViewModel vm(Titled(QStringLiteral("NGC 7000"), true, {QString::fromStdString(outside.string())}));
    ASSERT_TRUE(WaitForRender(vm));
    ASSERT_TRUE(Save(vm));
    const fs::path folder = ProjectStore::Root() / "NGC 7000";
    EXPECT_TRUE(fs::exists(folder / "starless.fits"));
    EXPECT_TRUE(fs::exists(folder / "stars.fits"));
    EXPECT_FALSE(fs::exists(folder / "picture.fits"));
    const fs::path copy = folder / "inputs" / "L.fits";
    ASSERT_TRUE(fs::exists(copy));
    EXPECT_EQ(ProjectStore::Load(folder).Inputs, std::vector<std::string>{"inputs/L.fits"});
    // Marked (same length and time), so a copy made again would show.
    const auto copied = fs::last_write_time(copy);
    std::ofstream(copy, std::ios::in | std::ios::out) << "X";
    fs::last_write_time(copy, copied);

    vm.DropStars();
    EXPECT_TRUE(vm.HasUnsavedChanges());
    ASSERT_TRUE(Save(vm, QStringLiteral("ignored for a tied project")));
    EXPECT_EQ(vm.ProjectName(), "NGC 7000");
    EXPECT_TRUE(fs::exists(folder / "picture.fits"));
    EXPECT_FALSE(fs::exists(folder / "starless.fits"));
    EXPECT_FALSE(fs::exists(folder / "stars.fits"));
    std::ifstream again(copy);
    EXPECT_EQ(again.get(), 'X') << "the input was copied again";
    const ProjectData data = ProjectStore::Load(folder);
    EXPECT_FALSE(data.HasStars);
    EXPECT_EQ(data.Inputs, std::vector<std::string>{"inputs/L.fits"});
}

TEST(EditorProjectTest, AFailedSaveReportsFalseAndKeepsTheChanges) {
    EditorViewModel vm(Titled(QStringLiteral("Blocked"), false));
    ASSERT_TRUE(WaitForRender(vm));
    ASSERT_TRUE(Save(vm));
    vm.SetBrightness(0.3);
    // The project's folder became a file: nothing can be written into it.
    const fs::path folder = ProjectStore::Root() / "Blocked";
    fs::remove_all(folder);
    std::ofstream(folder) << "not a folder";
    EXPECT_FALSE(Save(vm));
    EXPECT_TRUE(vm.StatusIsError());
    EXPECT_TRUE(vm.HasUnsavedChanges());
    EXPECT_FALSE(vm.Busy());
}

TEST(EditorProjectTest, AReopenedProjectShowsItsPastStepsAndSavesIntoItself) {
    auto project = std::make_shared<ProjectData>();
    project->Name = "Orion";
    project->Steps = {"Opened · Orion", "Picture: Background 0.20"};
    project->FrameOn = true;
    project->FrameStyle = 3;
    project->FrameTitle = "M42";
    const fs::path folder = ProjectStore::Root() / "Orion";
    EditorSource source = Titled(QStringLiteral("Orion"), false);
    source.Project = project;
    source.ProjectFolder = QString::fromStdString(folder.string());
    EditorViewModel vm(source);
    ASSERT_TRUE(WaitForRender(vm));
    EXPECT_EQ(vm.ProjectName(), "Orion");
    EXPECT_EQ(vm.SaveProjectText(), "Save project");
    EXPECT_TRUE(vm.FrameOn());
    EXPECT_EQ(vm.FrameStyleIndex(), 3);
    EXPECT_EQ(vm.FrameTitle(), "M42");
    EXPECT_FALSE(vm.HasUnsavedChanges());
    // Newest first: the opening, then the two earlier steps, which cannot be gone back to.
    ASSERT_EQ(vm.History()->rowCount(), 3);
    EXPECT_EQ(vm.History()->Items()[0].Text, "Opened the project · Orion");
    EXPECT_EQ(vm.History()->Items()[2].Text, "Opened · Orion");
    EXPECT_FALSE(vm.History()->Items()[1].Restorable);
    // They were never let go to save memory: their tip says they hold no picture.
    for (int row : {1, 2}) {
        EXPECT_DOUBLE_EQ(vm.History()->Items()[row].RowOpacity(), 0.4) << row;
        EXPECT_EQ(vm.History()->Items()[row].Tip(),
                  "Done before the project was reopened: it holds no picture to return to") << row;
    }
    EXPECT_EQ(vm.History()->Items()[0].Tip(), "The step on screen");
    EXPECT_FALSE(vm.GoTo(0));
    EXPECT_FALSE(vm.CanUndo());

    ASSERT_TRUE(Save(vm, QStringLiteral("another name")));
    const ProjectData data = ProjectStore::Load(folder);
    EXPECT_EQ(data.Name, "Orion");
    EXPECT_EQ(data.Steps, (std::vector<std::string>{"Opened · Orion", "Picture: Background 0.20",
                                                    "Opened the project · Orion"}));
    EXPECT_TRUE(data.FrameOn);
    EXPECT_EQ(data.FrameStyle, 3);
    EXPECT_EQ(data.FrameTitle, "M42");
}
