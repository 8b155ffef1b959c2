// The API client and the service records against a loopback stand-in of the service. This is
// the one file that includes the HTTP server library.
#include <gtest/gtest.h>

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <regex>
#include <sys/socket.h>
#include <unistd.h>
#include <thread>

#include "SyncHome.h"
#include "sync/ClientIdentity.h"
#include "sync/TavirelClient.h"

using namespace halvora::app;
using namespace halvora::app::sync;
using namespace halvora::app::testing;

namespace {

// A scripted stand-in of the service on 127.0.0.1, recording every request.
class StandIn {
public:
    StandIn() {
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~StandIn() {
        server_.stop();
        thread_.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    void Get(const std::string& path, int status, std::string body, int delayMs = 0) {
        server_.Get(path, [=, this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(req);
            }
            if (delayMs) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            res.status = status;
            res.set_content(body, "application/json");
        });
    }
    std::vector<httplib::Request> Requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<httplib::Request> requests_;
};

struct Fixture {
    SyncHome home;
    StandIn service;
    ServiceHttp http;
    TavirelAuth auth{service.Url() + "//"};
    Fixture() {
        http.Options.TotalTimeoutMilliseconds = 3000;
        auth.SetSignedIn("tok-abc", "ada");
    }
};

}  // namespace

TEST(ServiceRecords, CompactTextsAndStrictNumbers) {
    EXPECT_EQ(SyncJsonContext::Serialize(TokenExchangeRequest{}),
              "{\"token\":\"\",\"deviceName\":\"Tavirel app\",\"installId\":null,\"codeVerifier\":null}");
    auto e = SyncJsonContext::Deserialize<EquipmentListResponse>(
        "{\"success\":true,\"equipments\":[{\"id\":3,\"name\":\"Rig\",\"focalLength\":null,\"pixelSize\":\"NaN\","
        "\"sensorWidth\":12.5}]}");
    ASSERT_TRUE(e);
    ASSERT_EQ(e->Equipments.size(), 1u);
    EXPECT_EQ(e->Equipments[0].FocalLength, 0.0);
    EXPECT_TRUE(std::isnan(e->Equipments[0].PixelSize));
    EXPECT_EQ(e->Equipments[0].SensorWidth, 12.5);
    EXPECT_THROW(SyncJsonContext::Deserialize<Location>("{\"latitude\":\"12\"}"), halvora::engine::InvalidDataError);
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
    std::string deep(65, '[');
    EXPECT_THROW(SyncJsonContext::Deserialize<Location>("{\"x\":" + deep), halvora::engine::InvalidDataError);
}

TEST(ClientIdentityTest, VersionAndOneOfEachHeader) {
    EXPECT_EQ(ClientIdentity::VersionFrom("2026.10.21+0123456789abcdef0123456789abcdef01234567"), "2026.10.21");
    EXPECT_EQ(ClientIdentity::VersionFrom("1.2.3"), "1.2.3");
    EXPECT_EQ(ClientIdentity::VersionFrom("+abc"), "+abc");
    HeaderList headers{{"user-agent", "curl/8"}, {"Accept", "text/plain"}, {"X-Client-Id", "other"}};
    ClientIdentity::Apply(headers);
    ClientIdentity::Apply(headers);
    ASSERT_EQ(headers.size(), 4u);
    EXPECT_EQ(headers[0].first, "Accept");
    EXPECT_TRUE(std::regex_match(ClientIdentity::UserAgent(), std::regex("halvora/[0-9.]+ \\(linux/(x64|arm64)\\)")));
}

TEST(TavirelClientTest, ReadsListsWithTokenAndIdentity) {
    Fixture f;
    f.service.Get("/api/v1/list/locations", 200,
                  "{\"success\":false,\"locations\":[{\"id\":7,\"name\":\"Garden\",\"latitude\":48.1}]}");
    f.service.Get("/api/v1/me/quota", 200, "null");
    TavirelClient client(f.http, f.auth);
    const auto locations = client.GetLocations();
    ASSERT_FALSE(locations.Error) << *locations.Error;
    ASSERT_EQ(locations.Value.size(), 1u);
    EXPECT_EQ(locations.Value[0].Name, "Garden");
    const auto quota = client.GetQuota();
    EXPECT_FALSE(quota.Error);
    EXPECT_FALSE(quota.Value);
    const auto requests = f.service.Requests();
    ASSERT_EQ(requests.size(), 2u);
    const auto& r = requests[0];
    EXPECT_EQ(r.path, "/api/v1/list/locations");
    EXPECT_EQ(r.get_header_value("Authorization"), "Bearer tok-abc");
    EXPECT_EQ(r.get_header_value_count("X-Client-Id"), 1u);
    EXPECT_EQ(r.get_header_value("X-Client-Id"), "halvora");
    EXPECT_EQ(r.get_header_value("X-Client-Version"), ClientIdentity::Version());
    EXPECT_EQ(r.get_header_value("User-Agent"), ClientIdentity::UserAgent());
    EXPECT_EQ(r.get_header_value("Accept"), "application/json");
}

TEST(TavirelClientTest, NoRequestWithoutAToken) {
    Fixture f;
    f.auth.ClearSignIn();
    TavirelClient client(f.http, f.auth);
    const auto reply = client.GetProjects();
    EXPECT_EQ(reply.Error, "Not signed in to Tavirel.");
    EXPECT_TRUE(f.service.Requests().empty());
    EXPECT_FALSE(std::filesystem::exists(f.home.Local() / "signin.log"));
}

TEST(TavirelClientTest, ErrorRepliesGiveOneSentence) {
    Fixture f;
    const std::string long250(250, 'a');
    const std::string exact200(200, 'b');
    f.service.Get("/api/v1/list/locations", 404, "  Not here\r\nsecond line token=zzzz\n");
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
    EXPECT_NE(log.find("/api/v1/list/locations -> 404 NotFound:   Not here"), std::string::npos) << log;
    EXPECT_NE(log.find("token=<4 chars>"), std::string::npos);
    EXPECT_EQ(log.find("zzzz"), std::string::npos);
    EXPECT_NE(log.find("<html><body>oops"), std::string::npos);
}

TEST(TavirelClientTest, BadJsonAndEmptyBodies) {
    Fixture f;
    f.service.Get("/api/v1/list/locations", 200, "");
    f.service.Get("/api/v1/list/projects", 200, "null");
    f.service.Get("/api/v1/list/equipments", 200, "{\"equipments\":[{\"focalLength\":\"12\"}]}");
    TavirelClient client(f.http, f.auth);
    const auto locations = client.GetLocations();
    ASSERT_TRUE(locations.Error);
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
    f.http.Options.TotalTimeoutMilliseconds = 200;
    TavirelClient client(f.http, f.auth);
    EXPECT_EQ(client.GetLocations().Error, "Cancelled.");

    // A port just bound and closed again, never listened on: the connection is refused.
    int closedPort = 0;
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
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

TEST(TavirelClientTest, RequestsLeaveAtLeast160MsApart) {
    Fixture f;
    f.service.Get("/api/v1/list/locations", 200, "{}");
    using namespace std::chrono;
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
    EXPECT_EQ(waits, (std::vector<milliseconds>{milliseconds(160), milliseconds(110)}));
    EXPECT_EQ(f.service.Requests().size(), 4u);
}
