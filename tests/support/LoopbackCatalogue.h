#pragma once
// One Gaia catalogue mirror on the loopback interface that answers every cone with a set reply,
// counting the queries; while it lives the catalogue uses it and a cache folder of the test's own.
// Include it in one file of a program only (it brings in cpp-httplib).
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine/edit/colour/SpccCalibration.h"

namespace orvella::testsupport {

class LoopbackCatalogue {
public:
    LoopbackCatalogue(std::string reply, const std::filesystem::path& cacheFolder) : reply_(std::move(reply)) {
        using namespace std::chrono_literals;
        server_.Get("/viz-bin/asu-tsv", [this](const httplib::Request&, httplib::Response& response) {
            ++requests_;
            response.set_content(reply_, "text/tab-separated-values");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("loopback server could not listen");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() only reaches a server that is already running.
        while (!server_.is_running()) std::this_thread::sleep_for(1ms);
        halvora::engine::edit::GaiaCatalogSettings settings;
        settings.Mirrors = {"http://127.0.0.1:" + std::to_string(port_) + "/viz-bin/asu-tsv"};
        settings.CacheFolder = cacheFolder;
        settings.MirrorTimeout = 5000ms;
        halvora::engine::edit::SpccCalibration::ConfigureGaia(settings);
    }
    ~LoopbackCatalogue() {
        halvora::engine::edit::SpccCalibration::ConfigureGaia({});
        server_.stop();
        thread_.join();
    }
    LoopbackCatalogue(const LoopbackCatalogue&) = delete;
    LoopbackCatalogue& operator=(const LoopbackCatalogue&) = delete;

    int Requests() const { return requests_; }

private:
    std::string reply_;
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<int> requests_{0};
};

}  // namespace orvella::testsupport
