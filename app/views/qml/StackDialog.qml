pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Stacking
import Orvella.ViewModels
import Orvella.Views

// The stack dialog: which frames go into the stack and which set of them, the comparison of the
// session's stacks, the calibration masters (four lists for one night, the per-night table for
// several), the options, the temporary folder, and the run's progress with Cancel. A press beside
// the card does nothing; the main view's keys give Esc to Cancel or Close.
ModalOverlay {
    id: overlay

    // The main view model (the stack options, the comparison and its command).
    property var vm: ({})
    readonly property StackDialogViewModel dialog: overlay.vm.StackDialog ?? null
    readonly property bool idle: overlay.dialog !== null && !overlay.dialog.IsStacking

    // The main view's pickers answer these.
    signal findMastersAsked()
    signal addMasterAsked(string kind)
    signal chooseTemporaryFolderAsked()
    signal findNightAsked(NightMastersRow row)

    objectName: "StackDialog"
    visible: overlay.dialog !== null && overlay.dialog.StackVisible
    cardWidth: 800
    cardHeight: body.implicitHeight + 44

    component SectionLabel: StyledText {
        classes: ["label"]
    }
    component Muted: StyledText {
        classes: ["muted"]
    }
    component SmallButton: StyledButton {
        property string tip
        font.pixelSize: 11
        leftPadding: 9
        rightPadding: 9
        topPadding: 2
        bottomPadding: 2
        ToolTip.text: tip
        ToolTip.visible: hovered && tip.length > 0
        ToolTip.delay: 600
    }
    component OptionBox: StyledCheckBox {
        property string tip
        Layout.minimumHeight: 28
        ToolTip.text: tip
        ToolTip.visible: hovered && tip.length > 0
        ToolTip.delay: 600
    }
    component MasterRow: GridLayout {
        id: masterRow
        required property string label
        required property string kind
        required property string tip
        property var choices: []
        property int selected: 0
        property bool idle: true
        signal picked(int index)
        signal addAsked(string kind)
        Layout.fillWidth: true
        columns: 3
        columnSpacing: 8
        StyledText {
            Layout.preferredWidth: 68
            Layout.alignment: Qt.AlignVCenter
            text: masterRow.label
        }
        DropDown {
            objectName: "Master" + masterRow.kind
            Layout.fillWidth: true
            model: masterRow.choices
            currentIndex: masterRow.selected
            enabled: masterRow.idle
            onActivated: index => masterRow.picked(index)
        }
        SmallButton {
            objectName: "Add" + masterRow.kind
            text: "Add file…"
            enabled: masterRow.idle
            tip: masterRow.tip
            onClicked: masterRow.addAsked(masterRow.kind)
        }
    }

    Flickable {
        id: scroller
        x: 24
        y: 22
        width: overlay.card.width - 48
        height: overlay.card.height - 44
        contentHeight: body.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            policy: scroller.contentHeight > scroller.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
        }

        ColumnLayout {
            id: body
            width: scroller.width
            spacing: 14

            StyledText {
                text: "Stack preview"
                font.pixelSize: 18
                font.weight: Font.Bold
            }
            StyledText {
                objectName: "StackSummary"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                color: Theme.colour("C_C9D3DD")
                text: overlay.dialog ? overlay.dialog.StackSummary : ""
            }

            // The frames.
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                SectionLabel {
                    text: "FRAMES TO STACK"
                }
                DropDown {
                    objectName: "StackFrameSet"
                    Layout.fillWidth: true
                    model: overlay.dialog ? overlay.dialog.StackFrameSetChoices : []
                    currentIndex: overlay.dialog ? overlay.dialog.StackFrameSet : 0
                    enabled: overlay.idle
                    onActivated: index => overlay.dialog.StackFrameSet = index
                    ToolTip.text: "Stack the good frames, then the same session with the rejected ones added (or only the rejected), and compare the stacks to see what the bad frames cost or give. To stack frames you pick yourself, select them in the list with Ctrl or Shift held (or right-click a whole filter in the list on the left) and choose to stack them."
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                }
                RowLayout {
                    spacing: 8
                    visible: overlay.vm.Stacking?.CanCompareStacks === true
                    CommandButton {
                        objectName: "CompareStacks"
                        text: "Compare stacks"
                        command: overlay.vm.Stacking?.CompareStacksCommand ?? null
                        enabled: overlay.vm.Stacking?.IsComparingStacks !== true
                        tip: "Measure this session's stacks (good, all, rejected frames) and show how the other frames change depth and sharpness"
                    }
                }
                TextEdit {
                    textFormat: TextEdit.PlainText
                    objectName: "StackComparison"
                    readOnly: true
                    selectByMouse: true
                    visible: text !== ""
                    text: overlay.vm.Stacking?.StackComparison ?? ""
                    font.family: "monospace"
                    font.pixelSize: 12
                    color: Theme.colour("C_C9D3DD")
                    wrapMode: TextEdit.NoWrap
                }
            }

            // The calibration masters.
            ColumnLayout {
                objectName: "MastersSection"
                Layout.fillWidth: true
                spacing: 8
                GridLayout {
                    Layout.fillWidth: true
                    columns: 3
                    columnSpacing: 8
                    // One strip, gaps included, answers to the pointer with the explanation.
                    Rectangle {
                        objectName: "MastersHeading"
                        color: "transparent"
                        implicitWidth: heading.implicitWidth
                        implicitHeight: heading.implicitHeight
                        Layout.alignment: Qt.AlignVCenter
                        ToolTip.text: "Automatic is the master recommended for the lights, matched on camera, size, gain, temperature, exposure and filter; with several nights, each night gets its own, and a choice is remembered for the night. A dark flat is subtracted from the flat before normalising it. A dark already contains the bias, so a bias is only used when there is no dark or the dark's exposure differs."
                        ToolTip.visible: headingHover.hovered
                        ToolTip.delay: 400
                        HoverHandler {
                            id: headingHover
                        }
                        RowLayout {
                            id: heading
                            spacing: 6
                            SectionLabel {
                                text: "CALIBRATION MASTERS"
                                Layout.alignment: Qt.AlignVCenter
                            }
                            InfoSign {
                                size: 12
                                color: Theme.textMuted
                                Layout.alignment: Qt.AlignVCenter
                            }
                        }
                    }
                    Muted {
                        objectName: "MastersLooking"
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignVCenter
                        text: "Looking…"
                        font.pixelSize: 11
                        opacity: overlay.dialog && overlay.dialog.IsFindingMasters ? 1 : 0
                    }
                    RowLayout {
                        spacing: 6
                        SmallButton {
                            objectName: "FindMasters"
                            text: "Find masters…"
                            enabled: overlay.idle
                            tip: "Look through a folder for master darks, flats, dark flats and biases (PixInsight, Siril, APP), remember them and assign the right ones"
                            onClicked: overlay.findMastersAsked()
                        }
                        SmallButton {
                            objectName: "ResetMasters"
                            text: "Reset to automatic"
                            enabled: overlay.idle
                            tip: "Back to the recommended master of each kind (for every night): the dark of the same exposure, the flat of the same filter, the dark flat of the flat's exposure"
                            onClicked: overlay.dialog.AutoAssignMastersCommand.execute()
                        }
                    }
                }
                ScrollView {
                    objectName: "NightsArea"
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.min(300, nightsTable.implicitHeight)
                    visible: overlay.dialog !== null && overlay.dialog.StackIsMultiNight
                    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
                    contentWidth: availableWidth
                    NightMastersTable {
                        id: nightsTable
                        objectName: "NightsTable"
                        width: parent.width - 4
                        nights: overlay.dialog ? overlay.dialog.StackNights : []
                        enabled: overlay.idle
                        onFindAsked: row => overlay.findNightAsked(row)
                    }
                }
                ColumnLayout {
                    objectName: "SingleNightRows"
                    Layout.fillWidth: true
                    spacing: 8
                    visible: overlay.dialog !== null && !overlay.dialog.StackIsMultiNight
                    MasterRow {
                        label: "Dark"
                        kind: "Dark"
                        tip: "Pick a master dark (FITS or XISF, from PixInsight, Siril or APP); it is remembered for next time"
                        choices: overlay.dialog ? overlay.dialog.DarkChoices : []
                        selected: overlay.dialog ? overlay.dialog.SelectedDark : 0
                        idle: overlay.idle
                        onAddAsked: kind => overlay.addMasterAsked(kind)
                        onPicked: index => overlay.dialog.SelectedDark = index
                    }
                    MasterRow {
                        label: "Flat"
                        kind: "Flat"
                        tip: "Pick a master flat (FITS or XISF, from PixInsight, Siril or APP); it is remembered for next time"
                        choices: overlay.dialog ? overlay.dialog.FlatChoices : []
                        selected: overlay.dialog ? overlay.dialog.SelectedFlat : 0
                        idle: overlay.idle
                        onAddAsked: kind => overlay.addMasterAsked(kind)
                        onPicked: index => overlay.dialog.SelectedFlat = index
                    }
                    MasterRow {
                        label: "Dark flat"
                        kind: "DarkFlat"
                        tip: "Pick a master dark flat (FITS or XISF, from PixInsight, Siril or APP); it is remembered for next time"
                        choices: overlay.dialog ? overlay.dialog.DarkFlatChoices : []
                        selected: overlay.dialog ? overlay.dialog.SelectedDarkFlat : 0
                        idle: overlay.idle
                        onAddAsked: kind => overlay.addMasterAsked(kind)
                        onPicked: index => overlay.dialog.SelectedDarkFlat = index
                    }
                    MasterRow {
                        label: "Bias"
                        kind: "Bias"
                        tip: "Pick a master bias (FITS or XISF, from PixInsight, Siril or APP); it is remembered for next time"
                        choices: overlay.dialog ? overlay.dialog.BiasChoices : []
                        selected: overlay.dialog ? overlay.dialog.SelectedBias : 0
                        idle: overlay.idle
                        onAddAsked: kind => overlay.addMasterAsked(kind)
                        onPicked: index => overlay.dialog.SelectedBias = index
                    }
                }
                StyledText {
                    objectName: "MasterHint"
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    color: Theme.colour("C_9FC2DC")
                    font.pixelSize: 12
                    visible: text !== ""
                    text: overlay.dialog ? overlay.dialog.MasterHint : ""
                }
            }

            // The options.
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                SectionLabel {
                    text: "OPTIONS"
                    Layout.bottomMargin: 4
                }
                OptionBox {
                    objectName: "RejectOutliers"
                    enabled: overlay.idle
                    text: "Reject outliers"
                    tip: "Removes satellite trails, cosmic rays and hot pixels."
                    checked: overlay.dialog ? overlay.dialog.StackRejectOutliers : false
                    onToggled: overlay.dialog.StackRejectOutliers = checked
                }
                OptionBox {
                    objectName: "KeepStack"
                    enabled: overlay.idle
                    text: "Save the stack next to the frames"
                    tip: overlay.dialog ? overlay.dialog.StackKeepText : ""
                    checked: overlay.dialog ? overlay.dialog.StackKeep : false
                    onToggled: overlay.dialog.StackKeep = checked
                }
                OptionBox {
                    objectName: "FullResolution"
                    enabled: overlay.idle
                    text: "Full resolution (color cameras)"
                    tip: "Full sensor size instead of 2 × 2 super-pixels: about 4× the time and memory."
                    checked: overlay.dialog ? overlay.dialog.StackFullResolution : false
                    onToggled: overlay.dialog.StackFullResolution = checked
                }
                OptionBox {
                    objectName: "ShowBuildUp"
                    enabled: overlay.idle
                    text: "Show the build-up"
                    tip: "Watch the stack grow, and replay it afterwards."
                    checked: overlay.vm.Stacking.StackBuildUp === true
                    onToggled: overlay.vm.Stacking.StackBuildUp = checked
                }
                OptionBox {
                    objectName: "UseGpu"
                    enabled: overlay.idle
                    visible: overlay.dialog !== null && overlay.dialog.HasGpuAccelerator
                    text: overlay.dialog ? overlay.dialog.StackGpuLabel : ""
                    tip: "Calibration, alignment and stacking run on the graphics card."
                    checked: overlay.vm.Stacking.StackUseGpu === true
                    onToggled: overlay.vm.Stacking.StackUseGpu = checked
                }
            }

            // The temporary folder, where a graphics card's stack keeps its aligned frames: only
            // on a computer with one.
            ColumnLayout {
                objectName: "TemporaryFiles"
                Layout.fillWidth: true
                visible: overlay.dialog !== null && overlay.dialog.HasGpuAccelerator
                spacing: 3
                GridLayout {
                    Layout.fillWidth: true
                    columns: 4
                    columnSpacing: 8
                    StyledText {
                        text: "Temporary files"
                        font.pixelSize: 12
                        Layout.alignment: Qt.AlignVCenter
                    }
                    Muted {
                        id: folderText
                        objectName: "TemporaryFolderText"
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignVCenter
                        font.pixelSize: 12
                        elide: Text.ElideRight
                        text: overlay.dialog ? overlay.dialog.TemporaryFolderText : ""
                        ToolTip.text: folderText.text
                        ToolTip.visible: folderHover.hovered
                        HoverHandler {
                            id: folderHover
                        }
                    }
                    SmallButton {
                        objectName: "ChangeTemporaryFolder"
                        text: "Change…"
                        enabled: overlay.idle
                        tip: "Choose a folder on a disk with room: a big GPU stack keeps its aligned frames there while it runs"
                        onClicked: overlay.chooseTemporaryFolderAsked()
                    }
                    SmallButton {
                        objectName: "DefaultTemporaryFolder"
                        text: "Default"
                        enabled: overlay.idle
                        visible: overlay.dialog !== null && overlay.dialog.TemporaryFolderIsCustom
                        tip: "Use the system's temporary folder again"
                        onClicked: overlay.dialog.SetTemporaryFolder("")
                    }
                }
                Muted {
                    objectName: "TemporaryFolderNote"
                    font.pixelSize: 11
                    text: overlay.dialog ? overlay.dialog.TemporaryFolderNote : ""
                }
            }

            StyledText {
                objectName: "StackProblem"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                color: Theme.bad
                visible: text !== ""
                text: overlay.dialog ? overlay.dialog.StackProblem : ""
            }
            ColumnLayout {
                objectName: "StackProgressBlock"
                Layout.fillWidth: true
                spacing: 4
                visible: overlay.dialog !== null && overlay.dialog.IsStacking
                ProgressBar {
                    objectName: "StackProgress"
                    Layout.fillWidth: true
                    implicitHeight: 6
                    from: 0
                    to: 1
                    value: overlay.dialog ? overlay.dialog.StackProgress : 0
                }
                Muted {
                    objectName: "StackPhase"
                    font.pixelSize: 12
                    text: overlay.dialog ? overlay.dialog.StackPhase : ""
                }
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                Layout.topMargin: 4
                spacing: 8
                StyledButton {
                    objectName: "CancelStack"
                    text: "Cancel"
                    visible: overlay.dialog !== null && overlay.dialog.IsStacking
                    onClicked: overlay.vm.Stacking.CancelStackCommand.execute()
                }
                StyledButton {
                    objectName: "CloseStack"
                    text: "Close"
                    visible: overlay.idle
                    onClicked: overlay.dialog.Close()
                }
                StyledButton {
                    objectName: "RunStack"
                    classes: ["accent"]
                    text: "Stack"
                    Layout.minimumWidth: 110
                    enabled: overlay.idle
                    onClicked: overlay.vm.Stacking.RunStackCommand.execute()
                }
            }
        }
    }
}
