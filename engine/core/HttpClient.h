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

// The whole body as text; HttpRequestError when it grows past `maxBytes`.
std::string HttpGetText(const HttpRequestOptions& options, const std::string& url, const std::stop_token& stop,
                        size_t maxBytes);

// `url` resolved against `base` (a relative address joins it, an absolute one replaces it); `url`
// unchanged when either cannot be parsed.
std::string ResolveUrl(const std::string& base, const std::string& url);

}  // namespace halvora::engine::core
