#pragma once
// The look of one styled control, for QML: a control declares a StyleLook with its kind, classes
// and states; the look finds the looks of the controls around it (its ancestors in the item tree),
// resolves the theme's rules for that whole path and offers the result as typed values. Text
// properties (colour, size, weight, underline, figures) are inherited from the enclosing control
// where no rule of the element's own sets them, so text inside a button takes the button's text
// colour, and an icon takes the colour of the nearest enclosing button. Every colour is mapped
// for night vision.
#include <QColor>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QStringList>
#include <QVariantMap>
#include <QVector4D>
#include <QtQml/qqmlregistration.h>

#include "shell/StyleResolver.h"

class QQuickItem;

namespace halvora::app {

class StyleLook : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // What the control is.
    Q_PROPERTY(QString kind READ Kind WRITE SetKind NOTIFY changed)
    // Lists of names; held as variants so that QML's list<string> binds to them as it is.
    Q_PROPERTY(QVariant classes READ ClassesVariant WRITE SetClassesVariant NOTIFY changed)
    Q_PROPERTY(QVariant states READ StatesVariant WRITE SetStatesVariant NOTIFY changed)
    // True for buttons: the values are those of the painted content part.
    Q_PROPERTY(bool part READ Part WRITE SetPart NOTIFY changed)
    // The enclosing control's look; found in the item tree unless set (popups live outside it).
    Q_PROPERTY(halvora::app::StyleLook* enclosing READ Enclosing WRITE SetEnclosing NOTIFY changed)
    // The resolved rule values as the rules write them (for diagnostics).
    Q_PROPERTY(QVariantMap values READ Values NOTIFY changed)

    Q_PROPERTY(QColor background READ Background NOTIFY changed)
    Q_PROPERTY(QColor borderColour READ BorderColour NOTIFY changed)
    Q_PROPERTY(QColor foreground READ Foreground NOTIFY changed)
    Q_PROPERTY(QColor stroke READ Stroke NOTIFY changed)
    Q_PROPERTY(QColor fill READ Fill NOTIFY changed)
    Q_PROPERTY(QColor rowBackground READ RowBackground NOTIFY changed)
    Q_PROPERTY(QColor gridLines READ GridLines NOTIFY changed)
    // Left, top, right, bottom (x, y, z, w); radii top-left, top-right, bottom-right, bottom-left.
    Q_PROPERTY(QVector4D borderThickness READ BorderThickness NOTIFY changed)
    Q_PROPERTY(QVector4D cornerRadius READ CornerRadius NOTIFY changed)
    Q_PROPERTY(QVector4D padding READ Padding NOTIFY changed)
    // Whether a rule sets the spacing; otherwise the control's own padding applies.
    Q_PROPERTY(bool hasPadding READ HasPadding NOTIFY changed)
    Q_PROPERTY(QVector4D margin READ Margin NOTIFY changed)
    Q_PROPERTY(double fontSize READ FontSize NOTIFY changed)
    Q_PROPERTY(int fontWeight READ FontWeight NOTIFY changed)
    Q_PROPERTY(double letterSpacing READ LetterSpacing NOTIFY changed)
    Q_PROPERTY(bool underline READ Underline NOTIFY changed)
    Q_PROPERTY(bool tabularFigures READ TabularFigures NOTIFY changed)
    Q_PROPERTY(double opacity READ Opacity NOTIFY changed)
    Q_PROPERTY(bool visible READ Visible NOTIFY changed)
    Q_PROPERTY(bool hitTestVisible READ HitTestVisible NOTIFY changed)
    // Sizes; -1 where no rule sets them.
    Q_PROPERTY(double width READ Width NOTIFY changed)
    Q_PROPERTY(double height READ Height NOTIFY changed)
    Q_PROPERTY(double minWidth READ MinWidth NOTIFY changed)
    Q_PROPERTY(double minHeight READ MinHeight NOTIFY changed)
    Q_PROPERTY(double maxWidth READ MaxWidth NOTIFY changed)
    Q_PROPERTY(double maxHeight READ MaxHeight NOTIFY changed)
    Q_PROPERTY(double rowHeight READ RowHeight NOTIFY changed)
    Q_PROPERTY(double columnHeaderHeight READ ColumnHeaderHeight NOTIFY changed)
    Q_PROPERTY(double strokeThickness READ StrokeThickness NOTIFY changed)
    // "Left", "Center", "Right", "Stretch" or empty.
    Q_PROPERTY(QString horizontalAlignment READ HorizontalAlignment NOTIFY changed)
    Q_PROPERTY(QString horizontalContentAlignment READ HorizontalContentAlignment NOTIFY changed)
    Q_PROPERTY(QString verticalContentAlignment READ VerticalContentAlignment NOTIFY changed)
    Q_PROPERTY(double translateY READ TranslateY NOTIFY changed)
    // Box shadow text: offset x, offset y, blur, spread, colour; empty for none.
    Q_PROPERTY(QString boxShadow READ BoxShadow NOTIFY changed)
    // Duration of the colour (and lift) transitions; 0 switches at once.
    Q_PROPERTY(int transitionMs READ TransitionMs NOTIFY changed)
    Q_PROPERTY(bool handCursor READ HandCursor NOTIFY changed)
    // The endless opacity pulse of `working` text.
    Q_PROPERTY(bool working READ Working NOTIFY changed)
    // Whether a matching rule speaks of the disabled state; where none does, the control shows
    // the standard theme's dimmed look while disabled.
    Q_PROPERTY(bool disabledRuled READ DisabledRuled NOTIFY changed)

public:
    explicit StyleLook(QObject* parent = nullptr);
    ~StyleLook() override;

    QString Kind() const { return kind_; }
    void SetKind(const QString& kind);
    QStringList Classes() const { return classes_; }
    void SetClasses(const QStringList& classes);
    QStringList States() const { return states_; }
    void SetStates(const QStringList& states);
    QVariant ClassesVariant() const { return classes_; }
    void SetClassesVariant(const QVariant& v) { SetClasses(v.toStringList()); }
    QVariant StatesVariant() const { return states_; }
    void SetStatesVariant(const QVariant& v) { SetStates(v.toStringList()); }
    bool Part() const { return part_; }
    void SetPart(bool part);
    StyleLook* Enclosing() const { return enclosing_; }
    void SetEnclosing(StyleLook* look);

    QVariantMap Values() const;
    QColor Background() const { return ColourOf("Background"); }
    QColor BorderColour() const { return ColourOf("BorderBrush"); }
    QColor Foreground() const;
    QColor Stroke() const { return ColourOf("Stroke"); }
    QColor Fill() const { return ColourOf("Fill"); }
    QColor RowBackground() const { return ColourOf("RowBackground"); }
    QColor GridLines() const { return ColourOf("HorizontalGridLinesBrush"); }
    QVector4D BorderThickness() const { return SidesOf("BorderThickness"); }
    QVector4D CornerRadius() const { return SidesOf("CornerRadius"); }
    QVector4D Padding() const { return SidesOf("Padding"); }
    bool HasPadding() const { return values_.count("Padding") > 0; }
    QVector4D Margin() const { return SidesOf("Margin"); }
    double FontSize() const;
    int FontWeight() const;
    double LetterSpacing() const { return NumberOf("LetterSpacing", 0); }
    bool Underline() const;
    bool TabularFigures() const;
    double Opacity() const { return NumberOf("Opacity", 1); }
    bool Visible() const { return TextOf("IsVisible") != "false"; }
    bool HitTestVisible() const { return TextOf("IsHitTestVisible") != "false"; }
    double Width() const { return NumberOf("Width", -1); }
    double Height() const { return NumberOf("Height", -1); }
    double MinWidth() const { return NumberOf("MinWidth", -1); }
    double MinHeight() const { return NumberOf("MinHeight", -1); }
    double MaxWidth() const { return NumberOf("MaxWidth", -1); }
    double MaxHeight() const { return NumberOf("MaxHeight", -1); }
    double RowHeight() const { return NumberOf("RowHeight", -1); }
    double ColumnHeaderHeight() const { return NumberOf("ColumnHeaderHeight", -1); }
    double StrokeThickness() const { return NumberOf("StrokeThickness", 0); }
    QString HorizontalAlignment() const { return QString::fromStdString(TextOf("HorizontalAlignment")); }
    QString HorizontalContentAlignment() const { return QString::fromStdString(TextOf("HorizontalContentAlignment")); }
    QString VerticalContentAlignment() const { return QString::fromStdString(TextOf("VerticalContentAlignment")); }
    double TranslateY() const;
    QString BoxShadow() const { return QString::fromStdString(TextOf("BoxShadow")); }
    int TransitionMs() const;
    bool HandCursor() const { return TextOf("Cursor") == "Hand"; }
    bool Working() const { return TextOf("Animation") == "working"; }
    bool DisabledRuled() const { return disabledRuled_; }

    // One element of a resolver path.
    static StyleNode NodeOf(const QString& kind, const QStringList& classes, const QStringList& states);
    // The element's path for the resolver: the enclosing looks' nodes, outermost first, then its own.
    std::vector<StyleNode> Path() const;

    // The opacity of `working` text at fraction t (0..1) of its 1400 ms cycle: eased with
    // (1 − cos πt) / 2, then linear between the key frames 1, 0.4, 1.
    Q_INVOKABLE static double workingOpacity(double t);
    static constexpr int WorkingCycleMs = 1400;

    void classBegin() override {}
    void componentComplete() override;

signals:
    void changed();

private:
    void Attach();
    void Detach();
    void Recompute();
    std::string TextOf(const char* name) const;
    QColor ColourOf(const char* name) const;
    QVector4D SidesOf(const char* name) const;
    double NumberOf(const char* name, double fallback) const;
    // Inherited text properties: the own value, else the enclosing control's, else the window's.
    std::string InheritedOf(const char* name) const;
    const StyleLook* EnclosingButton() const;

    QString kind_;
    QStringList classes_;
    QStringList states_;
    bool part_ = false;
    bool complete_ = false;
    bool explicitEnclosing_ = false;
    QPointer<StyleLook> enclosing_;
    QMetaObject::Connection enclosingChanged_;
    std::vector<QMetaObject::Connection> parentWatch_;
    StyleValues values_;
    StyleValues inherited_;
    bool disabledRuled_ = false;
};

}  // namespace halvora::app
