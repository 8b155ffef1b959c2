#pragma once
// The base of every view model: one setter helper for all properties.
//
//   SetProperty(useCnn_, value, {"UseCnn", &Self::UseCnnChanged},
//               {.Dependents = {{"IsDirty", &Self::IsDirtyChanged}}, .Changed = &Self::OnUseCnnChanged});
//
// It stops when the value is equal (numbers by value, NaN equal to NaN, +0 to -0; text ordinal;
// other objects by identity), calls the changing hook (old, new), emits PropertyChanging for the
// property and then each dependent, stores, calls the change hook, then emits the NOTIFY signals and
// PropertyChanged in the same order.
//
// Notifying allocates nothing: the name a signal carries is one shared object per property name for
// the whole process (made the first time that name is notified, by any class), and the dependents
// are a braced list that lives on the caller's stack.
#include <cmath>
#include <concepts>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QMetaProperty>
#include <QObject>
#include <QString>
#include <QVariant>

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

// The one QString of a property name for the whole process. `name` is the property's declared
// name, text with static storage (a string literal); the same text from any class and any thread
// gives the very same object, which lives until the process ends. A thread finds a name it met
// before by the address of its text, without a lock.
inline const QString& PropertyNameObject(const char* name) {
    thread_local std::unordered_map<const char*, const QString*> seen;
    if (const auto it = seen.find(name); it != seen.end()) return *it->second;

    static std::shared_mutex lock;
    static std::map<std::string, std::unique_ptr<const QString>, std::less<>> names;
    const std::string_view text(name);
    const QString* object = nullptr;
    {
        std::shared_lock reading(lock);
        if (const auto it = names.find(text); it != names.end()) object = it->second.get();
    }
    if (!object) {
        std::unique_lock writing(lock);
        auto& slot = names[std::string(text)];
        if (!slot) slot = std::make_unique<const QString>(QString::fromUtf8(text.data(), qsizetype(text.size())));
        object = slot.get();
    }
    seen.emplace(name, object);
    return *object;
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
        const char* Name;  // a string literal: the property's declared name
        void (Self::*Signal)();
    };

    template <typename Self, typename T>
    struct SetOptions {
        std::initializer_list<Note<Self>> Dependents{};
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
        emit PropertyChanging(PropertyNameObject(own.Name));
        for (const Note<Self>& d : options.Dependents) emit PropertyChanging(PropertyNameObject(d.Name));
        field = std::move(newValue);
        if (options.Changed) (self->*options.Changed)();
        Raise(own);
        for (const Note<Self>& d : options.Dependents) Raise(d);
        return true;
    }

    // A change notification written by hand (from a change hook or a method).
    template <typename Self>
    void Raise(Note<Self> note) {
        if (note.Signal) (static_cast<Self*>(this)->*note.Signal)();
        emit PropertyChanged(PropertyNameObject(note.Name));
    }

    // Computed properties re-read after a change: each property (by meta-object index) whose value
    // differs from the one last seen is announced; the first read of each only records it. `seen`
    // holds one slot per property of the object; `snapshot` may turn a value into a comparable one.
    void NotifyMoved(const std::vector<int>& indices, std::vector<QVariant>& seen,
                     QVariant (*snapshot)(QVariant) = nullptr) {
        for (const int index : indices) {
            const QMetaProperty property = metaObject()->property(index);
            QVariant now = snapshot ? snapshot(property.read(this)) : property.read(this);
            QVariant& last = seen[size_t(index)];
            if (last.isValid() && last == now) continue;
            const bool first = !last.isValid();
            last = std::move(now);
            if (first) continue;
            emit PropertyChanging(PropertyNameObject(property.name()));
            property.notifySignal().invoke(this, Qt::DirectConnection);
            emit PropertyChanged(PropertyNameObject(property.name()));
        }
    }
};

}  // namespace halvora::app
