#pragma once
// The account pane's view model as a QML type of the view models' module.
#include <QObject>
#include <QtQml/qqml.h>

#include "sync/PublishViewModel.h"

namespace halvora::app {

struct PublishViewModelForeign {
    Q_GADGET
    QML_FOREIGN(halvora::app::PublishViewModel)
    QML_NAMED_ELEMENT(PublishViewModel)
    QML_UNCREATABLE("The main view model makes the account pane's view model.")
};

}  // namespace halvora::app
