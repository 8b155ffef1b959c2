/*
 * Turns the option records into command-line arguments, printed text and equality results. The
 * argument lists leave out most values that equal a built-in default, so a default record of each
 * type gives an empty list, while ToString prints every field whether or not it is in use. Only
 * StarRemovalOptions has a defaulted equality, so a field added to either of the other two must be
 * entered by hand in Arguments, ToString and operator==.
 */
#include "engine/edit/ToolOptions.h"

#include <cmath>

#include "core/Invariant.h"
#include "core/NumberFormat.h"
#include "engine/edit/PrintedForm.h"

namespace halvora::engine::edit {

namespace {

// Plain == would make a record holding NaN differ from its own copy; here two NaNs match, and so
// do 0 and -0.
bool Same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

std::string Amount(double value) { return core::NumberFormat::Format(value, "0.00"); }

}  // namespace

std::string BlurOptions::F(double value) { return core::FormatTrimmed(value, 3); }

std::vector<std::string> BlurOptions::Arguments() const {
    // Correct-only stands alone: sharpening, halo and PSF settings are dropped here even when they
    // were changed.
    if (CorrectOnly) return {"--correct-only"};
    std::vector<std::string> args;
    // The literals in these tests repeat the defaults in the header, and the two must change
    // together, or a changed default would be left unsaid to the tool.
    if (SharpenStars != 0.5) args.insert(args.end(), {"--ss", F(SharpenStars)});
    if (SharpenNonstellar != 0.5) args.insert(args.end(), {"--sn", F(SharpenNonstellar)});
    if (StarHalos != 0) args.insert(args.end(), {"--ash", F(StarHalos)});
    // With automatic PSF off the diameter is sent even when it is 0.
    if (!AutoPsf) args.insert(args.end(), {"--no-ansp", "--nsd", F(PsfDiameter)});
    return args;
}

std::string BlurOptions::ToString() const {
    return PrintedForm("BlurOptions")
        .Number("SharpenStars", SharpenStars)
        .Number("SharpenNonstellar", SharpenNonstellar)
        .Number("StarHalos", StarHalos)
        .Flag("AutoPsf", AutoPsf)
        .Number("PsfDiameter", PsfDiameter)
        .Flag("CorrectOnly", CorrectOnly)
        .Finish();
}

bool BlurOptions::operator==(const BlurOptions& o) const {
    return Same(SharpenStars, o.SharpenStars) && Same(SharpenNonstellar, o.SharpenNonstellar) &&
           Same(StarHalos, o.StarHalos) && AutoPsf == o.AutoPsf && Same(PsfDiameter, o.PsfDiameter) &&
           CorrectOnly == o.CorrectOnly;
}

std::vector<std::string> DenoiseOptions::Arguments() const {
    std::vector<std::string> args;
    // The Hf fields serve two roles. With both splits on they are the fine-scale amounts; with
    // only colour split, HfIntensity 0.8 and HfColor 0.6 give "--di 0.8 --dc 0.6" for all scales.
    // Strength counts only when neither split is on, and split amounts are sent even at their
    // defaults.
    if (SeparateColor && SeparateFrequency) {
        args = {"--dihf", F(HfIntensity), "--dchf", F(HfColor), "--dilf", F(LfIntensity), "--dclf", F(LfColor)};
    } else if (SeparateColor) {
        args = {"--di", F(HfIntensity), "--dc", F(HfColor)};
    } else if (SeparateFrequency) {
        args = {"--dhf", F(HfIntensity), "--dlf", F(LfIntensity)};
    } else if (Strength != 0.9) {
        args = {"--dn", F(Strength)};
    }
    if (SeparateFrequency && Scale != 5) args.insert(args.end(), {"--fs", F(Scale)});
    if (Iterations != 2) args.insert(args.end(), {"--it", std::to_string(Iterations)});
    return args;
}

std::string DenoiseOptions::Describe() const {
    std::string text;
    if (SeparateColor && SeparateFrequency)
        text = "HF intensity " + Amount(HfIntensity) + ", HF color " + Amount(HfColor) + ", LF intensity " +
               Amount(LfIntensity) + ", LF color " + Amount(LfColor);
    else if (SeparateColor)
        text = "intensity " + Amount(HfIntensity) + ", color " + Amount(HfColor);
    else if (SeparateFrequency)
        text = "HF " + Amount(HfIntensity) + ", LF " + Amount(LfIntensity);
    else
        text = "strength " + Amount(Strength);
    if (SeparateFrequency) text += ", scale " + core::NumberFormat::Format(Scale, "0") + " px";
    // The threshold differs from the one in Arguments: the default of 2 is shown to the user but
    // not sent to the tool.
    if (Iterations != 1) text += ", " + std::to_string(Iterations) + " iterations";
    return text;
}

// This text enters the freshness stamps, so renaming or reordering an entry changes the stamp of
// unchanged settings.
std::string DenoiseOptions::ToString() const {
    return PrintedForm("DenoiseOptions")
        .Number("Strength", Strength)
        .Add("Iterations", std::to_string(Iterations))
        .Flag("SeparateColor", SeparateColor)
        .Flag("SeparateFrequency", SeparateFrequency)
        .Number("HfIntensity", HfIntensity)
        .Number("HfColor", HfColor)
        .Number("LfIntensity", LfIntensity)
        .Number("LfColor", LfColor)
        .Number("Scale", Scale)
        .Flag("Separated", Separated())
        .Finish();
}

bool DenoiseOptions::operator==(const DenoiseOptions& o) const {
    return Same(Strength, o.Strength) && Iterations == o.Iterations && SeparateColor == o.SeparateColor &&
           SeparateFrequency == o.SeparateFrequency && Same(HfIntensity, o.HfIntensity) && Same(HfColor, o.HfColor) &&
           Same(LfIntensity, o.LfIntensity) && Same(LfColor, o.LfColor) && Same(Scale, o.Scale);
}

std::vector<std::string> StarRemovalOptions::Arguments() const {
    // Unscreen has an effect only when the stars are kept; alone it adds no argument.
    if (KeepStars && Unscreen) return {"--unscreen"};
    return {};
}

std::string StarRemovalOptions::ToString() const {
    return PrintedForm("StarRemovalOptions").Flag("KeepStars", KeepStars).Flag("Unscreen", Unscreen).Finish();
}

}  // namespace halvora::engine::edit
