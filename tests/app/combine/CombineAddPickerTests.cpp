// "Add stacks…" of the combine window through the toolkit's in-window file dialog, as a user
// picks: a typed folder (Ctrl+L), one stack clicked and a second Ctrl+clicked, then "Open": both
// stacks join the list in one trip.
#include <gtest/gtest.h>

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "combine/CombineStacksViewModel.h"
#include "combine/CombineWindow.h"
#include "engine/stacking/FitsWriter.h"
#include "support/QtTestMain.h"
#include "support/QuickClicks.h"

using namespace halvora::app;
using orvella::testsupport::FindByName;
using orvella::testsupport::FindItem;
namespace fs = std::filesystem;

namespace {

// Takes null, so the result of a search that found nothing can go straight in. An item still
// without a width counts as not shown, since it can be visible before layout has given it a size.
bool Shown(QQuickItem* item) { return item && item->isVisible() && item->width() > 0; }

// Sends one key click per character. toLatin1 gives 0 for a character outside Latin-1, so the
// typed text, here the test folder's path, has to stay within that set.
void Type(QQuickWindow* window, const QString& text) {
    for (const QChar c : text) QTest::keyClick(window, c.toLatin1());
}

// Works out the item's centre in scene coordinates, which are the window's own, and passes the
// modifiers on so that a Ctrl+click can be sent. The item must not be null.
void ClickAt(QQuickWindow* window, QQuickItem* item, Qt::KeyboardModifiers modifiers) {
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, modifiers, centre.toPoint());
}

TEST(CombineAddPickerTest, CtrlClickPicksSeveralStacksInOneTrip) {
    // ORVELLA_TEST_ROOT must be set before the test runs, because a path cannot be built from the
    // null that getenv returns otherwise.
    const fs::path folder = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "combine-picker" / "stacks";
    fs::create_directories(folder);
    // Three files are written but two are picked, so a dialog that took the whole folder would
    // give a count of 3 and fail.
    for (const char* name : {"M42_R.fits", "M42_G.fits", "M42_B.fits"})
        halvora::engine::stacking::FitsWriter::WritePlanes(folder / name, std::vector<std::vector<float>>{std::vector<float>(64 * 48, 0.25f)}, 64, 48);

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QString error;
    // The window is declared after the engine and so is destroyed before it.
    std::unique_ptr<QWindow> made(MakeCombineWindow(engine, {}, 1, {}, &error, QString::fromStdString(folder.string())));
    auto* window = qobject_cast<QQuickWindow*>(made.get());
    ASSERT_TRUE(window) << error.toStdString();
    window->resize(1200, 860);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    CombineStacksViewModel* vm = CombineViewModelOf(window);
    ASSERT_TRUE(vm);

    orvella::testsupport::Click(window, FindByName(window->contentItem(), QStringLiteral("combineAddEmpty")));
    QQuickItem* list = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        list = FindItem(window->contentItem(), [](QQuickItem* i) { return i->objectName() == QLatin1String("fileDialogListView") && Shown(i); });
        return list != nullptr;
    }, 5000));
    QTest::qWait(300);
    // It opens where the stacks are.
    QObject* dialog = FindByName(window, QStringLiteral("combineAddDialog"));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->property("currentFolder").toUrl().toLocalFile().toStdString(), folder.string());

    QTest::keyClick(window, Qt::Key_L, Qt::ControlModifier);
    QTest::qWait(100);
    // Selects whatever the path field already holds, so that the typed folder replaces it instead
    // of being added to it.
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    Type(window, QString::fromStdString(folder.string()));
    QTest::keyClick(window, Qt::Key_Return);

    // Searches afresh on each call, because a list view makes and drops its delegates as its
    // content changes. Null means that the file has no visible row yet, which the wait below
    // relies on.
    const auto delegate = [&](const char* name) {
        return FindItem(list, [name](QQuickItem* i) {
            return i->inherits("QQuickFileDialogDelegate") && Shown(i) && i->property("file").toUrl().fileName() == QLatin1String(name);
        });
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate("M42_B.fits") && delegate("M42_R.fits"); }, 5000));
    // The plain click starts a selection of one file and the Ctrl+click adds the second. Without
    // the modifier the second click would replace the first.
    ClickAt(window, delegate("M42_B.fits"), Qt::NoModifier);
    ClickAt(window, delegate("M42_R.fits"), Qt::ControlModifier);
    QQuickItem* names = FindItem(window->contentItem(), [](QQuickItem* i) { return i->objectName() == QLatin1String("fileNameTextField"); });
    ASSERT_TRUE(names);
    EXPECT_TRUE(Shown(names)) << "the picked names show";
    EXPECT_EQ(names->property("text").toString(), QStringLiteral("\"M42_B.fits\" \"M42_R.fits\""));

    // The button is found by its English label, so the dialog has to run untranslated.
    QQuickItem* open = FindItem(window->contentItem(), [](QQuickItem* i) {
        return i->inherits("QQuickAbstractButton") && Shown(i) && i->property("text").toString() == QLatin1String("Open");
    });
    ASSERT_TRUE(open);
    orvella::testsupport::Click(window, open);
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->Files()->Count() == 2; }, 10000)) << vm->Files()->Count();
    window->close();
}

}  // namespace
