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

#include "support/TestRerun.h"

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
        TestRerun::SayRan(kMarker);
        return false;
    }
    if (std::getenv(kMarker)) {
        // This is the child, and the powers came back with exec: never start another one.
        ADD_FAILURE() << "root's file powers are still there after giving them up";
        return true;
    }
    TestRerun rerun(kMarker);
    if (!rerun.Error().empty()) {
        ADD_FAILURE() << "could not make a scratch file: " << rerun.Error();
        return true;
    }
    const pid_t child = rerun.Fork();
    if (child == 0) {
        if (::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
            ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0)
            ::_exit(126);
        rerun.Exec();
    }
    int status = 0;
    const bool waited = child > 0 && ::waitpid(child, &status, 0) == child;
    if (!waited) {
        ADD_FAILURE() << "could not start the test again without root's file powers";
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 126) {
        ADD_FAILURE() << "could not give up root's file powers (the process lacks CAP_SETPCAP)";
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "the test failed without root's file powers (its output is above), status " << status;
    } else if (!rerun.Ran()) {
        ADD_FAILURE() << "the test did not run again without root's file powers (" << rerun.Filter() << ")";
    }
    return true;
}

}  // namespace orvella::testsupport
