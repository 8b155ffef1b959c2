pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Workflows

// The workflow window: the recipes suggested for a target, the chosen recipe's steps, the review
// while a run waits at a step, the selected step's settings and the run bar. Closing it ends a
// run that is going and lets the working folder go.
StyledWindow {
    id: window

    required property WorkflowViewModel vm

    width: 1320
    height: 840
    visible: true
    title: "Workflows · " + window.vm.Title

    onClosing: {
        window.vm.dispose();
        window.destroy();
    }

    FileDialog {
        id: saveDialog
        title: "Save the workflow settings"
        fileMode: FileDialog.SaveFile
        defaultSuffix: "ovflow"
        nameFilters: ["Orvella workflow settings (*.ovflow)"]
        onAccepted: window.vm.saveSettings(saveDialog.selectedFile)
    }
    FileDialog {
        id: loadDialog
        title: "Load workflow settings"
        nameFilters: ["Orvella workflow settings (*.ovflow)"]
        onAccepted: window.vm.loadSettings(loadDialog.selectedFile)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            // Recipes.
            Rectangle {
                Layout.fillHeight: true
                Layout.preferredWidth: 260
                color: Theme.panelBg
                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 8
                    StyledText {
                        text: "RECIPES FOR " + window.vm.Title.toUpperCase()
                        classes: ["label"]
                    }
                    ListView {
                        id: flows
                        objectName: "Flows"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        clip: true
                        spacing: 4
                        model: window.vm.Items
                        delegate: Rectangle {
                            id: flowCard
                            required property var modelData
                            width: flows.width
                            height: flowColumn.implicitHeight + 8
                            radius: 6
                            color: window.vm.SelectedItem === flowCard.modelData ? Theme.colour("C_1E2A3C") : "transparent"
                            ColumnLayout {
                                id: flowColumn
                                anchors.fill: parent
                                anchors.margins: 4
                                spacing: 3
                                RowLayout {
                                    spacing: 6
                                    StyledText {
                                        text: flowCard.modelData.Title
                                        font.weight: 600
                                        font.pixelSize: 13
                                        wrapMode: Text.Wrap
                                        Layout.fillWidth: true
                                    }
                                    Rectangle {
                                        visible: flowCard.modelData.Recommended
                                        radius: 8
                                        color: Theme.colour("C_141A23")
                                        border.color: Theme.colour("C_222A36")
                                        implicitWidth: suggested.implicitWidth + 12
                                        implicitHeight: suggested.implicitHeight + 2
                                        Layout.alignment: Qt.AlignTop
                                        StyledText {
                                            id: suggested
                                            anchors.centerIn: parent
                                            text: "Suggested"
                                            font.pixelSize: 10
                                        }
                                    }
                                }
                                StyledText {
                                    text: flowCard.modelData.Summary
                                    classes: ["muted"]
                                    wrapMode: Text.Wrap
                                    Layout.fillWidth: true
                                }
                                StyledText {
                                    text: flowCard.modelData.Needs
                                    classes: ["muted"]
                                    font.pixelSize: 10
                                    wrapMode: Text.Wrap
                                    Layout.fillWidth: true
                                }
                            }
                            MouseArea {
                                anchors.fill: parent
                                enabled: window.vm.Idle
                                onClicked: window.vm.Select(flowCard.modelData)
                            }
                        }
                    }
                }
            }

            // Steps, or the review while paused.
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true

                ListView {
                    id: steps
                    objectName: "Steps"
                    anchors.fill: parent
                    anchors.margins: 14
                    visible: !window.vm.ShowReviewPane
                    clip: true
                    spacing: 6
                    model: window.vm.StepRows
                    delegate: Rectangle {
                        id: stepCard
                        required property var modelData
                        width: steps.width
                        height: 44
                        radius: 8
                        opacity: stepCard.modelData.Optional && !stepCard.modelData.Enabled ? 0.5 : 1
                        color: stepCard.modelData.Selected ? Theme.colour("C_1E2A3C") : Theme.colour("C_141A23")
                        border.color: stepCard.modelData.Running ? Theme.warn : Theme.colour("C_222A36")
                        MouseArea {
                            anchors.fill: parent
                            onClicked: window.vm.SelectedNodeId = stepCard.modelData.Id
                        }
                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 12
                            anchors.rightMargin: 12
                            spacing: 10
                            Rectangle {
                                width: 8
                                height: 8
                                radius: 4
                                color: stepCard.modelData.StateColour
                            }
                            StyledText {
                                text: stepCard.modelData.Title
                                font.weight: 600
                                Layout.fillWidth: true
                                elide: Text.ElideRight
                            }
                            StyledText {
                                text: stepCard.modelData.State
                                color: stepCard.modelData.StateColour
                            }
                            StyledCheckBox {
                                visible: stepCard.modelData.Optional
                                enabled: window.vm.Idle
                                text: "Use"
                                checked: stepCard.modelData.Enabled
                                onClicked: window.vm.Toggle(stepCard.modelData.Id)
                            }
                        }
                    }
                }

                Rectangle {
                    id: reviewPane
                    objectName: "ReviewPane"
                    anchors.fill: parent
                    anchors.margins: 14
                    visible: window.vm.ShowReviewPane
                    radius: 10
                    color: Theme.colour("C_0A0D13")
                    clip: true
                    ColumnLayout {
                        anchors.fill: parent
                        anchors.margins: 10
                        spacing: 6
                        StyledText {
                            text: window.vm.ReviewHeaderText
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                        PictureItem {
                            id: reviewPicture
                            objectName: "ReviewCanvas"
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            image: window.vm.ReviewImage
                            BusyIndicator {
                                anchors.centerIn: parent
                                running: window.vm.ReviewBusy
                                visible: window.vm.ReviewBusy
                            }
                        }
                        RowLayout {
                            spacing: 8
                            StyledButton {
                                text: "Before"
                                checkable: true
                                checked: window.vm.ShowBefore
                                onClicked: window.vm.ShowBefore = checked
                            }
                            StyledButton {
                                text: "Update preview"
                                visible: !window.vm.ReviewLive
                                onClicked: window.vm.updatePreview()
                            }
                            StyledText {
                                text: "Settings changed: update the preview"
                                visible: window.vm.ReviewStale
                                classes: ["warn"]
                            }
                            StyledText {
                                text: window.vm.ReviewNote
                                classes: ["muted"]
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                        }
                    }
                }
            }

            // The selected step's settings.
            Rectangle {
                Layout.fillHeight: true
                Layout.preferredWidth: 360
                color: Theme.panelBg
                ScrollView {
                    anchors.fill: parent
                    anchors.margins: 12
                    clip: true
                    ColumnLayout {
                        width: 336
                        spacing: 8
                        StyledText {
                            objectName: "NodeTitle"
                            text: window.vm.NodeTitle
                            font.pixelSize: 16
                            font.weight: 600
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                        StyledText {
                            text: window.vm.NodeKindText + " · " + window.vm.NodeStateText
                            classes: ["muted"]
                        }
                        StyledText {
                            text: window.vm.NodeWhy
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                        StyledText {
                            text: window.vm.NodeNote
                            visible: window.vm.HasNodeNote
                            classes: ["warn"]
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                        PictureItem {
                            Layout.preferredWidth: 160
                            Layout.preferredHeight: 110
                            visible: hasImage
                            image: window.vm.NodeThumbImage
                        }
                        StyledCheckBox {
                            text: "Use this step"
                            visible: window.vm.NodeOptional
                            enabled: window.vm.Idle
                            checked: window.vm.NodeEnabled
                            onClicked: window.vm.NodeEnabled = checked
                        }
                        StyledCheckBox {
                            text: "Pause here to adjust"
                            visible: window.vm.NodeHasReview
                            checked: window.vm.NodePause
                            onClicked: window.vm.NodePause = checked
                        }
                        StyledCheckBox {
                            text: "Pause here to fine-tune panels"
                            visible: window.vm.NodeCanPauseAfter
                            checked: window.vm.NodePauseAfter
                            onClicked: window.vm.NodePauseAfter = checked
                        }

                        ColumnLayout {
                            visible: window.vm.IsGradient
                            Layout.fillWidth: true
                            StyledText { text: "GRADIENT"; classes: ["label"] }
                            ComboBox {
                                Layout.fillWidth: true
                                model: window.vm.GradientMethods
                                currentIndex: window.vm.GradientMethodIndex
                                onActivated: index => window.vm.GradientMethodIndex = index
                            }
                            SettingSlider {
                                model: window.vm; property: "GradientDegree"; label: "Degree"
                                from: 1; to: window.vm.GradientDegreeMax; step: 1; decimals: 0
                                visible: window.vm.GradientShowDegree
                            }
                            SettingSlider {
                                model: window.vm; property: "GradientSmoothing"; label: "Smoothing"
                            }
                        }
                        ColumnLayout {
                            visible: window.vm.IsBlur
                            Layout.fillWidth: true
                            StyledText { text: "SHARPENING"; classes: ["label"] }
                            SettingSlider { model: window.vm; property: "BlurStars"; label: "Stars" }
                            SettingSlider { model: window.vm; property: "BlurNonstellar"; label: "Detail" }
                            SettingSlider { model: window.vm; property: "BlurHalos"; label: "Halos" }
                        }
                        ColumnLayout {
                            visible: window.vm.IsBlend
                            Layout.fillWidth: true
                            StyledText { text: "HA BLEND"; classes: ["label"] }
                            SettingSlider { model: window.vm; property: "BlendRed"; label: "Red"; to: 2 }
                            SettingSlider { model: window.vm; property: "BlendLuminance"; label: "Luminance" }
                            SettingSlider { model: window.vm; property: "BlendSmoothing"; label: "Smoothing" }
                            SettingSlider {
                                model: window.vm; property: "BlendOiii"; label: "OIII"; to: 1.5
                                visible: window.vm.BlendHasOiii
                            }
                        }
                        ColumnLayout {
                            visible: window.vm.IsStarStretch
                            Layout.fillWidth: true
                            StyledText { text: "STARS"; classes: ["label"] }
                            SettingSlider { model: window.vm; property: "StarBrightness"; label: "Brightness"; from: 0.02; to: 0.9 }
                            SettingSlider { model: window.vm; property: "StarSaturation"; label: "Saturation"; to: 3 }
                            SettingSlider { model: window.vm; property: "StarStrength"; label: "Strength"; to: 1.5 }
                        }
                        ColumnLayout {
                            visible: window.vm.IsMosaicStitch
                            Layout.fillWidth: true
                            StyledText { text: "MOSAIC"; classes: ["label"] }
                            SettingSlider {
                                model: window.vm; property: "MosaicFeather"; label: "Feather"
                                from: 5; to: 40; step: 1; decimals: 0; suffix: "%"
                            }
                            SettingSlider {
                                model: window.vm; property: "MosaicEdgeCrop"; label: "Edge crop"
                                from: 0; to: 15; step: 0.5; decimals: 1; suffix: "%"
                            }
                        }
                        ColumnLayout {
                            visible: window.vm.IsCrop
                            Layout.fillWidth: true
                            StyledText { text: "CROP"; classes: ["label"] }
                            StyledText {
                                objectName: "CropSummary"
                                text: window.vm.CropSummary
                                wrapMode: Text.Wrap
                                Layout.fillWidth: true
                            }
                            ComboBox {
                                Layout.fillWidth: true
                                model: window.vm.CropAspectNames
                                currentIndex: window.vm.CropAspectIndex
                                onActivated: index => window.vm.CropAspectIndex = index
                            }
                            SettingSlider {
                                model: window.vm; property: "CropRotation"; label: "Rotation"
                                from: -180; to: 180; step: 0.1; decimals: 1; suffix: "°"
                            }
                            RowLayout {
                                StyledButton { text: "↺ 90°"; onClicked: window.vm.RotateCropBy90(-90) }
                                StyledButton { text: "↻ 90°"; onClicked: window.vm.RotateCropBy90(90) }
                                StyledButton { text: "180°"; onClicked: window.vm.RotateCrop180() }
                                StyledButton { text: "0°"; onClicked: window.vm.CropRotation = 0 }
                            }
                            RowLayout {
                                StyledButton { text: "Auto-trim borders"; onClicked: window.vm.AutoTrimCrop() }
                                StyledButton { text: "Full frame"; onClicked: window.vm.ResetCropBox() }
                            }
                            StyledButton {
                                text: "Set crop on picture…"
                                visible: window.vm.Idle
                                onClicked: window.vm.adjustCrop()
                            }
                        }
                    }
                }
            }
        }

        // The run bar.
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            color: Theme.colour("C_0E131B")
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 14
                anchors.rightMargin: 14
                spacing: 8
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    StyledText {
                        objectName: "Status"
                        text: window.vm.Status
                        color: window.vm.StatusIsError ? Theme.bad : Theme.textPrimary
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                    ProgressBar {
                        Layout.fillWidth: true
                        visible: window.vm.Busy && !window.vm.Paused
                        indeterminate: !window.vm.ProgressKnown
                        value: window.vm.Progress
                    }
                }
                StyledButton { text: "Fast mode (no AI)"; visible: window.vm.Idle; onClicked: window.vm.ApplyFastMode() }
                StyledButton { text: "Full pipeline"; visible: window.vm.Idle; onClicked: window.vm.ApplyFullPipeline() }
                StyledButton { text: "Save…"; onClicked: saveDialog.open() }
                StyledButton { text: "Load…"; enabled: window.vm.Idle; onClicked: loadDialog.open() }
                StyledButton {
                    objectName: "RunSelected"
                    text: "Run to this step"
                    visible: window.vm.Idle
                    enabled: window.vm.CanRunSelected
                    onClicked: window.vm.runSelected()
                }
                StyledButton {
                    objectName: "RunAll"
                    text: "Run all"
                    classes: ["accent"]
                    visible: window.vm.Idle
                    onClicked: window.vm.runAll()
                }
                StyledButton {
                    objectName: "Cancel"
                    text: "Cancel"
                    visible: window.vm.CanCancel
                    onClicked: window.vm.Cancel()
                }
                StyledButton {
                    text: "Skip"
                    visible: window.vm.CanSkipStep
                    onClicked: window.vm.SkipStep()
                }
                StyledButton {
                    text: "Stop here"
                    visible: window.vm.Paused
                    onClicked: window.vm.StopHere()
                }
                StyledButton {
                    objectName: "Continue"
                    text: "Continue"
                    classes: ["accent"]
                    visible: window.vm.Paused
                    onClicked: window.vm.continueRun()
                }
                StyledButton {
                    objectName: "OpenEditor"
                    text: "Open in the editor"
                    classes: ["accent"]
                    visible: window.vm.Idle
                    enabled: window.vm.ResultReady && !window.vm.OpeningEditor
                    onClicked: WorkflowLauncher.OpenResult(window.vm)
                }
            }
        }
    }
}
