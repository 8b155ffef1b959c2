/*
 * Creates a temporary directory for each test and points the home and XDG variables into it, so
 * that code looking up the user's folders lands there. Derived fixtures that override SetUp or
 * TearDown have to call the ones here. The helpers write and read files and run Python programs;
 * they are static and need no state of the fixture.
 */
#pragma once
// Each test gets its own documents and data folders, and the machine's zone fixed to UTC so that
// the local-time rules read the same everywhere.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/SyncPaths.h"

namespace orvella::testsupport {

class StoreFolders : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvella-saved-XXXXXX").string();
        // mkdtemp writes the real name over the X's in place, so base_ is taken from the pattern
        // only after this call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        base_ = pattern;
        ::setenv("HOME", base_.c_str(), 1);
        ::setenv("XDG_DOCUMENTS_DIR", (base_ / "docs").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (base_ / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (base_ / "config").c_str(), 1);
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        halvora::app::SyncPaths::SetFolderName("Halvora");
    }
    void TearDown() override {
        std::error_code ec;
        // The error code keeps a failed removal from throwing out of TearDown.
        std::filesystem::remove_all(base_, ec);
    }
    static void WriteText(const std::filesystem::path& file, const std::string& text) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }
    static std::string ReadText(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    // Runs python3 with a program; its standard output.
    static std::string Python(const std::string& program) {
        // The process id keeps test programs running side by side from overwriting each other's
        // script.
        const std::string script = (std::filesystem::temp_directory_path() / ("orvella-py-" + std::to_string(::getpid()) + ".py")).string();
        WriteText(script, program);
        std::string out;
        if (FILE* p = ::popen((std::string(ORVELLA_PYTHON) + " " + script).c_str(), "r")) {
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
            ::pclose(p);
        }
        std::filesystem::remove(script);
        return out;
    }
    std::filesystem::path base_;
};

}  // namespace orvella::testsupport
