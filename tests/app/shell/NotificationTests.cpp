// Property notifications: the order of signals around the store and the change hook, one name
// object per property name for the whole process, and no allocation for notifying.
#include <array>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/ObservableObject.h"

// Every heap allocation of the test thread is counted while a test arms the counter. A sanitizer
// runtime owns malloc and tells hooks of each allocation; elsewhere malloc is interposed (Qt
// allocates through malloc, C++ through operator new, which calls malloc) and each call is handed
// on to the C library's allocator. Clang marks a sanitizer build only through __has_feature, GCC
// through __SANITIZE_ADDRESS__ / __SANITIZE_THREAD__: interposing malloc under a sanitizer would
// take it from the runtime, which then sees frees of blocks it never handed out.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVELLA_SANITIZER_OWNS_MALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ORVELLA_SANITIZER_OWNS_MALLOC 1
#endif
#endif
namespace {
thread_local long tAllocations = -1;  // -1: not counting
void Count() {
    if (tAllocations >= 0) ++tAllocations;
}
}  // namespace
#ifdef ORVELLA_SANITIZER_OWNS_MALLOC
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
namespace {
// Installed before main, while the process has one thread, as the runtime asks.
const int kAllocationHooks = __sanitizer_install_malloc_and_free_hooks(
    [](const volatile void*, size_t) { Count(); }, [](const volatile void*) {});
}  // namespace
#else
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* malloc(size_t size) {
    Count();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    Count();
    return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size) {
    Count();
    return __libc_realloc(block, size);
}
}
#endif

namespace halvora::app {

// A view model shaped like the main one: IsRunning notifies IsBusy and ShowPercent, and its change
// hook raises a notification of its own.
class RunningViewModel : public ObservableObject {
    Q_OBJECT
public:
    bool IsRunning() const { return isRunning_; }
    void SetIsRunning(bool value) {
        SetProperty(isRunning_, value, Note<RunningViewModel>{"IsRunning", &RunningViewModel::IsRunningChanged},
                    {.Dependents = {{"IsBusy", &RunningViewModel::IsBusyChanged},
                                    {"ShowPercent", &RunningViewModel::ShowPercentChanged}},
                     .Changed = &RunningViewModel::OnIsRunningChanged});
    }
    void SetStatus(const QString& value) {
        SetProperty(status_, value, Note<RunningViewModel>{"Status", &RunningViewModel::StatusChanged});
    }

signals:
    void IsRunningChanged();
    void IsBusyChanged();
    void ShowPercentChanged();
    void StatusChanged();
    void ScanHeadlineChanged();

private:
    void OnIsRunningChanged() { Raise(Note<RunningViewModel>{"ScanHeadline", &RunningViewModel::ScanHeadlineChanged}); }

    bool isRunning_ = false;
    QString status_;
};

namespace {

// Records (kind, name object) into fixed storage, so listening allocates nothing either.
struct Listener {
    struct Entry {
        bool Changing;
        const QString* Name;
    };
    std::array<Entry, 64> Entries{};
    size_t Count = 0;

    void Attach(ObservableObject& vm) {
        QObject::connect(&vm, &ObservableObject::PropertyChanging, [this](const QString& n) { Add(true, n); });
        QObject::connect(&vm, &ObservableObject::PropertyChanged, [this](const QString& n) { Add(false, n); });
    }
    void Add(bool changing, const QString& name) {
        if (Count < Entries.size()) Entries[Count++] = {changing, &name};
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (size_t i = 0; i < Count; ++i)
            out.push_back((Entries[i].Changing ? "changing " : "changed ") + Entries[i].Name->toStdString());
        return out;
    }
};

TEST(PropertyNotifications, IsRunningKeepsTheOrderAroundStoreAndHook) {
    RunningViewModel vm;
    Listener listener;
    listener.Attach(vm);
    bool storedAtBusyChanging = true;
    QObject::connect(&vm, &ObservableObject::PropertyChanging, [&](const QString& n) {
        if (n == QLatin1String("ShowPercent")) storedAtBusyChanging = vm.IsRunning();
    });
    vm.SetIsRunning(true);
    EXPECT_EQ(listener.Texts(),
              (std::vector<std::string>{"changing IsRunning", "changing IsBusy", "changing ShowPercent",
                                        "changed ScanHeadline", "changed IsRunning", "changed IsBusy",
                                        "changed ShowPercent"}));
    EXPECT_FALSE(storedAtBusyChanging);  // the changing notifications come before the store
    listener.Count = 0;
    vm.SetIsRunning(true);
    EXPECT_EQ(listener.Count, 0u);
}

TEST(PropertyNotifications, OneNameObjectPerNameAcrossViewModels) {
    RunningViewModel a, b;
    Listener first, second;
    first.Attach(a);
    second.Attach(b);
    a.SetStatus(QStringLiteral("Scanning"));
    b.SetStatus(QStringLiteral("Stacking"));
    ASSERT_EQ(first.Count, 2u);
    ASSERT_EQ(second.Count, 2u);
    EXPECT_EQ(first.Entries[0].Name, second.Entries[0].Name);
    EXPECT_EQ(first.Entries[1].Name, second.Entries[1].Name);
    EXPECT_EQ(first.Entries[0].Name, first.Entries[1].Name);  // changing and changed share the name
    EXPECT_EQ(*first.Entries[0].Name, QStringLiteral("Status"));
    // The same name text at another address finds the same object.
    static const char other[] = {'S', 't', 'a', 't', 'u', 's', '\0'};
    EXPECT_EQ(&PropertyNameObject(other), first.Entries[0].Name);
}

TEST(PropertyNotifications, NotifyingAllocatesNothing) {
#ifdef ORVELLA_SANITIZER_OWNS_MALLOC
    ASSERT_GT(kAllocationHooks, 0) << "the sanitizer runtime took no allocation hook";
#endif
    RunningViewModel vm;
    Listener listener;
    listener.Attach(vm);
    const QString texts[2] = {QStringLiteral("Scanning"), QStringLiteral("Idle")};
    // Every name is met once first: that makes its one object.
    vm.SetIsRunning(true);
    vm.SetStatus(texts[0]);

    tAllocations = 0;
    void* probe = std::malloc(16);  // the counter sees allocations
    asm volatile("" : : "g"(probe) : "memory");
    std::free(probe);
    const long sanity = tAllocations;
    tAllocations = 0;
    for (int i = 0; i < 100; ++i) {
        listener.Count = 0;
        vm.SetIsRunning(i % 2 == 0 ? false : true);
        vm.SetStatus(texts[i % 2]);
    }
    const long allocations = tAllocations;
    tAllocations = -1;
    EXPECT_GE(sanity, 1);
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(listener.Count, 9u);  // the last round notified as usual
}

}  // namespace
}  // namespace halvora::app

#include "NotificationTests.moc"
