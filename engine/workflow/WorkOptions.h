#pragma once
// A step's settings as one small type-erased value: the exact type, equality and the printed form
// that enters the step's freshness stamp. Any options record of the editing and workflow steps
// plugs in without the graph knowing it; so do plain values such as a stack input's role letter.
#include <atomic>
#include <concepts>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "core/Invariant.h"
#include "engine/edit/CropOptions.h"

namespace halvora::engine::workflow {

// Records whose steps draw their thumbnails afresh instead of against their input's stretch (the
// crop step) specialise this as true.
template <class T>
inline constexpr bool kDrawsOwnStretch = false;

namespace detail {

// The printed form: a record's own identity text (ToString) when it has one, the ordinary text of
// a plain value, else the record's Describe.
template <class T>
std::string PrintedForm(const T& value) {
    if constexpr (requires { { value.ToString() } -> std::convertible_to<std::string>; }) {
        return value.ToString();
    } else if constexpr (std::is_convertible_v<const T&, std::string>) {
        return std::string(value);
    } else if constexpr (std::is_same_v<T, char>) {
        return std::string(1, value);
    } else if constexpr (std::is_same_v<T, bool>) {
        return value ? "True" : "False";
    } else if constexpr (std::is_arithmetic_v<T>) {
        return core::FormatShortest(static_cast<double>(value));
    } else {
        return value.Describe();
    }
}

}  // namespace detail

class WorkOptions {
public:
    WorkOptions() = default;  // no options
    // The window may put new options on a step while a run reads that step's options on its worker:
    // the held value is swapped atomically, so a reader sees the old record or the new one, whole.
    WorkOptions(const WorkOptions& other) : value_(other.value_.load()) {}
    WorkOptions& operator=(const WorkOptions& other) {
        if (this != &other) value_.store(other.value_.load());
        return *this;
    }

    // A bare text is kept as std::string, so equality compares the characters.
    WorkOptions(const char* text) : WorkOptions(std::string(text)) {}  // NOLINT

    template <class T>
        requires(!std::is_same_v<std::decay_t<T>, WorkOptions> && !std::is_convertible_v<T, const char*>)
    WorkOptions(T value)  // NOLINT: implicit, so `step.Options = CropOptions{...}` reads naturally
        : value_(std::shared_ptr<const Concept>(std::make_shared<Model<std::decay_t<T>>>(std::move(value)))) {}

    bool HasValue() const { return value_.load() != nullptr; }
    explicit operator bool() const { return HasValue(); }

    template <class T>
    bool Is() const {
        const auto value = value_.load();
        return value && value->Type() == typeid(T);
    }
    // The value when it is exactly a T, else null. Valid while this object holds that value.
    template <class T>
    const T* As() const {
        const auto value = value_.load();
        return value && value->Type() == typeid(T) ? &static_cast<const Model<T>*>(value.get())->Value : nullptr;
    }

    // Printed form; empty text for no options.
    std::string Text() const {
        const auto value = value_.load();
        return value ? value->Text() : std::string();
    }
    bool DrawsOwnStretch() const {
        const auto value = value_.load();
        return value && value->DrawsOwnStretch();
    }

    // Equal when both are empty, or both hold the same exact type with equal values.
    bool operator==(const WorkOptions& other) const {
        const auto mine = value_.load();
        const auto theirs = other.value_.load();
        if (!mine || !theirs) return !mine && !theirs;
        return mine->Type() == theirs->Type() && mine->Equals(*theirs);
    }

private:
    struct Concept {
        virtual ~Concept() = default;
        virtual const std::type_info& Type() const = 0;
        virtual bool Equals(const Concept& other) const = 0;  // other has the same type
        virtual std::string Text() const = 0;
        virtual bool DrawsOwnStretch() const = 0;
    };
    template <class T>
    struct Model final : Concept {
        explicit Model(T value) : Value(std::move(value)) {}
        const std::type_info& Type() const override { return typeid(T); }
        bool Equals(const Concept& other) const override {
            return Value == static_cast<const Model&>(other).Value;
        }
        std::string Text() const override { return detail::PrintedForm(Value); }
        bool DrawsOwnStretch() const override { return kDrawsOwnStretch<T>; }
        T Value;
    };

    // Options never change in place: a new value replaces the whole.
    std::atomic<std::shared_ptr<const Concept>> value_;
};

// A cropped picture's sky is measured afresh: the frame's edges no longer weigh on it.
template <>
inline constexpr bool kDrawsOwnStretch<edit::CropOptions> = true;

}  // namespace halvora::engine::workflow
