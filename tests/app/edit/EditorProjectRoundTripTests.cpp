// An edit saved as a project and opened again through the program's opener, as after a restart:
// every field the editor writes into the project comes back into a new editor, field by field,
// with nothing kept from the editor that saved it. (The plate solution and the base looks are
// checked in a new process by EditorProjectTests.)
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "EditorFixtures.h"
#include "app/edit/EditorViewModel.h"
#include "projects/ProjectOpenerSource.h"
#include "projects/ProjectStore.h"

using namespace halvora::app;
using namespace halvora::app::testing;
namespace fs = std::filesystem;

namespace {

bool SaveTheProject(EditorViewModel& vm, const std::optional<QString>& name = std::nullopt) {
    QFuture<bool> done = vm.SaveProjectAsync(name);
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }, 60000));
    return done.isFinished() && done.result();
}

std::string FileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A look in the project file's own form, every one of its values.
std::string LookText(const halvora::engine::edit::LayerLook& look) {
    JsonWriter w;
    ProjectStore::LookToJson(w, look);
    return w.Text();
}

// The clock's time as a local date and time of this machine, whole milliseconds.
DateTime LocalClockTime(const QDateTime& time) {
    const QDateTime local = time.toLocalTime();
    return *DateTime::FromParts(local.date().year(), local.date().month(), local.date().day(), local.time().hour(),
                                local.time().minute(), local.time().second(), int64_t(local.time().msec()) * 10000,
                                DateTime::Kind::Local, local.offsetFromUtc() / 60);
}

std::vector<QString> StepLabels(const EditorViewModel& vm) {
    std::vector<QString> labels;
    // The history lists the newest first.
    for (const auto& item : vm.History()->Items()) labels.insert(labels.begin(), item.Text);
    return labels;
}

TEST(EditorProjectRoundTrip, EveryFieldTheEditorSavesComesBackIntoANewEditor) {
    QTemporaryDir stacks;
    const fs::path first = fs::path(stacks.path().toStdString()) / "night1" / "L.fits";
    const fs::path second = fs::path(stacks.path().toStdString()) / "night2" / "L.fits";
    WriteSkyStack(first, 16, 12);
    WriteSkyStack(second, 20, 12);

    EditorSource source = SourceOf(3, true);
    source.Title = QStringLiteral("M 42 · Ha · 2 h");
    source.Detail = QStringLiteral("12 × 300 s · \"Trapezium\" é");
    source.FileStem = QStringLiteral("M42_Ha_final");
    source.Kind = QStringLiteral("mosaic");
    source.FitFullResolution = true;
    source.StarsLabel = QStringLiteral("StarNet2 (v2.1)");
    source.SkyNoiseReference = 0.004125;
    source.SkyNoiseReferencePeak = 0.6;  // near the picture's own white peak, so the reference holds
    source.Inputs = std::make_shared<const QStringList>(
        QStringList{QString::fromStdString(first.string()), QString::fromStdString(second.string())});
    TestClock clock;
    const QDateTime opened = *clock.now;
    EditorViewModel vm(source, nullptr, clock.Function());
    ASSERT_TRUE(WaitForRender(vm));
    // A change of each layer's look, each a step of the history, and the frame set up.
    vm.SetBrightness(0.31);
    vm.SelectLayer(1);
    vm.SetStarReduce(0.45);
    vm.SelectLayer(0);
    vm.SetFrameOn(true);
    vm.SetFrameStyleIndex(2);
    vm.SetFrameTitle(QStringLiteral("The Great Orion Nebula"));
    vm.SetFrameSubtitle(QStringLiteral("Hα · 12 × 300 s"));
    ASSERT_TRUE(WaitForRender(vm));
    clock.Advance(90 * 60 * 1000 + 250);
    const QDateTime savedAt = *clock.now;
    const std::vector<QString> steps = StepLabels(vm);
    ASSERT_GE(steps.size(), 3u);
    const halvora::engine::edit::LayerLook skyLook = vm.CurrentLooks()[0], starsLook = vm.CurrentLooks()[1];
    const std::vector<float> skyPlane = *vm.Pipeline().SkyLayer()->Planes()[1];
    const std::vector<float> starsPlane = *vm.Pipeline().StarsLayer()->Planes()[2];
    const double noise = vm.Pipeline().SkyNoiseReference(), peak = vm.Pipeline().SkyNoiseReferencePeak();
    ASSERT_EQ(noise, 0.004125);
    ASSERT_EQ(peak, 0.6);
    ASSERT_TRUE(SaveTheProject(vm, QStringLiteral("Orion table")));
    const fs::path folder = ProjectStore::Root() / "Orion table";

    // Opened as the Projects window opens it, into a new editor.
    const EditorSource back = OpenProjectForEditor(folder, QString());
    ASSERT_TRUE(back.Project);
    const ProjectData& data = *back.Project;
    EXPECT_EQ(data.Name, "Orion table");
    EXPECT_EQ(back.Kind, QStringLiteral("mosaic"));
    EXPECT_EQ(back.Title, source.Title);
    EXPECT_EQ(back.Detail, source.Detail);
    EXPECT_EQ(back.FileStem, source.FileStem);
    EXPECT_TRUE(back.FitFullResolution);
    EXPECT_EQ(data.Created, LocalClockTime(opened));
    EXPECT_EQ(data.Saved, LocalClockTime(savedAt));
    EXPECT_TRUE(data.HasStars);
    EXPECT_EQ(back.StarsLabel, source.StarsLabel);
    // The layers at full resolution, every value as the editor held it.
    ASSERT_EQ(back.Picture.Planes.size(), 3u);
    EXPECT_EQ(*back.Picture.Planes[1], skyPlane);
    ASSERT_TRUE(back.Stars);
    EXPECT_EQ(*back.Stars->Planes[2], starsPlane);
    // The inputs, copied into the project under names of their own.
    ASSERT_TRUE(back.Inputs);
    EXPECT_EQ(*back.Inputs, (QStringList{QString::fromStdString((folder / "inputs" / "L.fits").string()),
                                         QString::fromStdString((folder / "inputs" / "L_2.fits").string())}));
    EXPECT_EQ(FileBytes(folder / "inputs" / "L.fits"), FileBytes(first));
    EXPECT_EQ(FileBytes(folder / "inputs" / "L_2.fits"), FileBytes(second));

    EditorViewModel reopened(back, nullptr, clock.Function());
    ASSERT_TRUE(WaitForRender(reopened));
    EXPECT_EQ(reopened.ProjectName(), QStringLiteral("Orion table"));
    EXPECT_EQ(reopened.Pipeline().SkyNoiseReference(), noise);
    EXPECT_EQ(reopened.Pipeline().SkyNoiseReferencePeak(), peak);
    EXPECT_TRUE(reopened.HasStars());
    EXPECT_EQ(reopened.StarsFrom(), source.StarsLabel);
    EXPECT_FALSE(reopened.StarsFromThis());
    EXPECT_EQ(LookText(reopened.CurrentLooks()[0]), LookText(skyLook));
    EXPECT_EQ(LookText(reopened.CurrentLooks()[1]), LookText(starsLook));
    EXPECT_TRUE(reopened.FrameOn());
    EXPECT_EQ(reopened.FrameStyleIndex(), 2);
    EXPECT_EQ(reopened.FrameTitle(), QStringLiteral("The Great Orion Nebula"));
    EXPECT_EQ(reopened.FrameSubtitle(), QStringLiteral("Hα · 12 × 300 s"));
    // The saved steps, then the opening of the project.
    std::vector<QString> expected = steps;
    expected.push_back(QStringLiteral("Opened the project · M 42 · Ha · 2 h"));
    EXPECT_EQ(StepLabels(reopened), expected);
}

TEST(EditorProjectRoundTrip, StarsTakenFromThePictureItselfStaySoAfterASave) {
    // A project whose stars were taken from this picture, as star removal leaves it.
    auto project = std::make_shared<ProjectData>();
    project->Name = "Removed";
    project->HasStars = true;
    project->StarsFromThis = true;
    project->StarsFrom = "this picture";
    project->Steps = {"Opened · Removed", "Stars removed"};
    const fs::path folder = ProjectStore::Root() / "Removed";
    EditorSource source = SourceOf(1, true);
    source.StarsLabel = QStringLiteral("this picture");
    source.Project = project;
    source.ProjectFolder = QString::fromStdString(folder.string());
    EditorViewModel vm(source);
    ASSERT_TRUE(WaitForRender(vm));
    ASSERT_TRUE(vm.StarsFromThis());
    ASSERT_TRUE(SaveTheProject(vm));
    EditorViewModel reopened(OpenProjectForEditor(folder, QString()));
    ASSERT_TRUE(WaitForRender(reopened));
    EXPECT_TRUE(reopened.StarsFromThis());
    EXPECT_EQ(reopened.StarsFrom(), QStringLiteral("this picture"));
}

}  // namespace
