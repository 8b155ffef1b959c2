// The masters choice: the records a row makes from its picks (automatic, "None", a file), their
// value equality, the roles a colour camera's row takes, the map Start makes and its refusal when
// two rows of one role disagree, the frame warning and the night rows' flags; and the rows shown
// in QML without a warning, the first night's "↑ Same" disabled.
#include <QFont>
#include <QPointer>
#include <QPromise>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest/QTest>

#include <unordered_set>

#include "WorkflowFixtures.h"
#include "app/workflows/WorkflowMasters.h"
#include "app/shell/WarningCounter.h"
#include "support/QtTestMain.h"

namespace orvella::test::workflows {
namespace {

using namespace halvora::app;

// A row with the automatic entry, "None" and two files in each list.
WorkflowMastersRow* RowOf(WorkflowMastersRow::Facts facts, QObject* parent = nullptr) {
    auto* row = new WorkflowMastersRow(std::move(facts), parent);
    const auto list = [row](const QString& kind) {
        return QList<MasterOption*>{MasterOption::AutomaticEntry(QStringLiteral("best ") + kind, row),
                                    MasterOption::None(row),
                                    MasterOption::File("/masters/" + kind + "_a.fits", kind + " A", kind + "A", row),
                                    MasterOption::File("/masters/" + kind + "_b.fits", kind + " B", QString(), row)};
    };
    row->SetDarks(list("dark"));
    row->SetFlats(list("flat"));
    row->SetDarkFlats(list("darkflat"));
    row->SetBiases(list("bias"));
    return row;
}

QString TextOfItem(QQuickWindow* window, const char* name) {
    QObject* item = testsupport::FindByName(window->contentItem(), name);
    return item ? item->property("text").toString() : QStringLiteral("<missing>");
}

MasterOption* Entry(const QVariantList& list, int index) { return qobject_cast<MasterOption*>(list[index].value<QObject*>()); }

WorkflowMastersRow::Facts Mono(const char* name, char role, int good = 20, int all = 20) {
    return {QString::fromLatin1(name), QStringLiteral("2 nights"), role, false, true, good, all};
}

TEST(ChosenMasters, ARowMakesItsRecordFromItsPicks) {
    std::unique_ptr<WorkflowMastersRow> row(RowOf(Mono("Ha", 'H')));
    // All automatic: no record.
    EXPECT_FALSE(row->Chosen().has_value());
    // "None" for the flat: a master with no path, the rest automatic.
    row->SetFlat(Entry(row->Flats(), 1));
    ASSERT_TRUE(row->Chosen().has_value());
    EXPECT_EQ(*row->Chosen(), (ChosenMasters{std::nullopt, ChosenMaster{std::nullopt}, std::nullopt, std::nullopt}));
    // A dark file alone sets only Dark.
    row->SetFlat(Entry(row->Flats(), 0));
    row->SetDark(Entry(row->Darks(), 2));
    const ChosenMasters darkOnly{ChosenMaster{"/masters/dark_a.fits"}, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(*row->Chosen(), darkOnly);
    // Bias and dark flat land in their own fields.
    row->SetBias(Entry(row->Biases(), 3));
    row->SetDarkFlat(Entry(row->DarkFlats(), 1));
    const ChosenMasters four{ChosenMaster{"/masters/dark_a.fits"}, std::nullopt, ChosenMaster{"/masters/bias_b.fits"},
                             ChosenMaster{std::nullopt}};
    EXPECT_EQ(*row->Chosen(), four);
}

TEST(ChosenMasters, RecordsAreEqualByValue) {
    EXPECT_EQ(ChosenMaster{}, ChosenMaster{});
    EXPECT_EQ(ChosenMaster{"/a.fits"}, ChosenMaster{"/a.fits"});
    EXPECT_NE(ChosenMaster{"/a.fits"}, ChosenMaster{"/A.fits"});  // case counts
    EXPECT_NE(ChosenMaster{}, ChosenMaster{""});                  // no path is not an empty path
    const ChosenMasters a{ChosenMaster{"/d.fits"}, ChosenMaster{}, std::nullopt, std::nullopt};
    const ChosenMasters b{ChosenMaster{"/d.fits"}, ChosenMaster{}, std::nullopt, std::nullopt};
    const ChosenMasters c{ChosenMaster{"/d.fits"}, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(std::hash<ChosenMasters>{}(a), std::hash<ChosenMasters>{}(b));
    std::unordered_set<ChosenMasters> set{a, b, c};
    EXPECT_EQ(set.size(), 2u);
    // Two rows picking the same entries make equal records.
    std::unique_ptr<WorkflowMastersRow> one(RowOf(Mono("R", 'R'))), two(RowOf(Mono("G", 'G')));
    one->SetDark(Entry(one->Darks(), 2));
    two->SetDark(Entry(two->Darks(), 2));
    EXPECT_EQ(one->Chosen(), two->Chosen());
}

TEST(ChosenMasters, AColourCameraRowTakesTheRoleOfItsFilterType) {
    std::unique_ptr<WorkflowMastersRow> row(
        RowOf({QStringLiteral("Colour camera"), QString(), 'L', true, false, 30, 30}));
    const char roles[] = {'C', 'D', 'E'};
    for (int type = 0; type < 3; ++type) {
        row->SetTypeIndex(type);
        EXPECT_EQ(row->EffectiveRole(), roles[type]);
    }
    row->SetTypeIndex(7);
    EXPECT_EQ(row->TypeIndex(), 2);
    row->SetTypeIndex(-1);
    EXPECT_EQ(row->TypeIndex(), 0);
    EXPECT_EQ(WorkflowMastersRow::TypeNames().size(), 3);
    std::unique_ptr<WorkflowMastersRow> mono(RowOf(Mono("OIII", 'O')));
    mono->SetTypeIndex(1);
    EXPECT_EQ(mono->EffectiveRole(), 'O');
}

TEST(ChosenMasters, StartMakesTheMapAndRefusesRowsOfOneRoleThatDisagree) {
    std::vector<std::vector<int>> remembered;
    auto* ha = RowOf(Mono("Ha", 'H'));
    auto* oiii = RowOf(Mono("OIII", 'O'));
    auto* auto_ = RowOf(Mono("R", 'R'));
    WorkflowMastersModel model({ha, oiii, auto_}, [&](const std::vector<int>& types) { remembered.push_back(types); });
    ha->SetFlat(Entry(ha->Flats(), 1));
    oiii->SetDark(Entry(oiii->Darks(), 3));
    ASSERT_TRUE(model.start());
    ASSERT_TRUE(model.Result().has_value());
    const MastersByRole& map = *model.Result();
    EXPECT_EQ(map.size(), 2u);  // the automatic row gives no entry
    EXPECT_EQ(map.at('H'), (ChosenMasters{std::nullopt, ChosenMaster{}, std::nullopt, std::nullopt}));
    EXPECT_EQ(map.at('O').Dark, ChosenMaster{"/masters/dark_b.fits"});
    EXPECT_EQ(remembered.size(), 1u);
    EXPECT_TRUE(model.Error().isEmpty());

    // Two colour-camera rows both broadband: the same choice is one entry, different ones refuse.
    auto* first = RowOf({QStringLiteral("Night 1 colour"), QString(), 'L', true, false, 30, 30});
    auto* second = RowOf({QStringLiteral("Night 2 colour"), QString(), 'L', true, false, 30, 30});
    WorkflowMastersModel colour({first, second}, {});
    first->SetDark(Entry(first->Darks(), 2));
    second->SetDark(Entry(second->Darks(), 2));
    ASSERT_TRUE(colour.start());
    EXPECT_EQ(colour.Result()->size(), 1u);
    second->SetDark(Entry(second->Darks(), 3));
    QSignalSpy error(&colour, &WorkflowMastersModel::ErrorChanged);
    EXPECT_FALSE(colour.start());
    EXPECT_EQ(error.count(), 1);
    EXPECT_TRUE(colour.Error().contains("\"Night 1 colour\"")) << colour.Error().toStdString();
    EXPECT_TRUE(colour.Error().contains("\"Night 2 colour\""));
    // One automatic, one chosen: also two different choices for one stack kind.
    second->SetDark(Entry(second->Darks(), 0));
    EXPECT_FALSE(colour.start());
    // Different types make different roles: no conflict.
    second->SetTypeIndex(1);
    ASSERT_TRUE(colour.start());
    EXPECT_TRUE(colour.Error().isEmpty());
    EXPECT_EQ(colour.Result()->count('C'), 1u);
    EXPECT_EQ(colour.Result()->count('D'), 0u);
}

// The search near the lights and the adds, each answered by a promise the test keeps.
struct LibraryStandIn {
    std::shared_ptr<QPromise<QString>> Search, Add;
    std::vector<std::pair<QString, QStringList>> Adds;
    WorkflowMastersModel::Library Hooks() {
        return {[this] {
                    Search = std::make_shared<QPromise<QString>>();
                    Search->start();
                    return Search->future();
                },
                [this](const QString& folder, const QStringList& files) {
                    Adds.push_back({folder, files});
                    Add = std::make_shared<QPromise<QString>>();
                    Add->start();
                    return Add->future();
                },
                {},
                {}};
    }
    static void Answer(QPromise<QString>& promise, const QString& line) {
        promise.addResult(line);
        promise.finish();
        QCoreApplication::processEvents();
    }
};

TEST(ChosenMasters, TheSearchOnOpeningYieldsToAnAddAndOneAddRunsAtATime) {
    LibraryStandIn library;
    WorkflowMastersModel model({RowOf(Mono("Ha", 'H'))}, {});
    model.SetLibrary(library.Hooks());
    model.opened();
    EXPECT_EQ(model.Note(), QStringLiteral("Looking for masters near the lights…"));

    // An add while the search runs: the buttons are off until it answers; a second add is ignored.
    model.findInFolder(QUrl::fromLocalFile(QStringLiteral("/masters")));
    EXPECT_FALSE(model.CanAdd());
    EXPECT_EQ(model.Note(), QStringLiteral("Looking for masters in /masters…"));
    model.addFiles({QUrl::fromLocalFile(QStringLiteral("/masters/dark.fits"))});
    ASSERT_EQ(library.Adds.size(), 1u);
    EXPECT_EQ(library.Adds[0].first, QStringLiteral("/masters"));
    LibraryStandIn::Answer(*library.Add, QStringLiteral("Added 2 masters."));
    EXPECT_TRUE(model.CanAdd());
    EXPECT_EQ(model.Note(), QStringLiteral("Added 2 masters."));
    // The search's late line does not hide the add's.
    LibraryStandIn::Answer(*library.Search, QStringLiteral("Found 3 masters near the lights."));
    EXPECT_EQ(model.Note(), QStringLiteral("Added 2 masters."));

    // Picks without a local path change nothing; files are read as files.
    model.addFiles({QUrl(QStringLiteral("https://example.org/dark.fits"))});
    EXPECT_EQ(library.Adds.size(), 1u);
    EXPECT_TRUE(model.CanAdd());
    model.addFiles({QUrl(QStringLiteral("https://example.org/x.fits")), QUrl::fromLocalFile(QStringLiteral("/m/flat.fits"))});
    ASSERT_EQ(library.Adds.size(), 2u);
    EXPECT_EQ(library.Adds[1], (std::pair<QString, QStringList>{QString(), {QStringLiteral("/m/flat.fits")}}));
    EXPECT_EQ(model.Note(), QStringLiteral("Reading the files…"));
    // A failed add is told in the note, and the buttons come back.
    library.Add->setException(std::make_exception_ptr(std::runtime_error("The master library is not available.")));
    library.Add->finish();
    QCoreApplication::processEvents();
    EXPECT_TRUE(model.CanAdd());
    EXPECT_EQ(model.Note(), QStringLiteral("The master library is not available."));
}

TEST(ChosenMasters, ASearchFindingNothingEmptiesTheNoteAndAnswersAfterClosingChangeNothing) {
    LibraryStandIn library;
    WorkflowMastersModel model({RowOf(Mono("Ha", 'H'))}, {});
    model.SetLibrary(library.Hooks());
    model.opened();
    LibraryStandIn::Answer(*library.Search, QString());
    EXPECT_EQ(model.Note(), QString());

    model.opened();
    library.Search->setException(std::make_exception_ptr(std::runtime_error("The folder cannot be read.")));
    library.Search->finish();
    QCoreApplication::processEvents();
    EXPECT_EQ(model.Note(), QStringLiteral("The folder cannot be read."));

    model.addFiles({QUrl::fromLocalFile(QStringLiteral("/m/bias.fits"))});
    model.closed();
    LibraryStandIn::Answer(*library.Add, QStringLiteral("Added 1 master."));
    EXPECT_EQ(model.Note(), QStringLiteral("Reading the files…"));

    // Without a library (no main window) opening looks for nothing.
    WorkflowMastersModel bare({RowOf(Mono("Ha", 'H'))}, {});
    bare.opened();
    EXPECT_EQ(bare.Note(), QString());
}

TEST(ChosenMasters, TheIntroCountsTheFiltersAndAsksAColourCameraForItsFilter) {
    WorkflowMastersModel one({RowOf(Mono("Ha", 'H'))}, {});
    EXPECT_EQ(one.Intro(), "The workflows start by stacking this filter. Choose the masters to calibrate them with. "
                           "Automatic takes the recommended ones (for several nights, each night's own).");
    WorkflowMastersModel two({RowOf(Mono("Ha", 'H')), RowOf({QStringLiteral("Colour"), QString(), 'L', true, false, 30, 30})},
                             {});
    EXPECT_TRUE(two.Intro().startsWith("The workflows start by stacking these filters. "));
    EXPECT_TRUE(two.Intro().endsWith(" For a color camera, say what its filter is when the frames do not name it: a "
                                     "dual-band filter's stack is split into Ha (or SII) and OIII."));
}

TEST(ChosenMasters, PerNightPassesTheKindsSetForEveryNightFlatFirst) {
    std::unique_ptr<WorkflowMastersRow> row(RowOf(Mono("Ha", 'H')));
    EXPECT_TRUE(WorkflowMastersModel::PerNightKinds(*row).isEmpty());  // all automatic
    row->SetFlat(Entry(row->Flats(), 2));  // a master
    row->SetDark(Entry(row->Darks(), 1));  // "None"
    EXPECT_EQ(WorkflowMastersModel::PerNightKinds(*row), (QStringList{"flat", "dark"}));
    row->SetBias(Entry(row->Biases(), 3));
    EXPECT_EQ(WorkflowMastersModel::PerNightKinds(*row), (QStringList{"flat", "dark", "bias"}));
}

// "Per night…" without a library, or after the window closed, shows nothing; the rows it gets are
// let go when the nights' window closes, and the row is refilled then. A night's "Find…" hands on
// only a folder with a local path.
TEST(ChosenMasters, TheNightsOfARowComeFromTheLibraryAndGoWhenTheirWindowCloses) {
    auto* row = RowOf(Mono("Ha", 'H'));
    WorkflowMastersModel model({row}, {});
    EXPECT_TRUE(model.nightRows(row).isEmpty());
    int refilled = 0;
    WorkflowMastersModel::Library library;
    library.Nights = [](WorkflowMastersRow&, QObject* parent) {
        return QList<NightMastersRow*>{new NightMastersRow("n1", "10 Mar 2024", "3 frames", parent),
                                       new NightMastersRow("n2", "12 Mar 2024", "3 frames", parent)};
    };
    library.Refill = [&](WorkflowMastersRow& refilledRow) { refilled += &refilledRow == row; };
    model.SetLibrary(library);
    const QVariantList nights = model.nightRows(row);
    ASSERT_EQ(nights.size(), 2);
    QPointer<QObject> first(nights.front().value<QObject*>());
    auto* night = qobject_cast<NightMastersRow*>(nights.back().value<QObject*>());
    QStringList asked;
    night->SetFindIn([&](const QString& folder) { asked << folder; });
    model.findNightIn(night, QUrl(QStringLiteral("https://example.org/masters")));
    model.findNightIn(night, QUrl::fromLocalFile(QStringLiteral("/data/masters")));
    EXPECT_EQ(asked, QStringList{"/data/masters"});
    model.nightsClosed(row, nights);
    EXPECT_EQ(refilled, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);
    model.closed();
    EXPECT_TRUE(model.nightRows(row).isEmpty());
    model.nightsClosed(row, {});
    EXPECT_EQ(refilled, 1);
}

TEST(ChosenMasters, StartWithEveryChoiceAutomaticGivesAnEmptyMap) {
    WorkflowMastersModel model({RowOf(Mono("Ha", 'H')), RowOf(Mono("OIII", 'O'))}, {});
    ASSERT_TRUE(model.start());
    ASSERT_TRUE(model.Result().has_value());
    EXPECT_TRUE(model.Result()->empty());
}

TEST(ChosenMasters, PickingTheSelectedEntryAgainChangesNothing) {
    std::unique_ptr<WorkflowMastersRow> row(RowOf(Mono("Ha", 'H')));
    QSignalSpy changed(row.get(), &WorkflowMastersRow::DarkChanged);
    auto* same = MasterOption::AutomaticEntry(QStringLiteral("best dark"), row.get());
    row->SetDark(same);  // equal to the selected automatic entry
    EXPECT_EQ(changed.count(), 0);
    row->SetDark(Entry(row->Darks(), 1));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(row->Dark()->ShortText(), "None");
    EXPECT_EQ(Entry(row->Darks(), 2)->ShortText(), "darkA");
    EXPECT_EQ(Entry(row->Darks(), 0)->ShortText(), "Automatic");
}

TEST(ChosenMasters, FewFramesShowTheWarningForTheChosenSet) {
    std::unique_ptr<WorkflowMastersRow> row(RowOf(Mono("Ha", 'H', 4, 9)));
    EXPECT_TRUE(row->HasFrameChoice());
    EXPECT_EQ(row->FrameSetNames(), (QStringList{"Good frames (4)", "Good and rejected (9)"}));
    EXPECT_EQ(row->FrameWarning(), "Only 4 frames: satellite trails and other outliers cannot be taken out.");
    EXPECT_TRUE(row->HasFrameWarning());
    QSignalSpy warning(row.get(), &WorkflowMastersRow::FrameWarningChanged);
    QSignalSpy changing(row.get(), &ObservableObject::PropertyChanging);
    QSignalSpy changed(row.get(), &ObservableObject::PropertyChanged);
    row->SetFrameSetIndex(5);
    EXPECT_EQ(row->FrameSetIndex(), 1);
    EXPECT_EQ(warning.count(), 1);
    EXPECT_FALSE(row->HasFrameWarning());
    const auto names = [](const QSignalSpy& spy) {
        QStringList list;
        for (const auto& call : spy) list << call.at(0).toString();
        return list;
    };
    // Change notifications only, and raised again for a value the row already holds.
    row->SetFrameSetIndex(1);
    EXPECT_EQ(names(changed), (QStringList{"FrameSetIndex", "FrameWarning", "HasFrameWarning", "FrameSetIndex",
                                           "FrameWarning", "HasFrameWarning"}));
    row->SetTypeIndex(0);
    EXPECT_EQ(names(changed).mid(6), QStringList{"TypeIndex"});
    EXPECT_EQ(changing.count(), 0);
    std::unique_ptr<WorkflowMastersRow> plenty(RowOf(Mono("R", 'R', 5, 5)));
    EXPECT_FALSE(plenty->HasFrameChoice());
    EXPECT_FALSE(plenty->HasFrameWarning());
}

// The night rows and their table are tested with the main view model that makes them.
TEST(ChosenMasters, TheMastersWindowShowsItsRows) {
    WarningCounter warnings;
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    auto* row = RowOf(Mono("Ha", 'H', 3, 3));
    WorkflowMastersModel model({row}, {});
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Orvella/Workflows/WorkflowMastersWindow.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    std::unique_ptr<QObject> window(
        component.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&model)}}));
    auto* quick = qobject_cast<QQuickWindow*>(window.get());
    ASSERT_TRUE(quick);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(quick));
    auto* frameWarning = qobject_cast<QQuickItem*>(testsupport::FindByName(quick->contentItem(), "FrameWarning"));
    ASSERT_TRUE(frameWarning);
    EXPECT_TRUE(frameWarning->isVisible());
    EXPECT_EQ(frameWarning->property("text").toString(),
              "Only 3 frames: satellite trails and other outliers cannot be taken out.");
    // Choosing an entry writes it straight into the row.
    QObject* dark = testsupport::FindByName(quick->contentItem(), "MasterDark");
    ASSERT_TRUE(dark);
    ASSERT_TRUE(QMetaObject::invokeMethod(dark, "activated", Q_ARG(int, 2)));
    EXPECT_EQ(row->Dark(), Entry(row->Darks(), 2));
    EXPECT_EQ(dark->property("currentIndex").toInt(), 2);
    EXPECT_EQ(dark->property("displayText").toString(), "dark A");
    EXPECT_EQ(TextOfItem(quick, "Intro").left(45), "The workflows start by stacking this filter. ");
    // The heading, the intro and the frame warning at their sizes, the last two between whole pixels.
    for (const auto& [name, pixels] : {std::pair{"Heading", 16.0}, std::pair{"Intro", 12.5}, std::pair{"FrameWarning", 11.5}}) {
        const QFont font = testsupport::FindByName(quick->contentItem(), QString::fromLatin1(name))->property("font").value<QFont>();
        EXPECT_DOUBLE_EQ(font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96 / 72, pixels) << name;
    }
    // Escape closes the window without a map, like Cancel.
    QSignalSpy started(window.get(), SIGNAL(started()));
    quick->requestActivate();
    QTest::keyClick(quick, Qt::Key_Escape);
    EXPECT_TRUE(WaitFor([&] { return !quick->isVisible(); }, 2000));
    EXPECT_EQ(started.count(), 0);
    EXPECT_FALSE(model.Result().has_value());
    EXPECT_EQ(WarningCounter::Count(), 0);
}

}  // namespace
}  // namespace orvella::test::workflows
