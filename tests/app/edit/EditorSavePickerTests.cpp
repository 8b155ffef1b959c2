// The editor's "Save picture…" through the toolkit's own in-window file dialog, driven as a user
// drives it: a typed name, a typed folder (Ctrl+L), a chosen type and the accept button. The file
// lands where the user said, in the format the type names (tiffinfo reads it back).
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "EditorFixtures.h"
#include "app/edit/EditorDialogs.h"
#include "app/edit/EditorLauncher.h"
#include "app/edit/EditorWindowController.h"
#include "engine/stacking/FitsWriter.h"
#include "support/QtTestMain.h"
#include "support/QuickClicks.h"

using namespace halvora::app;
using namespace halvora::app::testing;
using orvella::testsupport::FindByName;
using orvella::testsupport::FindItem;
namespace fs = std::filesystem;

namespace {

// Every fixture and result of these tests lies below ORVELLA_TEST_ROOT, which has to be set before
// the first call, since a path cannot be made from getenv's null result.
fs::path Root() { return fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "editor-save-picker"; }

// Each test writes the same M42.fits and opens it through the launcher's own file route. Two later
// checks rest on this: the offered name M42_edit.jpg comes from the file name, and tiffinfo's
// width of 160 from the size given here.
EditorSource FitsSource() {
    const fs::path file = Root() / "M42.fits";
    WriteSkyStack(file, 160, 120);
    return EditorLauncher::SourceFromFile(file);
}

// False for null, so the result of a failed search can be passed straight in.
bool Shown(QQuickItem* item) {
    if (!item || !item->isVisible() || item->width() <= 0) return false;
    // isVisible already takes hidden parents into account, but opacity() is the item's own value.
    // A button at opacity 1 inside a popup faded to 0 is therefore only ruled out by walking up
    // through the parents.
    for (QQuickItem* p = item; p; p = p->parentItem())
        if (p->opacity() <= 0) return false;
    return true;
}

// The visible control of a class with `text` (or any text when empty).
QQuickItem* Control(QQuickWindow* window, const char* className, const QString& text = {}) {
    // inherits compares class names along the whole inheritance chain, so the toolkit's private
    // control classes can be named without their headers and derived buttons match too. Finding
    // nothing gives null, which the tests also use to show that a button is absent.
    return FindItem(window->contentItem(), [&](QQuickItem* item) {
        return item->inherits(className) && Shown(item) && (text.isEmpty() || item->property("text").toString() == text);
    });
}

// The keys go to the window and from there to whichever item has the focus, so a field must be
// focused first. The text has to be Latin-1, because toLatin1 gives 0 for any other character.
void Type(QQuickWindow* window, const QString& text) {
    for (const QChar c : text) QTest::keyClick(window, c.toLatin1());
}

// Gives back all that tiffinfo prints, with its error output merged in, so that a failed check can
// show the reason. The quotes keep a name with spaces such as "my crop 16.tif" one argument. If
// the command cannot be started the result is empty, and the searches in it fail.
std::string TiffInfo(const fs::path& file) {
    std::string out;
    if (FILE* p = ::popen(("tiffinfo '" + file.string() + "' 2>&1").c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// The real editor window with what it depends on. The order of the members matters: dialogs takes
// the engine, controller takes the addresses of vm and dialogs, and window comes last because its
// QML holds pointers to vm and controller and was created by the engine.
struct PickerWindow {
    EditorViewModel vm;
    QQmlEngine engine;
    EditorDialogs dialogs{engine, 1};
    EditorWindowController controller;
    std::unique_ptr<QQuickWindow> window;

    // The controller's callback answers false at once, whatever it is given, so nothing in a test
    // waits for it.
    explicit PickerWindow(EditorSource source)
        : vm(std::move(source)),
          controller(&vm, &dialogs, [](const std::optional<QString>&) { return QtFuture::makeReadyFuture(false); }) {
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Orvella/Edit/EditorWindow.qml")));
        // Errors in the QML are reported here with their text. The constructor still runs to its
        // end, so window can stay empty, and each test asserts it before use.
        EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
        // Initial properties are set while the object is being created, so bindings that use vm
        // and controller find them from the start. The cast gives null if the root is not a
        // window.
        window.reset(qobject_cast<QQuickWindow*>(component.createWithInitialProperties(
            {{"vm", QVariant::fromValue(&vm)}, {"controller", QVariant::fromValue(&controller)}, {"uiScale", 1.0}})));
        // The dialogs get their owner before a test can click anything that opens one.
        if (window) dialogs.SetOwner(window.get());
    }
    // The window goes first, while the view model, controller and engine its items refer to are
    // still alive.
    ~PickerWindow() {
        if (window) window->hide();
        window.reset();
    }
};

// One pass through the dialog in a fixed order: name offered, folder, name, type, accept. The name
// is typed with .jpg before the type is changed, so the saved .tif shows that the chosen type
// decides the ending.
TEST(EditorSavePickerTest, TheTypedNameFolderAndChosenTypeAreWhatIsSaved) {
    PickerWindow w(FitsSource());
    ASSERT_TRUE(w.window);
    w.window->resize(1400, 900);
    w.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window.get()));
    ASSERT_TRUE(WaitForRender(w.vm));
    const fs::path elsewhere = Root() / "elsewhere";
    fs::create_directories(elsewhere);
    QQuickWindow* window = w.window.get();

    orvella::testsupport::Click(window, FindByName(window, QStringLiteral("SavePictureButton")));
    // The dialog is part of the window's own item tree, so it is found by polling that tree. The
    // pointer is used until the end of the test, across the changes of folder and type.
    QQuickItem* name = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        name = FindItem(window->contentItem(), [](QQuickItem* i) { return i->objectName() == QLatin1String("fileNameTextField") && Shown(i); });
        return name != nullptr;
    }, 5000));
    QTest::qWait(300);  // the dialog's opening transition
    // The offer is the source's base name with _edit and the ending of the first type, JPEG.
    EXPECT_EQ(name->property("text").toString(), QStringLiteral("M42_edit.jpg"));
    QQuickItem* accept = Control(window, "QQuickAbstractButton", QStringLiteral("Save"));
    ASSERT_TRUE(accept) << "a save is accepted with Save";
    // No visible "Open" button: the dialog is in its saving mode.
    EXPECT_FALSE(Control(window, "QQuickAbstractButton", QStringLiteral("Open")));

    // Another folder, typed after Ctrl+L.
    QTest::keyClick(window, Qt::Key_L, Qt::ControlModifier);
    // The path field has no name to search by. It is recognised as the shown text field, other
    // than the name field, that has the keyboard focus after Ctrl+L.
    QQuickItem* pathField = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        pathField = FindItem(window->contentItem(), [&](QQuickItem* i) {
            return i != name && i->inherits("QQuickTextField") && Shown(i) && i->hasActiveFocus();
        });
        return pathField != nullptr;
    }, 3000));
    // Selecting everything first makes the typed folder replace the current path instead of being
    // inserted into it.
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    Type(window, QString::fromStdString(elsewhere.string()));
    QTest::keyClick(window, Qt::Key_Return);
    // The field disappears once the folder is accepted. Going on earlier would send the next keys
    // to the path.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Shown(pathField); }, 3000));

    // Another name.
    orvella::testsupport::Click(window, name);
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    Type(window, QStringLiteral("Orion_final.jpg"));

    // The 16-bit TIFF type, from the type list.
    QQuickItem* types = FindItem(window->contentItem(), [](QQuickItem* i) {
        // The list is recognised by its current choice, which also shows that JPEG is the type
        // selected at the start.
        return i->inherits("QQuickComboBox") && Shown(i) && i->property("currentText").toString().startsWith(QStringLiteral("JPEG picture"));
    });
    ASSERT_TRUE(types);
    orvella::testsupport::Click(window, types);
    // The entries of the opened list are buttons in the same item tree, found by their full text
    // including the patterns.
    QQuickItem* tiff = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        tiff = FindItem(window->contentItem(), [](QQuickItem* i) {
            return i->inherits("QQuickAbstractButton") && Shown(i) &&
                   i->property("text").toString() == QStringLiteral("TIFF picture (16-bit) (*.tif *.tiff)");
        });
        return tiff != nullptr;
    }, 3000));
    QTest::qWait(200);
    orvella::testsupport::Click(window, tiff);
    // Choosing the type rewrites the ending of the typed name: Orion_final.jpg becomes
    // Orion_final.tif.
    ASSERT_TRUE(QTest::qWaitFor([&] { return name->property("text").toString() == QStringLiteral("Orion_final.tif"); }, 3000))
        << name->property("text").toString().toStdString();

    ASSERT_TRUE(accept->isEnabled());
    orvella::testsupport::Click(window, accept);
    const fs::path saved = elsewhere / "Orion_final.tif";
    // Both conditions are needed: the view model may still be idle just after the click, and a
    // file can exist before the save has reported its end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.vm.Idle() && fs::exists(saved); }, 30000)) << w.vm.Status().toStdString();
    const std::string info = TiffInfo(saved);
    EXPECT_NE(info.find("Bits/Sample: 16"), std::string::npos) << info;
    EXPECT_NE(info.find("Image Width: 160"), std::string::npos) << info;
    // Neither the name before the type change nor the first offered name in the home folder may
    // have been written.
    EXPECT_FALSE(fs::exists(elsewhere / "Orion_final.jpg"));
    EXPECT_FALSE(fs::exists(fs::path(std::getenv("HOME")) / "M42_edit.jpg"));
}

// The dialog's name field, once it is shown and its opening transition is over.
QQuickItem* OpenedNameField(QQuickWindow* window) {
    QQuickItem* name = nullptr;
    // Each poll searches again, so name is the field found last. After 5 s without one the result
    // is null, which the callers assert on.
    const bool shown = QTest::qWaitFor([&] {
        name = FindItem(window->contentItem(), [](QQuickItem* i) { return i->objectName() == QLatin1String("fileNameTextField") && Shown(i); });
        return name != nullptr;
    }, 5000);
    // Shown already holds at the first opacity above 0, so this pause covers the rest of the
    // transition.
    if (shown) QTest::qWait(300);
    return shown ? name : nullptr;
}

// The click gives the field the focus and Ctrl+A selects its content, so the first typed character
// replaces the old text.
void TypeOver(QQuickWindow* window, QQuickItem* field, const QString& text) {
    orvella::testsupport::Click(window, field);
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    Type(window, text);
}

// Three rounds on one target: a new file, an existing one with the question cancelled, and the
// same one replaced.
TEST(EditorSavePickerTest, AFullPathTypedAsTheNameSavesThereAndAnExistingFileIsAskedAbout) {
    PickerWindow w(FitsSource());
    ASSERT_TRUE(w.window);
    w.window->resize(1400, 900);
    w.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window.get()));
    ASSERT_TRUE(WaitForRender(w.vm));
    QQuickWindow* window = w.window.get();
    const fs::path other = Root() / "out" / "other";
    fs::create_directories(other);
    const fs::path target = other / "my crop 16.tif";
    // A file left by an earlier run would bring up the question in the first round and make the
    // wait for the target's existence end too soon. Removing a file that is not there is no error.
    fs::remove(target);

    // A path typed into the name field: the file goes into that path's folder, and the status says so.
    orvella::testsupport::Click(window, FindByName(window, QStringLiteral("SavePictureButton")));
    QQuickItem* name = OpenedNameField(window);
    ASSERT_TRUE(name);
    TypeOver(window, name, QString::fromStdString(target.string()));
    EXPECT_EQ(name->property("text").toString(), QString::fromStdString(target.string()));
    orvella::testsupport::Click(window, Control(window, "QQuickAbstractButton", QStringLiteral("Save")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.vm.Idle() && fs::exists(target); }, 30000)) << w.vm.Status().toStdString();
    EXPECT_EQ(w.vm.Status(), QStringLiteral("Saved my crop 16.tif."));
    EXPECT_FALSE(fs::exists(fs::path(std::getenv("HOME")) / "my crop 16.tif"));

    // The same file again: nothing is written before the user agrees to replace it.
    std::ofstream(target, std::ios::binary | std::ios::trunc) << "kept";
    // The first save's message is cleared, so that the empty status checked after "Cancel" shows
    // that no save has reported since.
    w.vm.SetStatus(QString(), false);
    orvella::testsupport::Click(window, FindByName(window, QStringLiteral("SavePictureButton")));
    name = OpenedNameField(window);
    ASSERT_TRUE(name);
    TypeOver(window, name, QString::fromStdString(target.string()));
    orvella::testsupport::Click(window, Control(window, "QQuickAbstractButton", QStringLiteral("Save")));
    QQuickItem* question = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        question = FindItem(window->contentItem(), [](QQuickItem* i) { return i->objectName() == QLatin1String("ReplaceFileTitle") && Shown(i); });
        return question != nullptr;
    }, 5000));
    EXPECT_EQ(question->property("text").toString(), QStringLiteral("Replace “my crop 16.tif”?"));
    QTest::qWait(300);
    // The file holds "kept", 4 bytes. A TIFF header alone takes 8, so a size of 4 means the
    // picture has not been written.
    EXPECT_EQ(std::filesystem::file_size(target), 4u) << "written before the answer";

    // "Cancel" goes back to the dialog with the typed path kept, and writes nothing.
    orvella::testsupport::Click(window, FindItem(window->contentItem(), [](QQuickItem* i) {
        return i->objectName() == QLatin1String("ReplaceFileCancel") && Shown(i);
    }));
    // The field is looked up anew because the dialog was closed for the question.
    name = OpenedNameField(window);
    ASSERT_TRUE(name);
    // Only the last part is compared, so the field may show the whole path or just the name.
    EXPECT_EQ(fs::path(name->property("text").toString().toStdString()).filename(), target.filename());
    EXPECT_EQ(std::filesystem::file_size(target), 4u);
    EXPECT_TRUE(w.vm.Status().isEmpty()) << w.vm.Status().toStdString();

    // Saving again and choosing "Replace" writes the picture over it.
    orvella::testsupport::Click(window, Control(window, "QQuickAbstractButton", QStringLiteral("Save")));
    QQuickItem* replace = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        replace = FindItem(window->contentItem(), [](QQuickItem* i) { return i->objectName() == QLatin1String("ReplaceFileReplace") && Shown(i); });
        return replace != nullptr;
    }, 5000));
    QTest::qWait(300);
    orvella::testsupport::Click(window, replace);
    // The target exists all along, so its existence tells nothing here; growing past the 4 bytes
    // is the sign that it was replaced.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.vm.Idle() && std::filesystem::file_size(target) > 4u; }, 30000))
        << w.vm.Status().toStdString();
    const std::string info = TiffInfo(target);
    EXPECT_NE(info.find("Bits/Sample: 16"), std::string::npos) << info;
}

// The type is chosen before the folder this time, so a change of folder that reset the name or the
// type would show.
TEST(EditorSavePickerTest, AnotherFolderKeepsTheNameAndTypeAndListsItsFilesAsTheyAreNow) {
    PickerWindow w(FitsSource());
    ASSERT_TRUE(w.window);
    w.window->resize(1400, 900);
    w.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window.get()));
    ASSERT_TRUE(WaitForRender(w.vm));
    QQuickWindow* window = w.window.get();
    const fs::path folder = Root() / "listed";
    fs::create_directories(folder);

    orvella::testsupport::Click(window, FindByName(window, QStringLiteral("SavePictureButton")));
    QQuickItem* name = OpenedNameField(window);
    ASSERT_TRUE(name);
    QQuickItem* types = FindItem(window->contentItem(), [](QQuickItem* i) {
        return i->inherits("QQuickComboBox") && Shown(i) && i->property("currentText").toString().startsWith(QStringLiteral("JPEG picture"));
    });
    ASSERT_TRUE(types);
    types->setProperty("currentIndex", 1);
    // Setting currentIndex from code does not emit activated, which a combo box emits only for a
    // user's choice, so it is invoked by hand. Index 1 is the TIFF type, as the new ending
    // confirms.
    QMetaObject::invokeMethod(types, "activated", Q_ARG(int, 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return name->property("text").toString() == QStringLiteral("M42_edit.tif"); }, 3000))
        << name->property("text").toString().toStdString();

    // A file that appears while the dialog is open, then the folder typed after Ctrl+L.
    std::ofstream(folder / "fresh.tif") << "x";
    QTest::keyClick(window, Qt::Key_L, Qt::ControlModifier);
    QQuickItem* pathField = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        pathField = FindItem(window->contentItem(), [&](QQuickItem* i) {
            return i != name && i->inherits("QQuickTextField") && Shown(i) && i->hasActiveFocus();
        });
        return pathField != nullptr;
    }, 3000));
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    Type(window, QString::fromStdString(folder.string()));
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Shown(pathField); }, 3000));
    // The file was made after the dialog opened, so it is only found if the folder is read when it
    // is entered. The entries' object names share a prefix, and the file property tells them
    // apart.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return FindItem(window->contentItem(), [](QQuickItem* i) {
            return i->objectName().startsWith(QStringLiteral("fileDialogDelegate")) && Shown(i) &&
                   i->property("file").toUrl().fileName() == QStringLiteral("fresh.tif");
        }) != nullptr;
    }, 5000)) << "the new folder lists its files";
    // Entering the folder has left both the name, with its changed ending, and the type as they
    // were.
    EXPECT_EQ(name->property("text").toString(), QStringLiteral("M42_edit.tif"));
    EXPECT_TRUE(types->property("currentText").toString().startsWith(QStringLiteral("TIFF picture")))
        << types->property("currentText").toString().toStdString();

    orvella::testsupport::Click(window, Control(window, "QQuickAbstractButton", QStringLiteral("Save")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.vm.Idle() && fs::exists(folder / "M42_edit.tif"); }, 30000)) << w.vm.Status().toStdString();
}

}  // namespace


