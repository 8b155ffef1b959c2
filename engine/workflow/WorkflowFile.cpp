/*
 * Turns a workflow's switches, pauses and step options into JSON and back. Each options record has
 * a table of fields, and a field carries its writer and its reader, so Write and Read walk the
 * same list. Saving goes from ToJson through OptionsToJson to Write. Loading has two stages: Parse
 * checks the envelope and hands out the step list, then Apply reads it onto copies of the settings
 * and changes the workflow at the very end. Numbers out of range are clamped and can be reported
 * as notes, while a value of the wrong kind throws.
 */
#include "workflow/WorkflowFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <functional>
#include <vector>

#include "core/InvalidOperationError.h"
#include "engine/edit/CropOptions.h"
#include "engine/edit/StarStretchOptions.h"
#include "engine/edit/ToolOptions.h"
#include "engine/edit/colour/SpccOptions.h"
#include "engine/stacking/colour/NarrowbandOptions.h"
#include "engine/stacking/mosaic/GradientFit.h"
#include "workflow/InputSteps.h"

namespace halvora::engine::workflow::WorkflowFile {

using stacking::GradientMethod;

namespace {

// A number in its shortest form that reads back the same.
std::string Shortest(double value) {
    // The shortest form of a double takes at most 24 characters, so it fits. to_chars writes no
    // terminating zero, which is why the end pointer is needed.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// Reads one object's values in their own kinds. A missing key or a null gives nothing; a value of
// another kind fails with a sentence naming the key (never the parser library's own text). A value
// the reader changes or leaves out is told in `notes`, when there are any.
class Reader {
public:
    explicit Reader(const Json& object, std::vector<std::string>* notes = nullptr) : object_(object), notes_(notes) {}

    std::vector<std::string>* Notes() const { return notes_; }
    void Note(std::string text) const {
        if (notes_) notes_->push_back(std::move(text));
    }

    // The pointer leads into the object being read and is valid as long as that object is.
    // Treating null like a missing key gives the readers below one fallback case.
    const Json* Value(const char* key) const {
        const auto found = object_.find(key);
        if (found == object_.end() || found->is_null()) return nullptr;
        return &*found;
    }
    std::optional<std::string> Text(const char* key) const {
        const Json* value = Value(key);
        if (!value) return std::nullopt;
        if (!value->is_string()) throw WrongKind(key, "a text");
        return value->get<std::string>();
    }
    std::optional<double> Number(const char* key) const {
        const Json* value = Value(key);
        if (!value) return std::nullopt;
        // Whole numbers pass as well, so 1 reads as 1.0; a quoted "1" throws.
        if (!value->is_number()) throw WrongKind(key, "a number");
        return value->get<double>();
    }
    std::optional<bool> OptionalFlag(const char* key) const {
        const Json* value = Value(key);
        if (!value) return std::nullopt;
        if (!value->is_boolean()) throw WrongKind(key, "true or false");
        return value->get<bool>();
    }

    // The value, or current when absent, clamped to [low, high].
    double Number(const char* key, double current, double low, double high) const {
        const std::optional<double> read = Number(key);
        // The fallback is clamped too, but a note is made only for a number the file really held:
        // 0.9 for "sharpenStars", whose top is 0.7, gives "sharpenStars" 0.9 (0.7 used).
        const double kept = std::clamp(read.value_or(current), low, high);
        if (read && kept != *read)
            Note(std::string("\"") + key + "\" " + Shortest(*read) + " (" + Shortest(kept) + " used)");
        return kept;
    }
    // Clamped as a number, then cut toward zero.
    int32_t Integer(const char* key, double current, double low, double high) const {
        // Clamping first keeps the cast in range: 1e20 with a top of 5 becomes 5. Between 1 and 5,
        // 2.9 is cut to 2 without a note, because the clamp did not change it.
        return static_cast<int32_t>(std::trunc(Number(key, current, low, high)));
    }
    bool Flag(const char* key, bool current) const { return OptionalFlag(key).value_or(current); }

    // Returns the error so that the throw stands at the call site. For "strength" it reads: The
    // value of "strength" in the workflow file is not a number.
    static InvalidOperationError WrongKind(const char* key, const char* kind) {
        return InvalidOperationError(std::string("The value of \"") + key + "\" in the workflow file is not " + kind +
                                     ".");
    }

private:
    // Held by reference, so the Json must outlive the reader.
    const Json& object_;
    // Not owned; null when the caller wants no notes.
    std::vector<std::string>* notes_;
};

// Has to stay the inverse of MethodOf: a word added to one and not the other would be read back as
// an unknown method.
const char* MethodWord(GradientMethod method) {
    switch (method) {
    case GradientMethod::Ai: return "ai";
    case GradientMethod::SampleFree: return "fit";
    default: return "builtin";
    }
}

std::optional<GradientMethod> MethodOf(const std::optional<std::string>& word) {
    // A missing word compares unequal to each literal, so it ends in nullopt just like an unknown
    // one; Method tells the two apart. Case counts: "AI" is unknown.
    if (word == "ai") return GradientMethod::Ai;
    if (word == "fit") return GradientMethod::SampleFree;
    if (word == "builtin") return GradientMethod::BuiltIn;
    return std::nullopt;
}

double DegreeTop(GradientMethod method) { return method == GradientMethod::SampleFree ? 6 : 4; }

// One field of a record as the file keeps it: its key, how it is written, and how it is read onto
// the record being built (earlier fields already read), with the step's current record as fallback.
template <class T>
struct Field {
    const char* Key;
    std::function<void(Json& json, const T& record)> Write;
    std::function<void(const Reader& reader, T& record, const T& current)> Read;
};

template <class T>
Field<T> Number(const char* key, double T::*member, double low, double high) {
    // The lambdas keep the key as a bare pointer, so it must be a string literal or something else
    // that lives as long as the static tables. Capturing a member pointer and not a value lets one
    // table serve all records of the type.
    return {key, [key, member](Json& json, const T& o) { json[key] = o.*member; },
            [key, member, low, high](const Reader& r, T& o, const T& c) {
                o.*member = r.Number(key, c.*member, low, high);
            }};
}

// Integers, and enumerations written as their numbers.
template <class T, class V>
Field<T> Integer(const char* key, V T::*member, double low, double high) {
    return {key, [key, member](Json& json, const T& o) { json[key] = static_cast<int32_t>(o.*member); },
            [key, member, low, high](const Reader& r, T& o, const T& c) {
                // The clamp also keeps the cast to an enumeration inside the table's range: a
                // "mode" of 7 with a top of 2 is read as 2 and noted.
                o.*member = static_cast<V>(r.Integer(key, static_cast<int32_t>(c.*member), low, high));
            }};
}

template <class T>
Field<T> Flag(const char* key, bool T::*member) {
    return {key, [key, member](Json& json, const T& o) { json[key] = o.*member; },
            [key, member](const Reader& r, T& o, const T& c) { o.*member = r.Flag(key, c.*member); }};
}

// A gradient method word. A missing or unknown word gives the built-in fit, or with keepCurrent the
// step's current method.
template <class T>
Field<T> Method(const char* key, GradientMethod T::*member, bool keepCurrent) {
    return {key, [key, member](Json& json, const T& o) { json[key] = MethodWord(o.*member); },
            [key, member, keepCurrent](const Reader& r, T& o, const T& c) {
                const std::optional<std::string> word = r.Text(key);
                const std::optional<GradientMethod> method = MethodOf(word);
                // With keepCurrent false, a missing word resets the step to the built-in fit,
                // whatever method it had.
                o.*member = method.value_or(keepCurrent ? c.*member : GradientMethod::BuiltIn);
                // Only a word that was there but unknown is told: "spline" gives "method" "spline"
                // ("builtin" used).
                if (word && !method)
                    r.Note(std::string("\"") + key + "\" \"" + *word + "\" (\"" + MethodWord(o.*member) + "\" used)");
            }};
}

// A polynomial degree whose range follows the method read before it.
template <class T>
Field<T> Degree(const char* key, int32_t T::*member, GradientMethod T::*method) {
    return {key, [key, member](Json& json, const T& o) { json[key] = o.*member; },
            [key, member, method](const Reader& r, T& o, const T& c) {
                // The limit comes from o, the record being built, and not from c. The method field
                // must therefore stand before its degree in the table, or the range would follow
                // the step's old method.
                o.*member = r.Integer(key, c.*member, 1, DegreeTop(o.*method));
            }};
}

template <class T>
struct Table {
    // Goes into the file as "type", and OptionsFromJson matches on it. Changing a word makes files
    // saved with the old one keep the step's current options.
    const char* Word;
    // Read in this order, which matters where one field depends on another.
    std::vector<Field<T>> Fields;
};

using edit::BlurOptions;
using edit::CropOptions;
using edit::DenoiseOptions;
using edit::SpccOptions;
using edit::StarRemovalOptions;
using edit::StarStretchOptions;
using stacking::GradientOptions;
using stacking::HaBlendOptions;
using stacking::MosaicOptions;
using stacking::MosaicPanelTrim;
using stacking::NarrowbandCombineOptions;

// In all the TableOf overloads the pointer only selects the type and is not read. The table is
// built on the first call and shared from then on.
const Table<BlurOptions>& TableOf(const BlurOptions*) {
    static const Table<BlurOptions> table{
        "blur",
        {Number("sharpenStars", &BlurOptions::SharpenStars, 0, 0.7),
         Number("sharpenNonstellar", &BlurOptions::SharpenNonstellar, 0, 1),
         Number("starHalos", &BlurOptions::StarHalos, -0.5, 0.5), Flag("autoPsf", &BlurOptions::AutoPsf),
         Number("psfDiameter", &BlurOptions::PsfDiameter, 0, 8), Flag("correctOnly", &BlurOptions::CorrectOnly)}};
    return table;
}

// KeepStars is the recipe's choice, not the user's: it is not kept.
const Table<StarRemovalOptions>& TableOf(const StarRemovalOptions*) {
    static const Table<StarRemovalOptions> table{"starRemoval", {Flag("unscreen", &StarRemovalOptions::Unscreen)}};
    return table;
}

const Table<DenoiseOptions>& TableOf(const DenoiseOptions*) {
    static const Table<DenoiseOptions> table{
        "denoise",
        {Number("strength", &DenoiseOptions::Strength, 0, 1), Integer("iterations", &DenoiseOptions::Iterations, 1, 5),
         Flag("separateColor", &DenoiseOptions::SeparateColor),
         Flag("separateFrequency", &DenoiseOptions::SeparateFrequency),
         Number("hfIntensity", &DenoiseOptions::HfIntensity, 0, 1), Number("hfColor", &DenoiseOptions::HfColor, 0, 1),
         Number("lfIntensity", &DenoiseOptions::LfIntensity, 0, 1), Number("lfColor", &DenoiseOptions::LfColor, 0, 1),
         Number("scale", &DenoiseOptions::Scale, 1, 100)}};
    return table;
}

const Table<GradientOptions>& TableOf(const GradientOptions*) {
    // A file with method "builtin" and degree 6 gets degree 4, while "fit" keeps 6. If the step
    // had "fit" with degree 6 and the file names "builtin" without a degree, the current 6 is
    // clamped to 4 as well, without a note.
    static const Table<GradientOptions> table{
        "gradient",
        {Method("method", &GradientOptions::Method, false), Flag("divide", &GradientOptions::Divide),
         Flag("local", &GradientOptions::Local), Number("smoothing", &GradientOptions::Smoothing, 0, 1),
         Degree("degree", &GradientOptions::Degree, &GradientOptions::Method),
         Number("smoothness", &GradientOptions::Smoothness, 0, 5), Flag("autoSkip", &GradientOptions::AutoSkipNebula)}};
    return table;
}

const Table<HaBlendOptions>& TableOf(const HaBlendOptions*) {
    static const Table<HaBlendOptions> table{"haBlend",
                                             {Number("redAmount", &HaBlendOptions::RedAmount, 0, 1.5),
                                              Number("luminanceAmount", &HaBlendOptions::LuminanceAmount, 0, 1),
                                              Number("threshold", &HaBlendOptions::Threshold, 0, 4),
                                              Number("continuumScale", &HaBlendOptions::ContinuumScale, 0.2, 2.5),
                                              Number("balmerBlue", &HaBlendOptions::BalmerBlue, 0, 0.5),
                                              Number("smoothing", &HaBlendOptions::Smoothing, 0, 1),
                                              Number("oiiiAmount", &HaBlendOptions::OiiiAmount, 0, 1.5)}};
    return table;
}

const Table<NarrowbandCombineOptions>& TableOf(const NarrowbandCombineOptions*) {
    using O = NarrowbandCombineOptions;
    static const Table<O> table{
        "nbSmooth",
        {Number("smoothOiii", &O::SmoothOiii, 0, 1), Number("smoothHa", &O::SmoothHa, 0, 1),
         Number("smoothSii", &O::SmoothSii, 0, 1), Number("gainOiii", &O::GainOiii, 0, 12),
         Number("gainHa", &O::GainHa, 0, 12), Number("gainSii", &O::GainSii, 0, 12),
         Number("chromaSmooth", &O::ChromaSmooth, 0, 1)}};
    return table;
}

const Table<StarStretchOptions>& TableOf(const StarStretchOptions*) {
    using O = StarStretchOptions;
    static const Table<O> table{
        "starStretch",
        {Number("brightness", &O::Brightness, 0.02, 0.9), Number("saturation", &O::Saturation, 0, 3),
         Number("tightness", &O::Tightness, 0, 1), Number("colorKeep", &O::ColorKeep, 0, 1),
         Number("coreSoftness", &O::CoreSoftness, 0, 1), Number("strength", &O::Strength, 0, 1.5),
         Number("haloMagenta", &O::HaloMagenta, 0, 1)}};
    return table;
}

const Table<CropOptions>& TableOf(const CropOptions*) {
    static const Table<CropOptions> table{
        "crop",
        {Number("x", &CropOptions::X, -1, 1), Number("y", &CropOptions::Y, -1, 1),
         Number("width", &CropOptions::Width, 0.01, 4), Number("height", &CropOptions::Height, 0.01, 4),
         Number("rotation", &CropOptions::RotationDegrees, -180, 180),
         Integer("aspect", &CropOptions::AspectIndex, 0, 8), Flag("autoTrim", &CropOptions::AutoTrim),
         Flag("transposed90", &CropOptions::Transposed90)}};
    return table;
}

// The palette is the recipe's choice, not the user's: it is not kept.
const Table<ColourInputOptions>& TableOf(const ColourInputOptions*) {
    static const Table<ColourInputOptions> table{"colour", {Flag("matchRgbSnr", &ColourInputOptions::MatchRgbSnr)}};
    return table;
}

const Table<SpccOptions>& TableOf(const SpccOptions*) {
    // These choices are saved as bare numbers, so giving a number a new meaning changes what
    // existing files say. A new choice above a top bound is clamped down until the bound here is
    // raised too.
    static const Table<SpccOptions> table{
        "spcc",
        {Integer("mode", &SpccOptions::Mode, 0, 2), Integer("sensor", &SpccOptions::Sensor, 0, 5),
         Integer("filters", &SpccOptions::Filters, 0, 3), Integer("whiteRef", &SpccOptions::WhiteReference, 0, 3),
         Flag("neutralizeBg", &SpccOptions::NeutralizeBackground)}};
    return table;
}

// A panel trim's numbers; a trim read from a file starts from zeros and saturation 1.
const Table<MosaicPanelTrim>& TableOf(const MosaicPanelTrim*) {
    using T = MosaicPanelTrim;
    // The word is empty because trims are written through WriteFields, without a "type". The key's
    // reader does nothing: ReadTrims has to check the key before it reads the rest, and sets it
    // itself.
    static const Table<T> table{
        "",
        {{"key", [](Json& json, const T& o) { json["key"] = o.Key; }, [](const Reader&, T&, const T&) {}},
         Number("brightness", &T::Brightness, -1.5, 1.5), Number("contrast", &T::Contrast, -1.5, 1.5),
         Number("background", &T::Background, -1.5, 1.5), Number("tiltY", &T::TiltY, -1.5, 1.5),
         Number("tiltX", &T::TiltX, -1.5, 1.5), Number("redCyan", &T::RedCyan, -0.8, 0.8),
         Number("blueYellow", &T::BlueYellow, -0.8, 0.8), Number("saturation", &T::Saturation, 0.1, 2.5)}};
    return table;
}

// Its panel trims are read with the readers below.
const Table<MosaicOptions>& TableOf(const MosaicOptions*);

// The TableOf overloads must be declared above this point. The records belong to other namespaces,
// so argument-dependent lookup would not find an overload declared further down in this one; that
// is why the mosaic table is declared ahead of its definition.
template <class T>
void WriteFields(Json& json, const T& record) {
    for (const Field<T>& field : TableOf(&record).Fields) field.Write(json, record);
}

template <class T>
Json Write(const T& record) {
    Json json = Json::object();
    json["type"] = TableOf(&record).Word;
    WriteFields(json, record);
    return json;
}

template <class T>
T Read(const Reader& reader, const T& current) {
    // Starting from a copy means that members without a field, such as KeepStars, keep the step's
    // value. The untouched current stays the fallback while record changes field by field.
    T record = current;
    for (const Field<T>& field : TableOf(&record).Fields) field.Read(reader, record, current);
    return record;
}

// Trims never fall back on the step's own: entries that are not objects, or have no key, are
// left out, and no trim left means none.
std::optional<std::vector<MosaicPanelTrim>> ReadTrims(const Reader& reader) {
    const Json* trims = reader.Value("panelTrims");
    std::vector<MosaicPanelTrim> kept;
    // A missing or malformed list is not an error: it leaves no trims, and the step's earlier ones
    // are dropped.
    if (trims && trims->is_array())
        for (const Json& entry : *trims) {
            if (!entry.is_object()) continue;
            // Hands the same notes list on, so a clamped number inside a trim is told like the
            // record's own.
            const Reader r(entry, reader.Notes());
            std::optional<std::string> key = r.Text("key");
            if (!key || key->empty()) continue;
            // The fallback is a default trim, so a number missing from the entry does not pick up
            // the step's present value.
            MosaicPanelTrim trim = Read(r, MosaicPanelTrim{});
            // Set after Read, which leaves Key at its default.
            trim.Key = std::move(*key);
            kept.push_back(std::move(trim));
        }
    // Gives "no trims" a single form; an optional holding an empty list would compare unequal to
    // an unset one.
    if (kept.empty()) return std::nullopt;
    return kept;
}

// MaxOutputDimension is the program's limit, not the user's: it is not kept.
const Table<MosaicOptions>& TableOf(const MosaicOptions*) {
    using O = MosaicOptions;
    // The method and degree rule applies here too: "panelGradMethod" stands before
    // "panelGradDegree". Unlike the gradient step's, this method falls back on the step's current
    // one.
    static const Table<O> table{
        "mosaic",
        {{"projection",
          [](Json& json, const O& o) {
              json["projection"] = o.Projection == stacking::MosaicProjection::Stereographic ? "stg" : "tan";
          },
          [](const Reader& r, O& o, const O&) {
              // The current projection is no fallback here: a missing or unknown word gives
              // GnomonicTan, without a note.
              o.Projection = r.Text("projection") == "stg" ? stacking::MosaicProjection::Stereographic
                                                            : stacking::MosaicProjection::GnomonicTan;
          }},
         Number("scaleFactor", &O::ScaleFactor, 0.25, 2), Number("featherFraction", &O::FeatherFraction, 0.03, 0.45),
         Flag("equalizeBackground", &O::EqualizeBackground), Flag("multiBandBlend", &O::MultiBandBlend),
         Flag("flattenPanelsFirst", &O::FlattenPanelsFirst),
         Flag("equalizePanelFrameCounts", &O::EqualizePanelFrameCounts),
         Method("panelGradMethod", &O::PanelGradientMethod, true),
         Degree("panelGradDegree", &O::PanelGradientDegree, &O::PanelGradientMethod),
         Flag("panelGradDivide", &O::PanelGradientDivide), Flag("panelGradLocal", &O::PanelGradientLocal),
         Number("panelGradSmoothing", &O::PanelGradientSmoothing, 0, 1),
         Number("edgeCropFraction", &O::EdgeCropFraction, 0, 0.2),
         {"panelTrims",
          [](Json& json, const O& o) {
              // The key is left out altogether, which ReadTrims turns back into none.
              if (!o.PanelTrims || o.PanelTrims->empty()) return;
              Json trims = Json::array();
              for (const MosaicPanelTrim& trim : *o.PanelTrims) {
                  Json entry = Json::object();
                  WriteFields(entry, trim);
                  trims.push_back(std::move(entry));
              }
              json["panelTrims"] = std::move(trims);
          },
          [](const Reader& r, O& o, const O&) { o.PanelTrims = ReadTrims(r); }}}};
    return table;
}

// The options records the file keeps.
template <class... Ts>
struct Kept {
    // Calls f with the options' record when it is one of the kept types; false otherwise.
    template <class F>
    static bool Visit(const WorkOptions& options, F&& f) {
        // The fold stops at the first match, and Is tests the exact type, so f runs at most once.
        // The comma gives the branch the value true whatever f returns. The record passed to f
        // belongs to options, so f must not keep a reference to it. A new options type needs an
        // entry in the list below as well as a TableOf overload.
        return ((options.Is<Ts>() ? (f(*options.As<Ts>()), true) : false) || ...);
    }
};
using KeptOptions = Kept<edit::BlurOptions, edit::StarRemovalOptions, edit::DenoiseOptions, stacking::GradientOptions,
                         stacking::HaBlendOptions, stacking::NarrowbandCombineOptions, edit::StarStretchOptions,
                         edit::CropOptions, ColourInputOptions, edit::SpccOptions, stacking::MosaicOptions>;

std::string LocalMinute() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // Fills the local struct, where plain localtime would return one shared between threads.
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

// What one step object of a file changes.
struct Settings {
    // ApplyChecked fills this from the step before reading, so these defaults do not reach a
    // workflow.
    bool Enabled = false;
    bool Pause = false;
    bool PauseAfter = false;
    WorkOptions Options;
};

}  // namespace

bool Loaded::operator==(const Loaded& other) const {
    // Steps compares as a pointer: copies of one Loaded are equal, while two Parse calls on the
    // same text give unequal results.
    return WorkflowId == other.WorkflowId && Title == other.Title && Target == other.Target && Steps == other.Steps;
}

std::string Loaded::ToString() const {
    return "Loaded { WorkflowId = " + WorkflowId + ", Title = " + Title + ", Target = " + Target +
           ", Steps = " + (Steps ? Steps->dump() : std::string()) + " }";
}

Json SerializeMosaicOptions(const stacking::MosaicOptions& options) { return Write(options); }

// Gives nothing for empty options and for types outside KeptOptions; ToJson then leaves the
// "options" key out.
std::optional<Json> OptionsToJson(const WorkOptions& options) {
    std::optional<Json> json;
    KeptOptions::Visit(options, [&json](const auto& record) { json = Write(record); });
    return json;
}

WorkOptions OptionsFromJson(const Json& json, const WorkOptions& current, std::vector<std::string>* notes) {
    // Empty options tell the caller that there is nothing to apply, not that the step should lose
    // its own.
    if (!json.is_object()) return {};
    const Reader reader(json, notes);
    const std::optional<std::string> type = reader.Text("type");
    WorkOptions result;
    // The step's current record decides which type is read; the file's "type" only has to agree.
    // If the step has no options, or options of a type the file does not keep, the lambda is not
    // called and the result stays empty without a note.
    KeptOptions::Visit(current, [&](const auto& record) {
        const char* word = TableOf(&record).Word;
        // Compares characters. A missing "type" counts as a mismatch and is noted as type "".
        if (type == word)
            result = Read(reader, record);
        else
            reader.Note(std::string("options of type \"") + type.value_or("") + "\" (this step's are \"" + word +
                        "\", kept as they were)");
    });
    return result;
}

std::string ToJson(const Workflow& workflow, std::string_view target) {
    Json steps = Json::array();
    for (const WorkNode& step : workflow.Nodes) {
        Json object = Json::object();
        object["id"] = step.Id;
        // A step that is not optional gets no "enabled" key, in line with ApplyChecked, which
        // would not read it.
        if (step.Optional) object["enabled"] = step.Enabled;
        // Two different switches share the key "pause". A step with a review stores Pause even
        // when it can also pause after running; ApplyChecked picks the member by the same test, so
        // both places must change together.
        if (step.Review)
            object["pause"] = step.Pause;
        else if (step.CanPauseAfter)
            object["pause"] = step.PauseAfter;
        if (std::optional<Json> options = OptionsToJson(step.Options)) object["options"] = std::move(*options);
        // An object holding nothing but its id has size 1 and would change nothing on loading, so
        // it is dropped.
        if (object.size() >= 2) steps.push_back(std::move(object));
    }
    Json root = Json::object();
    root["format"] = FormatWord;
    root["version"] = Version;
    root["workflow"] = workflow.Id;
    root["title"] = workflow.Title;
    root["target"] = std::string(target);
    root["saved"] = LocalMinute();
    root["steps"] = std::move(steps);
    // Names and titles may hold any text: bytes that are not UTF-8 are replaced rather than fail.
    return root.dump(2, ' ', false, Json::error_handler_t::replace);
}

namespace {
// The library's message without its own "[json.exception…] " tag, which means nothing to users.
std::string LibraryMessage(const Json::exception& error) {
    std::string message = error.what();
    if (!message.empty() && message.front() == '[') {
        const size_t end = message.find("] ");
        if (end != std::string::npos) message.erase(0, end + 2);
    }
    return message;
}
}  // namespace

Loaded Parse(std::string_view text) {
    Json root;
    try {
        root = Json::parse(text.begin(), text.end());
    } catch (const Json::exception& error) {
        // Every error of the library (a syntax error, a number out of range, bad UTF-8) is one of
        // a file that cannot be read.
        throw InvalidDataError("Not a workflow file: " + LibraryMessage(error));
    }
    // A bare number or a list is valid JSON and gets past the parser, but Reader needs an object
    // to look keys up in.
    if (!root.is_object()) throw InvalidDataError("Not a Orvella workflow file.");
    const Reader reader(root);
    // A "format" or "workflow" that is not a text throws the reader's InvalidOperationError,
    // naming the key, and not the InvalidDataError used for a file of another format.
    const std::optional<std::string> format = reader.Text("format");
    const std::optional<std::string> id = reader.Text("workflow");
    if (format != FormatWord || !id) throw InvalidDataError("Not a Orvella workflow file.");
    Loaded loaded;
    loaded.WorkflowId = *id;
    // Title and target may be missing and are then empty; only the format and the workflow id are
    // required.
    loaded.Title = reader.Text("title").value_or("");
    loaded.Target = reader.Text("target").value_or("");
    // Moved, not copied: copying a value nests as deep as the file does, and a crafted file can
    // nest deep enough to exhaust the stack.
    const auto steps = root.find("steps");
    // root has to stay non-const, or std::move would quietly copy. A missing or malformed list
    // becomes an empty array, so Steps is not null after a successful Parse.
    loaded.Steps = std::make_shared<const Json>(steps != root.end() && steps->is_array() ? std::move(*steps)
                                                                                         : Json::array());
    return loaded;
}

int32_t ApplyChecked(Workflow& workflow, const Loaded& loaded, std::vector<std::string>* notes);

int32_t Apply(Workflow& workflow, const Loaded& loaded, std::vector<std::string>* notes) {
    try {
        // The reader's own InvalidOperationError passes through unchanged; only exceptions of the
        // JSON library are reworded.
        return ApplyChecked(workflow, loaded, notes);
    } catch (const Json::exception& error) {
        throw InvalidDataError("The workflow file holds a value that cannot be used: " + LibraryMessage(error));
    }
}

int32_t ApplyChecked(Workflow& workflow, const Loaded& loaded, std::vector<std::string>* notes) {
    // A default-made Loaded has no step list, which counts as nothing to change.
    if (!loaded.Steps || !loaded.Steps->is_array()) return 0;
    // Notes gather here and reach the caller only once the whole file has been read.
    std::vector<std::string> told;
    // Read every step object onto copies of the settings first: a value of the wrong kind anywhere
    // in the file then fails before any step has changed.
    std::vector<std::optional<Settings>> changed(workflow.Nodes.size());
    int32_t count = 0;
    for (const Json& object : *loaded.Steps) {
        // Entries that are not objects, or have no id, are passed over silently; an id this
        // workflow lacks is noted.
        if (!object.is_object()) continue;
        const Reader reader(object);
        const std::optional<std::string> id = reader.Text("id");
        if (!id) continue;
        const auto found = std::find_if(workflow.Nodes.begin(), workflow.Nodes.end(),
                                        [&id](const WorkNode& step) { return step.Id == *id; });
        if (found == workflow.Nodes.end()) {
            told.push_back("step \"" + *id + "\" (not in this workflow)");
            continue;
        }
        const WorkNode& step = *found;
        // changed runs parallel to workflow.Nodes, so the step's position is also the index of its
        // settings.
        std::optional<Settings>& settings = changed[static_cast<size_t>(found - workflow.Nodes.begin())];
        // Filled in only for the first object with this id. A second one reads onto what the first
        // left, so its values win and the rest stay. The values are matched by position: swapping
        // two of the three flags would still compile.
        if (!settings) settings = Settings{step.Enabled, step.Pause, step.PauseAfter, step.Options};
        // A switch the step does not have is not read at all.
        if (step.Optional)
            if (const std::optional<bool> enabled = reader.OptionalFlag("enabled")) settings->Enabled = *enabled;
        if (step.Review || step.CanPauseAfter)
            if (const std::optional<bool> pause = reader.OptionalFlag("pause"))
                (step.Review ? settings->Pause : settings->PauseAfter) = *pause;
        const Json* options = reader.Value("options");
        if (options && options->is_object()) {
            std::vector<std::string> stepNotes;
            // Empty options convert to false, so a type mismatch leaves the step's options as they
            // are.
            if (WorkOptions read = OptionsFromJson(*options, settings->Options, &stepNotes))
                settings->Options = std::move(read);
            for (std::string& note : stepNotes) told.push_back("step \"" + *id + "\": " + std::move(note));
        }
        // Counts the objects matched to a step, whether or not a setting changed; two objects with
        // the same id count twice.
        ++count;
    }
    // Reading is over by now, so an error in the file can no longer leave half of the steps
    // changed. Steps the file does not name have no entry and are left alone.
    for (size_t i = 0; i < changed.size(); ++i) {
        if (!changed[i]) continue;
        WorkNode& step = workflow.Nodes[i];
        // The switch is part of the stamp, so a changed one makes the step stale without touching
        // Revision. The two pause flags are not in the stamp, and changing them causes no rerun.
        step.Enabled = changed[i]->Enabled;
        step.Pause = changed[i]->Pause;
        step.PauseAfter = changed[i]->PauseAfter;
        step.Options = std::move(changed[i]->Options);
    }
    // Added after whatever the caller's list already holds.
    if (notes) notes->insert(notes->end(), told.begin(), told.end());
    return count;
}

}  // namespace halvora::engine::workflow::WorkflowFile
