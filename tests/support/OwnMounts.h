#pragma once
// A disk that is full or read-only, for tests of what a job does when it cannot write. A test
// starts with
//     switch (orvella::testsupport::RerunWithMounts({{"full", MountKind::SmallDisk, 256 * 1024}})) {
//         case OwnMounts::Unavailable: GTEST_SKIP() << orvella::testsupport::kNoMountNamespace;
//         case OwnMounts::RanInChild: return;
//         case OwnMounts::Here: break;
//     }
// and finds each disk at MountedFolder("full"). The first time, it runs this same test again in
// a child process with a mount namespace of its own, where each named folder is a small tmpfs of
// that many bytes, or a read-only view of what `prepare` put in it, and counts the child's
// failures as this test's. In that child it returns Here and the test goes on over the mounts.
// Nothing outside the child sees them, and they go with it. Root writes to neither: a tmpfs has
// no room for anyone, and a read-only mount refuses everyone. The folders lie outside the test's
// own run folder, which each test program makes anew, also in the child.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/TestRerun.h"

namespace orvella::testsupport {

enum class MountKind { SmallDisk, ReadOnly };

struct OwnMount {
    std::string Name;
    MountKind Kind = MountKind::SmallDisk;
    size_t Bytes = 0;  // the size of a small disk
};

inline constexpr const char* kOwnMountsRoot = "ORVELLA_OWN_MOUNTS_ROOT";

// Where a disk of the running test lies: in the child over the mount, in the parent the folder
// it was made over (a read-only disk's files are put there before the child starts).
inline std::filesystem::path MountedFolder(const std::string& name) {
    const char* root = std::getenv(kOwnMountsRoot);
    return std::filesystem::path(root ? root : "/tmp/orvella-own-mounts") / name;
}

enum class OwnMounts { Here, RanInChild, Unavailable };

inline constexpr const char* kNoMountNamespace =
    "this machine gives the test no mount namespace of its own (unshare or mount was refused), so no small or "
    "read-only disk can be made for it";

inline OwnMounts RerunWithMounts(const std::vector<OwnMount>& mounts,
                                 const std::function<void()>& prepare = nullptr) {
    static const char* const kMarker = "ORVELLA_OWN_MOUNTS_MARKER";
    if (std::getenv(kMarker)) {
        TestRerun::SayRan(kMarker);
        return OwnMounts::Here;
    }
    char rootPath[] = "/tmp/orvella-own-mounts-XXXXXX";
    if (!::mkdtemp(rootPath)) {
        ADD_FAILURE() << "could not make the mounts' folder: " << std::strerror(errno);
        return OwnMounts::RanInChild;
    }
    const std::filesystem::path root = rootPath;
    ::setenv(kOwnMountsRoot, rootPath, 1);
    struct Gone {
        std::filesystem::path Root;
        ~Gone() {
            std::error_code ec;
            std::filesystem::remove_all(Root, ec);
            ::unsetenv(kOwnMountsRoot);
        }
    } gone{root};
    std::vector<std::string> folders;
    for (const OwnMount& m : mounts) {
        std::filesystem::create_directories(root / m.Name);
        folders.push_back((root / m.Name).string());
    }
    if (prepare) prepare();
    TestRerun rerun(kMarker);
    if (!rerun.Error().empty()) {
        ADD_FAILURE() << "could not make a scratch file: " << rerun.Error();
        return OwnMounts::RanInChild;
    }
    // Everything the child needs is built before fork: only system calls run between fork and exec.
    std::vector<std::string> options;
    for (const OwnMount& m : mounts) options.push_back("size=" + std::to_string(m.Bytes));
    const pid_t child = rerun.Fork();
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(77);
        for (size_t i = 0; i < mounts.size(); ++i) {
            const char* folder = folders[i].c_str();
            const bool made = mounts[i].Kind == MountKind::SmallDisk
                                  ? ::mount("tmpfs", folder, "tmpfs", 0, options[i].c_str()) == 0
                                  : ::mount(folder, folder, nullptr, MS_BIND, nullptr) == 0 &&
                                        ::mount(nullptr, folder, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
            if (!made) ::_exit(77);
        }
        rerun.Exec();
    }
    int status = 0;
    const bool waited = child > 0 && ::waitpid(child, &status, 0) == child;
    const bool ran = rerun.Ran();
    if (waited && WIFEXITED(status) && WEXITSTATUS(status) == 77 && !ran) return OwnMounts::Unavailable;
    if (!waited) {
        ADD_FAILURE() << "could not start the test again over its own mounts";
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "the test failed over its own mounts (its output is above), status " << status;
    } else if (!ran) {
        ADD_FAILURE() << "the test did not run again over its own mounts (" << rerun.Filter() << ")";
    }
    return OwnMounts::RanInChild;
}

}  // namespace orvella::testsupport
