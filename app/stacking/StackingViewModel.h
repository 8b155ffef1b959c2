#pragma once
// Stacking as the main window offers it: the stacking session with its stores (stacks, master
// library, per-night masters of the scan store's database), the dialog's switches kept in the
// settings, the stack dialog itself and its frame set, the run, the build-up with its close-ups,
// and the dialog's calibration masters: the four choice lists, the searches near the lights and
// in a picked folder, and the nights' rows with their masters. It reads the rows and the selection
// through ScreeningSource and asks the rest of the window through StackingWindow.
// Everything here lives on the UI thread; the searches, the run and the renders work on workers.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QFuture>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include "engine/stacking/BuildUpDisplay.h"
#include "shell/Async.h"
#include "shell/ObservableObject.h"
#include "app/stacking/StackDialogState.h"

namespace halvora::engine::solve {
class PlateSolution;
}

namespace halvora::app {

class Command;
class MasterLibrary;
class NightMastersRow;
class NightMastersStore;
class ScreeningSource;
class StackDialogViewModel;
class StackStore;
class StackingWindow;
struct ColourPicture;
struct LightProfile;
struct MasterMatch;
struct StackAlignment;
struct StackEntry;
struct StackFactsText;
struct StackListItem;
struct StackTabState;
struct SessionGroup;
struct StackingSession;
struct StoredStackState;
enum class MasterKind : int32_t;

class StackingViewModel : public ObservableObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The main view model makes it.")
    Q_MOC_INCLUDE("app/stacking/StackDialogViewModel.h")
    Q_MOC_INCLUDE("shell/Command.h")
    Q_PROPERTY(bool StackUseGpu READ StackUseGpu WRITE SetStackUseGpu NOTIFY StackUseGpuChanged)
    Q_PROPERTY(bool StackBuildUp READ StackBuildUp WRITE SetStackBuildUp NOTIFY StackBuildUpChanged)
    Q_PROPERTY(halvora::app::StackDialogViewModel* StackDialog READ StackDialog CONSTANT)
    // The stack tabs and the stack on screen as the window names it (StackingTabs.cpp,
    // StackingShownStack.cpp).
    Q_PROPERTY(QStringList StackSetNames READ StackSetNames CONSTANT)
    Q_PROPERTY(bool CanBlinkStacks READ CanBlinkStacks NOTIFY StackTabsChanged)
    Q_PROPERTY(bool StackDiffShown READ StackDiffShown NOTIFY StackShownChanged)
    Q_PROPERTY(bool ShowingStandaloneStack READ ShowingStandaloneStack NOTIFY StackShownChanged)
    Q_PROPERTY(QString ShownStackBadge READ ShownStackBadge NOTIFY StackTabsChanged)
    Q_PROPERTY(QString ShownStackTag READ ShownStackTag NOTIFY StackTabsChanged)
    Q_PROPERTY(QColor ShownStackAccent READ ShownStackAccent NOTIFY StackTabsChanged)
    Q_PROPERTY(QColor ShownStackSoft READ ShownStackSoft NOTIFY StackTabsChanged)
    Q_PROPERTY(QString ShownStackTitle READ ShownStackTitle NOTIFY StackShownChanged)
    Q_PROPERTY(bool CanReturnToStack READ CanReturnToStack NOTIFY StackShownChanged)
    Q_PROPERTY(QString BackFromStackText READ BackFromStackText NOTIFY StackShownChanged)
    Q_PROPERTY(QString BackFromStackTip READ BackFromStackTip NOTIFY StackShownChanged)
    // Two stacks of the session compared: measured, blinked, split or as a difference
    // (StackingCompare.cpp).
    Q_PROPERTY(int StackBlinkA READ StackBlinkA WRITE SetStackBlinkA NOTIFY StackBlinkChanged)
    Q_PROPERTY(int StackBlinkB READ StackBlinkB WRITE SetStackBlinkB NOTIFY StackBlinkChanged)
    Q_PROPERTY(bool StackBlinking READ StackBlinking NOTIFY StackBlinkChanged)
    Q_PROPERTY(bool CanCompareStacks READ CanCompareStacks NOTIFY StackCompareChanged)
    Q_PROPERTY(QVariant StackSplitPicture READ StackSplitPicture NOTIFY StackSplitChanged)
    Q_PROPERTY(QString StackComparison READ StackComparison NOTIFY StackCompareChanged)
    Q_PROPERTY(bool HasStackComparison READ HasStackComparison NOTIFY StackCompareChanged)
    Q_PROPERTY(bool IsComparingStacks READ IsComparingStacks NOTIFY StackCompareChanged)
    Q_PROPERTY(QImage StackSplitSource READ StackSplitSource NOTIFY StackSplitChanged)
    Q_PROPERTY(QString StackSplitLeft READ StackSplitLeft NOTIFY StackSplitChanged)
    Q_PROPERTY(QString StackSplitRight READ StackSplitRight NOTIFY StackSplitChanged)
    Q_PROPERTY(QColor StackSplitLeftBrush READ StackSplitLeftBrush NOTIFY StackSplitChanged)
    Q_PROPERTY(QColor StackSplitRightBrush READ StackSplitRightBrush NOTIFY StackSplitChanged)
    Q_PROPERTY(double StackSplitPosition READ StackSplitPosition WRITE SetStackSplitPosition NOTIFY StackSplitChanged)
    Q_PROPERTY(bool StackSplitVisible READ StackSplitVisible NOTIFY StackSplitChanged)
    // Shows the session's stack again in the viewer (the one last looked at).
    Q_PROPERTY(halvora::app::Command* ShowStackCommand READ ShowStackCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* CompareStacksCommand READ CompareStacksCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* OpenStackComparisonCommand READ OpenStackComparisonCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* ToggleStackBlinkCommand READ ToggleStackBlinkCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* ToggleStackSplitCommand READ ToggleStackSplitCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* ToggleStackDiffCommand READ ToggleStackDiffCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* SwapStackBlinkCommand READ SwapStackBlinkCommand CONSTANT)
    // The run of a stack and what its build-up offers; a second press while a run goes is refused.
    Q_PROPERTY(halvora::app::Command* RunStackCommand READ RunStackCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* CancelStackCommand READ CancelStackCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* CropToMiddleCommand READ CropToMiddleCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* ShowFrameCommand READ ShowFrameCommand CONSTANT)

public:
    // `screening` gives the rows and the selection; it outlives this view model.
    StackingViewModel(const ScreeningSource& screening, std::unique_ptr<StackingWindow> window, QObject* parent);
    ~StackingViewModel() override;

    StackingSession& Session() { return *session_; }
    const StackingSession& Session() const { return *session_; }
    // The same session, for the window's parts that still keep it.
    std::shared_ptr<StackingSession> SharedSession() const;
    // The stack store, master library and per-night masters of the scan store's database, opened
    // again when it changed; none without a scan store.
    StackStore* Stacks();
    // The folder of the newest stored stack whose file is there, or "" (no store, no stack).
    QString NewestStackFolder();
    MasterLibrary* Library();
    NightMastersStore* NightMasters();

    bool StackUseGpu() const;
    void SetStackUseGpu(bool value);
    bool StackBuildUp() const;
    void SetStackBuildUp(bool value);
    // The dialog's options from the settings, as it opens; never saves the settings.
    void LoadStackDialogOptions();
    // The same, and the keep-stacks box, for the settings window as it opens: its boxes show the
    // saved choices, not the view model's first values.
    Q_INVOKABLE void LoadSavedStackChoices();

    // Made on first read (it reads the settings then).
    StackDialogViewModel* StackDialog();
    // The stored stacks on screen and their comparison: made on first use.
    StoredStackState& StoredState();
    StoredStackState* StoredStateIfMade() const { return stored_.get(); }
    // The picture and sky solution cached for a stored stack key.
    QImage CachedStackPicture(const std::string& key) const;
    std::optional<engine::solve::PlateSolution> CachedStackSolution(const std::string& key) const;
    // Drops the cached pictures, solutions and notes of every set of the session.
    void ForgetStackPictures(const SessionGroup& session);

    // A stack is being made (never before the dialog was made).
    bool IsStacking() const;
    // The dialog was made and holds a stack of the selected session.
    bool HasStack() const;

    // ---- the stack tabs and the stack on screen (StackingTabs.cpp) ----
    bool StackShown() const;
    // The joined nights the stack on screen was made for, else the selected row's session.
    std::shared_ptr<SessionGroup> ShownStackSession() const;
    const std::vector<StackTabState>& StackTabs() const;
    void RefreshStackTabs();
    bool CanBlinkStacks() const;
    QStringList StackNotUsed() const;
    // Puts a stored stack on screen; the caption's part after U+001F lists the frames not used.
    void DisplayStack(const QString& caption, int set, std::shared_ptr<SessionGroup> session, const std::string& key);
    // Back to the frames from the stack.
    void ShowFrame();
    bool IsShownStack(const SessionGroup& session, int set) const;
    void RemoveStack(const std::shared_ptr<SessionGroup>& session, int set);
    // Removes a stacks-menu item's stored stack and its file, and refreshes the rail marks, the
    // tabs and the recent cards; not while a stack runs.
    void RemoveStack(const StackListItem& item);

    // ---- the stack on screen as the window names it (StackingShownStack.cpp) ----
    // "Good frames", "All frames", "Rejected frames", "Chosen frames", "Matched frames".
    static QStringList StackSetNames();
    bool StackDiffShown() const;
    // A recent stack opened on its own, with no scanned session behind it.
    bool ShowingStandaloneStack() const;
    // The colour picture on screen; none when a stack or no picture is shown.
    std::shared_ptr<const ColourPicture> CurrentColour() const;
    enum class ShownKind { None, Stack, Difference, Colour };
    ShownKind ShownStackKind() const;
    QString ShownStackBadge() const;
    QString ShownStackTag() const;
    QColor ShownStackAccent() const;
    QColor ShownStackSoft() const;
    QString ShownStackTitle() const;
    bool CanReturnToStack() const;
    QString BackFromStackText() const;
    QString BackFromStackTip() const;
    // "<target>_<PALETTE>[_all]" of the colour picture on screen; none without one.
    std::optional<QString> ColourFileStem() const;
    // The text with NUL, '/' and blanks made '_'.
    static QString SafeFileName(const QString& text);
    Q_INVOKABLE QString SuggestedStackFileName();
    Q_INVOKABLE QString SuggestedPictureFileName();

    // ---- stored stacks shown and saved (StackingStoredStacks.cpp) ----
    // The stack of the selected row's session: the set last shown for it, else the newest.
    Async ShowStackAsync();
    // Reads (or takes from the picture cache), lines up and shows one stored stack. A stack whose
    // file is gone or is no stack leaves the store; any other read failure keeps its entry.
    Async ShowEntryAsync(StackEntry entry, std::shared_ptr<SessionGroup> group);
    // Puts the stack's picture, sky solution and alignment note into the caches (a worker reads
    // the file); failures of the reader pass to the caller.
    Async LoadStackAsync(StackEntry entry, std::shared_ptr<SessionGroup> group);
    // The stack tabs' command ("0" … "4").
    Async SelectStackSetAsync(QString set);
    Q_INVOKABLE void SelectStackSet(const QString& set) { SelectStackSetAsync(set); }
    Async ShowSessionStackAsync(int set);
    // The shown stack rendered again (after the display resolution changed).
    Async RefreshStackPicturesAsync();
    // FITS copy, or JPEG / JPEG XL rendering, of the shown stack (or the newest of the session).
    Async SaveStackAsync(QString path);
    Q_INVOKABLE void SaveStack(const QString& path) { SaveStackAsync(path); }
    std::optional<StackEntry> ShownStackEntry();

    // Stacks the session's good frames, then all of them, each unless already stored, and shows
    // the two side by side (StackingStackChoice.cpp).
    Async StackGoodAndAllAsync(std::shared_ptr<SessionGroup> session);

    // ---- the stacks menu, recent stacks opened on their own (StackingStacksMenu.cpp) ----
    std::vector<StackListItem> AllStacks();
    StackFactsText StackFacts(const StackEntry& entry);
    Async ShowStackItemAsync(StackListItem item);
    Async CompareStacksForSessionAsync(std::shared_ptr<SessionGroup> session);
    Async OpenRecentStackAsync(StackEntry entry, QString target, QString filter);
    // A recent stack card's picture, rendered on a worker (380 px on the longer side); null when its
    // file is gone or unreadable.
    static QFuture<QImage> LoadRecentStackThumbnailAsync(StackEntry entry);
    // The sky solution of the stack or colour picture on screen, when it has a WCS.
    std::optional<engine::solve::PlateSolution> ShownStackSolution() const;

    // ---- the comparison of two stacks (StackingCompare.cpp) ----
    bool CanCompareStacks() const;
    QString StackComparison() const;
    bool HasStackComparison() const { return !StackComparison().isEmpty(); }
    bool IsComparingStacks() const;
    int StackBlinkA() const;
    int StackBlinkB() const;
    void SetStackBlinkA(int set);
    void SetStackBlinkB(int set);
    bool StackBlinking() const;
    // The split view's picture as a plain value for QML (none while the split view is off).
    QVariant StackSplitPicture() const {
        const QImage picture = StackSplitSource();
        return picture.isNull() ? QVariant() : QVariant(picture);
    }
    void SwapStackBlink();
    void StopStackBlink();
    QImage StackSplitSource() const;
    QString StackSplitLeft() const;
    QString StackSplitRight() const;
    QColor StackSplitLeftBrush() const;
    QColor StackSplitRightBrush() const;
    double StackSplitPosition() const;
    void SetStackSplitPosition(double value);
    // The divider between two stacks is over the picture.
    bool StackSplitVisible() const;
    void HideDifference();
    void UpdateCanCompare(const std::shared_ptr<SessionGroup>& session);
    Async CompareStacksAsync();
    Async OpenStackComparisonAsync();
    Async ToggleStackBlinkAsync();
    Async ToggleStackSplitAsync();
    Async ToggleStackDiffAsync();
    // How a stored stack lines up with an anchor stack (cached per pair of file versions).
    StackAlignment AlignOf(const std::optional<StackEntry>& anchor, const StackEntry& entry);
    Command* ShowStackCommand();
    Command* CompareStacksCommand();
    Command* OpenStackComparisonCommand();
    Command* ToggleStackBlinkCommand();
    Command* ToggleStackSplitCommand();
    Command* ToggleStackDiffCommand();
    Command* SwapStackBlinkCommand();
    Command* RunStackCommand();
    Command* CancelStackCommand();
    Command* CropToMiddleCommand();
    Command* ShowFrameCommand();

    // ---- the statistics table and the bars of the stack on show (StackingStats.cpp) ----
    // A refresh that a newer one overtook drops its results.
    Async RefreshStackStatsAsync();
    Async RefreshStackBarsAsync(std::shared_ptr<SessionGroup> session, StackStore* store, int generation);

    // ---- the dialog and the run (StackingRun.cpp) ----
    // Opens the dialog on a frame set (none: chosen, good or matched by the selection) for the
    // group of nights, or the selected row's session.
    void OpenStackDialog(std::optional<int> set, std::shared_ptr<SessionGroup> group = nullptr);
    void SelectStackFrames();
    // The dialog's group of nights, else the selected row's session.
    std::shared_ptr<SessionGroup> StackSessionOrSelected();
    Async RunStackAsync();
    void CancelStack();

    // ---- the dialog's masters (StackingMasters.cpp) ----
    void RefreshMasterChoices(bool autoPick);
    void RefreshDarkFlatChoices();
    QFuture<int> FindMastersNearAsync(const Rows& rows);
    Async FindMastersForStackAsync();
    // A folder the user picked: its masters remembered, the lists refilled, the nights served.
    Async FindMastersAsync(QString folder);
    // The masters of a folder remembered in the library; the number found.
    QFuture<int> RememberMastersInAsync(const QString& folder);
    void AutoAssignMasters();

    // ---- the dialog's nights and their masters (StackingNights.cpp) ----
    void RefreshStackNights();
    void FillNightRow(NightMastersRow& row, const std::string& night, const LightProfile& lights);
    std::vector<MasterKind> AssignNightFrom(const std::string& night, const LightProfile& lights,
                                            const std::string& folder);
    int AssignNightsFrom(const std::string& folder);
    void UpdateNightsHint();
    Async FindNightMastersAsync(QPointer<NightMastersRow> row, QString folder);

    // ---- the build-up (StackingBuildUp.cpp, StackingRemakeCrops.cpp) ----
    void ClearBuildUp();
    void OnBuildUpStep(engine::stacking::BuildUpStep step);
    // The same step shared with the stacking worker that made it (no copy on the UI thread).
    void OnBuildUpStep(std::shared_ptr<const engine::stacking::BuildUpStep> step);
    void OnRejectionStep(const engine::stacking::BuildUpRejection& rejection);
    // A rejection report whose tally the stacking worker already made: only adopted here.
    void OnRejectionTally(engine::stacking::RejectionTally tally);
    void FinishBuildUp();
    void ShowStep(int index);
    // A click on the build-up picture at fractions (u, v): the close-ups follow that point.
    Q_INVOKABLE void SetBuildUpFocus(double u, double v);
    Q_INVOKABLE void CropToMiddle();
    // Where the build-up's close-up was cut, none when nothing is marked.
    std::optional<engine::stacking::CropMarkerRect> CropMarker() const;
    // The close-ups made again for the focus after a run; whether every step's close-up already
    // starts at the focus.
    Async RemakeCropsAsync();
    bool CropsAtFocus() const;

signals:
    void StackUseGpuChanged();
    void StackBuildUpChanged();
    // The window's selection or scan changed: the dialog follows it.
    void SelectionOrScanChanged();
    void CropMarkerChanged();
    void StackTabsChanged();
    void StackShownChanged();
    // A stored stack was removed: the lists of stored stacks are rebuilt.
    void StoredStacksChanged();
    void StackBlinkChanged();
    void StackCompareChanged();
    void StackSplitChanged();

private:
    class DialogHost;
    void OpenStores();
    std::vector<MasterMatch> RefillMasterChoices(MasterKind kind, bool autoPick);
    std::shared_ptr<SessionGroup> SelectedSession() const;
    Command* MakeCommand(std::unique_ptr<Command>& slot, std::function<void(const QVariant&)> handler);
    Command* MakeAsyncCommand(std::unique_ptr<Command>& slot, std::function<Async()> handler);
    // Two stored stacks of a session read for a comparison.
    struct PreparedPair;
    Async PreparePairAsync(std::shared_ptr<PreparedPair> pair);
    void SetCropMarker(const std::optional<engine::stacking::CropMarkerRect>& marker);

    std::unique_ptr<Command> runStack_, cancelStack_, cropToMiddle_, showFrame_;
    const ScreeningSource& screening_;
    std::unique_ptr<StackingWindow> window_;
    std::shared_ptr<StackingSession> session_;
    std::unique_ptr<DialogHost> dialogHost_;
    StackDialogViewModel* dialog_ = nullptr;  // a child object, made on first read
    std::shared_ptr<StoredStackState> stored_;
};

}  // namespace halvora::app
