// The account pane through the main window against a loopback stand-in of the service: opened
// from the screening page, a pasted API token or the browser signs in and the lists appear,
// sign-out empties them; a stored sign-in is checked and the lists read at start, shown in the night palette. No
// QML warning on the way. The program itself does the same at start and refuses a stray callback
// that a second start forwards.
#include <filesystem>

#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QTest>

#include "app/base/TestSupport.h"
#include "app/shell/NightMode.h"
#include "app/shell/WarningCounter.h"
#include "app/sync/ServiceStandIn.h"
#include "base/SyncPaths.h"
#include "shell/App.h"
#include "support/QtTestMain.h"
#include "support/QuickClicks.h"
#include "sync/CredentialStore.h"
#include "sync/PublishViewModel.h"
#include "sync/SyncLog.h"
#include "ScreeningPageApp.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;
using orvella::testsupport::FindByName;
using testing::EnvGuard;
using testing::ReadFile;
using testing::ScriptedBrowser;
using testing::SignInService;
using testing::StandIn;

// Items made by repeaters have no object parent: they are found through the item tree.
QQuickItem* Item(QQuickWindow* window, const char* name) {
    // The window's own tree is searched first, then the tree under its content item. A missing
    // item is recorded as a failure and returned as null, which does not end the calling test.
    const QString text = QString::fromLatin1(name);
    QObject* found = FindByName(window, text);
    if (!found) found = FindByName(window->contentItem(), text);
    auto* item = qobject_cast<QQuickItem*>(found);
    if (!item) ADD_FAILURE() << "no item " << name;
    return item;
}

using orvella::testsupport::Click;

// The service's side of an account with two locations, one rig and one shared project.
void ScriptAccount(StandIn& service) {
    service.Get("/api/auth/validate", 200, "{\"valid\":true}");
    service.Get("/api/v1/list/locations", 200,
                "{\"success\":true,\"locations\":[{\"id\":1,\"name\":\"Back garden\",\"latitude\":51.5},"
                "{\"id\":2,\"name\":\"Dark site\"}]}");
    // The null name makes the pane build a label from telescope and camera, and the missing focal
    // length must not get in its way.
    service.Get("/api/v1/list/equipments", 200,
                "{\"success\":true,\"equipments\":[{\"id\":3,\"name\":null,\"telescope\":\"RedCat 51\","
                "\"camera\":\"ASI2600MC\",\"focalLength\":null}]}");
    // The collaboration flag is what later adds "(shared)" to the project's name.
    service.Get("/api/v1/list/projects", 200,
                "{\"success\":true,\"projects\":[{\"id\":5,\"name\":\"M31 mosaic\",\"collaboration\":true}]}");
    service.Get("/api/v1/me/quota", 200,
                "{\"success\":true,\"tier\":\"free\",\"projects\":{\"used\":1,\"limit\":3},"
                "\"frames\":{\"used\":10,\"limit\":500}}");
}

// Gives the paths in order of arrival, so callers can check the sequence as well as the number. A
// request without the header has an empty value and is left out.
std::vector<std::string> PathsWithToken(StandIn& service, const std::string& token) {
    std::vector<std::string> paths;
    for (const auto& r : service.Requests())
        if (r.get_header_value("Authorization") == "Bearer " + token) paths.push_back(r.path);
    return paths;
}

// Owns the app for one test. The account and window pointers are borrowed from it and are valid
// only between Start() and the destructor.
struct PageApp {
    // The font and the page are chosen before the App is made, so its window is built with both.
    PageApp() {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(13);
        QGuiApplication::setFont(font);
        page_app::UseScreeningPage();
        app = std::make_unique<App>();
    }
    ~PageApp() {
        // The app is told it is closing while its window and models still exist, then it is
        // destroyed, and only then is the page taken away.
        app->OnClosing();
        app.reset();
        page_app::UseNoPage();
    }
    // The window shown with the screening page and the main view model's account pane.
    bool Start() {
        // Each step needs the one before: the model and window are fetched after the app has
        // started, and resizing waits until the window is exposed. False means that some step
        // failed, and the tests stop there.
        if (!app->Start()) return false;
        account = app->Model() ? page_app::Part<PublishViewModel>(app->Model(), "Publish") : nullptr;
        window = app->Window();
        if (!account || !QTest::qWaitForWindowExposed(window)) return false;
        window->resize(1280, 760);
        return true;
    }
    // Opens the account pane from the page's button.
    QObject* OpenPane() {
        // The click only begins the opening. A popup's "opened" turns true when its enter
        // transition is over, so items are not clicked while they still move.
        Click(window, Item(window, "accountButton"));
        QObject* popup = FindByName(window, QStringLiteral("accountPopup"));
        if (popup && QTest::qWaitFor([&] { return popup->property("opened").toBool(); }, 3000)) return popup;
        ADD_FAILURE() << "the account pane did not open";
        return nullptr;
    }
    std::unique_ptr<App> app;
    PublishViewModel* account = nullptr;
    QQuickWindow* window = nullptr;
};

TEST(AccountPaneTest, PastedTokenListsAndSignOutThroughThePane) {
    StandIn service;
    ScriptAccount(service);
    // The port is known only at run time, and the address must be in the environment before the
    // app starts and reads it.
    EnvGuard url("TAVIREL_BASE_URL", service.Url());
    // Declared outside the block, so warnings given while the page is torn down are counted too.
    WarningCounter warnings;
    {
        PageApp page;
        ASSERT_TRUE(page.Start());
        PublishViewModel* account = page.account;
        QQuickWindow* window = page.window;
        // This relies on no credential being left behind by an earlier test, since a stored one
        // would sign the app in at start.
        EXPECT_EQ(account->AccountStatus(), "Not signed in.");
        QQuickItem* accountButton = Item(window, "accountButton");
        ASSERT_TRUE(accountButton);
        EXPECT_EQ(accountButton->property("text").toString(), QStringLiteral("Sign in\u2026"));

        QObject* popup = page.OpenPane();
        ASSERT_TRUE(popup);
        QQuickItem* status = Item(window, "accountStatus");
        ASSERT_TRUE(status);
        EXPECT_EQ(status->property("text").toString(), "Not signed in.");
        EXPECT_TRUE(Item(window, "serverNote")->isVisible());
        EXPECT_FALSE(Item(window, "signOutButton")->isEnabled());
        EXPECT_FALSE(Item(window, "manualSignIn")->isVisible());

        // The boxes for pasting are hidden until this toggle is pressed, so the test waits for
        // them before typing.
        Click(window, Item(window, "manualToggle"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return Item(window, "manualSignIn")->isVisible(); }, 2000));
        QTest::qWait(100);
        window->grabWindow().save(QStringLiteral("account-pane-manual.png"));
        // A pasted callback with no sign-in under way is refused, and its box emptied.
        QQuickItem* callbackField = Item(window, "callbackField");
        Click(window, callbackField);
        // The text is typed key by key, so it passes through the field's own input handling and
        // not just its property.
        for (const char c : std::string("tavirel://auth?token=pasted-once&state=none")) QTest::keyClick(window, c);
        Click(window, Item(window, "completeSignInButton"));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return status->property("text").toString() == "No sign-in is in progress - press Sign in first."; },
            3000))
            << status->property("text").toString().toStdString();
        EXPECT_EQ(callbackField->property("text").toString(), "");
        QQuickItem* tokenField = Item(window, "tokenField");
        Click(window, tokenField);
        for (const char c : std::string("  pasted-token-42 ")) QTest::keyClick(window, c);
        // The model holds the text as typed, spaces included. Trimming happens when the token is
        // used, as the header checked further down shows.
        EXPECT_EQ(account->ApiTokenInput(), "  pasted-token-42 ");
        QTest::keyClick(window, Qt::Key_Return);  // Enter in the box uses the token
        // The requests are answered in the background, so the test waits for the model to fill
        // while Qt keeps handling events. On a timeout the status text tells why.
        ASSERT_TRUE(QTest::qWaitFor([&] { return account->LocationNames().size() == 2; }, 8000))
            << account->AccountStatus().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return account->ProjectNames().size() == 1; }, 3000));
        // A pasted token brings no user name and the validate reply has none, so a general name is
        // shown.
        EXPECT_EQ(status->property("text").toString(), "Signed in as Tavirel user.");
        // The token must not stay readable in its box after use.
        EXPECT_EQ(tokenField->property("text").toString(), "");
        EXPECT_FALSE(Item(window, "manualSignIn")->isVisible());
        EXPECT_TRUE(Item(window, "signOutButton")->isEnabled());
        EXPECT_EQ(Item(window, "signInButton")->property("text").toString(), "Re-sign in");
        EXPECT_EQ(accountButton->property("text").toString(), "Account");
        EXPECT_EQ(Item(window, "locationList")->property("count").toInt(), 2);
        EXPECT_EQ(Item(window, "equipmentList")->property("count").toInt(), 1);
        EXPECT_EQ(Item(window, "projectList")->property("count").toInt(), 1);
        // The rig has no name of its own, so the label is telescope and camera joined by a middle
        // dot.
        EXPECT_EQ(account->EquipmentNames(), QStringList{QStringLiteral("RedCat 51 \u00B7 ASI2600MC")});
        EXPECT_EQ(account->ProjectNames(), QStringList{QStringLiteral("M31 mosaic (shared)")});
        // The token was trimmed, checked, sent with every read, and stored for the owner only.
        EXPECT_EQ(PathsWithToken(service, "pasted-token-42"),
                  (std::vector<std::string>{"/api/auth/validate", "/api/v1/list/locations", "/api/v1/list/equipments",
                                            "/api/v1/list/projects", "/api/v1/me/quota"}));
        const fs::path tokenFile = SyncPaths::Directory() / "sync-token.json";
        ASSERT_TRUE(fs::exists(tokenFile));
        // Masking with perms::all leaves just the read, write and execute bits, which must be
        // 0600.
        EXPECT_EQ(fs::status(tokenFile).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        const std::string log = ReadFile(SyncPaths::LocalDirectory() / "signin.log");
        EXPECT_NE(log.find("lists loaded: 2 locations, 1 equipment, 1 projects"), std::string::npos) << log;
        // Neither the token that worked nor the one in the refused callback may reach the log.
        EXPECT_EQ(log.find("pasted-token-42"), std::string::npos);
        EXPECT_EQ(log.find("pasted-once"), std::string::npos);

        // Gives the pane a moment to finish drawing before the picture is taken.
        QTest::qWait(150);
        const QImage grab = window->grabWindow();
        ASSERT_FALSE(grab.isNull());
        grab.save(QStringLiteral("account-pane.png"));

        Click(window, Item(window, "signOutButton"));
        // The status text and the button are waited for separately, because they need not change
        // in the same turn of the event loop.
        ASSERT_TRUE(QTest::qWaitFor([&] { return status->property("text").toString() == "Signed out."; }, 3000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Item(window, "signOutButton")->isEnabled(); }, 3000));
        EXPECT_TRUE(account->LocationNames().isEmpty());
        EXPECT_EQ(Item(window, "signInButton")->property("text").toString(), "Sign in");
        // Signing out has to remove the stored credential as well, or the next start would sign in
        // again.
        EXPECT_FALSE(sync::CredentialStore::Load());
        // Escape closes the popup, and waiting until it is invisible lets its exit transition end
        // before the page is destroyed.
        QTest::keyClick(window, Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !popup->property("visible").toBool(); }, 3000));
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

TEST(AccountPaneTest, BrowserSignInThroughThePane) {
    StandIn service;
    ScriptAccount(service);
    // Adds the sign-in routes to the server that already answers for the account.
    SignInService signIn(service);
    EnvGuard url("TAVIREL_BASE_URL", service.Url());
    WarningCounter warnings;
    {
        PageApp page;
        ASSERT_TRUE(page.Start());
        PublishViewModel* account = page.account;
        QQuickWindow* window = page.window;
        // Replaced before the click, so no real browser is started. ScriptedBrowser requests the
        // page and then the callback itself.
        account->Auth().OpenBrowser = ScriptedBrowser;
        ASSERT_TRUE(page.OpenPane());
        Click(window, Item(window, "signInButton"));
        // The project list fills only after page, callback, exchange and list reading have all
        // worked, so this one wait covers the whole chain.
        ASSERT_TRUE(QTest::qWaitFor([&] { return account->ProjectNames().size() == 1; }, 10000))
            << account->AccountStatus().toStdString();
        // The name "ada" comes from the exchange reply.
        EXPECT_EQ(Item(window, "accountStatus")->property("text").toString(), "Signed in as ada.");
        // The exchange answers with a token whether or not the proof fits, so a wrong verifier
        // would go unnoticed without this check.
        EXPECT_TRUE(signIn.proofOk) << signIn.exchangeBody;
        EXPECT_EQ(account->SignInUrl(), "");
        EXPECT_FALSE(Item(window, "manualSignIn")->isVisible());
        // One fewer than with a pasted token: a token fresh from the exchange is not sent to the
        // validate path.
        EXPECT_EQ(PathsWithToken(service, "api-777").size(), 4u);  // the lists and the plan
        // Nothing of the account's own is asked before the token is in hand.
        for (const auto& r : service.Requests())
            if (r.path.rfind("/api/v1/", 0) == 0) {
                EXPECT_EQ(r.get_header_value("Authorization"), "Bearer api-777") << r.path;
            }
        const std::string log = ReadFile(SyncPaths::LocalDirectory() / "signin.log");
        // The one-time token, the API token and even the verifier's member name must be missing,
        // so the exchange body cannot have been logged as it is.
        for (const char* secret : {"once-123", "api-777", "codeVerifier"}) EXPECT_EQ(log.find(secret), std::string::npos);
        // This test has no private home, so a credential left in the shared folder would sign in
        // the next app that starts there.
        account->SignOut();
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

TEST(AccountPaneTest, StoredSignInIsCheckedAndListsReadAtStartInTheNightPalette) {
    StandIn service;
    ScriptAccount(service);
    EnvGuard url("TAVIREL_BASE_URL", service.Url());
    // Saved before the app is made, because the stored sign-in is looked up at start. The
    // service's own address is stored with it.
    sync::CredentialStore::Save("stored-token-7", "ada", service.Url());
    // Switched on before the page exists, so the window is built in the night palette.
    NightMode night(true);
    WarningCounter warnings;
    {
        PageApp page;
        ASSERT_TRUE(page.Start());
        ASSERT_TRUE(QTest::qWaitFor([&] { return page.account->LocationNames().size() == 2; }, 8000))
            << page.account->AccountStatus().toStdString();
        // The validate reply names nobody, so this name can only come from the stored credential.
        EXPECT_EQ(page.account->AccountStatus(), "Signed in as ada.");
        const auto paths = PathsWithToken(service, "stored-token-7");
        // One check of the token, three lists and the quota. The check comes first, before
        // anything of the account is read.
        ASSERT_EQ(paths.size(), 5u);
        EXPECT_EQ(paths.front(), "/api/auth/validate");

        ASSERT_TRUE(page.OpenPane());
        QTest::qWait(150);
        const QImage grab = page.window->grabWindow();
        ASSERT_FALSE(grab.isNull());
        grab.save(QStringLiteral("account-pane-night.png"));
        // A pixel with any green or blue at all counts as not red, so even (120, 1, 0) fails the
        // test. Pure red above 100 is counted separately.
        int notRed = 0, reds = 0;
        for (int y = 0; y < grab.height(); ++y)
            for (int x = 0; x < grab.width(); ++x) {
                const QColor c = grab.pixelColor(x, y);
                if (c.green() != 0 || c.blue() != 0) ++notRed;
                else if (c.red() > 100) ++reds;
            }
        EXPECT_EQ(notRed, 0);
        // An entirely black picture would pass the check above, so enough bright red must show
        // that something was drawn.
        EXPECT_GT(reds, 500);
        // Removes the stored credential, so a later test can start signed out.
        page.account->SignOut();
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// The per-user folders of a child process, made current for this process while it lives.
struct ChildFolders {
    // These three paths must match the ones put into the child's environment below, or this
    // process would prepare folders the child never reads.
    explicit ChildFolders(const fs::path& root)
        : home("HOME", root.string()), config("XDG_CONFIG_HOME", (root / "config").string()),
          data("XDG_DATA_HOME", (root / "data").string()) {}
    EnvGuard home, config, data;
};

TEST(AccountStartTest, TheProgramChecksAStoredSignInAndRefusesAStrayCallback) {
    StandIn service;
    ScriptAccount(service);
    // A folder of its own keeps the child's credential and log apart from those of the tests
    // above.
    const fs::path root = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "program-start";
    fs::path tokenFile, log;
    {
        // Both paths are worked out while the child's folders are current, so they stay right
        // after the guards end and this process is back in its own.
        ChildFolders child(root);
        sync::CredentialStore::Save("stored-token-9", "ada", service.Url());
        tokenFile = SyncPaths::Directory() / "sync-token.json";
        log = SyncPaths::LocalDirectory() / "signin.log";
    }
    ASSERT_EQ(fs::status(tokenFile).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // Starts from the full environment, so the child keeps whatever else it needs to run, and
    // replaces only what the test controls.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", QString::fromStdString(root.string()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((root / "config").string()));
    env.insert("XDG_DATA_HOME", QString::fromStdString((root / "data").string()));
    // Offscreen windows and software rendering let the program run without a display or a graphics
    // card.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_QUICK_BACKEND", "software");
    env.insert("TAVIREL_BASE_URL", QString::fromStdString(service.Url()));
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(QStringLiteral(ORVELLA_EXECUTABLE), {});
    ASSERT_TRUE(first.waitForStarted(5000));
    // Five requests are the token check, three lists and the quota. The wait keeps this process's
    // event loop running, and its result is kept so that a timeout is reported with the child's
    // error output while the test goes on.
    const bool loaded = QTest::qWaitFor([&] { return PathsWithToken(service, "stored-token-9").size() >= 5; }, 30000);
    EXPECT_TRUE(loaded) << first.readAllStandardError().toStdString();
    // Guards front() and back(), which need a list that is not empty.
    if (loaded) {
        const auto paths = PathsWithToken(service, "stored-token-9");
        EXPECT_EQ(paths.front(), "/api/auth/validate");
        EXPECT_EQ(paths.back(), "/api/v1/me/quota");
    }

    QProcess second;
    second.setProcessEnvironment(env);
    // Given the same folders as the first, which is still running, the second start passes the
    // callback on to it.
    second.start(QStringLiteral(ORVELLA_EXECUTABLE), {QStringLiteral("tavirel://auth?token=secret-abcdef&state=stray")});
    // The second process must end by itself; one that stayed open as another window would time out
    // here.
    ASSERT_TRUE(second.waitForFinished(10000));
    // Passing the callback on counts as success even though the first process refuses it.
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    const std::string refusal = "callback refused: No sign-in is in progress - press Sign in first.";
    // The second process may end before the refusal is in the log, so the file is read again until
    // the text appears.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ReadFile(log).find(refusal) != std::string::npos; }, 10000))
        << ReadFile(log);
    // The first process would go on running, so it is killed, and waiting for its end lets the
    // rest of its output be collected.
    first.kill();
    first.waitForFinished(5000);
    // Log and console output are joined, so a secret printed to either would be found.
    const std::string written = ReadFile(log) + first.readAllStandardError().toStdString() +
                                first.readAllStandardOutput().toStdString() +
                                second.readAllStandardError().toStdString();
    // "secret-abcdef" has 13 characters. Finding its mask shows that the callback was logged, so
    // the absence of the secret below is not just the result of an empty log.
    EXPECT_NE(written.find("token=<13 chars>"), std::string::npos) << written;
    for (const char* secret : {"secret-abcdef", "stored-token-9"}) EXPECT_EQ(written.find(secret), std::string::npos);
}

}  // namespace
}  // namespace halvora::app
