// The toolkit's in-window file and folder dialogs used with the keyboard alone, as the program
// shows them (a FileChoice attached, the application's input conventions on): Tab reaches the
// list, the arrows and Enter go into folders, a typed folder is gone into, Enter in the name
// field saves or opens as the accept button does and the dialog then shows the folder it writes
// into, the type shown follows the name offered, a row the toolkit highlights by itself is not
// taken for a choice, a double-click after scrolling takes the row clicked, and Ctrl+A and
// Shift+End pick files. The dialogs open at the last folder chosen or at home, never at the
// program's working folder.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <QDir>
#include <QString>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include "shell/FileChoice.h"
#include "shell/InputConventions.h"
#include "support/QuickClicks.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;
using orvella::testsupport::FindItem;

fs::path Folder(const std::string& name) {
    const fs::path root = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "dialog-keys" / name;
    fs::remove_all(root);
    fs::create_directories(root);
    return root;
}

void Touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
}

QString Q(const fs::path& path) { return QString::fromStdString(path.string()); }
std::string S(const QStringList& paths) { return paths.join(QLatin1Char('|')).toStdString(); }

bool Shown(QQuickItem* item) {
    if (!item || !item->isVisible() || item->width() <= 0) return false;
    for (QQuickItem* p = item; p; p = p->parentItem())
        if (p->opacity() <= 0) return false;
    return true;
}

// A window holding one toolkit dialog of the given QML and its FileChoice.
struct DialogWindow {
    QQmlEngine engine;
    std::unique_ptr<QObject> made;
    QQuickWindow* window = nullptr;
    QObject* dialog = nullptr;
    FileChoice* choice = nullptr;

    explicit DialogWindow(const QByteArray& dialogQml) {
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport QtQuick.Dialogs\nimport Orvella.Shell\n"
                          "Window { width: 900; height: 700; visible: true\n"
                          "  property alias dialog: chooser\n  property alias choice: choice\n  " +
                              dialogQml + "\n  FileChoice { id: choice; dialog: chooser } }\n",
                          QUrl());
        made.reset(component.create());
        window = qobject_cast<QQuickWindow*>(made.get());
        EXPECT_TRUE(window) << component.errorString().toStdString();
        if (!window) return;
        dialog = window->property("dialog").value<QObject*>();
        choice = window->property("choice").value<FileChoice*>();
    }
    QObject* Impl() const {
        for (QObject* o : window->findChildren<QObject*>())
            if ((o->inherits("QQuickFileDialogImpl") || o->inherits("QQuickFolderDialogImpl")) && o->property("visible").toBool())
                return o;
        for (QQuickItem* i : window->contentItem()->findChildren<QQuickItem*>())
            if ((i->inherits("QQuickFileDialogImpl") || i->inherits("QQuickFolderDialogImpl")) && i->property("visible").toBool())
                return i;
        return nullptr;
    }
    QQuickItem* List() const {
        return FindItem(window->contentItem(), [](QQuickItem* i) {
            return i->inherits("QQuickListView") &&
                   (i->objectName() == QLatin1String("fileDialogListView") || i->objectName() == QLatin1String("folderDialogListView")) &&
                   Shown(i);
        });
    }
    QQuickItem* NameField() const {
        return FindItem(window->contentItem(), [](QQuickItem* i) { return i->objectName() == QLatin1String("fileNameTextField") && Shown(i); });
    }
    QQuickItem* Button(const QString& text) const {
        return FindItem(window->contentItem(), [&](QQuickItem* i) {
            return i->inherits("QQuickAbstractButton") && Shown(i) && i->property("text").toString() == text;
        });
    }
    std::string Folder() const { return FileChoice::LocalPathOf(Impl()->property("currentFolder").toUrl()).toStdString(); }
    bool Open() {
        QMetaObject::invokeMethod(dialog, "open");
        const bool opened = QTest::qWaitFor([&] { return Impl() && List(); }, 5000);
        QTest::qWait(300);  // the opening transition and the toolkit's first row
        return opened;
    }
    bool FocusInList() const {
        QQuickItem* list = List();
        for (QQuickItem* at = window->activeFocusItem(); at; at = at->parentItem())
            if (at == list) return true;
        return false;
    }
    void Type(const QString& text) const {
        for (const QChar c : text) QTest::keyClick(window, c.toLatin1());
    }
};

class FileDialogKeysTest : public ::testing::Test {
protected:
    InputConventions conventions;  // as the program's application object has them
};

// Ctrl+O's folder picker by keyboard: the list has the keys when it opens and Tab comes back to
// it; Down and Enter go into a folder, "/" starts a typed folder that Enter goes into (from a
// folder with subfolders to another: the toolkit's first row must not take the keys and bring
// the typed folder's field back), and Enter in the list with no row chosen takes the folder shown.
TEST_F(FileDialogKeysTest, TheFolderDialogIsUsedByKeysAlone) {
    const fs::path root = Folder("folders");
    for (const char* sub : {"a-night/lights", "b-night/flats", "c-night"}) fs::create_directories(root / sub);
    const fs::path typed = Folder("typed-elsewhere");
    fs::create_directories(typed / "inner");
    DialogWindow w("FolderDialog { id: chooser }");
    ASSERT_TRUE(w.window && w.dialog && w.choice);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window));
    w.dialog->setProperty("currentFolder", QUrl::fromLocalFile(Q(root)));
    ASSERT_TRUE(w.Open());
    QSignalSpy chosen(w.choice, &FileChoice::chosen);

    EXPECT_TRUE(w.FocusInList());
    // Tab goes round the dialog's controls and back into the list.
    bool left = false, back = false;
    for (int i = 0; i < 16 && !back; ++i) {
        QTest::keyClick(w.window, Qt::Key_Tab);
        if (!w.FocusInList()) left = true;
        else if (left) back = true;
    }
    EXPECT_TRUE(left && back) << "Tab never came back to the list";

    // Down picks the first folder, Enter goes into it.
    QTest::keyClick(w.window, Qt::Key_Down);
    EXPECT_EQ(FileChoice::LocalPathOf(w.Impl()->property("selectedFolder").toUrl()).toStdString(), (root / "a-night").string());
    QTest::keyClick(w.window, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.Folder() == (root / "a-night").string(); }, 3000)) << w.Folder();

    // A typed folder: "/" starts it and Enter goes there.
    w.Type(Q(typed).mid(0, 1));
    QQuickItem* pathField = w.window->activeFocusItem();
    ASSERT_TRUE(pathField && pathField->inherits("QQuickTextInput"));
    w.Type(Q(typed).mid(1));
    QTest::keyClick(w.window, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.Folder() == typed.string(); }, 3000)) << w.Folder();
    EXPECT_EQ(chosen.count(), 0);
    QTest::qWait(300);
    EXPECT_FALSE(pathField->isVisible()) << "the typed folder's field came back";

    // Back in the list with no row chosen, Enter takes the folder shown.
    QTest::qWait(300);
    EXPECT_TRUE(w.FocusInList());
    ASSERT_EQ(w.List()->property("currentIndex").toInt(), -1);
    QTest::keyClick(w.window, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chosen.count() == 1; }, 3000));
    EXPECT_EQ(S(w.choice->paths()), typed.string());
    // The next dialog without a folder of its own opens where this one ended.
    EXPECT_EQ(FileChoice::StartFolder().toStdString(), typed.string());
}

// "Save stack…" offers NAME.jpg: the type shown is the JPEG one, not the first (FITS). A typed
// folder and Enter go there and keep the name; a typed full path and Enter save as Save does,
// after the dialog has gone to the folder it writes into; another type's extension typed shows
// that type.
TEST_F(FileDialogKeysTest, EnterInTheNameFieldSavesWhereTheDialogShows) {
    const fs::path start = Folder("save-start");
    const fs::path other = Folder("save-other");
    const fs::path target = Folder("save-target");
    DialogWindow w(R"qml(FileDialog { id: chooser; fileMode: FileDialog.SaveFile
        nameFilters: ["FITS image (the data) (*.fits *.fit)", "JPEG picture (as shown) (*.jpg *.jpeg)", "JPEG XL picture (as shown, 16-bit) (*.jxl)"] })qml");
    ASSERT_TRUE(w.window && w.dialog && w.choice);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window));
    w.choice->suggest(Q(start / "NGC_7000_SHO.jpg"));
    ASSERT_TRUE(w.Open());
    QSignalSpy chosen(w.choice, &FileChoice::chosen);
    QQuickItem* types = FindItem(w.window->contentItem(), [](QQuickItem* i) { return i->inherits("QQuickComboBox") && Shown(i); });
    ASSERT_TRUE(types);
    EXPECT_EQ(types->property("currentIndex").toInt(), 1) << types->property("currentText").toString().toStdString();
    QQuickItem* name = w.NameField();
    ASSERT_TRUE(name);
    EXPECT_EQ(name->property("text").toString().toStdString(), "NGC_7000_SHO.jpg");

    // A folder typed in the name field, Enter: the dialog is there, the name is back.
    name->forceActiveFocus();
    QTest::keyClick(w.window, Qt::Key_A, Qt::ControlModifier);
    w.Type(Q(other));
    QTest::keyClick(w.window, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.Folder() == other.string(); }, 3000)) << w.Folder();
    EXPECT_EQ(name->property("text").toString().toStdString(), "NGC_7000_SHO.jpg");
    EXPECT_EQ(chosen.count(), 0);

    // A full path of another type: the type follows, Enter saves there, the dialog shows it.
    QTest::keyClick(w.window, Qt::Key_A, Qt::ControlModifier);
    w.Type(Q(target / "NGC_7000_SHO.fits"));
    EXPECT_EQ(types->property("currentIndex").toInt(), 0);
    QTest::keyClick(w.window, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chosen.count() == 1; }, 3000));
    EXPECT_EQ(S(w.choice->paths()), (target / "NGC_7000_SHO.fits").string());
    EXPECT_EQ(FileChoice::LocalPathOf(w.dialog->property("currentFolder").toUrl()).toStdString(), target.string());
}

// An open dialog shows no file as chosen until the user picks one; "Open" then opens the
// highlighted file. Enter with a typed path opens it from its own folder.
TEST_F(FileDialogKeysTest, OpenTakesTheHighlightedFileAndNoneTheToolkitHighlighted) {
    const fs::path folder = Folder("open");
    for (const char* name : {"m1.tif", "m2.tif", "m3.tif"}) Touch(folder / name);
    DialogWindow w(R"qml(FileDialog { id: chooser; fileMode: FileDialog.OpenFile; nameFilters: ["TIFF (*.tif)"] })qml");
    ASSERT_TRUE(w.window && w.dialog && w.choice);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window));
    w.dialog->setProperty("currentFolder", QUrl::fromLocalFile(Q(folder)));
    ASSERT_TRUE(w.Open());
    QSignalSpy chosen(w.choice, &FileChoice::chosen);
    EXPECT_EQ(w.List()->property("currentIndex").toInt(), -1) << "a row highlighted that Open does not take";
    QTest::keyClick(w.window, Qt::Key_Down);
    QTest::keyClick(w.window, Qt::Key_Down);
    EXPECT_EQ(w.List()->property("currentIndex").toInt(), 1);
    QQuickItem* open = w.Button(QStringLiteral("Open"));
    ASSERT_TRUE(open && open->isEnabled());
    orvella::testsupport::Click(w.window, open);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chosen.count() == 1; }, 3000));
    EXPECT_EQ(S(w.choice->paths()), (folder / "m2.tif").string());
}

// Many files, the list scrolled half way: the double-clicked row is the one opened.
TEST_F(FileDialogKeysTest, ADoubleClickAfterScrollingOpensTheRowClicked) {
    const fs::path folder = Folder("scrolled");
    for (int i = 0; i < 60; ++i) Touch(folder / ("s" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".png"));
    DialogWindow w(R"qml(FileDialog { id: chooser; fileMode: FileDialog.OpenFile; nameFilters: ["Pictures (*.png)"] })qml");
    ASSERT_TRUE(w.window && w.dialog && w.choice);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window));
    w.dialog->setProperty("currentFolder", QUrl::fromLocalFile(Q(folder)));
    QSignalSpy chosen(w.choice, &FileChoice::chosen);
    // Twice: the second opening comes with the first choice as the dialog's chosen file.
    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE(opening);
        ASSERT_TRUE(w.Open());
        QQuickItem* list = w.List();
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->property("count").toInt() == 60; }, 3000));
        QTest::qWait(100);
        // Scrolled with the wheel, as a user does.
        const QPointF middle = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
        for (int i = 0; i < 3 * opening; ++i) {
            QWheelEvent wheel(middle, w.window->mapToGlobal(middle), QPoint(), QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(w.window, &wheel);
            QTest::qWait(20);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !list->property("moving").toBool(); }, 3000));
        // A row in the lower part of the view, as a user would aim at it.
        const QPointF aim = list->mapToScene(QPointF(list->width() / 2, list->height() * 0.8));
        QQuickItem* row = FindItem(list, [&](QQuickItem* i) {
            return i->inherits("QQuickFileDialogDelegate") && Shown(i) && i->contains(i->mapFromScene(aim));
        });
        ASSERT_TRUE(row);
        const QString aimed = FileChoice::LocalPathOf(row->property("file").toUrl());
        QTest::mouseDClick(w.window, Qt::LeftButton, Qt::NoModifier, aim.toPoint());
        ASSERT_TRUE(QTest::qWaitFor([&] { return chosen.count() == opening; }, 3000));
        EXPECT_EQ(S(w.choice->paths()), aimed.toStdString());
        QTest::qWait(100);
    }
}

// Several files: Ctrl+A picks every file listed, Shift+End from the one picked to the last.
TEST_F(FileDialogKeysTest, CtrlAAndShiftEndPickFilesInAMultipleChoice) {
    const fs::path folder = Folder("several");
    for (const char* name : {"p1.fits", "p2.fits", "p3.fits", "p4.fits"}) Touch(folder / name);
    fs::create_directories(folder / "sub");
    DialogWindow w(R"qml(FileDialog { id: chooser; fileMode: FileDialog.OpenFiles; nameFilters: ["FITS (*.fits)"] })qml");
    ASSERT_TRUE(w.window && w.dialog && w.choice);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window));
    w.dialog->setProperty("currentFolder", QUrl::fromLocalFile(Q(folder)));
    ASSERT_TRUE(w.Open());
    QQuickItem* names = w.NameField();
    ASSERT_TRUE(names);
    w.List()->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(w.window, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(names->property("text").toString().toStdString(), R"("p1.fits" "p2.fits" "p3.fits" "p4.fits")");
    // p2 alone, then Shift+End.
    QQuickItem* p2 = FindItem(w.List(), [](QQuickItem* i) {
        return i->inherits("QQuickFileDialogDelegate") && Shown(i) && i->property("file").toUrl().fileName() == QLatin1String("p2.fits");
    });
    ASSERT_TRUE(p2);
    orvella::testsupport::Click(w.window, p2);
    QTest::keyClick(w.window, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(names->property("text").toString().toStdString(), R"("p2.fits" "p3.fits" "p4.fits")");
    // Each picked file shows picked in the list.
    std::string highlighted;
    FindItem(w.List(), [&](QQuickItem* i) {
        if (i->inherits("QQuickFileDialogDelegate") && Shown(i) && i->property("highlighted").toBool())
            highlighted += i->property("file").toUrl().fileName().toStdString() + " ";
        return false;
    });
    EXPECT_EQ(highlighted, "p2.fits p3.fits p4.fits ");
    QQuickItem* open = w.Button(QStringLiteral("Open"));
    ASSERT_TRUE(open);
    QSignalSpy chosen(w.choice, &FileChoice::chosen);
    orvella::testsupport::Click(w.window, open);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chosen.count() == 1; }, 3000));
    EXPECT_EQ(S(w.choice->paths()), S({Q(folder / "p2.fits"), Q(folder / "p3.fits"), Q(folder / "p4.fits")}));
}

// Typed paths are taken as a user means them: "~/…" in the typed-folder field goes into the home
// folder's subfolder, and names typed for opening are opened by a click on Open as by Enter (the
// toolkit leaves Open off while no row is picked).
TEST_F(FileDialogKeysTest, TypedPathsAreTakenByEnterAndByOpen) {
    const fs::path home = Folder("typed-home");
    fs::create_directories(home / "night" / "lights");
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.string().c_str());
    {
        DialogWindow w("FolderDialog { id: chooser }");
        ASSERT_TRUE(w.window && w.dialog && w.choice);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window));
        w.dialog->setProperty("currentFolder", QUrl::fromLocalFile(Q(home / "night")));
        ASSERT_TRUE(w.Open());
        w.Type(QStringLiteral("~"));
        QQuickItem* pathField = w.window->activeFocusItem();
        ASSERT_TRUE(pathField && pathField->inherits("QQuickTextInput"));
        w.Type(QStringLiteral("/night/lights"));
        QTest::keyClick(w.window, Qt::Key_Return);
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.Folder() == (home / "night" / "lights").string(); }, 3000)) << w.Folder();
        QTest::qWait(300);
        EXPECT_FALSE(pathField->isVisible());
    }
    qputenv("HOME", oldHome);

    const fs::path shown = Folder("typed-shown");
    Touch(shown / "here.fits");
    const fs::path elsewhere = Folder("typed-elsewhere-files");
    Touch(elsewhere / "a.fits");
    Touch(elsewhere / "b.fits");
    DialogWindow w(R"qml(FileDialog { id: chooser; fileMode: FileDialog.OpenFiles; nameFilters: ["FITS (*.fits)"] })qml");
    ASSERT_TRUE(w.window && w.dialog && w.choice);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window));
    w.dialog->setProperty("currentFolder", QUrl::fromLocalFile(Q(shown)));
    ASSERT_TRUE(w.Open());
    QQuickItem* names = w.NameField();
    ASSERT_TRUE(names);
    orvella::testsupport::Click(w.window, names);
    w.Type("\"" + Q(elsewhere / "a.fits") + "\" \"" + Q(elsewhere / "b.fits") + "\"");
    QQuickItem* open = w.Button(QStringLiteral("Open"));
    ASSERT_TRUE(open);
    QSignalSpy chosen(w.choice, &FileChoice::chosen);
    orvella::testsupport::Click(w.window, open);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chosen.count() == 1; }, 3000)) << "Open did nothing with typed names";
    EXPECT_EQ(S(w.choice->paths()), S({Q(elsewhere / "a.fits"), Q(elsewhere / "b.fits")}));
}

// A dialog given no folder opens at the last folder chosen, else at home: never at the
// program's working folder.
TEST_F(FileDialogKeysTest, ADialogWithoutAFolderOpensAtTheLastChoiceOrHome) {
    const fs::path working = Folder("working");
    const QString before = QDir::currentPath();
    QDir::setCurrent(Q(working));
    FileChoice::RememberFolder(QString());  // nothing chosen is remembered: the home folder
    for (const bool remembered : {false, true}) {
        const fs::path last = Folder("last-choice");
        if (remembered) FileChoice::RememberFolder(Q(last));
        DialogWindow w("FolderDialog { id: chooser }");
        ASSERT_TRUE(w.window && w.dialog);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window));
        QMetaObject::invokeMethod(w.dialog, "open");
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.Impl() != nullptr; }, 3000));
        QTest::qWait(100);
        EXPECT_EQ(w.Folder(), remembered ? last.string() : QDir::homePath().toStdString()) << remembered;
        EXPECT_NE(w.Folder(), working.string());
        QMetaObject::invokeMethod(w.dialog, "close");
    }
    QDir::setCurrent(before);
}

}  // namespace
}  // namespace halvora::app
