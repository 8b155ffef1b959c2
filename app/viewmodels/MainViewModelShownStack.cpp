// What the window says about the stack on screen: its badge, tag and colours (a difference or a
// colour picture has its own), its title, the way back to the frame or the start screen, and the
// names the save dialogs suggest for it.
#include <filesystem>

#include <QFileInfo>

#include "shell/NightVision.h"
#include "shell/Theme.h"
#include "engine/stacking/colour/ColourCombine.h"
#include "screening/FrameRow.h"
#include "viewmodels/FrameViewer.h"
#include "viewmodels/MainViewModel.h"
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

// Picks the one kind that the badge, tag and colours below switch on, so they agree with each
// other. The order decides: nothing on screen wins over all else, and a difference is tested
// before a colour picture, so with both present the answer is Difference.
MainViewModel::ShownKind MainViewModel::ShownStackKind() const {
    if (!stacking_->Shown) return ShownKind::None;
    // StoredIfMade() can be null, in which case neither special kind applies and the result is a
    // plain Stack.
    if (StoredIfMade() && StoredIfMade()->DiffShown) return ShownKind::Difference;
    if (StoredIfMade() && StoredIfMade()->CurrentColour) return ShownKind::Colour;
    return ShownKind::Stack;
}

// With no stack on screen this still answers "STACK", whereas the tag is then empty.
QString MainViewModel::ShownStackBadge() const {
    switch (ShownStackKind()) {
    case ShownKind::Difference: return QStringLiteral("DIFFERENCE");
    case ShownKind::Colour: return QStringLiteral("COLOR");
    case ShownKind::Stack: return QString::fromUtf8(TabSet(stacking_->ShownSet).Badge);
    case ShownKind::None: break;
    }
    return QStringLiteral("STACK");
}

QString MainViewModel::ShownStackTag() const {
    switch (ShownStackKind()) {
    case ShownKind::Difference:
        // Reading StoredIfMade() without a null test relies on ShownStackKind() having answered
        // Difference, which it does only when that pointer is set; the Colour case below leans on
        // the same rule.
        return QStringLiteral("DIFFERENCE \u00B7 ") +
               QString::fromUtf8(TabSet(StoredIfMade()->DifferenceA).Tab).toUpper() + QStringLiteral(" \u2212 ") +
               QString::fromUtf8(TabSet(StoredIfMade()->DifferenceB).Tab).toUpper();
    case ShownKind::Colour: {
        const ColourPicture& picture = *StoredIfMade()->CurrentColour;
        return QString::fromUtf8(engine::stacking::ColourCombine::Name(picture.Palette)).toUpper() +
               QStringLiteral(" \u00B7 %1 frames").arg(picture.Frames);
    }
    case ShownKind::Stack: {
        // The count stays 0 when there is no store or it has no entry under ShownKey, and the tag
        // then ends in "0 frames".
        int frames = 0;
        if (StackStore* store = stacking_->Stacks.get())
            if (const auto entry = store->Find(stacking_->ShownKey)) frames = entry->Frames;
        // arg() fills only the literal it is called on, not the badge in front of it. One frame
        // gives "1 frame"; 0 or 3 take the plural "s".
        return ShownStackBadge() + QStringLiteral(" \u00B7 %1 frame").arg(frames) +
               (frames == 1 ? QString() : QStringLiteral("s"));
    }
    case ShownKind::None: break;
    }
    return {};
}

QColor MainViewModel::ShownStackAccent() const {
    switch (ShownStackKind()) {
    case ShownKind::Difference:
    case ShownKind::Colour: return Theme::Named(QStringLiteral("AccentBrush"));
    case ShownKind::Stack: return StackSetStyle::Accent(stacking_->ShownSet);
    case ShownKind::None: break;
    }
    return StackSetStyle::NoStackAccent();
}

QColor MainViewModel::ShownStackSoft() const {
    switch (ShownStackKind()) {
    case ShownKind::Difference:
    // Derived from the accent, so a change to the accent of these two kinds carries over to their
    // soft colour.
    case ShownKind::Colour: return Palette::Soft(ShownStackAccent(), 38);
    case ShownKind::Stack: return StackSetStyle::Soft(stacking_->ShownSet);
    case ShownKind::None: break;
    }
    return QColor(Qt::white);
}

QString MainViewModel::ShownStackTitle() const {
    if (!stacking_->Shown) return {};
    if (const auto colour = CurrentColour()) {
        const QString label = QString::fromStdString(colour->Target);
        // An empty target drops its separator too, so the title then starts with the palette name.
        return (label.isEmpty() ? QString() : label + QStringLiteral(" \u00B7 ")) +
               QString::fromUtf8(engine::stacking::ColourCombine::Name(colour->Palette)) +
               (colour->AllFrames ? QStringLiteral(" \u00B7 all frames") : QString());
    }
    const auto session = ShownStackSession();
    return QStringLiteral("Stack \u00B7 ") + (session ? session->Label() : QString());
}

// True only while a stack is held but something else is on screen.
bool MainViewModel::CanReturnToStack() const { return stackingModel_->HasStack() && !stacking_->Shown; }

QString MainViewModel::BackFromStackText() const {
    return ShowingStandaloneStack() ? QStringLiteral("Back to start") : QStringLiteral("Back to frame");
}

// Tests the same condition as BackFromStackText(), so the tip and the text name the same
// destination.
QString MainViewModel::BackFromStackTip() const {
    return ShowingStandaloneStack() ? QStringLiteral("Close this stack and return to the start screen")
                                    : QStringLiteral("Show the selected frame again");
}

// The file name without its extension, or nullopt when there is no colour picture, which lets the
// caller fall through to the name of an ordinary stack.
std::optional<QString> MainViewModel::ColourFileStem() const {
    const auto picture = CurrentColour();
    if (!picture) return std::nullopt;
    // Only the target goes through SafeFileName(); the palette and "_all" are appended afterwards.
    // An empty target with all frames used gives "color_", the palette member in capitals, then
    // "_all".
    QString stem = SafeFileName(picture->Target.empty() ? QStringLiteral("color") : QString::fromStdString(picture->Target)) +
                   QLatin1Char('_') + QString::fromUtf8(PaletteMemberName(picture->Palette)).toUpper();
    if (picture->AllFrames) stem += QStringLiteral("_all");
    return stem;
}

// A colour picture on screen gets a .jpg name. Otherwise the name comes from the session of the
// shown stack or, with none shown, of the selected row.
QString MainViewModel::SuggestedStackFileName() {
    if (stacking_->Shown)
        if (const auto stem = ColourFileStem()) return *stem + QStringLiteral(".jpg");
    const auto session = stacking_->Shown ? ShownStackSession() : (selectedRow_ ? selectedRow_->Session() : nullptr);
    if (!session) return QStringLiteral("stack.fits");
    const std::optional<StackEntry> entry = app::EntryOf(Stacks(), *session);
    // With no stored entry for the session, the name is built as for the kGood set.
    const int set = entry ? SetOfKey(entry->Key) : StackSets::kGood;
    return QString::fromStdString(FriendlyStackName(*session, set));
}

QString MainViewModel::SuggestedPictureFileName() {
    QString stem = QStringLiteral("picture");
    // completeBaseName() cuts only the last extension, so "stack.fits" becomes "stack" and
    // "a.b.fits" becomes "a.b".
    if (stacking_->Shown) stem = QFileInfo(SuggestedStackFileName()).completeBaseName();
    else if (selectedRow_) stem = QFileInfo(QString::fromStdString(selectedRow_->Result().Path)).completeBaseName();
    // The suffix needs both a solution with sky coordinates and the overlay switched on; the
    // overlay setting alone does not add it.
    if (HasSkyData() && Viewer() && Viewer()->ShowSky()) stem += QStringLiteral("_annotated");
    return stem;
}

}  // namespace halvora::app
