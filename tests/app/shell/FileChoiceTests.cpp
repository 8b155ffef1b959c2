// The rules by which a file dialog's answer becomes the paths the user meant: the chosen type's
// extension, several quoted names in the name field, the addresses the toolkit hands back, and
// several files picked in the toolkit's in-window dialog with Ctrl+click and Shift+click, and the
// folder the in-window folder dialog answers with.
#include <vector>

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <cstdlib>
#include <memory>
#include <tuple>

#include "shell/FileChoice.h"
#include "support/QuickClicks.h"

using halvora::app::FileChoice;

namespace {

// The tests pick types by their index here, and the type box lists them in the same order. The
// first pattern of an entry gives the extension to add. Two entries hold "(16-bit)" as well, so
// the patterns have to be read from the last pair of brackets.
const QStringList kPictureTypes{QStringLiteral("JPEG picture (*.jpg *.jpeg)"),
                                QStringLiteral("TIFF picture (16-bit) (*.tif *.tiff)"),
                                QStringLiteral("JPEG XL picture (16-bit) (*.jxl)")};

// An extension that already belongs to the type stays as typed, so .jpeg and .TIFF are kept.
// Another listed type's extension is replaced only if the user chose the type. An ending no listed
// type knows, like .v2, is part of the name and the extension is added behind it. An empty name
// stays empty.
TEST(FileChoiceTest, TheChosenTypeGivesTheExtension) {
    struct Case {
        const char* name;
        int type;
        bool chosen;
        const char* expected;
    } cases[] = {
        {"M42_edit.jpg", 1, true, "M42_edit.tif"},
        {"M42_edit.jpg", 2, true, "M42_edit.jxl"},
        {"M42_edit.jpeg", 0, true, "M42_edit.jpeg"},
        {"M42_edit.TIFF", 1, true, "M42_edit.TIFF"},
        {"M42_edit", 1, true, "M42_edit.tif"},
        {"M42_edit", 0, false, "M42_edit.jpg"},
        {"M42.v2", 2, false, "M42.v2.jxl"},
        {"M42_edit.tif", 0, false, "M42_edit.tif"},  // typed by hand, the type left alone
        {"", 1, true, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileChoice::WithTypeExtension(QString::fromUtf8(c.name), kPictureTypes[c.type], kPictureTypes, c.chosen),
                  QString::fromUtf8(c.expected))
            << c.name << " as type " << c.type;
    // A pattern of bare wildcards names no extension, so there is nothing to add or replace.
    EXPECT_EQ(FileChoice::WithTypeExtension(QStringLiteral("notes.txt"), QStringLiteral("All (*)"), {}), QStringLiteral("notes.txt"));
    EXPECT_EQ(FileChoice::WithTypeExtension(QStringLiteral("notes"), QStringLiteral("All (*.*)"), {}), QStringLiteral("notes"));
}

// Without quotes the whole text is one name: blanks around it go, blanks inside it stay. Quotes
// are what separates several names, and a blank field gives an empty list rather than one empty
// name.
TEST(FileChoiceTest, TypedNamesAreOneNameOrSeveralInQuotes) {
    EXPECT_EQ(FileChoice::TypedNames(QStringLiteral("M42_R.fits")), QStringList{QStringLiteral("M42_R.fits")});
    EXPECT_EQ(FileChoice::TypedNames(QStringLiteral("  with space.fits ")), QStringList{QStringLiteral("with space.fits")});
    EXPECT_EQ(FileChoice::TypedNames(QStringLiteral("\"a b.fits\" \"c.xisf\"")),
              (QStringList{QStringLiteral("a b.fits"), QStringLiteral("c.xisf")}));
    EXPECT_TRUE(FileChoice::TypedNames(QStringLiteral("   ")).isEmpty());
}

TEST(FileChoiceTest, OnlyLocalAddressesBecomePaths) {
    EXPECT_EQ(FileChoice::LocalPathOf(QUrl::fromLocalFile(QStringLiteral("/data/M 42.tif"))), QStringLiteral("/data/M 42.tif"));
    // The in-window dialog's typed names come back as bare paths.
    EXPECT_EQ(FileChoice::LocalPathOf(QUrl(QStringLiteral("/data/night/M42.tif"))), QStringLiteral("/data/night/M42.tif"));
    // Remote addresses, relative names and an empty address all give an empty path, so callers
    // have a single case to check for.
    EXPECT_EQ(FileChoice::LocalPathOf(QUrl(QStringLiteral("https://example.org/M42.tif"))), QString());
    EXPECT_EQ(FileChoice::LocalPathOf(QUrl(QStringLiteral("M42.tif"))), QString());
    EXPECT_EQ(FileChoice::LocalPathOf(QUrl()), QString());
}

// Both ends belong to the range. The second name is the clicked file: if it is no longer listed
// the range is empty, whereas a missing first name still leaves the clicked file.
TEST(FileChoiceTest, ARangeRunsBetweenTwoListedNames) {
    const QStringList listed{QStringLiteral("a.fits"), QStringLiteral("b.fits"), QStringLiteral("c.fits"), QStringLiteral("d.fits")};
    struct Case {
        const char* from;
        const char* to;
        QStringList expected;
    } cases[] = {
        {"b.fits", "d.fits", {"b.fits", "c.fits", "d.fits"}},
        {"d.fits", "b.fits", {"b.fits", "c.fits", "d.fits"}},  // upwards: still in listed order
        {"c.fits", "c.fits", {"c.fits"}},
        {"gone.fits", "c.fits", {"c.fits"}},  // a start no longer listed: the clicked file alone
        {"a.fits", "gone.fits", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileChoice::RangeBetween(listed, QString::fromUtf8(c.from), QString::fromUtf8(c.to)), c.expected)
            << c.from << " to " << c.to;
}

// Accepts null, so a search result can be passed in directly. An item without width has not been
// laid out yet and cannot be clicked.
bool Shown(QQuickItem* item) { return item && item->isVisible() && item->width() > 0; }

// ASSERT_TRUE leaves the function with a plain return, so this helper has to return void. A
// missing item ends only the helper, not the test that called it.
void ClickAt(QQuickWindow* window, QQuickItem* item, Qt::KeyboardModifiers modifiers) {
    ASSERT_TRUE(item);
    // mouseClick takes window coordinates, while the item's centre is known in its own, hence the
    // mapping to the scene.
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, modifiers, centre.toPoint());
    // Runs the event loop, so that what the click sets off reaches the name field before the test
    // reads it.
    QTest::qWait(50);
}

// The toolkit's own in-window dialog (there is no desktop dialog headless), opened on a folder of
// four frames and a subfolder, picked with the mouse as a user does.
TEST(FileChoiceTest, ShiftClickPicksTheWholeRangeInTheInWindowDialog) {
    const QString folder = QDir(QString::fromLocal8Bit(std::getenv("ORVELLA_TEST_ROOT"))).filePath(QStringLiteral("range-pick"));
    // mkpath also succeeds when the folder is already there, so repeated runs work. The subfolder
    // is there to show that a range does not pick up folders.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/inner")));
    for (const char* name : {"a.fits", "b.fits", "c.fits", "d.fits"}) {
        QFile file(QDir(folder).filePath(QString::fromUtf8(name)));
        // Opening for writing creates an empty file, which is enough because only the names matter
        // here.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Locals are destroyed in reverse order: the FileChoice goes first, then the window with its
    // dialog, and the engine they depend on last.
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // The alias makes the dialog reachable from C++ as a property of the window.
    component.setData("import QtQuick\nimport QtQuick.Dialogs\nWindow { width: 900; height: 700\n"
                      "  property alias dialog: dialog\n  FileDialog { id: dialog; fileMode: FileDialog.OpenFiles } }\n",
                      QUrl());
    std::unique_ptr<QObject> made(component.create());
    auto* window = qobject_cast<QQuickWindow*>(made.get());
    ASSERT_TRUE(window) << component.errorString().toStdString();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QObject* dialog = window->property("dialog").value<QObject*>();
    ASSERT_TRUE(dialog);
    // The in-window dialog is drawn inside its parent window, so the window is set, and the folder
    // with it, before the dialog opens.
    dialog->setProperty("parentWindow", QVariant::fromValue<QWindow*>(window));
    dialog->setProperty("currentFolder", QUrl::fromLocalFile(folder));
    FileChoice choice;
    // Attached before the dialog opens, so that no click goes by unseen.
    choice.SetDialog(dialog);
    QMetaObject::invokeMethod(dialog, "open");

    QQuickItem* list = nullptr;
    // Captures list by reference, so it works once the wait below has found the view. Rows are
    // looked up again for each click instead of being kept, because a list view may destroy and
    // recreate them.
    const auto delegate = [&](const char* name) {
        return orvella::testsupport::FindItem(list, [name](QQuickItem* i) {
            // The class name here and the object names below belong to the toolkit's own dialog
            // and are not public interface. If a Qt update renames them, these searches find
            // nothing and the asserts on them fail.
            return i->inherits("QQuickFileDialogDelegate") && Shown(i) && i->property("file").toUrl().fileName() == QLatin1String(name);
        });
    };
    // The folder is read and its rows are created over several turns of the event loop. With the
    // first and last file on view the rows between them are there too.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        list = orvella::testsupport::FindItem(window->contentItem(), [](QQuickItem* i) {
            return i->objectName() == QLatin1String("fileDialogListView") && Shown(i);
        });
        return list && delegate("a.fits") && delegate("d.fits");
    }, 5000));
    // Gives the opening dialog time to settle, so that rows are not still moving when they are
    // clicked.
    QTest::qWait(200);
    QQuickItem* names = orvella::testsupport::FindItem(window->contentItem(), [](QQuickItem* i) {
        return i->objectName() == QLatin1String("fileNameTextField");
    });
    ASSERT_TRUE(names);
    const auto picked = [&] { return names->property("text").toString().toStdString(); };

    // The steps build on each other, so their order matters. A plain click on b sets the start of
    // the range. Shift replaces the selection but keeps that start, which is why a after d gives a
    // and b. Ctrl adds a file and moves the start to it. Ctrl with Shift adds the range from a to
    // b to what is already picked, and since a is in it, only b is new.
    struct Step {
        const char* click;
        Qt::KeyboardModifiers modifiers;
        const char* shows;
    } steps[] = {
        {"b.fits", Qt::NoModifier, "b.fits"},
        {"d.fits", Qt::ShiftModifier, "\"b.fits\" \"c.fits\" \"d.fits\""},
        {"a.fits", Qt::ShiftModifier, "\"a.fits\" \"b.fits\""},  // the range starts at b again
        {"d.fits", Qt::ControlModifier, "\"a.fits\" \"b.fits\" \"d.fits\""},
        {"c.fits", Qt::ShiftModifier, "\"c.fits\" \"d.fits\""},  // from the Ctrl+clicked d
        {"a.fits", Qt::ControlModifier, "\"c.fits\" \"d.fits\" \"a.fits\""},
        {"b.fits", Qt::ControlModifier | Qt::ShiftModifier, "\"c.fits\" \"d.fits\" \"a.fits\" \"b.fits\""},
    };
    for (const Step& step : steps) {
        ClickAt(window, delegate(step.click), step.modifiers);
        EXPECT_EQ(picked(), step.shows) << "after clicking " << step.click;
    }
    // Opening answers with every picked file, the subfolder never among them.
    QMetaObject::invokeMethod(dialog, "accept");
    // The answer keeps the order of the name field, c, d, a, b, not the order of the list.
    QStringList expected;
    for (const char* name : {"c.fits", "d.fits", "a.fits", "b.fits"}) expected << QDir(folder).filePath(QString::fromUtf8(name));
    EXPECT_EQ(choice.paths(), expected);
}

// Choosing another type in the in-window save dialog gives the name the type's extension, and the
// type box then shows the chosen type, not the one before.
TEST(FileChoiceTest, TheTypeBoxShowsTheTypeJustChosen) {
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport QtQuick.Dialogs\nWindow { width: 900; height: 700\n"
                      "  property alias dialog: dialog\n  FileDialog { id: dialog; fileMode: FileDialog.SaveFile } }\n",
                      QUrl());
    std::unique_ptr<QObject> made(component.create());
    auto* window = qobject_cast<QQuickWindow*>(made.get());
    ASSERT_TRUE(window) << component.errorString().toStdString();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QObject* dialog = window->property("dialog").value<QObject*>();
    ASSERT_TRUE(dialog);
    dialog->setProperty("parentWindow", QVariant::fromValue<QWindow*>(window));
    // The types are set before opening, and the first of them is the one the dialog starts with.
    dialog->setProperty("nameFilters", kPictureTypes);
    dialog->setProperty("currentFolder", QUrl::fromLocalFile(QString::fromLocal8Bit(std::getenv("ORVELLA_TEST_ROOT"))));
    FileChoice choice;
    choice.SetDialog(dialog);
    // The suggested .jpg name fits the first type, so the name and the type box agree before
    // anything is chosen.
    choice.suggest(QStringLiteral("colour_edit.jpg"));
    QMetaObject::invokeMethod(dialog, "open");
    QQuickItem* types = nullptr;
    QQuickItem* names = nullptr;
    // Both controls are needed below, so the wait ends only when the type box and the name field
    // are both visible.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        types = orvella::testsupport::FindItem(window->contentItem(), [](QQuickItem* i) {
            return i->inherits("QQuickComboBox") && Shown(i);
        });
        names = orvella::testsupport::FindItem(window->contentItem(), [](QQuickItem* i) {
            return i->objectName() == QLatin1String("fileNameTextField") && Shown(i);
        });
        return types && names;
    }, 5000));
    QTest::qWait(300);  // the dialog's opening transition
    // The box shows the type without its patterns. Checking it before any change gives the loop a
    // known start.
    EXPECT_EQ(types->property("displayText").toString().toStdString(), "JPEG picture");
    // Each step starts from the extension the step before it set, so .tif has to give way to .jxl
    // and that to .jpg. The last step goes back to the first type, so index 0 is covered as a real
    // choice too.
    for (const auto& [index, name, shown] : {std::tuple{1, "colour_edit.tif", "TIFF picture (16-bit)"},
                                             std::tuple{2, "colour_edit.jxl", "JPEG XL picture (16-bit)"},
                                             std::tuple{0, "colour_edit.jpg", "JPEG picture"}}) {
        // Setting the index from code does not emit activated, which a combo box sends only when
        // the user picks an entry. The test therefore sends it by hand, after the index, as a real
        // choice would.
        types->setProperty("currentIndex", index);
        QMetaObject::invokeMethod(types, "activated", Q_ARG(int, index));
        QTest::qWait(50);
        EXPECT_EQ(names->property("text").toString().toStdString(), name) << index;
        EXPECT_EQ(types->property("displayText").toString().toStdString(), shown) << index;
    }
    // Closes the dialog without an answer before the window and the FileChoice are destroyed.
    QMetaObject::invokeMethod(dialog, "reject");
}

// The in-window folder dialog answers with the folder it shows, not the first subfolder it
// highlights; a subfolder clicked in its list is the choice until another folder is shown.
TEST(FileChoiceTest, TheFolderDialogTakesTheFolderItShows) {
    // A new folder for each run, so the list holds exactly the two subfolders made below. It is
    // declared first and so is removed last, after the dialog that reads it.
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QDir top(root.path());
    for (const char* sub : {"night1", "night2", "night2/flats"}) ASSERT_TRUE(top.mkpath(QString::fromLatin1(sub)));
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // Here the FileChoice is created in QML and gets its dialog through a property, not through
    // SetDialog. The window shows itself, so no call to show is needed.
    component.setData(R"(
        import QtQuick
        import QtQuick.Dialogs
        import Orvella.Shell
        Window {
            width: 900; height: 700; visible: true
            property alias dialog: chooser
            property alias choice: choice
            FolderDialog { id: chooser }
            FileChoice { id: choice; dialog: chooser }
        })", QUrl());
    std::unique_ptr<QObject> made(component.create());
    auto* window = qobject_cast<QQuickWindow*>(made.get());
    ASSERT_TRUE(window) << component.errorString().toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QObject* dialog = window->property("dialog").value<QObject*>();
    auto* choice = window->property("choice").value<FileChoice*>();
    ASSERT_TRUE(dialog && choice);
    dialog->setProperty("currentFolder", QUrl::fromLocalFile(top.path()));
    QMetaObject::invokeMethod(dialog, "open");
    QObject* impl = nullptr;
    // The toolkit's inner dialog may be a visual item or a plain object, so both kinds of children
    // are searched. Only a visible one counts, as an inner dialog can exist before it is opened.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QQuickItem* i : window->contentItem()->findChildren<QQuickItem*>())
            if (i->inherits("QQuickFolderDialogImpl") && i->property("visible").toBool()) impl = i;
        for (QObject* o : window->findChildren<QObject*>())
            if (o->inherits("QQuickFolderDialogImpl") && o->property("visible").toBool()) impl = o;
        if (impl) return true;
        return false;
    }, 3000));
    // Reads the answer the inner dialog would give if accepted now. The outer dialog's own answer
    // is checked only after accepting.
    const auto selected = [&] { return FileChoice::LocalPathOf(impl->property("selectedFolder").toUrl()); };
    QQuickItem* list = orvella::testsupport::FindItem(window->contentItem(), [](QQuickItem* i) {
        return i->objectName() == QLatin1String("folderDialogListView") && i->isVisible();
    });
    ASSERT_TRUE(list);
    // Once its rows are listed, no row is highlighted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->property("count").toInt() == 2; }, 3000));
    // A highlight set just after the rows appear would still show up in this pause. An index of -1
    // means that no row is current.
    QTest::qWait(50);
    EXPECT_EQ(list->property("currentIndex").toInt(), -1);
    struct Step {
        const char* what;
        // "currentIndex" and "click" choose their own branch in the loop, null leaves the dialog
        // as it is, and another name is written to the inner dialog with the value as a folder
        // address.
        const char* property;  // written on the dialog as the user's action would
        QString value;
        QString answer;
    };
    // Each step starts where the one before it ended: night2/flats can be clicked only because
    // night2 is still the folder shown.
    const std::vector<Step> steps = {
        {"the folder it opened on", nullptr, {}, top.path()},
        {"a folder gone into", "currentFolder", top.filePath(QStringLiteral("night2")), top.filePath(QStringLiteral("night2"))},
        {"the toolkit making the first row current", "currentIndex", {}, top.filePath(QStringLiteral("night2"))},
        {"a subfolder clicked", "click", top.filePath(QStringLiteral("night2/flats")), top.filePath(QStringLiteral("night2/flats"))},
        {"back up to the top", "currentFolder", top.path(), top.path()},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // A std::string must not be built from a null pointer, so the step without a property
        // becomes an empty name.
        const std::string property = step.property ? step.property : "";
        if (property == "currentIndex") {
            // Makes the first row current without a click. In night2 that row is flats, yet the
            // answer has to stay night2.
            list->setProperty("currentIndex", 0);
        } else if (property == "click") {
            // Looks for the row by its full path, so a folder of the same name elsewhere could not
            // be taken for it.
            QQuickItem* row = orvella::testsupport::FindItem(list, [&](QQuickItem* i) {
                return i->inherits("QQuickFileDialogDelegate") && i->isVisible() &&
                       FileChoice::LocalPathOf(i->property("file").toUrl()) == step.value;
            });
            ASSERT_TRUE(row);
            const QPointF centre = row->mapToScene(QPointF(row->width() / 2, row->height() / 2));
            QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        } else if (!property.empty()) {
            // Written to the inner dialog, where going into a folder takes place while the dialog
            // is open.
            impl->setProperty(step.property, QUrl::fromLocalFile(step.value));
        }
        QTest::qWait(300);  // the new folder listed
        EXPECT_EQ(selected().toStdString(), step.answer.toStdString());
    }
    // Accepts through the inner dialog, and the outer one may close a little later, so the test
    // waits up to 2 seconds before reading the answer.
    QMetaObject::invokeMethod(impl, "accept");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->property("visible").toBool(); }, 2000));
    // Joining the paths checks their number as well: a second path would put a bar into the text.
    // The folder clicked earlier is no longer the choice, because another folder has been shown
    // since.
    EXPECT_EQ(choice->paths().join(QLatin1Char('|')).toStdString(), top.path().toStdString());
    EXPECT_EQ(FileChoice::LocalPathOf(dialog->property("selectedFolder").toUrl()), top.path());
}

}  // namespace
