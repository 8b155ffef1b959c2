/*
 * Runs a real HTTP server on its own thread and drives both ends of a browser sign-in over
 * loopback. Handlers run on server threads, so the recorded requests and the sign-in fields are
 * written under mutexes. The sign-in page stores the challenge, its redirect leads the scripted
 * browser to the app's loopback listener, and the exchange then checks the proof against that
 * challenge. The page must therefore be requested before the exchange.
 */
#pragma once
// A scripted stand-in of the Tavirel service on 127.0.0.1 for the tests that talk to it, with its
// sign-in side and a scripted browser.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sync/ListRecords.h"
#include "sync/TavirelAuth.h"

namespace halvora::app::testing {

// A scripted stand-in of the service on 127.0.0.1, recording every request.
class StandIn {
public:
    // Binding comes before the thread starts, so the port is known as soon as the object exists.
    // The wait keeps stop() from being called before the server is listening.
    StandIn() {
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~StandIn() {
        // stop() makes listen_after_bind return; without it join() would wait forever.
        server_.stop();
        thread_.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    void Get(const std::string& path, int status, std::string body, int delayMs = 0) {
        // Path, status and body are captured by value because the handler runs long after this
        // call has returned.
        server_.Get(path, [=, this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(req);
            }
            // The delay falls outside the lock, so a slow reply holds up neither Requests() nor
            // other handlers.
            if (delayMs) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            res.status = status;
            res.set_content(body, "application/json");
        });
    }
    httplib::Server& Server() { return server_; }
    // For handlers added through Server(), which bypass the recording in Get.
    void Record(const httplib::Request& req) {
        std::lock_guard lock(mutex_);
        requests_.push_back(req);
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

// The stand-in's sign-in side: the browser page redirects to the loopback address with a fresh
// one-time token; the exchange checks the proof against the challenge the page was given.
struct SignInService {
    StandIn& service;
    std::mutex mutex;
    std::string challenge;
    std::string exchangeBody;
    int exchangeStatus = 200;
    std::string exchangeReply = "{\"apiToken\":\"api-777\",\"username\":\"ada\"}";
    bool proofOk = false;

    // Both handlers capture this, so the object must stay in place while requests can arrive.
    explicit SignInService(StandIn& s) : service(s) {
        service.Server().Get("/desktop-auth", [this](const httplib::Request& req, httplib::Response& res) {
            service.Record(req);
            std::lock_guard lock(mutex);
            challenge = req.get_param_value("code_challenge");
            EXPECT_EQ(req.get_param_value("code_challenge_method"), "S256");
            const std::string callback = req.get_param_value("callback");
            EXPECT_EQ(callback.rfind("http://127.0.0.1:", 0), 0u);
            res.set_redirect(callback + "?token=once-123&state=" + req.get_param_value("state"));
        });
        service.Server().Post("/api/auth/exchange", [this](const httplib::Request& req, httplib::Response& res) {
            service.Record(req);
            std::lock_guard lock(mutex);
            exchangeBody = req.body;
            auto parsed = sync::SyncJsonContext::Deserialize<sync::TokenExchangeRequest>(req.body);
            // The last condition keeps an exchange without an earlier page visit from matching.
            // The reply does not depend on proofOk, so a test has to check it.
            proofOk = parsed && parsed->CodeVerifier &&
                      sync::TavirelAuth::CodeChallenge(*parsed->CodeVerifier) == challenge && !challenge.empty();
            res.status = exchangeStatus;
            res.set_content(exchangeReply, exchangeStatus == 500 ? "text/html" : "application/json");
        });
    }
};

// Plays the browser: requests the site icon first, then follows the sign-in page's redirect.
inline void ScriptedBrowser(const std::string& url) {
    httplib::Client site(url.substr(0, url.find('/', 8)));
    // httplib clients do not follow redirects by default, which leaves Location readable here.
    auto page = site.Get(url.substr(url.find('/', 8)));
    ASSERT_TRUE(page);
    const std::string location = page->get_header_value("Location");
    const std::string loopbackOrigin = location.substr(0, location.find('/', 8));
    httplib::Client loopback(loopbackOrigin);
    auto icon = loopback.Get("/favicon.ico");
    ASSERT_TRUE(icon);
    // The text must start right after the four characters of the tag. If both were absent, npos
    // would be compared with 3 and still fail.
    EXPECT_EQ(icon->body.find("Waiting for the sign-in to come back\u2026"), icon->body.find("<h1>") + 4);
    auto done = loopback.Get(location.substr(loopbackOrigin.size()));
    ASSERT_TRUE(done);
    EXPECT_NE(done->body.find("<h1>Signed in. You can close this tab and go back to the app.</h1>"), std::string::npos);
}

}  // namespace halvora::app::testing
