// The editor's bindings reach the view models through moc's properties: the walk over each
// meta-object finds every property the window, its rows and its panels bind, with a getter, and a
// setter on those the window writes back. Names the editor does not have yet are listed apart, and
// the walk fails once one of them arrives, so the list only shrinks.
#include <gtest/gtest.h>

#include <QMetaObject>
#include <QMetaProperty>

#include <set>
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

// Bound properties the editor does not offer yet (the fonts and colour lists of the frame and the
// annotations, and the logo).
const std::set<std::string> kNotYetBuilt{
    "FrameFonts", "FrameTitleFont", "FrameSubtitleFont", "FrameColours", "FrameColour", "FrameLineColour",
    "FrameTextColour", "LogoOn", "HasLogoFile", "LogoFileName", "LogoPath", "LogoPlaceNames", "LogoPlaceIndex",
    "LogoSize", "LogoOpacity", "NotesFont", "NotesMarkColour", "NotesTextColour",
};

const std::vector<const char*> kHistoryItemBound{
    "IsCurrent", "Index", "Restorable", "RowOpacity", "Tip", "Number", "Text", "Time",
};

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
    "ColorCalibrationModeIndex", "BlurNonstellar", "ShowStars", "InspectorTab"};

std::vector<std::string> Missing(const QMetaObject& meta, const std::vector<const char*>& names) {
    std::vector<std::string> missing;
    for (const char* name : names) {
        const int index = meta.indexOfProperty(name);
        if (index < 0 || !meta.property(index).isReadable()) missing.push_back(name);
    }
    return missing;
}

}  // namespace

TEST(EditorBindingsTest, TheEditorOffersEveryBoundPropertyButTheListedOnes) {
    std::vector<const char*> expected;
    for (const char* name : kEditorBound)
        if (!kNotYetBuilt.count(name)) expected.push_back(name);
    EXPECT_EQ(Missing(EditorViewModel::staticMetaObject, expected), std::vector<std::string>{});
    std::vector<std::string> arrived;
    for (const std::string& name : kNotYetBuilt)
        if (EditorViewModel::staticMetaObject.indexOfProperty(name.c_str()) >= 0) arrived.push_back(name);
    EXPECT_EQ(arrived, std::vector<std::string>{}) << "built now: take them off the list";
}

TEST(EditorBindingsTest, WrittenBackPropertiesHaveSettersAndNotifications) {
    for (const char* name : kWrittenBack) {
        const int index = EditorViewModel::staticMetaObject.indexOfProperty(name);
        ASSERT_GE(index, 0) << name;
        const QMetaProperty property = EditorViewModel::staticMetaObject.property(index);
        EXPECT_TRUE(property.isWritable()) << name;
        EXPECT_TRUE(property.hasNotifySignal()) << name;
    }
}

TEST(EditorBindingsTest, RowsAndTheNoisePanelOfferTheirBoundProperties) {
    EXPECT_EQ(Missing(HistoryItem::staticMetaObject, kHistoryItemBound), std::vector<std::string>{});
    EXPECT_EQ(Missing(DenoiseSettings::staticMetaObject, kDenoiseBound), std::vector<std::string>{});
}
