import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Views

// Moving every rejected or every good frame out; a button with nothing to move stays in place,
// disabled.
ColumnLayout {
    id: group

    required property InspectorFacts facts
    // The frame moves (FrameMoves): a plain object for QML's tools.
    required property var moves

    visible: group.facts.showMoveActions && !group.facts.showStackInspector
    spacing: 6

    component Tipped: StyledButton {
        id: tipped
        property string tip
        Layout.fillWidth: true
        ToolTip.visible: tipped.hovered
        ToolTip.delay: 600
        ToolTip.text: tipped.tip
    }

    StyledText {
        classes: ["label"]
        text: "ACTIONS"
    }
    Tipped {
        objectName: "MoveRejectedButton"
        text: group.moves.MoveRejectedLabel
        enabled: group.facts.hasRejected
        tip: "Move every rejected frame: into a subfolder beside it, or to another folder"
        onClicked: group.moves.OpenMoveRejected()
    }
    Tipped {
        objectName: "MoveGoodButton"
        text: group.moves.MoveGoodLabel
        enabled: group.facts.hasGood
        tip: "Move every good frame: into a subfolder beside it, or to another folder"
        onClicked: group.moves.OpenMoveGood()
    }
    StyledText {
        Layout.fillWidth: true
        Layout.topMargin: 2
        classes: ["muted"]
        wrapMode: Text.Wrap
        font.pixelSize: 11
        lineHeight: 15
        lineHeightMode: Text.FixedHeight
        text: "The app never deletes frames. Move them out, check them, then delete them yourself."
    }
}
