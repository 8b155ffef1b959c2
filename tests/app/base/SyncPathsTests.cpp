/*
 * Checks how the application's folders are derived from HOME and the XDG variables, and with which
 * permissions they are created. The tests point HOME at a temporary folder and override or unset
 * the variables that matter, so results do not depend on the user's real setup. Locals are
 * destroyed in reverse order: the environment is restored first, then the folder is removed.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "TestSupport.h"
#include "base/SyncPaths.h"
#include "core/Error.h"

using namespace halvora::app;
using halvora::app::testing::EnvGuard;
using halvora::app::testing::TempDir;
using halvora::app::testing::WriteFile;
namespace fs = std::filesystem;

namespace {
// The mask drops the file type and keeps the permission, set-id and sticky bits. A failed stat
// gives 0, which matches none of the expected modes.
unsigned ModeOf(const fs::path& p) {
    struct stat st{};
    if (::stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}
}  // namespace

TEST(SyncPaths, TempHomeResolvesTheXdgDefaults) {
    TempDir home;
    EnvGuard h("HOME", home.Path().string());
    EnvGuard c("XDG_CONFIG_HOME", std::nullopt);
    EnvGuard d("XDG_DATA_HOME", std::nullopt);
    EnvGuard o("XDG_DOCUMENTS_DIR", std::nullopt);
    EXPECT_EQ(SyncPaths::FolderName(), "Halvora");
    EXPECT_EQ(SyncPaths::Directory(), home.Path() / ".config" / "Halvora");
    EXPECT_EQ(SyncPaths::LocalDirectory(), home.Path() / ".local" / "share" / "Halvora");
    EXPECT_EQ(SyncPaths::ProjectsDirectory(), home.Path() / "Documents" / "Orvella");
    // Working out a path creates nothing.
    EXPECT_TRUE(fs::is_empty(home.Path()));
}

TEST(SyncPaths, XdgVariablesAndUserDirs) {
    TempDir home;
    EnvGuard h("HOME", home.Path().string());
    EnvGuard c("XDG_CONFIG_HOME", (home.Path() / "cfg").string());
    EnvGuard d("XDG_DATA_HOME", (home.Path() / "data").string());
    EnvGuard o("XDG_DOCUMENTS_DIR", std::nullopt);
    EXPECT_EQ(SyncPaths::Directory(), home.Path() / "cfg" / "Halvora");
    EXPECT_EQ(SyncPaths::LocalDirectory(), home.Path() / "data" / "Halvora");
    fs::create_directories(home.Path() / "cfg");
    // The file is looked up under XDG_CONFIG_HOME, not under ~/.config, and $HOME inside its value
    // is expanded.
    WriteFile(home.Path() / "cfg" / "user-dirs.dirs", "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    EXPECT_EQ(SyncPaths::ProjectsDirectory(), home.Path() / "Dokumente" / "Orvella");
    {
        // The variable wins over user-dirs.dirs. The inner scope ends the override before the
        // checks that follow.
        EnvGuard docs("XDG_DOCUMENTS_DIR", "/srv/docs");
        EXPECT_EQ(SyncPaths::ProjectsDirectory(), fs::path("/srv/docs/Orvella"));
    }
    // Relative values are invalid by the XDG rules and ignored.
    EnvGuard rc("XDG_CONFIG_HOME", "relative/cfg");
    // An empty value counts as unset, so the default applies. This guard sits on top of d; undone
    // in reverse order, each puts back what it found.
    EnvGuard rd("XDG_DATA_HOME", "");
    EXPECT_EQ(SyncPaths::Directory(), home.Path() / ".config" / "Halvora");
    EXPECT_EQ(SyncPaths::LocalDirectory(), home.Path() / ".local" / "share" / "Halvora");
}

TEST(SyncPaths, FolderNameIsTheLastElement) {
    TempDir home;
    EnvGuard h("HOME", home.Path().string());
    EnvGuard c("XDG_CONFIG_HOME", std::nullopt);
    SyncPaths::SetFolderName("Other");
    EXPECT_EQ(SyncPaths::Directory(), home.Path() / ".config" / "Other");
    // The name is process-wide state and must be put back, because other tests expect it.
    SyncPaths::SetFolderName("Halvora");
}

TEST(SyncPaths, FoldersAreCreatedOwnerOnly) {
    TempDir home;
    EnvGuard h("HOME", home.Path().string());
    EnvGuard c("XDG_CONFIG_HOME", std::nullopt);
    EnvGuard d("XDG_DATA_HOME", std::nullopt);
    // The umask belongs to the process, so it is restored before any check can fail. With 0 the
    // kernel removes no bits, and the modes seen are exactly those requested.
    const mode_t oldMask = ::umask(0);  // even a permissive umask must not widen them
    const fs::path roaming = SyncPaths::EnsureDirectory();
    const fs::path local = SyncPaths::EnsureLocalDirectory();
    ::umask(oldMask);
    EXPECT_EQ(ModeOf(roaming), 0700u);
    // Parents created on the way get the same mode as the last folder.
    EXPECT_EQ(ModeOf(home.Path() / ".config"), 0700u);
    EXPECT_EQ(ModeOf(local), 0700u);
    EXPECT_EQ(ModeOf(home.Path() / ".local"), 0700u);
    EXPECT_EQ(ModeOf(home.Path() / ".local" / "share"), 0700u);
    // An existing folder keeps the mode its owner gave it.
    fs::permissions(roaming, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    SyncPaths::EnsureDirectory();
    // 0700 plus group read 0040 and group execute 0010 is 0750; a second Ensure call must not
    // reset it.
    EXPECT_EQ(ModeOf(roaming), 0750u);
    // A file in the way is a clear error, not a crash.
    WriteFile(home.Path() / "file", "x");
    // "file" is a regular file, so nothing can be created beneath it.
    EXPECT_THROW(SyncPaths::CreateFolder(home.Path() / "file" / "sub", true), halvora::engine::IoError);
}
