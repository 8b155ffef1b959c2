#pragma once
// The base of every view model: one setter helper for all properties.
//
//   SetProperty(useCnn_, value, {"UseCnn", &Self::UseCnnChanged},
//               {.Dependents = {{"IsDirty", &Self::IsDirtyChanged}}, .Changed = &Self::OnUseCnnChanged});
//
// It stops when the value is equal (numbers by value, NaN equal to NaN, +0 to -0; text ordinal;
// other objects by identity), calls the changing hook (old, new), emits PropertyChanging for the
// property and then each dependent, stores, calls the change hook, then emits the NOTIFY signals and
// PropertyChanged in the same order. Signals carry only the name: nothing is allocated per change.
#include <cmath>
#include <concepts>
#include <initializer_list>
#include <type_traits>
#include <utility>
#include <vector>

#include <QObject>
#include <QString>

namespace halvora::app {

template <typename T>
bool SameValue(const T& a, const T& b) {
    if constexpr (std::is_floating_point_v<T>) {
        if (std::isnan(a) && std::isnan(b)) return true;
        return a == b;
    } else {
        return a == b;
    }
}

class ObservableObject : public QObject {
    Q_OBJECT
public:
    explicit ObservableObject(QObject* parent = nullptr) : QObject(parent) {}

signals:
    // Before and after a property takes a new value; `name` is the property's declared name.
    void PropertyChanging(const QString& name);
    void PropertyChanged(const QString& name);

protected:
    template <typename Self>
    struct Note {
        const char* Name;
        void (Self::*Signal)();
    };

    template <typename Self, typename T>
    struct SetOptions {
        std::vector<Note<Self>> Dependents{};
        void (Self::*Changing)(const T& oldValue, const T& newValue) = nullptr;
        void (Self::*Changed)() = nullptr;
    };

    template <typename Self, typename T, typename V>
    bool SetProperty(T& field, V&& value, Note<Self> own, SetOptions<Self, T> options = {}) {
        static_assert(std::is_base_of_v<ObservableObject, Self>);
        T newValue(std::forward<V>(value));
        if (SameValue(field, newValue)) return false;
        Self* self = static_cast<Self*>(this);
        if (options.Changing) (self->*options.Changing)(field, newValue);
        emit PropertyChanging(QString::fromLatin1(own.Name));
        for (const Note<Self>& d : options.Dependents) emit PropertyChanging(QString::fromLatin1(d.Name));
        field = std::move(newValue);
        if (options.Changed) (self->*options.Changed)();
        Raise(own);
        for (const Note<Self>& d : options.Dependents) Raise(d);
        return true;
    }

    // A hand-written change notification (from a change hook or a method).
    template <typename Self>
    void Raise(Note<Self> note) {
        if (note.Signal) (static_cast<Self*>(this)->*note.Signal)();
        emit PropertyChanged(QString::fromLatin1(note.Name));
    }
};

}  // namespace halvora::app
