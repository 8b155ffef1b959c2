/*
 * Turns a query for a list or the plan's limits into one authorised HTTP request, and its JSON
 * answer into a Reply. A getter builds the address and calls Send, which checks for a token, waits
 * its turn in Throttle, performs the request and folds the outcome into a SendResult; ParseList,
 * or GetQuota itself, then reads the body. Callers of one client object share its ticket queue and
 * last start time, so the spacing holds across threads but not between two clients. A cancel
 * during the spacing wait leaves as CancelledError, while one caught around the request comes back
 * as an error text.
 */
#include "sync/TavirelClient.h"

#include <algorithm>
#include <condition_variable>
#include <thread>

#include "core/Error.h"
#include "core/Text.h"
#include "sync/SyncLog.h"

namespace halvora::app::sync {

namespace {

std::string Trim(const std::string& s) { return std::string(engine::core::Trim(s)); }

// Nothing notifies this condition variable and the predicate stays false, so only the time-out or
// a stop request ends the wait. The caller is not told which it was; Throttle asks the token
// afterwards.
void InterruptibleSleep(std::chrono::steady_clock::duration wait, const std::stop_token& stop) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    cv.wait_for(lock, stop, wait, [] { return false; });
}

}  // namespace

// Both references are kept, not copied, so the service and the sign-in must outlive the client. An
// empty clock or sleeper is replaced here, because calling an empty std::function throws.
TavirelClient::TavirelClient(const ServiceHttp& http, const TavirelAuth& auth, Clock clock, Sleeper sleep)
    : http_(http), auth_(auth), clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      sleep_(sleep ? std::move(sleep) : Sleeper(&InterruptibleSleep)) {}

std::string TavirelClient::BaseUrl() const {
    // Paths are appended with their own leading "/", so "host//" has to become "host".
    std::string url = auth_.BaseUrl();
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

std::string TavirelClient::StatusName(long status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "NoContent";
    case 301: return "MovedPermanently";
    case 302: return "Found";
    case 303: return "SeeOther";
    case 304: return "NotModified";
    case 307: return "TemporaryRedirect";
    case 308: return "PermanentRedirect";
    case 400: return "BadRequest";
    case 401: return "Unauthorized";
    case 402: return "PaymentRequired";
    case 403: return "Forbidden";
    case 404: return "NotFound";
    case 405: return "MethodNotAllowed";
    case 408: return "RequestTimeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 413: return "RequestEntityTooLarge";
    case 415: return "UnsupportedMediaType";
    case 422: return "UnprocessableEntity";
    case 429: return "TooManyRequests";
    case 500: return "InternalServerError";
    case 501: return "NotImplemented";
    case 502: return "BadGateway";
    case 503: return "ServiceUnavailable";
    case 504: return "GatewayTimeout";
    // An unlisted code comes back as its bare number, which StatusText compares against: 418 gives
    // "418", not "418 418".
    default: return std::to_string(status);
    }
}

std::string TavirelClient::StatusText(long status) {
    const std::string number = std::to_string(status);
    const std::string name = StatusName(status);
    return name == number ? number : number + " " + name;
}

std::string TavirelClient::FirstLine(const std::string& body) {
    const std::string trimmed = Trim(body);
    // A body that opens with "<" is taken for markup and yields no text, so Send's message then
    // ends at the status: "The server returned 502 BadGateway."
    if (trimmed.empty() || trimmed[0] == '<') return {};
    const std::string line = Trim(trimmed.substr(0, trimmed.find('\n')));
    // Count characters, not bytes, so a cut never splits one.
    size_t chars = 0, cut = line.size();
    for (size_t i = 0; i < line.size(); ++i) {
        // UTF-8 continuation bytes (10xxxxxx) are not counted: "é" is C3 A9 and counts once, at
        // C3.
        if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;
        // Reached at the first byte of character 201. A line of exactly 200 comes back whole; one
        // of 201 keeps 200 and gains the ellipsis.
        if (chars == 200) {
            cut = i;
            break;
        }
        ++chars;
    }
    if (cut == line.size()) return line;
    return line.substr(0, cut) + "\u2026";
}

void TavirelClient::Throttle(const std::stop_token& stop) {
    std::unique_lock lock(gate_);
    const uint64_t ticket = nextTicket_++;
    gateQueue_.push_back(ticket);
    // Lets the next caller in line through: after this caller's stamp, or when it gave up.
    auto leave = [&] {
        // A cancelled caller may stand anywhere in the queue, hence the search by value. Each
        // waiter looks for its own ticket on one shared condition variable, so waking a single one
        // could pick a caller whose turn has not come. Call this with the lock held.
        gateQueue_.erase(std::find(gateQueue_.begin(), gateQueue_.end(), ticket));
        gateTurn_.notify_all();
    };
    // The wait returns the predicate's value, which is true for a caller already at the front even
    // if stop has fired; the second test catches that case.
    if (!gateTurn_.wait(lock, stop, [&] { return gateQueue_.front() == ticket; }) || stop.stop_requested()) {
        leave();
        throw engine::CancelledError();
    }
    // This caller holds the gate; the spacing wait runs without the lock, the others queue behind.
    std::optional<std::chrono::steady_clock::duration> wait;
    if (lastStart_) {
        // With the last start at 0 ms and the clock at 50 ms, the wait is 110 ms; from 160 ms on
        // there is none.
        const auto elapsed = clock_() - *lastStart_;
        if (elapsed < kSpacing) wait = kSpacing - elapsed;
    }
    if (wait) {
        // The ticket stays at the front while the lock is released, so nobody else can pass or
        // move lastStart_.
        lock.unlock();
        sleep_(*wait, stop);
        lock.lock();
        if (stop.stop_requested()) {
            leave();
            throw engine::CancelledError();
        }
    }
    // The clock is read again because the sleep has made the earlier reading stale. A cancelled
    // caller never gets here, so it does not delay the next one.
    lastStart_ = clock_();
    leave();
}

TavirelClient::SendResult TavirelClient::Send(const std::string& method, const std::string& url,
                                              const std::optional<std::string>& content, const std::stop_token& stop) {
    if (auth_.ApiToken().empty()) return {std::nullopt, "Not signed in to Tavirel.", 0};
    // Kept outside the try block so that a cancel while queueing reaches the caller as an
    // exception, not as the "Cancelled." result.
    Throttle(stop);
    try {
        engine::core::HttpRequest request;
        request.Method = method;
        request.Url = url;
        if (content) {
            request.Body = *content;
            request.Headers.emplace_back("Content-Type", "application/json; charset=utf-8");
        }
        request.Headers.emplace_back("Authorization", "Bearer " + auth_.ApiToken());
        const engine::core::HttpResponse response = http_.Send(std::move(request), stop);
        if (response.Status >= 200 && response.Status <= 299) return {response.Body, std::nullopt, response.Status};
        // The code and its name, also when the name is the number again ("599 599").
        const std::string status = std::to_string(response.Status) + " " + StatusName(response.Status);
        SyncLog::Write(method + " " + url + " -> " + status + ": " + SyncLog::Redact(response.Body));
        const std::string first = FirstLine(response.Body);
        std::string message = "The server returned " + status;
        message += first.empty() ? "." : ": " + first;
        return {std::nullopt, message, response.Status};
    } catch (const engine::core::HttpTimeoutError&) {
        // The client's time-out ends a request as cancelled, as a cancel by the caller does.
        return {std::nullopt, "Cancelled.", 0};
    } catch (const engine::CancelledError&) {
        return {std::nullopt, "Cancelled.", 0};
    } catch (const std::exception& e) {
        // Status stays empty here, whereas a missing token or a cancel gives 0.
        return {std::nullopt, "Could not reach " + BaseUrl() + ": " + e.what(), std::nullopt};
    }
}

namespace {

template <class R, class T>
Reply<std::vector<T>> ParseList(const TavirelClient::SendResult& sent, const char* prefix, std::vector<T> R::*member) {
    // Send's error passes through unchanged; the prefix is only for a body that arrived but could
    // not be read.
    if (!sent.Body) return {{}, sent.Error};
    try {
        auto reply = SyncJsonContext::Deserialize<R>(*sent.Body);
        // A body that deserializes to nothing is not a failure: the caller gets an empty list and
        // no Error.
        if (!reply) return {};
        return {std::move((*reply).*member), std::nullopt};
    } catch (const std::exception& e) {
        return {{}, std::string(prefix) + e.what()};
    }
}

}  // namespace

Reply<std::vector<Location>> TavirelClient::GetLocations(const std::stop_token& stop) {
    return ParseList(Send("GET", BaseUrl() + "/api/v1/list/locations", std::nullopt, stop),
                     "Could not read the location list: ", &LocationListResponse::Locations);
}

Reply<std::vector<Equipment>> TavirelClient::GetEquipments(const std::stop_token& stop) {
    return ParseList(Send("GET", BaseUrl() + "/api/v1/list/equipments", std::nullopt, stop),
                     "Could not read the equipment list: ", &EquipmentListResponse::Equipments);
}

Reply<std::vector<Project>> TavirelClient::GetProjects(const std::stop_token& stop) {
    return ParseList(Send("GET", BaseUrl() + "/api/v1/list/projects", std::nullopt, stop),
                     "Could not read the project list: ", &ProjectListResponse::Projects);
}

Reply<std::shared_ptr<QuotaResponse>> TavirelClient::GetQuota(const std::stop_token& stop) {
    const SendResult sent = Send("GET", BaseUrl() + "/api/v1/me/quota", std::nullopt, stop);
    if (!sent.Body) return {nullptr, sent.Error};
    try {
        // A null result passes through as a null Value without an Error, so callers must test
        // Value as well.
        return {SyncJsonContext::Deserialize<QuotaResponse>(*sent.Body), std::nullopt};
    } catch (const std::exception& e) {
        return {nullptr, std::string("Could not read the plan's limits: ") + e.what()};
    }
}

}  // namespace halvora::app::sync
