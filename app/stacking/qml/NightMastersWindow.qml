pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Stacking

// The masters of each night of one workflow stack, in a window of its own: the heading, what the
// choice means, a note when the masters window fixed a kind for all nights, and the night table.
// Each pick is stored as it is made, so there is nothing to confirm: Done, Escape or the close box
// only close it (Enter does not). A window of the program's own, so its lists take the dark theme.
StyledWindow {
    id: window

    // The stack's name, its night rows (NightMastersRow each), the master kinds the masters window
    // set to one file for all nights ("flat", "dark", "dark flat", "bias") and the caller's scale.
    property string stackName
    property var nights: []
    property list<string> fixedKinds: []
    property real scaleFactor: 1

    // A night's "Find…": the owner picks the folder.
    signal findAsked(NightMastersRow row)

    function introText(count) {
        return "The " + count + " nights are stacked together, each calibrated with its own masters. Automatic is the one recommended for the night's lights (a flat of its filter and nearest in time, a dark of its exposure). Choose another for a night where it is wrong: the choice is remembered for that night, in workflows and in the main window's stacks alike.";
    }
    function fixedText(kinds) {
        if (kinds.length === 0)
            return "";
        return "The filter's " + kinds.join(" and ") + (kinds.length === 1 ? " is" : " are")
            + " set to one file for all nights in the masters window: set it back to Automatic there for the choices here to count.";
    }

    title: "Masters per night"
    width: 980
    height: 520
    minimumWidth: 720
    minimumHeight: 300
    color: Theme.colour("C_0A0D13")

    // Lays its content out in its size divided by the scale, then draws it scaled up: the content
    // takes scale times the room, not only the pixels.
    Item {
        id: scaler
        objectName: "Scaler"
        anchors.fill: parent
        focus: true
        Keys.onEscapePressed: event => {
            event.accepted = true;
            window.close();
        }
        Keys.onReturnPressed: event => event.accepted = true
        Keys.onEnterPressed: event => event.accepted = true

        Item {
            id: content
            objectName: "ScaledContent"
            width: scaler.width / window.scaleFactor
            height: scaler.height / window.scaleFactor
            transform: Scale {
                xScale: window.scaleFactor
                yScale: window.scaleFactor
            }

            ColumnLayout {
                anchors.fill: parent
                spacing: 0

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 22
                    Layout.topMargin: 18
                    Layout.rightMargin: 22
                    Layout.bottomMargin: 12
                    spacing: 6
                    StyledText {
                        objectName: "Heading"
                        text: window.stackName + ": masters per night"
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                    }
                    StyledText {
                        objectName: "Intro"
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                        color: Theme.colour("C_AEB8C4")
                        text: window.introText(window.nights ? window.nights.length : 0)
                    }
                    StyledText {
                        objectName: "FixedNote"
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                        color: Theme.warn
                        visible: window.fixedKinds.length > 0
                        text: window.fixedText(window.fixedKinds)
                    }
                }
                ScrollView {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.leftMargin: 22
                    Layout.rightMargin: 22
                    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
                    contentWidth: availableWidth
                    NightMastersTable {
                        objectName: "Table"
                        width: parent.width
                        nights: window.nights
                        onFindAsked: row => window.findAsked(row)
                    }
                }
                Rectangle {
                    Layout.fillWidth: true
                    Layout.topMargin: 14
                    implicitHeight: done.implicitHeight + 20
                    color: Theme.colour("C_0E131B")
                    Rectangle {
                        width: parent.width
                        height: 1
                        color: Theme.colour("C_1B212B")
                    }
                    StyledButton {
                        id: done
                        objectName: "Done"
                        anchors.right: parent.right
                        anchors.rightMargin: 22
                        anchors.verticalCenter: parent.verticalCenter
                        classes: ["accent"]
                        text: "Done"
                        implicitWidth: Math.max(110, implicitContentWidth + leftPadding + rightPadding)
                        onClicked: window.close()
                    }
                }
            }
        }
    }
}
