/*
 * Judges a frame by its stars: a neural network rates small squares cut around the brighter ones,
 * and the share rated bad decides the verdict. ScoreFrame takes the pixels through NormalizeFrame,
 * ExtractPatches and Score in that order and writes the outcome into the result. The constructor
 * reads the model, finds the name of its input and takes settings from model.json beside it. Score
 * can run on several threads at once, since each call borrows a network from the pool; Dispose
 * waits for those calls and lets no new one start.
 */
#include "measure/CnnScorer.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>

#include <nlohmann/json.hpp>
#include <opencv2/dnn.hpp>

#include "core/Error.h"
#include "core/InputFile.h"
#include "core/Rounding.h"
#include "measure/FieldMapper.h"
#include "measure/FrameResult.h"

namespace halvora::engine {
namespace {

constexpr int64_t MaxModelBytes = int64_t(1) << 30;  // far above any patch classifier
constexpr int64_t MaxJsonBytes = int64_t(1) << 20;
constexpr int MaxPatchSide = 4096;                   // a 64-patch batch stays within a few GB

// The size is checked before the buffer is made, so an oversized file costs no memory. A read that
// ends early is an error, not a shorter result.
std::vector<char> ReadAll(const std::filesystem::path& path, int64_t limit, const char* tooLarge) {
    core::InputFile file(path);
    const int64_t size = file.Size();
    if (size > limit) throw InvalidDataError(tooLarge);
    std::vector<char> bytes(size_t(std::max<int64_t>(0, size)));
    if (file.Read(bytes.data(), bytes.size()) != bytes.size()) throw IoError("The network model file ended early.");
    return bytes;
}

// Just enough of the protocol-buffer wire format to list a model's graph inputs.
class WireReader {
public:
    explicit WireReader(std::string_view data) : data_(data) {}
    bool AtEnd() const { return pos_ >= data_.size(); }
    std::optional<uint64_t> Varint() {
        uint64_t value = 0;
        // Seven bits a byte, lowest first, and a clear high bit ends the number: 0xAC 0x02 is 44 +
        // (2 << 7) = 300. A tenth byte that still asks for more counts as damage.
        for (int shift = 0; shift < 64; shift += 7) {
            if (pos_ >= data_.size()) return std::nullopt;
            const auto byte = uint8_t(data_[pos_++]);
            value |= uint64_t(byte & 0x7f) << shift;
            if (!(byte & 0x80)) return value;
        }
        return std::nullopt;
    }
    // Next field: (number, wire type, payload for length-delimited fields). nullopt on damage.
    struct Field {
        uint64_t Number;
        int Type;
        std::string_view Bytes;
    };
    std::optional<Field> Next() {
        const auto tag = Varint();
        if (!tag) return std::nullopt;
        // The tag packs the field number above three bits of wire type: 0x3A is 58, so field 7 of
        // type 2.
        Field f{*tag >> 3, int(*tag & 7), {}};
        switch (f.Type) {
        case 0:
            if (!Varint()) return std::nullopt;
            break;
        case 1:
            if (data_.size() - pos_ < 8) return std::nullopt;
            pos_ += 8;
            break;
        case 5:
            if (data_.size() - pos_ < 4) return std::nullopt;
            pos_ += 4;
            break;
        case 2: {
            const auto length = Varint();
            // The length is compared with the bytes left, not added to pos_, so a huge one cannot
            // wrap round and pass.
            if (!length || *length > data_.size() - pos_) return std::nullopt;
            f.Bytes = data_.substr(pos_, size_t(*length));
            pos_ += size_t(*length);
            break;
        }
        default:
            return std::nullopt;
        }
        return f;
    }

private:
    std::string_view data_;
    size_t pos_ = 0;
};

// Gives an empty name when the field is absent or damage comes before it; FirstInputName passes
// over such inputs.
std::string NameOf(std::string_view message, uint64_t nameField) {
    WireReader r(message);
    while (!r.AtEnd()) {
        const auto f = r.Next();
        if (!f) break;
        if (f->Number == nameField && f->Type == 2) return std::string(f->Bytes);
    }
    return {};
}

// The first graph input that is not a stored weight, as an inference runtime lists them.
std::string FirstInputName(const std::vector<char>& model) {
    WireReader top(std::string_view(model.data(), model.size()));
    std::string_view graph;
    while (!top.AtEnd()) {
        const auto f = top.Next();
        if (!f) throw InvalidDataError("The network model file is damaged.");
        // In the ONNX schema, field 7 of the model is its graph. In the graph below, 11 is an
        // input and 5 a stored weight, with their names in fields 1 and 8.
        if (f->Number == 7 && f->Type == 2) graph = f->Bytes;
    }
    std::vector<std::string> inputs;
    std::set<std::string> weights;
    WireReader g(graph);
    while (!g.AtEnd()) {
        const auto f = g.Next();
        if (!f) throw InvalidDataError("The network model file is damaged.");
        if (f->Type != 2) continue;
        if (f->Number == 11) inputs.push_back(NameOf(f->Bytes, 1));
        if (f->Number == 5) weights.insert(NameOf(f->Bytes, 8));
    }
    // Only now are all weights known, wherever they stand in the file. Some models list weights as
    // inputs too: inputs "w" and "x" with weight "w" give "x".
    for (const std::string& name : inputs)
        if (!name.empty() && !weights.count(name)) return name;
    throw InvalidDataError("The network model has no input.");
}

cv::dnn::Net LoadNet(const std::vector<char>& model) {
    try {
        cv::dnn::Net net = cv::dnn::readNetFromONNX(model.data(), model.size());
        if (net.empty()) throw InvalidDataError("The network model could not be loaded.");
        net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
        return net;
    } catch (const cv::Exception&) {
        throw InvalidDataError("The network model could not be loaded.");
    }
}

int JsonInt(const nlohmann::json& value, const char* key, int low, int high) {
    if (!value.is_number_integer())
        throw FormatError(std::string("The value of \"") + key + "\" in model.json is not a whole number.");
    const auto v = value.get<int64_t>();
    if (v < low || v > high)
        throw FormatError(std::string("The value of \"") + key + "\" in model.json is out of range.");
    return int(v);
}

}  // namespace

// Networks are not safe to share between threads: each call leases one of its own.
struct CnnScorer::Pool {
    // Kept after the first load, because a lease that finds no free network builds one from these
    // bytes.
    std::vector<char> Model;
    std::mutex Mutex;
    std::condition_variable Idle;
    std::vector<std::unique_ptr<cv::dnn::Net>> Free;
    int Busy = 0;
    bool Disposed = false;

    class Lease {
    public:
        explicit Lease(Pool& pool) : pool_(pool) {
            std::lock_guard lock(pool_.Mutex);
            // Thrown before Busy is raised: a constructor that throws gets no destructor call to
            // lower it again.
            if (pool_.Disposed) throw ArgumentError("The network scorer has been closed.");
            ++pool_.Busy;
            if (!pool_.Free.empty()) {
                net_ = std::move(pool_.Free.back());
                pool_.Free.pop_back();
            }
        }
        ~Lease() {
            std::lock_guard lock(pool_.Mutex);
            // The network goes back for the next call, so the pool grows at most to the number of
            // leases held at once. After Dispose has begun it is destroyed instead.
            if (net_ && !pool_.Disposed) pool_.Free.push_back(std::move(net_));
            net_.reset();
            --pool_.Busy;
            pool_.Idle.notify_all();
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        cv::dnn::Net& Net() {
            // Built outside the lock, so a slow load does not hold up other threads' leases.
            if (!net_) net_ = std::make_unique<cv::dnn::Net>(LoadNet(pool_.Model));
            return *net_;
        }

    private:
        Pool& pool_;
        std::unique_ptr<cv::dnn::Net> net_;
    };
};

CnnScorer::CnnScorer(const std::string& modelPath) : pool_(std::make_unique<Pool>()) {
    const std::filesystem::path path(modelPath);
    pool_->Model = ReadAll(path, MaxModelBytes, "The network model file is too large.");
    inputName_ = FirstInputName(pool_->Model);
    // Loading one network now makes a broken model fail here, not in the first Score, and has it
    // ready for that call.
    pool_->Free.push_back(std::make_unique<cv::dnn::Net>(LoadNet(pool_->Model)));

    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(path, ec);
    modelName_ = ec ? std::string() : full.parent_path().filename().string();

    const std::filesystem::path settings = (ec ? path : full).parent_path() / "model.json";
    // A missing file is no error: the settings keep the values they had, as they do for each key
    // left out.
    if (std::filesystem::is_regular_file(settings, ec)) {
        const std::vector<char> text = ReadAll(settings, MaxJsonBytes, "model.json is too large.");
        const nlohmann::json json = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
        if (json.is_discarded()) throw FormatError("model.json is not valid JSON.");
        if (!json.is_object()) throw FormatError("model.json does not hold a JSON object.");
        if (auto it = json.find("patch_size"); it != json.end())
            patchSize_ = JsonInt(*it, "patch_size", 1, MaxPatchSide);
        if (auto it = json.find("max_patches"); it != json.end())
            maxPatches_ = JsonInt(*it, "max_patches", 0, 1 << 20);
        if (auto it = json.find("bad_patch_threshold"); it != json.end()) {
            if (!it->is_number()) throw FormatError("The value of \"bad_patch_threshold\" in model.json is not a number.");
            badThreshold_ = it->get<double>();
        }
    }
}

CnnScorer::~CnnScorer() { Dispose(); }

void CnnScorer::Dispose() {
    if (!pool_) return;
    std::unique_lock lock(pool_->Mutex);
    // Set before waiting, so no new lease can start while the running ones finish. The pool itself
    // stays, so a later Score gets the "closed" error and a second Dispose finds nothing to do.
    pool_->Disposed = true;
    pool_->Idle.wait(lock, [&] { return pool_->Busy == 0; });
    pool_->Free.clear();
}

std::vector<float> CnnScorer::NormalizeFrame(const FitsImage& image, double q) {
    // Bad dimensions or too few pixels give an empty result, from which ExtractPatches cuts no
    // patches, so ScoreFrame ends with "unknown".
    const size_t n = image.Width > 0 && image.Height > 0 ? size_t(image.Width) * size_t(image.Height) : 0;
    if (n == 0 || image.Pixels.size() < n) return {};
    std::vector<float> copy(image.Pixels.begin(), image.Pixels.begin() + long(n));
    const double lo = Select::Percentile(copy, 0.5);
    const double top = Select::Percentile(copy, 99.9);
    const double med = Select::Percentile(copy, 50);
    // Raises the white point until the median lies at most q of the way up. With lo 100, med 200,
    // top 600 and q 0.1, hi is 1100, so the median maps to asinh(0.3) / asinh(3), about 0.16. q
    // must be above 0.
    const double hi = std::max(top, lo + (med - lo) / q);
    // The tiny addend avoids 0 / 0 on a flat frame, which comes out black.
    const double span = hi - lo + 1e-9;
    const double norm = std::asinh(3.0);
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i) {
        const double v = std::clamp(double(image.Pixels[i]), lo, hi);
        const double s = std::asinh(3 * (v - lo) / span) / norm;
        // An undefined pixel shows as black rather than poisoning the patch.
        out[i] = std::isnan(s) ? 0.0f : float(std::clamp(s, 0.0, 1.0));
    }
    return out;
}

std::vector<std::vector<float>> CnnScorer::ExtractPatches(std::span<const float> normalised, int width, int height,
                                                          std::span<const Star> stars, int patchSize,
                                                          int maxPatches) {
    std::vector<std::vector<float>> patches;
    if (patchSize <= 0 || maxPatches <= 0 || width <= 0 || height <= 0 ||
        normalised.size() < size_t(width) * size_t(height))
        return patches;
    std::vector<const Star*> order;
    for (const Star& s : stars)
        if (std::isfinite(s.X) && std::isfinite(s.Y)) order.push_back(&s);
    std::stable_sort(order.begin(), order.end(), [](const Star* a, const Star* b) { return a->Flux > b->Flux; });
    const int half = patchSize / 2;
    for (const Star* s : order) {
        if (int(patches.size()) >= maxPatches) break;
        const double cx = std::nearbyint(s->X), cy = std::nearbyint(s->Y);
        // Stars too near an edge are skipped, not padded, and do not use up maxPatches. With
        // patchSize 64, half is 32 and the patch covers cx - 32 to cx + 31.
        if (cx - half < 0 || cx + half >= width || cy - half < 0 || cy + half >= height) continue;
        const long x0 = long(cx) - half, y0 = long(cy) - half;
        if (x0 + patchSize > width || y0 + patchSize > height) continue;
        std::vector<float> patch(size_t(patchSize) * size_t(patchSize));
        for (int r = 0; r < patchSize; ++r)
            std::copy_n(normalised.data() + size_t(y0 + r) * size_t(width) + size_t(x0), size_t(patchSize),
                        patch.data() + size_t(r) * size_t(patchSize));
        patches.push_back(std::move(patch));
    }
    return patches;
}

std::vector<float> CnnScorer::Score(const std::vector<std::vector<float>>& patches, int batch) const {
    std::vector<float> scores;
    if (patches.empty()) return scores;
    if (batch <= 0) batch = 64;
    const size_t p = size_t(patchSize_), area = p * p;
    // The copies below fill planes of area values, so a longer patch would run over into the next
    // plane.
    for (const auto& patch : patches)
        if (patch.size() != area) throw ArgumentError("A patch does not match the model's patch size.");
    // Held for the whole call and given back on every way out, a throw included.
    Pool::Lease lease(*pool_);
    cv::dnn::Net& net = lease.Net();
    scores.reserve(patches.size());
    for (size_t start = 0; start < patches.size(); start += size_t(batch)) {
        const size_t count = std::min(patches.size() - start, size_t(batch));
        const int dims[4] = {int(count), 3, int(p), int(p)};
        cv::Mat blob(4, dims, CV_32F);
        float* data = blob.ptr<float>();
        // The blob has three channels, so the grey patch is copied to each; patch 2, channel 1
        // starts at 7 * area.
        for (size_t j = 0; j < count; ++j)
            for (size_t c = 0; c < 3; ++c)
                std::copy(patches[start + j].begin(), patches[start + j].end(), data + (j * 3 + c) * area);
        std::vector<cv::Mat> outputs;
        try {
            net.setInput(blob, inputName_);
            net.forward(outputs, net.getUnconnectedOutLayersNames());
        } catch (const cv::Exception&) {
            throw InvalidDataError("The network model could not score the patches.");
        }
        if (outputs.empty() || outputs[0].depth() != CV_32F)
            throw InvalidDataError("The network model's first output is not a float tensor.");
        const cv::Mat& out = outputs[0];
        if (out.total() != count * 2 || !out.isContinuous())
            throw InvalidDataError("The network model's output does not hold two scores per patch.");
        const float* logits = out.ptr<float>();
        for (size_t j = 0; j < count; ++j) {
            const double good = logits[2 * j], bad = logits[2 * j + 1];
            // Softmax with the larger score taken off first, so exp gets no positive number and
            // cannot overflow. Scores of 1 and 3 give 1 / (e^-2 + 1), about 0.88 for bad.
            const double m = std::max(good, bad);
            const double eg = std::exp(good - m), eb = std::exp(bad - m);
            scores.push_back(float(eb / (eg + eb)));
        }
    }
    return scores;
}

void CnnScorer::ScoreFrame(const FitsImage& image, FrameResult& result) const {
    const std::vector<float> normalised = NormalizeFrame(image, 0.1);
    const auto patches = ExtractPatches(normalised, image.Width, image.Height, result.Stars, patchSize_, maxPatches_);
    result.CnnPatches = int32_t(patches.size());
    result.CnnModel = modelName_;
    result.CnnStretch = 2;
    // With nothing to judge, the bad fraction and the mean are not written here.
    if (patches.empty()) {
        result.CnnVerdict = "unknown";
        return;
    }
    const std::vector<float> scores = Score(patches, 64);
    size_t bad = 0;
    float sum = 0;
    for (float s : scores) {
        if (s > 0.5f) ++bad;
        sum += s;
    }
    // The rounded fraction is what meets the threshold: 1 bad of 3 gives 0.333, which a threshold
    // of 0.333 still calls good.
    const double fraction = core::RoundHalfEven(double(bad) / double(scores.size()), 3);
    result.CnnBadFraction = fraction;
    result.CnnMeanBadProb = core::RoundHalfEven(double(sum / float(scores.size())), 3);
    result.CnnVerdict = fraction > badThreshold_ ? "bad" : "good";
}

}  // namespace halvora::engine
