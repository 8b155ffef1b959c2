#pragma once
// Double-click a slider to put it back to its default. A slider opts in by naming the view-model
// property it edits:
//
//     Slider { value: vm.Gain; onMoved: vm.Gain = value; SliderReset.property: "Gain" }
//
// (QML wants attached property names in lower case.) The default comes from the slider's view
// model through IDefaultValues: SliderReset.source when set, else the nearest "vm" property up the
// item tree (the view's data context). Sliders without a tooltip get "Double-click to go back to
// the default".
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace halvora::app {

class IDefaultValues;

class SliderReset : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("SliderReset is used as an attached property.")
    QML_ATTACHED(halvora::app::SliderReset)
    Q_PROPERTY(QString property READ Property WRITE SetPropertyName NOTIFY PropertyChanged)
    Q_PROPERTY(QObject* source READ Source WRITE SetSource NOTIFY SourceChanged)

public:
    static constexpr const char* ToolTipText = "Double-click to go back to the default";

    explicit SliderReset(QObject* control);
    static SliderReset* qmlAttachedProperties(QObject* control);

    // Attaches the property name to a control (as the QML attached property does).
    static void SetProperty(QObject* control, const QString& name);

    QString Property() const { return property_; }
    void SetPropertyName(const QString& name);
    QObject* Source() const { return source_; }
    void SetSource(QObject* source);

signals:
    void PropertyChanged();
    void SourceChanged();

private slots:
    void ShowToolTip();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnPropertyChanged();
    void GiveToolTip();
    IDefaultValues* DataContext() const;
    // Sets the slider to its default; false when there is none (the press then goes on to the slider).
    bool Reset();

    QObject* control_;
    QString property_;
    QPointer<QObject> source_;
    bool swallowing_ = false;  // eating the rest of a double click that reset the slider
};

}  // namespace halvora::app
