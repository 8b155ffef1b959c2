// Saving from the editor onto a disk that cannot take the file: a read-only disk and a full one,
// each a mount of the test's own. The status line says why in a sentence, the file that was
// there stays as it was, nothing half-written is left, the editor is not left busy, and the same
// save works once there is a place for it.
#include <gtest/gtest.h>
#include <QDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "EditorFixtures.h"
#include "app/edit/EditorViewModel.h"
#include "projects/ProjectStore.h"
#include "support/OwnMounts.h"

using namespace halvora::app;
using namespace halvora::app::testing;
namespace fs = std::filesystem;
using orvella::testsupport::MountedFolder;
using orvella::testsupport::MountKind;
using orvella::testsupport::OwnMounts;

namespace {

void Finish(QFuture<void> step) { ASSERT_TRUE(QTest::qWaitFor([&] { return step.isFinished(); }, 60000)); }

std::string Bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Nothing ends in ".part" or ".tmp" below the folder.
std::vector<std::string> HalfWritten(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".part") || name.ends_with(".tmp")) found.push_back(entry.path().string());
    }
    return found;
}

// A failure is said as a sentence of its own, never with the name of the failure's kind.
void ExpectPlainFailure(const EditorViewModel& vm, const char* start) {
    EXPECT_TRUE(vm.StatusIsError()) << vm.Status().toStdString();
    EXPECT_TRUE(vm.Status().startsWith(QString::fromUtf8(start))) << vm.Status().toStdString();
    EXPECT_EQ(vm.Status().indexOf(QStringLiteral("Exception")), -1) << vm.Status().toStdString();
    EXPECT_EQ(vm.Status().indexOf(QStringLiteral("std::")), -1) << vm.Status().toStdString();
    EXPECT_FALSE(vm.Busy());
}

// A filler that takes whatever room is left on a disk.
void Fill(const fs::path& file) {
    std::ofstream out(file, std::ios::binary);
    const std::string block(4096, 'x');
    while (out.write(block.data(), std::streamsize(block.size())) && out.flush()) {
    }
}

TEST(EditorDisk, PicturesOnAReadOnlyOrFullDiskKeepTheFileThereAndSaveOnceThereIsRoom) {
    switch (orvella::testsupport::RerunWithMounts(
        {{"read-only", MountKind::ReadOnly}, {"full", MountKind::SmallDisk, 1024 * 1024}}, [] {
            std::ofstream(MountedFolder("read-only") / "M31.tif") << "the earlier picture";
            std::ofstream(MountedFolder("read-only") / "M31.jpg") << "the earlier picture";
        })) {
        case OwnMounts::Unavailable: GTEST_SKIP() << orvella::testsupport::kNoMountNamespace;
        case OwnMounts::RanInChild: return;
        case OwnMounts::Here: break;
    }
    const fs::path readOnly = MountedFolder("read-only"), full = MountedFolder("full");
    std::ofstream(full / "M31.tif") << "the earlier picture";
    std::ofstream(full / "M31.jpg") << "the earlier picture";
    Fill(full / "filler");
    EditorViewModel vm(SourceOf(3, false, 320, 240));
    ASSERT_TRUE(WaitForRender(vm));
    for (const fs::path& folder : {readOnly, full}) {
        for (const char* name : {"M31.tif", "M31.jpg"}) {
            SCOPED_TRACE(folder.filename().string() + "/" + name);
            Finish(vm.SavePictureAsync(QString::fromStdString((folder / name).string())));
            ExpectPlainFailure(vm, "Saving failed: ");
            EXPECT_TRUE(Bytes(folder / name) == "the earlier picture") << "the earlier file changed";
            EXPECT_EQ(HalfWritten(folder), std::vector<std::string>{});
        }
        // The linear layers: none of the two files is left, the picture's own stays.
        SCOPED_TRACE(folder.filename().string() + " layers");
        Finish(vm.SaveLayersAsync(QString::fromStdString((folder / "M31-linear").string())));
        EXPECT_TRUE(vm.StatusIsError()) << vm.Status().toStdString();
        EXPECT_EQ(vm.Status().indexOf(QStringLiteral("Exception")), -1) << vm.Status().toStdString();
        EXPECT_FALSE(vm.Busy());
        EXPECT_FALSE(fs::exists(folder / "M31-linear.fits"));
        EXPECT_EQ(HalfWritten(folder), std::vector<std::string>{});
    }
    // Again, with room for it: the same picture saves over the earlier file.
    fs::remove(full / "filler");
    Finish(vm.SavePictureAsync(QString::fromStdString((full / "M31.jpg").string())));
    EXPECT_FALSE(vm.StatusIsError()) << vm.Status().toStdString();
    EXPECT_EQ(vm.Status(), QStringLiteral("Saved M31.jpg."));
    EXPECT_TRUE(Bytes(full / "M31.jpg").starts_with(std::string("\xFF\xD8\xFF", 3))) << "no JPEG";
}

TEST(EditorDisk, AProjectResavedOntoAFullDiskKeepsItsEarlierFilesWhole) {
    switch (orvella::testsupport::RerunWithMounts({{"documents", MountKind::SmallDisk, 4 * 1024 * 1024}})) {
        case OwnMounts::Unavailable: GTEST_SKIP() << orvella::testsupport::kNoMountNamespace;
        case OwnMounts::RanInChild: return;
        case OwnMounts::Here: break;
    }
    ::setenv("XDG_DOCUMENTS_DIR", MountedFolder("documents").c_str(), 1);
    const auto save = [](EditorViewModel& vm) {
        QFuture<bool> done = vm.SaveProjectAsync(std::nullopt);
        EXPECT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }, 60000));
        return done.isFinished() && done.result();
    };
    EditorSource source = SourceOf(3, true, 240, 160);
    source.Title = QStringLiteral("Sword");
    source.Inputs = std::make_shared<const QStringList>();
    EditorViewModel vm(source);
    ASSERT_TRUE(WaitForRender(vm));
    ASSERT_TRUE(save(vm)) << vm.Status().toStdString();
    const fs::path folder = ProjectStore::Root() / "Sword";
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    std::map<std::string, std::string> before;
    for (const auto& entry : fs::directory_iterator(folder)) before[entry.path().filename().string()] = Bytes(entry.path());
    ASSERT_TRUE(before.count("project.json"));

    vm.SetBrightness(0.3);
    Fill(MountedFolder("documents") / "filler");
    EXPECT_FALSE(save(vm));
    ExpectPlainFailure(vm, "");
    EXPECT_TRUE(vm.HasUnsavedChanges());
    std::map<std::string, std::string> after;
    for (const auto& entry : fs::directory_iterator(folder)) after[entry.path().filename().string()] = Bytes(entry.path());
    EXPECT_EQ(after, before) << "the project's folder changed";
    EXPECT_EQ(HalfWritten(MountedFolder("documents")), std::vector<std::string>{});

    // Again, once there is room: the change is saved into the same project.
    fs::remove(MountedFolder("documents") / "filler");
    ASSERT_TRUE(save(vm)) << vm.Status().toStdString();
    EXPECT_EQ(vm.Status(), QStringLiteral("Saved the project Sword."));
    EXPECT_FALSE(vm.HasUnsavedChanges());
    EXPECT_NE(Bytes(folder / "project.json"), before["project.json"]);
}

}  // namespace
