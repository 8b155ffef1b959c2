// Every test runs with its own per-user folders and a headless Qt.
#include <QtQml/QQmlExtensionPlugin>

#include "support/QtTestMain.h"

Q_IMPORT_QML_PLUGIN(Orvella_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_StackingPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_ViewModelsPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_EditPlugin)

int main(int argc, char** argv) { return orvella::testsupport::RunHeadlessQtTests(argc, argv, "viewmodels"); }
