// The editor's bindings reach the view models through moc's properties: the walk over each
// meta-object finds every property the window, its rows and its panels bind, with a getter, and a
// setter on those the window writes back; no property is made for the names the editor only
// announces.
#include <gtest/gtest.h>

#include <QMetaObject>
#include <QMetaProperty>

#include <string>
#include <vector>

#include "app/edit/DenoiseSettings.h"
#include "app/edit/EditorViewModel.h"
#include "app/edit/HistoryModel.h"

using namespace halvora::app;

namespace {

// Every property the editor window binds on its view model.
const std::vector<const char*> kEditorBound{
    "Presenting", "CanUndo", "UndoTip", "CanRedo", "RedoTip", "History", "Title", "Detail", "ComparingOriginal",
    "CanCompare", "IsCropping", "RotateActive", "StampActive", "Idle", "StampHeal", "StampRadius",
    "StampRadiusText", "StampHardness", "StampHardnessText", "StampOpacity", "StampOpacityText",
    "ActiveLayerSectionLabel", "CropAspectNames", "CropAspectIndex", "CropCentred", "CropRotation",
    "HasCropRotation", "CropSummary", "CanApplyCrop", "StraightenAngle", "CanRotateByAngle", "ShownPreview",
    "ShownCrop", "CropRect", "ImageWidth", "ImageHeight", "FrameOverlay", "FrameMargin", "CropSelection",
    "CropAspectRatio", "StampSource", "StampOffset", "ShowPixelInfo", "Busy", "Status", "Progress",
    "ProgressKnown", "ShowLayerBar", "ShowStars", "IsLookTab", "IsToolsTab", "IsFrameTab", "StatusIsError",
    "SaveProjectText", "SaveProjectTip", "ProjectLine", "ProjectFolder", "SaveStacksText", "HasStackFiles",
    "StretchSectionTitle", "IsMergedLayer", "StretchModeIndex", "BrightnessLabel", "BrightnessMin",
    "BrightnessMax", "Brightness", "StarsActive", "BlackClip", "White", "HighlightCompressLabel",
    "HighlightCompressTip", "HighlightCompress", "ShowLinearColorGrip", "ColorKeep", "CoreSoftness",
    "ShowUnlinkedChannels", "ChannelStretch", "StarReduce", "StarReduceMode", "Opacity", "IsColour",
    "CurrentCurve", "Histogram", "CurveColor", "Shadows", "Highlights", "DarkStructures", "FineDetail",
    "Temperature", "Tint", "Contrast", "Saturation", "ScnrAmount", "ScnrMode", "ShowHaloMagenta", "HaloMagenta",
    "HueShowsSaturation", "HueShowsBrightness", "HueShowsHue", "SatRed", "SatYellow", "SatGreen", "SatCyan",
    "SatBlue", "SatMagenta", "LumRed", "LumYellow", "LumGreen", "LumCyan", "LumBlue", "LumMagenta", "HueRed",
    "HueYellow", "HueGreen", "HueCyan", "HueBlue", "HueMagenta", "GradientBadge", "GradientMethods",
    "GradientMethodIndex", "GradientAvailable", "GradientIsAi", "GradientSmoothing", "GradientShowDegree",
    "GradientDegreeMax", "GradientDegree", "GradientLocal", "GradientIsBuiltIn", "GradientIsGraXpertFit",
    "GradientSmoothness", "GradientDivide", "GradientAdvisory", "GradientNote", "ColorCalibrationBadge",
    "ColorCalibrationModes", "ColorCalibrationModeIndex", "ColorCalibrationIsSpcc", "SpccSensors",
    "SpccSensorIndex", "SpccFilterProfiles", "SpccFilterIndex", "SpccWhiteReferences",
    "SpccWhiteReferenceIndex", "SpccNeutralizeBackground", "PickingBackground", "ColorCalibrationAdvisory",
    "ColorCalibrationNote", "ShowStarButtons", "StarToolBadge", "StarToolAvailable", "CanRemoveStars",
    "StarToolName", "HasStars", "StarUnscreen", "CanUnscreen", "StarToolNote", "BlurAvailable", "BlurToolBadge",
    "BlurCorrectOnly", "BlurIsExternal", "BlurIsBuiltIn", "BlurNonstellar", "BlurStars", "BlurHalos",
    "BlurAutoPsf", "ManualPsf", "BlurPsf", "BlurToolNote", "DenoiseAvailable", "DenoiseToolBadge", "Denoise",
    "DenoiseToolNote", "FrameOn", "FrameStyleNames", "FrameStyleIndex", "FrameTitle", "FrameSubtitle",
    "FrameFonts", "FrameTitleFont", "FrameSubtitleFont", "FrameTextSize", "FrameBorder", "FrameAlignments",
    "FrameAlign", "FrameSpaced", "FrameColours", "FrameColour", "FrameLineColour", "FrameTextColour",
    "FrameSizeText", "LogoOn", "HasLogoFile", "LogoFileName", "LogoPath", "LogoPlaceNames", "LogoPlaceIndex",
    "LogoSize", "LogoOpacity", "AnnotateOn", "AnnotateNote", "NotesObjects", "NotesStars",
    "NotesConstellations", "NotesGrid", "NotesCompass", "NotesScaleBar", "NotesDensity", "NotesFont",
    "NotesTextSize", "NotesSpaced", "NotesByKind", "NotesMarkColour", "NotesTextColour",
};

// Names announced as changed that are no properties: nothing binds them and none is made for
// them (the binding would always read nothing).
const std::vector<const char*> kNotifiedOnly{"SharpenStarlessWarning", "CanMergeStars", "HasProject", "StarsLabel"};

// Read from each history row's own object. The lookup is by exact, case-sensitive spelling, so a
// renamed property has to be renamed here and in the QML together.
const std::vector<const char*> kHistoryItemBound{
    "IsCurrent", "Index", "Restorable", "RowOpacity", "Tip", "Number", "Text", "Time",
};

// Choices, amounts and derived values stand side by side here, and they are checked for a getter
// alone. A missing setter on an amount such as "Strength" would not show through this list.
// "LfColor" has no label property beside it, unlike the other three separated amounts.
const std::vector<const char*> kDenoiseBound{
    "SeparateColor", "ShowColorSeparation", "SeparateFrequency", "Full", "ShowStrength", "Strength",
    "ShowHfIntensity", "HfIntensityLabel", "HfIntensity", "ShowHfColor", "HfColorLabel", "HfColor",
    "ShowLfIntensity", "LfIntensityLabel", "LfIntensity", "ShowLfColor", "LfColor", "ShowScale", "Scale",
    "Iterations",
};

// Properties the window writes back (two-way), so they need a setter.
const std::vector<const char*> kWrittenBack{
    "ComparingOriginal", "IsCropping", "RotateActive", "StampActive", "StampRadius", "StampHardness",
    "StampOpacity", "CropAspectIndex", "CropSelection", "CropRotation", "StraightenAngle", "Brightness",
    "BlackClip", "Saturation", "Contrast", "CurrentCurve", "GradientMethodIndex", "PickingBackground",
    "ColorCalibrationModeIndex", "BlurNonstellar", "ShowStars", "InspectorTab", "StretchModeIndex", "White",
    "HighlightCompress", "ColorKeep", "CoreSoftness", "ChannelStretch", "StarReduce", "StarReduceMode", "Opacity",
    "Shadows", "Highlights", "DarkStructures", "FineDetail", "Temperature", "Tint", "ScnrAmount", "ScnrMode",
    "HaloMagenta", "SatRed", "LumGreen", "HueMagenta", "ByColorPage", "FrameOn", "FrameStyleIndex", "FrameTitle",
    "FrameSubtitle", "FrameTitleFont", "FrameSubtitleFont", "FrameTextSize", "FrameBorder", "FrameAlign",
    "FrameSpaced", "FrameColour", "FrameLineColour", "FrameTextColour", "LogoOn", "LogoPlaceIndex", "LogoSize",
    "LogoOpacity", "AnnotateOn", "NotesObjects", "NotesStars", "NotesConstellations", "NotesGrid", "NotesCompass",
    "NotesScaleBar", "NotesDensity", "NotesFont", "NotesTextSize", "NotesSpaced", "NotesByKind", "NotesMarkColour",
    "NotesTextColour", "CropCentred"};

// Returns the names that fail, in list order, instead of a yes or no, so a failed comparison
// prints exactly which bindings are broken. An empty result means that each name was found and can
// be read.
std::vector<std::string> Missing(const QMetaObject& meta, const std::vector<const char*>& names) {
    std::vector<std::string> missing;
    for (const char* name : names) {
        // The lookup gives -1 for an unknown name. It also searches base classes, so an inherited
        // property counts as present.
        const int index = meta.indexOfProperty(name);
        // The index is tested first, so a -1 never reaches property(). A property declared without
        // a getter is reported just like one that does not exist.
        if (index < 0 || !meta.property(index).isReadable()) missing.push_back(name);
    }
    return missing;
}

}  // namespace

// Works on the static meta-object, so no view model, picture or window is needed, and the test
// sees what moc generated, not any value at run time.
TEST(EditorBindingsTest, TheEditorOffersEveryBoundPropertyAndNoneForTheNotifiedOnlyNames) {
    // Comparing with an empty vector, not asking empty(), makes the failure message list the
    // missing names.
    EXPECT_EQ(Missing(EditorViewModel::staticMetaObject, kEditorBound), std::vector<std::string>{});
    // Guards the other direction: if one of these names is ever declared as a property, this
    // fails, and the name then belongs in the bound list instead.
    for (const char* name : kNotifiedOnly) EXPECT_LT(EditorViewModel::staticMetaObject.indexOfProperty(name), 0) << name;
}

// Two-way bindings need both halves: the setter carries the window's edit to the view model, the
// signal carries the model's own changes back to the window.
TEST(EditorBindingsTest, WrittenBackPropertiesHaveSettersAndNotifications) {
    // "InspectorTab" and "ByColorPage" are absent from kEditorBound, so this loop is what checks
    // that they exist. Reading is not tested here; that is left to Missing.
    for (const char* name : kWrittenBack) {
        const int index = EditorViewModel::staticMetaObject.indexOfProperty(name);
        // An assertion, since the lines below need a valid index: the first unknown name ends the
        // whole test. The two checks after it let the loop go on, so several faulty properties can
        // be reported in one run.
        ASSERT_GE(index, 0) << name;
        const QMetaProperty property = EditorViewModel::staticMetaObject.property(index);
        // True when the property is declared with a setter; nothing is written here, so what the
        // setter does with a value is left to other tests.
        EXPECT_TRUE(property.isWritable()) << name;
        // QML evaluates a binding again when the notify signal fires. Without one the control
        // would keep its first value when the model changes by itself, for example when choosing
        // an angle changes the crop box.
        EXPECT_TRUE(property.hasNotifySignal()) << name;
    }
}

TEST(EditorBindingsTest, RowsAndTheNoisePanelOfferTheirBoundProperties) {
    // The check is on HistoryItem, the object behind one row, because the delegate binds to the
    // row and not to the list model around it.
    EXPECT_EQ(Missing(HistoryItem::staticMetaObject, kHistoryItemBound), std::vector<std::string>{});
    // The noise panel has its own view model, so its names are looked up there; the editor offers
    // the object itself through its "Denoise" property.
    EXPECT_EQ(Missing(DenoiseSettings::staticMetaObject, kDenoiseBound), std::vector<std::string>{});
}
