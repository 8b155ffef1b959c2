#pragma once
// Root passes over file permissions (the DAC_OVERRIDE and DAC_READ_SEARCH capabilities), so a case
// about an unreadable file or an unwritable folder proves nothing when it runs as root, as CI does.
// Such a test starts with
//     if (orvella::testsupport::RerunWithoutRootPowers()) return;
// Where file permissions hold, it returns false and the test goes on. Where they do not, it runs
// this same test again in a child process that has given up those two capabilities for good (as
// `setpriv --bounding-set=-dac_override,-dac_read_search` does; it stays root otherwise, so the
// files the test made stay its own), counts the child's failures as this test's, and returns true.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace orvella::testsupport {

inline bool HasEffectiveCapability(int capability) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    return (data[capability / 32].effective & (1u << (capability % 32))) != 0;
}

inline bool FilePermissionsHold() {
    return !HasEffectiveCapability(CAP_DAC_OVERRIDE) && !HasEffectiveCapability(CAP_DAC_READ_SEARCH);
}

inline bool RerunWithoutRootPowers() {
    static const char* const kMarker = "ORVELLA_WITHOUT_ROOT_POWERS_MARKER";
    if (FilePermissionsHold()) {
        // The child tells its parent that it got this far, so a filter that matched no test
        // cannot pass for a run.
        if (const char* marker = std::getenv(kMarker)) std::ofstream(marker) << "ran";
        return false;
    }
    if (std::getenv(kMarker)) {
        // This is the child, and the powers came back with exec: never start another one.
        ADD_FAILURE() << "root's file powers are still there after giving them up";
        return true;
    }
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    char markerPath[] = "/tmp/orvella-without-root-XXXXXX";
    const int markerFile = ::mkstemp(markerPath);
    if (markerFile < 0) {
        ADD_FAILURE() << "could not make a scratch file: " << std::strerror(errno);
        return true;
    }
    ::close(markerFile);
    // Everything the child needs is built before fork: only system calls run between fork and exec.
    const std::string markerSetting = std::string(kMarker) + "=" + markerPath;
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry) {
        // The parent's report file and shard stay the parent's.
        if (std::strncmp(*entry, "GTEST_OUTPUT=", 13) != 0 && std::strncmp(*entry, "GTEST_SHARD", 11) != 0 &&
            std::strncmp(*entry, "GTEST_TOTAL_SHARDS=", 19) != 0 && std::strncmp(*entry, kMarker, std::strlen(kMarker)) != 0)
            environment.push_back(*entry);
    }
    environment.push_back(const_cast<char*>(markerSetting.c_str()));
    environment.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::vector<char*> arguments = {self.data(), const_cast<char*>(filter.c_str()), nullptr};
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
            ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0)
            ::_exit(126);
        ::execve(arguments[0], arguments.data(), environment.data());
        ::_exit(127);
    }
    int status = 0;
    const bool waited = child > 0 && ::waitpid(child, &status, 0) == child;
    std::ifstream markerIn(markerPath);
    const std::string ran{std::istreambuf_iterator<char>(markerIn), std::istreambuf_iterator<char>()};
    ::unlink(markerPath);
    if (!waited) {
        ADD_FAILURE() << "could not start the test again without root's file powers";
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 126) {
        ADD_FAILURE() << "could not give up root's file powers (the process lacks CAP_SETPCAP)";
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "the test failed without root's file powers (its output is above), status " << status;
    } else if (ran != "ran") {
        ADD_FAILURE() << "the test did not run again without root's file powers (" << filter << ")";
    }
    return true;
}

}  // namespace orvella::testsupport
