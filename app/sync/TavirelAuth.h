#pragma once
// The sign-in with the service Tavirel, obtained three ways: a browser sign-in that comes back to
// a loopback listener, a callback address (tavirel:// routed from a second start, or pasted), or
// a pasted API token. Every callback must carry the state of a live attempt of this run, and the
// browser sign-in carries a PKCE proof, so a forged or replayed callback signs nobody in.
//
// The operations block on the network: run them on workers. `Changed` may be raised on a worker
// too (the loopback wait), so subscribers hand it to their own thread.
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sync/ServiceHttp.h"

namespace halvora::app::sync {

struct SignInResult {
    std::string Message;
    bool Ok = false;
    bool operator==(const SignInResult&) const = default;
};

// The pending result of a loopback wait, read like the future it holds. A future cannot be
// compared, so each one taken in gets an identity that its copies share: two completions are equal
// when they are copies of one (or both absent), whatever their results.
class SignInCompletion {
public:
    SignInCompletion() = default;  // absent: not valid()
    explicit SignInCompletion(std::shared_future<SignInResult> future)
        : future_(std::move(future)), identity_(future_.valid() ? std::make_shared<char>() : nullptr) {}

    bool valid() const { return future_.valid(); }
    const SignInResult& get() const { return future_.get(); }
    void wait() const { future_.wait(); }
    template <typename Rep, typename Period>
    std::future_status wait_for(const std::chrono::duration<Rep, Period>& timeout) const {
        return future_.wait_for(timeout);
    }

    friend bool operator==(const SignInCompletion& a, const SignInCompletion& b) { return a.identity_ == b.identity_; }

private:
    std::shared_future<SignInResult> future_;
    std::shared_ptr<const char> identity_;
};

class TavirelAuth {
public:
    struct LoginAttempt {
        bool Ok = false;
        std::string Message;
        std::string Url;
        SignInCompletion Completion;  // not valid() when no listener could be opened

        // "LoginAttempt { Ok = …, Message = …, Url = …, Completion = … }": the completion reads
        // "pending" while the wait runs, "(message, True|False)" once it ended, nothing when absent.
        std::string Describe() const;
        bool operator==(const LoginAttempt&) const = default;
    };

    using BrowserOpener = std::function<void(const std::string& url)>;
    using UtcClock = std::function<std::chrono::system_clock::time_point()>;

    static constexpr std::chrono::minutes kAttemptLifetime{5};
    static constexpr size_t kMaxPendingAttempts = 5;

    explicit TavirelAuth(const ServiceHttp& http);
    // A bare holder of a sign-in, for code that only reads it (no network).
    explicit TavirelAuth(std::string baseUrl);
    ~TavirelAuth();
    TavirelAuth(const TavirelAuth&) = delete;
    TavirelAuth& operator=(const TavirelAuth&) = delete;

    std::string BaseUrl() const;
    void SetBaseUrl(std::string url);
    std::string InstallId() const;
    void SetInstallId(std::string id);
    bool RequireMatchingServer = true;

    std::string ApiToken() const;
    std::string Username() const;
    bool IsSignedIn() const { return !ApiToken().empty(); }
    std::function<void()> Changed;

    // Seams for tests: how the browser is opened (on a worker), the clock of the attempts' expiry,
    // the whole loopback wait's budget and the time one connection may take to send its request.
    BrowserOpener OpenBrowser;
    UtcClock Now;
    std::chrono::milliseconds LoopbackBudget{std::chrono::minutes(5)};
    std::chrono::milliseconds ConnectionReadTimeout{std::chrono::seconds(10)};

    void Load();
    void SignOut();
    LoginAttempt StartBrowserLogin();
    SignInResult CompleteLogin(const std::string& callbackText);
    SignInResult UseApiToken(const std::string& token);
    bool Validate();

    // Test support: set a sign-in without the network.
    void SetSignedIn(std::string token, std::string username);
    void ClearSignIn() { SetSignedIn({}, {}); }
    size_t PendingCount() const;

    static std::string GenerateState();
    static bool FixedTimeEquals(const std::string& a, const std::string& b);
    static std::string PercentEncode(const std::string& text);
    // Form-style query reading: names without regard to case, repeated values joined by commas.
    static std::optional<std::string> QueryParameter(const std::string& query, const std::string& name);
    static std::string ServerMessage(const std::string& body);
    static std::string CodeChallenge(const std::string& verifier);  // base64url(SHA-256), for S256
    static std::string ReplyPage(const std::string& message);
    // What the browser's request to the loopback listener carries: the target of its first line
    // (bytes above 127 read as "?") and the token and state of the target's query.
    struct LoopbackRequest {
        std::string Target;
        std::optional<std::string> Token;
        std::optional<std::string> State;
    };
    static LoopbackRequest ReadLoopbackRequest(std::string request);

private:
    struct Pending {
        std::string State;
        std::string Verifier;
        std::chrono::system_clock::time_point Expiry;
    };

    SignInResult Exchange(const std::string& token, const std::string& verifier);
    SignInResult ValidateToken(const std::string& token);
    long ValidateStatus(const std::string& token);
    SignInResult WaitForLoopback(int listener, const std::string& state, const std::string& verifier);
    std::string TrimmedBase() const;
    void RaiseChanged();

    const ServiceHttp* http_ = nullptr;
    mutable std::mutex mutex_;  // the sign-in's values
    std::string baseUrl_;
    std::string installId_;
    std::string apiToken_;
    std::string username_;
    mutable std::mutex pendingMutex_;
    std::vector<Pending> pending_;
    std::atomic<bool> stopping_{false};
    std::mutex waitsMutex_;
    std::vector<std::thread> waits_;
};

}  // namespace halvora::app::sync
