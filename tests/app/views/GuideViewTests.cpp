// The guide page: made without a QML warning, every picture found among the resources, the texts
// that tell what this build does (where the star database comes from, how many temporary stacks
// are kept, no FITS association, camera raw binned for measuring), and only the contact address selectable.
#include <functional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <QFont>
#include <QQuickItem>
#include <QTest>

#include "DialogTestSupport.h"
#include "app/shell/WarningCounter.h"

namespace halvora::app {
namespace {

using views::testing::Scene;

constexpr const char* kScene = R"(
import QtQuick
import Orvella.Views
Item {
    GuideView { width: 760 }
}
)";

// Every text item under `item`, in order.
void Texts(QQuickItem* item, QStringList& out, QStringList& selectable) {
    const QVariant text = item->property("text");
    if (text.isValid() && text.typeId() == QMetaType::QString) {
        out << text.toString();
        if (item->property("selectByMouse").toBool()) selectable << text.toString();
    }
    for (QQuickItem* child : item->childItems()) Texts(child, out, selectable);
}

TEST(GuideView, ShowsEveryPictureAndTellsWhatThisBuildDoes) {
    WarningCounter warnings;
    Scene scene;
    ASSERT_TRUE(scene.Load(kScene));
    QTest::qWait(50);
    EXPECT_EQ(WarningCounter::Count(), 0);

    int pictures = 0;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (item->inherits("QQuickImage")) {
            ++pictures;
            EXPECT_EQ(item->property("status").toInt(), 1) << item->property("source").toString().toStdString();
            EXPECT_GT(item->height(), 0);
        }
        for (QQuickItem* child : item->childItems()) walk(child);
    };
    walk(scene.Root());
    EXPECT_EQ(pictures, 9);

    QStringList texts, selectable;
    Texts(scene.Root(), texts, selectable);
    const QString all = texts.join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QStringLiteral("the newest 12")));
    EXPECT_TRUE(all.contains(QStringLiteral("Tycho-2")));
    EXPECT_FALSE(all.contains(QStringLiteral("UCAC4")));
    EXPECT_FALSE(all.contains(QStringLiteral("Open FITS files with Orvella")));
    EXPECT_FALSE(all.contains(QStringLiteral("Camera raw files are refused")));
    EXPECT_TRUE(all.contains(QStringLiteral("mono or color, and the raw frames of color cameras, binned 2\u00D72 for measuring.")));
    EXPECT_TRUE(all.contains(QStringLiteral("Cloud \u221235%")));
    EXPECT_TRUE(all.contains(QStringLiteral("Halo 1.3\u00D7")));
    ASSERT_EQ(selectable.size(), 1);
    EXPECT_TRUE(selectable.front().contains(QLatin1Char('@')));
}

// The type sizes of a tag chip, a key cap and a section heading, in pixels at 96 dpi.
TEST(GuideView, ChipsKeysAndHeadingsHaveTheirTypeSizes) {
    Scene scene;
    ASSERT_TRUE(scene.Load(kScene));
    std::function<QQuickItem*(QQuickItem*, const QString&)> find = [&](QQuickItem* item, const QString& text) -> QQuickItem* {
        if (item->property("text").toString() == text) return item;
        for (QQuickItem* child : item->childItems())
            if (QQuickItem* found = find(child, text)) return found;
        return nullptr;
    };
    const auto pixels = [](QQuickItem* item) {
        const QFont font = item->property("font").value<QFont>();
        return font.pixelSize() > 0 ? double(font.pixelSize()) : font.pointSizeF() * 96.0 / 72.0;
    };
    for (const auto& [text, size] : std::vector<std::pair<QString, double>>{
             {QStringLiteral("Trailed 40%"), 11.5}, {QStringLiteral("By you"), 11.5}, {QStringLiteral("Ctrl+Shift+O"), 12},
             {QStringLiteral("A night in four steps"), 17}}) {
        QQuickItem* item = find(scene.Root(), text);
        ASSERT_TRUE(item) << text.toStdString();
        EXPECT_DOUBLE_EQ(pixels(item), size) << text.toStdString();
    }
}

}  // namespace
}  // namespace halvora::app
