// The page tests' one way to the main view model's class: the factory App starts the page with.
#include "ScreeningPageApp.h"

#include <QString>

#include "shell/App.h"
#include "viewmodels/MainViewModel.h"

namespace halvora::app::page_app {

void UseScreeningPage() {
    App::SetMainModel([](QObject* parent) { return new MainViewModel(parent); },
                      QStringLiteral("qrc:/Orvella/ViewModels/ScreeningPage.qml"));
}

void UseNoPage() { App::SetMainModel({}, QString()); }

}  // namespace halvora::app::page_app
