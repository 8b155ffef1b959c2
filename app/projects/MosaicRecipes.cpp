/*
 * Keeps mosaic recipes as JSON files in one folder, each with an optional PNG preview under the
 * same id. Save writes a recipe, then lists the folder and forgets the oldest ones beyond the
 * limit; List loads each file and sets the damaged ones aside. ToJson and Load are a pair that
 * must agree on key names and defaults. Nothing is held in memory between calls: the folder is the
 * only state, and a recipe's id is its file name, not a value in the JSON.
 */
#include "projects/MosaicRecipes.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <system_error>

#include "base/SyncPaths.h"
#include "core/AtomicFile.h"
#include "core/Error.h"
#include "core/Identifier.h"
#include "core/Invariant.h"
#include "projects/ProjectStore.h"

namespace halvora::app {
namespace fs = std::filesystem;
using engine::InvalidDataError;
using engine::stacking::GradientMethod;
using engine::stacking::MosaicOptions;
using engine::stacking::MosaicPanelTrim;
using engine::stacking::MosaicProjection;
using documents::Flag;
using documents::Member;
using documents::Number;

namespace {

// A key that must hold text: null or missing gives nullopt, any other type spoils the file.
std::optional<std::string> TextOf(const JsonValue* node, const char* key) {
    if (!node || node->type == JsonValue::Type::Null) return std::nullopt;
    if (node->type != JsonValue::Type::String)
        throw InvalidDataError(std::string("The mosaic recipe's \"") + key + "\" is not a text.");
    return node->text;
}

// Drops the fraction towards zero and clamps before the cast, which would be undefined for a value
// outside the range: 3.9 gives 3, -3.9 gives -3, 1e12 gives 2147483647.
int32_t Truncated(const JsonValue* node, int32_t fallback) {
    const auto v = Number(node);
    if (!v) return fallback;
    return int32_t(std::clamp(std::trunc(*v), double(INT32_MIN), double(INT32_MAX)));
}

// An enumeration by its exact member name, or by its number (a JSON number or digits in text).
template <class E>
E EnumOf(const JsonValue* node, const char* key, std::initializer_list<E> members, E fallback) {
    std::optional<int64_t> number;
    // A number not written as an integer falls to the other branch, where TextOf throws because it
    // is no text.
    if (node && node->type == JsonValue::Type::Number && node->integerForm) {
        number = engine::core::ParseInt64(node->text);
    } else if (const auto text = TextOf(node, key)) {
        // Names are tried before digits, so text is read as a number only when it matches no
        // member.
        for (E m : members)
            if (*text == engine::stacking::ToString(m)) return m;
        number = engine::core::ParseInt64(*text);
    }
    // An unknown name or number ends at the fallback instead of an error, so the rest of the
    // recipe still loads. A new member must be added to the caller's list, or its stored value is
    // read as the fallback.
    if (number)
        for (E m : members)
            if (int64_t(m) == *number) return m;
    return fallback;
}

template <class E>
void WriteEnum(JsonWriter& w, E value) {
    // Stores the name that EnumOf compares against. If ToString later gives a member another name,
    // recipes already stored fall back to the default.
    w.String(engine::stacking::ToString(value));
}

// An id names files in the recipe folder only: never a path of its own.
bool IsPlainId(const std::string& id) {
    // The explicit length 2 keeps the zero byte in the search set; without it the literal would
    // end after the slash.
    return !id.empty() && id != "." && id != ".." && id.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

}  // namespace

std::vector<std::string> MosaicRecipe::MissingPanels() const {
    std::vector<std::string> out;
    for (const std::string& p : Panels) {
        // With an error code, exists gives false instead of throwing, so a panel that cannot be
        // checked, for instance in a folder without access, is listed as missing too. Order and
        // duplicates of Panels are kept.
        std::error_code ec;
        if (!fs::exists(p, ec)) out.push_back(p);
    }
    return out;
}

fs::path MosaicRecipes::Folder() { return SyncPaths::LocalDirectory() / "mosaics"; }

// Only builds the path; the picture need not exist, as a recipe can be saved without one.
fs::path MosaicRecipes::PreviewOf(const std::string& id) { return Folder() / (id + ".png"); }

std::string MosaicRecipes::NewId() {
    const time_t now = std::time(nullptr);
    // localtime_r fills this local structure, where localtime would use one shared by the whole
    // process.
    tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    // The stamp resolves whole seconds; the six characters behind it keep apart two recipes made
    // within the same second.
    return std::string(stamp) + "-" + engine::core::NewId12().substr(0, 6);
}

// Load reads these keys by the same names. A key changed only here would not be reported: Load
// would find it missing and take the default. The exception is "format", without which Load
// refuses the file. The id is not written.
std::string MosaicRecipes::ToJson(const MosaicRecipe& r) {
    const MosaicOptions& o = r.Options;
    JsonWriter w;
    w.BeginObject();
    documents::PutText(w, "format", kFormat);
    documents::PutInt(w, "version", 1);
    documents::PutText(w, "title", r.Title);
    w.Name("saved");
    w.PlainString(documents::RoundTrip(r.Saved));
    documents::PutText(w, "summary", r.Summary);
    documents::PutInt(w, "width", r.Width);
    documents::PutInt(w, "height", r.Height);
    w.Name("panels");
    w.BeginArray();
    for (const auto& p : r.Panels) w.String(p);
    w.EndArray();
    w.Name("options");
    w.BeginObject();
    w.Name("projection");
    WriteEnum(w, o.Projection);
    documents::PutNumber(w, "scale", o.ScaleFactor);
    documents::PutNumber(w, "feather", o.FeatherFraction);
    documents::PutFlag(w, "equalizeBackground", o.EqualizeBackground);
    documents::PutFlag(w, "multiBandBlend", o.MultiBandBlend);
    documents::PutInt(w, "maxOutputDimension", o.MaxOutputDimension);
    documents::PutFlag(w, "flattenPanelsFirst", o.FlattenPanelsFirst);
    documents::PutFlag(w, "equalizePanelFrameCounts", o.EqualizePanelFrameCounts);
    w.Name("gradientMethod");
    WriteEnum(w, o.PanelGradientMethod);
    documents::PutInt(w, "gradientDegree", o.PanelGradientDegree);
    documents::PutFlag(w, "gradientDivide", o.PanelGradientDivide);
    documents::PutFlag(w, "gradientLocal", o.PanelGradientLocal);
    documents::PutNumber(w, "gradientSmoothing", o.PanelGradientSmoothing);
    documents::PutNumber(w, "edgeCrop", o.EdgeCropFraction);
    w.Name("trims");
    w.BeginArray();
    // The array is written even without trims. Load turns an empty array back into no trims, so an
    // unset list and an empty one read back alike.
    if (o.PanelTrims)
        for (const MosaicPanelTrim& t : *o.PanelTrims) {
            w.BeginObject();
            documents::PutText(w, "key", t.Key);
            const std::pair<const char*, double> numbers[] = {
                {"brightness", t.Brightness}, {"contrast", t.Contrast}, {"background", t.Background},
                {"tiltY", t.TiltY},           {"tiltX", t.TiltX},       {"redCyan", t.RedCyan},
                {"blueYellow", t.BlueYellow}, {"saturation", t.Saturation}};
            for (const auto& [key, value] : numbers) {
                w.Name(key);
                w.Double(value);
            }
            w.EndObject();
        }
    w.EndArray();
    w.EndObject();
    w.EndObject();
    return w.Take();
}

// Throws when the file is not a recipe or a text key holds another type; missing keys take
// defaults, so a recipe with few keys still loads.
MosaicRecipe MosaicRecipes::Load(const fs::path& file) {
    const JsonValue root = documents::ParseFile(file);
    if (root.type != JsonValue::Type::Object) throw InvalidDataError("Not a mosaic recipe.");
    const auto format = TextOf(Member(root, "format"), "format");
    if (!format || *format != kFormat) throw InvalidDataError("Not a Orvella mosaic recipe.");

    MosaicRecipe r;
    // A renamed file therefore gets a new id, and its preview is looked for under the new name.
    r.Id = file.stem().string();
    r.Title = TextOf(Member(root, "title"), "title").value_or("Mosaic");
    const auto saved = TextOf(Member(root, "saved"), "saved");
    std::optional<DateTime> when = saved ? documents::ParseRoundTrip(*saved) : std::nullopt;
    // Without a readable saved time the file's own time stands in, so that the recipe still has a
    // place in the order List makes. This call can throw a filesystem_error, which List catches
    // separately.
    if (!when) when = documents::LocalTimeOf(fs::last_write_time(file));
    r.Saved = *when;
    r.Summary = TextOf(Member(root, "summary"), "summary").value_or("");
    r.Width = Truncated(Member(root, "width"), 0);
    r.Height = Truncated(Member(root, "height"), 0);
    if (const JsonValue* panels = Member(root, "panels"); panels && panels->type == JsonValue::Type::Array)
        for (const JsonValue& p : panels->items)
            if (const auto text = TextOf(&p, "panels")) r.Panels.push_back(*text);

    // Stands in for missing or unusable options, so that the lookups below need no null check and
    // each finds its default. It is static because `o` refers to it.
    static const JsonValue kEmpty = [] {
        JsonValue v;
        v.type = JsonValue::Type::Object;
        return v;
    }();
    const JsonValue* given = Member(root, "options");
    const JsonValue& o = given && given->type == JsonValue::Type::Object ? *given : kEmpty;
    // Defaults come from a fresh MosaicOptions and are not repeated here, so a default changed
    // there also changes how older recipes without that key are read.
    const MosaicOptions def;
    MosaicOptions& opt = r.Options;
    opt.Projection = EnumOf(Member(o, "projection"), "projection",
                            {MosaicProjection::GnomonicTan, MosaicProjection::Stereographic}, def.Projection);
    opt.ScaleFactor = Number(Member(o, "scale")).value_or(def.ScaleFactor);
    opt.FeatherFraction = Number(Member(o, "feather")).value_or(def.FeatherFraction);
    opt.EqualizeBackground = Flag(Member(o, "equalizeBackground")).value_or(def.EqualizeBackground);
    opt.MultiBandBlend = Flag(Member(o, "multiBandBlend")).value_or(def.MultiBandBlend);
    opt.MaxOutputDimension = Truncated(Member(o, "maxOutputDimension"), def.MaxOutputDimension);
    opt.FlattenPanelsFirst = Flag(Member(o, "flattenPanelsFirst")).value_or(def.FlattenPanelsFirst);
    opt.EqualizePanelFrameCounts = Flag(Member(o, "equalizePanelFrameCounts")).value_or(def.EqualizePanelFrameCounts);
    opt.PanelGradientMethod =
        EnumOf(Member(o, "gradientMethod"), "gradientMethod",
               {GradientMethod::BuiltIn, GradientMethod::Ai, GradientMethod::SampleFree}, def.PanelGradientMethod);
    opt.PanelGradientDegree = Truncated(Member(o, "gradientDegree"), def.PanelGradientDegree);
    opt.PanelGradientDivide = Flag(Member(o, "gradientDivide")).value_or(def.PanelGradientDivide);
    opt.PanelGradientLocal = Flag(Member(o, "gradientLocal")).value_or(def.PanelGradientLocal);
    opt.PanelGradientSmoothing = Number(Member(o, "gradientSmoothing")).value_or(def.PanelGradientSmoothing);
    opt.EdgeCropFraction = Number(Member(o, "edgeCrop")).value_or(def.EdgeCropFraction);
    std::vector<MosaicPanelTrim> trims;
    if (const JsonValue* list = Member(o, "trims"); list && list->type == JsonValue::Type::Array) {
        for (const JsonValue& item : list->items) {
            if (item.type != JsonValue::Type::Object) continue;
            MosaicPanelTrim t;
            t.Key = TextOf(Member(item, "key"), "key").value_or("");
            t.Brightness = Number(Member(item, "brightness")).value_or(0);
            t.Contrast = Number(Member(item, "contrast")).value_or(0);
            t.Background = Number(Member(item, "background")).value_or(0);
            t.TiltY = Number(Member(item, "tiltY")).value_or(0);
            t.TiltX = Number(Member(item, "tiltX")).value_or(0);
            t.RedCyan = Number(Member(item, "redCyan")).value_or(0);
            t.BlueYellow = Number(Member(item, "blueYellow")).value_or(0);
            // The one trim value that defaults to 1 and not to 0.
            t.Saturation = Number(Member(item, "saturation")).value_or(1.0);
            trims.push_back(std::move(t));
        }
    }
    if (!trims.empty()) opt.PanelTrims = std::move(trims);
    return r;
}

std::vector<MosaicRecipe> MosaicRecipes::List(std::vector<std::string>* damaged) {
    std::vector<MosaicRecipe> out;
    const fs::path folder = Folder();
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return out;
    // The error-code forms keep the walk from throwing: when the folder cannot be read further,
    // the loop ends and what was found so far is returned.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // A code of its own, because an error in checking one file must not end the loop, which
        // stops on `ec`.
        std::error_code fileEc;
        if (it->path().extension() != ".json" || !it->is_regular_file(fileEc)) continue;
        try {
            out.push_back(Load(it->path()));
        } catch (const engine::Error& e) {
            // unreadable or not a recipe: left out of the list, named in `damaged`
            if (damaged) damaged->push_back(documents::DamagedSentence(it->path(), e));
        } catch (const fs::filesystem_error& e) {
            if (damaged) damaged->push_back(documents::DamagedSentence(it->path(), e));
        }
    }
    // Newest first, which Save relies on when it cuts the list from the end.
    std::stable_sort(out.begin(), out.end(),
                     [](const MosaicRecipe& a, const MosaicRecipe& b) { return a.Saved.Ticks > b.Saved.Ticks; });
    return out;
}

void MosaicRecipes::Save(const MosaicRecipe& recipe, const std::optional<std::vector<uint8_t>>& previewPng) {
    // Checked before anything is written, since the id becomes part of both file names.
    if (!IsPlainId(recipe.Id)) throw engine::ArgumentError("A mosaic recipe's id is not a plain file name.");
    const fs::path folder = Folder();
    SyncPaths::EnsureLocalDirectory();
    SyncPaths::CreateFolder(folder, true);
    engine::core::WriteFileAtomically(folder / (recipe.Id + ".json"), ToJson(recipe));
    // The preview too goes through a ".part" file, so a listing never meets half a picture.
    if (previewPng)
        engine::core::WriteFileAtomically(
            PreviewOf(recipe.Id),
            std::string_view(reinterpret_cast<const char*>(previewPng->data()), previewPng->size()));
    // Only recipes that load are counted: a damaged file takes no place and is not removed. With
    // two more than kKept, the last two go. The saved time decides, not the time of writing, so a
    // recipe saved with an old time can be the one removed here.
    const std::vector<MosaicRecipe> all = List();
    for (size_t i = kKept; i < all.size(); ++i) Forget(all[i].Id);
}

void MosaicRecipes::Forget(const std::string& id) {
    // Unlike Save, ignores an unsuitable id without an error; the check keeps the removal within
    // the recipe folder.
    if (!IsPlainId(id)) return;
    std::error_code ec;
    // Errors are dropped, so a recipe without a preview, or one already gone, is no failure. The
    // caller is not told when a file could not be removed.
    fs::remove(Folder() / (id + ".json"), ec);
    fs::remove(PreviewOf(id), ec);
}

}  // namespace halvora::app
