// The members of the window's contract that its pages reach on the window's own helpers or on a
// feature's view model rather than on the main view model, each named where the QML reaches it:
// a notified or constant property, or a method the QML calls. Read from the classes' meta-objects,
// so a member renamed or dropped fails here before any page binds nothing.
#include <gtest/gtest.h>
#include <QMetaObject>
#include <QMetaProperty>

#include "app/stacking/StackDialogViewModel.h"
#include "app/stacking/StackingViewModel.h"
#include "settings/SettingsChoices.h"
#include "viewmodels/FrameMoves.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/StarNetAstroSetting.h"
#include "views/InspectorFacts.h"
#include "views/LibraryViewModel.h"
#include "views/MainViewController.h"
#include "views/RailLists.h"
#include "views/SkyLooks.h"
#include "views/ViewerPage.h"

namespace halvora::app {
namespace {

// Picks the lookup a row gets in the test. It follows what the class declares, not how the
// contract's name sounds: ShowStackCommand is reached as the property StackVisible, so its row
// says Property.
enum class Kind { Property, Method };

struct Reach {
    // Used only in the failure trace, so a misspelling here fails nothing.
    const char* member;      // the contract's name
    // Points at a class's static meta-object, which lives as long as the program: the table owns
    // nothing and needs no instance of the class.
    const QMetaObject* on;   // the class the QML reaches it on
    // Compared exactly, case included, and without a signature: "row", not "Row" or "row()".
    const char* there;       // its name there
    Kind kind;
};

// A new row is checked without touching the test, which walks the whole table.
const Reach kElsewhere[] = {
    {"LoadStoredScansAtStart", &SettingsChoices::staticMetaObject, "LoadStoredScansAtStart", Kind::Property},
    {"SelectedRow", &views::InspectorFacts::staticMetaObject, "row", Kind::Property},
    {"IsInspectorVisible", &views::InspectorFacts::staticMetaObject, "inspectorVisible", Kind::Property},
    {"ToggleInspectorCommand", &views::InspectorFacts::staticMetaObject, "toggleInspector", Kind::Method},
    {"ListPaneWidth", &views::MainViewController::staticMetaObject, "listPaneWidth", Kind::Property},
    {"InspectorWidth", &views::MainViewController::staticMetaObject, "inspectorWidth", Kind::Property},
    {"StartShowsStacks", &views::RailLists::staticMetaObject, "StartShowsStacks", Kind::Property},
    {"RcAstroText", &OutsideToolSettings::staticMetaObject, "RcAstroText", Kind::Property},
    {"RcAstroNote", &OutsideToolSettings::staticMetaObject, "RcAstroNote", Kind::Property},
    {"RcAstroIsCustom", &OutsideToolSettings::staticMetaObject, "RcAstroIsCustom", Kind::Property},
    {"GraXpertText", &OutsideToolSettings::staticMetaObject, "GraXpertText", Kind::Property},
    {"GraXpertNote", &OutsideToolSettings::staticMetaObject, "GraXpertNote", Kind::Property},
    {"GraXpertIsCustom", &OutsideToolSettings::staticMetaObject, "GraXpertIsCustom", Kind::Property},
    {"SkyLook", &views::SkyLooks::staticMetaObject, "make", Kind::Method},
    {"StackNotUsed", &views::ViewerPage::staticMetaObject, "StackNotUsed", Kind::Property},
    {"LibraryStackFilter", &views::LibraryViewModel::staticMetaObject, "LibraryStackFilter", Kind::Property},
    {"LibraryStackSearch", &views::LibraryViewModel::staticMetaObject, "LibraryStackSearch", Kind::Property},
    {"ApproveFrameCommand", &MainViewModel::staticMetaObject, "ApproveFrame", Kind::Method},
    {"RejectFrameCommand", &MainViewModel::staticMetaObject, "RejectFrame", Kind::Method},
    {"ClearFrameVerdictCommand", &MainViewModel::staticMetaObject, "ClearFrameVerdict", Kind::Method},
    {"CancelMoveCommand", &FrameMoves::staticMetaObject, "CancelMove", Kind::Method},
    {"ConfirmMoveCommand", &FrameMoves::staticMetaObject, "ConfirmMove", Kind::Method},
    {"AutoAssignMastersCommand", &StackDialogViewModel::staticMetaObject, "AutoAssignMasters", Kind::Method},
    {"RunStackCommand", &StackDialogViewModel::staticMetaObject, "Run", Kind::Method},
    {"CancelStackCommand", &StackDialogViewModel::staticMetaObject, "Cancel", Kind::Method},
    {"CloseStackCommand", &StackDialogViewModel::staticMetaObject, "Close", Kind::Method},
    {"ShowFrameCommand", &StackDialogViewModel::staticMetaObject, "CloseStack", Kind::Method},
    {"ShowStackCommand", &StackDialogViewModel::staticMetaObject, "StackVisible", Kind::Property},
    {"CloseBuildUpCommand", &StackDialogViewModel::staticMetaObject, "CloseBuildUp", Kind::Method},
    {"CropToMiddleCommand", &StackingViewModel::staticMetaObject, "CropToMiddle", Kind::Method},
};

// Compares bare names, so one matching overload is enough and neither parameters nor return type
// are checked. Only methods of type Method count, as Q_INVOKABLE gives them: a signal or a slot of
// the same name is passed over, although QML could call it.
bool HasMethod(const QMetaObject& meta, const char* name) {
    // Starting at 0 rather than at methodOffset() takes in the methods inherited from base classes
    // too.
    for (int i = 0; i < meta.methodCount(); ++i)
        if (meta.method(i).name() == name && meta.method(i).methodType() == QMetaMethod::Method) return true;
    return false;
}

TEST(WindowContract, MembersReachedElsewhereAreThere) {
    for (const Reach& r : kElsewhere) {
        // Names the row in each failure below, since the loop shares its checks: the second row
        // reads "SelectedRow as", then the class name, then "::row".
        SCOPED_TRACE(std::string(r.member) + " as " + r.on->className() + "::" + r.there);
        if (r.kind == Kind::Method) {
            // EXPECT lets the loop go on, so one run reports every missing method that it reaches.
            EXPECT_TRUE(HasMethod(*r.on, r.there)) << "no invokable method";
            continue;
        }
        const int index = r.on->indexOfProperty(r.there);
        // indexOfProperty gives -1 for an unknown name, which must not reach property() below.
        // ASSERT leaves the whole test, not just this row, so the rows after a missing property
        // stay unchecked until it is back.
        ASSERT_GE(index, 0) << "no property";
        const QMetaProperty property = r.on->property(index);
        // A QML binding is evaluated again only when a notify signal fires. A property with
        // neither signal nor CONSTANT would be read once and then go stale on the page, though the
        // lookup above finds it.
        EXPECT_TRUE(property.hasNotifySignal() || property.isConstant()) << "neither notified nor constant";
    }
}

}  // namespace
}  // namespace halvora::app
