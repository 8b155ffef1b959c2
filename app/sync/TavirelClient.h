#pragma once
// Reads the signed-in user's locations, equipment sets, projects and plan limits. Every failure
// of the service or the network comes back as one sentence beside an empty result; nothing
// throws for them. Calls block: run them on a worker and resume on the UI thread.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "sync/ListRecords.h"
#include "sync/ServiceHttp.h"
#include "sync/TavirelAuth.h"

namespace halvora::app::sync {

template <class T>
struct Reply {
    T Value{};
    std::optional<std::string> Error;
};

class TavirelClient {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Sleeper = std::function<void(std::chrono::steady_clock::duration, const std::stop_token&)>;
    static constexpr std::chrono::milliseconds kSpacing{160};

    // The clock and the sleep are injectable so tests can watch the spacing.
    TavirelClient(const ServiceHttp& http, const TavirelAuth& auth, Clock clock = {}, Sleeper sleep = {});

    std::string BaseUrl() const;  // the sign-in's address without trailing "/"

    Reply<std::vector<Location>> GetLocations(const std::stop_token& stop = {});
    Reply<std::vector<Equipment>> GetEquipments(const std::stop_token& stop = {});
    Reply<std::vector<Project>> GetProjects(const std::stop_token& stop = {});
    Reply<std::shared_ptr<QuotaResponse>> GetQuota(const std::stop_token& stop = {});

    struct SendResult {
        std::optional<std::string> Body;
        std::optional<std::string> Error;
        std::optional<long> Status;
    };
    // One request; throws CancelledError only when `stop` fires while waiting for the spacing.
    SendResult Send(const std::string& method, const std::string& url, const std::optional<std::string>& content,
                    const std::stop_token& stop);

    // The part of an error body shown to the user: its trimmed first line, at most 200 characters.
    static std::string FirstLine(const std::string& body);
    static std::string StatusName(long status);
    // "200 OK", "404 NotFound"; the number alone when it has no name here.
    static std::string StatusText(long status);

private:
    void Throttle(const std::stop_token& stop);

    const ServiceHttp& http_;
    const TavirelAuth& auth_;
    Clock clock_;
    Sleeper sleep_;
    // The request spacing's gate: callers queue in the order they came and the front one holds
    // it; a cancel takes a caller out of the queue at once.
    std::mutex gate_;
    std::condition_variable_any gateTurn_;
    std::deque<uint64_t> gateQueue_;
    uint64_t nextTicket_ = 0;
    std::optional<std::chrono::steady_clock::time_point> lastStart_;
};

}  // namespace halvora::app::sync
