#pragma once
// What the application's Qt test programs share: a main that gives every run its own per-user
// folders (ORVELLA_TEST_ROOT names them) and a headless Qt, and finding QML items by object name.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QThreadPool>

#include "base/SyncPaths.h"
#include "shell/UiGuard.h"
#include "shell/WorkerPools.h"

namespace orvella::testsupport {

// `name` tells the runs' folders apart ("/tmp/orvella-<name>-tests-XXXXXX").
inline int RunHeadlessQtTests(int argc, char** argv, const std::string& name) {
    std::string pattern = "/tmp/orvella-" + name + "-tests-XXXXXX";
    if (!::mkdtemp(pattern.data())) return 2;
    const std::string base = pattern;
    ::setenv("HOME", base.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
    ::setenv("XDG_DOCUMENTS_DIR", (base + "/docs").c_str(), 1);
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        std::filesystem::create_directories(base + "/runtime");
        std::filesystem::permissions(base + "/runtime", std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", (base + "/runtime").c_str(), 1);
    }
    ::setenv("ORVELLA_TEST_ROOT", base.c_str(), 1);
    // Programs the tests start (the application, probes) keep their output to themselves, so under
    // the sanitizers their reports go to files that the run judges with every test's own output.
    if (const char* reports = std::getenv("ORVELLA_SANITIZER_REPORTS"); reports && *reports)
        for (const char* options : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
            const char* now = std::getenv(options);
            const std::string joined = std::string(now ? now : "") + ":log_path=" + reports + "/child";
            ::setenv(options, joined.c_str(), 1);
        }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("QT_QUICK_BACKEND", "software", 0);
    halvora::app::SyncPaths::SetFolderName("Halvora");
    halvora::app::GuardedApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int code = RUN_ALL_TESTS();
    // Continuations the tests left queued run now, while the application they are posted to
    // lives: dropped with it, their promises would end and start the next continuations on an
    // application already gone.
    halvora::app::WorkerPools::WaitForAll();
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::error_code ignored;
    std::filesystem::remove_all(base, ignored);
    return code;
}

// An object by name: ApplicationWindow content is reached through the items' children, which
// findChild does not walk.
inline QObject* FindByName(QObject* root, const QString& name) {
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    if (QObject* found = root->findChild<QObject*>(name)) return found;
    if (auto* item = qobject_cast<QQuickItem*>(root))
        for (QQuickItem* child : item->childItems())
            if (QObject* found = FindByName(child, name)) return found;
    return nullptr;
}

}  // namespace orvella::testsupport
