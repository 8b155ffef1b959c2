#pragma once
// A test's own per-user folders, for tests that start the program's windows: the settings (and
// with them the recent folders and the start page's choices), the scan store, the stacks and the
// projects start empty, as they do when the test runs alone in a process of its own. Without
// this, a test run after others in the same process would see the folders they scanned and the
// stacks they made. The run's folders and settings come back when the test ends.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/AppSettings.h"

namespace orvella::testsupport {

class OwnUserFolders {
public:
    // The folders lie under the run's own (ORVELLA_TEST_ROOT), named after the test and new for
    // each repetition of it.
    OwnUserFolders() {
        static std::atomic<int> made{0};
        std::string name = "user";
        if (const auto* test = ::testing::UnitTest::GetInstance()->current_test_info())
            name = std::string(test->test_suite_name()) + "." + test->name();
        for (char& c : name)
            if (c == '/') c = '_';
        const char* root = std::getenv("ORVELLA_TEST_ROOT");
        const std::filesystem::path base = std::filesystem::path(root && *root ? root : "/tmp") / "users" /
                                           (name + "-" + std::to_string(++made));
        std::filesystem::remove_all(base);
        std::filesystem::create_directories(base);
        for (const auto& [variable, value] : std::vector<std::pair<const char*, std::string>>{
                 {"HOME", base.string()},
                 {"XDG_CONFIG_HOME", (base / "config").string()},
                 {"XDG_DATA_HOME", (base / "data").string()},
                 {"XDG_DOCUMENTS_DIR", (base / "docs").string()}}) {
            const char* before = std::getenv(variable);
            saved_.emplace_back(variable, before ? std::optional<std::string>(before) : std::nullopt);
            ::setenv(variable, value.c_str(), 1);
        }
        // The settings a process of its own would read at start: none stored yet.
        runSettings_ = halvora::app::AppSettings::Current();
        halvora::app::AppSettings::Current() = halvora::app::AppSettings::Load();
    }
    ~OwnUserFolders() {
        halvora::app::AppSettings::Current() = std::move(runSettings_);
        for (const auto& [variable, value] : saved_) {
            if (value) ::setenv(variable, value->c_str(), 1);
            else ::unsetenv(variable);
        }
    }
    OwnUserFolders(const OwnUserFolders&) = delete;
    OwnUserFolders& operator=(const OwnUserFolders&) = delete;

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
    halvora::app::AppSettings runSettings_;
};

}  // namespace orvella::testsupport
