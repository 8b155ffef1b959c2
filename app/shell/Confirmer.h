#pragma once
// The confirmation dialog as the features that open it see it: one call that asks the user before
// an action. The window's confirmation view model implements it; a feature holds a `Confirmer&`,
// so it needs neither that view model nor the window.
#include <functional>
#include <utility>

#include <QString>

namespace halvora::app {

class Confirmer {
public:
    virtual ~Confirmer() = default;

    // Asks `title` with `message`: the action's button (`actionText`, "danger" when `destructive`)
    // runs `action`, the second choice (offered only with a `secondAction`) runs that; cancelling
    // runs neither. One request at a time: a new one replaces the open one and its actions.
    void RequestConfirm(const QString& title, const QString& message, std::function<void()> action,
                        const QString& actionText, bool destructive, const QString& secondText = {},
                        std::function<void()> secondAction = {}) {
        OpenConfirm(title, message, std::move(action), actionText, destructive, secondText, std::move(secondAction));
    }

protected:
    Confirmer() = default;
    Confirmer(const Confirmer&) = delete;
    Confirmer& operator=(const Confirmer&) = delete;

    virtual void OpenConfirm(const QString& title, const QString& message, std::function<void()> action,
                             const QString& actionText, bool destructive, const QString& secondText,
                             std::function<void()> secondAction) = 0;
};

}  // namespace halvora::app
