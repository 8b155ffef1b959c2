// Every test runs with its own per-user folders and a headless Qt.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <QtQml/QQmlExtensionPlugin>

#include "base/SyncPaths.h"
#include "shell/UiGuard.h"

Q_IMPORT_QML_PLUGIN(Orvella_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_ViewModelsPlugin)

int main(int argc, char** argv) {
    char root[] = "/tmp/orvella-viewmodels-tests-XXXXXX";
    if (!::mkdtemp(root)) return 2;
    const std::string base = root;
    ::setenv("HOME", base.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
    ::setenv("XDG_DOCUMENTS_DIR", (base + "/docs").c_str(), 1);
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        std::filesystem::create_directories(base + "/runtime");
        std::filesystem::permissions(base + "/runtime", std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", (base + "/runtime").c_str(), 1);
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("QT_QUICK_BACKEND", "software", 0);
    ::setenv("ORVELLA_TEST_ROOT", base.c_str(), 1);
    halvora::app::SyncPaths::SetFolderName("Halvora");
    halvora::app::GuardedApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    const int code = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(base, ignored);
    return code;
}
