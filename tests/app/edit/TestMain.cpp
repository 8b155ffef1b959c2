// Every test runs with its own per-user folders and a headless Qt.
#include <QtQml/QQmlExtensionPlugin>

#include <QQuickStyle>

#include "support/QtTestMain.h"

Q_IMPORT_QML_PLUGIN(Orvella_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_EditPlugin)

int main(int argc, char** argv) {
    QQuickStyle::setStyle(QStringLiteral("Fusion"));  // as the program sets it, before any QML loads
    return orvella::testsupport::RunHeadlessQtTests(argc, argv, "edit");
}
