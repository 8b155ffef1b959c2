#pragma once
// The application's one look, for QML: the named brushes, the colour dictionary, the icon set and
// the style resolver, every colour already mapped for night vision. QML views ask for looks by
// class names (Theme.style("Button", ["accent"], ["pointerover"])) instead of setting colours.
#include <QColor>
#include <QFont>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace halvora::app {

class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool night READ Night CONSTANT)
    Q_PROPERTY(QColor appBg READ AppBg CONSTANT)
    Q_PROPERTY(QColor panelBg READ PanelBg CONSTANT)
    Q_PROPERTY(QColor panelBorder READ PanelBorder CONSTANT)
    Q_PROPERTY(QColor textPrimary READ TextPrimary CONSTANT)
    Q_PROPERTY(QColor textMuted READ TextMuted CONSTANT)
    Q_PROPERTY(QColor accent READ Accent CONSTANT)
    Q_PROPERTY(QColor accentHover READ AccentHover CONSTANT)
    Q_PROPERTY(QColor good READ Good CONSTANT)
    Q_PROPERTY(QColor warn READ Warn CONSTANT)
    Q_PROPERTY(QColor bad READ Bad CONSTANT)
    Q_PROPERTY(QColor info READ Info CONSTANT)
    Q_PROPERTY(QColor transparent READ Transparent CONSTANT)
    Q_PROPERTY(double fontSize READ FontSize CONSTANT)
    Q_PROPERTY(QString fontFamily READ FontFamily CONSTANT)
    Q_PROPERTY(QString logo READ Logo CONSTANT)
    Q_PROPERTY(double logoAspect READ LogoAspect CONSTANT)
    Q_PROPERTY(QString appIcon READ AppIcon CONSTANT)
    Q_PROPERTY(bool debugBuild READ DebugBuild CONSTANT)
    Q_PROPERTY(QStringList iconKeys READ IconKeys CONSTANT)
    Q_PROPERTY(bool galleryOnStart READ GalleryOnStart CONSTANT)

public:
    explicit Theme(QObject* parent = nullptr) : QObject(parent) {}

    bool Night() const;
    QColor AppBg() const { return Named("AppBgBrush"); }
    QColor PanelBg() const { return Named("PanelBgBrush"); }
    QColor PanelBorder() const { return Named("PanelBorderBrush"); }
    QColor TextPrimary() const { return Named("TextPrimaryBrush"); }
    QColor TextMuted() const { return Named("TextMutedBrush"); }
    QColor Accent() const { return Named("AccentBrush"); }
    QColor AccentHover() const { return Named("AccentHoverBrush"); }
    QColor Good() const { return Named("GoodBrush"); }
    QColor Warn() const { return Named("WarnBrush"); }
    QColor Bad() const { return Named("BadBrush"); }
    QColor Info() const { return Named("InfoBrush"); }
    QColor Transparent() const { return QColor::fromRgba(0x00FFFFFF); }
    double FontSize() const { return 13; }
    QString FontFamily() const { return Family(); }
    static QString Family();
    // The first installed of a comma-separated list of font families ("Consolas,Menlo,monospace");
    // "monospace" stands for the system's fixed-pitch font. The general font when none is.
    Q_INVOKABLE static QString firstInstalledFamily(const QString& families);
    // The logo picture (painted by LogoBrush) and its width-to-height ratio.
    static QString Logo() { return QStringLiteral("qrc:/assets/logo.svg"); }
    static double LogoAspect() { return 480.0 / 270.0; }
    // The application's square icon, as the windows show it.
    static QString AppIcon() { return QStringLiteral("qrc:/assets/orvella.svg"); }

    // The eleven named brushes of the theme by key ("AppBgBrush"...), mapped.
    static QColor Named(const QString& key);
    static QStringList NamedKeys();
    // Any colour value the rules use: a named brush, a colour-dictionary key, "Transparent" or
    // "#RRGGBB"/"#AARRGGBB"; grey (#808080, mapped) for anything unknown.
    Q_INVOKABLE static QColor colour(const QString& key);
    // SVG path data of an icon of the set ("IconFolder" ... "FillIconStop"); empty when unknown.
    Q_INVOKABLE static QString icon(const QString& key);
    // Whether a control's font was given a size of its own (a pixel or a point size), rather
    // than inheriting one from the window or the controls around it.
    Q_INVOKABLE static bool hasOwnSize(const QFont& font);
    // A styled text's font with the rules' weight, letter spacing and underline, at the pixel or
    // point size `sized` holds (a size a control was given, which wins over the rules').
    Q_INVOKABLE static QFont textFont(const QFont& sized, int weight, double letterSpacing, bool underline);
    static QStringList IconKeys();
    // Resolved look of a control (or of a button's painted box with part = true). `ancestors` lists
    // the enclosing controls, outermost first, each as {kind, classes, states}, so that rules such
    // as "Button.colhead:pointerover TextBlock" can match. Colour values come back as colours, the
    // rest as the rules write them.
    Q_INVOKABLE static QVariantMap style(const QString& kind, const QStringList& classes = {},
                                         const QStringList& states = {}, bool part = false,
                                         const QVariantList& ancestors = {});
    // Whether this is a debug build: the control gallery is then on the application menu.
    static bool DebugBuild();
    // "--gallery" on the command line opens the control gallery with the main window.
    static bool GalleryOnStart();
};

}  // namespace halvora::app
