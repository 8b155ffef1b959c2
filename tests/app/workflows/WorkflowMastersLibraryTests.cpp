// The workflow masters window over a stacking view model with a real master library and night store: each
// row's lists (the automatic text from each night's masters, "None", the library's masters of the
// lights' filter) and what survives a refill; the search near the lights and the adds of files or
// a folder with their answers; the nights behind a row and the row refilled after them; and the
// window itself: Start with everything automatic, Escape, "Per night…" with the kinds fixed for
// all nights, and the row card's layout.
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest/QTest>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "WorkflowFixtures.h"
#include "app/viewmodels/StackingFakes.h"
#include "app/viewmodels/StackingFixtures.h"
#include "app/shell/WarningCounter.h"
#include "app/stacking/ColourPictures.h"
#include "app/workflows/WorkflowMastersOpener.h"
#include "engine/stacking/FitsWriter.h"
#include "stores/MasterLibrary.h"
#include "stores/NightMastersStore.h"
#include "stores/ScanCache.h"
#include "support/QtTestMain.h"
#include "screening/FrameRow.h"
#include "app/stacking/StackingViewModel.h"
#include "screening/Sessions.h"
#include "app/stacking/StackRunRules.h"
#include "app/stacking/StackingSession.h"

namespace orvella::test::workflows {
namespace {

using namespace halvora::app;

// A master of the 8 × 6 Ha lights (a flat of another filter when `filter` says so).
void WriteMaster(const fs::path& path, const std::string& type, const std::string& date, const std::string& exposure,
                 const std::string& filter = "Ha") {
    fs::create_directories(path.parent_path());
    std::vector<halvora::engine::stacking::FitsWriter::CardValue> cards = {{"IMAGETYP", type}, {"INSTRUME", "ASI"}, {"FILTER", filter}};
    if (!date.empty()) cards.emplace_back("DATE-OBS", date);
    if (!exposure.empty()) cards.emplace_back("EXPTIME", exposure);
    std::vector<std::vector<float>> data(1, std::vector<float>(48, 100.0f));
    halvora::engine::stacking::FitsWriter::WritePlanes(path, data, 8, 6, cards);
}

QStringList Displays(const QList<MasterOption*>& list) {
    QStringList out;
    for (const MasterOption* option : list) out << option->Display();
    return out;
}

class WorkflowMastersLibraryTest : public ::testing::Test {
protected:
    TempFolder dir;
    std::unique_ptr<ScanCache> cache;
    stacking_fakes::FakeStacking fake;
    StackingViewModel& stacking = fake.Model;
    std::vector<std::shared_ptr<SessionGroup>> nights;

    fs::path At(const std::string& name) const { return dir.Path() / name; }
    std::string Path(const std::string& name) const { return At(name).string(); }

    // Three 300 s Ha lights of one night, judged good.
    std::shared_ptr<SessionGroup> Night(const std::string& key, const std::string& night, const std::string& date) {
        auto s = std::make_shared<SessionGroup>();
        s->Key = key;
        s->Target = QStringLiteral("M 31");
        s->Filter = "Ha";
        s->Night = night;
        stacking_fixtures::AddThreeHaLights(s, dir.Path(), date);
        nights.push_back(s);
        return s;
    }

    void SetUp() override {
        cache = ScanCache::TryOpen(Path("scans.db"));
        ASSERT_TRUE(cache);
        fake.Window->Database = cache->DatabasePath();
        stacking.Session().SaveSettings = [] {};
        Night("n1", "2024-03-10", "2024-03-10T22:00:00");
        Night("n2", "2024-03-20", "2024-03-20T22:00:00");
        WriteMaster(At("masters/a/flat_0309.fits"), "Master Flat", "2024-03-09T20:00:00", "2");
        WriteMaster(At("masters/a/flat_oiii.fits"), "Master Flat", "2024-03-09T20:00:00", "2", "OIII");
        WriteMaster(At("masters/a/dark300.fits"), "Master Dark", "", "300");
        for (const auto& [name, kind] : {std::pair{"masters/a/flat_0309.fits", MasterKind::Flat},
                                         std::pair{"masters/a/flat_oiii.fits", MasterKind::Flat},
                                         std::pair{"masters/a/dark300.fits", MasterKind::Dark}})
            stacking.Library()->Remember(Path(name), kind);
    }

    // The stack row of the nights' frames, as the workflows would ask for it.
    WorkflowStackRow StackRow() const {
        WorkflowStackRow row;
        row.Role = 'H';
        row.Name = "Ha";
        row.Detail = "6 frames of 2 nights";
        for (const auto& night : nights) row.Frames.insert(row.Frames.end(), night->Frames.begin(), night->Frames.end());
        row.GoodCount = row.AllCount = int(row.Frames.size());
        row.HasNights = nights.size() > 1;
        return row;
    }
    std::unique_ptr<WorkflowMastersRow> MadeRow() {
        QList<WorkflowMastersRow*> rows = WorkflowMastersRowsOf(stacking, {StackRow()});
        return std::unique_ptr<WorkflowMastersRow>(rows.front());
    }
};

TEST_F(WorkflowMastersLibraryTest, ARowsListsComeFromEachNightsMastersAndTheLibrary) {
    auto row = MadeRow();
    // Both nights take the one dark; no bias anywhere; the OIII flat is not offered to Ha lights.
    EXPECT_EQ(Displays(row->DarksList()).mid(0, 2), (QStringList{"Automatic: dark300.fits", "None"}));
    ASSERT_EQ(row->DarksList().size(), 3);
    EXPECT_EQ(row->DarksList()[2]->Path().toStdString(), Path("masters/a/dark300.fits"));
    EXPECT_EQ(Displays(row->BiasesList()), (QStringList{"Automatic: none found", "None"}));
    ASSERT_EQ(row->FlatsList().size(), 3);
    EXPECT_EQ(row->FlatsList()[2]->Path().toStdString(), Path("masters/a/flat_0309.fits"));
    for (const MasterOption* flat : row->FlatsList()) EXPECT_FALSE(flat->Path().contains("oiii"));
    EXPECT_TRUE(row->Dark()->Automatic());
    EXPECT_FALSE(row->Chosen().has_value());

    // A third night without a dark, the second with a dark of its own: each night's own, two files.
    Night("n3", "2024-03-25", "2024-03-25T22:00:00");
    WriteMaster(At("masters/b/dark300b.fits"), "Master Dark", "", "300");
    stacking.Library()->Remember(Path("masters/b/dark300b.fits"), MasterKind::Dark);
    // Alike darks go by their last use, counted in seconds: the first dark is the one used last,
    // whether or not a second has passed since the second dark came into the library.
    stacking.Library()->Touch(Path("masters/a/dark300.fits"));
    stacking.NightMasters()->Set("n2", MasterKind::Dark, Path("masters/b/dark300b.fits"));
    stacking.NightMasters()->Set("n3", MasterKind::Dark, std::string());
    row = MadeRow();
    EXPECT_EQ(row->DarksList()[0]->Display(), "Automatic: each night's own (2 files)");

    // A chosen file stays chosen through a refill; once the library forgets it, automatic again.
    row->SetDark(row->DarksList()[3]);
    const QString chosen = row->Dark()->Path();
    FillWorkflowMasters(stacking, *row);
    EXPECT_EQ(row->Dark()->Path(), chosen);
    EXPECT_FALSE(row->Dark()->Automatic());
    row->SetFlat(row->FlatsList()[1]);  // "None" has no path and stays "None"
    FillWorkflowMasters(stacking, *row);
    EXPECT_EQ(row->Flat()->Display(), "None");
    stacking.Library()->Forget(chosen.toStdString());
    FillWorkflowMasters(stacking, *row);
    EXPECT_TRUE(row->Dark()->Automatic());

    // A row without frames keeps what it has.
    WorkflowMastersRow bare({QStringLiteral("R"), QStringLiteral("no frames"), 'R'});
    FillWorkflowMasters(stacking, bare);
    EXPECT_TRUE(bare.DarksList().isEmpty());
}

TEST_F(WorkflowMastersLibraryTest, AddsAnswerWithTheirOutcomeAndSelectPickedFiles) {
    auto row = MadeRow();
    QList<WorkflowMastersRow*> rows{row.get()};
    WriteMaster(At("picked/dark300c.fits"), "Master Dark", "", "300");
    WriteMaster(At("picked/bias.fits"), "Master Bias", "", "");
    WriteMaster(At("picked/light.fits"), "Light", "2024-03-10T22:00:00", "300");
    WriteMaster(At("folder/sub/flat_0319.fits"), "Master Flat", "2024-03-19T20:00:00", "2");
    fs::create_directories(At("empty"));

    struct Case {
        const char* Name;
        QString Folder;
        QStringList Files;
        QString Answer;
    };
    const Case cases[] = {
        {"two picked files", {}, {QString::fromStdString(Path("picked/dark300c.fits")), QString::fromStdString(Path("picked/bias.fits"))},
         "Added 2 masters: 1 dark, 0 flat, 0 dark flat, 1 bias."},
        {"a light frame", {}, {QString::fromStdString(Path("picked/light.fits"))},
         "None of these files is a master dark, flat, dark flat or bias."},
        {"an empty folder", QString::fromStdString(Path("empty")), {},
         QStringLiteral("No master calibration frames found in %1 (0 files looked at).").arg(QString::fromStdString(Path("empty")))},
        {"a folder of masters", QString::fromStdString(Path("folder")), {}, "Added 1 master: 0 dark, 1 flat, 0 dark flat, 0 bias."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QFuture<QString> answer = AddWorkflowMastersAsync(stacking, rows, c.Folder, c.Files);
        ASSERT_TRUE(Finish(answer, 20000));
        EXPECT_EQ(answer.result(), c.Answer);
    }
    // The picked files are selected where the row offers them; the folder's flat is only offered.
    EXPECT_EQ(row->Dark()->Path().toStdString(), Path("picked/dark300c.fits"));
    EXPECT_EQ(row->Bias()->Path().toStdString(), Path("picked/bias.fits"));
    EXPECT_TRUE(row->Flat()->Automatic());
    EXPECT_TRUE(Displays(row->FlatsList()).join('|').contains("flat_0319"));

    // Without a scan store there is no library to add to.
    stacking_fakes::FakeStacking bare;
    QFuture<QString> none = AddWorkflowMastersAsync(bare.Model, rows, {}, {QString::fromStdString(Path("picked/bias.fits"))});
    ASSERT_TRUE(Finish(none));
    EXPECT_EQ(none.result(), "The scan store is not available.");
}

TEST_F(WorkflowMastersLibraryTest, TheSearchNearTheLightsCountsNewMastersAndRefillsTheRows) {
    auto row = MadeRow();
    QList<WorkflowMastersRow*> rows{row.get()};
    // Nothing new near the lights: an empty answer.
    QFuture<QString> nothing = FindWorkflowMastersNearAsync(stacking, rows);
    ASSERT_TRUE(Finish(nothing, 20000));
    EXPECT_EQ(nothing.result(), "");
    // A folder of masters beside the lights' folders: found, and the row offers its bias.
    WriteMaster(At("lights/masters/bias_gain100.fits"), "Master Bias", "", "");
    WriteMaster(At("lights/masters/dark300_near.fits"), "Master Dark", "", "300");
    stacking.Session().Searched = std::make_shared<SearchedFolders>();
    QFuture<QString> found = FindWorkflowMastersNearAsync(stacking, rows);
    ASSERT_TRUE(Finish(found, 20000));
    EXPECT_EQ(found.result(), "Found 2 masters near the lights.");
    EXPECT_EQ(row->BiasesList().size(), 3);
}

TEST_F(WorkflowMastersLibraryTest, TheNightsBehindARowStoreTheirChoicesAndTheRowFollows) {
    auto row = MadeRow();
    QObject owner;
    const QList<NightMastersRow*> rows = WorkflowNightRows(stacking, *row, &owner);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->Label(), "10 Mar 2024");
    EXPECT_EQ(rows[1]->Label(), "20 Mar 2024");
    EXPECT_EQ(rows[0]->Detail(), "3 frames");
    EXPECT_FALSE(rows[0]->CanCopyPrevious());
    EXPECT_TRUE(rows[1]->CanCopyPrevious());
    EXPECT_TRUE(rows[1]->CanFind());
    EXPECT_EQ(rows[0]->Dark()->Display(), "Automatic: dark300.fits");

    // The second night takes no dark: stored for that night only, and the row's automatic entry
    // now tells of each night's own.
    rows[1]->SetDark(rows[1]->DarksList()[1]);
    EXPECT_EQ(stacking.NightMasters()->Get("n2", MasterKind::Dark), std::string());
    EXPECT_FALSE(stacking.NightMasters()->Get("n1", MasterKind::Dark).has_value());
    EXPECT_EQ(rows[1]->Dark()->Display(), "None");
    FillWorkflowMasters(stacking, *row);
    EXPECT_EQ(row->DarksList()[0]->Display(), "Automatic: each night's own (1 files)");

    // "↑ Same" gives the second night the first one's masters and marks it done.
    rows[1]->copyPrevious();
    EXPECT_FALSE(stacking.NightMasters()->Get("n2", MasterKind::Dark).value_or("x").empty());
    EXPECT_EQ(rows[1]->NoteText(), "same as 10 Mar 2024");
    EXPECT_TRUE(rows[1]->IsDone());

    // "Find…" in a folder with the second night's flat: stored for it, reported in its note.
    WriteMaster(At("night2/flat_0319.fits"), "Master Flat", "2024-03-19T20:00:00", "2");
    rows[1]->findIn(QString::fromStdString(Path("night2")));
    EXPECT_TRUE(rows[1]->IsFinding());
    ASSERT_TRUE(WaitFor([&] { return !rows[1]->IsFinding(); }, 20000));
    EXPECT_EQ(rows[1]->NoteText(), "flat from night2");
    EXPECT_EQ(stacking.NightMasters()->Get("n2", MasterKind::Flat), Path("night2/flat_0319.fits"));
    rows[0]->findIn(QString::fromStdString(Path("missing")));
    ASSERT_TRUE(WaitFor([&] { return !rows[0]->IsFinding(); }, 20000));
    EXPECT_TRUE(rows[0]->NoteText() == "no masters in missing" || rows[0]->NoteText().startsWith("could not read the folder: "))
        << rows[0]->NoteText().toStdString();

    // A row without frames has no nights.
    WorkflowMastersRow bare({QStringLiteral("R"), QStringLiteral("no frames"), 'R'});
    EXPECT_TRUE(WorkflowNightRows(stacking, bare, &owner).isEmpty());
}

class MastersWindowTest : public WorkflowMastersLibraryTest {
protected:
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    std::vector<std::vector<FilterTypeChoice>> remembered;  // what each Start handed the window

    void Open(double scale = 1.0, const QRect& over = QRect()) {
        engine.addImportPath(QStringLiteral("qrc:/"));
        QString error;
        window.reset(
            qobject_cast<QQuickWindow*>(MakeWorkflowMastersWindow(
            engine, &stacking, {StackRow()},
            [this](const std::vector<FilterTypeChoice>& choices) { remembered.push_back(choices); }, scale, &error, over)));
        ASSERT_TRUE(window) << error.toStdString();
        // Modal from its first showing.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        EXPECT_EQ(window->modality(), Qt::ApplicationModal);
    }
    QObject* Named(const char* name) const { return testsupport::FindByName(window->contentItem(), name); }
    WorkflowMastersModel* Model() const { return window->property("model").value<WorkflowMastersModel*>(); }
    WorkflowMastersRow* Row() const { return Model()->Rows().front(); }
    bool Click(const char* name) const { return QMetaObject::invokeMethod(Named(name), "clicked"); }
};

TEST_F(MastersWindowTest, OpensCentredOnItsOwner) {
    const QRect owner(100, 50, 1440, 900);
    Open(1.0, owner);
    EXPECT_NEAR(window->geometry().center().x(), owner.center().x(), 1);
    EXPECT_NEAR(window->geometry().center().y(), owner.center().y(), 1);
}

TEST_F(MastersWindowTest, StartWithEverythingAutomaticGivesAnEmptyMapAndEscapeGivesNone) {
    WarningCounter warnings;
    Open();
    // The search near the lights ran as the window opened and found nothing new.
    ASSERT_TRUE(WaitFor([&] { return Named("Note")->property("text").toString().isEmpty(); }, 20000));
    ASSERT_TRUE(Click("Start"));
    ASSERT_TRUE(WaitFor([&] { return !window->isVisible(); }));
    const QVariant map = window->property("masters");
    ASSERT_TRUE(map.isValid());
    EXPECT_TRUE(map.value<MastersByRole>().empty());
    // Start remembered the one row's frame set and filter type.
    ASSERT_EQ(remembered.size(), 1u);
    ASSERT_EQ(remembered.front().size(), 1u);

    Open();
    window->requestActivate();
    QTest::keyClick(window.get(), Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([&] { return !window->isVisible(); }));
    EXPECT_FALSE(window->property("masters").isValid());
    EXPECT_EQ(remembered.size(), 1u);  // Escape remembers nothing
    EXPECT_EQ(WarningCounter::Count(), 0);
}

TEST_F(MastersWindowTest, PerNightOpensTheNightsWithTheKindsFixedForAllNights) {
    WarningCounter warnings;
    Open();
    WorkflowMastersRow* row = Row();
    row->SetFlat(row->FlatsList()[2]);  // a library master
    row->SetDark(row->DarksList()[1]);  // "None"
    QSignalSpy opened(window.get(), SIGNAL(perNightOpened(QVariant)));
    ASSERT_TRUE(opened.isValid());
    ASSERT_TRUE(Click("PerNightButton"));
    ASSERT_EQ(opened.count(), 1);
    QVariant sent = opened.front().front();
    if (sent.metaType() == QMetaType::fromType<QVariant>()) sent = sent.value<QVariant>();
    auto* nights = qobject_cast<QQuickWindow*>(sent.value<QObject*>());
    ASSERT_TRUE(nights);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(nights));
    EXPECT_EQ(nights->transientParent(), window.get());
    EXPECT_EQ(nights->property("fixedKinds").toStringList(), (QStringList{"flat", "dark"}));
    QObject* heading = testsupport::FindByName(nights->contentItem(), QStringLiteral("Heading"));
    ASSERT_TRUE(heading);
    EXPECT_EQ(heading->property("text").toString(), "Ha: masters per night");
    QObject* fixed = testsupport::FindByName(nights->contentItem(), QStringLiteral("FixedNote"));
    ASSERT_TRUE(fixed);
    EXPECT_TRUE(fixed->property("text").toString().startsWith("The filter's flat and dark are set to one file for all nights"));
    const QVariantList shown = nights->property("nights").toList();
    ASSERT_EQ(shown.size(), 2);
    // Drawn in the program's dark theme like its owner: the lists are no light boxes.
    auto* flat = qobject_cast<QQuickItem*>(testsupport::FindByName(nights->contentItem(), QStringLiteral("NightFlat")));
    ASSERT_TRUE(flat);
    const QImage drawn = nights->grabWindow();
    const QRectF box = flat->mapRectToScene(QRectF(0, 0, flat->width(), flat->height()));
    double lightness = 0;
    int samples = 0;
    for (int y = int(box.top()) + 2; y < int(box.bottom()) - 2; ++y)
        for (int x = int(box.left()) + 2; x < int(box.right()) - 2; ++x, ++samples)
            lightness += drawn.pixelColor(x, y).lightness();
    ASSERT_GT(samples, 0);
    EXPECT_LT(lightness / samples, 90);

    // A night's pick is kept for that night; closing refills the row, whose dark stays "None".
    auto* second = qobject_cast<NightMastersRow*>(shown[1].value<QObject*>());
    ASSERT_TRUE(second);
    second->SetBias(second->BiasesList()[1]);
    EXPECT_EQ(stacking.NightMasters()->Get("n2", MasterKind::Bias), std::string());
    QPointer<NightMastersRow> gone(second);
    nights->close();
    ASSERT_TRUE(WaitFor([&] { return !gone; }));
    EXPECT_EQ(row->BiasesList()[0]->Display(), "Automatic: none found");
    EXPECT_EQ(row->Dark()->Display(), "None");
    EXPECT_EQ(row->Flat()->Path().toStdString(), Path("masters/a/flat_0309.fits"));
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// The nights' window opened a second time shows each night's picks of the first time, and the row
// behind it keeps its own choice through both.
TEST_F(MastersWindowTest, ThePerNightWindowOpenedAgainShowsTheNightsPicks) {
    WarningCounter warnings;
    Open();
    WorkflowMastersRow* row = Row();
    row->SetDark(row->DarksList()[1]);  // "None"
    auto openNights = [&]() -> QQuickWindow* {
        QSignalSpy opened(window.get(), SIGNAL(perNightOpened(QVariant)));
        EXPECT_TRUE(Click("PerNightButton"));
        if (opened.count() != 1) return nullptr;
        QVariant sent = opened.front().front();
        if (sent.metaType() == QMetaType::fromType<QVariant>()) sent = sent.value<QVariant>();
        auto* nights = qobject_cast<QQuickWindow*>(sent.value<QObject*>());
        EXPECT_TRUE(nights && QTest::qWaitForWindowExposed(nights));
        return nights;
    };
    auto nightRow = [](QQuickWindow* nights, int i) -> NightMastersRow* {
        const QVariantList shown = nights->property("nights").toList();
        return i < shown.size() ? qobject_cast<NightMastersRow*>(shown[i].value<QObject*>()) : nullptr;
    };
    auto closeNights = [&](QQuickWindow* nights) {
        QPointer<QQuickWindow> gone(nights);
        nights->close();
        return WaitFor([&] { return !gone || !gone->isVisible(); });
    };

    QQuickWindow* first = openNights();
    ASSERT_TRUE(first);
    NightMastersRow* second = nightRow(first, 1);
    ASSERT_TRUE(second);
    const QString noBias = second->BiasesList()[1]->Display();
    const QString firstNightBias = nightRow(first, 0)->Bias()->Display();
    second->SetBias(second->BiasesList()[1]);
    ASSERT_EQ(second->Bias()->Display(), noBias);
    ASSERT_TRUE(closeNights(first));

    for (int time = 2; time <= 3; ++time) {
        SCOPED_TRACE(time);
        QQuickWindow* again = openNights();
        ASSERT_TRUE(again);
        ASSERT_EQ(again->property("nights").toList().size(), 2);
        EXPECT_EQ(nightRow(again, 1)->Bias()->Display(), noBias);
        EXPECT_EQ(nightRow(again, 0)->Bias()->Display(), firstNightBias);
        EXPECT_EQ(stacking.NightMasters()->Get("n2", MasterKind::Bias), std::string());
        EXPECT_FALSE(stacking.NightMasters()->Get("n1", MasterKind::Bias).has_value());
        ASSERT_TRUE(closeNights(again));
        EXPECT_EQ(row->Dark()->Display(), "None");
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

TEST_F(MastersWindowTest, TheRowIsABorderedCardWithItsLabelsInA64WideColumn) {
    WarningCounter warnings;
    Open(1.25);
    auto* card = qobject_cast<QQuickItem*>(Named("MastersRow"));
    ASSERT_TRUE(card);
    EXPECT_EQ(card->property("radius").toDouble(), 8.0);
    EXPECT_EQ(card->property("border").value<QObject*>()->property("width").toDouble(), 1.0);
    auto* dark = qobject_cast<QQuickItem*>(Named("MasterDark"));
    auto* bias = qobject_cast<QQuickItem*>(Named("MasterBias"));
    ASSERT_TRUE(dark && bias);
    EXPECT_EQ(dark->x(), 64.0);
    // The four masters stand one under another, stretched to the card less its padding.
    EXPECT_GT(bias->mapToItem(card, QPointF()).y(), dark->mapToItem(card, QPointF()).y() + dark->height());
    EXPECT_NEAR(dark->mapToItem(card, QPointF(dark->width(), 0)).x(), card->width() - 14, 1.0);
    // The window's content is laid out 25 % larger.
    EXPECT_EQ(Named("Scaler")->property("scale").toDouble(), 1.25);
    // One row has frames of a single set: no frame choice, no colour camera filter choice.
    EXPECT_FALSE(qobject_cast<QQuickItem*>(Named("FramesChoice"))->isVisible());
    EXPECT_FALSE(qobject_cast<QQuickItem*>(Named("FilterChoice"))->isVisible());
    EXPECT_TRUE(qobject_cast<QQuickItem*>(Named("PerNightButton"))->isVisible());
    // Not blank: the card's border and the bottom bar differ from the background.
    const QImage grab = window->grabWindow();
    ASSERT_FALSE(grab.isNull());
    const QPointF corner = card->mapToScene(QPointF(card->width() / 2, 0.5));
    EXPECT_NE(grab.pixelColor(int(corner.x() * 1), int(corner.y())), grab.pixelColor(2, 2));
    window->close();
    EXPECT_EQ(WarningCounter::Count(), 0);
}

}  // namespace
}  // namespace orvella::test::workflows
