// The account pane headless: no network is reached (no sign-in, or a stand-in address that
// refuses connections).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>
#include <QGuiApplication>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>

#include "ServiceStandIn.h"
#include "SyncHome.h"
#include "shell/AuthCallbackRouter.h"
#include "shell/UiGuard.h"
#include "sync/CredentialStore.h"
#include "sync/PublishViewModel.h"
#include "support/HeldPoolWorkers.h"

using namespace halvora::app;
using namespace halvora::app::sync;
using namespace halvora::app::testing;

namespace {
// Reports 2 projects used out of projectLimit and 1,200 of 5,000 frames. Without withPerProject
// the FramesPerProject pointer stays null. Each call builds a fresh object, so a test can break
// one member without touching another case.
std::shared_ptr<QuotaResponse> Quota(int64_t projectLimit, bool withPerProject = true) {
    auto q = std::make_shared<QuotaResponse>();
    q->Success = true;
    q->TierDisplayName = "Free";
    q->Projects = std::make_shared<QuotaCount>(QuotaCount{2, projectLimit});
    q->Frames = std::make_shared<QuotaCount>(QuotaCount{1200, 5000});
    if (withPerProject) q->FramesPerProject = std::make_shared<QuotaCount>(QuotaCount{0, 500});
    return q;
}
}  // namespace

// A project limit of 999 still gives a sentence, while 1000 gives empty text. A null reply,
// Success false or missing Frames empties it too, but a missing per-project count drops only the
// last clause.
TEST(PublishViewModelTest, PlanText) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(PublishViewModel::PlanText(Quota(999)), " Free plan: 2 of 999 projects, 1,200 of 5,000 frames, 500 per project.");
    EXPECT_EQ(PublishViewModel::PlanText(Quota(3, false)), " Free plan: 2 of 3 projects, 1,200 of 5,000 frames.");
    EXPECT_EQ(PublishViewModel::PlanText(Quota(1000)), "");
    EXPECT_EQ(PublishViewModel::PlanText(nullptr), "");
    auto failed = Quota(3);
    failed->Success = false;
    EXPECT_EQ(PublishViewModel::PlanText(failed), "");
    auto noFrames = Quota(3);
    noFrames->Frames.reset();
    EXPECT_EQ(PublishViewModel::PlanText(noFrames), "");
    // Only the digit grouping follows the default locale: 1,200 becomes 1.200, and the words stay
    // English.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(PublishViewModel::PlanText(Quota(3)), " Free plan: 2 of 3 projects, 1.200 of 5.000 frames, 500 per project.");
    // The default locale belongs to the whole process, so it is set to C here for the tests that
    // run later. A failed EXPECT does not return, so this line is still reached.
    QLocale::setDefault(QLocale::c());
}

// Follows one attempt from the idle pane to the stall: SignIn shows the waiting text and an
// address to open, then the stall watch reveals the manual way in while the loopback listener is
// still within its budget.
TEST(PublishViewModelTest, StartSignedOutAndTheStallWatch) {
    SyncHome home;
    EnvGuard url("TAVIREL_BASE_URL", std::string("http://127.0.0.1:9"));
    PublishViewModel pane;
    EXPECT_EQ(pane.AccountStatus(), "Not signed in.");
    EXPECT_EQ(pane.SignInButtonText(), "Sign in");
    EXPECT_TRUE(pane.IsCustomServer());
    EXPECT_EQ(pane.ServerNote(), "Using http://127.0.0.1:9, not Tavirel's standard server.");
    // Short enough for the stall to show well inside the two-second wait below.
    pane.StallMilliseconds = 50;
    // An empty function, so no real browser opens during the test.
    pane.Auth().OpenBrowser = {};
    // Caps the listener at two seconds instead of the five minutes that the next test leaves in
    // place.
    pane.Auth().LoopbackBudget = std::chrono::milliseconds(2000);
    pane.SignIn();
    EXPECT_EQ(pane.AccountStatus(), "Signing in - finish in the browser. This window completes it automatically.");
    EXPECT_TRUE(pane.SignInUrl().startsWith("http://127.0.0.1:9/desktop-auth?state="));
    // Read right after SignIn with no wait between, before the 50 ms stall is expected to show.
    EXPECT_FALSE(pane.IsManualSignInVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return pane.IsManualSignInVisible(); }, 2000));
    EXPECT_EQ(pane.AccountStatus(), "The browser has not come back yet. If it showed you a link to copy, paste it "
                                    "below - or use an API token.");
    // The panel is open by now, so the toggle closes it.
    pane.ToggleManualSignInCommand()->execute();
    EXPECT_FALSE(pane.IsManualSignInVisible());
}

TEST(PublishViewModelTest, ClosingDuringABrowserSignInDoesNotWaitForTheBrowser) {
    SyncHome home;
    EnvGuard url("TAVIREL_BASE_URL", std::string("http://127.0.0.1:9"));
    {
        PublishViewModel pane;
        pane.Auth().OpenBrowser = {};
        pane.SignIn();  // the loopback listener waits up to five minutes for the browser
        // Runs the event loop briefly so that the sign-in is under way when the pane is destroyed
        // at the end of the block.
        QTest::qWait(50);
    }
    // Starts after the pane's destructor has returned, so it measures only how long the pool still
    // needs to drain.
    QElapsedTimer clock;
    clock.start();
    // The wait is longer than the allowed time: a drain of four seconds fails only the check
    // below, and one beyond five seconds fails both.
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(5000));
    EXPECT_LT(clock.elapsed(), 3000);
}

TEST(PublishViewModelTest, SignOutAnnouncesFourPropertiesInOrder) {
    SyncHome home;
    EnvGuard url("TAVIREL_BASE_URL", std::string("http://127.0.0.1:9"));
    // Stored before the pane is built, because the pane shows the signed-in text straight after
    // its construction.
    CredentialStore::Save("t1", "ada", "http://127.0.0.1:9");
    PublishViewModel pane;
    EXPECT_EQ(pane.AccountStatus(), "Signed in as ada.");
    EXPECT_EQ(pane.SignInButtonText(), "Re-sign in");
    QSignalSpy spy(&pane, &ObservableObject::PropertyChanged);
    pane.SignOutCommand()->execute();
    // Five signals are the four properties plus at least one AccountStatus.
    EXPECT_TRUE(QTest::qWaitFor([&] { return spy.count() >= 5; }, 2000));
    QStringList names;
    for (const auto& args : spy) names << args.at(0).toString();
    // The status may be announced before, between or after the others, so it is taken out before
    // the order is compared. The mid call then tolerates further names after the fourth.
    names.removeAll("AccountStatus");
    EXPECT_EQ(names.mid(0, 4), (QStringList{"IsSignedIn", "CanSignIn", "CanSignOut", "SignInButtonText"}));
    EXPECT_EQ(pane.AccountStatus(), "Signed out.");
    EXPECT_FALSE(CredentialStore::Load());
}

// A stored sign-in whose service cannot be reached: the sign-in stays, the status names the failed
// lists with the client's sentence, and the log line carries it and the project read's.
TEST(PublishViewModelTest, UnreachableServiceAfterSignInNamesTheFailedLists) {
    SyncHome home;
    EnvGuard url("TAVIREL_BASE_URL", std::string("http://127.0.0.1:9"));
    CredentialStore::Save("t1", "ada", "http://127.0.0.1:9");
    PublishViewModel pane;
    // Ends at the colon, leaving open the reason that follows the address.
    const QString prefix = QStringLiteral("Signed in as ada, but the lists failed: Could not reach http://127.0.0.1:9: ");
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.AccountStatus().startsWith(prefix); }, 10000))
        << pane.AccountStatus().toStdString();
    // A failed connection is not a refused credential, so the pane stays signed in with empty
    // lists.
    EXPECT_TRUE(pane.IsSignedIn());
    EXPECT_TRUE(pane.LocationNames().isEmpty());
    const std::string log = ReadFile(home.Local() / "signin.log");
    const std::string reach = "Could not reach http://127.0.0.1:9: ";
    EXPECT_NE(log.find("lists loaded: 0 locations, 0 equipment, 0 projects - error: " + reach), std::string::npos) << log;
    EXPECT_NE(log.find(" - projects: " + reach), std::string::npos) << log;
}

// The check of a stored sign-in still waiting for a worker when the pane goes sends a whole
// request through the pane's connection, which it keeps until it has run.
TEST(PublishViewModelTest, AStoredSignInsCheckQueuedWhenThePaneGoesSendsAWholeRequest) {
    SyncHome home;
    StandIn service;
    service.Get("/api/auth/validate", 200, "{\"valid\":true}");
    EnvGuard url("TAVIREL_BASE_URL", service.Url());
    CredentialStore::Save("t1", "ada", service.Url());
    // Every worker of the pool is held, so the check waits in the pool's queue.
    orvella::testsupport::HeldPoolWorkers held;
    // With a worker free, the check could run before the pane is gone and the test would not
    // exercise the queued case.
    ASSERT_TRUE(held.Held());
    { PublishViewModel pane; }
    // Released only after the pane's block has closed, so the check runs with its pane already
    // destroyed.
    held.Release();
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    const auto requests = service.Requests();
    // Exactly one request: no list reads follow the check. The assertion also guards the indexing
    // below.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/api/auth/validate");
    EXPECT_EQ(requests[0].get_header_value("Authorization"), "Bearer t1");
    EXPECT_EQ(requests[0].get_header_value("Accept"), "application/json");
}

TEST(PublishViewModelTest, RoutedCallbackWithoutAttemptIsRefusedAndMasked) {
    SyncHome home;
    PublishViewModel pane;
    // Dispatch is static and is not handed the pane; the callback reaches it through the router,
    // so the pane must exist first.
    AuthCallbackRouter::Dispatch("tavirel://auth?token=secret-123&state=abc");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return pane.AccountStatus() == "No sign-in is in progress - press Sign in first."; }, 3000))
        << pane.AccountStatus().toStdString();
    const std::string log = ReadFile(home.Local() / "signin.log");
    EXPECT_EQ(log.find("secret-123"), std::string::npos);
    // The log keeps the length of the token but not its text: secret-123 has ten characters.
    EXPECT_NE(log.find("token=<10 chars>"), std::string::npos);
}

int main(int argc, char** argv) {
    // Qt picks its platform plugin when the application object is built, so this has to come
    // first. Offscreen lets the tests run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Waits for every worker pool before it goes, as the program's own does.
    halvora::app::GuardedApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
