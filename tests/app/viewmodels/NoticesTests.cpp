// The copies notice: groups of copies by folder pair, largest first, the first twelve shown with
// folders shortened below the scanned ones, and dismissing it. The notices run on a fake screening
// source and window.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "shell/Command.h"
#include "viewmodels/NoticesViewModel.h"
#include "StackingFakes.h"

namespace halvora::app {
namespace {

// The window's star database prompt, as the test sets it.
class FakeNoticesHost final : public NoticesHost {
public:
    explicit FakeNoticesHost(const bool& starDbPrompt) : starDbPrompt_(starDbPrompt) {}
    bool HasStarDbPrompt() const override { return starDbPrompt_; }

private:
    const bool& starDbPrompt_;
};

TEST(CopiesNoticeTest, GroupsLargestFirstAndShowsTwelve) {
    stacking_fakes::FakeScreening screening;
    bool starDbPrompt = false;  // the star database's prompt is a notice too
    NoticesViewModel vm(screening, std::make_unique<FakeNoticesHost>(starDbPrompt));
    // 15 folder pairs: pair k holds 70 + k copies, the last one the rest of 1,234.
    std::vector<std::pair<std::string, std::string>> copies;
    int total = 0;
    for (int k = 0; k < 15 && total < 1234; ++k) {
        const int n = k == 14 ? 1234 - total : 70 + k;
        for (int i = 0; i < n; ++i)
            copies.push_back({"/scan/copy" + std::to_string(k) + "/f" + std::to_string(i) + ".fits",
                              "/scan/kept" + std::to_string(k) + "/f" + std::to_string(i) + ".fits"});
        total += n;
    }
    ASSERT_EQ(copies.size(), 1234u);
    vm.UpdateCopiesNotice(copies, {"/scan/"});
    EXPECT_TRUE(vm.HasCopies());
    EXPECT_TRUE(vm.HasNotices());
    EXPECT_EQ(vm.CopiesBrief(), QStringLiteral("1,234 duplicate frames left out (15 folders)"));
    const QString notice = vm.CopiesNotice();
    EXPECT_TRUE(notice.startsWith(QStringLiteral("1,234 frames are on the disk twice: the same file, byte for byte, in two "
                                                 "folders. Each frame counts once, so the counts, the checks and the "
                                                 "stacks are right; the copies are left out:\n\n")));
    // The last pair is the largest (1234 − (70 + … + 83) = 163 copies).
    EXPECT_TRUE(notice.contains(QStringLiteral(":\n\n\u2022 163 in copy14\n   are also in kept14\n\u2022 83 in copy13\n")));
    EXPECT_FALSE(notice.contains(QStringLiteral("copy0\n")));
    EXPECT_TRUE(notice.endsWith(QStringLiteral("\n\u2026and 3 more folders.\n\nNothing was moved or deleted.")));
    vm.DismissCopiesNoticeCommand()->execute();
    EXPECT_FALSE(vm.HasCopies());
    EXPECT_FALSE(vm.HasNotices());
    // A new scan's copies bring it back; none empty it.
    vm.UpdateCopiesNotice({{"/elsewhere/a/x.fits", "/elsewhere/b/x.fits"}}, {"/scan"});
    EXPECT_TRUE(vm.HasCopies());
    EXPECT_EQ(vm.CopiesBrief(), QStringLiteral("1 duplicate frame left out (1 folder)"));
    EXPECT_TRUE(vm.CopiesNotice().startsWith(QStringLiteral("1 frame is on the disk twice")));
    EXPECT_TRUE(vm.CopiesNotice().contains(QStringLiteral("\u2022 1 in /elsewhere/a\n   are also in /elsewhere/b")));
    vm.UpdateCopiesNotice({}, {});
    EXPECT_EQ(vm.CopiesNotice(), QString());
    EXPECT_FALSE(vm.HasCopies());
    // With nothing else up, the missing star database alone keeps the strip.
    EXPECT_FALSE(vm.HasNotices());
    starDbPrompt = true;
    EXPECT_TRUE(vm.HasNotices());
}

}  // namespace
}  // namespace halvora::app
