// Project cards and the opener over fixture projects.
#include <gtest/gtest.h>

#include <QMetaProperty>
#include <QSignalSpy>
#include <QTest>

#include "core/Error.h"
#include "support/ProjectFixtures.h"
#include "projects/ProjectCard.h"
#include "projects/ProjectOpener.h"
#include "projects/ProjectOpenerSource.h"
#include "StoreFixture.h"

namespace fs = std::filesystem;
using halvora::app::ProjectCard;
using halvora::app::ProjectInfo;
using halvora::app::ProjectOpener;
using halvora::app::ProjectStore;
using orvella::testsupport::FixtureProject;
using orvella::testsupport::WriteFixtureProject;

namespace {

// Checks the texts and thumbnail of project cards and what the opener returns, using project
// folders written to disk. InfoOf takes its data from the store's listing, so a card is built from
// what was read back from disk. MessageOf turns a failed read into text for comparison. The last
// test follows an opened project into the editor's source.
class CardTest : public orvella::testsupport::StoreFolders {};

// A folder that is not listed is recorded as a failure but does not stop the test, so the caller
// goes on with an empty ProjectInfo.
ProjectInfo InfoOf(const fs::path& folder) {
    for (const auto& info : ProjectStore::List())
        if (info.Folder == folder) return info;
    ADD_FAILURE() << "not listed: " << folder;
    return {};
}

// Returns the error's text, or the marker "(opened)" when nothing was thrown, so an unexpected
// success shows up as a mismatch.
std::string MessageOf(const fs::path& folder) {
    try {
        ProjectOpener::Read(folder);
    } catch (const halvora::engine::Error& e) {
        return e.what();
    }
    return "(opened)";
}

TEST_F(CardTest, SizeTexts) {
    const QLocale c = QLocale::c();
    // Megabytes are cut to whole numbers with a minimum of 1: 2621440 bytes are 2.5 MB and show as
    // "2 MB". From 1073741824 bytes the text changes to GB with one decimal, so one byte less
    // still reads "1023 MB".
    const std::pair<int64_t, const char*> table[] = {{0, "1 MB"},          {1048575, "1 MB"},
                                                     {2621440, "2 MB"},    {1073741823, "1023 MB"},
                                                     {1073741824, "1.0 GB"}, {1610612736, "1.5 GB"}};
    for (const auto& [bytes, text] : table) EXPECT_EQ(ProjectCard::Size(bytes, c), QString(text)) << bytes;
    EXPECT_EQ(ProjectCard::Size(1610612736, QLocale(QLocale::German)), QStringLiteral("1,5 GB"));
}

TEST_F(CardTest, TextsOfMosaicAndPictureProjects) {
    const fs::path mosaic = WriteFixtureProject({.Name = "Veil", .Kind = "mosaic", .HasStars = true, .Inputs = 1});
    const fs::path picture = WriteFixtureProject({.Name = "M31", .Inputs = 0});
    const fs::path stars = WriteFixtureProject({.Name = "M42", .HasStars = true, .Inputs = 2});
    ProjectCard m(InfoOf(mosaic)), p(InfoOf(picture)), s(InfoOf(stars));
    EXPECT_TRUE(m.IsMosaic());
    // This fixture has stars as well, so the mosaic kind must win over the "Starless + stars"
    // badge.
    EXPECT_EQ(m.Badge(), QStringLiteral("Mosaic"));
    EXPECT_TRUE(m.SizeText().endsWith(QStringLiteral(" · 1 panel"))) << m.SizeText().toStdString();
    EXPECT_TRUE(m.SizeText().startsWith(QStringLiteral("1 MB")));
    EXPECT_EQ(p.Badge(), QStringLiteral("Picture"));
    EXPECT_TRUE(p.SizeText().endsWith(QStringLiteral(" · 0 stacks")));
    EXPECT_EQ(s.Badge(), QStringLiteral("Starless + stars"));
    EXPECT_TRUE(s.SizeText().endsWith(QStringLiteral(" · 2 stacks")));
    EXPECT_EQ(p.Name(), QStringLiteral("M31"));
    EXPECT_EQ(p.Subtitle(), QString::fromUtf8("M31 in Hα"));
    EXPECT_EQ(p.Tip(), QString::fromUtf8("M31 in Hα\n12 × 300 s\n") + p.Folder());
    // The expected text uses the default locale, so the check holds whatever language the machine
    // is set to.
    EXPECT_EQ(p.SavedText(), QLocale().toString(QDateTime(QDate(2024, 9, 1), QTime(21, 0)),
                                                QStringLiteral("'Saved 'MMM d, yyyy HH:mm")));
}

TEST_F(CardTest, UnreadableSaveTimeAndEmptyTitles) {
    const fs::path folder = ProjectStore::Root() / "Bare";
    // A bare project with an empty title, a save time that cannot be parsed and no preview must
    // still be listed and get a card.
    WriteText(folder / "project.json", R"({"format":"orvella-project","title":"","saved":"never"})");
    ProjectCard card(InfoOf(folder));
    EXPECT_EQ(card.SavedText(), QString());
    // Empty lines are left out of the tip, so only the folder remains, with no line break before
    // it.
    EXPECT_EQ(card.Tip(), card.Folder());
    EXPECT_EQ(card.Thumbnail(), QImage());
    card.LoadThumbnailAsync().waitForFinished();  // no preview: nothing to load
    EXPECT_TRUE(card.Thumbnail().isNull());
}

TEST_F(CardTest, NineBoundPropertiesOnlyThumbnailWritable) {
    const fs::path folder = WriteFixtureProject({.Name = "M33"});
    ProjectCard card(InfoOf(folder));
    const QMetaObject* meta = card.metaObject();
    QStringList names, writable;
    // Starting at propertyOffset skips the properties inherited from QObject. The names come in
    // declaration order, so the comparison below pins that order too.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        names << QString::fromLatin1(meta->property(i).name());
        if (meta->property(i).isWritable()) writable << QString::fromLatin1(meta->property(i).name());
    }
    EXPECT_EQ(names, (QStringList{"Folder", "Name", "IsMosaic", "Badge", "Subtitle", "SavedText", "SizeText", "Tip",
                                  "Thumbnail"}));
    EXPECT_EQ(writable, QStringList{"Thumbnail"});
    EXPECT_EQ(card.property("IsMosaic").toBool(), false);

    // The spy must be connected before the load starts, or it could miss the signal.
    QSignalSpy changed(&card, &ProjectCard::ThumbnailChanged);
    auto future = card.LoadThumbnailAsync();
    // qWaitFor keeps the event loop running while it polls, for up to 5000 ms, so that work queued
    // for this thread can arrive.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !card.Thumbnail().isNull(); }, 5000));
    EXPECT_EQ(card.Thumbnail().width(), ProjectCard::kThumbnailWidth);
    EXPECT_EQ(card.Thumbnail().height(), 360);  // 64 × 48 at 480 wide
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(CardTest, OpenerReadsLayersPlateAndInputs) {
    const fs::path plain = WriteFixtureProject({.Name = "Plain", .WithWcs = true, .Inputs = 1});
    const auto o = ProjectOpener::Read(plain);
    EXPECT_EQ(o.Picture.Planes.size(), 3u);
    EXPECT_EQ(o.Picture.Width, 64);
    EXPECT_EQ(o.Picture.Height, 48);
    EXPECT_FALSE(o.Stars);
    ASSERT_TRUE(o.Plate);
    EXPECT_NEAR(o.Plate->RaDeg, 10.68, 1e-9);
    EXPECT_NEAR(o.Plate->DecDeg, 41.27, 1e-9);
    ASSERT_EQ(o.Inputs.size(), 1u);
    // Inputs come back as full paths under the project folder.
    EXPECT_EQ(o.Inputs[0], plain / "inputs" / "panel0.fits");

    const fs::path layered = WriteFixtureProject({.Name = "Layered", .HasStars = true});
    const auto l = ProjectOpener::Read(layered);
    ASSERT_TRUE(l.Stars);
    EXPECT_EQ(l.Stars->Planes.size(), 1u);
    EXPECT_FALSE(l.Plate);
    // With a separate star layer there is no picture.fits, and the picture is read from
    // starless.fits.
    EXPECT_FALSE(fs::exists(layered / "picture.fits"));

    // The order of removal matters. A missing stars.fits just leaves Stars unset, even though the
    // project says it has stars, while a missing starless.fits stops the read.
    fs::remove(layered / "stars.fits");
    EXPECT_FALSE(ProjectOpener::Read(layered).Stars);
    fs::remove(layered / "starless.fits");
    EXPECT_EQ(MessageOf(layered), "The project has no starless.fits.");
    // starless.fits is still missing here, so this message shows that project.json is checked
    // before the layers.
    WriteText(layered / "project.json", "[]");
    EXPECT_EQ(MessageOf(layered), "project.json is not a project.");
}

TEST_F(CardTest, OpenedProjectBecomesTheEditorsSource) {
    const fs::path folder = WriteFixtureProject({.Name = "Veil", .Kind = "mosaic", .HasStars = true, .Inputs = 2});
    const halvora::app::EditorSource s = halvora::app::OpenProjectForEditor(folder, QStringLiteral("/tmp/t"));
    // The editor's title is the project's longer title, not its name "Veil".
    EXPECT_EQ(s.Title, QString::fromUtf8("Veil in Hα"));
    EXPECT_EQ(s.Kind, QStringLiteral("mosaic"));
    EXPECT_EQ(s.Picture.Planes.size(), 3u);
    ASSERT_TRUE(s.Stars);
    EXPECT_EQ(s.Stars->Width, 64);
    ASSERT_TRUE(s.Inputs);
    EXPECT_EQ(s.Inputs->size(), 2);
    EXPECT_EQ(s.ProjectFolder, QString::fromStdString(folder.string()));
    ASSERT_TRUE(s.Project);
    EXPECT_TRUE(s.Project->HasStars);
    // NaN compares unequal even to itself, so an equality check could not pass here.
    EXPECT_TRUE(std::isnan(s.SkyNoiseReference));
    EXPECT_FALSE(s.Plate);
    EXPECT_EQ(s.TemporaryDirectory, QStringLiteral("/tmp/t"));
}

}  // namespace
