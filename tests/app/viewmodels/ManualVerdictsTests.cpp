// Verdicts given by hand: the marks laid on a result, and their life through re-judging on a real
// screened night.
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>
#include <QTest>

#include "screening/FrameRow.h"
#include "screening/ManualVerdicts.h"
#include "screening/ScreeningRulesViewModel.h"
#include "stores/ScanCache.h"
#include "viewmodels/MainViewModel.h"
#include "support/GeneratedFixtures.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;

// The verdict follows from the reasons: an empty list gives "good", one or more gives "bad". Error
// and Warnings stay at their defaults, for a case to set afterwards.
engine::FrameResult Light(const std::string& path, std::vector<std::string> reasons) {
    engine::FrameResult r;
    r.Path = path;
    r.ImageType = std::string("Light Frame");
    r.Verdict = reasons.empty() ? "good" : "bad";
    // Moved last, because the verdict above is read from this list; once moved from, it could no
    // longer be relied on to show whether there were reasons.
    r.Reasons = std::move(reasons);
    return r;
}

// The return value tells whether a mark was laid. The path of c.fits is marked "good" in the map,
// so the two refusals at the end come from the frame's error and its image type, not from a
// missing mark.
TEST(ManualVerdictMarks, LaidOnReadableLightFramesOnly) {
    const ManualVerdictMap manual = {{"/n/a.fits", "bad"}, {"/n/b.fits", "good"}, {"/n/c.fits", "good"}};
    auto a = Light("/n/a.fits", {});
    ASSERT_TRUE(a.IsLightFrame());
    EXPECT_TRUE(LayManualVerdict(a, manual));
    EXPECT_EQ(a.Verdict, "bad");
    EXPECT_EQ(a.Reasons, std::vector<std::string>{"rejected by you"});

    auto b = Light("/n/b.fits", {"clouds", "soft stars"});
    // Set before the mark is laid, to show that the approval note goes in front of an existing
    // warning and does not replace it.
    b.Warnings = {"low altitude"};
    EXPECT_TRUE(LayManualVerdict(b, manual));
    EXPECT_EQ(b.Verdict, "good");
    EXPECT_TRUE(b.Reasons.empty());
    EXPECT_EQ(b.Warnings, (std::vector<std::string>{"approved by you despite: clouds; soft stars", "low altitude"}));

    auto unknown = Light("/n/z.fits", {"clouds"});
    EXPECT_FALSE(LayManualVerdict(unknown, manual));
    EXPECT_EQ(unknown.Verdict, "bad");

    auto broken = Light("/n/c.fits", {});
    broken.Error = std::string("IOException: cut short");
    EXPECT_FALSE(LayManualVerdict(broken, manual));

    auto dark = Light("/n/c.fits", {});
    dark.ImageType = std::string("Dark Frame");
    EXPECT_FALSE(LayManualVerdict(dark, manual));
}

// The static is filled on the first call, so the fixture script runs once per process and the
// tests share its folder. A failed copy is remembered as an empty path and not tried again; SetUp
// turns that into a failure of each test.
const fs::path& Night() {
    static const fs::path folder = [] {
        const fs::path out = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "manual-night";
        try {
            orvella::test::CopyGeneratedFixtures("screening_night.py", "--out {out} --size 256 > /dev/null", out);
        } catch (const std::exception&) {
            return fs::path();
        }
        return out;
    }();
    return folder;
}

class ManualVerdictTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(Night().empty()) << "the fixture script failed";
        vm_ = std::make_unique<MainViewModel>();
        vm_->SetCalculateMetrics(true);
        vm_->SetScanSubfolders(false);
        // Both nights are named in one string, parted by "; ", since subfolders are not scanned.
        vm_->SetFolderPath(QString::fromStdString((Night() / "night1").string() + "; " + (Night() / "night2").string()));
        vm_->AnalyseAsync();
        // qWaitFor serves Qt events while it waits, which a plain sleep would not do. If 60
        // seconds pass, the ASSERT ends SetUp and gtest skips the test body.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !vm_->IsRunning(); }, 60000));
    }
    // gtest calls this even when SetUp failed, and SetUp can stop before the view model is made,
    // hence the null check. Work still running is waited for before the view model is destroyed.
    void TearDown() override {
        if (vm_) {
            EXPECT_TRUE(Settled());
        }
        vm_.reset();
    }
    // Idle once is not enough: the comma expression serves events for another 300 ms and then asks
    // again, so a job that starts a little late is noticed.
    bool Settled() {
        return QTest::qWaitFor([&] { return !vm_->IsBusy(); }, 30000) && (QTest::qWait(300), !vm_->IsBusy());
    }
    // Returns the view model's own rows, in its order, so a test can hold a row and watch its
    // verdict change. Rows with an error and rows that are not light frames are left out, as no
    // mark can be laid on them.
    std::vector<std::shared_ptr<FrameRow>> With(const std::string& verdict) const {
        std::vector<std::shared_ptr<FrameRow>> out;
        for (const auto& row : vm_->AllRows())
            if (!row->HasError() && row->IsLight() && row->Verdicts().Verdict == verdict) out.push_back(row);
        return out;
    }
    std::unique_ptr<MainViewModel> vm_;
};

TEST_F(ManualVerdictTest, ApprovalSurvivesAReJudge) {
    const auto bad = With("bad");
    ASSERT_FALSE(bad.empty());
    const auto row = bad.front();
    ASSERT_FALSE(row->Verdicts().Reasons.empty());
    // Collected before the approval, which empties the reasons. "clouds" and "soft stars" would
    // become "clouds; soft stars", the form the warning is compared with below.
    std::string joined;
    for (const auto& r : row->Verdicts().Reasons) joined += (joined.empty() ? "" : "; ") + r;
    vm_->SetSelectedRow(row);
    vm_->ApproveFrame();
    EXPECT_EQ(vm_->Status(), row->ShortName() + QStringLiteral(" approved by you."));
    EXPECT_FALSE(vm_->IsError());
    // The status is checked straight after the call, but the verdict may arrive later through the
    // event loop, so it is waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return row->Verdicts().Verdict == "good"; }, 10000));
    EXPECT_TRUE(vm_->IsManual(*row));
    ASSERT_FALSE(row->Verdicts().Warnings.empty());
    EXPECT_EQ(row->Verdicts().Warnings.front(), "approved by you despite: " + joined);

    // Changing a rule sets off the re-judging under test; the approval has to hold and the
    // automatic reasons must not come back.
    vm_->RulesModel()->SetCloudThreshold(vm_->RulesModel()->CloudThreshold() + 0.05);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(row->Verdicts().Verdict, "good");
    EXPECT_TRUE(row->Verdicts().Reasons.empty());
    EXPECT_TRUE(vm_->IsManual(*row));
}

TEST_F(ManualVerdictTest, RejectionAndClearingSeveralSelected) {
    const auto good = With("good");
    // Three rows are selected below and a fourth stays outside.
    ASSERT_GE(good.size(), 4u);
    vm_->SetSelectedRow(good[0]);
    vm_->RejectFrame();
    ASSERT_TRUE(QTest::qWaitFor([&] { return good[0]->Verdicts().Verdict == "bad"; }, 10000));
    ASSERT_FALSE(good[0]->Verdicts().Reasons.empty());
    EXPECT_EQ(good[0]->Verdicts().Reasons.front(), "rejected by you");

    // A row outside the selection changes alone.
    vm_->SetSelectedRows({good[0], good[1], good[2]});
    vm_->SetManualVerdict(good[3], std::string("bad"));
    EXPECT_EQ(vm_->Status(), good[3]->ShortName() + QStringLiteral(" rejected by you."));
    // The mark went to the row outside the selection only; a selected row is still unmarked.
    EXPECT_FALSE(vm_->IsManual(*good[1]));
    // One of three selected: all three.
    vm_->SetManualVerdict(good[1], std::string("bad"));
    EXPECT_EQ(vm_->Status(), QStringLiteral("3 frames rejected by you."));
    ASSERT_TRUE(Settled());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(good[i]->Verdicts().Verdict, "bad") << i;
    // No value clears the mark, again for the whole selection because good[2] is in it. The rows
    // return to "good" since the rules gave them that verdict at the start and have not changed;
    // good[3], outside, keeps its mark.
    vm_->SetManualVerdict(good[2], std::nullopt);
    EXPECT_EQ(vm_->Status(), QStringLiteral("3 frames back to the automatic verdict."));
    ASSERT_TRUE(Settled());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(good[i]->Verdicts().Verdict, "good") << i;
        EXPECT_FALSE(vm_->IsManual(*good[i]));
    }
    EXPECT_TRUE(vm_->IsManual(*good[3]));
}

}  // namespace
}  // namespace halvora::app
