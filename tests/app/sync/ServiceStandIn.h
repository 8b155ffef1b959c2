#pragma once
// A scripted stand-in of the Tavirel service on 127.0.0.1 for the tests that talk to it.
#include <httplib.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace halvora::app::testing {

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
    httplib::Server& Server() { return server_; }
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

}  // namespace halvora::app::testing
