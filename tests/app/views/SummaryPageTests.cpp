// The storage summary's group rows over summaries built from fixture rows: a target whose frames
// all stay, one whose frames are all unusable and a mixed one, each showing only its own links,
// never two dots in a row, and a Move button only where something would move.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include "app/shell/WarningCounter.h"
#include "screening/FrameRow.h"
#include "support/QtTestMain.h"
#include "viewmodels/StorageSummary.h"

namespace halvora::app {
namespace {

using orvella::testsupport::FindByName;

// Builds one measured frame row: the engine result is filled in first, then wrapped in a FrameRow
// and refreshed before anything reads it. The number goes only into the path, so rows of one
// target stay distinct: ("Mixed", "bad", true, 2) becomes /night/Mixed_2.fits.
std::shared_ptr<FrameRow> Frame(const std::string& target, const std::string& verdict, bool unusable, int n) {
    auto result = std::make_shared<engine::FrameResult>();
    result->Path = "/night/" + target + "_" + std::to_string(n) + ".fits";
    result->ImageType = "Light Frame";
    result->Object = target;
    result->Filter = "Ha";
    result->ExpTime = "300";
    result->FileSize = 8 << 20;
    result->Measured = true;
    result->NStars = 200;
    result->Verdict = verdict;
    result->Unusable = unusable;
    // Only a bad verdict carries a reason, and its text follows the unusable flag, so weaker and
    // unusable frames differ in both.
    if (verdict == "bad") result->Reasons = {unusable ? "few stars" : "soft stars"};
    auto row = std::make_shared<FrameRow>(result);
    row->Refresh();
    return row;
}

// One expected row: the target picks the group, keptEnabled is the link's enabled state, and the
// other flags say whether an item is visible.
struct GroupCase {
    const char* target;
    bool keptEnabled, weakerDot, weakerLink, unusableDot, unusableLink, move;
};

// The Kept link shows in each row and is merely disabled when no frame is good. The weaker pair
// needs a bad frame that is still usable; the unusable pair and the Move button need an unusable
// one.
const GroupCase kGroups[] = {
    {"Kept", true, false, false, false, false, false},
    {"Unusable", false, false, false, true, true, true},
    {"Mixed", true, true, true, true, true, true},
};

// False covers a hidden item, one hidden through its parent and a name that isn't found.
bool Shown(QQuickItem* root, const char* name) {
    auto* item = qobject_cast<QQuickItem*>(FindByName(root, QString::fromLatin1(name)));
    return item && item->isVisible();
}

TEST(SummaryGroupRows, EachGroupShowsItsOwnLinksAndNeverTwoDots) {
    std::vector<std::shared_ptr<FrameRow>> rows;
    for (int i = 0; i < 3; ++i) rows.push_back(Frame("Kept", "good", false, i));
    for (int i = 0; i < 2; ++i) rows.push_back(Frame("Unusable", "bad", true, i));
    rows.push_back(Frame("Mixed", "good", false, 0));
    rows.push_back(Frame("Mixed", "bad", false, 1));
    rows.push_back(Frame("Mixed", "bad", true, 2));
    // Under UnusableOnly a weaker frame stays where it is, so Mixed would move one of its three
    // frames and Kept none.
    const auto summary = StorageSummary::Build(rows, MovePolicy::UnusableOnly);
    ASSERT_EQ(summary->Groups().size(), 3);

    // Created before the engine, so warnings raised while the component loads or a row is built
    // fall within its life.
    WarningCounter warnings;
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Orvella/Views/SummaryGroupRow.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    for (const GroupCase& c : kGroups) {
        SCOPED_TRACE(c.target);
        // Groups are looked up by target, so the test doesn't depend on their order in the
        // summary.
        SummaryGroup* group = nullptr;
        for (SummaryGroup* g : summary->Groups())
            if (g->GroupTarget() == QString::fromLatin1(c.target)) group = g;
        ASSERT_TRUE(group);
        // The group is passed as an initial property, so the row's bindings see it from the start.
        // It is a raw pointer into the summary, which outlives each row made here.
        std::unique_ptr<QObject> made(component.createWithInitialProperties({{"modelData", QVariant::fromValue(group)}}));
        auto* row = qobject_cast<QQuickItem*>(made.get());
        ASSERT_TRUE(row) << component.errorString().toStdString();
        EXPECT_TRUE(Shown(row, "KeptLink"));
        EXPECT_EQ(FindByName(row, QStringLiteral("KeptLink"))->property("enabled").toBool(), c.keptEnabled);
        EXPECT_EQ(Shown(row, "WeakerDot"), c.weakerDot);
        EXPECT_EQ(Shown(row, "WeakerLink"), c.weakerLink);
        EXPECT_EQ(Shown(row, "UnusableDot"), c.unusableDot);
        EXPECT_EQ(Shown(row, "UnusableLink"), c.unusableLink);
        EXPECT_EQ(Shown(row, "GroupMove"), c.move);
        // A dot only ever stands before a link that shows.
        EXPECT_EQ(Shown(row, "WeakerDot"), Shown(row, "WeakerLink"));
        EXPECT_EQ(Shown(row, "UnusableDot"), Shown(row, "UnusableLink"));
        // Nothing to free: an empty column, not a size of nothing.
        if (!c.move) {
            EXPECT_TRUE(FindByName(row, QStringLiteral("Freed"))->property("text").toString().isEmpty());
        }
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

}  // namespace
}  // namespace halvora::app
