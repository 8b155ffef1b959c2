/*
 * Declares an observable object that stores seven amounts and four switches, and derives from the
 * switches which controls show and how they are labelled. The derived getters are computed on each
 * read and have no storage, so a QML binding learns of a change through the notify signals that
 * the setters name as dependents. Giving a derived getter a new input therefore means adding its
 * signal to that input's setter. ToOptions reads the state out, Load writes it back, and Changed
 * tells the owner of edits in between.
 */
#pragma once
// The noise-reduction settings behind one panel: the switches and sliders the user sees, turned
// into the engine's DenoiseOptions. The editor owns one; the workflow window keeps its own for a
// workflow's noise steps and shows it in the same panel. Lives on the UI thread.
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include "engine/edit/ToolOptions.h"
#include "shell/DefaultValues.h"
#include "shell/ObservableObject.h"

namespace halvora::app {

// QML can use an instance handed to it but cannot create one. Q_INTERFACES lets qobject_cast find
// IDefaultValues on a plain QObject pointer. Properties without WRITE are derived from the
// switches.
class DenoiseSettings : public ObservableObject, public IDefaultValues {
    Q_OBJECT
    Q_INTERFACES(halvora::app::IDefaultValues)
    QML_ELEMENT
    QML_UNCREATABLE("Noise settings belong to an editor or a workflow.")
    Q_PROPERTY(double Strength READ Strength WRITE SetStrength NOTIFY StrengthChanged)
    Q_PROPERTY(double Iterations READ Iterations WRITE SetIterations NOTIFY IterationsChanged)
    Q_PROPERTY(double HfIntensity READ HfIntensity WRITE SetHfIntensity NOTIFY HfIntensityChanged)
    Q_PROPERTY(double HfColor READ HfColor WRITE SetHfColor NOTIFY HfColorChanged)
    Q_PROPERTY(double LfIntensity READ LfIntensity WRITE SetLfIntensity NOTIFY LfIntensityChanged)
    Q_PROPERTY(double LfColor READ LfColor WRITE SetLfColor NOTIFY LfColorChanged)
    Q_PROPERTY(double Scale READ Scale WRITE SetScale NOTIFY ScaleChanged)
    Q_PROPERTY(bool Full READ Full WRITE SetFull NOTIFY FullChanged)
    Q_PROPERTY(bool IsColour READ IsColour WRITE SetIsColour NOTIFY IsColourChanged)
    Q_PROPERTY(bool SeparateColor READ SeparateColor WRITE SetSeparateColor NOTIFY SeparateColorChanged)
    Q_PROPERTY(bool SeparateFrequency READ SeparateFrequency WRITE SetSeparateFrequency NOTIFY SeparateFrequencyChanged)
    Q_PROPERTY(bool Color READ Color NOTIFY ColorChanged)
    Q_PROPERTY(bool ShowColorSeparation READ ShowColorSeparation NOTIFY ShowColorSeparationChanged)
    Q_PROPERTY(bool ShowStrength READ ShowStrength NOTIFY ShowStrengthChanged)
    Q_PROPERTY(bool ShowHfIntensity READ ShowHfIntensity NOTIFY ShowHfIntensityChanged)
    Q_PROPERTY(bool ShowHfColor READ ShowHfColor NOTIFY ShowHfColorChanged)
    Q_PROPERTY(bool ShowLfIntensity READ ShowLfIntensity NOTIFY ShowLfIntensityChanged)
    Q_PROPERTY(bool ShowLfColor READ ShowLfColor NOTIFY ShowLfColorChanged)
    Q_PROPERTY(bool ShowScale READ ShowScale NOTIFY ShowScaleChanged)
    Q_PROPERTY(QString HfIntensityLabel READ HfIntensityLabel NOTIFY HfIntensityLabelChanged)
    Q_PROPERTY(QString HfColorLabel READ HfColorLabel NOTIFY HfColorLabelChanged)
    Q_PROPERTY(QString LfIntensityLabel READ LfIntensityLabel NOTIFY LfIntensityLabelChanged)

public:
    explicit DenoiseSettings(QObject* parent = nullptr);

    // The values DefaultOf gives; the owner may replace them.
    engine::edit::DenoiseOptions Defaults;

    double Strength() const { return strength_; }
    double Iterations() const { return iterations_; }
    double HfIntensity() const { return hfIntensity_; }
    double HfColor() const { return hfColor_; }
    double LfIntensity() const { return lfIntensity_; }
    double LfColor() const { return lfColor_; }
    double Scale() const { return scale_; }
    bool Full() const { return full_; }
    bool IsColour() const { return isColour_; }
    bool SeparateColor() const { return separateColor_; }
    bool SeparateFrequency() const { return separateFrequency_; }
    void SetStrength(double v);
    void SetIterations(double v);
    void SetHfIntensity(double v);
    void SetHfColor(double v);
    void SetLfIntensity(double v);
    void SetLfColor(double v);
    void SetScale(double v);
    void SetFull(bool v);
    void SetIsColour(bool v);
    void SetSeparateColor(bool v);
    void SetSeparateFrequency(bool v);

    // True when color separation is really in force: the switch alone is not enough, as the full
    // set of controls and a colour picture are needed too. The other getters and ToOptions build
    // on this rather than on separateColor_.
    bool Color() const { return full_ && isColour_ && separateColor_; }
    bool ShowColorSeparation() const { return full_ && isColour_; }
    // The exact opposite of ShowHfIntensity, so the panel shows either the single strength or the
    // separate amounts, never both and never neither.
    bool ShowStrength() const { return !Color() && !(full_ && separateFrequency_); }
    // Either separation brings this slider up; with color alone it serves as the one intensity,
    // and HfIntensityLabel changes its text to suit.
    bool ShowHfIntensity() const { return Color() || (full_ && separateFrequency_); }
    bool ShowHfColor() const { return Color(); }
    bool ShowLfIntensity() const { return full_ && separateFrequency_; }
    // Needs both separations. With color alone, HfColor is the one color amount; with frequency
    // alone there is no color amount.
    bool ShowLfColor() const { return Color() && full_ && separateFrequency_; }
    bool ShowScale() const { return full_ && separateFrequency_; }
    QString HfIntensityLabel() const;
    QString HfColorLabel() const;
    QString LfIntensityLabel() const;

    // Looks up an amount by its property name in Defaults, so values the owner has put there are
    // used at once.
    std::optional<double> DefaultOf(const QString& name) const override;
    Q_INVOKABLE QVariant defaultOf(const QString& name) const;
    engine::edit::DenoiseOptions ToOptions() const;
    // Takes the options' values without raising Changed and without seeding.
    void Load(const engine::edit::DenoiseOptions& options);
    // The four separate amounts start at the present strength (when one separation is turned on).
    void Seed();
    // Takes no arguments and emits Changed unless loading_ is set. Declaring it hides the base
    // class's overloads of the same name, and the using line brings them back.
    void Raise();
    using ObservableObject::Raise;

signals:
    // A noise setting changed (not while loading or seeding).
    void Changed();
    // The per-property signals serve bindings. loading_ does not hold them back, since it is read
    // only in Seed and Raise, so a panel can follow a Load that sends no Changed.
    void StrengthChanged();
    void IterationsChanged();
    void HfIntensityChanged();
    void HfColorChanged();
    void LfIntensityChanged();
    void LfColorChanged();
    void ScaleChanged();
    void FullChanged();
    void IsColourChanged();
    void SeparateColorChanged();
    void SeparateFrequencyChanged();
    // From here on the signals belong to derived values. No setter of their own exists; the four
    // switch setters list them as dependents.
    void ColorChanged();
    void ShowColorSeparationChanged();
    void ShowStrengthChanged();
    void ShowHfIntensityChanged();
    void ShowHfColorChanged();
    void ShowLfIntensityChanged();
    void ShowLfColorChanged();
    void ShowScaleChanged();
    void HfIntensityLabelChanged();
    void HfColorLabelChanged();
    void LfIntensityLabelChanged();

private:
    // Shared by the seven amount setters; the two separation switches have their own handlers
    // because they may seed first.
    void OnAmountChanged() { Raise(); }
    void OnSeparateColorChanged();
    void OnSeparateFrequencyChanged();

    // The amounts and separation switches start at the same values the constructor puts in
    // Defaults; keep the two in step.
    double strength_ = 0.4;
    double iterations_ = 1;
    double hfIntensity_ = 0.35;
    double hfColor_ = 0.55;
    double lfIntensity_ = 0.15;
    double lfColor_ = 0.5;
    double scale_ = 30;
    // Set for the length of Load or Seed by a scope guard, and false at all other times.
    bool loading_ = false;
    // Not part of DenoiseOptions as Load reads them: full_ and isColour_ describe the setting the
    // panel is used in, and they gate the two separation switches below without changing them.
    bool full_ = true;
    bool isColour_ = true;
    bool separateColor_ = true;
    bool separateFrequency_ = true;
};

}  // namespace halvora::app
