import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import QtQuick.Window
import Orvella.Shell
import Orvella.ViewModels
import Orvella.Settings

// The application-wide choices. It holds none of its own: every control is bound to the main
// view model or to the settings choices, which write app.json the moment a value changes, so
// the window has no OK button. One at a time; the main view raises it when asked again.
StyledWindow {
    id: window

    required property MainViewModel vm
    // The main view opens the window without choices: it makes its own, which go with it.
    property SettingsChoices choices: SettingsChoices {}
    readonly property OutsideToolSettings tools: window.choices.Tools
    readonly property var stack: window.vm.StackDialog
    // The shell's members (interface size, night vision) of the view model.
    readonly property var shell: window.vm
    // The row a tool button acts on: "DeepSnr" is DeepSNR, any other tag StarNet2.
    function settingOf(tag) {
        return window.tools.SettingOf(tag);
    }
    // The stored-scan upkeep of the view model.
    readonly property var upkeep: window.vm.Upkeep
    function indexIn(list, value) {
        for (let i = 0; i < list.length; ++i)
            if (list[i] === value)
                return i;
        return -1;
    }
    function scaleTexts(values) {
        const texts = [];
        for (let i = 0; i < values.length; ++i)
            texts.push(Math.round(values[i] * 100) + "%");
        return texts;
    }

    // A new number of temporary stacks to keep prunes the others at once.
    readonly property int keptRecentStacks: window.choices.KeptRecentStacks
    onKeptRecentStacksChanged: window.vm.ApplyKeptRecentStacks()

    title: "Orvella · Settings"
    width: 660
    height: 780
    minimumWidth: 520
    minimumHeight: 420
    color: Theme.colour("C_0A0D13")

    Component.onCompleted: {
        // At a larger interface size the window opens as much larger as its content, so no text
        // is cut; fitted to its screen when shown.
        const scale = window.shell.UiScale > 1 ? window.shell.UiScale : 1;
        window.minimumWidth = 520 * scale;
        window.minimumHeight = 420 * scale;
        window.width = 660 * scale;
        window.height = 780 * scale;
        window.choices.RefreshTemporaryFolder();
        window.tools.RefreshAll();
        window.vm.Stacking.LoadSavedStackChoices();
    }

    Shortcut {
        sequence: "Escape"
        onActivated: window.close()
    }

    FolderDialog {
        id: temporaryPicker
        title: "Choose the folder for temporary files (on a disk with plenty of room)"
        onAccepted: window.choices.ChooseTemporaryFolder(temporaryChoice.url())
    }
    // "Open" takes the folder gone into, and the dialog is used by keyboard as the others are.
    FileChoice {
        id: temporaryChoice
        dialog: temporaryPicker
    }
    FileDialog {
        id: rcAstroPicker
        title: "Choose RC-Astro's command-line program (rc-astro)"
        onAccepted: window.tools.ChooseRcAstro(rcAstroChoice.url())
    }
    FileChoice {
        id: rcAstroChoice
        dialog: rcAstroPicker
    }
    FileDialog {
        id: graXpertPicker
        title: "Choose GraXpert's program (GraXpert)"
        onAccepted: window.tools.ChooseGraXpert(graXpertChoice.url())
    }
    FileChoice {
        id: graXpertChoice
        dialog: graXpertPicker
    }
    FileDialog {
        id: starNetPicker
        property string tag: "StarNet"
        readonly property StarNetAstroSetting setting: window.settingOf(starNetPicker.tag)
        title: "Choose " + starNetPicker.setting.Name + "'s program ("
               + (starNetPicker.tag === "DeepSnr" ? "deepsnr" : "starnet2") + ")"
        onAccepted: starNetPicker.setting.ChoosePath(starNetChoice.url())
    }
    FileChoice {
        id: starNetChoice
        dialog: starNetPicker
    }
    Component {
        id: licenceComponent
        LicenseWindow {}
    }

    function acceptLicence(tag) {
        const setting = window.settingOf(tag);
        const dialog = licenceComponent.createObject(window, {
            toolName: setting.Name,
            licensor: window.choices.Licensor,
            licenceText: setting.LicenceText(),
            transientParent: window
        });
        dialog.answered.connect(accepted => {
            if (accepted)
                setting.Accept();
            dialog.destroy();
        });
        ScreenFit.centreOver(dialog, window);
        dialog.show();
        return dialog;
    }

    component Section: ColumnLayout {
        id: section
        property alias caption: captionText.text
        property real innerSpacing: 12
        default property alias content: inner.data
        Layout.fillWidth: true
        spacing: 6
        StyledText {
            id: captionText
            classes: ["label"]
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: inner.implicitHeight + 12 + 14
            color: Theme.colour("C_11151D")
            border.color: Theme.colour("C_222A36")
            border.width: 1
            radius: 10
            ColumnLayout {
                id: inner
                x: 16
                y: 12
                width: parent.width - 32
                spacing: section.innerSpacing
            }
        }
    }
    component Hint: StyledText {
        classes: ["muted"]
        font.pixelSize: 12
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        Layout.leftMargin: 28
    }
    component NoteText: StyledText {
        classes: ["muted"]
        font.pixelSize: 12
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    component PathText: StyledText {
        id: pathText
        classes: ["muted"]
        font.pixelSize: 12
        elide: Text.ElideRight
        Layout.fillWidth: true
        ToolTip.visible: pathHover.hovered && pathText.truncated
        ToolTip.text: pathText.text
        HoverHandler {
            id: pathHover
        }
    }
    component CheckRow: ColumnLayout {
        id: checkRow
        property alias text: check.text
        property string hint: ""
        property bool checked: false
        property bool boxEnabled: true
        property string boxName: ""
        signal toggled(bool on)
        Layout.fillWidth: true
        spacing: 2
        StyledCheckBox {
            id: check
            objectName: checkRow.boxName
            checked: checkRow.checked
            enabled: checkRow.boxEnabled
            onToggled: {
                checkRow.toggled(check.checked);
                // The box shows what was stored, not what was clicked.
                check.checked = Qt.binding(() => checkRow.checked);
            }
        }
        Hint {
            text: checkRow.hint
            visible: checkRow.hint !== ""
        }
    }
    component ProgramRow: RowLayout {
        id: programRow
        property string caption: ""
        property bool plainCaption: false
        property string path: ""
        property string chooseText: "Choose…"
        property string resetText: "Automatic"
        property bool resetVisible: false
        property bool buttonsEnabled: true
        property string tag: ""
        signal choose()
        signal reset()
        Layout.fillWidth: true
        spacing: 8
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            StyledText {
                classes: programRow.plainCaption ? [] : ["muted"]
                text: programRow.caption
            }
            PathText {
                text: programRow.path
            }
        }
        StyledButton {
            objectName: "choose" + programRow.tag
            text: programRow.chooseText
            enabled: programRow.buttonsEnabled
            Layout.alignment: Qt.AlignVCenter
            onClicked: programRow.choose()
        }
        StyledButton {
            objectName: "reset" + programRow.tag
            text: programRow.resetText
            visible: programRow.resetVisible
            enabled: programRow.buttonsEnabled
            Layout.alignment: Qt.AlignVCenter
            onClicked: programRow.reset()
        }
    }
    component StarNetRow: ColumnLayout {
        id: starNetRow
        required property string tag
        required property StarNetAstroSetting setting
        signal choose()
        signal accept()
        Layout.fillWidth: true
        spacing: 4
        ProgramRow {
            tag: starNetRow.tag
            caption: starNetRow.setting.Heading
            plainCaption: true
            path: starNetRow.setting.Text
            resetVisible: starNetRow.setting.IsCustom
            onChoose: starNetRow.choose()
            onReset: starNetRow.setting.ResetPath()
        }
        NoteText {
            objectName: "note" + starNetRow.tag
            text: starNetRow.setting.Note
        }
        StyledButton {
            objectName: "accept" + starNetRow.tag
            text: "Read and accept the license…"
            visible: starNetRow.setting.NeedsAcceptance
            Layout.alignment: Qt.AlignLeft
            onClicked: starNetRow.accept()
        }
    }

    Item {
        id: scaler
        objectName: "Scaler"
        readonly property real uiScale: window.shell.UiScale > 0 ? window.shell.UiScale : 1
        width: parent.width / scaler.uiScale
        height: parent.height / scaler.uiScale
        transform: Scale {
            xScale: scaler.uiScale
            yScale: scaler.uiScale
        }

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            ScrollView {
                id: scroll
                Layout.fillWidth: true
                Layout.fillHeight: true
                ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
                contentWidth: availableWidth

                ColumnLayout {
                    x: 22
                    width: scroll.availableWidth - 44
                    spacing: 16

                    Item {
                        implicitHeight: 2
                    }

                    Section {
                        caption: "DISPLAY"
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 12
                            StyledText {
                                text: "Interface size"
                                Layout.fillWidth: true
                            }
                            ComboBox {
                                objectName: "uiScaleBox"
                                Layout.minimumHeight: 28
                                model: window.scaleTexts(window.choices.UiScaleOptions)
                                // A scale that is not offered leaves the list without a selection.
                                currentIndex: window.indexIn(window.choices.UiScaleOptions, window.shell.UiScale)
                                onActivated: index => window.shell.UiScale = window.choices.UiScaleOptions[index]
                            }
                        }
                        CheckRow {
                            text: "Night vision (red only)"
                            hint: "Red-only interface for use at the telescope. Applies at the next start."
                            boxName: "nightVisionBox"
                            checked: window.shell.NightVisionSaved
                            onToggled: window.shell.ToggleNightVisionCommand.execute()
                        }
                        CheckRow {
                            text: "Show the welcome screen at start"
                            boxName: "welcomeBox"
                            checked: window.choices.ShowWelcomeOnStartup
                            onToggled: on => window.choices.ShowWelcomeOnStartup = on
                        }
                        CheckRow {
                            text: "Point to the Night report and Summary after a scan"
                            boxName: "nextStepsBox"
                            checked: window.choices.ShowNextStepsSetting
                            onToggled: on => window.choices.ShowNextStepsSetting = on
                        }
                    }

                    Section {
                        caption: "FILES"
                        innerSpacing: 14
                        CheckRow {
                            text: "Open FITS files with Orvella"
                            hint: window.choices.FitsViewerHelp
                            boxName: "fitsViewerBox"
                            checked: window.choices.FitsViewerDefault
                            boxEnabled: window.choices.CanRegisterFitsViewer
                            onToggled: window.choices.ToggleFitsViewer()
                        }
                        Hint {
                            text: window.choices.FitsViewerNote
                            color: Theme.colour("C_C9D3DD")
                            visible: text !== ""
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 4
                            ProgramRow {
                                tag: "Temporary"
                                caption: "Temporary files"
                                path: window.choices.TemporaryFolderText
                                chooseText: "Change…"
                                resetText: "Default"
                                resetVisible: window.choices.TemporaryFolderIsCustom
                                buttonsEnabled: !window.stack.IsStacking
                                onChoose: temporaryPicker.open()
                                onReset: window.choices.ResetTemporaryFolder()
                            }
                            NoteText {
                                objectName: "temporaryNote"
                                text: window.choices.TemporaryFolderNote
                                visible: text !== ""
                            }
                            StyledText {
                                objectName: "temporaryProblem"
                                classes: ["danger"]
                                font.pixelSize: 12
                                wrapMode: Text.Wrap
                                Layout.fillWidth: true
                                text: window.choices.TemporaryFolderProblem
                                visible: text !== ""
                            }
                            NoteText {
                                text: "A big GPU stack can need tens of gigabytes here while it runs."
                            }
                        }
                    }

                    Section {
                        caption: "STACKING"
                        CheckRow {
                            text: "Reject outliers"
                            hint: "Drops satellite trails, cosmic rays and hot pixels."
                            boxName: "rejectOutliersBox"
                            checked: window.stack.StackRejectOutliers
                            onToggled: on => window.stack.StackRejectOutliers = on
                        }
                        CheckRow {
                            text: "Keep stacks as files next to the frames"
                            hint: window.stack.StackKeepText
                            boxName: "keepStacksBox"
                            checked: window.stack.StackKeep
                            onToggled: on => window.stack.StackKeep = on
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 12
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                StyledText {
                                    text: "Recent temporary stacks to keep"
                                }
                                NoteText {
                                    text: "Shown on the start screen after a restart."
                                }
                            }
                            ComboBox {
                                objectName: "keptStacksBox"
                                Layout.minimumHeight: 28
                                model: window.choices.KeptRecentStackChoices
                                currentIndex: window.indexIn(window.choices.KeptRecentStackChoices, window.choices.KeptRecentStacks)
                                onActivated: index => window.choices.KeptRecentStacks = window.choices.KeptRecentStackChoices[index]
                            }
                        }
                        CheckRow {
                            text: "Full resolution for color cameras"
                            hint: "Debayers at the sensor's full size: about four times the time and memory."
                            boxName: "fullResolutionBox"
                            checked: window.stack.StackFullResolution
                            onToggled: on => window.stack.StackFullResolution = on
                        }
                        CheckRow {
                            text: "Show the build-up while stacking"
                            boxName: "buildUpBox"
                            checked: window.vm.Stacking.StackBuildUp
                            onToggled: on => window.vm.Stacking.StackBuildUp = on
                        }
                        CheckRow {
                            visible: window.choices.HasGpuAccelerator
                            text: window.choices.StackGpuLabel
                            boxName: "useGpuBox"
                            checked: window.vm.Stacking.StackUseGpu
                            onToggled: on => window.vm.Stacking.StackUseGpu = on
                        }
                    }

                    Section {
                        caption: "ANALYSIS"
                        CheckRow {
                            text: "Calculate metrics when scanning"
                            hint: "Off, a scan only reads headers, which is much faster."
                            boxName: "metricsBox"
                            checked: window.vm.CalculateMetrics
                            onToggled: on => window.vm.CalculateMetrics = on
                        }
                        CheckRow {
                            text: "Load every stored scan at start"
                            hint: "Off, a folder's stored scans load when you open it."
                            boxName: "loadStoredBox"
                            checked: window.choices.LoadStoredScansAtStart
                            onToggled: on => window.choices.LoadStoredScansAtStart = on
                        }
                        CheckRow {
                            visible: window.choices.AiFeatures
                            text: "Also score frames with the AI model"
                            checked: window.choices.UseCnn
                            onToggled: on => window.choices.UseCnn = on
                        }
                        RowLayout {
                            visible: window.choices.AiFeatures && window.choices.HasSeveralCnnModels
                            Layout.leftMargin: 28
                            spacing: 8
                            StyledText {
                                text: "Model"
                                font.pixelSize: 12
                            }
                            ComboBox {
                                Layout.minimumHeight: 26
                                model: window.choices.CnnModels
                                currentIndex: window.indexIn(window.choices.CnnModels, window.choices.SelectedCnnModel)
                                onActivated: index => window.choices.SelectedCnnModel = window.choices.CnnModels[index]
                            }
                        }
                    }

                    Section {
                        caption: "RC-ASTRO"
                        innerSpacing: 6
                        ProgramRow {
                            tag: "RcAstro"
                            caption: "Command-line program"
                            path: window.tools.RcAstroText
                            resetVisible: window.tools.RcAstroIsCustom
                            onChoose: rcAstroPicker.open()
                            onReset: window.tools.ResetRcAstro()
                        }
                        NoteText {
                            objectName: "rcAstroNote"
                            text: window.tools.RcAstroNote
                        }
                        NoteText {
                            text: "Runs BlurXTerminator, NoiseXTerminator and StarXTerminator."
                        }
                    }

                    Section {
                        caption: "GRAXPERT"
                        innerSpacing: 6
                        ProgramRow {
                            tag: "GraXpert"
                            caption: "Program"
                            path: window.tools.GraXpertText
                            resetVisible: window.tools.GraXpertIsCustom
                            onChoose: graXpertPicker.open()
                            onReset: window.tools.ResetGraXpert()
                        }
                        NoteText {
                            objectName: "graXpertNote"
                            text: window.tools.GraXpertNote
                        }
                        NoteText {
                            text: "An alternative to Orvella's own gradient fit."
                        }
                    }

                    Section {
                        caption: "STARNET2 AND DEEPSNR"
                        innerSpacing: 14
                        StarNetRow {
                            tag: "StarNet"
                            setting: window.settingOf("StarNet")
                            onChoose: {
                                starNetPicker.tag = "StarNet";
                                starNetPicker.open();
                            }
                            onAccept: window.acceptLicence("StarNet")
                        }
                        StarNetRow {
                            tag: "DeepSnr"
                            setting: window.settingOf("DeepSnr")
                            onChoose: {
                                starNetPicker.tag = "DeepSnr";
                                starNetPicker.open();
                            }
                            onAccept: window.acceptLicence("DeepSnr")
                        }
                        GridLayout {
                            Layout.fillWidth: true
                            columns: 2
                            columnSpacing: 12
                            rowSpacing: 8
                            StyledText {
                                text: "Remove stars with"
                                Layout.fillWidth: true
                            }
                            ComboBox {
                                objectName: "starRemovalBox"
                                Layout.minimumWidth: 230
                                model: window.choices.StarRemovalChoices
                                currentIndex: window.tools.StarRemovalIndex
                                onActivated: index => window.tools.StarRemovalIndex = index
                            }
                            StyledText {
                                text: "Reduce noise with"
                                Layout.fillWidth: true
                            }
                            ComboBox {
                                objectName: "noiseReductionBox"
                                Layout.minimumWidth: 230
                                model: window.choices.NoiseReductionChoices
                                currentIndex: window.tools.NoiseReductionIndex
                                onActivated: index => window.tools.NoiseReductionIndex = index
                            }
                        }
                        NoteText {
                            text: "Free alternatives to RC-Astro's tools, used when those are not available. They run on "
                                  + "the processor, so a big picture takes a minute or two."
                        }
                    }

                    Section {
                        caption: "STORED DATA"
                        innerSpacing: 8
                        NoteText {
                            text: "Measurements are stored, so a rescan skips frames that have not changed."
                        }
                        RowLayout {
                            spacing: 8
                            StyledButton {
                                objectName: "forgetMissingButton"
                                text: "Remove frames no longer on disk"
                                readonly property var command: window.upkeep.ForgetMissingScansCommand
                                enabled: !!command && !window.upkeep.IsCleaningCache
                                ToolTip.visible: hovered
                                ToolTip.text: "Checks every stored frame and forgets the ones whose file is gone. Frames on "
                                              + "a drive that is not connected now are left alone."
                                onClicked: command.execute()
                            }
                            StyledButton {
                                objectName: "forgetAllButton"
                                classes: ["danger"]
                                text: "Forget all stored scans"
                                readonly property var command: window.upkeep.ForgetScanCacheCommand
                                enabled: !!command
                                onClicked: command.execute()
                            }
                        }
                    }

                    Item {
                        implicitHeight: 0
                    }
                }
            }

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: footer.implicitHeight + 20
                color: Theme.colour("C_0E131B")
                Rectangle {
                    width: parent.width
                    height: 1
                    color: Theme.colour("C_1B212B")
                }
                RowLayout {
                    id: footer
                    anchors.fill: parent
                    anchors.leftMargin: 22
                    anchors.rightMargin: 22
                    anchors.topMargin: 10
                    anchors.bottomMargin: 10
                    StyledText {
                        objectName: "footerText"
                        classes: window.choices.SaveProblem !== "" ? ["danger"] : ["muted"]
                        font.pixelSize: 12
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                        text: window.choices.SaveProblem !== "" ? window.choices.SaveProblem
                                                                : "Changes are saved as you make them."
                    }
                    StyledButton {
                        objectName: "closeButton"
                        text: "Close"
                        Layout.minimumWidth: 90
                        onClicked: window.close()
                    }
                }
            }
        }
    }
}
