// The API client and the service records against a loopback stand-in of the service.
#include <gtest/gtest.h>

#include <httplib.h>

#include <arpa/inet.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <regex>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "ServiceStandIn.h"
#include "SyncHome.h"
#include "support/TestRerun.h"
#include "sync/ClientIdentity.h"
#include "sync/CredentialStore.h"
#include "sync/TavirelAuth.h"
#include "sync/TavirelClient.h"

using namespace halvora::app;
using namespace halvora::app::sync;
using namespace halvora::app::testing;
namespace fs = std::filesystem;

namespace {

struct Fixture {
    // Declared first, so it is set up before the members below and torn down after them.
    SyncHome home;
    StandIn service;
    ServiceHttp http;
    // Reads service.Url(), so it must come after service. The extra slashes check that the base
    // address is tidied: recorded requests must still have the path /api/v1/list/locations.
    TavirelAuth auth{service.Url() + "//"};
    Fixture() {
        // Caps a request at three seconds, so one that hangs fails its test instead of stalling
        // the run.
        http.Options.TotalTimeoutMilliseconds = 3000;
        auth.SetSignedIn("tok-abc", "ada");
    }
};

}  // namespace

TEST(ServiceRecords, CompactTextsAndStrictNumbers) {
    // The text is compared whole: no blanks, members in a fixed order, and absent optional values
    // written as null instead of being left out.
    EXPECT_EQ(SyncJsonContext::Serialize(TokenExchangeRequest{}),
              "{\"token\":\"\",\"deviceName\":\"Tavirel app\",\"installId\":null,\"codeVerifier\":null}");
    // Three ways to give a number: null reads as 0.0, the quoted word NaN is accepted as
    // not-a-number, and a plain number is taken as it is.
    auto e = SyncJsonContext::Deserialize<EquipmentListResponse>(
        "{\"success\":true,\"equipments\":[{\"id\":3,\"name\":\"Rig\",\"focalLength\":null,\"pixelSize\":\"NaN\","
        "\"sensorWidth\":12.5}]}");
    ASSERT_TRUE(e);
    ASSERT_EQ(e->Equipments.size(), 1u);
    EXPECT_EQ(e->Equipments[0].FocalLength, 0.0);
    EXPECT_TRUE(std::isnan(e->Equipments[0].PixelSize));
    EXPECT_EQ(e->Equipments[0].SensorWidth, 12.5);
    // Digits in quotes are refused although "NaN" in quotes is accepted above; leniency covers
    // that word, not numbers in general.
    EXPECT_THROW(SyncJsonContext::Deserialize<Location>("{\"latitude\":\"12\"}"), halvora::engine::InvalidDataError);
    // A null limit inside a quota is an error, whereas the next case shows that a null in place of
    // the whole quota just leaves it absent.
    EXPECT_THROW(SyncJsonContext::Deserialize<QuotaResponse>("{\"frames\":{\"used\":1,\"limit\":null}}"),
                 halvora::engine::InvalidDataError);
    auto q = SyncJsonContext::Deserialize<QuotaResponse>("{\"frames\":null,\"projects\":{\"used\":2,\"limit\":5}}");
    EXPECT_FALSE(q->Frames);
    EXPECT_EQ(q->Projects->Limit, 5);
    // Names are matched exactly.
    EXPECT_EQ(SyncJsonContext::Deserialize<Location>("{\"Name\":\"x\"}")->Name, "");
    Project p;
    p.Name = "M31";
    p.Collaboration = true;
    EXPECT_EQ(p.ToString(), "M31 (shared)");
    // With the object around them the 65 open arrays make 66 levels, and the text ends there. It
    // must end in the same error type as other bad input.
    std::string deep(65, '[');
    EXPECT_THROW(SyncJsonContext::Deserialize<Location>("{\"x\":" + deep), halvora::engine::InvalidDataError);
}

TEST(ClientIdentityTest, VersionAndOneOfEachHeader) {
    EXPECT_EQ(ClientIdentity::VersionFrom("2026.10.21+0123456789abcdef0123456789abcdef01234567"), "2026.10.21");
    EXPECT_EQ(ClientIdentity::VersionFrom("1.2.3"), "1.2.3");
    // A plus sign at the very start is not a separator, since cutting there would leave an empty
    // version.
    EXPECT_EQ(ClientIdentity::VersionFrom("+abc"), "+abc");
    // Two of the identity headers are present beforehand, one in a different letter case, so Apply
    // must match names without regard to case to avoid sending a header twice.
    HeaderList headers{{"user-agent", "curl/8"}, {"Accept", "text/plain"}, {"X-Client-Id", "other"}};
    ClientIdentity::Apply(headers);
    ClientIdentity::Apply(headers);
    // The four are Accept plus User-Agent, X-Client-Id and X-Client-Version. Applying twice adds
    // nothing, and Accept moves to the front because the old user-agent entry before it is
    // removed.
    ASSERT_EQ(headers.size(), 4u);
    EXPECT_EQ(headers[0].first, "Accept");
    EXPECT_TRUE(std::regex_match(ClientIdentity::UserAgent(), std::regex("halvora/[0-9.]+ \\(linux/(x64|arm64)\\)")));
}

TEST(TavirelClientTest, ReadsListsWithTokenAndIdentity) {
    Fixture f;
    // The reply says success is false yet carries a list; with status 200 the client must hand
    // over the list and report no error.
    f.service.Get("/api/v1/list/locations", 200,
                  "{\"success\":false,\"locations\":[{\"id\":7,\"name\":\"Garden\",\"latitude\":48.1}]}");
    f.service.Get("/api/v1/me/quota", 200, "null");
    TavirelClient client(f.http, f.auth);
    const auto locations = client.GetLocations();
    // The error is dereferenced only when the assertion fails, which is just when it holds a
    // value, so the streamed text is no hazard on success.
    ASSERT_FALSE(locations.Error) << *locations.Error;
    ASSERT_EQ(locations.Value.size(), 1u);
    EXPECT_EQ(locations.Value[0].Name, "Garden");
    const auto quota = client.GetQuota();
    // A body of null is a proper reply without a quota, so both the error and the value are empty.
    EXPECT_FALSE(quota.Error);
    EXPECT_FALSE(quota.Value);
    const auto requests = f.service.Requests();
    ASSERT_EQ(requests.size(), 2u);
    const auto& r = requests[0];
    EXPECT_EQ(r.path, "/api/v1/list/locations");
    EXPECT_EQ(r.get_header_value("Authorization"), "Bearer tok-abc");
    // Counting the header catches a second copy, which reading its value alone would not show.
    EXPECT_EQ(r.get_header_value_count("X-Client-Id"), 1u);
    EXPECT_EQ(r.get_header_value("X-Client-Id"), "halvora");
    EXPECT_EQ(r.get_header_value("X-Client-Version"), ClientIdentity::Version());
    EXPECT_EQ(r.get_header_value("User-Agent"), ClientIdentity::UserAgent());
    EXPECT_EQ(r.get_header_value("Accept"), "application/json");
}

TEST(TavirelClientTest, NoRequestWithoutAToken) {
    Fixture f;
    // The fixture signs in during construction, so the token has to be taken away first. The call
    // must then end before both the network and the log, as the checks on requests and signin.log
    // show.
    f.auth.ClearSignIn();
    TavirelClient client(f.http, f.auth);
    const auto reply = client.GetProjects();
    EXPECT_EQ(reply.Error, "Not signed in to Tavirel.");
    EXPECT_TRUE(f.service.Requests().empty());
    EXPECT_FALSE(std::filesystem::exists(f.home.Local() / "signin.log"));
}

TEST(TavirelClientTest, ErrorRepliesGiveOneSentence) {
    Fixture f;
    // The quoted text is cut after 200 characters. 250 letters become 200 and an ellipsis, while
    // exactly 200 pass unchanged, which pins the limit from both sides.
    const std::string long250(250, 'a');
    const std::string exact200(200, 'b');
    // The body has leading blanks, a CRLF and a secret on its second line. The message takes the
    // trimmed first line; the log keeps the text, with the secret masked.
    f.service.Get("/api/v1/list/locations", 404, "  Not here\r\nsecond line token=zzzz\n");
    // Markup is not shown to the user, even after a line break and a blank, so the message ends at
    // the status. The log still keeps the markup.
    f.service.Get("/api/v1/list/equipments", 500, "\n <html><body>oops</body></html>");
    f.service.Get("/api/v1/list/projects", 599, "");
    f.service.Get("/api/v1/me/quota", 401, long250);
    TavirelClient client(f.http, f.auth);
    EXPECT_EQ(client.GetLocations().Error, "The server returned 404 NotFound: Not here");
    EXPECT_EQ(client.GetEquipments().Error, "The server returned 500 InternalServerError.");
    EXPECT_EQ(client.GetProjects().Error, "The server returned 599 599.");
    EXPECT_EQ(client.GetQuota().Error, "The server returned 401 Unauthorized: " + std::string(200, 'a') + "\u2026");
    EXPECT_EQ(TavirelClient::FirstLine(exact200), exact200);
    const std::string log = ReadFile(f.home.Local() / "signin.log");
    // Three blanks follow the colon: one from the log's own format and two from the start of the
    // body, which the log does not trim.
    EXPECT_NE(log.find("/api/v1/list/locations -> 404 NotFound:   Not here"), std::string::npos) << log;
    // The mask gives the length of the hidden value, here the four letters of zzzz, so a log can
    // show that a token was present without showing it.
    EXPECT_NE(log.find("token=<4 chars>"), std::string::npos);
    EXPECT_EQ(log.find("zzzz"), std::string::npos);
    EXPECT_NE(log.find("<html><body>oops"), std::string::npos);
    // The log names the status as the message does, a code without a name twice.
    EXPECT_NE(log.find("GET " + client.BaseUrl() + "/api/v1/list/projects -> 599 599: "), std::string::npos) << log;
    EXPECT_NE(log.find("/api/v1/me/quota -> 401 Unauthorized: aaaa"), std::string::npos) << log;
}

TEST(TavirelClientTest, BadJsonAndEmptyBodies) {
    Fixture f;
    // An empty body and a body of null differ: the first cannot be parsed and gives an error, the
    // second counts as an empty list.
    f.service.Get("/api/v1/list/locations", 200, "");
    f.service.Get("/api/v1/list/projects", 200, "null");
    f.service.Get("/api/v1/list/equipments", 200, "{\"equipments\":[{\"focalLength\":\"12\"}]}");
    TavirelClient client(f.http, f.auth);
    const auto locations = client.GetLocations();
    ASSERT_TRUE(locations.Error);
    // rfind with position 0 tests for a prefix. The rest of the message comes from the parser and
    // is left open.
    EXPECT_EQ(locations.Error->rfind("Could not read the location list: ", 0), 0u);
    const auto projects = client.GetProjects();
    EXPECT_FALSE(projects.Error);
    EXPECT_TRUE(projects.Value.empty());
    const auto equipments = client.GetEquipments();
    ASSERT_TRUE(equipments.Error);
    EXPECT_EQ(equipments.Error->rfind("Could not read the equipment list: ", 0), 0u);
}

TEST(TavirelClientTest, UnreachableAndTooSlow) {
    Fixture f;
    f.service.Get("/api/v1/list/locations", 200, "{}", 1500);
    // Lowered from the fixture's 3000 ms so that the delayed reply cannot arrive in time. The
    // setting is shared through f.http, so it also applies to the offline client below.
    f.http.Options.TotalTimeoutMilliseconds = 200;
    TavirelClient client(f.http, f.auth);
    // The client's time-out ends the request as cancelled.
    EXPECT_EQ(client.GetLocations().Error, "Cancelled.");
    std::stop_source cancel;
    // The caller's own cancel is told apart from the time-out: a time-out gives a reply with an
    // error, a stop request raises CancelledError.
    cancel.request_stop();
    EXPECT_THROW(client.GetLocations(cancel.get_token()), halvora::engine::CancelledError);

    // A port just bound and closed again, never listened on: the connection is refused.
    int closedPort = 0;
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The port in the zeroed address is 0, which lets the system choose a free one;
        // getsockname then reads back which it was.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        closedPort = ntohs(address.sin_port);
        ::close(fd);
    }
    TavirelAuth gone("http://127.0.0.1:" + std::to_string(closedPort));
    gone.SetSignedIn("t", "u");
    TavirelClient offline(f.http, gone);
    const auto reply = offline.GetLocations();
    ASSERT_TRUE(reply.Error);
    EXPECT_EQ(reply.Error->rfind("Could not reach http://127.0.0.1:" + std::to_string(closedPort) + ": ", 0), 0u)
        << *reply.Error;
}

TEST(TavirelClientTest, StatusTextsNameTheStatus) {
    // A code without a name appears once here, as in "299", while the message for 599 above reads
    // "599 599" because there the number also fills the place of the name.
    const std::pair<long, std::string> table[] = {
        {200, "200 OK"}, {201, "201 Created"}, {204, "204 NoContent"}, {302, "302 Found"},
        {401, "401 Unauthorized"}, {404, "404 NotFound"}, {503, "503 ServiceUnavailable"}, {299, "299"}, {0, "0"},
    };
    for (const auto& [status, text] : table) EXPECT_EQ(TavirelClient::StatusText(status), text) << status;
}

TEST(TavirelClientTest, RequestsLeaveAtLeast160MsApart) {
    Fixture f;
    f.service.Get("/api/v1/list/locations", 200, "{}");
    using namespace std::chrono;
    // The test owns the clock. The wait function below moves it forward instead of sleeping, so
    // the spacing is checked exactly and without real delay.
    steady_clock::time_point now{};
    std::vector<milliseconds> waits;
    TavirelClient client(
        f.http, f.auth, [&] { return now; },
        [&](steady_clock::duration d, const std::stop_token&) {
            waits.push_back(duration_cast<milliseconds>(d));
            now += d;
        });
    client.GetLocations();  // the first never waits
    client.GetLocations();  // straight after: the whole spacing
    now += milliseconds(50);
    client.GetLocations();  // 50 ms later: the rest
    now += milliseconds(300);
    client.GetLocations();  // long after: no wait
    // The second request waits from 0 to 160. At 210 the third still lacks 110 and leaves at 320;
    // the fourth comes at 620, past the 480 at which it could leave, and does not wait.
    EXPECT_EQ(waits, (std::vector<milliseconds>{milliseconds(160), milliseconds(110)}));
    EXPECT_EQ(f.service.Requests().size(), 4u);
}

// A caller cancelled while another holds the request spacing leaves the queue at once, sends
// nothing and does not move the stamp; the holder goes on when its wait ends.
TEST(TavirelClientTest, ACancelEndsTheWaitAtTheGate) {
    Fixture f;
    f.service.Get("/api/v1/list/locations", 200, "{}");
    using namespace std::chrono;
    // Guards holding, release and waits, which the wait function changes on whichever thread
    // entered it.
    std::mutex m;
    std::condition_variable released;
    bool holding = false, release = false;
    int waits = 0;
    // The clock stands still, so after the first request the next one sees no time passed and must
    // enter the wait function. That function ignores its stop token and blocks until release is
    // set, which keeps the holder at the gate for as long as the test wants.
    TavirelClient client(
        f.http, f.auth, [] { return steady_clock::time_point{}; },
        [&](steady_clock::duration, const std::stop_token&) {
            std::unique_lock lock(m);
            ++waits;
            holding = true;
            released.notify_all();
            released.wait(lock, [&] { return release; });
        });
    client.GetLocations();  // stamps the clock; the next read must wait its spacing
    std::thread holder([&] { client.GetLocations(); });
    {
        std::unique_lock lock(m);
        // The second caller may start only after the holder is inside its wait; otherwise it could
        // take the gate itself and the test would prove nothing.
        ASSERT_TRUE(released.wait_for(lock, seconds(10), [&] { return holding; }));
    }
    std::stop_source cancel;
    std::promise<bool> ended;
    std::thread waiter([&] {
        try {
            client.GetLocations(cancel.get_token());
            ended.set_value(false);
        } catch (const halvora::engine::CancelledError&) {
            ended.set_value(true);
        }
    });
    // The stop may arrive before or after the waiter reaches the gate. Both orders must end in
    // CancelledError, so no synchronisation is needed here.
    cancel.request_stop();
    auto outcome = ended.get_future();
    // Taken while the holder is still blocked, which is what proves that the cancelled caller did
    // not depend on it. The result is kept and asserted later, after both threads are joined.
    const bool endedEarly = outcome.wait_for(seconds(10)) == std::future_status::ready;
    {
        std::lock_guard lock(m);
        // Set under the mutex so that the holder cannot check its condition, miss the change and
        // then sleep through the notification.
        release = true;
    }
    released.notify_all();
    // Both threads are joined before the next assertion, because leaving the function with a
    // joinable std::thread ends the process.
    holder.join();
    waiter.join();
    ASSERT_TRUE(endedEarly) << "the cancelled caller waited for the holder";
    EXPECT_TRUE(outcome.get());
    // The holder alone entered the wait function. Reading the count without the lock is fine, as
    // both threads have ended.
    EXPECT_EQ(waits, 1);
    // The opening request and the holder's; the cancelled caller sent none.
    EXPECT_EQ(f.service.Requests().size(), 2u);
}

// ---------------------------------------------------------------------------------------------
// Sign-in

namespace {

std::string Param(const std::string& url, const std::string& name) {
    // Returns the decoded value, or empty text when the name is absent. Without a question mark,
    // find gives npos, adding one wraps to 0, and the whole text is searched.
    return TavirelAuth::QueryParameter(url.substr(url.find('?') + 1), name).value_or("");
}

struct AuthFixture {
    SyncHome home;
    StandIn service;
    // Takes a reference to service and so must be declared after it.
    SignInService signIn{service};
    ServiceHttp http;
    TavirelAuth auth{http};
    AuthFixture() {
        http.Options.TotalTimeoutMilliseconds = 5000;
        auth.SetBaseUrl(service.Url() + "//");
        // A fixed id lets a test look for it word for word in the exchange request.
        auth.SetInstallId("0123456789abcdef0123456789abcdef");
        // Limits how long a sign-in waits for its loopback callback. It is set before any attempt
        // starts; tests of the time-out lower it further.
        auth.LoopbackBudget = std::chrono::milliseconds(5000);
    }
};

}  // namespace

TEST(TavirelAuthTest, ReplyPageByteForByte) {
    const std::string page = TavirelAuth::ReplyPage("Waiting for the sign-in to come back\u2026");
    const std::string body =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Tavirel</title></head>\n"
        "<body style=\"font-family: sans-serif; text-align: center; padding: 60px;\">\n"
        "<h1>Waiting for the sign-in to come back\xE2\x80\xA6</h1>\n</body></html>";
    // Content-Length counts bytes, not characters: the ellipsis in the heading adds three. A count
    // of characters would make a browser cut the page short.
    EXPECT_EQ(page, "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
}

TEST(TavirelAuthTest, HelpersOfTheSignIn) {
    const std::string state = TavirelAuth::GenerateState();
    // The state is 64 lower-case hex digits. Such text passes percent-encoding unchanged, so the
    // value in the URL equals the one compared on return.
    EXPECT_TRUE(std::regex_match(state, std::regex("[0-9a-f]{64}")));
    EXPECT_EQ(TavirelAuth::PercentEncode(state), state);
    EXPECT_EQ(TavirelAuth::PercentEncode("http://127.0.0.1:5/callback"), "http%3A%2F%2F127.0.0.1%3A5%2Fcallback");
    // Names match in either letter case, a part without an equals sign is skipped, repeated values
    // are joined by a comma, and both %20 and a plus sign decode to a blank.
    EXPECT_EQ(TavirelAuth::QueryParameter("?TOKEN=a%20b&x&Token=c+d", "token"), "a b,c d");
    EXPECT_FALSE(TavirelAuth::QueryParameter("state=1", "token"));
    // Oracle: base64.urlsafe_b64encode(hashlib.sha256(verifier).digest()) in python3, "=" dropped.
    EXPECT_EQ(TavirelAuth::CodeChallenge("dBjftJeZ4CVP-mJ0kX3FW-gq3lmU0g6AOgk6Op6mnBc"),
              "rxMo-03X5rnQJgS1Zkt2vIX2LIuqUlw2a5ztpycOJks");
    // An empty message gives way to the error member, and so does one that is not a string. Text
    // that is not JSON yields an empty result instead of an exception.
    EXPECT_EQ(TavirelAuth::ServerMessage("{\"message\":\"\",\"error\":\"bad\"}"), "bad");
    EXPECT_EQ(TavirelAuth::ServerMessage("{\"message\":5,\"error\":\"x\"}"), "x");
    EXPECT_EQ(TavirelAuth::ServerMessage("<html>"), "");
    EXPECT_TRUE(TavirelAuth::FixedTimeEquals("abc", "abc"));
    EXPECT_FALSE(TavirelAuth::FixedTimeEquals("abc", "abd"));
    // A common prefix is not enough; texts of different length are unequal.
    EXPECT_FALSE(TavirelAuth::FixedTimeEquals("abc", "abcd"));
}

TEST(TavirelAuthTest, BrowserSignInThroughTheLoopbackListener) {
    AuthFixture f;
    // Atomic because the sign-in completes away from the test's thread while this one waits on the
    // future.
    std::atomic<int> changes{0};
    f.auth.Changed = [&] { ++changes; };
    f.auth.OpenBrowser = ScriptedBrowser;
    const auto attempt = f.auth.StartBrowserLogin();
    EXPECT_TRUE(attempt.Ok);
    EXPECT_EQ(attempt.Message, "Signing in - finish in the browser. This window completes it automatically.");
    // The base address was set with two trailing slashes, and the URL must still have a single one
    // before desktop-auth.
    EXPECT_EQ(attempt.Url.rfind(f.service.Url() + "/desktop-auth?state=", 0), 0u);
    ASSERT_TRUE(attempt.Completion.valid());
    // A bounded wait comes first because get would block for good if the sign-in did not end.
    ASSERT_EQ(attempt.Completion.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(attempt.Completion.get(), (SignInResult{"Signed in as ada.", true}));
    EXPECT_EQ(f.auth.ApiToken(), "api-777");
    EXPECT_EQ(changes.load(), 1);
    EXPECT_TRUE(f.signIn.proofOk) << f.signIn.exchangeBody;
    // Despite its name, the variable holds the whole body of the exchange request.
    const std::string host = f.signIn.exchangeBody;
    EXPECT_NE(host.find("\"token\":\"once-123\",\"deviceName\":\"Tavirel app on "), std::string::npos);
    EXPECT_NE(host.find("\"installId\":\"0123456789abcdef0123456789abcdef\""), std::string::npos);
    for (const auto& r : f.service.Requests()) {
        if (r.path != "/api/auth/exchange") continue;
        EXPECT_EQ(r.get_header_value("X-Client-Id"), "halvora");
        EXPECT_EQ(r.get_header_value("Content-Type"), "application/json");
    }
    // The saved token may be read and written by its owner and by nobody else.
    EXPECT_EQ(ModeOf(f.home.Roaming() / "sync-token.json"), 0600u);
    EXPECT_EQ(CredentialStore::Load()->ApiToken, "api-777");
    // Nothing secret in the log, and the listener serves no second token.
    const std::string log = ReadFile(f.home.Local() / "signin.log");
    const std::string state = Param(attempt.Url, "state");
    // The verifier goes out in the exchange body, so it is read back from there to check that the
    // log does not contain it.
    auto verifier = SyncJsonContext::Deserialize<TokenExchangeRequest>(f.signIn.exchangeBody)->CodeVerifier;
    for (const std::string& secret : {std::string("api-777"), std::string("once-123"), state, *verifier})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << "\n" << log;
    EXPECT_NE(log.find("signed in as ada"), std::string::npos);
    // Status lines carry the status's name, not its number twice.
    EXPECT_NE(log.find("token exchange: 200 OK\n"), std::string::npos) << log;
    const std::string loopback = Param(attempt.Url, "callback");
    httplib::Client again(loopback.substr(0, loopback.find('/', 8)));
    EXPECT_FALSE(again.Get("/callback?token=x"));
}

TEST(TavirelAuthTest, ALoginAttemptsTextFormShowsItsCompletion) {
    // The promise named waiting gets no value, so its future stays pending; ended is fulfilled
    // before its future is taken. The default-made future in the first case has no shared state at
    // all.
    std::promise<SignInResult> waiting, ended;
    ended.set_value({"Signed in as ada.", true});
    const struct {
        const char* Name;
        std::shared_future<SignInResult> Completion;
        const char* Shown;
    } cases[] = {
        {"no listener", {}, ""},
        {"waiting", waiting.get_future().share(), "pending"},
        {"ended", ended.get_future().share(), "(Signed in as ada., True)"},
    };
    for (const auto& c : cases) {
        TavirelAuth::LoginAttempt attempt{true, "Finish signing in in your browser.", "https://tavirel.example/login",
                                          SignInCompletion(c.Completion)};
        // Describing a pending attempt must not wait for it, so the text shows "pending" at once.
        // An absent completion shows as nothing.
        EXPECT_EQ(attempt.Describe(), std::string("LoginAttempt { Ok = True, Message = Finish signing in in your browser., "
                                                  "Url = https://tavirel.example/login, Completion = ") +
                                          c.Shown + " }")
            << c.Name;
    }
}

// Attempts are equal over their four members; a completion by the pending result it is a copy of.
TEST(TavirelAuthTest, LoginAttemptsAreEqualByValueAndTheirCompletionsByIdentity) {
    std::promise<SignInResult> first, second, ended;
    ended.set_value({"Signed in as ada.", true});
    const SignInCompletion waiting(first.get_future().share());
    const SignInCompletion otherWaiting(second.get_future().share());
    const SignInCompletion done(ended.get_future().share());
    const SignInCompletion absent;
    using Attempt = TavirelAuth::LoginAttempt;
    // The reference attempt; the cases change one member at a time, so a comparison that skipped a
    // member would be caught by its own row.
    const Attempt base{true, "Signing in.", "https://tavirel.example/login", waiting};
    const struct {
        const char* Name;
        Attempt Left, Right;
        bool Equal;
    } cases[] = {
        {"a copy", base, Attempt(base), true},
        {"the same pending result", base, {true, "Signing in.", "https://tavirel.example/login", waiting}, true},
        {"another pending result", base, {true, "Signing in.", "https://tavirel.example/login", otherWaiting}, false},
        {"an ended result and a waiting one", {true, "Signing in.", "https://tavirel.example/login", done}, base, false},
        {"both absent", {true, "Signing in.", "https://tavirel.example/login", absent},
         {true, "Signing in.", "https://tavirel.example/login", SignInCompletion()}, true},
        {"one absent", base, {true, "Signing in.", "https://tavirel.example/login", absent}, false},
        {"an absent future taken in", {true, "Signing in.", "https://tavirel.example/login", absent},
         {true, "Signing in.", "https://tavirel.example/login", SignInCompletion(std::shared_future<SignInResult>())}, true},
        {"Ok differs", base, {false, "Signing in.", "https://tavirel.example/login", waiting}, false},
        {"Message differs", base, {true, "Signing in!", "https://tavirel.example/login", waiting}, false},
        {"Url differs", base, {true, "Signing in.", "https://tavirel.example/login2", waiting}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.Left == c.Right, c.Equal) << c.Name;
        // Swapping the sides checks that equality is symmetric, and the third check ties the
        // inequality operator to it.
        EXPECT_EQ(c.Right == c.Left, c.Equal) << c.Name;
        EXPECT_EQ(c.Left != c.Right, !c.Equal) << c.Name;
    }
    // A copy reads the same result as the original.
    const Attempt copy = base;
    first.set_value({"Signed in as bea.", true});
    EXPECT_EQ(copy.Completion.get(), (SignInResult{"Signed in as bea.", true}));
    // Still equal after the result arrived, since the comparison goes by which pending result it
    // is and not by its state.
    EXPECT_EQ(copy, base);
}

// A machine that refuses the program an internet socket: the sign-in goes on without a loopback
// address, for the tavirel:// route alone, and the sign-in log says why. The test runs again in a
// child whose internet sockets a system-call filter refuses.
TEST(TavirelAuthTest, WithoutALoopbackListenerTheSignInTakesTheAppRouteAlone) {
    static const char* const kMarker = "ORVELLA_NO_INET_SOCKETS_MARKER";
    // Without the marker in the environment this is the first run, which prepares the filter,
    // starts the child and judges it. The child has the marker and goes on below.
    if (!std::getenv(kMarker)) {
        orvella::testsupport::TestRerun rerun(kMarker);
        ASSERT_EQ(rerun.Error(), "");
        // Loads the system call number and jumps to the last line unless it is socket, then loads
        // the first argument and jumps there unless it is AF_INET. socket(AF_INET) thus reaches
        // the EACCES line, while socket(AF_UNIX) and other calls are allowed.
        sock_filter refuseInet[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 0, 3),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_INET, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EACCES & SECCOMP_RET_DATA)),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program{static_cast<unsigned short>(std::size(refuseInet)), refuseInet};
        const pid_t child = rerun.Fork();
        if (child == 0) {
            // The filter is installed after the fork, so the parent keeps its sockets, and it
            // stays in force across exec. An unprivileged process must give up gaining privileges
            // before it may install one. Code 77 reports that this failed.
            if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
                ::_exit(77);
            rerun.Exec();
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The code counts as a refusal only when the test did not run in the child, so a real run
        // that ended with 77 is not passed off as a skip.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 77 && !rerun.Ran())
            GTEST_SKIP() << "this machine does not let the test filter its own system calls";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed (its output is above)";
        // An exit code of 0 is not enough, because a run that matched no test also succeeds.
        EXPECT_TRUE(rerun.Ran()) << rerun.Filter();
        return;
    }
    orvella::testsupport::TestRerun::SayRan(kMarker);
    // Checks the precondition first: with internet sockets still available the listener would open
    // and the checks below would test the wrong route.
    ASSERT_LT(::socket(AF_INET, SOCK_STREAM, 0), 0) << "the filter lets internet sockets through";
    SyncHome home;
    ServiceHttp http;
    TavirelAuth auth{http};
    auth.SetBaseUrl("https://tavirel.test/");
    // Carries the URL from the browser callback to the check below, whichever thread the callback
    // runs on.
    std::promise<std::string> opened;
    auth.OpenBrowser = [&opened](const std::string& url) { opened.set_value(url); };
    const auto attempt = auth.StartBrowserLogin();
    EXPECT_TRUE(attempt.Ok);
    EXPECT_EQ(attempt.Message, "Signing in - finish in the browser. This window completes it automatically.");
    EXPECT_EQ(attempt.Url.rfind("https://tavirel.test/desktop-auth?state=", 0), 0u) << attempt.Url;
    EXPECT_EQ(attempt.Url.find("callback"), std::string::npos) << attempt.Url;
    // Without a listener nothing can complete the attempt by itself, so there is no future to wait
    // on. The attempt still counts as started, because the other route remains.
    EXPECT_FALSE(attempt.Completion.valid());
    EXPECT_EQ(opened.get_future().get(), attempt.Url);
    const std::string log = ReadFile(home.Local() / "signin.log");
    EXPECT_NE(log.find("loopback listener could not be opened (" + std::string(std::strerror(EACCES)) +
                       "); falling back to the tavirel:// route only\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("sign-in started against https://tavirel.test/, loopback=none ("), std::string::npos) << log;
}

TEST(TavirelAuthTest, LoopbackIgnoresStatelessAndSilentClients) {
    AuthFixture f;
    // Limits a single connection, separately from the five-second budget for the whole wait, so
    // one mute client cannot use it all up.
    f.auth.ConnectionReadTimeout = std::chrono::milliseconds(200);
    const auto attempt = f.auth.StartBrowserLogin();
    const std::string loopback = Param(attempt.Url, "callback");
    const std::string origin = loopback.substr(0, loopback.find('/', 8));
    // The last colon is the one before the port; the first belongs to "http:".
    const int port = std::stoi(origin.substr(origin.rfind(':') + 1));
    // A client that connects and says nothing is dropped, not waited on for the whole budget.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Connects before the browser does, so the listener meets the silent client first and has to
    // drop it to reach the later requests.
    ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    httplib::Client browser(origin);
    // Longer than the 200 ms spent on the silent client, so the first request outlasts that delay.
    browser.set_read_timeout(3, 0);
    auto stateless = browser.Get("/callback?token=forged");
    ASSERT_TRUE(stateless);
    EXPECT_NE(stateless->body.find("Waiting for the sign-in"), std::string::npos);
    // This state has the right length but the wrong digits. Like the missing one, it gets the
    // waiting page and leaves the attempt open.
    auto wrong = browser.Get("/callback?token=forged&state=" + std::string(64, 'a'));
    ASSERT_TRUE(wrong);
    EXPECT_NE(wrong->body.find("Waiting for the sign-in"), std::string::npos);
    // The path plays no part; a token together with the matching state is enough to complete the
    // sign-in.
    auto good = browser.Get("/other/path?token=once-123&state=" + Param(attempt.Url, "state"));
    ASSERT_TRUE(good);
    EXPECT_EQ(attempt.Completion.get().Message, "Signed in as ada.");
    ::close(silent);
}

// The wait's two other ends: the budget running out, and a connection that fails, whose log line
// names the failure's kind.
TEST(TavirelAuthTest, LoopbackTimesOutOrFailsWithItsReason) {
    {
        AuthFixture f;
        // Must be lowered before the attempt starts. No callback is sent, so the budget is what
        // ends the wait.
        f.auth.LoopbackBudget = std::chrono::milliseconds(300);
        const auto attempt = f.auth.StartBrowserLogin();
        ASSERT_TRUE(attempt.Completion.valid());
        EXPECT_EQ(attempt.Completion.get(), (SignInResult{"The sign-in timed out - press Sign in again.", false}));
        EXPECT_NE(ReadFile(f.home.Local() / "signin.log").find("loopback callback timed out\n"), std::string::npos);
    }
    AuthFixture f;
    const auto attempt = f.auth.StartBrowserLogin();
    const std::string loopback = Param(attempt.Url, "callback");
    const std::string origin = loopback.substr(0, loopback.find('/', 8));
    const int port = std::stoi(origin.substr(origin.rfind(':') + 1));
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Let the wait take the connection, then reset it: its read fails.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Lingering with a time of zero makes close send a reset instead of an orderly end, so the
    // listener's pending read fails instead of seeing an empty request.
    const linger reset{1, 0};
    ::setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(client);
    ASSERT_EQ(attempt.Completion.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const SignInResult result = attempt.Completion.get();
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.Message.rfind("Sign-in failed: ", 0), 0u) << result.Message;
    const std::string log = ReadFile(f.home.Local() / "signin.log");
    EXPECT_NE(log.find("loopback callback threw IOException: "), std::string::npos) << log;
}

TEST(TavirelAuthTest, CallbackRefusals) {
    AuthFixture f;
    // The sign-in reads this variable through Now, so moving it ages an attempt without waiting.
    auto clock = std::chrono::system_clock::now();
    f.auth.Now = [&] { return clock; };
    using R = SignInResult;
    // The checks run from the text inwards: blank input, something that is not a full URL, an
    // empty token, and last a well-formed callback with no attempt pending.
    EXPECT_EQ(f.auth.CompleteLogin("  "), (R{"Paste the callback URL first.", false}));
    EXPECT_EQ(f.auth.CompleteLogin("?token=abc"), (R{"That does not look like a valid callback URL.", false}));
    EXPECT_EQ(f.auth.CompleteLogin("callback?token=abc"), (R{"That does not look like a valid callback URL.", false}));
    EXPECT_EQ(f.auth.CompleteLogin("tavirel://auth?state=1&token="), (R{"The callback URL has no token.", false}));
    EXPECT_EQ(f.auth.CompleteLogin("tavirel://auth?token=abc&state=1"),
              (R{"No sign-in is in progress - press Sign in first.", false}));
    std::vector<std::string> states;
    for (int i = 0; i < 6; ++i) states.push_back(Param(f.auth.StartBrowserLogin().Url, "state"));
    // Six attempts were started and five are held, so the oldest, states[0], has been pushed out.
    EXPECT_EQ(f.auth.PendingCount(), 5u);
    const R mismatch{"Sign-in state mismatch - callback rejected.", false};
    EXPECT_EQ(f.auth.CompleteLogin("tavirel://auth?token=abc&state=" + states[0]), mismatch);  // evicted
    EXPECT_EQ(f.auth.CompleteLogin("tavirel://auth?token=abc"), mismatch);  // stateless
    EXPECT_EQ(f.auth.CompleteLogin("tavirel://auth?token=abc&state=short"), mismatch);
    // Refused callbacks use up no attempt; otherwise a stray one could end a sign-in still under
    // way in the browser.
    EXPECT_EQ(f.auth.PendingCount(), 5u);
    // Cleaned of quotes and brackets, matched, exchanged.
    EXPECT_EQ(f.auth.CompleteLogin("  \"<'tavirel://auth?TOKEN=once-123&state=" + states[5] + "'>\" "),
              (R{"Signed in as ada.", true}));
    // A matched attempt is taken out, leaving 5 - 1 = 4, so its state cannot serve a second
    // callback.
    EXPECT_EQ(f.auth.PendingCount(), 4u);
    clock += std::chrono::minutes(6);
    // The attempt is still held but six minutes old, so the answer is that it expired, not that
    // its state is unknown.
    EXPECT_EQ(f.auth.CompleteLogin("tavirel://auth?token=abc&state=" + states[4]),
              (R{"The sign-in expired - press Sign in again.", false}));
    const std::string log = ReadFile(f.home.Local() / "signin.log");
    EXPECT_EQ(log.find(states[5]), std::string::npos);
    EXPECT_NE(log.find("callback refused: Sign-in state mismatch - callback rejected."), std::string::npos);
}

TEST(TavirelAuthTest, ExchangeFailuresKeepTheSignInHeld) {
    struct Case {
        int status;
        const char* reply;
        const char* message;
    };
    const Case cases[] = {
        {401, "{\"message\":\"Token used\"}", "Sign-in failed: the server returned 401 Unauthorized - Token used"},
        {500, "<html>oops</html>", "Sign-in failed: the server returned 500 InternalServerError."},
        {200, "{\"username\":\"ada\"}", "Sign-in failed: the server returned no API token."},
        {200, "null", "Sign-in failed: the server returned no API token."},
    };
    AuthFixture f;
    // An earlier sign-in is in place, and each failed exchange must leave its token untouched.
    f.auth.SetSignedIn("held", "bob");
    for (const Case& c : cases) {
        f.signIn.exchangeStatus = c.status;
        f.signIn.exchangeReply = c.reply;
        // A callback needs a state that is pending, so each case starts an attempt of its own.
        const std::string state = Param(f.auth.StartBrowserLogin().Url, "state");
        EXPECT_EQ(f.auth.CompleteLogin("tavirel://auth?token=t1&state=" + state), (SignInResult{c.message, false}));
        EXPECT_EQ(f.auth.ApiToken(), "held");
    }
    f.signIn.exchangeStatus = 200;
    // A reply without a user name still signs in; the message then falls back to a general name.
    f.signIn.exchangeReply = "{\"apiToken\":\"new\"}";
    const std::string state = Param(f.auth.StartBrowserLogin().Url, "state");
    EXPECT_EQ(f.auth.CompleteLogin("tavirel://auth?token=t1&state=" + state).Message, "Signed in as Tavirel user.");
}

TEST(TavirelAuthTest, FailedSaveLeavesNoSignIn) {
    AuthFixture f;
    fs::create_directories(f.home.Roaming());
    // A folder where the token file should go cannot be replaced by the file.
    fs::create_directories(f.home.Roaming() / "sync-token.json" / "x");
    // The folder standing in for the token file is not empty, so putting a file in its place fails
    // after the exchange has succeeded. The new token must then not stay in memory either, or the
    // app would seem signed in until its next start.
    const std::string state = Param(f.auth.StartBrowserLogin().Url, "state");
    const auto result = f.auth.CompleteLogin("tavirel://auth?token=t1&state=" + state);
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.Message.rfind("Sign-in failed: ", 0), 0u);
    EXPECT_FALSE(f.auth.IsSignedIn());
}

TEST(TavirelAuthTest, PastedTokenAndValidation) {
    AuthFixture f;
    // Atomic because the handler reads it on the server's thread while the test changes it between
    // calls.
    std::atomic<int> status{200};
    f.service.Server().Get("/api/auth/validate", [&](const httplib::Request& req, httplib::Response& res) {
        f.service.Record(req);
        // The good token gets whatever status the test has set; other tokens get 401.
        res.status = req.get_header_value("Authorization") == "Bearer good" ? status.load() : 401;
    });
    EXPECT_EQ(f.auth.UseApiToken("   "), (SignInResult{"Paste an API token first.", false}));
    EXPECT_TRUE(f.service.Requests().empty());
    EXPECT_EQ(f.auth.UseApiToken("bad"), (SignInResult{"The server rejected the token (401 Unauthorized).", false}));
    // Blanks around the pasted token are trimmed before it is sent, as the handler accepts the
    // exact text alone.
    EXPECT_EQ(f.auth.UseApiToken(" good "), (SignInResult{"Signed in as Tavirel user.", true}));
    EXPECT_EQ(CredentialStore::Load()->ApiToken, "good");
    // Validation fails on 500, 403 and 401 alike, but the first two keep the sign-in: a server
    // fault or a refused permission does not prove the token bad. With 401 it is dropped from
    // memory and from disk.
    status = 500;
    EXPECT_FALSE(f.auth.Validate());
    EXPECT_TRUE(f.auth.IsSignedIn());
    status = 403;
    EXPECT_FALSE(f.auth.Validate());
    EXPECT_TRUE(f.auth.IsSignedIn());
    status = 401;
    EXPECT_FALSE(f.auth.Validate());
    EXPECT_FALSE(f.auth.IsSignedIn());
    EXPECT_FALSE(CredentialStore::Load());
}

TEST(TavirelAuthTest, LoadTakesOverOnlyAMatchingServer) {
    AuthFixture f;
    f.auth.SetBaseUrl("https://Service.example/");
    // The saved address differs in the case of its host and in its trailing slashes, yet names the
    // same server, so the token is taken over.
    CredentialStore::Save("t1", "ada", "https://service.example//");
    f.auth.Load();
    EXPECT_EQ(f.auth.ApiToken(), "t1");
    f.auth.ClearSignIn();
    CredentialStore::Save("t2", "ada", "https://other.example");
    f.auth.Load();
    EXPECT_FALSE(f.auth.IsSignedIn());
    // A token saved for another server is not used, but it stays on disk.
    EXPECT_TRUE(CredentialStore::Load());
    // A credential without a server address is accepted for the current one, and the current
    // address is not overwritten with the empty text.
    CredentialStore::Save("t3", "ada", "");
    f.auth.Load();
    EXPECT_EQ(f.auth.ApiToken(), "t3");
    EXPECT_EQ(f.auth.BaseUrl(), "https://service.example//");  // from the first take-over, kept
}
