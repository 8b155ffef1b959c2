// Frame rows and the rows list: short names, verdict texts, sort keys with missing values, one
// reset per replacement, and the setter's order of notifications; the thumbnails' switches, the
// selected frame's reasons and the mixed-setup notice remembered by its scales.
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>

#include <gtest/gtest.h>
#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "base/AppSettings.h"
#include "screening/FrameImages.h"
#include "screening/FrameRow.h"
#include "screening/FrameRowsModel.h"
#include "screening/Sessions.h"
#include "shell/NightVision.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/NoticesViewModel.h"
#include "MeasuredLight.h"

namespace halvora::app {
namespace {

using engine::FramePtr;
using engine::FrameResult;

FramePtr Result(const std::string& path) { return testing_rows::MeasuredLight(path); }

TEST(FrameRowTest, ShortNamesAndTips) {
    // A nullptr leaves the field as MeasuredLight made it, while an empty string is set as an
    // empty value.
    struct Case {
        const char* Path;
        const char* DateObs;
        const char* DateLoc;
        const char* Filter;
        const char* Exp;
        const char* Short;
        const char* Tip;
    };
    // The frame number is the run of digits that ends the name: 000042 is taken with its zeros,
    // the seven digits of 0000042 are not. With neither number nor time, the short name is the
    // bare file name even when filter and exposure are known, as for flat.fits. A time without a
    // number is shown with its seconds, and an exposure of 0 is left out.
    const Case cases[] = {
        {"/n/M31_Light_0042.fits", "2024-10-05T21:14:09", nullptr, "Ha ", "300", "#0042 · 21:14 · Ha · 300s",
         "/n/M31_Light_0042.fits\nTaken 2024-10-05 21:14:09 UTC\nHa · 300s"},
        {"/n/flat.fits", nullptr, nullptr, "L", "2", "flat", "/n/flat.fits\nL · 2s"},
        {"/n/Light_20241005_0000042.fits", nullptr, nullptr, nullptr, nullptr, "Light_20241005_0000042",
         "/n/Light_20241005_0000042.fits"},
        {"/n/Light_20241005_000042.fits", nullptr, nullptr, nullptr, "0", "#000042", "/n/Light_20241005_000042.fits"},
        {"/n/IMG-07.fits", nullptr, "'2024-10-05T23:01:02'", nullptr, "60.5", "#07 · 23:01 · 60.5s",
         "/n/IMG-07.fits\nTaken 2024-10-05 23:01:02 local time\n60.5s"},
        {"/n/IMG-08.fits", "2024-10-05T22:01:02", "", nullptr, nullptr, "#08 · 22:01", "/n/IMG-08.fits\nTaken 2024-10-05 22:01:02 UTC"},
        {"/n/nonumber.fits", "2024-10-05T22:01:02", nullptr, nullptr, nullptr, "22:01:02",
         "/n/nonumber.fits\nTaken 2024-10-05 22:01:02 UTC"},
    };
    for (const Case& c : cases) {
        FramePtr r = Result(c.Path);
        if (c.DateObs) r->DateObs = c.DateObs;
        // DATE-LOC is set as a raw header card, and its quotes must not reach the tip. An empty
        // card is passed over in favour of the UTC time.
        if (c.DateLoc) r->Header.Set("DATE-LOC", c.DateLoc);
        if (c.Filter) r->Filter = c.Filter;
        if (c.Exp) r->ExpTime = c.Exp;
        const FrameRow row(r);
        EXPECT_EQ(row.ShortName(), QString::fromUtf8(c.Short)) << c.Path;
        EXPECT_EQ(row.NameTip(), QString::fromUtf8(c.Tip)) << c.Path;
    }
}

// A light frame without a usable OBJECT takes its target from its file and folder names, in the
// row and in the shared result; other frames, and lights that name their target, keep OBJECT.
TEST(FrameRowTest, ALightWithoutAUsableObjectTakesTheTargetItsPathNames) {
    struct Case {
        const char* Object;  // nullptr: no OBJECT card
        const char* Type;    // nullptr: no IMAGETYP card
        const char* Path;
        const char* Target;  // the row's TargetName, also the result's Object afterwards ("" for none)
    };
    // The type decides first: a Dark or Flat keeps its OBJECT, even Unknown, whatever its path
    // names, and a frame with no type card counts as a light. For lights an empty OBJECT and
    // Unknown are unusable, while M31 with blanks around it is trimmed and wins over the folder
    // M33. A path that names no target leaves the name empty.
    const Case cases[] = {
        {nullptr, "Light", "/d/Astro/M31/2024-10-05/Light_M31_300.0s_Bin1_0001.fit", "M31"},
        {"", nullptr, "/d/Astro/M31/2024-10-05/Light_M31_300.0s_Bin1_0001.fit", "M31"},
        {"Unknown", "Light Frame", "/d/NGC2244/Light_Rosette Nebula_180.0s_Bin1_0004.fit", "NGC 2244"},
        {"  M31  ", "Light", "/d/Astro/M33/frame_001.fits", "M31"},
        {"M42", "Light", "/d/Astro/M31/frame_001.fits", "M42"},
        {nullptr, "Light", "/Volumes/data/flats/frame_001.fits", ""},
        {nullptr, "Dark", "/d/Astro/M31/2024-10-05/dark_0001.fit", ""},
        {"Unknown", "Flat", "/d/Astro/M31/2024-10-05/flat_0001.fit", "Unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Path);
        FramePtr r = Result(c.Path);
        if (c.Object) r->Object = c.Object;
        if (c.Type) r->ImageType = c.Type;
        const FrameRow row(r);
        EXPECT_EQ(row.TargetName(), QString::fromUtf8(c.Target));
        // The row was made on the same result that r points to, so the target found for the row
        // shows through r as well.
        EXPECT_EQ(r->Object.value_or(""), c.Target);
    }
}

TEST(FrameRowTest, VerdictTextsAndCloudLoss) {
    FramePtr error = Result("/n/a.fits");
    error->Error = "InvalidDataException: Truncated FITS data";
    FrameRow errorRow(error);
    EXPECT_EQ(errorRow.VerdictText(), QStringLiteral("ERROR"));
    EXPECT_EQ(errorRow.VerdictMark(), QStringLiteral("!"));
    EXPECT_EQ(errorRow.StarsCell(), QStringLiteral("-"));
    // The sentence without the failure's kind name (the file is gone, so nothing more is said).
    EXPECT_EQ(errorRow.VerdictTip(), QStringLiteral("Could not be read: Truncated FITS data"));

    FramePtr unmeasured = Result("/n/b.fits");
    unmeasured->Measured = false;
    FrameRow unmeasuredRow(unmeasured);
    EXPECT_EQ(unmeasuredRow.VerdictText(), QStringLiteral("-"));
    EXPECT_EQ(unmeasuredRow.VerdictMark(), QStringLiteral("?"));
    EXPECT_EQ(unmeasuredRow.VerdictTip(), QStringLiteral("Not measured (Metrics off)"));
    EXPECT_EQ(unmeasuredRow.TrailPercent(), QStringLiteral("-"));

    FramePtr bad = Result("/n/c.fits");
    bad->Verdict = "bad";
    bad->Reasons = {"trailed stars (34% longer than wide)"};
    // The loss is a fraction and the cell stops at 100%, so 1.3 does not read as 130%.
    bad->TransparencyLoss = 1.3;
    FrameRow badRow(bad);
    EXPECT_EQ(badRow.VerdictText(), QStringLiteral("REJECTED"));
    EXPECT_EQ(badRow.VerdictMark(), QString::fromUtf8("✕"));
    EXPECT_EQ(badRow.VerdictTip(), QStringLiteral("Rejected: trailed stars (34% longer than wide)"));
    EXPECT_EQ(badRow.ReasonTagText(), QStringLiteral("Trailed 34%"));
    EXPECT_EQ(badRow.Cloud(), QStringLiteral("100%"));

    FramePtr good = Result("/n/d.fits");
    good->Verdict = "good";
    // Without a transparency loss the cell falls back on the star ratio: 1 - 1.2 is -0.2, more
    // stars than usual, and shows as 0%.
    good->StarRatio = 1.2;
    FrameRow goodRow(good);
    EXPECT_EQ(goodRow.VerdictText(), QStringLiteral("GOOD"));
    EXPECT_EQ(goodRow.VerdictMark(), QString::fromUtf8("●"));
    EXPECT_EQ(goodRow.Cloud(), QStringLiteral("0%"));

    // The Cloud value's tip says which of the two measures it shows.
    EXPECT_EQ(badRow.CloudTip(), QStringLiteral("Stars dimmer than in the session's clear frames"));
    EXPECT_EQ(goodRow.CloudTip(),
              QStringLiteral("No stars could be matched: the share of the session's usual stars missing"));
    EXPECT_EQ(unmeasuredRow.CloudTip(), QStringLiteral("Not measured"));
}

TEST(FrameRowTest, RefreshAnnouncesOnlyChanges) {
    FramePtr r = Result("/n/a.fits");
    FrameRow row(r);
    // The first call has everything to announce, the second finds nothing changed since.
    EXPECT_TRUE(row.Refresh());
    EXPECT_FALSE(row.Refresh());
    // A pass changed the shared result: the row shows nothing new until it gets the copy.
    r->Verdict = "bad";
    r->Reasons = {"no stars detected"};
    EXPECT_FALSE(row.Refresh());
    EXPECT_EQ(row.VerdictText(), QStringLiteral("UNKNOWN"));
    row.SetVerdicts(FrameRow::Judged::Of(*r));
    EXPECT_TRUE(row.Refresh());
    EXPECT_EQ(row.ReasonsText(), QStringLiteral("no stars detected"));
}

class ViewModelTest : public testing::Test {
protected:
    // Rows straight into the view model, as a scan's drain would put them.
    // The verdicts are laid on as a verdict pass would hand them over.
    static void Load(MainViewModel& vm, const std::vector<FramePtr>& results, const std::vector<std::string>& verdicts) {
        // Each result must carry the current scan generation, or it is dropped and gets no row.
        for (const FramePtr& r : results) vm.Enqueue(r, vm.ScanGeneration());
        // One drain moves at most 250 rows, so a longer list would still be partly in the queue
        // when the verdicts arrive.
        vm.DrainPending();
        MainViewModel::PassOutcome outcome;
        for (size_t i = 0; i < results.size(); ++i) {
            results[i]->Verdict = verdicts[i];
            outcome.emplace_back(results[i], FrameRow::Judged::Of(*results[i]));
        }
        vm.ShowVerdicts(outcome);
        // Filter and sort order can depend on the verdicts, so they are applied once these are in
        // the rows.
        vm.ApplyFilter();
    }
    static std::vector<std::string> ShownNames(MainViewModel& vm) {
        std::vector<std::string> names;
        for (const auto& row : vm.Rows()->Items()) names.push_back(row->Name().toStdString());
        return names;
    }
};

TEST_F(ViewModelTest, SortKeysWithMissingValues) {
    MainViewModel vm;
    // The tester watches the model from before the first load and aborts the run if a change
    // breaks Qt's model rules, such as a row count that does not fit the signals sent.
    QAbstractItemModelTester tester(vm.Rows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    FramePtr a = Result("/n/a.fits"), b = Result("/n/b.fits"), c = Result("/n/c.fits"), d = Result("/n/d.fits");
    a->MedianFwhm = 3;
    a->PixelScale = 1.0;
    b->MedianFwhm = 2;
    b->PixelScale = 1.0;
    a->ExpTime = "300";
    b->ExpTime = "60.5";
    // Exposures sort as numbers, so 60.5 comes before 300, which text order would turn round. abc
    // cannot be read as a number and takes its place at the end with the missing value of d.
    c->ExpTime = "abc";
    a->Altitude = 40;
    // NaN is a value that is there but compares with nothing, so it needs a fixed place: first in
    // ascending order. The full order is c with NaN, d with 10, a with 40 and then b, which has
    // none.
    c->Altitude = std::numeric_limits<double>::quiet_NaN();
    d->Altitude = 10;
    d->Error = "IOException: gone";
    Load(vm, {a, b, c, d}, {"good", "bad", "unknown", "unknown"});

    struct Case {
        int Key;
        bool Descending;
        std::vector<std::string> Order;
    };
    // Descending is the exact reverse of ascending, ties included, so frames without a value come
    // first and c and d change places.
    const Case cases[] = {
        {MainViewModel::Name, false, {"a.fits", "b.fits", "c.fits", "d.fits"}},
        {MainViewModel::Name, true, {"d.fits", "c.fits", "b.fits", "a.fits"}},
        {MainViewModel::Verdict, false, {"a.fits", "b.fits", "c.fits", "d.fits"}},
        {MainViewModel::Fwhm, false, {"b.fits", "a.fits", "c.fits", "d.fits"}},  // no FWHM: last, ties by path
        {MainViewModel::Fwhm, true, {"d.fits", "c.fits", "a.fits", "b.fits"}},
        {MainViewModel::Altitude, false, {"c.fits", "d.fits", "a.fits", "b.fits"}},  // NaN first, missing last
        {MainViewModel::Exposure, false, {"b.fits", "a.fits", "c.fits", "d.fits"}},
    };
    for (const Case& c : cases) {
        // One view model serves all the cases, so each sort starts from the order the last one
        // left, and ties must be settled by path rather than by that order.
        vm.SetSort(c.Key, c.Descending);
        EXPECT_EQ(ShownNames(vm), c.Order) << "key " << c.Key << (c.Descending ? " descending" : "");
    }
}

TEST_F(ViewModelTest, VerdictFilterAndSummary) {
    MainViewModel vm;
    QAbstractItemModelTester tester(vm.Rows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    std::vector<FramePtr> results;
    std::vector<std::string> verdicts;
    // Frames are named f100 to f139 and the first three are bad, so the verdict filter leaves 3
    // and the name filter, which ignores case, finds f139 alone.
    for (int i = 0; i < 40; ++i) {
        results.push_back(Result("/n/f" + std::to_string(100 + i) + ".fits"));
        verdicts.push_back(i < 3 ? "bad" : "good");
    }
    Load(vm, results, verdicts);
    EXPECT_EQ(vm.ResultSummary(), QStringLiteral("40 frames"));
    vm.SetFilter(QStringLiteral("bad"));
    EXPECT_EQ(vm.ResultSummary(), QStringLiteral("3 of 40 shown"));
    EXPECT_EQ(vm.Rows()->Count(), 3);
    // f139 is a good frame, so the bad filter is lifted before its name is looked for.
    vm.SetFilter(QString());
    vm.SetNameFilter(QStringLiteral("F139"));
    EXPECT_EQ(vm.ResultSummary(), QStringLiteral("1 of 40 shown"));
}

TEST_F(ViewModelTest, StaleGenerationsNeverShow) {
    MainViewModel vm;
    // One less than the current generation is what a result from the scan before would carry if it
    // arrived late.
    vm.Enqueue(Result("/n/old.fits"), vm.ScanGeneration() - 1);
    vm.Enqueue(Result("/n/new.fits"), vm.ScanGeneration());
    vm.DrainPending();
    ASSERT_EQ(vm.AllRows().size(), 1u);
    EXPECT_EQ(vm.AllRows()[0]->Name(), QStringLiteral("new.fits"));
}

TEST_F(ViewModelTest, DrainMovesAtMost250PerTick) {
    MainViewModel vm;
    for (int i = 0; i < 1000; ++i) vm.Enqueue(Result("/n/f" + std::to_string(10000 + i) + ".fits"), vm.ScanGeneration());
    // 1000 results need four ticks, with 250, 500, 750 and 1000 rows after each. The cap bounds
    // the work done in one tick however fast results arrive.
    for (int tick = 1; tick <= 4; ++tick) {
        vm.DrainPending();
        EXPECT_EQ(vm.AllRows().size(), size_t(250 * tick));
    }
}

TEST(FrameRowsModelTest, ReplaceAllIsOneReset) {
    FrameRowsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    std::vector<std::shared_ptr<FrameRow>> rows;
    for (int i = 0; i < 10000; ++i) rows.push_back(std::make_shared<FrameRow>(Result("/n/f" + std::to_string(i) + ".fits")));
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy counts(&model, &FrameRowsModel::CountChanged);
    model.ReplaceAll(rows);
    EXPECT_EQ(resets.count(), 1);
    // Announcing each row on its own would make an attached view update up to 10000 times for one
    // replacement.
    EXPECT_EQ(inserts.count(), 0);
    EXPECT_EQ(counts.count(), 1);
    EXPECT_EQ(model.rowCount(), 10000);
    EXPECT_EQ(model.data(model.index(9999), FrameRowsModel::NameRole).toString(), QStringLiteral("f9999.fits"));
}

TEST(MainViewModelTest, SetterOrder) {
    MainViewModel vm;
    std::vector<QString> events;
    QObject::connect(&vm, &ObservableObject::PropertyChanging, [&](const QString& n) { events.push_back("changing " + n); });
    QObject::connect(&vm, &ObservableObject::PropertyChanged, [&](const QString& n) { events.push_back("changed " + n); });
    vm.SetStatus(QStringLiteral("Folder not found: /x"), true);
    // Status is announced before and after its change, and is finished before IsError starts. A
    // listener to Status can thus not count on IsError having been announced. StatusBrush is
    // announced as changed alone, after both.
    const std::vector<QString> expected = {"changing Status", "changed Status", "changing IsError", "changed IsError",
                                           "changed StatusBrush"};
    EXPECT_EQ(events, expected);
    events.clear();
    vm.SetStatus(QStringLiteral("Folder not found: /x"), true);  // no change: nothing announced
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(vm.StatusBrush(), Palette::Bad());
}

TEST(MainViewModelTest, CommandsAreMadeOnceAndStartState) {
    MainViewModel vm;
    EXPECT_EQ(vm.AnalyseCommand(), vm.AnalyseCommand());
    EXPECT_TRUE(vm.AnalyseCommand()->IsAsync());
    EXPECT_FALSE(vm.ClearScanCommand()->CanExecute());
    EXPECT_EQ(vm.Status(), QStringLiteral("Choose a folder and press Scan."));
    EXPECT_EQ(vm.SortLabels().size(), 9);
}

// Rows as a scan's drain puts them, then their verdicts as a pass hands them over.
void Load(MainViewModel& vm, const std::vector<FramePtr>& results) {
    for (const FramePtr& r : results) vm.Enqueue(r, vm.ScanGeneration());
    vm.DrainPending();
    MainViewModel::PassOutcome outcome;
    // Here the verdict is the one each result already holds, and no filter is applied afterwards,
    // unlike in the fixture's Load. As there, the results must fit into one drain of 250.
    for (const FramePtr& r : results) outcome.emplace_back(r, FrameRow::Judged::Of(*r));
    vm.ShowVerdicts(outcome);
}

// Filter and target are left unset for a test to fill in, and without a scale the frame has no
// pixel scale at all. With 100 stars as the default, a test can make one frame the richest by
// raising its count.
FramePtr Light(const std::string& path, std::optional<double> scale = std::nullopt) {
    auto r = std::make_shared<FrameResult>();
    r->Path = path;
    r->Measured = true;
    r->NStars = 100;
    r->PixelScale = scale;
    r->Verdict = "good";
    return r;
}

TEST(Thumbnails, StretchAndContentSwitches) {
    MainViewModel vm;
    vm.SetStretchCommand()->execute(QStringLiteral("session"));
    EXPECT_TRUE(vm.SessionStretch());
    EXPECT_TRUE(AppSettings::Current().SessionStretch);
    // Both switches are turned off again in this test because the settings outlive the view model,
    // and later tests would inherit them.
    vm.SetStretchCommand()->execute(QStringLiteral("frame"));
    EXPECT_FALSE(vm.SessionStretch());
    vm.SetSheetContentCommand()->execute(QStringLiteral("detail"));
    EXPECT_TRUE(vm.SheetDetail());
    EXPECT_TRUE(AppSettings::Current().SheetDetail);
    vm.SetSheetContentCommand()->execute(QStringLiteral("whole"));
    EXPECT_FALSE(AppSettings::Current().SheetDetail);
}

}  // namespace

// The struct stands outside the unnamed namespace, since a type inside it would be local to this
// file and a friend declaration in FrameImages could not name it.
struct FrameImagesTestAccess {
    static std::shared_ptr<const FrameImages::StretchReferences> References(const FrameImages& images) {
        return images.References();
    }
};

namespace {

// With one stretch per session, the sessions a scan ends with each get their reference frame, so
// their thumbnails are drawn alike from the start.
TEST(Thumbnails, EverySessionOfANewScanHasItsStretchReference) {
    MainViewModel vm;
    vm.SetStretchCommand()->execute(QStringLiteral("session"));
    auto red = Light("/n/red.fits"), green = Light("/n/green.fits"), green2 = Light("/n/green2.fits");
    // Equal targets and different filters make two sessions, R with one frame and G with two. The
    // 150 stars of green2 against 100 make it the reference of G, though it is loaded after green.
    red->Filter = "R";
    green->Filter = green2->Filter = "G";
    red->Object = green->Object = green2->Object = "M31";
    green2->NStars = 150;
    Load(vm, {red, green, green2});
    vm.RebuildSessions();
    ASSERT_EQ(vm.SessionGroups().size(), 2u);
    ASSERT_NE(FrameRow::Images, nullptr);
    const auto references = FrameImagesTestAccess::References(*FrameRow::Images);
    ASSERT_NE(references, nullptr);
    // Keyed by filter, the result does not depend on the order of the groups, and a session
    // without a reference shows as a missing entry.
    std::map<std::string, std::string> byFilter;
    for (const auto& group : vm.SessionGroups())
        if (const auto at = references->find(group); at != references->end()) byFilter[group->Filter] = at->second;
    // The most stars among a session's good frames make its reference.
    EXPECT_EQ(byFilter, (std::map<std::string, std::string>{{"G", "/n/green2.fits"}, {"R", "/n/red.fits"}}));
    vm.SetStretchCommand()->execute(QStringLiteral("frame"));
}

// Each thumbnail switch is saved and in force in the loader by the time it is announced.
TEST(Thumbnails, SwitchesAreInForceWhenAnnounced) {
    MainViewModel vm;
    ASSERT_NE(FrameRow::Images, nullptr);
    const FrameImages& images = *FrameRow::Images;
    // Both switches start off, and the cases then turn each on and off in turn, so every command
    // in the loop is a real change. A command for the state already set might announce nothing.
    vm.SetStretchCommand()->execute(QStringLiteral("frame"));
    vm.SetSheetContentCommand()->execute(QStringLiteral("whole"));
    const struct {
        const char* Word;
        bool Stretch;  // else the content switch
        bool On;
    } cases[] = {{"session", true, true}, {"frame", true, false}, {"detail", false, true}, {"whole", false, false}};
    for (const auto& c : cases) {
        // An empty optional means the signal did not come, which a plain false would hide in the
        // two cases that switch off.
        std::optional<bool> inForce, saved;
        auto check = [&] {
            // The check runs inside the signal, so it reads the state a listener would find.
            // Stretch per session shows in the loader as a set of references, and stretch per
            // frame as a null pointer.
            inForce = c.Stretch ? FrameImagesTestAccess::References(images) != nullptr : images.Detail();
            saved = c.Stretch ? AppSettings::Current().SessionStretch : AppSettings::Current().SheetDetail;
        };
        const auto connection = c.Stretch ? QObject::connect(&vm, &MainViewModel::SessionStretchChanged, check)
                                          : QObject::connect(&vm, &MainViewModel::SheetDetailChanged, check);
        (c.Stretch ? vm.SetStretchCommand() : vm.SetSheetContentCommand())->execute(QString::fromLatin1(c.Word));
        // The lambda refers to variables of this pass of the loop, so the connection must end with
        // it. A later signal would write to variables that no longer exist.
        QObject::disconnect(connection);
        EXPECT_EQ(inForce, std::optional<bool>(c.On)) << c.Word;
        EXPECT_EQ(saved, std::optional<bool>(c.On)) << c.Word;
    }
}

TEST(SelectedFrame, ReasonsFollowTheRow) {
    MainViewModel vm;
    auto broken = Light("/n/broken.fits");
    broken->Error = "cannot read the header";
    broken->Verdict = "bad";
    auto rejected = Light("/n/rejected.fits");
    rejected->Verdict = "bad";
    Load(vm, {broken, rejected, Light("/n/fine.fits")});
    // The reasons and warnings as a verdict pass gives them to the row.
    const auto row = vm.RowOf("/n/rejected.fits");
    // Starting from the row's own verdicts keeps the fields that are not overwritten below.
    FrameRow::Judged judged = row->Verdicts();
    judged.Verdict = "bad";
    judged.Reasons = {"clouds", "soft stars"};
    judged.Warnings = {"low altitude"};
    row->SetVerdicts(judged);
    row->Refresh();
    vm.SetSelectedRow(nullptr);
    EXPECT_EQ(vm.SelectedReasons(), QString());
    EXPECT_FALSE(vm.HasSelectedReasons());
    QSignalSpy spy(&vm, &MainViewModel::SelectedReasonsChanged);
    vm.SetSelectedRow(vm.RowOf("/n/broken.fits"));
    EXPECT_GE(spy.count(), 1);
    EXPECT_EQ(vm.SelectedReasons(), QStringLiteral("cannot read the header"));
    EXPECT_EQ(vm.SelectedReasonsBrief(), QStringLiteral("cannot read the header"));
    EXPECT_TRUE(vm.HasSelectedReasons());
    vm.SetSelectedRow(vm.RowOf("/n/rejected.fits"));
    EXPECT_TRUE(vm.HasSelectedReasons());
    EXPECT_EQ(vm.SelectedReasonsFull(), QStringLiteral("clouds\nsoft stars"));
    EXPECT_EQ(vm.SelectedWarningsFull(), QStringLiteral("low altitude"));
    // This selection follows a frame with reasons, so it shows that the old texts are cleared and
    // not kept.
    vm.SetSelectedRow(vm.RowOf("/n/fine.fits"));
    EXPECT_FALSE(vm.HasSelectedReasons());
    EXPECT_EQ(vm.SelectedReasonsFull(), QString());
}

TEST(MixedSetups, DismissedScalesStayHiddenUntilTheMixChanges) {
    // Each block makes its own view model, as a new run would, and what carries over is this
    // setting. It is emptied first so that an earlier dismissal cannot hide the notice.
    AppSettings::Current().DismissedScales = std::string();
    {
        MainViewModel vm;
        NoticesViewModel& strip = *vm.NoticesModel();
        QSignalSpy notices(&strip, &NoticesViewModel::NoticesChanged);
        // 1.00 and 1.01 count as one setup and 2.50 as another, so the dismissed text names two
        // scales and not three.
        Load(vm, {Light("/a/1.fits", 1.0), Light("/a/2.fits", 1.01), Light("/b/1.fits", 2.5)});
        EXPECT_GT(notices.count(), 0) << "a verdict pass announces the notices";
        ASSERT_TRUE(strip.HasMixedRigs());
        EXPECT_TRUE(strip.HasNotices());
        strip.DismissRigNoticeCommand()->execute();
        EXPECT_FALSE(strip.HasMixedRigs());
        EXPECT_EQ(AppSettings::Current().DismissedScales.value_or(""), "1.00\u2033/px, 2.50\u2033/px");
    }
    {
        // A later run over the same setups keeps it hidden.
        MainViewModel vm;
        // The 1.01 frame is absent, yet the scales still come to 1.00 and 2.50, which is what was
        // stored.
        Load(vm, {Light("/a/1.fits", 1.0), Light("/b/1.fits", 2.5)});
        // The notice keeps its text; dismissal affects whether it is shown.
        EXPECT_FALSE(vm.NoticesModel()->MixedRigNotice().isEmpty());
        EXPECT_FALSE(vm.NoticesModel()->HasMixedRigs());
    }
    {
        MainViewModel vm;
        // 1.00 and 3.00 differ from the stored 1.00 and 2.50, so the dismissal does not apply.
        Load(vm, {Light("/a/1.fits", 1.0), Light("/c/1.fits", 3.0)});
        EXPECT_TRUE(vm.NoticesModel()->HasMixedRigs());
    }
}

}  // namespace
}  // namespace halvora::app
