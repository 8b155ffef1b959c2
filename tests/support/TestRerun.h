#pragma once
// The running test started again in a child process of the same test program: the child runs
// only this test, with the parent's environment less its report file and shard, and writes "ran"
// to a marker file named in its environment, so that a filter matching no test cannot pass for a
// run. Everything the child needs is built before fork: only system calls run between fork and
// exec.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace orvella::testsupport {

class TestRerun {
public:
    // `marker` names the environment variable that holds the marker file's path.
    explicit TestRerun(const char* marker) : marker_(marker) {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        filter_ = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
        const int markerFile = ::mkstemp(markerPath_);
        if (markerFile < 0) {
            error_ = std::strerror(errno);
            return;
        }
        ::close(markerFile);
        markerSetting_ = std::string(marker_) + "=" + markerPath_;
        for (char** entry = environ; *entry; ++entry) {
            // The parent's report file and shard stay the parent's.
            if (std::strncmp(*entry, "GTEST_OUTPUT=", 13) != 0 && std::strncmp(*entry, "GTEST_SHARD", 11) != 0 &&
                std::strncmp(*entry, "GTEST_TOTAL_SHARDS=", 19) != 0 &&
                std::strncmp(*entry, marker_, std::strlen(marker_)) != 0)
                environment_.push_back(*entry);
        }
        environment_.push_back(markerSetting_.data());
        environment_.push_back(nullptr);
        arguments_ = {self_.data(), filter_.data(), nullptr};
    }
    ~TestRerun() {
        if (error_.empty()) ::unlink(markerPath_);
    }
    TestRerun(const TestRerun&) = delete;
    TestRerun& operator=(const TestRerun&) = delete;

    // Empty when the child can be started; else why not.
    const std::string& Error() const { return error_; }
    const std::string& Filter() const { return filter_; }

    // Output not yet written would otherwise be written twice.
    pid_t Fork() {
        std::fflush(nullptr);
        return ::fork();
    }

    // In the child, after its own set-up: becomes the test program, or ends with 127.
    [[noreturn]] void Exec() {
        ::execve(arguments_[0], arguments_.data(), environment_.data());
        ::_exit(127);
    }

    // In the parent, after the child ended: whether it got as far as the test.
    bool Ran() const {
        std::ifstream in(markerPath_);
        return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()} == "ran";
    }

    // In the child: tells the parent that the test ran there.
    static void SayRan(const char* marker) {
        if (const char* path = std::getenv(marker)) std::ofstream(path) << "ran";
    }

private:
    const char* marker_;
    std::string filter_;
    char markerPath_[32] = "/tmp/orvella-test-rerun-XXXXXX";
    std::string markerSetting_;
    std::string self_ = "/proc/self/exe";
    std::vector<char*> environment_;
    std::vector<char*> arguments_;
    std::string error_;
};

}  // namespace orvella::testsupport
