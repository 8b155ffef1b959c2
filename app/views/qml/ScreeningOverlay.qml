pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Views

// The screening card: the profile, the kinds of problem that reject a frame, and the six
// thresholds. Every change applies at once (the view model judges the frames again). The body
// scrolls in a low window while the header and footer stay; only a press on the backdrop beside
// the card closes it.
ModalOverlay {
    id: overlay

    // The screening rules: profiles, reject-for switches and thresholds (a threshold slider's
    // double-click reset finds their "Balanced" values here).
    property var vm: ({})
    // Network scoring (the main view model's AiScore): the AI model choice.
    property var ai: ({})
    // Shown while the view model says so (a view may also show it itself).
    property bool shown: overlay.vm.IsScreeningVisible === true

    objectName: "ScreeningOverlay"
    visible: overlay.shown
    cardWidth: 900
    cardMargin: 12
    cardHeight: body.implicitHeight
    onBackdropPressed: overlay.vm.IsScreeningVisible = false

    component Label: StyledText {
        classes: ["label"]
    }
    component Hint: StyledText {
        objectName: "ThresholdHint"
        Layout.fillWidth: true
        // Wraps in the column's width instead of asking for its whole line.
        Layout.preferredWidth: 0
        Layout.leftMargin: 128
        Layout.topMargin: -8
        Layout.bottomMargin: 4
        classes: ["muted"]
        font.pixelSize: 11
        wrapMode: Text.Wrap
    }
    component RejectBox: StyledCheckBox {
        id: reject
        property string member
        property string tip
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        checked: overlay.vm[reject.member] === true
        // The view model may refuse (the last ticked kind stays ticked): show what it kept.
        onToggled: {
            overlay.vm[reject.member] = reject.checked;
            reject.checked = Qt.binding(() => overlay.vm[reject.member] === true);
        }
        ToolTip.text: reject.tip
        ToolTip.visible: reject.hovered
        ToolTip.delay: 600
    }
    component UnitButton: RadioButton {
        id: unit
        font.family: Theme.fontFamily
        font.pixelSize: 11
        Layout.minimumHeight: 20
        contentItem: StyledText {
            text: unit.text
            font.pixelSize: 11
            leftPadding: unit.indicator.width + unit.spacing
            verticalAlignment: Text.AlignVCenter
        }
    }

    ColumnLayout {
        id: body
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            id: header
            Layout.fillWidth: true
            Layout.leftMargin: 22
            Layout.topMargin: 16
            Layout.rightMargin: 22
            Layout.bottomMargin: 6
            spacing: 2
            StyledText {
                text: "Screening"
                font.pixelSize: 16
                font.weight: Font.Bold
            }
            StyledText {
                Layout.fillWidth: true
                classes: ["muted"]
                wrapMode: Text.Wrap
                text: "Which frames get rejected, and how strictly. Changes apply straight away."
            }
        }

        Flickable {
            id: scroll
            objectName: "ScreeningBody"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: scroll.contentHeight
            Layout.minimumHeight: 0
            clip: true
            contentWidth: width
            contentHeight: columns.implicitHeight + 12
            flickableDirection: Flickable.VerticalFlick
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            // Two equal columns with a 28 gutter, each as wide as its half whatever its content
            // would like: a wider left column must not push the thresholds past the card's edge.
            Item {
                id: columns
                readonly property real half: (columns.width - 28) / 2
                x: 22
                y: 4
                width: scroll.width - 44
                implicitHeight: Math.max(leftColumn.implicitHeight, rightColumn.implicitHeight)

                // Left: profile and reject-for.
                ColumnLayout {
                    id: leftColumn
                    width: columns.half
                    spacing: 8
                    Label { text: "PROFILE" }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 6
                        DropDown {
                            objectName: "ProfileBox"
                            Layout.fillWidth: true
                            model: overlay.vm.Profiles ?? []
                            currentIndex: {
                                const list = overlay.vm.Profiles ?? [];
                                for (let i = 0; i < list.length; ++i)
                                    if (list[i] === overlay.vm.SelectedProfile)
                                        return i;
                                return -1;
                            }
                            entry: ProfileEntry {}
                            onActivated: index => overlay.vm.SelectedProfile = overlay.vm.Profiles[index]
                        }
                        CommandButton {
                            objectName: "SaveProfileButton"
                            text: "Save\u2026"
                            command: overlay.vm.SaveProfileCommand
                            tip: "Save the current thresholds as a named profile"
                        }
                        CommandButton {
                            objectName: "DeleteProfileButton"
                            text: "Delete"
                            command: overlay.vm.DeleteProfileCommand
                            tip: "Delete this saved profile"
                        }
                    }
                    StyledText {
                        objectName: "PresetDescription"
                        Layout.fillWidth: true
                        classes: ["muted"]
                        font.pointSize: 8.625  // 11.5 px at 96 dpi
                        wrapMode: Text.Wrap
                        text: overlay.vm.PresetDescription ?? ""
                    }
                    Label {
                        textFormat: Text.PlainText
                        Layout.topMargin: 6
                        text: "REJECT FOR"
                    }
                    GridLayout {
                        Layout.fillWidth: true
                        columns: 2
                        columnSpacing: 8
                        rowSpacing: 2
                        RejectBox {
                            objectName: "RejectClouds"
                            text: "Clouds / haze"
                            member: "RejectClouds"
                            tip: "Stars dimmer than the session's clear frames, halos, or far fewer stars"
                        }
                        RejectBox {
                            objectName: "RejectBrightSky"
                            text: "Bright sky"
                            member: "RejectBrightSky"
                            tip: "Sky much brighter than the session's darkest frames - moon, twilight, airglow"
                        }
                        RejectBox {
                            objectName: "RejectRoundness"
                            text: "Trailing"
                            member: "RejectRoundness"
                            tip: "Elongated stars - guiding, wind, flexure"
                        }
                        RejectBox {
                            objectName: "RejectSoft"
                            text: "Soft / out of focus"
                            member: "RejectSoft"
                            tip: "Stars larger than the session's, or than the rig's best in that filter"
                        }
                    }
                    StyledText {
                        Layout.fillWidth: true
                        classes: ["muted"]
                        font.pixelSize: 11
                        wrapMode: Text.Wrap
                        text: "Unticked problems are still listed as notes. Clouds, bright sky and soft stars are judged against the rest of the run; runs under 5 frames can't be checked."
                    }
                }

                // Right: the thresholds and the AI model.
                ColumnLayout {
                    id: rightColumn
                    x: columns.half + 28
                    width: columns.half
                    spacing: 8
                    Label { text: "THRESHOLDS" }
                    ThresholdRow {
                        label: "Trailing"
                        name: "TrailPercentLimit"
                        from: 5; to: 40; stepSize: 1
                        value: overlay.vm.TrailPercentLimit ?? 0
                        valueText: Format.number(overlay.vm.TrailPercentLimit ?? 0, "0") + "%"
                        tip: "Reject a frame when its stars are, on average, this much longer than wide. 8% very tight; 16% visibly oval; 22% clearly oval; 30% and more streaks. 100% would be twice as long as wide."
                        onMoved: v => overlay.vm.TrailPercentLimit = v
                    }
                    Hint { text: "Stars longer than wide by this much. 8% tight, 22% oval, 30% streaks." }
                    ThresholdRow {
                        label: "Dimmer stars"
                        name: "DimmerStarsPercent"
                        from: 2; to: 60; stepSize: 1
                        value: overlay.vm.DimmerStarsPercent ?? 0
                        valueText: Format.number(overlay.vm.DimmerStarsPercent ?? 0, "0") + "%"
                        tip: "Reject a frame whose stars are this much dimmer than the session's clear frames at the same altitude. Clear frames stay within ~2%; thin haze 5-15%; cloud 20% and more."
                        onMoved: v => overlay.vm.DimmerStarsPercent = v
                    }
                    Hint { text: "Cloud or haze. Clear frames stay within ~2%." }
                    ThresholdRow {
                        label: "Halo width"
                        name: "HaloRatio"
                        from: 1.05; to: 2; stepSize: 0.05
                        value: overlay.vm.HaloRatio ?? 0
                        valueText: Format.number(overlay.vm.HaloRatio ?? 0, "0.00") + "\u00D7"
                        tip: "Reject a frame whose bright stars have a halo this many times wider than the session's usual, as thin cloud, haze or dew scatter starlight wide. Clear frames sit at 1.0-1.1; 1.15 is tight, 1.2 the default, 1.6 only clear failures."
                        onMoved: v => overlay.vm.HaloRatio = v
                    }
                    Hint { text: "Halo round bright stars against the session's. Clear: 1.0-1.1." }
                    ThresholdRow {
                        label: "Glow warning"
                        name: "CloudThreshold"
                        from: 0.05; to: 1; stepSize: 0.01
                        value: overlay.vm.CloudThreshold ?? 0
                        valueText: Format.number(overlay.vm.CloudThreshold ?? 0, "P0")
                        tip: "Warn when patches of sky sit this far above the session's usual sky, as a share of the pixel noise. Clear frames stay under ~10%; real cloud runs past 100%. A warning only - cloud is rejected by how much dimmer the stars are, and halos by their own check."
                        onMoved: v => overlay.vm.CloudThreshold = v
                    }
                    Hint { text: "Brighter sky patches, % of the noise. Clear: under 10%. A note only." }
                    ThresholdRow {
                        label: "Min altitude"
                        name: "MinAltitude"
                        from: 0; to: 45; stepSize: 1
                        value: overlay.vm.MinAltitude ?? 0
                        valueText: Format.number(overlay.vm.MinAltitude ?? 0, "0") + "\u00B0"
                        tip: "Flag frames below this altitude - low targets have more airmass, worse seeing and airglow. 0 disables the check."
                        onMoved: v => overlay.vm.MinAltitude = v
                    }
                    Hint { text: "Reject lower frames. 0 turns it off." }
                    ThresholdRow {
                        label: "Max FWHM"
                        name: "MaxFwhm"
                        from: 0; to: 15; stepSize: 0.1
                        value: overlay.vm.MaxFwhm ?? 0
                        valueText: overlay.vm.MaxFwhmText ?? ""
                        tip: "Reject a frame whose stars are wider (FWHM) than this - a plain line of your own, whatever the seeing or altitude. 0 turns it off. Counts as soft stars."
                        onMoved: v => overlay.vm.MaxFwhm = v
                    }
                    // In a column narrower than its line the unit choice goes to a second line,
                    // with its "off" note beside it: left alone there, the note reads as stray.
                    Flow {
                        objectName: "FwhmUnitRow"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 0
                        Layout.leftMargin: 128
                        Layout.topMargin: -8
                        Layout.bottomMargin: 4
                        ButtonGroup { id: fwhmUnit }
                        StyledText {
                            height: 20
                            rightPadding: 10
                            verticalAlignment: Text.AlignVCenter
                            classes: ["muted"]
                            font.pixelSize: 11
                            text: "Reject wider stars, in"
                        }
                        Row {
                            spacing: 10
                            UnitButton {
                                objectName: "FwhmArcsec"
                                height: 20
                                ButtonGroup.group: fwhmUnit
                                text: "arcsec"
                                checked: overlay.vm.MaxFwhmInArcsec === true
                                onToggled: overlay.vm.MaxFwhmInArcsec = checked
                                ToolTip.text: "Needs the pixel scale from the header (focal length and pixel size)"
                                ToolTip.visible: hovered
                                ToolTip.delay: 600
                            }
                            UnitButton {
                                objectName: "FwhmPixels"
                                height: 20
                                ButtonGroup.group: fwhmUnit
                                text: "pixels"
                                checked: overlay.vm.MaxFwhmInPixels === true
                                onToggled: overlay.vm.MaxFwhmInPixels = checked
                            }
                            StyledText {
                                height: 20
                                verticalAlignment: Text.AlignVCenter
                                classes: ["muted"]
                                font.pixelSize: 11
                                text: "\u00B7 0 = off"
                            }
                        }
                    }
                    ColumnLayout {
                        objectName: "AiModelSection"
                        Layout.fillWidth: true
                        spacing: 4
                        visible: overlay.ai.UseCnn === true
                        Label { text: "AI MODEL" }
                        DropDown {
                            objectName: "CnnModelBox"
                            Layout.fillWidth: true
                            font.pixelSize: 11
                            model: overlay.ai.CnnModels ?? []
                            currentIndex: (overlay.ai.CnnModels ?? []).indexOf(overlay.ai.SelectedCnnModel)
                            onActivated: index => overlay.ai.SelectedCnnModel = overlay.ai.CnnModels[index]
                            ToolTip.text: "The AI model to score with (folders under models/)"
                            ToolTip.visible: hovered
                            ToolTip.delay: 600
                        }
                    }
                }
            }
        }

        RowLayout {
            id: footer
            Layout.fillWidth: true
            Layout.leftMargin: 22
            Layout.topMargin: 10
            Layout.rightMargin: 22
            Layout.bottomMargin: 14
            CommandButton {
                objectName: "ResetThresholdsButton"
                text: "Reset to Balanced"
                command: overlay.vm.ResetThresholdsCommand
            }
            Item { Layout.fillWidth: true }
            CommandButton {
                objectName: "CloseScreeningButton"
                classes: ["accent"]
                Layout.minimumWidth: 90
                text: "Done"
                command: overlay.vm.CloseScreeningCommand
            }
        }
    }
}
