#pragma once
// A tone curve as a QML value: the curve editor and the view model hand it to each other through
// a two-way binding. Equal when the curves have the same points in the same order.
#include <QMetaType>
#include <QtQml/qqmlregistration.h>

#include "engine/edit/ToneCurve.h"

namespace halvora::app {

class ToneCurveValue {
    Q_GADGET
    QML_VALUE_TYPE(toneCurve)
    Q_PROPERTY(int count READ Count)

public:
    ToneCurveValue() : curve_(engine::edit::ToneCurve::Identity()) {}
    ToneCurveValue(engine::edit::CurvePtr curve)  // NOLINT: a curve is its value
        : curve_(curve ? std::move(curve) : engine::edit::ToneCurve::Identity()) {}

    const engine::edit::CurvePtr& Curve() const { return curve_; }
    const engine::edit::ToneCurve* operator->() const { return curve_.get(); }
    int Count() const { return int(curve_->Points().size()); }

    bool operator==(const ToneCurveValue& other) const { return engine::edit::SameCurve(curve_, other.curve_); }
    bool operator!=(const ToneCurveValue& other) const { return !(*this == other); }

private:
    engine::edit::CurvePtr curve_;
};

}  // namespace halvora::app
