import QtQuick
import QtQuick.Layouts
import Orvella.Shell

// One card of the FITS header: its keyword in a 92 wide column, then its value and comment,
// each line there only when it has text.
RowLayout {
    id: line

    // A HeaderLine: Keyword, Value, HasValue, Comment, HasComment.
    required property var modelData
    readonly property string monoFamily: Theme.firstInstalledFamily("Consolas,Menlo,DejaVu Sans Mono,monospace")

    spacing: 0

    StyledText {
        objectName: "HeaderKeyword"
        Layout.preferredWidth: 92
        Layout.maximumWidth: 92
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: 1
        font.family: line.monoFamily
        font.pixelSize: 12
        color: Theme.warn
        elide: Text.ElideRight
        text: line.modelData.Keyword
    }
    ColumnLayout {
        Layout.fillWidth: true
        Layout.topMargin: 1
        Layout.bottomMargin: 1
        spacing: 0
        StyledText {
            objectName: "HeaderValue"
            Layout.fillWidth: true
            visible: line.modelData.HasValue
            font.family: line.monoFamily
            font.pixelSize: 12
            wrapMode: Text.Wrap
            text: line.modelData.Value
        }
        StyledText {
            objectName: "HeaderComment"
            Layout.fillWidth: true
            visible: line.modelData.HasComment
            classes: ["muted"]
            font.pixelSize: 11
            wrapMode: Text.Wrap
            text: line.modelData.Comment
        }
    }
}
