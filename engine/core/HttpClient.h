#pragma once
// Plain HTTP GET requests through libcurl, shared by every engine module that talks to a web
// service. Each request is bounded: the connection, every stretch of slow transfer and, when
// asked, the whole request are timed out, so a stalled server never hangs the caller. Only http
// and https are followed: the addresses come from settings, environment variables and downloaded
// listings, and must never reach local files or other schemes.
#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "core/Error.h"

namespace halvora::engine::core {

// A request that failed at the HTTP level: no connection, a time-out, a status outside 2xx, a
// connection closed early.
class HttpRequestError : public IoError {
public:
    using IoError::IoError;
};

struct HttpRequestOptions {
    long ConnectTimeoutSeconds = 20;
    long LowSpeedBytesPerSecond = 1;  // a transfer slower than this …
    long LowSpeedTimeSeconds = 60;    // … for this long is abandoned
    long TotalTimeoutMilliseconds = 0;  // the whole request; 0 = no limit beyond the two above
    bool operator==(const HttpRequestOptions&) const = default;
};

// GETs `url` and hands the body to `sink` as it streams; nothing of an error reply reaches the
// sink. Throws HttpRequestError, CancelledError when `stop` is requested (checked while waiting,
// at least about once a second), or whatever the sink throws.
void HttpGet(const HttpRequestOptions& options, const std::string& url, const std::stop_token& stop,
             const std::function<void(const char*, size_t)>& sink);
// The same with extra request headers, sent in order (a "User-Agent" one replaces the default).
void HttpGet(const HttpRequestOptions& options, const std::vector<std::pair<std::string, std::string>>& headers,
             const std::string& url, const std::stop_token& stop,
             const std::function<void(const char*, size_t)>& sink);

// The whole body as text; HttpRequestError when it grows past `maxBytes`.
std::string HttpGetText(const HttpRequestOptions& options, const std::string& url, const std::stop_token& stop,
                        size_t maxBytes);

// A request that ran out of time (connection, slow transfer or the whole request).
class HttpTimeoutError : public HttpRequestError {
public:
    using HttpRequestError::HttpRequestError;
};

// One request of any method, for services whose error replies carry a message worth showing.
struct HttpRequest {
    std::string Method = "GET";
    std::string Url;
    std::vector<std::pair<std::string, std::string>> Headers;  // sent as given, one line each
    std::string Body;                                           // sent when the method is not GET
    size_t MaxResponseBytes = 4u * 1024u * 1024u;
};

struct HttpResponse {
    long Status = 0;
    std::string ReasonPhrase;  // as the server wrote it on the status line
    std::string Body;
};

// Sends `request` without following redirects and returns the reply whatever its status.
// Throws HttpTimeoutError, HttpRequestError (no connection, an answer past MaxResponseBytes) or
// CancelledError when `stop` is requested.
HttpResponse HttpSend(const HttpRequestOptions& options, const HttpRequest& request, const std::stop_token& stop);

// `url` resolved against `base` (a relative address joins it, an absolute one replaces it); `url`
// unchanged when either cannot be parsed.
std::string ResolveUrl(const std::string& base, const std::string& url);

}  // namespace halvora::engine::core
