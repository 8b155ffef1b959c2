/*
 * Passes sign-in addresses to a single subscriber held in process-wide state. Dispatch ignores
 * other text, then either calls the subscriber or stores the address; Subscribe collects a stored
 * one and delivers it at once. One mutex guards both fields, and the subscriber is called only
 * after it is released.
 */
#include "shell/AuthCallbackRouter.h"

#include <mutex>
#include <optional>

#include "core/Text.h"

namespace halvora::app {

namespace {
struct RouterState {
    std::mutex Gate;
    std::function<void(const std::string&)> Subscriber;
    std::optional<std::string> Pending;
};
RouterState& R() {
    static RouterState state;
    return state;
}
}  // namespace

bool AuthCallbackRouter::IsAuthCallback(std::string_view text) {
    // Letters in any case; ":" and "/" compare exactly (ASCII case folding leaves them alone).
    return text.size() >= SchemePrefix.size() &&
           engine::core::EqualsIgnoreCase(text.substr(0, SchemePrefix.size()), SchemePrefix);
}

void AuthCallbackRouter::Dispatch(const std::string& text) {
    if (engine::core::Trim(text).empty() || !IsAuthCallback(text)) return;
    std::function<void(const std::string&)> subscriber;
    {
        std::lock_guard lock(R().Gate);
        if (!R().Subscriber) {
            // Overwrites an address already waiting: after two dispatches with no subscriber, only
            // the second is delivered.
            R().Pending = text;
            return;
        }
        // Copied so the call can happen outside the lock; std::mutex is not recursive, so a
        // subscriber that dispatched or subscribed again would otherwise deadlock.
        subscriber = R().Subscriber;
    }
    subscriber(text);
}

void AuthCallbackRouter::Subscribe(std::function<void(const std::string&)> subscriber) {
    std::optional<std::string> pending;
    {
        std::lock_guard lock(R().Gate);
        R().Subscriber = subscriber;
        pending.swap(R().Pending);
    }
    if (pending && subscriber) subscriber(*pending);
}

void AuthCallbackRouter::ResetForTests() {
    std::lock_guard lock(R().Gate);
    R().Subscriber = nullptr;
    R().Pending.reset();
}

}  // namespace halvora::app
