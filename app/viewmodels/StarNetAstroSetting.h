/*
 * Gives QML two kinds of objects to bind to: a row for one StarNetAstro tool, and a set that holds
 * two such rows beside RC-Astro, GraXpert and the routing choices. QML reads the properties,
 * starts work through the invokable methods and learns of results through the notify signals,
 * while C++ callers can wait on the Async forms of the same work. The rows and the set write to
 * one AppSettings that they refer to but do not own. A row says "Looking…" until its first
 * refresh, which the constructors do not start.
 */
#pragma once
// The settings window's rows for the outside programs: where each was found, what it says about
// itself, the user's chosen location, and (StarNet2, DeepSNR) acceptance of the tool's own licence.
// Every probe runs on a worker, is caught and timed out: a program that fails or hangs ends in a
// note saying so, never in a note that waits for ever.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <QString>
#include <QtQml/qqmlregistration.h>

#include "base/AppSettings.h"
#include "engine/edit/tools/StarNetAstro.h"
#include "shell/ObservableObject.h"
#include "shell/Async.h"

namespace halvora::app {

// Web addresses the notes name.
struct OutsideToolSites {
    // Each address ends in a slash, and the caller of Site decides whether it is kept.
    static constexpr const char* RcAstro = "https://www.rc-astro.com/";
    static constexpr const char* GraXpert = "https://www.graxpert.com/";
    static constexpr const char* StarNetAstro = "https://www.starnetastro.com/";
};

// How long a probe waits for its program beyond the query's own limit; tests shorten it.
class ProbeLimit {
public:
    // The limit that was set if it is 0 or more, else the query's own plus a margin.
    static std::chrono::milliseconds Get();
    // Holds for the whole process, so a test that shortens it has to undo that; a negative value
    // brings the computed limit back.
    static void Set(std::chrono::milliseconds limit);
};

// One class serves both tools: the tool object says which program it is, and the two path
// functions say which field of AppSettings holds its location.
class StarNetAstroSetting : public ObservableObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The main view model makes the tool settings.")
    Q_PROPERTY(QString Text READ Text NOTIFY TextChanged)
    Q_PROPERTY(QString Note READ Note NOTIFY NoteChanged)
    Q_PROPERTY(bool IsCustom READ IsCustom NOTIFY IsCustomChanged)
    Q_PROPERTY(bool NeedsAcceptance READ NeedsAcceptance NOTIFY NeedsAcceptanceChanged)
    Q_PROPERTY(QString Heading READ Heading CONSTANT)
    Q_PROPERTY(QString Name READ Name CONSTANT)

public:
    using ReadPath = std::function<std::string(const AppSettings&)>;
    using WritePath = std::function<void(AppSettings&, const std::string&)>;

    // Loads the saved path and accepted fingerprint into the tool, which keeps them for everyone
    // who uses it. Both references must outlive the row.
    StarNetAstroSetting(const engine::edit::StarNetAstro& tool, AppSettings& settings, ReadPath read, WritePath write,
                        QObject* parent = nullptr);

    QString Text() const { return text_; }
    QString Note() const { return note_; }
    bool IsCustom() const { return isCustom_; }
    bool NeedsAcceptance() const { return needsAcceptance_; }
    // Read by QML as a constant, so it relies on the tool's name and purpose staying as they are.
    QString Heading() const;
    QString Name() const { return QString::fromStdString(tool_.Name); }
    // A method and not a property, as the licence is looked up anew at each call; the program may
    // have moved since.
    Q_INVOKABLE QString LicenceText() const;
    const engine::edit::StarNetAstro& Tool() const { return tool_; }

    // Settles the path and the need for acceptance before its first wait; the note follows when
    // the program answers or the limit runs out.
    Async RefreshAsync();
    // nullopt and empty text both clear the choice.
    Async SetPathAsync(std::optional<QString> path);
    Async AcceptAsync();
    // The invokable forms drop the Async they start, so a caller sees the outcome through the
    // properties alone.
    Q_INVOKABLE void Refresh() { RefreshAsync(); }
    Q_INVOKABLE void ChoosePath(const QUrl& file);
    Q_INVOKABLE void ResetPath() { SetPathAsync(std::nullopt); }
    Q_INVOKABLE void Accept() { AcceptAsync(); }

signals:
    void TextChanged();
    void NoteChanged();
    void IsCustomChanged();
    void NeedsAcceptanceChanged();

private:
    using Self = StarNetAstroSetting;
    // Note is qualified because the Note() getter of this class hides the base's template of that
    // name.
    void SetText(const QString& v) { SetProperty(text_, v, ObservableObject::Note<Self>{"Text", &Self::TextChanged}); }
    void SetNote(const QString& v) { SetProperty(note_, v, ObservableObject::Note<Self>{"Note", &Self::NoteChanged}); }

    // Const, yet its chosen path and accepted fingerprint are set through it: that state lives in
    // the tool, not in the row.
    const engine::edit::StarNetAstro& tool_;
    AppSettings& settings_;
    ReadPath read_;
    WritePath write_;
    QString text_ = QStringLiteral("Looking…"), note_;
    // needsAcceptance_ is what the tool said at the last refresh, so a change made to the tool
    // elsewhere shows after the next one.
    bool isCustom_ = false, needsAcceptance_ = false;
};

// RC-Astro's and GraXpert's rows, and the two StarNet2/DeepSNR rows.
class OutsideToolSettings : public ObservableObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The main view model makes the tool settings.")
    Q_PROPERTY(QString RcAstroText READ RcAstroText NOTIFY RcAstroTextChanged)
    Q_PROPERTY(QString RcAstroNote READ RcAstroNote NOTIFY RcAstroNoteChanged)
    Q_PROPERTY(bool RcAstroIsCustom READ RcAstroIsCustom NOTIFY RcAstroIsCustomChanged)
    Q_PROPERTY(QString GraXpertText READ GraXpertText NOTIFY GraXpertTextChanged)
    Q_PROPERTY(QString GraXpertNote READ GraXpertNote NOTIFY GraXpertNoteChanged)
    Q_PROPERTY(bool GraXpertIsCustom READ GraXpertIsCustom NOTIFY GraXpertIsCustomChanged)
    Q_PROPERTY(halvora::app::StarNetAstroSetting* StarNetSetting READ StarNetSetting CONSTANT)
    Q_PROPERTY(halvora::app::StarNetAstroSetting* DeepSnrSetting READ DeepSnrSetting CONSTANT)
    Q_PROPERTY(int StarRemovalIndex READ StarRemovalIndex WRITE SetStarRemovalIndex NOTIFY StarRemovalIndexChanged)
    Q_PROPERTY(int NoiseReductionIndex READ NoiseReductionIndex WRITE SetNoiseReductionIndex NOTIFY NoiseReductionIndexChanged)

public:
    // Applies the saved locations and routing choices to the engine at once, so they hold even if
    // the settings window is never opened.
    explicit OutsideToolSettings(AppSettings& settings, QObject* parent = nullptr);

    QString RcAstroText() const { return rcAstroText_; }
    QString RcAstroNote() const { return rcAstroNote_; }
    bool RcAstroIsCustom() const { return rcAstroIsCustom_; }
    QString GraXpertText() const { return graXpertText_; }
    QString GraXpertNote() const { return graXpertNote_; }
    bool GraXpertIsCustom() const { return graXpertIsCustom_; }
    // Points to a member: it is valid as long as this object is, and the caller must not delete
    // it.
    StarNetAstroSetting* StarNetSetting() { return &starNet_; }
    StarNetAstroSetting* DeepSnrSetting() { return &deepSnr_; }
    // A tag naming a tool: "DeepSnr" is DeepSNR, anything else StarNet2.
    Q_INVOKABLE halvora::app::StarNetAstroSetting* SettingOf(const QString& tag);
    // Not stored here: both indexes are read from ToolRouting, where the engine finds them too.
    int StarRemovalIndex() const;
    void SetStarRemovalIndex(int value);
    int NoiseReductionIndex() const;
    void SetNoiseReductionIndex(int value);
    // The word saved for a choice: 1 is "rcastro", 2 is "starnetastro", anything else "auto".
    static QString TextOf(int choice);

    Async RefreshRcAstroAsync();
    Async RefreshGraXpertAsync();
    // Unlike the GraXpert form, this refreshes the routing before the row.
    Async SetRcAstroPathAsync(std::optional<QString> path);
    Async SetGraXpertPathAsync(std::optional<QString> path);
    // The four probes, as the settings window opens.
    Q_INVOKABLE void RefreshAll();
    Q_INVOKABLE void ChooseRcAstro(const QUrl& file);
    Q_INVOKABLE void ResetRcAstro() { SetRcAstroPathAsync(std::nullopt); }
    Q_INVOKABLE void ChooseGraXpert(const QUrl& file);
    Q_INVOKABLE void ResetGraXpert() { SetGraXpertPathAsync(std::nullopt); }

signals:
    void RcAstroTextChanged();
    void RcAstroNoteChanged();
    void RcAstroIsCustomChanged();
    void GraXpertTextChanged();
    void GraXpertNoteChanged();
    void GraXpertIsCustomChanged();
    void StarRemovalIndexChanged();
    void NoiseReductionIndexChanged();

private:
    using Self = OutsideToolSettings;
    // Unqualified here, as this class has no Note getter of its own to hide the template.
    void SetRcAstroText(const QString& v) { SetProperty(rcAstroText_, v, Note<Self>{"RcAstroText", &Self::RcAstroTextChanged}); }
    void SetRcAstroNote(const QString& v) { SetProperty(rcAstroNote_, v, Note<Self>{"RcAstroNote", &Self::RcAstroNoteChanged}); }
    void SetGraXpertText(const QString& v) { SetProperty(graXpertText_, v, Note<Self>{"GraXpertText", &Self::GraXpertTextChanged}); }
    void SetGraXpertNote(const QString& v) { SetProperty(graXpertNote_, v, Note<Self>{"GraXpertNote", &Self::GraXpertNoteChanged}); }

    AppSettings& settings_;
    QString rcAstroText_ = QStringLiteral("Looking…"), rcAstroNote_;
    QString graXpertText_ = QStringLiteral("Looking…"), graXpertNote_;
    bool rcAstroIsCustom_ = false, graXpertIsCustom_ = false;
    // Members that also have this object as parent. They are destroyed before the QObject base and
    // leave its child list, so nothing is deleted twice; the parent also keeps QML from taking
    // ownership of a row that SettingOf returns.
    StarNetAstroSetting starNet_, deepSnr_;
};

}  // namespace halvora::app
