// Every test runs with its own per-user folders and a headless Qt.
#include <QtQml/QQmlExtensionPlugin>

#include "support/QtTestMain.h"

// Pulls the statically linked QML plugins into the test program, so they are registered before
// main hands over to the shared headless runner. Without its import, a static plugin may be left
// out and its QML module not load.
Q_IMPORT_QML_PLUGIN(Orvella_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_ViewsPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_StackingPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_ViewModelsPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_EditPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_ProjectsPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_AnnotatePlugin)
Q_IMPORT_QML_PLUGIN(Orvella_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_WorkflowsPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_ReportsPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_CombinePlugin)
Q_IMPORT_QML_PLUGIN(Orvella_MosaicPlugin)

int main(int argc, char** argv) { return orvella::testsupport::RunHeadlessQtTests(argc, argv, "views"); }
