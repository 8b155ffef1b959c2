/*
 * Signs the user in to the service and keeps the resulting API token. StartBrowserLogin makes a
 * random state and verifier, records them as a pending attempt and sends the browser off with the
 * state and a hash of the verifier. The callback returns either to a loopback socket, served by
 * WaitForLoopback on its own thread, or as text given to CompleteLogin. Both check the state, then
 * Exchange trades the callback's token and the verifier for an API token, saves it, holds it and
 * raises Changed. UseApiToken takes a pasted token instead. Separate mutexes guard the held
 * sign-in, the pending attempts and the threads.
 */
#include "sync/TavirelAuth.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/rand.h>
#include <openssl/sha.h>

#include "core/Error.h"
#include "core/Text.h"
#include "sync/CredentialStore.h"
#include "sync/ListRecords.h"
#include "sync/SyncLog.h"
#include "sync/TavirelClient.h"

namespace halvora::app::sync {

namespace {

std::string TrimmedAuthText(const std::string& s) { return std::string(engine::core::Trim(s)); }

// Lets paths that begin with "/" be appended without doubling the slash.
std::string WithoutTrailingSlashes(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

std::string LowerText(const std::string& s) { return engine::core::ToLowerInvariant(s); }

std::vector<unsigned char> RandomBytes(size_t count) {
    std::vector<unsigned char> bytes(count);
    // Throwing matters here: the vector starts out zeroed, and an ignored failure would yield a
    // state or verifier anyone could predict.
    if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1)
        throw engine::IoError("The system's random number generator failed.");
    return bytes;
}

// Base64 with the URL alphabet and no "=" padding, so the result can stand in a query unescaped.
// 32 bytes are 256 bits: 42 full characters and one for the last 4 bits, 43 in all.
std::string Base64Url(const unsigned char* data, size_t size) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    uint32_t buffer = 0;
    int bits = 0;
    for (size_t i = 0; i < size; ++i) {
        // Bits already written are pushed off the top of the 32-bit buffer; the 0x3F mask hides
        // those still in it.
        buffer = (buffer << 8) | data[i];
        bits += 8;
        while (bits >= 6) {
            out += alphabet[(buffer >> (bits - 6)) & 0x3F];
            bits -= 6;
        }
    }
    // Left-over bits are padded with zeros on the right. A single 0xFF gives "_" for its first six
    // bits, then binary 110000, which is "w".
    if (bits > 0) out += alphabet[(buffer << (6 - bits)) & 0x3F];
    return out;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A "%" without two hexadecimal digits after it stays as it is: "a%2Bb+c" gives "a+b c", and
// "100%" is unchanged.
std::string FormDecode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') out += ' ';
        else if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// An absolute URI: a scheme ("letter *(letter / digit / + - .)") and ":" with something after,
// no white space or control characters anywhere.
bool IsAbsoluteUri(const std::string& text) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) return false;
    if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    for (size_t i = 1; i < colon; ++i) {
        const char c = text[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    }
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7F) return false;
    return true;
}

// The part after the first "?" and before a "#", without either mark: "/callback?token=a#x" gives
// "token=a". Empty when there is no "?".
std::string QueryOf(const std::string& target) {
    const size_t q = target.find('?');
    if (q == std::string::npos) return {};
    std::string query = target.substr(q + 1);
    const size_t hash = query.find('#');
    return hash == std::string::npos ? query : query.substr(0, hash);
}

std::string HostName() {
    // The zeroed array and the byte held back keep the name terminated even if the system cuts it
    // short.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return "this computer";
    std::string host(name);
    // Keeps the first label only, so "desk.lan" becomes "desk"; a name without a dot is returned
    // whole.
    return host.substr(0, host.find('.'));
}

// Closes its descriptor when it leaves scope. Setting `fd` to -1 hands the descriptor on to
// someone else; a copy of the object would lead to closing it twice.
struct Socket {
    int fd = -1;
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
};

// Waits for `fd` to become readable; false on time-out or when `stopping` is set.
bool WaitReadable(int fd, std::chrono::steady_clock::time_point deadline, const std::atomic<bool>& stopping) {
    for (;;) {
        if (stopping) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        // Waits in slices of at most 200 ms, so a change of `stopping` is noticed soon even when
        // the deadline is minutes away.
        const int r = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 200)));
        // A hang-up or socket error also counts as readable; the accept or recv that follows
        // reports it.
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) throw engine::IoError(std::string("Waiting for the browser failed: ") + std::strerror(errno) + ".");
    }
}

void SendAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a connection the browser has already closed into an error return;
        // otherwise SIGPIPE would by default end the process.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw engine::IoError(std::string("Writing the reply page failed: ") + std::strerror(errno) + ".");
        }
        done += static_cast<size_t>(n);
    }
}

}  // namespace

// Only the address of `http` is kept, so that object must outlive this one. With the other
// constructor, methods that need the service report that no connection was set up.
TavirelAuth::TavirelAuth(const ServiceHttp& http) : TavirelAuth(std::string("https://tavirel.app")) { http_ = &http; }

TavirelAuth::TavirelAuth(std::string baseUrl) : baseUrl_(std::move(baseUrl)) {
    // This clock decides when pending attempts expire and can be replaced; the loopback wait uses
    // the steady clock instead.
    Now = [] { return std::chrono::system_clock::now(); };
}

TavirelAuth::~TavirelAuth() {
    // Must be set before the joins: the loopback threads look at it between poll slices and would
    // otherwise run out their whole budget. They use `this`, so they have to end before the
    // members are destroyed. A thread that is opening the browser is simply waited for.
    stopping_ = true;
    std::lock_guard lock(waitsMutex_);
    for (auto& t : waits_)
        if (t.joinable()) t.join();
}

// The getters here return copies made under the lock, so a caller's string stays intact while
// another thread replaces the value.
std::string TavirelAuth::BaseUrl() const {
    std::lock_guard lock(mutex_);
    return baseUrl_;
}
void TavirelAuth::SetBaseUrl(std::string url) {
    std::lock_guard lock(mutex_);
    baseUrl_ = std::move(url);
}
std::string TavirelAuth::InstallId() const {
    std::lock_guard lock(mutex_);
    return installId_;
}
void TavirelAuth::SetInstallId(std::string id) {
    std::lock_guard lock(mutex_);
    installId_ = std::move(id);
}
std::string TavirelAuth::ApiToken() const {
    std::lock_guard lock(mutex_);
    return apiToken_;
}
std::string TavirelAuth::Username() const {
    std::lock_guard lock(mutex_);
    return username_;
}
std::string TavirelAuth::TrimmedBase() const { return WithoutTrailingSlashes(BaseUrl()); }

// Callers release mutex_ first, because a handler that asks for ApiToken or Username would
// otherwise deadlock. The handler runs on the calling thread, which is a worker thread when the
// sign-in came back over loopback.
void TavirelAuth::RaiseChanged() {
    if (Changed) Changed();
}

// Changes the sign-in held in memory only; nothing is saved to the credential store.
void TavirelAuth::SetSignedIn(std::string token, std::string username) {
    {
        std::lock_guard lock(mutex_);
        apiToken_ = std::move(token);
        username_ = std::move(username);
    }
    RaiseChanged();
}

// Attempts that have expired are still counted until the next StartBrowserLogin clears them out.
size_t TavirelAuth::PendingCount() const {
    std::lock_guard lock(pendingMutex_);
    return pending_.size();
}

// 32 random bytes, two digits each, make 64 characters; a byte 0x3F adds "3f".
std::string TavirelAuth::GenerateState() {
    static const char* digits = "0123456789abcdef";
    std::string state;
    for (unsigned char b : RandomBytes(32)) {
        state += digits[b >> 4];
        state += digits[b & 0xF];
    }
    return state;
}

// Every position is compared and the differences are gathered in `diff`, so the time taken does
// not tell where the first mismatch is. Only a difference in length returns early. Bytes above 127
// count as "?", the same replacement ReadLoopbackRequest makes.
bool TavirelAuth::FixedTimeEquals(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const unsigned char x = static_cast<unsigned char>(a[i]) > 127 ? '?' : static_cast<unsigned char>(a[i]);
        const unsigned char y = static_cast<unsigned char>(b[i]) > 127 ? '?' : static_cast<unsigned char>(b[i]);
        diff |= static_cast<unsigned char>(x ^ y);
    }
    return diff == 0;
}

// Works byte by byte, so a two-byte UTF-8 letter becomes two escapes. "a b/c" gives "a%20b%2Fc"; a
// callback address encoded this way cannot be taken for further parameters of the outer URL.
std::string TavirelAuth::PercentEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

// No value means the parameter is absent; an empty string means it is there with nothing after the
// "=". Names match in any letter case, and a pair without "=" is passed over.
std::optional<std::string> TavirelAuth::QueryParameter(const std::string& query, const std::string& name) {
    std::string q = query;
    if (!q.empty() && q[0] == '?') q.erase(0, 1);
    std::optional<std::string> value;
    size_t pos = 0;
    while (pos <= q.size()) {
        const size_t amp = std::min(q.find('&', pos), q.size());
        const std::string pair = q.substr(pos, amp - pos);
        const size_t eq = pair.find('=');
        // Decoding comes after the split, so an escaped "&" or "=" inside a value does not cut it.
        if (eq != std::string::npos && LowerText(FormDecode(pair.substr(0, eq))) == LowerText(name)) {
            const std::string v = FormDecode(pair.substr(eq + 1));
            // Repeated parameters are joined: "state=a&state=b" yields "a,b", which matches
            // neither state.
            value = value ? *value + "," + v : v;
        }
        pos = amp + 1;
    }
    return value;
}

std::string TavirelAuth::ServerMessage(const std::string& body) {
    try {
        const JsonValue root = ParseJson(body);
        if (root.type != JsonValue::Type::Object) return {};
        // "message" is preferred to "error" whatever their order in the body. A body that is not a
        // JSON object, or has no non-empty text under either name, gives an empty string.
        for (const char* name : {"message", "error"}) {
            for (const auto& [key, value] : root.members)
                if (key == name && value.type == JsonValue::Type::String && !value.text.empty()) return value.text;
        }
    } catch (const std::exception&) {
    }
    return {};
}

std::string TavirelAuth::CodeChallenge(const std::string& verifier) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    // Hashes the verifier's text, the 43 characters later sent by Exchange, and not the 32 bytes
    // they were made from; the service can only repeat the calculation on what it receives.
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    return Base64Url(digest, sizeof digest);
}

// `message` goes into the HTML unescaped, so it must stay fixed text, as both callers pass.
// Content-Length counts bytes, not characters, which matters for the ellipsis on the waiting page.
std::string TavirelAuth::ReplyPage(const std::string& message) {
    const std::string body = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Tavirel</title></head>\n"
                             "<body style=\"font-family: sans-serif; text-align: center; padding: 60px;\">\n<h1>" +
                             message + "</h1>\n</body></html>";
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

void TavirelAuth::Load() {
    const auto stored = CredentialStore::Load();
    if (!stored) return;
    const std::string storedBase = TrimmedAuthText(stored->BaseUrl.value_or(""));
    // A sign-in stored for another address is ignored but not deleted. Letter case and trailing
    // slashes do not count as a difference, and an entry without an address is accepted for the
    // current one.
    if (RequireMatchingServer && !storedBase.empty() &&
        LowerText(WithoutTrailingSlashes(storedBase)) != LowerText(TrimmedBase()))
        return;
    {
        std::lock_guard lock(mutex_);
        apiToken_ = stored->ApiToken.value_or("");
        username_ = stored->Username.value_or("");
        // The stored address replaces the current one, so the token goes to the server it was
        // saved for.
        if (!storedBase.empty()) baseUrl_ = *stored->BaseUrl;
    }
    RaiseChanged();
}

void TavirelAuth::SignOut() {
    {
        std::lock_guard lock(mutex_);
        apiToken_.clear();
        username_.clear();
    }
    CredentialStore::Delete();
    // Raised last, so a handler already finds the token and user name empty.
    RaiseChanged();
}

TavirelAuth::LoginAttempt TavirelAuth::StartBrowserLogin() {
    const std::string state = GenerateState();
    const auto verifierBytes = RandomBytes(32);
    const std::string verifier = Base64Url(verifierBytes.data(), verifierBytes.size());
    {
        std::lock_guard lock(pendingMutex_);
        const auto now = Now();
        // Expired attempts go first, then the new one is added at the back and the oldest are
        // dropped from the front if there are too many. Recording the attempt before the browser
        // opens means that even a quick callback finds it.
        std::erase_if(pending_, [&](const Pending& p) { return p.Expiry < now; });
        pending_.push_back({state, verifier, now + kAttemptLifetime});
        while (pending_.size() > kMaxPendingAttempts) pending_.erase(pending_.begin());
    }
    // The loopback listener: this machine only, a port the system picks.
    Socket listener;
    std::string loopback;
    try {
        listener.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener.fd < 0) throw engine::IoError(std::strerror(errno));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The port in `address` is still 0, so bind picks a free one, and getsockname reads it
        // back for the callback address.
        if (::bind(listener.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener.fd, SOMAXCONN) != 0 ||
            ::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw engine::IoError(std::strerror(errno));
        loopback = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/callback";
    } catch (const std::exception& e) {
        SyncLog::Write(std::string("loopback listener could not be opened (") + e.what() +
                       "); falling back to the tavirel:// route only");
        if (listener.fd >= 0) ::close(listener.fd);
        // Stops the destructor from closing the descriptor again and tells the code below that
        // there is no listener; the URL then carries no callback parameter.
        listener.fd = -1;
    }
    std::string url = TrimmedBase() + "/desktop-auth?state=" + PercentEncode(state);
    if (!loopback.empty()) url += "&callback=" + PercentEncode(loopback);
    // Only the hash travels through the browser. The verifier stays in this process until Exchange
    // sends it, so a token seen in the callback is not enough by itself.
    url += "&code_challenge=" + CodeChallenge(verifier) + "&code_challenge_method=S256";

    LoginAttempt attempt;
    attempt.Ok = true;
    attempt.Message = "Signing in - finish in the browser. This window completes it automatically.";
    attempt.Url = url;
    if (listener.fd >= 0) {
        auto promise = std::make_shared<std::promise<SignInResult>>();
        // Without a listener Completion stays invalid, so callers must check valid() before
        // waiting on it.
        attempt.Completion = SignInCompletion(promise->get_future().share());
        const int fd = listener.fd;
        // The worker thread now owns the descriptor; left in `listener`, it would be closed when
        // this method returns. The thread closes it before it sets the result, so the port is free
        // once the caller sees the outcome.
        listener.fd = -1;
        std::lock_guard lock(waitsMutex_);
        waits_.emplace_back([this, fd, state, verifier, promise] {
            SignInResult result = WaitForLoopback(fd, state, verifier);
            ::close(fd);  // never serves a second token
            promise->set_value(std::move(result));
        });
    }
    SyncLog::Write("sign-in started against " + BaseUrl() + ", loopback=" + (loopback.empty() ? "none" : loopback) +
                   " (" + std::to_string(PendingCount()) + " attempt(s) pending)");
    // The opener runs on its own thread, so a slow one does not delay the return. Its exceptions
    // are dropped because one leaving the thread would terminate the process.
    if (OpenBrowser) {
        // Owned like the loopback waits: joined when the service goes, never left running.
        std::lock_guard lock(waitsMutex_);
        waits_.emplace_back([opener = OpenBrowser, url] {
            try {
                opener(url);
            } catch (...) {
            }
        });
    }
    return attempt;
}

TavirelAuth::LoopbackRequest TavirelAuth::ReadLoopbackRequest(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) > 127) c = '?';
    const std::string line = text.substr(0, text.find('\n'));
    LoopbackRequest request;
    const size_t firstBlank = line.find(' ');
    // Takes the text between the first two blanks: "GET /callback?token=t&state=s HTTP/1.1" gives
    // "/callback?token=t&state=s". Without a second blank the rest of the line is taken; without a
    // first one the target stays empty and both parameters are absent.
    if (firstBlank != std::string::npos)
        request.Target = line.substr(firstBlank + 1, line.find(' ', firstBlank + 1) - firstBlank - 1);
    const std::string query = QueryOf(request.Target);
    request.Token = QueryParameter(query, "token");
    request.State = QueryParameter(query, "state");
    return request;
}

SignInResult TavirelAuth::WaitForLoopback(int listener, const std::string& state, const std::string& verifier) {
    // One deadline covers the whole wait, however many connections arrive in between.
    const auto deadline = std::chrono::steady_clock::now() + LoopbackBudget;
    try {
        for (;;) {
            if (!WaitReadable(listener, deadline, stopping_)) break;
            Socket connection;
            connection.fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection.fd < 0) {
                // The interrupted call or lost connection concerns that one client only, so the
                // wait goes on.
                if (errno == EINTR || errno == ECONNABORTED) continue;
                throw engine::IoError(std::string("Accepting the browser failed: ") + std::strerror(errno) + ".");
            }
            // A client that connects and sends nothing is dropped after its own short time, so it
            // cannot hold the callback for the whole budget.
            const auto readDeadline = std::min(deadline, std::chrono::steady_clock::now() + ConnectionReadTimeout);
            if (!WaitReadable(connection.fd, readDeadline, stopping_)) {
                // Tells the two reasons for a failed wait apart: the overall time being up or a
                // shutdown ends the loop, a silent client only loses its own connection.
                if (std::chrono::steady_clock::now() >= deadline || stopping_) break;
                SyncLog::Write("loopback connection sent nothing in time; dropped");
                continue;
            }
            char buffer[8192];
            const ssize_t n = ::recv(connection.fd, buffer, sizeof buffer, 0);
            if (n < 0) throw engine::IoError(std::string("Reading the browser's request failed: ") + std::strerror(errno) + ".");
            const LoopbackRequest request = ReadLoopbackRequest(std::string(buffer, static_cast<size_t>(n)));
            SyncLog::Write("loopback request: " + SyncLog::Redact(request.Target));
            // Only a callback carrying this attempt's state is taken: a token without one could be
            // planted by any page the browser visits.
            if (request.Token && !request.Token->empty() && request.State && FixedTimeEquals(*request.State, state)) {
                SendAll(connection.fd, ReplyPage("Signed in. You can close this tab and go back to the app."));
                // The verifier passed in was made together with `state`, so the pending list need
                // not be searched.
                return Exchange(*request.Token, verifier);
            }
            // Other requests, such as a browser asking for the site icon, get this page and the
            // wait continues.
            SendAll(connection.fd, ReplyPage("Waiting for the sign-in to come back\u2026"));
        }
        SyncLog::Write("loopback callback timed out");
        return {"The sign-in timed out - press Sign in again.", false};
    } catch (const std::exception& e) {
        // Errors become a result here, because the thread that called this must have something to
        // put in its promise.
        SyncLog::Write("loopback callback threw " + engine::KindNameOf(e) + ": " + e.what());
        return {std::string("Sign-in failed: ") + e.what(), false};
    }
}

SignInResult TavirelAuth::CompleteLogin(const std::string& callbackText) {
    auto refuse = [](const std::string& message) {
        SyncLog::Write("callback refused: " + message);
        return SignInResult{message, false};
    };
    std::string cleaned = TrimmedAuthText(callbackText);
    // Strips quotes and angle brackets that often surround a pasted address, and trims again for
    // blanks inside them: "< tavirel:x >" becomes "tavirel:x".
    auto isQuote = [](char c) { return c == '"' || c == '\'' || c == '<' || c == '>'; };
    size_t a = 0, b = cleaned.size();
    while (a < b && isQuote(cleaned[a])) ++a;
    while (b > a && isQuote(cleaned[b - 1])) --b;
    cleaned = TrimmedAuthText(cleaned.substr(a, b - a));
    SyncLog::Write("callback received: " + SyncLog::Redact(cleaned));
    if (cleaned.empty()) return refuse("Paste the callback URL first.");
    if (!IsAbsoluteUri(cleaned)) return refuse("That does not look like a valid callback URL.");
    const std::string query = QueryOf(cleaned);
    const auto token = QueryParameter(query, "token");
    const auto state = QueryParameter(query, "state");
    // Checked before the pending list is touched, so a callback without a token does not use up
    // the attempt.
    if (!token || token->empty()) return refuse("The callback URL has no token.");
    // These two flags pick the refusal: nothing pending, everything pending expired, or a live
    // attempt whose state does not match.
    bool any = false, live = false;
    std::optional<Pending> match;
    {
        std::lock_guard lock(pendingMutex_);
        any = !pending_.empty();
        const auto now = Now();
        for (const Pending& p : pending_) {
            if (p.Expiry < now) continue;
            live = true;
            // A callback without a state matches nothing: taking the newest attempt for it would
            // let any page sign the user in to somebody else's account.
            if (!match && state && !state->empty() && FixedTimeEquals(p.State, *state)) match = p;
        }
        // The attempt is removed before the exchange, so a state works once here and a failed
        // exchange needs a new sign-in. `match` is a copy, which keeps its verifier usable after
        // the removal.
        if (match) std::erase_if(pending_, [&](const Pending& p) { return p.State == match->State; });
    }
    if (!any) return refuse("No sign-in is in progress - press Sign in first.");
    if (!live) return refuse("The sign-in expired - press Sign in again.");
    if (!match) return refuse("Sign-in state mismatch - callback rejected.");
    return Exchange(*token, match->Verifier);
}

SignInResult TavirelAuth::Exchange(const std::string& token, const std::string& verifier) {
    try {
        if (!http_) throw engine::IoError("No connection to the service was set up.");
        TokenExchangeRequest body;
        body.Token = token;
        body.DeviceName = "Tavirel app on " + HostName();
        body.InstallId = InstallId();
        body.CodeVerifier = verifier;
        engine::core::HttpRequest request;
        request.Method = "POST";
        request.Url = TrimmedBase() + "/api/auth/exchange";
        request.Body = SyncJsonContext::Serialize(body);
        request.Headers.emplace_back("Content-Type", "application/json");
        const auto response = http_->Send(std::move(request), {});
        const std::string name = TavirelClient::StatusName(response.Status);
        const bool success = response.Status >= 200 && response.Status <= 299;
        SyncLog::Write("token exchange: " + TavirelClient::StatusText(response.Status) +
                       (success ? "" : ", body: " + SyncLog::Redact(response.Body)));
        // Any status outside 200 to 299 is a failure; the server's own explanation is added when
        // its body holds one.
        if (!success) {
            const std::string server = ServerMessage(response.Body);
            return {"Sign-in failed: the server returned " + std::to_string(response.Status) + " " + name +
                        (server.empty() ? "." : " - " + server),
                    false};
        }
        const auto reply = SyncJsonContext::Deserialize<TokenExchangeResponse>(response.Body);
        // A successful status is not enough: without a non-empty API token nothing is saved or
        // held.
        if (!reply || !reply->ApiToken || reply->ApiToken->empty()) {
            SyncLog::Write("token exchange returned no apiToken: " + SyncLog::Redact(response.Body));
            return {"Sign-in failed: the server returned no API token.", false};
        }
        const std::string user = reply->Username ? *reply->Username : "Tavirel user";
        // Saved before it is held, so a failed save never leaves a sign-in that says it failed.
        CredentialStore::Save(*reply->ApiToken, user, BaseUrl());
        {
            std::lock_guard lock(mutex_);
            apiToken_ = *reply->ApiToken;
            username_ = user;
        }
        SyncLog::Write("signed in as " + user);
        RaiseChanged();
        return {"Signed in as " + user + ".", true};
    } catch (const std::exception& e) {
        SyncLog::Write(std::string("token exchange threw ") +
                       (dynamic_cast<const engine::InvalidDataError*>(&e) ? "InvalidDataError" : "IoError") + ": " +
                       e.what());
        return {std::string("Sign-in failed: ") + e.what(), false};
    }
}

long TavirelAuth::ValidateStatus(const std::string& token) {
    if (!http_) throw engine::IoError("No connection to the service was set up.");
    engine::core::HttpRequest request;
    request.Url = TrimmedBase() + "/api/auth/validate";
    request.Headers.emplace_back("Authorization", "Bearer " + token);
    return http_->Send(std::move(request), {}).Status;
}

// A status outside 200 to 299 and an exception while asking give different messages, but both come
// back with Ok false; standard exceptions do not reach the caller.
SignInResult TavirelAuth::ValidateToken(const std::string& token) {
    try {
        const long status = ValidateStatus(token);
        if (status >= 200 && status <= 299) return {"OK", true};
        return {"The server rejected the token (" + std::to_string(status) + " " + TavirelClient::StatusName(status) +
                    ").",
                false};
    } catch (const std::exception& e) {
        return {"Could not reach " + BaseUrl() + ": " + e.what(), false};
    }
}

SignInResult TavirelAuth::UseApiToken(const std::string& pasted) {
    const std::string token = TrimmedAuthText(pasted);
    if (token.empty()) return {"Paste an API token first.", false};
    // The token is checked, then saved, then held. A failure at either of the first two steps
    // returns with the sign-in held before unchanged.
    const SignInResult check = ValidateToken(token);
    if (!check.Ok) return check;
    // The check yields no user name, so the one already held is kept, or a general one is used.
    std::string user = Username();
    if (user.empty()) user = "Tavirel user";
    try {
        CredentialStore::Save(token, user, BaseUrl());
    } catch (const std::exception& e) {
        return {std::string("Sign-in failed: ") + e.what(), false};
    }
    {
        std::lock_guard lock(mutex_);
        apiToken_ = token;
        username_ = user;
    }
    RaiseChanged();
    return {"Signed in as " + user + ".", true};
}

bool TavirelAuth::Validate() {
    const std::string token = ApiToken();
    if (token.empty()) return false;
    if (ValidateToken(token).Ok) return true;
    bool rejected = false;
    try {
        // ValidateToken gives only success or a message, so the status is asked for again. Only
        // 401 signs the user out: after a 503 or a network failure the method returns false but
        // the stored sign-in stays.
        rejected = ValidateStatus(token) == 401;
    } catch (const std::exception&) {
    }
    if (rejected) SignOut();
    return false;
}

std::string TavirelAuth::LoginAttempt::Describe() const {
    std::string completion;
    if (Completion.valid()) {
        // A wait of zero seconds only asks whether the result is there, so describing an attempt
        // never blocks on the sign-in. Without a listener the Completion part stays empty.
        if (Completion.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            completion = "pending";
        } else {
            const SignInResult& r = Completion.get();
            completion = "(" + r.Message + ", " + (r.Ok ? "True" : "False") + ")";
        }
    }
    return std::string("LoginAttempt { Ok = ") + (Ok ? "True" : "False") + ", Message = " + Message + ", Url = " + Url +
           ", Completion = " + completion + " }";
}

}  // namespace halvora::app::sync
