/*
 * Forwards the store's saved callback as a Qt signal; the listener may hold this pointer, since
 * the instance is never deleted.
 */
#include "projects/ProjectStoreSignals.h"

#include "projects/ProjectStore.h"

namespace halvora::app {

ProjectStoreSignals& ProjectStoreSignals::Instance() {
    static ProjectStoreSignals* instance = new ProjectStoreSignals();
    return *instance;
}

ProjectStoreSignals::ProjectStoreSignals() {
    ProjectStore::AddSavedListener([this] { emit Saved(); });
}

}  // namespace halvora::app
