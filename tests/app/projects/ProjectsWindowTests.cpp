// The Projects window and the save-project window, loaded offscreen: no QML warning, the cards
// of three fixture projects with their thumbnails, one listing for two quick refreshes, the
// buttons, and every answer of the save window.
#include <gtest/gtest.h>

#include <QFont>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <cmath>
#include <map>
#include <set>

#include "support/ProjectFixtures.h"
#include "StoreFixture.h"
#include "projects/ProjectStoreSignals.h"
#include "projects/ProjectsWindowModel.h"
#include "projects/SaveProjectWindow.h"
#include "support/QtTestMain.h"
#include "app/shell/WarningCounter.h"

namespace fs = std::filesystem;
using halvora::app::ProjectCard;
using halvora::app::ProjectsWindowModel;
using halvora::app::ProjectStore;
using halvora::app::SaveProjectChoice;
using halvora::app::SaveProjectWindow;
using orvella::testsupport::FindByName;
using orvella::testsupport::WriteFixtureProject;

namespace {

// Warnings and critical messages counted since SetUp. QML reports a failed binding or an unknown
// property only through the log, so the tests that load a window compare this with zero at their
// end.
int g_warnings = 0;
// The handler in place before SetUp. CountWarnings passes messages on to it, and TearDown puts it
// back.
QtMessageHandler g_previous = nullptr;
// Qt takes a plain function pointer as message handler, which cannot capture the fixture, hence
// the two variables above. Every message is passed on, so platform noise still reaches the log; it
// is only left out of the count.
void CountWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // The offscreen platform cannot pass a fixed window size on; that is no fault of the page.
    const bool platformOnly = message.contains(QStringLiteral("does not support propagateSizeHints")) ||
                              halvora::app::WarningCounter::IsAnimationTimerNoise(message);
    if ((type == QtWarningMsg || type == QtCriticalMsg) && !platformOnly) ++g_warnings;
    if (g_previous) g_previous(type, context, message);
}

class WindowTest : public orvella::testsupport::StoreFolders {
protected:
    void SetUp() override {
        // The base comes first, so that the environment points into this test's folders before
        // anything here touches the model.
        StoreFolders::SetUp();
        g_warnings = 0;
        g_previous = qInstallMessageHandler(CountWarnings);
        opened_.clear();
        // Set on the class, not on one model, so it also reaches the model a loaded window brings
        // with it. The future's string is the reason of a failure, and an empty one means the
        // folder opened. A path with "refuse" in it fails, which CardButtons brings about through
        // the name of a project.
        ProjectsWindowModel::SetFolderOpener([this](const QString& path) {
            opened_ << path;
            return QtFuture::makeReadyFuture(path.contains(QStringLiteral("refuse")) ? QStringLiteral("no file browser")
                                                                                     : QString());
        });
    }
    void TearDown() override {
        qInstallMessageHandler(g_previous);
        StoreFolders::TearDown();
    }
    // Returns null, with a failure recorded, when the QML does not compile. The caller owns the
    // window and must delete it before the engine. The initial properties are set while the object
    // is created, so bindings see them from their first evaluation.
    QQuickWindow* Load(QQmlEngine& engine, const char* file, const QVariantMap& properties = {}) {
        engine.addImportPath(QStringLiteral("qrc:/"));  // where the modules' qmldir files are built in
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Orvella/Projects/") + QLatin1String(file)));
        // A qrc URL loads synchronously, so a component that is not ready here has failed; there
        // is nothing to wait for.
        if (!component.isReady()) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        QObject* object = component.createWithInitialProperties(properties);
        // Null as well when the root object is not a window; the callers assert on the result.
        return qobject_cast<QQuickWindow*>(object);
    }
    // The text property of the named object. A missing object is a non-fatal failure and reads as
    // empty, because ASSERT_TRUE can only be used in a function that returns void.
    static QString TextOf(QObject* root, const char* name) {
        QObject* o = FindByName(root, QString::fromLatin1(name));
        EXPECT_TRUE(o) << name;
        return o ? o->property("text").toString() : QString();
    }
    QStringList opened_;
};

// The size each window has when it is first exposed, mapped by the window system.
class SizeAtShow : public QObject {
public:
    // Keyed by the window's address, with one entry per window: the first size seen.
    std::map<const QObject*, QSize> sizes;
    // Meant for the application object, where a filter sees the events of every object. It only
    // looks: the base's false lets each event go on to its receiver.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Later expose events are passed over. Otherwise a resize after showing would replace the
        // very size the test wants to compare.
        if (event->type() == QEvent::Expose && !sizes.count(watched))
            if (auto* window = qobject_cast<QWindow*>(watched)) sizes[watched] = window->size();
        return QObject::eventFilter(watched, event);
    }
};

// The lower edge of an item in the window's coordinates, with y growing downwards. mapToScene
// applies the scale of the parents, so the result can be held against the window's height at any
// UI scale.
double BottomOf(QQuickWindow* window, const char* name) {
    auto* item = qobject_cast<QQuickItem*>(FindByName(window, QString::fromLatin1(name)));
    EXPECT_TRUE(item) << name;
    // For a missing item, a value so large that the callers' "not below the window" check fails
    // too.
    return item ? item->mapToScene(QPointF(0, item->height())).y() : 1e9;
}

// Null when the window has no model property or it holds an object of another type.
ProjectsWindowModel* ModelOf(QQuickWindow* window) {
    return qobject_cast<ProjectsWindowModel*>(window->property("model").value<QObject*>());
}

// The projects are written out of time order, at minutes 1, 3 and 2, so the order Veil, M42, M31
// can only come from sorting by the time of saving.
TEST_F(WindowTest, ThreeFixtureProjectsShowAsThumbnailedCards) {
    WriteFixtureProject({.Name = "M31", .Minute = 1});
    WriteFixtureProject({.Name = "Veil", .Kind = "mosaic", .Inputs = 2, .Minute = 3});
    WriteFixtureProject({.Name = "M42", .HasStars = true, .WithWcs = true, .Minute = 2});
    // A folder with no project in it must not become a fourth card or be counted in the status.
    WriteText(ProjectStore::Root() / "Not a project" / "notes.txt", "x");

    QQmlEngine engine;
    QQuickWindow* window = Load(engine, "ProjectsWindow.qml", {{"uiScale", 1.25}});
    ASSERT_TRUE(window);
    ProjectsWindowModel* model = ModelOf(window);
    ASSERT_TRUE(model);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // The listing runs in the background, so the status text is the sign that its result has
    // reached the page.
    ASSERT_TRUE(QTest::qWaitFor([&] { return TextOf(window, "StatusText") == QStringLiteral("3 projects."); }, 5000));
    // Thumbnails may arrive after their cards, so they are waited for separately.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (ProjectCard* c : model->CardList())
            if (c->Thumbnail().isNull()) return false;
        return true;
    }, 5000));
    EXPECT_EQ(model->CardList()[0]->Name(), QStringLiteral("Veil"));  // newest saved first
    EXPECT_EQ(model->CardList()[1]->Name(), QStringLiteral("M42"));
    EXPECT_FALSE(FindByName(window, QStringLiteral("EmptyText"))->property("visible").toBool());
    EXPECT_EQ(TextOf(window, "RootText"), QString::fromStdString(ProjectStore::Root().string()));
    QObject* scaler = FindByName(window, QStringLiteral("Scaler"));
    // The scaler is laid out in unscaled units: a window 1000 wide would give it a width of 800 at
    // a scale of 1.25.
    EXPECT_NEAR(scaler->property("width").toDouble(), window->width() / 1.25, 0.01);

    // The cards stand in the flow with their texts; only the mosaic offers stitching again.
    QQuickItem* cards = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("Cards")));
    ASSERT_TRUE(cards);
    int shown = 0, stitchable = 0;
    for (QQuickItem* child : cards->childItems()) {
        // Whatever else the flow has as a child is skipped by its object name.
        if (child->objectName() != QLatin1String("projectCard")) continue;
        ++shown;
        // An item's visible property reads false while a parent is hidden, so this count needs the
        // window to be shown.
        if (FindByName(child, QStringLiteral("stitchButton"))->property("visible").toBool()) ++stitchable;
    }
    EXPECT_EQ(shown, 3);
    EXPECT_EQ(stitchable, 1);

    // A grab shows drawn cards, not an empty window.
    QTest::qWait(100);
    const QImage grab = window->grabWindow();
    std::set<QRgb> colours;
    // Every seventh pixel in both directions, about one in 49, is enough: a blank window would
    // yield only a handful of colours, far from the 40 asked for.
    for (int y = 0; y < grab.height(); y += 7)
        for (int x = 0; x < grab.width(); x += 7) colours.insert(grab.pixel(x, y));
    EXPECT_GT(colours.size(), 40u);
    // Left in the temporary folder for a person to look at; no check depends on it.
    grab.save(QString::fromStdString((fs::temp_directory_path() / "orvella-projects-window.png").string()));

    // F5 twice in a row lists once when the second press finds the first refresh running. A
    // listing this small can end while the first key's release is delivered; then each press lists.
    QSignalSpy listed(model, &ProjectsWindowModel::CardsChanged);
    QTest::keyClick(window, Qt::Key_F5);
    // Has to be read between the two presses, as it decides which count is right below: 1 if the
    // second press met a running refresh, 2 if the first had already ended.
    const bool secondFindsItRunning = model->Busy();
    QTest::keyClick(window, Qt::Key_F5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed.count() >= 1 && !model->Busy(); }, 5000));
    // Time for a surplus listing to show up; without it a count of 1 could merely be an early one.
    QTest::qWait(100);
    EXPECT_EQ(listed.count(), secondFindsItRunning ? 1 : 2);
    EXPECT_EQ(model->CardList().size(), 3);
    EXPECT_EQ(g_warnings, 0);
    // The window goes before the engine, which is a local and lives until the end of the scope.
    delete window;
}

// The same rule on the model alone. No event loop runs between the two calls, so here the second
// one is certain to find the first under way.
TEST_F(WindowTest, TwoQuickRefreshesListOnce) {
    WriteFixtureProject({.Name = "M31"});
    ProjectsWindowModel model;
    QSignalSpy cards(&model, &ProjectsWindowModel::CardsChanged);
    auto first = model.RefreshAsync();
    auto second = model.RefreshAsync();
    // The refused call returns a future that is already finished and does not wait for the running
    // listing, which Busy still reports.
    EXPECT_TRUE(second.isFinished());
    EXPECT_TRUE(model.Busy());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.Busy(); }, 5000));
    // A second listing, had one been queued, would raise the count in this time.
    QTest::qWait(50);
    EXPECT_EQ(cards.count(), 1);
    EXPECT_EQ(model.CardList().size(), 1);
    EXPECT_EQ(model.StatusText(), QStringLiteral("1 project."));
}

// Two projects saved one after the other while the window is open: the second save is heard while
// the listing the first one started runs, after that listing has read the folder; both show.
TEST_F(WindowTest, AProjectSavedWhileTheListingRunsJoinsTheCards) {
    WriteFixtureProject({.Name = "M31", .Minute = 1});
    QQmlEngine engine;
    QQuickWindow* window = Load(engine, "ProjectsWindow.qml");
    ASSERT_TRUE(window);
    ProjectsWindowModel* model = ModelOf(window);
    ASSERT_TRUE(model);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Idle first, so that the first save below has to start a listing of its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->Busy() && model->CardList().size() == 1; }, 5000));

    const struct {
        const char* name;
        bool whileListing;
    } saves[] = {{"M42", false}, {"Veil", true}};
    // The first save starts a listing and the loop goes straight on to the second without
    // returning to the event loop. Veil therefore shows only if a save heard while busy leads to
    // one more listing.
    for (const auto& save : saves) {
        SCOPED_TRACE(save.name);
        if (save.whileListing) {
            // Also proves that the first save's signal started a listing.
            ASSERT_TRUE(model->Busy());
            // The running listing reads the folder before this project is there.
            QThreadPool::globalInstance()->waitForDone();
        }
        WriteFixtureProject({.Name = save.name, .Minute = 2});
        emit halvora::app::ProjectStoreSignals::Instance().Saved();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->Busy(); }, 5000));
    QStringList names;
    for (ProjectCard* c : model->CardList()) names << c->Name();
    // M42 and Veil are saved at the same minute, so their order among the cards is not part of
    // this test.
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("M31"), QStringLiteral("M42"), QStringLiteral("Veil")}));
    EXPECT_EQ(TextOf(window, "StatusText"), QStringLiteral("3 projects."));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (ProjectCard* c : model->CardList())
            if (c->Thumbnail().isNull()) return false;
        return true;
    }, 5000));
    // No background job is left running when the window and its model are deleted.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(g_warnings, 0);
    delete window;
}

// Listing must not create the root as a side effect; only the button does. An empty store shows
// the empty text and no status.
TEST_F(WindowTest, NoRootShowsTheEmptyTextAndOpenTheFolderCreatesIt) {
    ProjectsWindowModel model;
    model.RefreshAsync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.Busy(); }, 5000));
    EXPECT_TRUE(model.EmptyVisible());
    EXPECT_EQ(model.StatusText(), QString());
    EXPECT_FALSE(fs::exists(ProjectStore::Root()));
    model.OnOpenRoot();
    EXPECT_TRUE(fs::is_directory(ProjectStore::Root()));
    // Opened exactly once, and with the folder that has just been made.
    EXPECT_EQ(opened_, QStringList{QString::fromStdString(ProjectStore::Root().string())});
    // A root that cannot be made (a file in its place) reports the reason.
    fs::remove(ProjectStore::Root());
    WriteText(ProjectStore::Root(), "a file");
    // The folder was still empty, so the plain remove above could take it away and leave its place
    // to a file.
    model.OnOpenRoot();
    EXPECT_TRUE(model.StatusText().startsWith(QStringLiteral("Could not create the folder")));
}

// Drives the card's actions on a model without a window. Veil has two panels, the other project
// none.
TEST_F(WindowTest, CardButtons) {
    const fs::path mosaic = WriteFixtureProject({.Name = "Veil", .Kind = "mosaic", .Inputs = 2});
    const fs::path bare = WriteFixtureProject({.Name = "refuse me", .Kind = "mosaic"});
    ProjectsWindowModel model;
    model.RefreshAsync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.Busy(); }, 5000));
    ProjectCard* veil = nullptr;
    ProjectCard* refuse = nullptr;
    // The conditional picks which of the two pointers is assigned, so the order of the cards does
    // not matter.
    for (ProjectCard* c : model.CardList()) (c->Name() == QStringLiteral("Veil") ? veil : refuse) = c;
    ASSERT_TRUE(veil && refuse);

    QStringList stitched;
    model.SetStitchCallback([&](const QStringList& inputs) { stitched = inputs; });
    model.OnStitch(veil);
    EXPECT_EQ(stitched.size(), 2);
    EXPECT_EQ(model.StatusText(), QStringLiteral("The panels of Veil are in the Mosaic Stitcher."));
    // Cleared, so that the two paths from Veil cannot pass for a second call.
    stitched.clear();
    model.OnStitch(refuse);
    EXPECT_TRUE(stitched.isEmpty());
    EXPECT_EQ(model.StatusText(), QStringLiteral("refuse me has no panels kept."));

    model.OnShowFolder(refuse);
    const QString refused = QStringLiteral("Could not open ") + refuse->Folder() + QStringLiteral(": no file browser");
    // The refusal comes back through a future, so the status changes only once events are handled.
    EXPECT_TRUE(QTest::qWaitFor([&] { return model.StatusText() == refused; }, 5000)) << model.StatusText().toStdString();

    // The given open callback's message, or the sentence of success.
    model.SetOpenCallback([](const QString&) { return QtFuture::makeReadyFuture(std::optional<QString>()); });
    model.OnOpen(veil);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.StatusText() == QStringLiteral("Opened Veil in the editor."); }, 2000));
    model.SetOpenCallback(ProjectsWindowModel::ReadOnlyOpen());
    // Veil now stops at its missing picture. The other project still has its own, so it gets past
    // that check and stops at the main window, which does not exist in this test.
    fs::remove(mosaic / "picture.fits");
    model.OnOpen(veil);
    // Read at once, before events are handled: the interim status is set within OnOpen itself.
    EXPECT_EQ(model.StatusText(), QStringLiteral("Opening Veil…"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.StatusText() == QStringLiteral("The project has no picture.fits."); }, 5000));
    model.OnOpen(refuse);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.StatusText() == QStringLiteral("The main window is not ready."); }, 5000));
    // With no callback the answer is immediate, so no wait is needed. Veil still lacks its
    // picture, yet the message is about the main window.
    model.SetOpenCallback(nullptr);
    model.OnOpen(veil);
    EXPECT_EQ(model.StatusText(), QStringLiteral("The main window is not ready."));
    (void)bare;
}

TEST_F(WindowTest, SaveWindowForANewProjectNamesItsFolder) {
    // Takes the suggested name, so that the window has to propose another folder.
    fs::create_directories(ProjectStore::Root() / "M31");
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    std::optional<SaveProjectChoice> answer;
    int answers = 0;
    QQuickWindow* w = SaveProjectWindow::Show(engine, nullptr, std::nullopt, QStringLiteral("M31"), false, 1.0,
                                              [&](const std::optional<SaveProjectChoice>& a) {
                                                  answer = a;
                                                  ++answers;
                                              });
    ASSERT_TRUE(w);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    EXPECT_EQ(w->title(), QStringLiteral("Save as project"));
    EXPECT_EQ(TextOf(w, "Heading"), QStringLiteral("Save as project"));
    EXPECT_EQ(TextOf(w, "SaveButton"), QStringLiteral("Save project"));
    EXPECT_EQ(TextOf(w, "NameBox"), QStringLiteral("M31"));
    QObject* nameBox = FindByName(w, QStringLiteral("NameBox"));
    // Focus arrives with the activation of the window, which can come after its first exposure.
    EXPECT_TRUE(QTest::qWaitFor([&] { return nameBox->property("activeFocus").toBool(); }, 2000));
    // The suggestion is selected as a whole, so typing replaces it.
    EXPECT_EQ(nameBox->property("selectedText").toString(), QStringLiteral("M31"));
    const QString m31b = QString::fromStdString((ProjectStore::Root() / "M31 (2)").string());
    EXPECT_EQ(TextOf(w, "Where"), QStringLiteral("A project of this name exists: this one goes into \"M31 (2)\".\n") + m31b);
    EXPECT_FALSE(FindByName(w, QStringLiteral("DiscardButton"))->property("visible").toBool());
    // The texts' sizes in pixels, the intro's between whole pixels.
    for (const auto& [name, pixels] : {std::pair{"Heading", 16.0}, std::pair{"Intro", 12.5}, std::pair{"Where", 11.0}}) {
        const QFont font = FindByName(w, QString::fromLatin1(name))->property("font").value<QFont>();
        // A font holds its size either in pixels, as a whole number, or in points; pixelSize is -1
        // in the second case. At 96 dpi the intro's 9.375 points are 9.375 * 96 / 72 = 12.5
        // pixels.
        EXPECT_DOUBLE_EQ(font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96 / 72, pixels) << name;
    }
    EXPECT_EQ(g_warnings, 0);
    QTest::qWait(50);
    const QImage grab = w->grabWindow();
    EXPECT_GT(grab.height(), 150);  // sized to its content
    grab.save(QString::fromStdString((fs::temp_directory_path() / "orvella-save-project.png").string()));

    QObject* box = FindByName(w, QStringLiteral("NameBox"));
    QObject* save = FindByName(w, QStringLiteral("SaveButton"));
    box->setProperty("text", QString());
    // An empty name cannot be saved, although the window still shows the folder "Project" it would
    // fall back to.
    EXPECT_FALSE(save->property("enabled").toBool());
    EXPECT_EQ(TextOf(w, "Where"), QString::fromStdString((ProjectStore::Root() / "Project").string()));
    fs::create_directories(ProjectStore::Root() / "Project");
    // Blanks count as no name, so the fallback applies again; as "Project" exists by now, it
    // becomes "Project (2)".
    box->setProperty("text", QStringLiteral("   "));
    EXPECT_FALSE(save->property("enabled").toBool());
    EXPECT_TRUE(TextOf(w, "Where").startsWith(QStringLiteral("A project of this name exists: this one goes into \"Project (2)\".")));
    // Enter with no name does nothing.
    QTest::keyClick(w, Qt::Key_Return);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(answers, 0);

    box->setProperty("text", QStringLiteral("  NGC 7000  "));
    EXPECT_TRUE(save->property("enabled").toBool());
    QTest::keyClick(w, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers == 1; }, 2000));
    ASSERT_TRUE(answer);
    // The name comes back trimmed. The flag tells saving from discarding, and an empty optional
    // means that the window was left without a choice.
    EXPECT_EQ(*answer, (SaveProjectChoice{true, QStringLiteral("NGC 7000")}));
}

// The window system maps a window at the size it has when shown, and a window manager holds a
// fixed-size window to it: the save window has its content's height from the start, its buttons
// inside it.
TEST_F(WindowTest, SaveWindowShowsAtItsContentsHeight) {
    // Makes the name M31 taken, which adds a line to the window in the cases that suggest it.
    fs::create_directories(ProjectStore::Root() / "M31");
    // One way to open the window. A project is set only when one is already open; closing adds the
    // discard button.
    struct Case {
        const char* what;
        std::optional<QString> project;
        QString suggested;
        bool closing;
        double scale;
    };
    const Case cases[] = {
        {"a new project", std::nullopt, QStringLiteral("M33"), false, 1.0},
        {"a name that exists", std::nullopt, QStringLiteral("M31"), false, 1.0},
        {"closing the editor", std::nullopt, QStringLiteral("M33"), true, 1.0},
        {"the open project", QStringLiteral("M31"), QString(), false, 1.0},
        {"a UI scale of 1.5", std::nullopt, QStringLiteral("M31"), false, 1.5},
    };
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    SizeAtShow shown;
    // Must be in place before Show, or the first exposure of the window is missed.
    qApp->installEventFilter(&shown);
    for (const Case& c : cases) {
        QQuickWindow* w = SaveProjectWindow::Show(engine, nullptr, c.project, c.suggested, c.closing, c.scale,
                                                  [](const std::optional<SaveProjectChoice>&) {});
        ASSERT_TRUE(w) << c.what;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w)) << c.what;
        QTest::qWait(50);  // the first frames, where the layout used to run
        auto* scaler = qobject_cast<QQuickItem*>(FindByName(w, QStringLiteral("Scaler")));
        ASSERT_TRUE(scaler) << c.what;
        // The size when first exposed is still the size after the first frames, so nothing resized
        // the window once it was on screen.
        EXPECT_EQ(shown.sizes[w], w->size()) << c.what;
        // Content can end between pixels; a height of 200.4 needs a window of 201, since rounding
        // down would cut off the last row.
        EXPECT_EQ(w->height(), std::ceil(scaler->height())) << c.what;
        // Minimum and maximum equal to the height make it fixed, so both have to follow each
        // change of the content.
        EXPECT_EQ(w->minimumHeight(), w->height()) << c.what;
        EXPECT_EQ(w->maximumHeight(), w->height()) << c.what;
        EXPECT_LE(BottomOf(w, "SaveButton"), w->height()) << c.what;
        w->close();
        QTest::qWait(10);
    }
    qApp->removeEventFilter(&shown);

    // Shown, it grows by the line that says the name is taken, and shrinks back.
    QQuickWindow* w = SaveProjectWindow::Show(engine, nullptr, std::nullopt, QStringLiteral("M33"), false, 1.0,
                                              [](const std::optional<SaveProjectChoice>&) {});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    // The height with a free name, without the extra line.
    const int free = w->height();
    QObject* box = FindByName(w, QStringLiteral("NameBox"));
    for (const QString& name : {QStringLiteral("M31"), QStringLiteral("M33")}) {
        box->setProperty("text", name);
        QTest::qWait(50);
        EXPECT_EQ(w->minimumHeight(), w->height()) << name.toStdString();
        EXPECT_EQ(w->maximumHeight(), w->height()) << name.toStdString();
        EXPECT_LE(BottomOf(w, "SaveButton"), w->height()) << name.toStdString();
        // Holds in both directions: taller than before for M31, which is taken, and no taller for
        // M33.
        EXPECT_EQ(w->height() > free, name == QStringLiteral("M31")) << name.toStdString();
    }
    w->close();
    EXPECT_EQ(g_warnings, 0);
}

TEST_F(WindowTest, SaveWindowForTheOpenProjectAndItsOtherAnswers) {
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    // Starts with a value, so that finding it empty after Escape proves the callback was given an
    // empty one.
    std::optional<SaveProjectChoice> answer{SaveProjectChoice{}};
    int answers = 0;
    // Shared by the three windows of this test; the running count shows that each of them answers
    // once.
    auto record = [&](const std::optional<SaveProjectChoice>& a) {
        answer = a;
        ++answers;
    };
    QQuickWindow* w = SaveProjectWindow::Show(engine, nullptr, QStringLiteral("M31"), QString(), false, 1.5, record);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    EXPECT_EQ(w->title(), QStringLiteral("Save project"));
    EXPECT_EQ(TextOf(w, "Heading"), QStringLiteral("Save the changes to M31?"));
    EXPECT_EQ(TextOf(w, "Intro"), QStringLiteral("The project gets the layers and settings as they are now."));
    EXPECT_EQ(TextOf(w, "SaveButton"), QStringLiteral("Save"));
    // The open project keeps its name, so there is nothing to enter.
    EXPECT_FALSE(FindByName(w, QStringLiteral("NamePanel"))->property("visible").toBool());
    EXPECT_FALSE(FindByName(w, QStringLiteral("DiscardButton"))->property("visible").toBool());
    EXPECT_EQ(w->width(), 780);  // 520 at a UI scale of 1.5
    // Escape cancels: no answer.
    QTest::keyClick(w, Qt::Key_Escape);
    // Cancelling still calls back, with an empty optional, so the asker always learns that the
    // window is gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers == 1; }, 2000));
    EXPECT_FALSE(answer);

    QQuickWindow* closing = SaveProjectWindow::Show(engine, nullptr, std::nullopt, QStringLiteral("M33"), true, 1.0, record);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(closing));
    EXPECT_EQ(TextOf(closing, "Heading"), QStringLiteral("Keep this picture as a project?"));
    QObject* discard = FindByName(closing, QStringLiteral("DiscardButton"));
    ASSERT_TRUE(discard->property("visible").toBool());
    // Emits the button's signal directly, which needs no pointer position.
    QMetaObject::invokeMethod(discard, "clicked");
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers == 2; }, 2000));
    ASSERT_TRUE(answer);
    // Discarding drops the suggested M33 and returns an empty name.
    EXPECT_EQ(*answer, (SaveProjectChoice{false, QString()}));

    // Closing the window by other means answers nothing.
    QQuickWindow* other = SaveProjectWindow::Show(engine, nullptr, std::nullopt, QStringLiteral("M33"), true, 1.0, record);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(other));
    other->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers == 3; }, 2000));
    // The discard before had left a value here, so the empty one comes from this close.
    EXPECT_FALSE(answer);
    EXPECT_EQ(g_warnings, 0);
}


// The save window opens over the middle of the editor that asks.
TEST_F(WindowTest, SaveWindowOpensOverTheMiddleOfItsOwner) {
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QWindow owner;
    // The centre lies at about 700, 460. Sizes of odd and even pixel counts cannot share an exact
    // centre, hence the tolerance of one pixel below.
    owner.setGeometry(100, 80, 1200, 760);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    // The window's size depends on the scale, so the position has to be worked out from the scaled
    // size.
    for (const double scale : {1.0, 1.5}) {
        QQuickWindow* w = SaveProjectWindow::Show(engine, &owner, std::nullopt, QStringLiteral("M33"), false, scale,
                                                  [](const std::optional<SaveProjectChoice>&) {});
        ASSERT_TRUE(w);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        EXPECT_NEAR(w->geometry().center().x(), owner.geometry().center().x(), 1) << scale;
        EXPECT_NEAR(w->geometry().center().y(), owner.geometry().center().y(), 1) << scale;
        w->close();
        QTest::qWait(10);
    }
    EXPECT_EQ(g_warnings, 0);
}

}  // namespace
