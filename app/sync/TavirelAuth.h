#pragma once
// The sign-in with the service: its base address, the API token and the user's name. Read from
// any thread; `Changed` is raised after each change.
#include <functional>
#include <mutex>
#include <string>

namespace halvora::app::sync {

class TavirelAuth {
public:
    explicit TavirelAuth(std::string baseUrl) : baseUrl_(std::move(baseUrl)) {}

    std::string BaseUrl() const {
        std::lock_guard lock(mutex_);
        return baseUrl_;
    }
    std::string ApiToken() const {
        std::lock_guard lock(mutex_);
        return apiToken_;
    }
    std::string Username() const {
        std::lock_guard lock(mutex_);
        return username_;
    }
    bool IsSignedIn() const { return !ApiToken().empty(); }

    void SetSignedIn(std::string token, std::string username) {
        {
            std::lock_guard lock(mutex_);
            apiToken_ = std::move(token);
            username_ = std::move(username);
        }
        if (Changed) Changed();
    }
    void ClearSignIn() { SetSignedIn({}, {}); }

    std::function<void()> Changed;

private:
    mutable std::mutex mutex_;
    std::string baseUrl_;
    std::string apiToken_;
    std::string username_;
};

}  // namespace halvora::app::sync
