#include <QtQml/QQmlExtensionPlugin>

#include "shell/App.h"
#include "shell/Program.h"
#include "viewmodels/MainViewModel.h"

Q_IMPORT_QML_PLUGIN(Orvella_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_ViewModelsPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_ViewsPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_EditPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_ProjectsPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_ReportsPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_AnnotatePlugin)
Q_IMPORT_QML_PLUGIN(Orvella_SettingsPlugin)

int main(int argc, char** argv) {
    halvora::app::App::SetMainModel([](QObject* parent) { return new halvora::app::MainViewModel(parent); },
                                    QStringLiteral("qrc:/Orvella/Views/MainView.qml"));
    return halvora::app::Program::Main(argc, argv);
}
