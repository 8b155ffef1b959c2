// Every test runs with its own per-user folders and a headless Qt.
#include <QtQml/QQmlExtensionPlugin>

#include "pictures/PictureFiles.h"
#include "support/QtTestMain.h"

Q_IMPORT_QML_PLUGIN(Orvella_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_AnnotatePlugin)

int main(int argc, char** argv)
{
    // As at start-up: ordinary pictures open through the picture decoder.
    halvora::app::PictureFiles::Install();
    return orvella::testsupport::RunHeadlessQtTests(argc, argv, "annotate");
}
