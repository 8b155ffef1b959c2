#include "workflow/WorkflowFile.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>

#include "core/InvalidOperationError.h"
#include "edit/CropOptions.h"
#include "edit/StarStretchOptions.h"
#include "edit/ToolOptions.h"
#include "edit/colour/SpccOptions.h"
#include "stacking/colour/NarrowbandOptions.h"
#include "stacking/mosaic/GradientFit.h"
#include "workflow/InputSteps.h"

namespace halvora::engine::workflow::WorkflowFile {

using stacking::GradientMethod;

namespace {

// Reads one object's values in their own kinds. A missing key or a null gives nothing; a value of
// another kind fails with a sentence naming the key (never the parser library's own text).
class Reader {
public:
    explicit Reader(const Json& object) : object_(object) {}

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
        return std::clamp(Number(key).value_or(current), low, high);
    }
    // Clamped as a number, then cut toward zero.
    int32_t Integer(const char* key, double current, double low, double high) const {
        return static_cast<int32_t>(std::trunc(Number(key, current, low, high)));
    }
    bool Flag(const char* key, bool current) const { return OptionalFlag(key).value_or(current); }

    static InvalidOperationError WrongKind(const char* key, const char* kind) {
        return InvalidOperationError(std::string("The value of \"") + key + "\" in the workflow file is not " + kind +
                                     ".");
    }

private:
    const Json& object_;
};

Json Typed(const char* type) {
    Json json = Json::object();
    json["type"] = type;
    return json;
}

const char* MethodWord(GradientMethod method) {
    switch (method) {
    case GradientMethod::Ai: return "ai";
    case GradientMethod::SampleFree: return "fit";
    default: return "builtin";
    }
}

std::optional<GradientMethod> MethodOf(const std::optional<std::string>& word) {
    if (word == "ai") return GradientMethod::Ai;
    if (word == "fit") return GradientMethod::SampleFree;
    if (word == "builtin") return GradientMethod::BuiltIn;
    return std::nullopt;
}

double DegreeTop(GradientMethod method) { return method == GradientMethod::SampleFree ? 6 : 4; }

// One options record kept in files: its word, writer and reader.

const char* WordOf(const edit::BlurOptions*) { return "blur"; }
Json Write(const edit::BlurOptions& o) {
    Json json = Typed("blur");
    json["sharpenStars"] = o.SharpenStars;
    json["sharpenNonstellar"] = o.SharpenNonstellar;
    json["starHalos"] = o.StarHalos;
    json["autoPsf"] = o.AutoPsf;
    json["psfDiameter"] = o.PsfDiameter;
    json["correctOnly"] = o.CorrectOnly;
    return json;
}
edit::BlurOptions Read(const Reader& r, const edit::BlurOptions& c) {
    edit::BlurOptions o = c;
    o.SharpenStars = r.Number("sharpenStars", c.SharpenStars, 0, 0.7);
    o.SharpenNonstellar = r.Number("sharpenNonstellar", c.SharpenNonstellar, 0, 1);
    o.StarHalos = r.Number("starHalos", c.StarHalos, -0.5, 0.5);
    o.AutoPsf = r.Flag("autoPsf", c.AutoPsf);
    o.PsfDiameter = r.Number("psfDiameter", c.PsfDiameter, 0, 8);
    o.CorrectOnly = r.Flag("correctOnly", c.CorrectOnly);
    return o;
}

const char* WordOf(const edit::StarRemovalOptions*) { return "starRemoval"; }
Json Write(const edit::StarRemovalOptions& o) {
    Json json = Typed("starRemoval");
    json["unscreen"] = o.Unscreen;
    return json;
}
edit::StarRemovalOptions Read(const Reader& r, const edit::StarRemovalOptions& c) {
    edit::StarRemovalOptions o = c;
    o.Unscreen = r.Flag("unscreen", c.Unscreen);
    return o;
}

const char* WordOf(const edit::DenoiseOptions*) { return "denoise"; }
Json Write(const edit::DenoiseOptions& o) {
    Json json = Typed("denoise");
    json["strength"] = o.Strength;
    json["iterations"] = o.Iterations;
    json["separateColor"] = o.SeparateColor;
    json["separateFrequency"] = o.SeparateFrequency;
    json["hfIntensity"] = o.HfIntensity;
    json["hfColor"] = o.HfColor;
    json["lfIntensity"] = o.LfIntensity;
    json["lfColor"] = o.LfColor;
    json["scale"] = o.Scale;
    return json;
}
edit::DenoiseOptions Read(const Reader& r, const edit::DenoiseOptions& c) {
    edit::DenoiseOptions o = c;
    o.Strength = r.Number("strength", c.Strength, 0, 1);
    o.Iterations = r.Integer("iterations", c.Iterations, 1, 5);
    o.SeparateColor = r.Flag("separateColor", c.SeparateColor);
    o.SeparateFrequency = r.Flag("separateFrequency", c.SeparateFrequency);
    o.HfIntensity = r.Number("hfIntensity", c.HfIntensity, 0, 1);
    o.HfColor = r.Number("hfColor", c.HfColor, 0, 1);
    o.LfIntensity = r.Number("lfIntensity", c.LfIntensity, 0, 1);
    o.LfColor = r.Number("lfColor", c.LfColor, 0, 1);
    o.Scale = r.Number("scale", c.Scale, 1, 100);
    return o;
}

const char* WordOf(const stacking::GradientOptions*) { return "gradient"; }
Json Write(const stacking::GradientOptions& o) {
    Json json = Typed("gradient");
    json["method"] = MethodWord(o.Method);
    json["divide"] = o.Divide;
    json["local"] = o.Local;
    json["smoothing"] = o.Smoothing;
    json["degree"] = o.Degree;
    json["smoothness"] = o.Smoothness;
    json["autoSkip"] = o.AutoSkipNebula;
    return json;
}
stacking::GradientOptions Read(const Reader& r, const stacking::GradientOptions& c) {
    stacking::GradientOptions o = c;
    o.Method = MethodOf(r.Text("method")).value_or(GradientMethod::BuiltIn);
    o.Divide = r.Flag("divide", c.Divide);
    o.Local = r.Flag("local", c.Local);
    o.Smoothing = r.Number("smoothing", c.Smoothing, 0, 1);
    o.Degree = r.Integer("degree", c.Degree, 1, DegreeTop(o.Method));
    o.Smoothness = r.Number("smoothness", c.Smoothness, 0, 5);
    o.AutoSkipNebula = r.Flag("autoSkip", c.AutoSkipNebula);
    return o;
}

const char* WordOf(const stacking::HaBlendOptions*) { return "haBlend"; }
Json Write(const stacking::HaBlendOptions& o) {
    Json json = Typed("haBlend");
    json["redAmount"] = o.RedAmount;
    json["luminanceAmount"] = o.LuminanceAmount;
    json["threshold"] = o.Threshold;
    json["continuumScale"] = o.ContinuumScale;
    json["balmerBlue"] = o.BalmerBlue;
    json["smoothing"] = o.Smoothing;
    json["oiiiAmount"] = o.OiiiAmount;
    return json;
}
stacking::HaBlendOptions Read(const Reader& r, const stacking::HaBlendOptions& c) {
    stacking::HaBlendOptions o = c;
    o.RedAmount = r.Number("redAmount", c.RedAmount, 0, 1.5);
    o.LuminanceAmount = r.Number("luminanceAmount", c.LuminanceAmount, 0, 1);
    o.Threshold = r.Number("threshold", c.Threshold, 0, 4);
    o.ContinuumScale = r.Number("continuumScale", c.ContinuumScale, 0.2, 2.5);
    o.BalmerBlue = r.Number("balmerBlue", c.BalmerBlue, 0, 0.5);
    o.Smoothing = r.Number("smoothing", c.Smoothing, 0, 1);
    o.OiiiAmount = r.Number("oiiiAmount", c.OiiiAmount, 0, 1.5);
    return o;
}

const char* WordOf(const stacking::NarrowbandCombineOptions*) { return "nbSmooth"; }
Json Write(const stacking::NarrowbandCombineOptions& o) {
    Json json = Typed("nbSmooth");
    json["smoothOiii"] = o.SmoothOiii;
    json["smoothHa"] = o.SmoothHa;
    json["smoothSii"] = o.SmoothSii;
    json["gainOiii"] = o.GainOiii;
    json["gainHa"] = o.GainHa;
    json["gainSii"] = o.GainSii;
    json["chromaSmooth"] = o.ChromaSmooth;
    return json;
}
stacking::NarrowbandCombineOptions Read(const Reader& r, const stacking::NarrowbandCombineOptions& c) {
    stacking::NarrowbandCombineOptions o = c;
    o.SmoothOiii = r.Number("smoothOiii", c.SmoothOiii, 0, 1);
    o.SmoothHa = r.Number("smoothHa", c.SmoothHa, 0, 1);
    o.SmoothSii = r.Number("smoothSii", c.SmoothSii, 0, 1);
    o.GainOiii = r.Number("gainOiii", c.GainOiii, 0, 12);
    o.GainHa = r.Number("gainHa", c.GainHa, 0, 12);
    o.GainSii = r.Number("gainSii", c.GainSii, 0, 12);
    o.ChromaSmooth = r.Number("chromaSmooth", c.ChromaSmooth, 0, 1);
    return o;
}

const char* WordOf(const edit::StarStretchOptions*) { return "starStretch"; }
Json Write(const edit::StarStretchOptions& o) {
    Json json = Typed("starStretch");
    json["brightness"] = o.Brightness;
    json["saturation"] = o.Saturation;
    json["tightness"] = o.Tightness;
    json["colorKeep"] = o.ColorKeep;
    json["coreSoftness"] = o.CoreSoftness;
    json["strength"] = o.Strength;
    json["haloMagenta"] = o.HaloMagenta;
    return json;
}
edit::StarStretchOptions Read(const Reader& r, const edit::StarStretchOptions& c) {
    edit::StarStretchOptions o = c;
    o.Brightness = r.Number("brightness", c.Brightness, 0.02, 0.9);
    o.Saturation = r.Number("saturation", c.Saturation, 0, 3);
    o.Tightness = r.Number("tightness", c.Tightness, 0, 1);
    o.ColorKeep = r.Number("colorKeep", c.ColorKeep, 0, 1);
    o.CoreSoftness = r.Number("coreSoftness", c.CoreSoftness, 0, 1);
    o.Strength = r.Number("strength", c.Strength, 0, 1.5);
    o.HaloMagenta = r.Number("haloMagenta", c.HaloMagenta, 0, 1);
    return o;
}

const char* WordOf(const edit::CropOptions*) { return "crop"; }
Json Write(const edit::CropOptions& o) {
    Json json = Typed("crop");
    json["x"] = o.X;
    json["y"] = o.Y;
    json["width"] = o.Width;
    json["height"] = o.Height;
    json["rotation"] = o.RotationDegrees;
    json["aspect"] = o.AspectIndex;
    json["autoTrim"] = o.AutoTrim;
    json["transposed90"] = o.Transposed90;
    return json;
}
edit::CropOptions Read(const Reader& r, const edit::CropOptions& c) {
    edit::CropOptions o = c;
    o.X = r.Number("x", c.X, -1, 1);
    o.Y = r.Number("y", c.Y, -1, 1);
    o.Width = r.Number("width", c.Width, 0.01, 4);
    o.Height = r.Number("height", c.Height, 0.01, 4);
    o.RotationDegrees = r.Number("rotation", c.RotationDegrees, -180, 180);
    o.AspectIndex = r.Integer("aspect", c.AspectIndex, 0, 8);
    o.AutoTrim = r.Flag("autoTrim", c.AutoTrim);
    o.Transposed90 = r.Flag("transposed90", c.Transposed90);
    return o;
}

const char* WordOf(const ColourInputOptions*) { return "colour"; }
Json Write(const ColourInputOptions& o) {
    Json json = Typed("colour");
    json["matchRgbSnr"] = o.MatchRgbSnr;
    return json;
}
ColourInputOptions Read(const Reader& r, const ColourInputOptions& c) {
    ColourInputOptions o = c;
    o.MatchRgbSnr = r.Flag("matchRgbSnr", c.MatchRgbSnr);
    return o;
}

const char* WordOf(const edit::SpccOptions*) { return "spcc"; }
Json Write(const edit::SpccOptions& o) {
    Json json = Typed("spcc");
    json["mode"] = static_cast<int32_t>(o.Mode);
    json["sensor"] = static_cast<int32_t>(o.Sensor);
    json["filters"] = static_cast<int32_t>(o.Filters);
    json["whiteRef"] = static_cast<int32_t>(o.WhiteReference);
    json["neutralizeBg"] = o.NeutralizeBackground;
    return json;
}
edit::SpccOptions Read(const Reader& r, const edit::SpccOptions& c) {
    edit::SpccOptions o = c;
    o.Mode = static_cast<edit::ColorCalibrationMode>(r.Integer("mode", static_cast<int32_t>(c.Mode), 0, 2));
    o.Sensor = static_cast<edit::SpccSensorProfile>(r.Integer("sensor", static_cast<int32_t>(c.Sensor), 0, 5));
    o.Filters = static_cast<edit::SpccFilterProfile>(r.Integer("filters", static_cast<int32_t>(c.Filters), 0, 3));
    o.WhiteReference =
        static_cast<edit::SpccWhiteReference>(r.Integer("whiteRef", static_cast<int32_t>(c.WhiteReference), 0, 3));
    o.NeutralizeBackground = r.Flag("neutralizeBg", c.NeutralizeBackground);
    return o;
}

const char* WordOf(const stacking::MosaicOptions*) { return "mosaic"; }
Json Write(const stacking::MosaicOptions& o) { return SerializeMosaicOptions(o); }

std::vector<stacking::MosaicPanelTrim> ReadTrims(const Json* trims) {
    std::vector<stacking::MosaicPanelTrim> kept;
    if (!trims || !trims->is_array()) return kept;
    for (const Json& entry : *trims) {
        if (!entry.is_object()) continue;
        const Reader r(entry);
        std::optional<std::string> key = r.Text("key");
        if (!key || key->empty()) continue;
        stacking::MosaicPanelTrim trim;
        trim.Key = std::move(*key);
        trim.Brightness = r.Number("brightness", 0, -1.5, 1.5);
        trim.Contrast = r.Number("contrast", 0, -1.5, 1.5);
        trim.Background = r.Number("background", 0, -1.5, 1.5);
        trim.TiltY = r.Number("tiltY", 0, -1.5, 1.5);
        trim.TiltX = r.Number("tiltX", 0, -1.5, 1.5);
        trim.RedCyan = r.Number("redCyan", 0, -0.8, 0.8);
        trim.BlueYellow = r.Number("blueYellow", 0, -0.8, 0.8);
        trim.Saturation = r.Number("saturation", 1, 0.1, 2.5);
        kept.push_back(std::move(trim));
    }
    return kept;
}

stacking::MosaicOptions Read(const Reader& r, const stacking::MosaicOptions& c) {
    stacking::MosaicOptions o = c;
    o.Projection = r.Text("projection") == "stg" ? stacking::MosaicProjection::Stereographic
                                                  : stacking::MosaicProjection::GnomonicTan;
    o.ScaleFactor = r.Number("scaleFactor", c.ScaleFactor, 0.25, 2);
    o.FeatherFraction = r.Number("featherFraction", c.FeatherFraction, 0.03, 0.45);
    o.EqualizeBackground = r.Flag("equalizeBackground", c.EqualizeBackground);
    o.MultiBandBlend = r.Flag("multiBandBlend", c.MultiBandBlend);
    o.FlattenPanelsFirst = r.Flag("flattenPanelsFirst", c.FlattenPanelsFirst);
    o.EqualizePanelFrameCounts = r.Flag("equalizePanelFrameCounts", c.EqualizePanelFrameCounts);
    o.PanelGradientMethod = MethodOf(r.Text("panelGradMethod")).value_or(c.PanelGradientMethod);
    o.PanelGradientDegree =
        r.Integer("panelGradDegree", c.PanelGradientDegree, 1, DegreeTop(o.PanelGradientMethod));
    o.PanelGradientDivide = r.Flag("panelGradDivide", c.PanelGradientDivide);
    o.PanelGradientLocal = r.Flag("panelGradLocal", c.PanelGradientLocal);
    o.PanelGradientSmoothing = r.Number("panelGradSmoothing", c.PanelGradientSmoothing, 0, 1);
    o.EdgeCropFraction = r.Number("edgeCropFraction", c.EdgeCropFraction, 0, 0.2);
    std::vector<stacking::MosaicPanelTrim> trims = ReadTrims(r.Value("panelTrims"));
    if (trims.empty())
        o.PanelTrims.reset();
    else
        o.PanelTrims = std::move(trims);
    return o;
}

// The options records the file keeps.
template <class... Ts>
struct Kept {
    // Calls f with the options' record when it is one of the kept types; false otherwise.
    template <class F>
    static bool Visit(const WorkOptions& options, F&& f) {
        return ((options.Is<Ts>() ? (f(*options.As<Ts>()), true) : false) || ...);
    }
};
using KeptOptions = Kept<edit::BlurOptions, edit::StarRemovalOptions, edit::DenoiseOptions, stacking::GradientOptions,
                         stacking::HaBlendOptions, stacking::NarrowbandCombineOptions, edit::StarStretchOptions,
                         edit::CropOptions, ColourInputOptions, edit::SpccOptions, stacking::MosaicOptions>;

std::string LocalMinute() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

// What one step object of a file changes.
struct Settings {
    bool Enabled = false;
    bool Pause = false;
    bool PauseAfter = false;
    WorkOptions Options;
};

}  // namespace

bool Loaded::operator==(const Loaded& other) const {
    return WorkflowId == other.WorkflowId && Title == other.Title && Target == other.Target && Steps == other.Steps;
}

std::string Loaded::ToString() const {
    return "Loaded { WorkflowId = " + WorkflowId + ", Title = " + Title + ", Target = " + Target +
           ", Steps = " + (Steps ? Steps->dump() : std::string()) + " }";
}

Json SerializeMosaicOptions(const stacking::MosaicOptions& o) {
    Json json = Typed("mosaic");
    json["projection"] = o.Projection == stacking::MosaicProjection::Stereographic ? "stg" : "tan";
    json["scaleFactor"] = o.ScaleFactor;
    json["featherFraction"] = o.FeatherFraction;
    json["equalizeBackground"] = o.EqualizeBackground;
    json["multiBandBlend"] = o.MultiBandBlend;
    json["flattenPanelsFirst"] = o.FlattenPanelsFirst;
    json["equalizePanelFrameCounts"] = o.EqualizePanelFrameCounts;
    json["panelGradMethod"] = MethodWord(o.PanelGradientMethod);
    json["panelGradDegree"] = o.PanelGradientDegree;
    json["panelGradDivide"] = o.PanelGradientDivide;
    json["panelGradLocal"] = o.PanelGradientLocal;
    json["panelGradSmoothing"] = o.PanelGradientSmoothing;
    json["edgeCropFraction"] = o.EdgeCropFraction;
    if (o.PanelTrims && !o.PanelTrims->empty()) {
        Json trims = Json::array();
        for (const auto& trim : *o.PanelTrims) {
            Json entry = Json::object();
            entry["key"] = trim.Key;
            entry["brightness"] = trim.Brightness;
            entry["contrast"] = trim.Contrast;
            entry["background"] = trim.Background;
            entry["tiltY"] = trim.TiltY;
            entry["tiltX"] = trim.TiltX;
            entry["redCyan"] = trim.RedCyan;
            entry["blueYellow"] = trim.BlueYellow;
            entry["saturation"] = trim.Saturation;
            trims.push_back(std::move(entry));
        }
        json["panelTrims"] = std::move(trims);
    }
    return json;
}

std::optional<Json> OptionsToJson(const WorkOptions& options) {
    std::optional<Json> json;
    KeptOptions::Visit(options, [&json](const auto& record) { json = Write(record); });
    return json;
}

WorkOptions OptionsFromJson(const Json& json, const WorkOptions& current) {
    if (!json.is_object()) return {};
    const Reader reader(json);
    const std::optional<std::string> type = reader.Text("type");
    WorkOptions result;
    KeptOptions::Visit(current, [&](const auto& record) {
        if (type == WordOf(&record)) result = Read(reader, record);
    });
    return result;
}

std::string ToJson(const Workflow& workflow, std::string_view target) {
    Json steps = Json::array();
    for (const WorkNode& step : workflow.Nodes) {
        Json object = Json::object();
        object["id"] = step.Id;
        if (step.Optional) object["enabled"] = step.Enabled;
        if (step.Review)
            object["pause"] = step.Pause;
        else if (step.CanPauseAfter)
            object["pause"] = step.PauseAfter;
        if (std::optional<Json> options = OptionsToJson(step.Options)) object["options"] = std::move(*options);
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

Loaded Parse(std::string_view text) {
    Json root;
    try {
        root = Json::parse(text.begin(), text.end());
    } catch (const Json::parse_error& error) {
        // The library's message starts with its own "[json.exception…] " tag, which means nothing to users.
        std::string message = error.what();
        if (!message.empty() && message.front() == '[') {
            const size_t end = message.find("] ");
            if (end != std::string::npos) message.erase(0, end + 2);
        }
        throw InvalidDataError("Not a workflow file: " + message);
    }
    if (!root.is_object()) throw InvalidDataError("Not a Orvella workflow file.");
    const Reader reader(root);
    const std::optional<std::string> format = reader.Text("format");
    const std::optional<std::string> id = reader.Text("workflow");
    if (format != FormatWord || !id) throw InvalidDataError("Not a Orvella workflow file.");
    Loaded loaded;
    loaded.WorkflowId = *id;
    loaded.Title = reader.Text("title").value_or("");
    loaded.Target = reader.Text("target").value_or("");
    const Json* steps = reader.Value("steps");
    loaded.Steps = std::make_shared<const Json>(steps && steps->is_array() ? *steps : Json::array());
    return loaded;
}

int32_t Apply(Workflow& workflow, const Loaded& loaded) {
    if (!loaded.Steps || !loaded.Steps->is_array()) return 0;
    // Read every step object onto copies of the settings first: a value of the wrong kind anywhere
    // in the file then fails before any step has changed.
    std::vector<std::optional<Settings>> changed(workflow.Nodes.size());
    int32_t count = 0;
    for (const Json& object : *loaded.Steps) {
        if (!object.is_object()) continue;
        const Reader reader(object);
        const std::optional<std::string> id = reader.Text("id");
        if (!id) continue;
        const auto found = std::find_if(workflow.Nodes.begin(), workflow.Nodes.end(),
                                        [&id](const WorkNode& step) { return step.Id == *id; });
        if (found == workflow.Nodes.end()) continue;
        const WorkNode& step = *found;
        std::optional<Settings>& settings = changed[static_cast<size_t>(found - workflow.Nodes.begin())];
        if (!settings) settings = Settings{step.Enabled, step.Pause, step.PauseAfter, step.Options};
        // A switch the step does not have is not read at all.
        if (step.Optional)
            if (const std::optional<bool> enabled = reader.OptionalFlag("enabled")) settings->Enabled = *enabled;
        if (step.Review || step.CanPauseAfter)
            if (const std::optional<bool> pause = reader.OptionalFlag("pause"))
                (step.Review ? settings->Pause : settings->PauseAfter) = *pause;
        const Json* options = reader.Value("options");
        if (options && options->is_object())
            if (WorkOptions read = OptionsFromJson(*options, settings->Options)) settings->Options = std::move(read);
        ++count;
    }
    for (size_t i = 0; i < changed.size(); ++i) {
        if (!changed[i]) continue;
        WorkNode& step = workflow.Nodes[i];
        step.Enabled = changed[i]->Enabled;
        step.Pause = changed[i]->Pause;
        step.PauseAfter = changed[i]->PauseAfter;
        step.Options = std::move(changed[i]->Options);
    }
    return count;
}

}  // namespace halvora::engine::workflow::WorkflowFile
