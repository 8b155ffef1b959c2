#include "measure/FrameResult.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <numeric>

#include "core/Error.h"
#include "core/Rounding.h"
#include "core/Text.h"

namespace halvora::engine {

using Json = nlohmann::ordered_json;

namespace {

std::mutex& CodecLock() {
    static std::mutex lock;
    return lock;
}
FrameResult::PlateCodec& Codec() {
    static FrameResult::PlateCodec codec;
    return codec;
}

[[noreturn]] void Damaged(const char* name) {
    throw InvalidDataError(std::string("The stored frame result has a damaged \"") + name + "\" value.");
}

// Writing: absent values become null. NaN and infinities stay numbers: the store's text writer
// spells them out, so a measured NaN never comes back as "absent".
Json Value(double v) { return Json(v); }
Json Value(const std::optional<double>& v) { return v ? Value(*v) : Json(nullptr); }
Json Value(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
Json Value(const std::optional<int32_t>& v) { return v ? Json(*v) : Json(nullptr); }

Json FieldJson(const FieldShape& f) {
    Json j = Json::object();
    j["Cols"] = f.Cols;
    j["Rows"] = f.Rows;
    j["Fwhm"] = Json::array();
    for (double v : f.Fwhm) j["Fwhm"].push_back(Value(v));
    j["E1"] = Json::array();
    for (double v : f.E1) j["E1"].push_back(Value(v));
    j["E2"] = Json::array();
    for (double v : f.E2) j["E2"].push_back(Value(v));
    j["Count"] = f.Count;
    return j;
}

// Reading: a missing member keeps the default; a present one must have the right type.
const Json* Member(const Json& json, const char* name) {
    auto it = json.find(name);
    return it == json.end() ? nullptr : &*it;
}

// Not-a-number is stored as the string "NaN"; null stands only for an absent optional value.
double ToDouble(const Json& v, const char* name) {
    if (!v.is_number()) Damaged(name);
    return v.get<double>();
}

int32_t ToInt(const Json& v, const char* name) {
    if (v.is_number_unsigned()) {
        const uint64_t u = v.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) Damaged(name);
        return static_cast<int32_t>(u);
    }
    if (!v.is_number_integer()) Damaged(name);
    const int64_t i = v.get<int64_t>();
    if (i < std::numeric_limits<int32_t>::min() || i > std::numeric_limits<int32_t>::max()) Damaged(name);
    return static_cast<int32_t>(i);
}

void Read(const Json& json, const char* name, double& out) {
    if (const Json* v = Member(json, name)) out = ToDouble(*v, name);
}
void Read(const Json& json, const char* name, std::optional<double>& out) {
    if (const Json* v = Member(json, name)) {
        if (v->is_null()) out.reset();
        else out = ToDouble(*v, name);
    }
}
void Read(const Json& json, const char* name, int32_t& out) {
    if (const Json* v = Member(json, name)) out = ToInt(*v, name);
}
void Read(const Json& json, const char* name, std::optional<int32_t>& out) {
    if (const Json* v = Member(json, name)) {
        if (v->is_null()) out.reset();
        else out = ToInt(*v, name);
    }
}
void Read(const Json& json, const char* name, bool& out) {
    if (const Json* v = Member(json, name)) {
        if (!v->is_boolean()) Damaged(name);
        out = v->get<bool>();
    }
}
// A null text reads as the empty text: these members have no absent state of their own.
void Read(const Json& json, const char* name, std::string& out) {
    if (const Json* v = Member(json, name)) {
        if (v->is_null()) out.clear();
        else if (v->is_string()) out = v->get<std::string>();
        else Damaged(name);
    }
}
void Read(const Json& json, const char* name, std::optional<std::string>& out) {
    if (const Json* v = Member(json, name)) {
        if (v->is_null()) out.reset();
        else if (v->is_string()) out = v->get<std::string>();
        else Damaged(name);
    }
}
void Read(const Json& json, const char* name, std::vector<std::string>& out) {
    if (const Json* v = Member(json, name)) {
        out.clear();
        if (v->is_null()) return;
        if (!v->is_array()) Damaged(name);
        for (const Json& item : *v) {
            if (item.is_null()) out.emplace_back();
            else if (item.is_string()) out.push_back(item.get<std::string>());
            else Damaged(name);
        }
    }
}
std::vector<double> Doubles(const Json& v, const char* name) {
    if (!v.is_array()) Damaged(name);
    std::vector<double> out;
    out.reserve(v.size());
    for (const Json& item : v) out.push_back(ToDouble(item, name));
    return out;
}
void Read(const Json& json, const char* name, std::optional<std::vector<double>>& out) {
    if (const Json* v = Member(json, name)) {
        if (v->is_null()) out.reset();
        else out = Doubles(*v, name);
    }
}
void ReadField(const Json& json, std::shared_ptr<FieldShape>& out) {
    const Json* v = Member(json, "Field");
    if (!v) return;
    if (v->is_null()) {
        out.reset();
        return;
    }
    if (!v->is_object()) Damaged("Field");
    auto f = std::make_shared<FieldShape>();
    if (const Json* m = Member(*v, "Cols")) f->Cols = ToInt(*m, "Field");
    if (const Json* m = Member(*v, "Rows")) f->Rows = ToInt(*m, "Field");
    // A null array reads as an empty one, as a null list does elsewhere in the record.
    if (const Json* m = Member(*v, "Fwhm"); m && !m->is_null()) f->Fwhm = Doubles(*m, "Field");
    if (const Json* m = Member(*v, "E1"); m && !m->is_null()) f->E1 = Doubles(*m, "Field");
    if (const Json* m = Member(*v, "E2"); m && !m->is_null()) f->E2 = Doubles(*m, "Field");
    if (const Json* m = Member(*v, "Count"); m && !m->is_null()) {
        if (!m->is_array()) Damaged("Field");
        for (const Json& item : *m) f->Count.push_back(ToInt(item, "Field"));
    }
    out = std::move(f);
}

}  // namespace

// The profile widths first: MedianFwhm is the diameter of each star's area above the detection
// threshold, which grows with the star's brightness and is often two or three times the profile
// width, so a frame measured by it could never be compared with one measured by its profile.
double FrameResult::StarFwhm() const {
    if (PsfFwhm && *PsfFwhm > 0) return *PsfFwhm;
    if (MoffatFwhm && *MoffatFwhm > 0) return *MoffatFwhm;
    return MedianFwhm;
}

std::optional<double> FrameResult::FwhmArcsec() const {
    const double fwhm = StarFwhm();
    if (!PixelScale || !(*PixelScale > 0) || !(fwhm > 0)) return std::nullopt;
    return core::RoundHalfEven(fwhm * *PixelScale, 2);
}

std::optional<double> FrameResult::SkyBrightness() const {
    if (!SkyRatio && !SkyNoiseRatio) return std::nullopt;
    return std::max(SkyRatio.value_or(0), SkyNoiseRatio.value_or(0));
}

double FrameResult::StarSnr() const {
    // Readers may race on the cache; both compute the same value, and the flag is published last.
    if (std::atomic_ref<bool>(hasStarSnr_).load(std::memory_order_acquire))
        return std::atomic_ref<double>(starSnr_).load(std::memory_order_relaxed);
    std::vector<size_t> order;
    for (size_t i = 0; i < Stars.size(); ++i) {
        if (!Stars[i].Saturated) order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return Stars[a].Flux > Stars[b].Flux; });
    if (order.size() > 200) order.resize(200);
    std::vector<double> ratios;
    for (size_t i : order) {
        const Star& s = Stars[i];
        if (!(s.Flux > 0 && s.Fwhm > 0 && BackgroundNoise > 0)) continue;
        const double radius = 1.2 * s.Fwhm;
        ratios.push_back(s.Flux / (std::sqrt(M_PI * radius * radius) * BackgroundNoise));
    }
    if (ratios.empty()) return 0;
    std::sort(ratios.begin(), ratios.end());
    const double snr = ratios[ratios.size() / 2];
    std::atomic_ref<double>(starSnr_).store(snr, std::memory_order_relaxed);
    std::atomic_ref<bool>(hasStarSnr_).store(true, std::memory_order_release);
    return snr;
}

bool FrameResult::IsLightFrame() const {
    if (ImageType && !ImageType->empty()) {
        const std::string& t = *ImageType;
        if (t.size() < 5 || !core::EqualsIgnoreCase(std::string_view(t).substr(0, 5), "light")) return false;
    }
    if (Object && core::EqualsIgnoreCase(*Object, "snapshot")) return false;
    return true;
}

void FrameResult::KeepBrightestStars(int n) {
    if (n < 0 || Stars.size() <= static_cast<size_t>(n)) return;
    std::vector<Star> sorted = Stars;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Star& a, const Star& b) { return a.Flux > b.Flux; });
    sorted.resize(static_cast<size_t>(n));
    Stars = std::move(sorted);
}

void FrameResult::SetPlateCodec(PlateCodec codec) {
    std::lock_guard guard(CodecLock());
    Codec() = std::move(codec);
}

Json FrameResult::ToJson() const {
    PlateCodec codec;
    {
        std::lock_guard guard(CodecLock());
        codec = Codec();
    }
    Json j = Json::object();
    j["Path"] = Path;
    j["NStars"] = NStars;
    j["UnsaturatedStars"] = UnsaturatedStars;
    j["MedianFwhm"] = Value(MedianFwhm);
    j["PsfFwhm"] = Value(PsfFwhm);
    j["MoffatFwhm"] = Value(MoffatFwhm);
    j["MoffatEccentricity"] = Value(MoffatEccentricity);
    j["AnalysisBin"] = AnalysisBin;
    j["Measured"] = Measured;
    j["MedianHfr"] = Value(MedianHfr);
    j["HfrStDev"] = Value(HfrStDev);
    j["HfrStars"] = HfrStars;
    j["CoherentEllip"] = Value(CoherentEllip);
    j["PixelScale"] = Value(PixelScale);
    j["FwhmArcsec"] = Value(FwhmArcsec());
    j["TrailAngle"] = Value(TrailAngle);
    j["GhostStrength"] = Value(GhostStrength);
    j["GhostDx"] = GhostDx;
    j["GhostDy"] = GhostDy;
    j["SmearEllip"] = Value(SmearEllip);
    j["SmearAngle"] = Value(SmearAngle);
    j["SmearNoise"] = Value(SmearNoise);
    j["TailShift"] = Value(TailShift);
    j["TailDx"] = Value(TailDx);
    j["TailDy"] = Value(TailDy);
    j["StreakExcess"] = Value(StreakExcess);
    j["StreakZ"] = Value(StreakZ);
    j["StreakDx"] = Value(StreakDx);
    j["StreakDy"] = Value(StreakDy);
    j["StreakLength"] = StreakLength;
    if (ShapeSignature) {
        Json list = Json::array();
        for (double v : *ShapeSignature) list.push_back(Value(v));
        j["ShapeSignature"] = std::move(list);
    } else {
        j["ShapeSignature"] = nullptr;
    }
    j["ShapeNoise"] = Value(ShapeNoise);
    j["ShapeDeviation"] = Value(ShapeDeviation);
    j["WingShare"] = Value(WingShare);
    j["WingRatio"] = Value(WingRatio);
    j["Field"] = Field ? FieldJson(*Field) : Json(nullptr);
    j["WEllipMedian"] = Value(WEllipMedian);
    j["FieldRotation"] = Value(FieldRotation);
    j["NShapeStars"] = NShapeStars;
    j["SkyLevel"] = Value(SkyLevel);
    j["Pedestal"] = Value(Pedestal);
    j["SkyNoise"] = Value(SkyNoise);
    j["Error"] = Value(Error);
    j["Instrument"] = Value(Instrument);
    j["Object"] = Value(Object);
    j["Filter"] = Value(Filter);
    j["ExpTime"] = Value(ExpTime);
    j["DateObs"] = Value(DateObs);
    j["PierSide"] = Value(PierSide);
    j["Altitude"] = Value(Altitude);
    j["Airmass"] = Value(Airmass);
    j["Plate"] = Plate && codec.Write ? codec.Write(*Plate) : Json(nullptr);
    j["PlateVersion"] = Value(PlateVersion);
    j["ImageType"] = Value(ImageType);
    j["Width"] = Width;
    j["Height"] = Height;
    j["BitDepth"] = Value(BitDepth);
    j["Verdict"] = Verdict;
    j["Reasons"] = Reasons;
    j["Warnings"] = Warnings;
    j["FwhmRatio"] = Value(FwhmRatio);
    j["HaloSpread"] = Value(HaloSpread);
    j["HaloRatio"] = Value(HaloRatio);
    j["HaloGlow"] = Value(HaloGlow);
    j["HaloGlowRatio"] = Value(HaloGlowRatio);
    j["RigFwhmRatio"] = Value(RigFwhmRatio);
    j["StarRatio"] = Value(StarRatio);
    j["CloudGlow"] = Value(CloudGlow);
    j["Transparency"] = Value(Transparency);
    j["TransparencyLoss"] = Value(TransparencyLoss);
    j["SkyRatio"] = Value(SkyRatio);
    j["SkyNoiseRatio"] = Value(SkyNoiseRatio);
    j["SessionSize"] = SessionSize;
    j["SessionUnchecked"] = SessionUnchecked;
    j["CloudUnchecked"] = CloudUnchecked;
    j["BackgroundNoise"] = Value(BackgroundNoise);
    j["CnnBadFraction"] = Value(CnnBadFraction);
    j["CnnMeanBadProb"] = Value(CnnMeanBadProb);
    j["CnnPatches"] = CnnPatches;
    j["CnnVerdict"] = Value(CnnVerdict);
    j["CnnModel"] = Value(CnnModel);
    j["CnnStretch"] = CnnStretch;
    j["IsLightFrame"] = IsLightFrame();
    return j;
}

FrameResult FrameResult::FromJson(const Json& json) {
    if (!json.is_object()) throw InvalidDataError("The stored frame result is not a JSON object.");
    FrameResult r;
    Read(json, "Path", r.Path);
    Read(json, "NStars", r.NStars);
    Read(json, "UnsaturatedStars", r.UnsaturatedStars);
    Read(json, "MedianFwhm", r.MedianFwhm);
    Read(json, "PsfFwhm", r.PsfFwhm);
    Read(json, "MoffatFwhm", r.MoffatFwhm);
    Read(json, "MoffatEccentricity", r.MoffatEccentricity);
    Read(json, "AnalysisBin", r.AnalysisBin);
    Read(json, "Measured", r.Measured);
    Read(json, "MedianHfr", r.MedianHfr);
    Read(json, "HfrStDev", r.HfrStDev);
    Read(json, "HfrStars", r.HfrStars);
    Read(json, "CoherentEllip", r.CoherentEllip);
    Read(json, "PixelScale", r.PixelScale);
    Read(json, "TrailAngle", r.TrailAngle);
    Read(json, "GhostStrength", r.GhostStrength);
    Read(json, "GhostDx", r.GhostDx);
    Read(json, "GhostDy", r.GhostDy);
    Read(json, "SmearEllip", r.SmearEllip);
    Read(json, "SmearAngle", r.SmearAngle);
    Read(json, "SmearNoise", r.SmearNoise);
    Read(json, "TailShift", r.TailShift);
    Read(json, "TailDx", r.TailDx);
    Read(json, "TailDy", r.TailDy);
    Read(json, "StreakExcess", r.StreakExcess);
    Read(json, "StreakZ", r.StreakZ);
    Read(json, "StreakDx", r.StreakDx);
    Read(json, "StreakDy", r.StreakDy);
    Read(json, "StreakLength", r.StreakLength);
    Read(json, "ShapeSignature", r.ShapeSignature);
    Read(json, "ShapeNoise", r.ShapeNoise);
    Read(json, "ShapeDeviation", r.ShapeDeviation);
    Read(json, "WingShare", r.WingShare);
    Read(json, "WingRatio", r.WingRatio);
    ReadField(json, r.Field);
    Read(json, "WEllipMedian", r.WEllipMedian);
    Read(json, "FieldRotation", r.FieldRotation);
    Read(json, "NShapeStars", r.NShapeStars);
    Read(json, "SkyLevel", r.SkyLevel);
    Read(json, "Pedestal", r.Pedestal);
    Read(json, "SkyNoise", r.SkyNoise);
    Read(json, "Error", r.Error);
    Read(json, "Instrument", r.Instrument);
    Read(json, "Object", r.Object);
    Read(json, "Filter", r.Filter);
    Read(json, "ExpTime", r.ExpTime);
    Read(json, "DateObs", r.DateObs);
    Read(json, "PierSide", r.PierSide);
    Read(json, "Altitude", r.Altitude);
    Read(json, "Airmass", r.Airmass);
    if (const Json* plate = Member(json, "Plate"); plate && !plate->is_null()) {
        PlateCodec codec;
        {
            std::lock_guard guard(CodecLock());
            codec = Codec();
        }
        if (codec.Read) r.Plate = codec.Read(*plate);
    }
    Read(json, "PlateVersion", r.PlateVersion);
    Read(json, "ImageType", r.ImageType);
    Read(json, "Width", r.Width);
    Read(json, "Height", r.Height);
    Read(json, "BitDepth", r.BitDepth);
    Read(json, "Verdict", r.Verdict);
    Read(json, "Reasons", r.Reasons);
    Read(json, "Warnings", r.Warnings);
    Read(json, "FwhmRatio", r.FwhmRatio);
    Read(json, "HaloSpread", r.HaloSpread);
    Read(json, "HaloRatio", r.HaloRatio);
    Read(json, "HaloGlow", r.HaloGlow);
    Read(json, "HaloGlowRatio", r.HaloGlowRatio);
    Read(json, "RigFwhmRatio", r.RigFwhmRatio);
    Read(json, "StarRatio", r.StarRatio);
    Read(json, "CloudGlow", r.CloudGlow);
    Read(json, "Transparency", r.Transparency);
    Read(json, "TransparencyLoss", r.TransparencyLoss);
    Read(json, "SkyRatio", r.SkyRatio);
    Read(json, "SkyNoiseRatio", r.SkyNoiseRatio);
    Read(json, "SessionSize", r.SessionSize);
    Read(json, "SessionUnchecked", r.SessionUnchecked);
    Read(json, "CloudUnchecked", r.CloudUnchecked);
    Read(json, "BackgroundNoise", r.BackgroundNoise);
    Read(json, "CnnBadFraction", r.CnnBadFraction);
    Read(json, "CnnMeanBadProb", r.CnnMeanBadProb);
    Read(json, "CnnPatches", r.CnnPatches);
    Read(json, "CnnVerdict", r.CnnVerdict);
    Read(json, "CnnModel", r.CnnModel);
    Read(json, "CnnStretch", r.CnnStretch);
    return r;
}

}  // namespace halvora::engine
