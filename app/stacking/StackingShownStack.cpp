// What the window says about the stack on screen: its badge, tag and colours (a difference or a
// colour picture has its own), its title, the way back to the frame or the start screen, and the
// names the save dialogs suggest for it.
#include <filesystem>

#include <QFileInfo>

#include "shell/NightVision.h"
#include "shell/Theme.h"
#include "engine/stacking/colour/ColourCombine.h"
#include "screening/FrameRow.h"
#include "screening/ScreeningSource.h"
#include "app/stacking/StackingWindow.h"
#include "app/stacking/StoredStackState.h"
#include "app/stacking/StackDialogViewModel.h"
#include "app/stacking/StackingViewModel.h"
#include "app/stacking/StackHeader.h"
#include "app/stacking/StackSetStyle.h"
#include "app/stacking/StackingSession.h"

namespace halvora::app {

namespace {

// A matched stack is stored and shown as a chosen one.
const StackSet& TabSet(int set) { return StackSets::Of(set >= StackSets::kTabs ? StackSets::kChosen : set); }

}  // namespace

// The order of the tests is the precedence: a difference hides a colour picture, and either hides
// the plain stack. Nothing counts while Shown is false, even if stored_ still holds a picture.
// ShownStackTag relies on this: Difference implies that stored_ is set, and Colour that
// CurrentColour is set too, so it dereferences them unchecked. Keep those guarantees when adding a
// kind.
StackingViewModel::ShownKind StackingViewModel::ShownStackKind() const {
    if (!session_->Shown) return ShownKind::None;
    if (stored_ && stored_->DiffShown) return ShownKind::Difference;
    if (stored_ && stored_->CurrentColour) return ShownKind::Colour;
    return ShownKind::Stack;
}

// None leaves the switch and gets the neutral word at the end. With no default label, compilers
// can warn when a new kind has no case.
QString StackingViewModel::ShownStackBadge() const {
    switch (ShownStackKind()) {
    case ShownKind::Difference: return QStringLiteral("DIFFERENCE");
    case ShownKind::Colour: return QStringLiteral("COLOR");
    case ShownKind::Stack: return QString::fromUtf8(TabSet(session_->ShownSet).Badge);
    case ShownKind::None: break;
    }
    return QStringLiteral("STACK");
}

QString StackingViewModel::ShownStackTag() const {
    switch (ShownStackKind()) {
    case ShownKind::Difference:
        // The order matters: A is the stack subtracted from, B the one taken away. Both set
        // numbers go through TabSet, so a matched stack appears under the chosen tab's name.
        return QStringLiteral("DIFFERENCE \u00B7 ") +
               QString::fromUtf8(TabSet(stored_->DifferenceA).Tab).toUpper() + QStringLiteral(" \u2212 ") +
               QString::fromUtf8(TabSet(stored_->DifferenceB).Tab).toUpper();
    case ShownKind::Colour: {
        const ColourPicture& picture = *stored_->CurrentColour;
        // The palette's name as it is written: its line filters keep their own names (Ha).
        return QString::fromUtf8(engine::stacking::ColourCombine::Name(picture.Palette)) +
               QStringLiteral(" \u00B7 %1 frames").arg(picture.Frames);
    }
    case ShownKind::Stack: {
        int frames = 0;
        // Looks only at a store that has already been made, so asking for the tag never opens one.
        // Without a store or an entry for the key, the count stays 0.
        if (StackStore* store = session_->Stacks.get())
            if (const auto entry = store->Find(session_->ShownKey)) frames = entry->Frames;
        // Only exactly 1 is singular: 1 gives "1 frame", while 0 and 12 give "0 frames" and "12
        // frames".
        return ShownStackBadge() + QStringLiteral(" \u00B7 %1 frame").arg(frames) +
               (frames == 1 ? QString() : QStringLiteral("s"));
    }
    case ShownKind::None: break;
    }
    return {};
}

QColor StackingViewModel::ShownStackAccent() const {
    switch (ShownStackKind()) {
    case ShownKind::Difference:
    case ShownKind::Colour: return Theme::Named(QStringLiteral("AccentBrush"));
    case ShownKind::Stack: return StackSetStyle::Accent(session_->ShownSet);
    case ShownKind::None: break;
    }
    return StackSetStyle::NoStackAccent();
}

QColor StackingViewModel::ShownStackSoft() const {
    switch (ShownStackKind()) {
    case ShownKind::Difference:
    // Derived from the accent above, so the tint follows it when the theme colour changes.
    case ShownKind::Colour: return Palette::Soft(ShownStackAccent(), 38);
    case ShownKind::Stack: return StackSetStyle::Soft(session_->ShownSet);
    case ShownKind::None: break;
    }
    return QColor(Qt::white);
}

QString StackingViewModel::ShownStackTitle() const {
    if (!session_->Shown) return {};
    if (const auto colour = CurrentColour()) {
        const QString label = QString::fromStdString(colour->Target);
        // An empty target drops its separator too, so the title then starts with the palette's
        // name.
        return (label.isEmpty() ? QString() : label + QStringLiteral(" \u00B7 ")) +
               QString::fromUtf8(engine::stacking::ColourCombine::Name(colour->Palette)) +
               (colour->AllFrames ? QStringLiteral(" \u00B7 all frames") : QString());
    }
    const auto session = ShownStackSession();
    return QStringLiteral("Stack \u00B7 ") + (session ? session->Label() : QString());
}

// A name's position in the list is its set number, the same 0 to kCount - 1 range that
// OpenStackDialog clamps to, so the order must not change.
QStringList StackingViewModel::StackSetNames() {
    QStringList names;
    for (int set = 0; set < StackSets::kCount; ++set) names << QString::fromUtf8(StackSets::Of(set).Display);
    return names;
}

bool StackingViewModel::StackDiffShown() const { return stored_ && stored_->DiffShown; }

bool StackingViewModel::ShowingStandaloneStack() const { return stored_ && stored_->Standalone; }

// Hands out shared ownership: a caller's picture stays alive even if stored_ moves on to another
// one. Null when there is none.
std::shared_ptr<const ColourPicture> StackingViewModel::CurrentColour() const {
    return stored_ ? stored_->CurrentColour : nullptr;
}

// Swaps one character for one, so the length is kept: "M 31/a" becomes "M_31_a". Slash and NUL
// cannot occur in a POSIX file name; other characters pass unchanged. Empty text stays empty, so
// ColourFileStem puts in its fallback word beforehand.
QString StackingViewModel::SafeFileName(const QString& text) {
    QString out = text;
    for (QChar& c : out)
        if (c == QChar(0) || c == QLatin1Char('/') || c == QLatin1Char(' ')) c = QLatin1Char('_');
    return out;
}

bool StackingViewModel::CanReturnToStack() const { return HasStack() && !session_->Shown; }

QString StackingViewModel::BackFromStackText() const {
    return ShowingStandaloneStack() ? QStringLiteral("Back to start") : QStringLiteral("Back to frame");
}

QString StackingViewModel::BackFromStackTip() const {
    return ShowingStandaloneStack() ? QStringLiteral("Close this stack and return to the start screen")
                                    : QStringLiteral("Show the selected frame again");
}

// No value means no colour picture, which sends SuggestedStackFileName on to the stack's own name.
// The stem carries no extension. Target "M 31" over all frames gives "M_31_", the palette's member
// name in capitals, then "_all".
std::optional<QString> StackingViewModel::ColourFileStem() const {
    const auto picture = CurrentColour();
    if (!picture) return std::nullopt;
    QString stem = SafeFileName(picture->Target.empty() ? QStringLiteral("color") : QString::fromStdString(picture->Target)) +
                   QLatin1Char('_') + QString::fromUtf8(PaletteMemberName(picture->Palette)).toUpper();
    if (picture->AllFrames) stem += QStringLiteral("_all");
    return stem;
}

QString StackingViewModel::SuggestedStackFileName() {
    // A colour picture names the file only while something is shown; one still held behind a frame
    // must not.
    if (session_->Shown)
        if (const auto stem = ColourFileStem()) return *stem + QStringLiteral(".jpg");
    const auto session = session_->Shown ? ShownStackSession() : (SelectedSession());
    if (!session) return QStringLiteral("stack.fits");
    const std::optional<StackEntry> entry = app::EntryOf(Stacks(), *session);
    // The set is read back from the stored entry's key; a session without an entry is named as a
    // good-frames stack.
    const int set = entry ? SetOfKey(entry->Key) : StackSets::kGood;
    return QString::fromStdString(FriendlyStackName(*session, set));
}

QString StackingViewModel::SuggestedPictureFileName() {
    QString stem = QStringLiteral("picture");
    // completeBaseName cuts only the last suffix, so "a.b.fits" gives "a.b". With neither a shown
    // stack nor a selected row, the stem stays "picture".
    if (session_->Shown) stem = QFileInfo(SuggestedStackFileName()).completeBaseName();
    else if (const auto row = screening_.SelectedRow())
        stem = QFileInfo(QString::fromStdString(row->Result().Path)).completeBaseName();
    if (window_->ShowsSkyAnnotations()) stem += QStringLiteral("_annotated");
    return stem;
}

}  // namespace halvora::app
