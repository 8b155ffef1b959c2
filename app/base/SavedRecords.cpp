/*
 * Ties the JSON member names of three settings records to their struct fields. Each
 * JsonDescription builds its table on the first call, in a function-local static, and hands out
 * the same object from then on. Initialising such a static is thread-safe, and the returned
 * reference stays valid until the program's statics are destroyed.
 */
#include "base/SavedRecords.h"

namespace halvora::app {

// The string is the name in the file and the pointer names the C++ field, so a field can be
// renamed in code without changing the file, provided its string stays. A new field needs its own
// Add here to become part of the description.
const RecordDescription<SavedTools>& SavedTools::JsonDescription() {
    // The lambda is called on the spot, which lets the table be filled step by step and still be
    // const afterwards.
    static const RecordDescription<SavedTools> description = [] {
        using R = SavedTools;
        RecordDescription<R> d;
        d.Add("BlurStars", &R::BlurStars)
            .Add("BlurNonstellar", &R::BlurNonstellar)
            .Add("BlurHalos", &R::BlurHalos)
            .Add("BlurAutoPsf", &R::BlurAutoPsf)
            .Add("BlurPsf", &R::BlurPsf)
            .Add("BlurCorrectOnly", &R::BlurCorrectOnly)
            .Add("StarUnscreen", &R::StarUnscreen)
            .Add("DenoiseStrength", &R::DenoiseStrength)
            .Add("DenoiseIterations", &R::DenoiseIterations)
            .Add("DenoiseSeparateColor", &R::DenoiseSeparateColor)
            .Add("DenoiseSeparateFrequency", &R::DenoiseSeparateFrequency)
            .Add("DenoiseHfIntensity", &R::DenoiseHfIntensity)
            .Add("DenoiseHfColor", &R::DenoiseHfColor)
            .Add("DenoiseLfIntensity", &R::DenoiseLfIntensity)
            .Add("DenoiseLfColor", &R::DenoiseLfColor)
            .Add("DenoiseScale", &R::DenoiseScale)
            .Add("GradientMethod", &R::GradientMethod)
            .Add("GradientDivide", &R::GradientDivide)
            .Add("GradientLocal", &R::GradientLocal)
            .Add("GradientSmoothing", &R::GradientSmoothing)
            .Add("GradientDegree", &R::GradientDegree)
            .Add("GradientSmoothness", &R::GradientSmoothness);
        return d;
    }();
    return description;
}

// The order of the Add calls follows the struct's declaration; insert a new member at the same
// place in both, because the struct's order is documented as the JSON order.
const RecordDescription<SavedFrame>& SavedFrame::JsonDescription() {
    static const RecordDescription<SavedFrame> description = [] {
        using R = SavedFrame;
        RecordDescription<R> d;
        d.Add("Style", &R::Style)
            .Add("TitleFont", &R::TitleFont)
            .Add("SubtitleFont", &R::SubtitleFont)
            .Add("FrameHex", &R::FrameHex)
            .Add("LineHex", &R::LineHex)
            .Add("TextHex", &R::TextHex)
            .Add("TextSize", &R::TextSize)
            .Add("BorderWidth", &R::BorderWidth)
            .Add("Align", &R::Align)
            .Add("SpacedTitle", &R::SpacedTitle)
            .Add("NotesObjects", &R::NotesObjects)
            .Add("NotesStars", &R::NotesStars)
            .Add("NotesConstellations", &R::NotesConstellations)
            .Add("NotesGrid", &R::NotesGrid)
            .Add("NotesCompass", &R::NotesCompass)
            .Add("NotesScaleBar", &R::NotesScaleBar)
            .Add("NotesDensity", &R::NotesDensity)
            .Add("NotesFont", &R::NotesFont)
            .Add("NotesTextSize", &R::NotesTextSize)
            .Add("NotesMarkHex", &R::NotesMarkHex)
            .Add("NotesTextHex", &R::NotesTextHex)
            .Add("NotesByKind", &R::NotesByKind)
            .Add("NotesSpaced", &R::NotesSpaced)
            .Add("LogoOn", &R::LogoOn)
            .Add("LogoPath", &R::LogoPath)
            .Add("LogoPlace", &R::LogoPlace)
            .Add("LogoSize", &R::LogoSize)
            .Add("LogoOpacity", &R::LogoOpacity);
        return d;
    }();
    return description;
}

// Scanned is a DateTime, whose codec reads ISO 8601 text, while the other three members are a
// string, a flag and a count.
const RecordDescription<RecentFolder>& RecentFolder::JsonDescription() {
    static const RecordDescription<RecentFolder> description = [] {
        using R = RecentFolder;
        RecordDescription<R> d;
        d.Add("Path", &R::Path).Add("Subfolders", &R::Subfolders).Add("Scanned", &R::Scanned).Add("Frames", &R::Frames);
        return d;
    }();
    return description;
}

}  // namespace halvora::app
