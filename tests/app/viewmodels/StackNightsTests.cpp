// The per-night masters of the stack dialog: a night row's setters and its pick event, and the
// main view model's nights over two real nights with a real master library and night store
// (picks stored and kept across a refill, "↑ Same", "Find…" in good, empty and missing folders,
// the hint over all nights, reset to automatic), plus the dialog's folder search, single master
// and temporary folder.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "app/shell/Theme.h"
#include "app/shell/WarningCounter.h"
#include "base/AppSettings.h"
#include "screening/FrameRow.h"
#include "support/QtTestMain.h"
#include "engine/stacking/FitsWriter.h"
#include "stores/MasterLibrary.h"
#include "stores/NightMastersStore.h"
#include "stores/ScanCache.h"
#include "app/stacking/ColourPictures.h"
#include "app/stacking/StackingViewModel.h"
#include "app/stacking/NightMasters.h"
#include "app/stacking/StackDialogViewModel.h"
#include "app/stacking/StackHeader.h"
#include "app/stacking/StackingSession.h"
#include "app/stacking/StoredStacks.h"
#include "StackingFakes.h"
#include "StackingFixtures.h"

namespace halvora::app {
namespace {

using namespace stacking_fixtures;
using engine::FrameResult;
using engine::stacking::FitsWriter;

// The order in which a row announces things: "changing:X", "changed:X", "picked:N".
struct Journal {
    QStringList Lines;
    explicit Journal(NightMastersRow& row) {
        QObject::connect(&row, &ObservableObject::PropertyChanging, [this](const QString& n) { Lines << "changing:" + n; });
        QObject::connect(&row, &ObservableObject::PropertyChanged, [this](const QString& n) { Lines << "changed:" + n; });
        QObject::connect(&row, &NightMastersRow::Picked,
                         [this](NightMastersRow*, int kind) { Lines << "picked:" + QString::number(kind); });
    }
};

TEST(NightMastersRowTest, EqualValuesAreQuietAndPicksComeBetweenChangingAndChanged) {
    NightMastersRow row(QStringLiteral("k1"), QStringLiteral("3 Mar 2024"), QStringLiteral("4 frames"));
    EXPECT_EQ(row.NightKey(), "k1");
    EXPECT_EQ(row.Warning(), "");
    EXPECT_FALSE(row.CanCopyPrevious());
    EXPECT_FALSE(row.CanFind());
    row.SetFilling(true);
    row.SetDarks({MasterOption::AutomaticEntry(QStringLiteral("d.fits"), nullptr), MasterOption::None(nullptr),
                  MasterOption::File(QStringLiteral("/m/d300.fits"), QStringLiteral("d300"), QStringLiteral("300 s"), nullptr)});
    row.SetFlats({MasterOption::AutomaticEntry(QStringLiteral("f.fits"), nullptr), MasterOption::None(nullptr),
                  MasterOption::File(QStringLiteral("/m/f.fits"), QStringLiteral("f"), QString(), nullptr)});
    row.SetFilling(false);
    Journal journal(row);

    // An equal entry (another object) changes nothing.
    row.SetDark(MasterOption::File(QStringLiteral("/m/d300.fits"), QStringLiteral("d300"), QStringLiteral("300 s"), &row));
    row.SetDark(row.DarksList()[2]);
    journal.Lines.clear();
    row.SetDark(MasterOption::File(QStringLiteral("/m/d300.fits"), QStringLiteral("d300"), QStringLiteral("300 s"), &row));
    EXPECT_TRUE(journal.Lines.isEmpty()) << journal.Lines.join(' ').toStdString();

    // While filling: notifications, no pick; otherwise the pick comes between them, kind flat (1).
    row.SetFilling(true);
    row.SetFlat(row.FlatsList()[1]);
    EXPECT_EQ(journal.Lines, (QStringList{"changing:Flat", "changed:Flat"}));
    journal.Lines.clear();
    row.SetFilling(false);
    row.SetFlat(row.FlatsList()[2]);
    EXPECT_EQ(journal.Lines, (QStringList{"changing:Flat", "picked:1", "changed:Flat"}));

    // A warning raises its flag with it; the note likewise.
    journal.Lines.clear();
    row.SetWarning(QStringLiteral("no flat"));
    EXPECT_EQ(journal.Lines, (QStringList{"changing:Warning", "changing:HasWarning", "changed:Warning", "changed:HasWarning"}));
    EXPECT_TRUE(row.HasWarning());
    journal.Lines.clear();
    row.SetWarning(QStringLiteral("no flat"));
    row.SetIsDone(false);
    row.SetIsFinding(false);
    EXPECT_TRUE(journal.Lines.isEmpty());
    row.SetNote(QStringLiteral("same as 2 Mar 2024"));
    EXPECT_TRUE(row.HasNote());

    // Refilling keeps an equal choice, else takes the list's first entry.
    row.SetFilling(true);
    row.SetFlats({MasterOption::AutomaticEntry(QStringLiteral("f.fits"), nullptr), MasterOption::None(nullptr),
                  MasterOption::File(QStringLiteral("/m/f.fits"), QStringLiteral("f"), QString(), nullptr)});
    EXPECT_EQ(row.Flat(), row.FlatsList()[2]);
    row.SetFlats({MasterOption::None(nullptr)});
    EXPECT_EQ(row.Flat(), row.FlatsList()[0]);
    row.SetFilling(false);

    // The two buttons run the owner's actions only when there are some.
    int copied = 0;
    QString asked;
    row.copyPrevious();
    row.findIn(QStringLiteral("/x"));
    row.SetCopyPrevious([&] { ++copied; });
    row.SetFindIn([&](const QString& folder) { asked = folder; });
    row.copyPrevious();
    row.findIn(QStringLiteral("/masters"));
    row.findIn(QString());
    EXPECT_EQ(copied, 1);
    EXPECT_EQ(asked, "/masters");
}

TEST(MasterOptionTest, ValueEquality) {
    std::unique_ptr<MasterOption> a(MasterOption::AutomaticEntry(QStringLiteral("x"), nullptr));
    std::unique_ptr<MasterOption> b(MasterOption::AutomaticEntry(QStringLiteral("y"), nullptr));
    std::unique_ptr<MasterOption> none(MasterOption::None(nullptr));
    std::unique_ptr<MasterOption> none2(MasterOption::None(nullptr));
    EXPECT_FALSE(MasterOption::Same(a.get(), b.get()));
    EXPECT_FALSE(MasterOption::Same(a.get(), none.get()));
    EXPECT_TRUE(MasterOption::Same(none.get(), none2.get()));
    EXPECT_TRUE(MasterOption::Same(nullptr, nullptr));
    EXPECT_FALSE(MasterOption::Same(none.get(), nullptr));
    EXPECT_EQ(none->ShortText(), "None");
}

// ---------------------------------------------------------------------------------------------
// Two nights on the stacking view model

void WriteMaster(const fs::path& path, const std::string& type, const std::string& date, const std::string& exposure,
                 int width = 8) {
    fs::create_directories(path.parent_path());
    StackCards cards = {{"IMAGETYP", type}, {"INSTRUME", "ASI"}, {"FILTER", "Ha"}};
    if (!date.empty()) cards.emplace_back("DATE-OBS", date);
    if (!exposure.empty()) cards.emplace_back("EXPTIME", exposure);
    std::vector<std::vector<float>> data(1, std::vector<float>(size_t(width * 6), 100.0f));
    FitsWriter::WritePlanes(path, data, width, 6, cards);
}

bool Offers(const QList<MasterOption*>& list, const fs::path& master) {
    return std::any_of(list.begin(), list.end(),
                       [&](const MasterOption* o) { return o->Path().toStdString() == master.string(); });
}

class StackNightsTest : public ::testing::Test {
protected:
    Scratch dir;
    std::unique_ptr<ScanCache> cache = ScanCache::TryOpen((dir / "scans.db").string());
    stacking_fakes::FakeScreening screening;
    std::shared_ptr<stacking_fakes::WindowState> window = std::make_shared<stacking_fakes::WindowState>();
    StackingViewModel stacking{screening, std::make_unique<stacking_fakes::FakeWindow>(window), nullptr};
    std::shared_ptr<SessionGroup> first, second, joined;

    std::shared_ptr<SessionGroup> Night(const std::string& key, const std::string& night, const std::string& date) {
        auto s = Session(key, QStringLiteral("M 31"), "Ha", night);
        AddThreeHaLights(s, dir.Path(), date);
        return s;
    }

    void SetUp() override {
        ASSERT_TRUE(cache);
        window->Database = cache->DatabasePath();
        stacking.Session().SaveSettings = [] {};
        first = Night("n1", "2024-03-10", "2024-03-10T22:00:00");
        second = Night("n2", "2024-03-20", "2024-03-20T22:00:00");
        joined = AllNights({second, first});
        // The dialog opens on a selected frame, as the rail selects one before it.
        screening.Selected = first->Frames.front();
        WriteMaster(dir / "masters/a/flat_0309.fits", "Master Flat", "2024-03-09T20:00:00", "2");
        WriteMaster(dir / "masters/a/dark300.fits", "Master Dark", "", "300");
        stacking.Library()->Remember((dir / "masters/a/flat_0309.fits").string(), MasterKind::Flat);
        stacking.Library()->Remember((dir / "masters/a/dark300.fits").string(), MasterKind::Dark);
    }
    StackDialogViewModel& Dialog() { return *stacking.StackDialog(); }
    NightMastersRow& RowAt(int i) { return *Dialog().NightRows().at(size_t(i)); }
    void Settle() {
        QTest::qWait(20);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !RowAt(0).IsFinding() && !RowAt(1).IsFinding(); }, 20000));
    }
};

TEST_F(StackNightsTest, TwoNightsGetTwoRowsAndPicksAreStoredAndSurviveTheRefill) {
    stacking.OpenStackDialog(0, joined);
    ASSERT_TRUE(Dialog().StackVisible());
    ASSERT_TRUE(Dialog().StackIsMultiNight());
    ASSERT_EQ(Dialog().StackNights().size(), 2);
    EXPECT_EQ(RowAt(0).Label(), "10 Mar 2024");
    EXPECT_EQ(RowAt(1).Label(), "20 Mar 2024");
    EXPECT_EQ(RowAt(0).Detail(), "3 frames");
    EXPECT_EQ(RowAt(0).NightKey(), "n1");
    EXPECT_FALSE(RowAt(0).CanCopyPrevious());
    EXPECT_TRUE(RowAt(1).CanCopyPrevious());

    // The lists: the automatic entry, "None", then the library's masters that suit the night.
    ASSERT_GE(RowAt(0).FlatsList().size(), 3);
    EXPECT_EQ(RowAt(0).FlatsList()[0]->Display(), "Automatic: flat_0309.fits");
    EXPECT_TRUE(RowAt(0).FlatsList()[0]->Automatic());
    EXPECT_EQ(RowAt(0).FlatsList()[1]->Display(), "None");
    EXPECT_EQ(RowAt(0).Flat(), RowAt(0).FlatsList()[0]);
    EXPECT_EQ(RowAt(0).DarksList()[0]->Display(), "Automatic: dark300.fits");
    EXPECT_EQ(RowAt(0).DarksList()[0]->ShortText(), "Auto \u00B7 300 s");
    EXPECT_EQ(RowAt(0).BiasesList()[0]->Display(), "Automatic: none found");
    EXPECT_EQ(RowAt(0).BiasesList()[0]->ShortText(), "None found");
    // The second night's flat is 11 days old: it needs a look, and the hint says so.
    EXPECT_FALSE(RowAt(0).HasWarning());
    EXPECT_TRUE(RowAt(1).HasWarning());
    EXPECT_EQ(Dialog().MasterHint(), "1 of 2 nights need a look (\u26A0): point at a night for why.");

    // A pick of "None" is stored as empty text for that night and kind only.
    RowAt(0).SetFlat(RowAt(0).FlatsList()[1]);
    EXPECT_EQ(stacking.NightMasters()->Get("n1", MasterKind::Flat), std::string());
    EXPECT_FALSE(stacking.NightMasters()->Get("n2", MasterKind::Flat).has_value());
    EXPECT_EQ(RowAt(0).Flat()->Display(), "None");
    EXPECT_TRUE(RowAt(0).HasWarning());
    EXPECT_EQ(Dialog().MasterHint(), "2 of 2 nights need a look (\u26A0): point at a night for why.");
    // A picked file is stored by path; back to automatic clears it.
    RowAt(1).SetDark(RowAt(1).DarksList()[2]);
    EXPECT_EQ(stacking.NightMasters()->Get("n2", MasterKind::Dark), (dir / "masters/a/dark300.fits").string());
    RowAt(1).SetDark(RowAt(1).DarksList()[0]);
    EXPECT_FALSE(stacking.NightMasters()->Get("n2", MasterKind::Dark).has_value());

    // Opened again, the rows are new and the stored pick is still chosen.
    Dialog().Close();
    stacking.OpenStackDialog(0, joined);
    ASSERT_EQ(Dialog().NightRows().size(), 2u);
    EXPECT_EQ(RowAt(0).Flat()->Display(), "None");

    // "↑ Same": the night above's masters, its "none" flat too, and the row is done.
    RowAt(1).copyPrevious();
    EXPECT_EQ(stacking.NightMasters()->Get("n2", MasterKind::Flat), std::string());
    EXPECT_EQ(RowAt(1).Flat()->Display(), "None");
    EXPECT_EQ(RowAt(1).NoteText(), "same as 10 Mar 2024");
    EXPECT_TRUE(RowAt(1).IsDone());
    EXPECT_EQ(stacking.NightMasters()->Note("n2"), std::string("same as 10 Mar 2024"));

    // "Reset to automatic" forgets the nights' choices and their rows start over.
    Dialog().AutoAssignMasters();
    EXPECT_FALSE(stacking.NightMasters()->Get("n1", MasterKind::Flat).has_value());
    EXPECT_FALSE(stacking.NightMasters()->Get("n2", MasterKind::Flat).has_value());
    EXPECT_EQ(RowAt(0).Flat(), RowAt(0).FlatsList()[0]);
    EXPECT_FALSE(RowAt(1).IsDone());
    EXPECT_EQ(RowAt(1).NoteText(), "");
}

// A colour picture's filter stack over a group of nights calibrates each frame with its own
// night's masters, the night's stored choices included, as the stack dialog's run does.
TEST_F(StackNightsTest, AColourStackOfJoinedNightsTakesEachNightsMasters) {
    const std::string flat = (dir / "masters/a/flat_0309.fits").string();
    const std::string dark = (dir / "masters/a/dark300.fits").string();
    stacking.NightMasters()->Set("n2", MasterKind::Flat, std::string());
    ASSERT_TRUE(stacking.Stacks());
    const ColourStackPlan plan =
        PlanColourStack('H', joined, *stacking.Stacks(), 0, 0, stacking.Library(), 0, stacking.NightMasters());
    ASSERT_EQ(plan.Frames.size(), 6u);
    ASSERT_TRUE(plan.PerFrame.has_value());
    ASSERT_EQ(plan.PerFrame->size(), 6u);
    for (size_t i = 0; i < plan.Frames.size(); ++i) {
        const bool firstNight = plan.Frames[i]->Path.find("/2024-03-10/") != std::string::npos;
        const MasterSet& set = (*plan.PerFrame)[i];
        EXPECT_EQ(set.Dark, dark) << plan.Frames[i]->Path;
        EXPECT_EQ(set.Flat, firstNight ? std::optional<std::string>(flat) : std::nullopt) << plan.Frames[i]->Path;
        EXPECT_EQ(set.Exposure, 300.0);
    }
    // The stacker is handed one loaded set per frame: the two nights' sets differ.
    const ColourStackInputs inputs = ColourStackInputsOf(plan, false, false, false);
    EXPECT_FALSE(inputs.Masters.has_value());
    ASSERT_TRUE(inputs.Options.FrameMasters.has_value());
    ASSERT_EQ(inputs.Options.FrameMasters->size(), 6u);
    EXPECT_NE(inputs.Options.FrameMasters->front(), inputs.Options.FrameMasters->back());

    // Masters chosen by hand in the workflow's masters window win in every night's set; a kind left
    // automatic keeps each night's own.
    ColourStackPlan chosen = plan;
    const std::string handFlat = (dir / "masters/hand/flat.fits").string();
    ApplyChosenMasters(chosen, ChosenMasters{std::nullopt, ChosenMaster{handFlat}, ChosenMaster{std::nullopt}, std::nullopt});
    for (size_t i = 0; i < chosen.PerFrame->size(); ++i) {
        EXPECT_EQ((*chosen.PerFrame)[i].Flat, handFlat);
        EXPECT_EQ((*chosen.PerFrame)[i].Bias, std::nullopt);
        EXPECT_EQ((*chosen.PerFrame)[i].Dark, dark);
    }
    EXPECT_EQ(chosen.Flat, handFlat);

    // One night alone keeps the single masters.
    const ColourStackPlan single =
        PlanColourStack('H', first, *stacking.Stacks(), 0, 0, stacking.Library(), 0, stacking.NightMasters());
    EXPECT_FALSE(single.PerFrame.has_value());
    EXPECT_EQ(single.Flat, flat);
}

TEST_F(StackNightsTest, FindingANightsMastersReportsInTheRowsNote) {
    WriteMaster(dir / "night2/flat_0319.fits", "Master Flat", "2024-03-19T20:00:00", "2");
    WriteMaster(dir / "night2/dark300b.fits", "Master Dark", "", "300");
    fs::create_directories(dir / "empty");
    WriteMaster(dir / "wide/flat_wide.fits", "Master Flat", "2024-03-19T20:00:00", "2", 16);
    stacking.OpenStackDialog(0, joined);
    ASSERT_EQ(Dialog().NightRows().size(), 2u);
    ASSERT_TRUE(RowAt(1).CanFind());
    EXPECT_EQ(RowAt(1).StartFolder().toStdString(), (dir / "masters").string());

    RowAt(1).findIn(QString::fromStdString((dir / "night2").string()));
    EXPECT_TRUE(RowAt(1).IsFinding());
    EXPECT_EQ(RowAt(1).NoteText(), "Looking\u2026");
    ASSERT_NO_FATAL_FAILURE(Settle());
    EXPECT_EQ(RowAt(1).NoteText(), "flat, dark from night2");
    EXPECT_TRUE(RowAt(1).IsDone());
    EXPECT_EQ(stacking.NightMasters()->Get("n2", MasterKind::Flat), (dir / "night2/flat_0319.fits").string());
    EXPECT_FALSE(stacking.NightMasters()->Get("n1", MasterKind::Flat).has_value());  // the other night stays
    EXPECT_FALSE(RowAt(1).HasWarning());  // the flat is a day old now
    EXPECT_EQ(Dialog().MasterHint(), "");
    // The library knows the folder's masters now: the other night's list offers them too.
    for (int n : {0, 1})
        EXPECT_TRUE(Offers(RowAt(n).FlatsList(), dir / "night2/flat_0319.fits")) << "row " << n;

    RowAt(0).findIn(QString::fromStdString((dir / "empty").string()));
    ASSERT_NO_FATAL_FAILURE(Settle());
    EXPECT_EQ(RowAt(0).NoteText(), "no masters in empty");
    EXPECT_FALSE(RowAt(0).IsDone());

    RowAt(0).findIn(QString::fromStdString((dir / "wide").string()));
    ASSERT_NO_FATAL_FAILURE(Settle());
    EXPECT_EQ(RowAt(0).NoteText(), "nothing in wide suits this night");

    RowAt(0).findIn(QString::fromStdString((dir / "missing").string()));
    ASSERT_NO_FATAL_FAILURE(Settle());
    EXPECT_TRUE(RowAt(0).NoteText() == "no masters in missing" ||
                RowAt(0).NoteText().startsWith("could not read the folder: "))
        << RowAt(0).NoteText().toStdString();

    // A find that ends after the dialog closed stores nothing. The dialog closes first: a folder
    // read quickly can finish before the next statement runs.
    QPointer<NightMastersRow> row(&RowAt(0));
    Dialog().Close();
    row->findIn(QString::fromStdString((dir / "night2").string()));
    QTest::qWait(50);
    // The row's search ends all the same.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !row || !row->IsFinding(); }, 20000));
    QTest::qWait(300);
    EXPECT_FALSE(stacking.NightMasters()->Get("n1", MasterKind::Flat).has_value());
}

// The dialog's folder search over two nights gives each night the folder's masters, and the rows
// show them.
TEST_F(StackNightsTest, AFolderSearchOverTwoNightsShowsTheAssignedMastersInTheRows) {
    WriteMaster(dir / "night2/flat_0319.fits", "Master Flat", "2024-03-19T20:00:00", "2");
    stacking.OpenStackDialog(0, joined);
    ASSERT_EQ(Dialog().NightRows().size(), 2u);
    ASSERT_TRUE(RowAt(1).HasWarning());  // its automatic flat is 11 days old
    const std::string flat = (dir / "night2/flat_0319.fits").string();
    Dialog().FindMastersIn(QString::fromStdString((dir / "night2").string()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Dialog().IsFindingMasters(); }, 20000));
    ASSERT_EQ(Dialog().NightRows().size(), 2u);
    for (int n : {0, 1}) {
        const std::string key = RowAt(n).NightKey().toStdString();
        EXPECT_EQ(stacking.NightMasters()->Get(key, MasterKind::Flat), flat) << key;
        ASSERT_TRUE(RowAt(n).Flat()) << key;
        EXPECT_FALSE(RowAt(n).Flat()->Automatic()) << key;
        EXPECT_EQ(RowAt(n).Flat()->Path().toStdString(), flat) << key;
    }
    EXPECT_FALSE(RowAt(1).HasWarning());  // a day old now
}

// A folder given to every night of the stack: each night gets what the folder holds for it, a
// folder beside it whose name starts the same gives nothing, and kinds the folder lacks stay.
TEST_F(StackNightsTest, AFolderIsAssignedToEveryNightItServes) {
    const std::map<std::string, std::tuple<MasterKind, std::string, std::string, int>> masters = {
        {"set/flat_0319.fits", {MasterKind::Flat, "2024-03-19T20:00:00", "2", 8}},
        {"set/dark300.fits", {MasterKind::Dark, "", "300", 8}},
        {"set/bias.fits", {MasterKind::Bias, "", "", 8}},
        {"set/darkflat2.fits", {MasterKind::DarkFlat, "", "2", 8}},
        {"set/darkflat5.fits", {MasterKind::DarkFlat, "", "5", 8}},
        // Nearer to the first night, but in a folder whose name only begins like "set".
        {"set2/flat_0310.fits", {MasterKind::Flat, "2024-03-10T18:00:00", "2", 8}},
        {"odd/dark120.fits", {MasterKind::Dark, "", "120", 8}},
        {"odd/flat_wide.fits", {MasterKind::Flat, "2024-03-10T18:00:00", "2", 16}},
    };
    const char* words[] = {"Master Dark", "Master Flat", "Master Dark Flat", "Master Bias"};
    for (const auto& [name, m] : masters) {
        const auto& [kind, date, exposure, width] = m;
        WriteMaster(dir / name, words[int(kind)], date, exposure, width);
        stacking.Library()->Remember((dir / name).string(), kind);
    }
    const auto path = [&](const std::string& name) { return std::optional<std::string>((dir / name).string()); };
    stacking.OpenStackDialog(0, joined);
    ASSERT_EQ(Dialog().NightRows().size(), 2u);
    NightMastersStore& store = *stacking.NightMasters();

    EXPECT_EQ(stacking.AssignNightsFrom((dir / "set").string() + "/"), 2);
    for (const std::string night : {"n1", "n2"}) {
        EXPECT_EQ(store.Get(night, MasterKind::Flat), path("set/flat_0319.fits")) << night;
        EXPECT_EQ(store.Get(night, MasterKind::Dark), path("set/dark300.fits")) << night;
        EXPECT_EQ(store.Get(night, MasterKind::Bias), path("set/bias.fits")) << night;
        // The dark flat of the flat's own exposure.
        EXPECT_EQ(store.Get(night, MasterKind::DarkFlat), path("set/darkflat2.fits")) << night;
    }

    // Nothing in "odd" suits either night: every choice stays.
    EXPECT_EQ(stacking.AssignNightsFrom((dir / "odd").string()), 0);
    EXPECT_EQ(store.Get("n1", MasterKind::Dark), path("set/dark300.fits"));
    EXPECT_EQ(store.Get("n1", MasterKind::Flat), path("set/flat_0319.fits"));

    // "set2" serves flats only: the flats change, the darks and biases are kept.
    EXPECT_EQ(stacking.AssignNightsFrom((dir / "set2").string()), 2);
    EXPECT_EQ(store.Get("n1", MasterKind::Flat), path("set2/flat_0310.fits"));
    EXPECT_EQ(store.Get("n2", MasterKind::Flat), path("set2/flat_0310.fits"));
    EXPECT_EQ(store.Get("n1", MasterKind::Dark), path("set/dark300.fits"));
    EXPECT_EQ(store.Get("n2", MasterKind::Bias), path("set/bias.fits"));

    // A folder that holds nothing of the library's.
    EXPECT_EQ(stacking.AssignNightsFrom((dir / "nothing").string()), 0);
}

TEST_F(StackNightsTest, OneNightUsesTheFourListsAndAFolderSearchSaysWhatItFound) {
    stacking.OpenStackDialog(0, first);
    EXPECT_EQ(Dialog().FrameSetChoices(),
              (QStringList{"Good frames (default)", "All frames, rejected ones too", "Rejected frames only",
                           "The frames selected in the list",
                           "All frames of the selected frame's filter and target in this folder"}));
    EXPECT_FALSE(Dialog().StackIsMultiNight());
    EXPECT_TRUE(Dialog().StackNights().isEmpty());
    WriteMaster(dir / "more/bias.fits", "Master Bias", "", "0");
    WriteMaster(dir / "more/flat_other.fits", "Master Flat", "2024-03-09T20:00:00", "2", 16);
    QSignalSpy changed(&Dialog(), &StackDialogViewModel::MasterHintChanged);
    Dialog().FindMastersIn(QString::fromStdString((dir / "more").string()));
    EXPECT_TRUE(Dialog().IsFindingMasters());
    EXPECT_EQ(Dialog().MasterHint().toStdString(), "Looking for masters in " + (dir / "more").string() + "\u2026");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Dialog().IsFindingMasters(); }, 20000));
    EXPECT_TRUE(Dialog().MasterHint().startsWith(
        "Found 2 masters: 0 dark, 1 flat, 0 dark flat, 1 bias; 1 of another size or camera, not usable here."))
        << Dialog().MasterHint().toStdString();
    EXPECT_GE(Dialog().BiasChoices().size(), 2);

    Dialog().FindMastersIn(QString::fromStdString((dir / "nothing-here").string()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Dialog().IsFindingMasters(); }, 20000));
    EXPECT_TRUE(Dialog().MasterHint().startsWith("No master calibration frames found in " +
                                                 QString::fromStdString((dir / "nothing-here").string())) ||
                Dialog().StackProblem().startsWith("Could not read "))
        << Dialog().MasterHint().toStdString();

    // A master of another size is refused with the reason; a fitting one becomes the choice.
    WriteMaster(dir / "pick/dark_wide.fits", "Master Dark", "", "300", 16);
    Dialog().AddMaster(QStringLiteral("Dark"), QString::fromStdString((dir / "pick/dark_wide.fits").string()));
    EXPECT_EQ(Dialog().StackProblem(), "dark_wide.fits is 16x6, the frames are 8x6 - it cannot be used on them.");
    WriteMaster(dir / "pick/dark_b.fits", "Master Dark", "", "300");
    Dialog().AddMaster(QStringLiteral("Dark"), QString::fromStdString((dir / "pick/dark_b.fits").string()));
    EXPECT_EQ(Dialog().StackProblem(), "");
    ASSERT_TRUE(Dialog().SelectedMaster(MasterKind::Dark));
    EXPECT_EQ(Dialog().SelectedMaster(MasterKind::Dark)->Path, (dir / "pick/dark_b.fits").string());
    Dialog().AddMaster(QStringLiteral("Nonsense"), QString::fromStdString((dir / "pick/dark_b.fits").string()));
    EXPECT_EQ(Dialog().StackProblem(), "");
}

TEST_F(StackNightsTest, TemporaryFolderTextsAndAFolderThatCannotBeUsed) {
    const std::optional<std::string> before = AppSettings::Current().TemporaryFolder;
    Dialog().SetTemporaryFolder(QString());
    EXPECT_FALSE(Dialog().TemporaryFolderIsCustom());
    EXPECT_TRUE(Dialog().TemporaryFolderText().endsWith(" (the system's)"));
    EXPECT_TRUE(Dialog().TemporaryFolderNote().endsWith(" free"));
    const fs::path chosen = dir / "scratch";
    QSignalSpy folder(&Dialog(), &StackDialogViewModel::TemporaryFolderChanged);
    Dialog().SetTemporaryFolder(QString::fromStdString(chosen.string()));
    EXPECT_EQ(folder.count(), 1);
    EXPECT_TRUE(Dialog().TemporaryFolderIsCustom());
    EXPECT_EQ(Dialog().TemporaryFolderText().toStdString(), chosen.string());
    // A file where the folder should be: the old folder stays and the problem says why.
    std::ofstream(dir / "a-file") << "x";
    Dialog().SetTemporaryFolder(QString::fromStdString((dir / "a-file").string()));
    EXPECT_TRUE(Dialog().StackProblem().startsWith("Cannot use ")) << Dialog().StackProblem().toStdString();
    EXPECT_EQ(Dialog().TemporaryFolderText().toStdString(), chosen.string());
    Dialog().SetTemporaryFolder(QString());
    EXPECT_FALSE(Dialog().TemporaryFolderIsCustom());
    AppSettings::Current().TemporaryFolder = before;
    EXPECT_EQ(StackDialogViewModel::GpuLabelOf(std::nullopt), "Use the GPU");
    EXPECT_EQ(StackDialogViewModel::GpuLabelOf(std::string("Radeon")), "Use the GPU (Radeon)");
}

// ---------------------------------------------------------------------------------------------
// The per-night window of a workflow stack

struct NightsWindow {
    std::unique_ptr<QQuickWindow> Window;
    QQuickItem* Find(const char* name) const {
        return qobject_cast<QQuickItem*>(orvella::testsupport::FindByName(Window->contentItem(), QString::fromLatin1(name)));
    }
};

NightsWindow OpenNightsWindow(QQmlEngine& engine, const QList<QObject*>& rows, const QStringList& fixed, double scale) {
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Orvella/Stacking/NightMastersWindow.qml")));
    EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
    QVariantList nights;  // as the view model hands its rows over
    for (QObject* row : rows) nights << QVariant::fromValue(row);
    NightsWindow made;
    made.Window.reset(qobject_cast<QQuickWindow*>(component.createWithInitialProperties(
        {{QStringLiteral("stackName"), QStringLiteral("Ha")},
         {QStringLiteral("nights"), nights},
         {QStringLiteral("fixedKinds"), fixed},
         {QStringLiteral("scaleFactor"), scale}})));
    EXPECT_TRUE(made.Window);
    if (made.Window) {
        made.Window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(made.Window.get()));
    }
    return made;
}

TEST(NightMastersWindowTest, TextsFixedNoteScaleAndKeys) {
    WarningCounter warnings;
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    NightMastersRow a(QStringLiteral("a"), QStringLiteral("1 Mar 2024"), QStringLiteral("4 frames"));
    NightMastersRow b(QStringLiteral("b"), QStringLiteral("2 Mar 2024"), QStringLiteral("5 frames"));
    NightMastersRow c(QStringLiteral("c"), QStringLiteral("3 Mar 2024"), QStringLiteral("6 frames"));
    b.SetCopyPrevious([] {});
    c.SetCopyPrevious([] {});
    a.SetNote(QStringLiteral("flat from Masters"));
    a.SetIsDone(true);
    {
        NightsWindow w = OpenNightsWindow(engine, {&a, &b, &c}, {QStringLiteral("flat")}, 1.0);
        ASSERT_TRUE(w.Window);
        EXPECT_EQ(w.Window->title(), "Masters per night");
        EXPECT_EQ(w.Find("Heading")->property("text").toString(), "Ha: masters per night");
        EXPECT_TRUE(w.Find("Intro")->property("text").toString().startsWith("The 3 nights are stacked together"));
        EXPECT_TRUE(w.Find("FixedNote")->isVisible());
        EXPECT_EQ(w.Find("FixedNote")->property("text").toString(),
                  "The filter's flat is set to one file for all nights in the masters window: set it back to "
                  "Automatic there for the choices here to count.");
        std::vector<QQuickItem*> rows, sames;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (item->objectName() == QStringLiteral("NightRow")) rows.push_back(item);
            if (item->objectName() == QStringLiteral("CopyPrevious")) sames.push_back(item);
            for (QQuickItem* child : item->childItems()) walk(child);
        };
        walk(w.Window->contentItem());
        ASSERT_EQ(rows.size(), 3u);
        ASSERT_EQ(sames.size(), 3u);
        EXPECT_FALSE(sames[0]->isEnabled());
        EXPECT_TRUE(sames[1]->isEnabled());
        // The done tick and the note explain themselves on hover.
        const auto tip = [](QQuickItem* item) {
            return QQmlProperty(item, QStringLiteral("ToolTip.text"), qmlContext(item)).read().toString();
        };
        auto* tick = qobject_cast<QQuickItem*>(orvella::testsupport::FindByName(rows[0], QStringLiteral("NightDone")));
        auto* note = qobject_cast<QQuickItem*>(orvella::testsupport::FindByName(rows[0], QStringLiteral("NightNote")));
        ASSERT_TRUE(tick && note);
        EXPECT_TRUE(tick->isVisible());
        EXPECT_EQ(tip(tick), "This night's masters were set with Find or Same");
        EXPECT_EQ(tip(note), "flat from Masters");
        // Rows that are done show their note in the good colour; one that is not in the muted one.
        const auto colourOf = [](QQuickItem* item) { return item->property("color").value<QColor>(); };
        EXPECT_EQ(colourOf(note), Theme::Named(QStringLiteral("GoodBrush")));
        b.SetNote(QStringLiteral("Looking…"));
        b.SetIsFinding(true);
        QTest::qWait(10);
        auto* noteB = qobject_cast<QQuickItem*>(orvella::testsupport::FindByName(rows[1], QStringLiteral("NightNote")));
        auto* findB = qobject_cast<QQuickItem*>(orvella::testsupport::FindByName(rows[1], QStringLiteral("FindNight")));
        auto* findC = qobject_cast<QQuickItem*>(orvella::testsupport::FindByName(rows[2], QStringLiteral("FindNight")));
        ASSERT_TRUE(noteB && findB && findC);
        EXPECT_TRUE(noteB->isVisible());
        EXPECT_EQ(colourOf(noteB), Theme::Named(QStringLiteral("TextMutedBrush")));
        EXPECT_FALSE(findB->isEnabled()) << "a find runs for this night";
        EXPECT_TRUE(findC->isEnabled()) << "the other nights may start theirs";
        b.SetIsFinding(false);
        b.SetNote(QString());
        QTest::qWait(10);
        EXPECT_TRUE(findB->isEnabled());
        EXPECT_FALSE(noteB->isVisible()) << "an empty note shows no line";
        // A night without a warning has its cell disabled and no short warning; with one, both show.
        auto* cellC = qobject_cast<QQuickItem*>(orvella::testsupport::FindByName(rows[2], QStringLiteral("NightCell")));
        auto* warnC = qobject_cast<QQuickItem*>(orvella::testsupport::FindByName(rows[2], QStringLiteral("NightWarning")));
        ASSERT_TRUE(cellC && warnC);
        EXPECT_FALSE(cellC->isEnabled());
        EXPECT_FALSE(warnC->isVisible());
        c.SetWarning(QStringLiteral("No flat of the filter Ha for this night."));
        c.SetWarningShort(QStringLiteral("no flat"));
        QTest::qWait(10);
        EXPECT_TRUE(cellC->isEnabled());
        EXPECT_TRUE(warnC->isVisible());
        EXPECT_EQ(warnC->property("text").toString(), "no flat");
        EXPECT_EQ(tip(cellC), "No flat of the filter Ha for this night.");
        c.SetWarning(QString());
        c.SetWarningShort(QString());
        const double doneHeight = w.Find("Done")->mapRectToScene(QRectF(0, 0, 1, w.Find("Done")->height())).height();

        // Enter leaves it open; Escape closes it.
        QTest::keyClick(w.Window.get(), Qt::Key_Return);
        EXPECT_TRUE(w.Window->isVisible());
        QTest::keyClick(w.Window.get(), Qt::Key_Escape);
        EXPECT_FALSE(w.Window->isVisible());

        NightsWindow big = OpenNightsWindow(engine, {&a, &b, &c}, {QStringLiteral("flat"), QStringLiteral("dark")}, 1.25);
        ASSERT_TRUE(big.Window);
        EXPECT_EQ(big.Window->width(), 980);
        EXPECT_TRUE(big.Find("FixedNote")->property("text").toString().startsWith(
            "The filter's flat and dark are set to one file for all nights"));
        EXPECT_NEAR(big.Find("ScaledContent")->width() * 1.25, big.Find("Scaler")->width(), 0.01);
        const double bigDone = big.Find("Done")->mapRectToScene(QRectF(0, 0, 1, big.Find("Done")->height())).height();
        EXPECT_NEAR(bigDone, doneHeight * 1.25, 0.01);
        big.Window->close();

        NightsWindow none = OpenNightsWindow(engine, {}, {}, 1.0);
        ASSERT_TRUE(none.Window);
        EXPECT_FALSE(none.Find("FixedNote")->isVisible());
        // No nights: the header alone.
        EXPECT_TRUE(none.Find("NightsHeader")->isVisible());
        EXPECT_EQ(none.Find("NightRow"), nullptr);
        none.Window->close();
    }
    EXPECT_EQ(warnings.Count(), 0);
}

}  // namespace
}  // namespace halvora::app
