#pragma once
// The main window's model as the helpers beside its pages see it, without the main view model: a
// shell view model carrying feature view models under the names the pages reach them by (`Rail`,
// `Stacking`...), which keeps whether the last status line told of an error.
#include <QObject>
#include <QString>
#include <QVariant>

#include "shell/ShellViewModel.h"

namespace halvora::app::fakes {

class FakeWindowModel final : public ShellViewModel {
public:
    using ShellViewModel::SetStatus;
    void SetStatus(const QString& text, bool isError) override {
        ShellViewModel::SetStatus(text);
        StatusIsError = isError;
    }
    // `feature` is reached as `vm.<name>` from now on.
    void Carry(const char* name, QObject* feature) { setProperty(name, QVariant::fromValue(feature)); }

    bool StatusIsError = false;
};

}  // namespace halvora::app::fakes
