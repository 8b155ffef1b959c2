#pragma once
// Small records kept inside the settings: the editor's remembered tools, the remembered picture
// frame style and one recently scanned folder. Member order is the order of their JSON members.
#include <cstdint>

#include "base/SettingsJson.h"

namespace halvora::app {

struct SavedTools {
    double BlurStars = 0.5;
    double BlurNonstellar = 0.5;
    double BlurHalos = 0.0;
    bool BlurAutoPsf = true;
    double BlurPsf = 3.0;  // 0 or less counts as 3
    bool BlurCorrectOnly = false;
    bool StarUnscreen = false;
    double DenoiseStrength = 0.4;
    int32_t DenoiseIterations = 1;
    bool DenoiseSeparateColor = true;
    bool DenoiseSeparateFrequency = true;
    double DenoiseHfIntensity = 0.35;
    double DenoiseHfColor = 0.55;
    double DenoiseLfIntensity = 0.15;
    double DenoiseLfColor = 0.5;
    double DenoiseScale = 30.0;
    int32_t GradientMethod = 0;
    bool GradientDivide = false;
    bool GradientLocal = false;
    double GradientSmoothing = 0.3;
    double GradientDegree = 1.0;
    double GradientSmoothness = 1.0;

    static const RecordDescription<SavedTools>& JsonDescription();
};

// Colours are six hex digits without "#"; an empty string means the default.
struct SavedFrame {
    NullableString Style = std::string();
    NullableString TitleFont = std::string();
    NullableString SubtitleFont = std::string();
    NullableString FrameHex = std::string();
    NullableString LineHex = std::string();
    NullableString TextHex = std::string();
    double TextSize = 1.0;
    double BorderWidth = 1.0;
    int32_t Align = 1;
    bool SpacedTitle = true;
    bool NotesObjects = true;
    bool NotesStars = true;
    bool NotesConstellations = false;
    bool NotesGrid = false;
    bool NotesCompass = true;
    bool NotesScaleBar = true;
    double NotesDensity = 0.7;
    NullableString NotesFont = std::string();
    double NotesTextSize = 1.0;
    NullableString NotesMarkHex = std::string();  // empty: "F3EEE2"
    NullableString NotesTextHex = std::string();  // empty: "F3EEE2"
    bool NotesByKind = false;
    bool NotesSpaced = true;
    bool LogoOn = false;
    NullableString LogoPath = std::string();
    NullableString LogoPlace = std::string();
    double LogoSize = 10.0;
    double LogoOpacity = 0.9;

    static const RecordDescription<SavedFrame>& JsonDescription();
};

struct RecentFolder {
    NullableString Path = std::string();
    bool Subfolders = false;
    DateTime Scanned;  // local date and time of the scan; the zero date until set
    int32_t Frames = 0;

    static const RecordDescription<RecentFolder>& JsonDescription();
};

}  // namespace halvora::app
