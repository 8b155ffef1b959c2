import QtQuick
import Orvella.Shell

// The Verdict cell of the results table: the verdict word in a pill of its colours.
FrameCell {
    id: cell

    required property string verdictText
    required property color verdictForeground
    required property color verdictBackground

    Rectangle {
        objectName: "VerdictPill"
        anchors.verticalCenter: parent.verticalCenter
        x: 4
        width: word.implicitWidth + 18
        height: word.implicitHeight + 4
        radius: 9
        color: cell.verdictBackground

        Text {
            id: word
            objectName: "VerdictWord"
            textFormat: Text.PlainText
            anchors.centerIn: parent
            font.family: Theme.fontFamily
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: cell.verdictForeground
            text: cell.verdictText
        }
    }
}
