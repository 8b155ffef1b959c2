pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orvella.Shell
import Orvella.ViewModels

// The folders scanned lately, rebuilt each time it opens: a click scans the folder again, the
// cross forgets it.
ScaledFlyout {
    id: flyout

    required property MainViewModel vm

    objectName: "RecentFlyout"

    ColumnLayout {
        width: 420
        spacing: 4
        StyledText {
            classes: ["label"]
            text: "Recent"
            Layout.leftMargin: 10
        }
        StyledText {
            objectName: "RecentHint"
            classes: ["muted"]
            text: "Folders you scan appear here."
            visible: !flyout.vm.HasRecentFolders
            Layout.leftMargin: 10
        }
        Repeater {
            model: flyout.vm.RecentFolders
            delegate: RecentFolderRow {
                onOpened: flyout.close()
                Layout.fillWidth: true
                vm: flyout.vm
            }
        }
    }
}
