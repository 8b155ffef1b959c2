/*
 * Links the QML plugin in statically, then runs Program::Main.
 */
#include <QtQml/QQmlExtensionPlugin>

#include "shell/Program.h"

Q_IMPORT_QML_PLUGIN(Orvella_ShellPlugin)

int main(int argc, char** argv) { return halvora::app::Program::Main(argc, argv); }
