#pragma once
// Sign-in callback addresses (tavirel://...) from the command line or the single-instance pipe go
// to the one subscriber, the account pane; the latest one waits until it subscribes.
#include <functional>
#include <string>
#include <string_view>

namespace halvora::app {

class AuthCallbackRouter {
public:
    static constexpr std::string_view SchemePrefix = "tavirel://";

    static bool IsAuthCallback(std::string_view text);
    static void Dispatch(const std::string& text);
    static void Subscribe(std::function<void(const std::string&)> subscriber);
    static void ResetForTests();
};

}  // namespace halvora::app
