/*
 * Runs blocking HTTP requests on libcurl, with a new easy handle for each one. HttpGet streams the
 * body to a caller's sink and treats a status outside 2xx as an error, while HttpSend gathers the
 * reply in memory and returns it whatever its status. In both, curl calls back into the small On…
 * functions with a state struct that lives on the requesting function's stack. The callbacks can
 * only stop a transfer through their return value, so the real reason is left in that state or in
 * the stop token and becomes an exception after curl_easy_perform returns. ResolveUrl only works
 * on text and sends nothing.
 */
#include "core/HttpClient.h"

#include <exception>
#include <memory>
#include <mutex>

#include <curl/curl.h>

namespace halvora::engine::core {

namespace {

// Global setup has to come before other curl use. With call_once, threads making their first
// request together wait until one of them has finished it.
void EnsureCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The pointers are borrowed from HttpGet's parameters and locals. That holds because
// curl_easy_perform blocks until the last callback has run.
struct TransferState {
    CURL* curl = nullptr;
    const std::stop_token* stop = nullptr;
    const std::function<void(const char*, size_t)>* sink = nullptr;
    // Carries an exception from OnData past curl's C code, which exceptions must not unwind
    // through.
    std::exception_ptr error;
    bool statusChecked = false;
};

bool IsSuccess(long status) { return status >= 200 && status <= 299; }

[[noreturn]] void ThrowStatus(long status) {
    throw HttpRequestError("The server answered with status " + std::to_string(status) + ".");
}

size_t OnData(char* data, size_t size, size_t count, void* user) {
    auto* state = static_cast<TransferState*>(user);
    const size_t bytes = size * count;
    try {
        // Checked once per transfer, before the sink sees a byte, so an error page is never
        // mistaken for content.
        if (!state->statusChecked) {
            // The status is known once the first body bytes arrive.
            long status = 0;
            curl_easy_getinfo(state->curl, CURLINFO_RESPONSE_CODE, &status);
            if (!IsSuccess(status)) ThrowStatus(status);
            state->statusChecked = true;
        }
        if (state->stop->stop_requested()) throw CancelledError();
        (*state->sink)(data, bytes);
        return bytes;
    } catch (...) {
        // Catches sink errors, cancellation and bad statuses alike; HttpGet rethrows the same
        // exception object, so its type survives.
        state->error = std::current_exception();
        return 0;  // anything but `bytes` makes curl abort the transfer
    }
}

// Also runs while no data arrives, which lets a stop request end a silent connection. A non-zero
// result makes curl give up.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* state = static_cast<TransferState*>(user);
    return state->stop->stop_requested() ? 1 : 0;
}

}  // namespace

void HttpGet(const HttpRequestOptions& options, const std::string& url, const std::stop_token& stop,
             const std::function<void(const char*, size_t)>& sink) {
    HttpGet(options, {}, url, stop, sink);
}

void HttpGet(const HttpRequestOptions& options, const std::vector<std::pair<std::string, std::string>>& headers,
             const std::string& url, const std::stop_token& stop,
             const std::function<void(const char*, size_t)>& sink) {
    EnsureCurl();
    // Checked before a handle exists, so a request that is already cancelled never opens a
    // connection.
    if (stop.stop_requested()) throw CancelledError();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) throw HttpRequestError("The HTTP client could not be started.");
    TransferState state;
    state.curl = curl.get();
    state.stop = &stop;
    state.sink = &sink;
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirect targets have their own protocol list in curl, separate from the one for the first
    // address. At most five redirects are followed.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    // Makes curl fail on statuses of 400 and above without delivering their body. Others outside
    // 2xx, such as 304, still need the IsSuccess checks.
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    // Keeps curl from using signals for its time-outs, which would be unsuitable in a process with
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, options.ConnectTimeoutSeconds);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, options.LowSpeedBytesPerSecond);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, options.LowSpeedTimeSeconds);
    if (options.TotalTimeoutMilliseconds > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, options.TotalTimeoutMilliseconds);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Orvella");
    // curl keeps only a pointer to this list, so it must stay alive until the transfer is over.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> list(nullptr, &curl_slist_free_all);
    for (const auto& [name, value] : headers) {
        curl_slist* next = curl_slist_append(list.get(), (name + ": " + value).c_str());
        if (!next) throw HttpRequestError("The HTTP client ran out of memory.");
        // Append returns the head of the list, which is the same pointer once the list is
        // non-empty. Calling reset without release first would free the list just extended. On a
        // null result the old list is still owned and gets freed.
        list.release();
        list.reset(next);
    }
    if (list) curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnData);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &state);
    // curl leaves progress callbacks off by default; without this line OnProgress would never run.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &state);
    const CURLcode result = curl_easy_perform(h);
    // The order matters: an abort from a callback reaches curl's result only as a general write or
    // callback error, so the stored exception and the stop request are looked at before it.
    if (state.error) std::rethrow_exception(state.error);
    if (stop.stop_requested()) throw CancelledError();
    if (result != CURLE_OK) throw HttpRequestError(std::string("HTTP request failed: ") + curl_easy_strerror(result) + ".");
    // A reply without a body never enters OnData, so its status is checked here.
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (!IsSuccess(status)) ThrowStatus(status);
}

std::string HttpGetText(const HttpRequestOptions& options, const std::string& url, const std::stop_token& stop,
                        size_t maxBytes) {
    std::string body;
    HttpGet(options, url, stop, [&](const char* data, size_t size) {
        // Tested before appending, so the body never exceeds the limit; exactly maxBytes is still
        // accepted. The exception travels through OnData's catch and is rethrown by HttpGet.
        if (body.size() + size > maxBytes) throw HttpRequestError("The answer is longer than expected.");
        body.append(data, size);
    });
    return body;
}

// With a base path of /a/list.html, the relative x.fits becomes /a/x.fits on the same host.
std::string ResolveUrl(const std::string& base, const std::string& url) {
    EnsureCurl();
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
    if (!handle) return url;
    if (curl_url_set(handle.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return url;
    // Setting a relative address on a parsed one resolves it; an absolute one replaces it.
    if (curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return url;
    char* resolved = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_URL, &resolved, 0) != CURLUE_OK || resolved == nullptr) return url;
    std::string result(resolved);
    // curl allocated this string, so it goes back through curl_free once copied.
    curl_free(resolved);
    return result;
}

}  // namespace halvora::engine::core

namespace halvora::engine::core {

namespace {

// Unlike TransferState it has no slot for an exception: the one failure OnSendData reports itself
// is the tooLong flag.
struct SendState {
    const std::stop_token* stop = nullptr;
    HttpResponse* response = nullptr;
    size_t maxBytes = 0;
    bool tooLong = false;
};

size_t OnSendData(char* data, size_t size, size_t count, void* user) {
    auto* state = static_cast<SendState*>(user);
    const size_t bytes = size * count;
    if (state->response->Body.size() + bytes > state->maxBytes) {
        // Returning 0 aborts the transfer, and the flag tells HttpSend why.
        state->tooLong = true;
        return 0;
    }
    state->response->Body.append(data, bytes);
    return bytes;
}

// curl calls this once per header line. Each status line overwrites the phrase, so after an
// interim reply the final one stands; a line without a second space leaves it empty.
size_t OnSendHeader(char* data, size_t size, size_t count, void* user) {
    auto* state = static_cast<SendState*>(user);
    const std::string line(data, size * count);
    // "HTTP/1.1 404 Not Found\r\n": keep the phrase after the code.
    if (line.rfind("HTTP/", 0) == 0) {
        const size_t first = line.find(' ');
        const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
        std::string phrase = second == std::string::npos ? std::string() : line.substr(second + 1);
        while (!phrase.empty() && (phrase.back() == '\r' || phrase.back() == '\n')) phrase.pop_back();
        state->response->ReasonPhrase = phrase;
    }
    // Any other count would make curl abort, so lines of no interest are also reported as
    // consumed.
    return size * count;
}

int OnSendProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<SendState*>(user)->stop->stop_requested() ? 1 : 0;
}

}  // namespace

HttpResponse HttpSend(const HttpRequestOptions& options, const HttpRequest& request, const std::stop_token& stop) {
    EnsureCurl();
    if (stop.stop_requested()) throw CancelledError();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) throw HttpRequestError("The HTTP client could not be started.");
    HttpResponse response;
    SendState state{&stop, &response, request.MaxResponseBytes};
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, request.Url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect comes back to the caller as an ordinary reply. CURLOPT_FAILONERROR is not set
    // here either, so error bodies are kept.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, options.ConnectTimeoutSeconds);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, options.LowSpeedBytesPerSecond);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, options.LowSpeedTimeSeconds);
    if (options.TotalTimeoutMilliseconds > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, options.TotalTimeoutMilliseconds);
    if (request.Method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
        // This replaces only the method word; the POSTFIELDS option is what makes curl send a
        // body. curl does not copy those bytes, so request.Body must stay unchanged during the
        // transfer. The explicit size lets a body contain zero bytes.
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.Method.c_str());
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.Body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.Body.size()));
    }
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, &curl_slist_free_all);
    for (const auto& [name, value] : request.Headers) {
        curl_slist* next = curl_slist_append(headers.get(), (name + ": " + value).c_str());
        if (!next) throw HttpRequestError("The HTTP client ran out of memory.");
        headers.release();
        headers.reset(next);
    }
    // curl adds "Expect: 100-continue" to larger bodies; services answer at once instead.
    curl_slist* next = curl_slist_append(headers.get(), "Expect:");
    // A name with nothing after the colon tells curl to omit that header. Should the append fail,
    // the request still goes out with curl's default behaviour.
    if (next) {
        headers.release();
        headers.reset(next);
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnSendData);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &state);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnSendHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &state);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &OnSendProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &state);
    const CURLcode result = curl_easy_perform(h);
    // Cancellation and an overlong answer also give a result other than CURLE_OK, so they come
    // first. The time-out precedes the general case to keep its own exception type.
    if (stop.stop_requested()) throw CancelledError();
    if (state.tooLong) throw HttpRequestError("The answer is longer than expected.");
    if (result == CURLE_OPERATION_TIMEDOUT) throw HttpTimeoutError("The request timed out.");
    if (result != CURLE_OK) throw HttpRequestError(std::string("HTTP request failed: ") + curl_easy_strerror(result) + ".");
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.Status);
    return response;
}

}  // namespace halvora::engine::core
