#pragma once
// A private home for one test: both data folders of the account live under a fresh temporary
// folder, and the service address variable is cleared.
#include <sys/stat.h>

#include "app/base/TestSupport.h"
#include "base/SyncPaths.h"

namespace halvora::app::testing {

struct SyncHome {
    TempDir home;
    EnvGuard h{"HOME", home.Path().string()};
    EnvGuard c{"XDG_CONFIG_HOME", (home.Path() / "cfg").string()};
    EnvGuard d{"XDG_DATA_HOME", (home.Path() / "data").string()};
    EnvGuard u{"TAVIREL_BASE_URL", std::nullopt};

    std::filesystem::path Roaming() const { return SyncPaths::Directory(); }
    std::filesystem::path Local() const { return SyncPaths::LocalDirectory(); }
};

inline unsigned ModeOf(const std::filesystem::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

}  // namespace halvora::app::testing
