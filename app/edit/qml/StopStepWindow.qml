import QtQuick
import QtQuick.Layouts
import Orvella.Shell

// Asked when the editor closes while a step runs: closing would lose the step's work.
StyledWindow {
    id: window

    required property string step
    property real uiScale: 1
    // The answer: true to stop the step and go on closing.
    property bool stop: false

    title: "Close the editor"
    modality: Qt.WindowModal
    flags: Qt.Dialog
    width: 420 * window.uiScale
    height: content.implicitHeight * window.uiScale + 40 * window.uiScale
    visible: true

    Item {
        anchors.fill: parent
        ColumnLayout {
            id: content
            width: parent.width / window.uiScale - 40
            x: 20
            y: 20
            spacing: 14
            transform: Scale { xScale: window.uiScale; yScale: window.uiScale }

            StyledText {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: "A step is still running" + (window.step.length > 0 ? ": " + window.step : ".")
            }
            StyledText {
                Layout.fillWidth: true
                classes: ["muted"]
                wrapMode: Text.Wrap
                text: "Stop it to close the editor, or keep editing until it ends."
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: 8
                StyledButton {
                    objectName: "keepEditingButton"
                    text: "Keep editing"
                    onClicked: window.close()
                }
                StyledButton {
                    objectName: "stopStepButton"
                    classes: ["accent"]
                    text: "Stop the step"
                    onClicked: {
                        window.stop = true;
                        window.close();
                    }
                }
            }
        }
    }
}
