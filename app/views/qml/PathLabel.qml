import QtQuick
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Views

// A path on one line: whole folders in the middle give way to "…", so its beginning and its
// last folder stay readable; the full path is in the tooltip of whatever holds it.
StyledText {
    id: label

    property string path

    Layout.fillWidth: true
    Layout.preferredWidth: 0
    text: PathEllipsis.elide(label.path, label.font, label.width)
}
