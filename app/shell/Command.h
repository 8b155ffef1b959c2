#pragma once
// Commands that views bind to: a view model exposes each handler method as a property named after
// it (OpenAboutCommand for OpenAbout). A command refuses to run again while it is running, also for
// a handler that re-enters itself. A failure in a handler never crosses the event loop: it goes to
// the crash-report guard (UI-thread rule) and the command is free again.
#include <functional>
#include <type_traits>

#include <QFuture>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace halvora::app {

class Command : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Commands come from view models.")
    Q_PROPERTY(bool canExecute READ CanExecute NOTIFY CanExecuteChanged)
    Q_PROPERTY(bool running READ Running NOTIFY RunningChanged)

public:
    using Handler = std::function<void(const QVariant&)>;
    using AsyncHandler = std::function<QFuture<void>(const QVariant&)>;
    using Predicate = std::function<bool(const QVariant&)>;

    // A handler returning void is a synchronous command; one returning QFuture<void> an async one.
    template <typename F>
        requires std::is_invocable_v<F&, const QVariant&>
    explicit Command(F handler, Predicate canExecute = {}, QObject* parent = nullptr)
        : QObject(parent), canExecute_(std::move(canExecute)) {
        if constexpr (std::is_void_v<std::invoke_result_t<F&, const QVariant&>>) sync_ = std::move(handler);
        else async_ = std::move(handler);
    }

    bool CanExecute() const;
    bool CanExecuteWith(const QVariant& parameter) const;
    bool Running() const { return running_; }
    bool IsAsync() const { return static_cast<bool>(async_); }

    // Returns false when refused (running already, or cannot execute now).
    Q_INVOKABLE bool execute(const QVariant& parameter = {});
    // Call when what canExecute depends on has changed.
    void RaiseCanExecuteChanged() { emit CanExecuteChanged(); }

signals:
    void CanExecuteChanged();
    void RunningChanged();
    // An async run ended (also after a failure).
    void Finished();

private:
    void SetRunning(bool running);

    Handler sync_;
    AsyncHandler async_;
    Predicate canExecute_;
    bool running_ = false;
};

}  // namespace halvora::app
