#pragma once
// A value built once on first use. Concurrent first users wait for the one build; a failed build
// is remembered and rethrown to every later caller instead of being retried.
#include <exception>
#include <functional>
#include <mutex>
#include <optional>

namespace halvora::engine::core {

template <typename T>
class Lazy {
public:
    explicit Lazy(std::function<T()> build) : build_(std::move(build)) {}

    const T& Get() {
        std::lock_guard lock(mutex_);
        if (value_) return *value_;
        if (failure_) std::rethrow_exception(failure_);
        try {
            value_.emplace(build_());
        } catch (...) {
            failure_ = std::current_exception();
            throw;
        }
        build_ = nullptr;
        return *value_;
    }

    bool IsBuilt() const {
        std::lock_guard lock(mutex_);
        return value_.has_value();
    }

private:
    mutable std::mutex mutex_;
    std::function<T()> build_;
    std::optional<T> value_;
    std::exception_ptr failure_;
};

}  // namespace halvora::engine::core
