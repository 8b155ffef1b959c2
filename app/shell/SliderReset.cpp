#include "shell/SliderReset.h"

#include <algorithm>
#include <cmath>

#include <QMetaProperty>
#include <QMouseEvent>
#include <QQmlContext>
#include <QtQml/qqml.h>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>

#include "shell/DefaultValues.h"

namespace halvora::app {

SliderReset::SliderReset(QObject* control) : QObject(control), control_(control) {}

SliderReset* SliderReset::qmlAttachedProperties(QObject* control) { return new SliderReset(control); }

void SliderReset::SetProperty(QObject* control, const QString& name) {
    if (!control) return;
    if (auto* attached = qobject_cast<SliderReset*>(qmlAttachedPropertiesObject<SliderReset>(control, true)))
        attached->SetPropertyName(name);
}

void SliderReset::SetPropertyName(const QString& name) {
    // Every assignment re-attaches, so a control never holds the handler twice.
    property_ = name;
    OnPropertyChanged();
    emit PropertyChanged();
}

void SliderReset::SetSource(QObject* source) {
    if (source_ == source) return;
    source_ = source;
    emit SourceChanged();
}

void SliderReset::OnPropertyChanged() {
    control_->removeEventFilter(this);
    swallowing_ = false;
    if (property_.isEmpty()) return;  // a tooltip given earlier stays
    control_->installEventFilter(this);
    GiveToolTip();
}

void SliderReset::GiveToolTip() {
    // The tooltip is the Controls' attached ToolTip, reached by name through the control's own
    // imports; a control outside a QML context simply gets none.
    QQmlContext* context = qmlContext(control_);
    if (!context) return;
    QQmlProperty text(control_, QStringLiteral("ToolTip.text"), context);
    if (!text.isValid() || !text.read().toString().isEmpty()) return;
    text.write(QString::fromLatin1(ToolTipText));
    // Shown while the pointer is over the control, as a tooltip the control declares itself would be.
    const int hovered = control_->metaObject()->indexOfProperty("hovered");
    if (hovered < 0 || !control_->metaObject()->property(hovered).hasNotifySignal()) return;
    const int slot = metaObject()->indexOfSlot("ShowToolTip()");
    QObject::connect(control_, control_->metaObject()->property(hovered).notifySignal(), this, metaObject()->method(slot),
                     Qt::UniqueConnection);
}

void SliderReset::ShowToolTip() {
    // A slider going away (its loader hides it while tearing down) loses hover with its context
    // already invalid: nothing to show then.
    QQmlContext* context = qmlContext(control_);
    if (!context || !context->isValid()) return;
    QQmlProperty text(control_, QStringLiteral("ToolTip.text"), context);
    QQmlProperty visible(control_, QStringLiteral("ToolTip.visible"), context);
    if (!visible.isValid() || text.read().toString() != QLatin1String(ToolTipText)) return;
    visible.write(control_->property("hovered").toBool());
}

IDefaultValues* SliderReset::DataContext() const {
    if (source_) return qobject_cast<IDefaultValues*>(source_.data());
    // The nearest view model up the tree is the slider's data context.
    for (QObject* at = control_; at;) {
        const QVariant vm = at->property("vm");
        if (vm.isValid()) return qobject_cast<IDefaultValues*>(vm.value<QObject*>());
        auto* item = qobject_cast<QQuickItem*>(at);
        at = item && item->parentItem() ? static_cast<QObject*>(item->parentItem()) : at->parent();
    }
    return nullptr;
}

bool SliderReset::Reset() {
    if (!control_->inherits("QQuickSlider") || property_.isEmpty()) return false;
    IDefaultValues* context = DataContext();
    if (!context) return false;
    const std::optional<double> value = context->DefaultOf(property_);
    if (!value || !std::isfinite(*value)) return false;
    const double from = control_->property("from").toDouble();
    const double to = control_->property("to").toDouble();
    const double clamped = std::clamp(*value, std::min(from, to), std::max(from, to));
    control_->setProperty("value", clamped);
    // The slider's two-way binding: the view-model property it edits takes the value too.
    if (auto* model = dynamic_cast<QObject*>(context)) {
        const int index = model->metaObject()->indexOfProperty(property_.toUtf8().constData());
        if (index >= 0 && model->metaObject()->property(index).isWritable()) model->setProperty(property_.toUtf8().constData(), clamped);
    }
    return true;
}

bool SliderReset::eventFilter(QObject* watched, QEvent* event) {
    if (watched != control_) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        // The press of a second click carries the double-click flag; a third click does not.
        auto* mouse = static_cast<QMouseEvent*>(event);
        swallowing_ = false;
        if (!(mouse->flags() & Qt::MouseEventCreatedDoubleClick) || mouse->button() != Qt::LeftButton ||
            !(mouse->buttons() & Qt::LeftButton))
            return false;
        if (!Reset()) return false;
        // Handled: the slider must not also jump to the pressed place or drag from it.
        swallowing_ = true;
        mouse->accept();
        return true;
    }
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        if (!swallowing_) return false;
        event->accept();
        return true;
    case QEvent::MouseButtonRelease:
        if (!swallowing_) return false;
        swallowing_ = false;
        event->accept();
        return true;
    default:
        return false;
    }
}

}  // namespace halvora::app
