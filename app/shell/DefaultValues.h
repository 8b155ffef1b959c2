#pragma once
// Slider defaults of a view model: a double click on a slider that names the property it edits
// (SliderReset) puts the slider back to the value this interface gives for that name.
#include <optional>

#include <QObject>
#include <QString>

namespace halvora::app {

class IDefaultValues {
public:
    virtual ~IDefaultValues() = default;
    // The default of the named property in the slider's own units; none for a name without one.
    // Names are compared exactly. Called on the UI thread.
    virtual std::optional<double> DefaultOf(const QString& name) const = 0;
};

}  // namespace halvora::app

#define HalvoraAppIDefaultValues_iid "org.orvella.app.IDefaultValues"
Q_DECLARE_INTERFACE(halvora::app::IDefaultValues, HalvoraAppIDefaultValues_iid)
