#include "screening/FrameScan.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_scheduler_observer.h>

#include "catalog/PlateSolving.h"
#include "core/Error.h"
#include "core/InputFile.h"
#include "frames/FitsReader.h"
#include "frames/FrameReaders.h"
#include "measure/CnnScorer.h"
#include "measure/FrameAnalyzer.h"
#include "stores/ScanCache.h"

namespace halvora::app {

namespace {

// The scan's workers give way to the window: a thread pool's worker that joins the scan is lowered
// to the background priority below, so on a busy machine the UI thread, at the normal priority, is
// served before them. An ordinary user may not raise a thread's priority again, so a worker keeps
// it; the pool's workers only ever do background work. The thread that started the scan is left
// as it is.
class BackgroundWorkers final : public tbb::task_scheduler_observer {
public:
    static constexpr int kNice = 10;
    explicit BackgroundWorkers(tbb::task_arena& arena) : tbb::task_scheduler_observer(arena) { observe(true); }
    ~BackgroundWorkers() override { observe(false); }
    void on_scheduler_entry(bool worker) override {
        if (!worker) return;
        const auto self = id_t(gettid());
        errno = 0;
        const int now = getpriority(PRIO_PROCESS, self);
        if (errno == 0 && now < kNice) setpriority(PRIO_PROCESS, self, kNice);
    }
};

}  // namespace

using engine::FitsImage;
using engine::FitsReader;
using engine::FrameAnalyzer;
using engine::FramePtr;
using engine::FrameResult;
using engine::solve::PlateSolving;

std::vector<std::string> FrameScan::ListFolders(const std::vector<std::string>& folders, bool subfolders,
                                                std::stop_token cancel, const FrameFiles::Exclusion& exclude) {
    // A copy: the test may put another hook in place while this listing still runs.
    if (const std::function<void()> hook = BeforeListing()) hook();
    return FrameFiles::List(folders, subfolders, cancel, exclude);
}

FrameScan::Listing FrameScan::Choose(std::vector<std::string> listed) {
    Listing out;
    out.Listed = std::move(listed);
    std::vector<std::string> kept = FrameFiles::DropCopies(out.Listed, out.Copies);
    for (std::string& file : kept) {
        if (!FrameFiles::IsProcessingProduct(file)) out.Files.push_back(std::move(file));
    }
    std::sort(out.Files.begin(), out.Files.end(), FrameFiles::PathComparer());
    out.Processed = int(out.Listed.size() - out.Files.size() - out.Copies.size());
    return out;
}

int FrameScan::PlanWidth(const std::vector<std::string>& files) {
    if (files.empty()) return 1;
    return std::max(1, FrameAnalyzer::PlanWorkers(files.front(), 1));
}

namespace {

std::string Describe(const std::exception& e) {
    if (const auto* error = dynamic_cast<const engine::Error*>(&e)) return error->Describe();
    if (dynamic_cast<const std::bad_alloc*>(&e)) return std::string("OutOfMemoryException: ") + e.what();
    return std::string("Exception: ") + e.what();
}

// The stored text minus its leading kind ("InvalidDataException: ").
std::string_view SentenceOf(std::string_view stored) {
    const size_t colon = stored.find(": ");
    if (colon == std::string_view::npos || colon == 0) return stored;
    const std::string_view kind = stored.substr(0, colon);
    const bool word = std::all_of(kind.begin(), kind.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
    return word && kind.ends_with("Exception") ? stored.substr(colon + 2) : stored;
}

// The size a header claims, for a frame too large to read: "200000 × 200000 pixels".
std::optional<std::string> ClaimedSize(const std::string& path) {
    try {
        const FitsImage image = FitsReader::ReadHeaderOnly(path);
        const std::string* width = image.Header.Find("NAXIS1");
        const std::string* height = image.Header.Find("NAXIS2");
        if (width && height) return *width + " \u00d7 " + *height + " pixels";
    } catch (const std::exception&) {
        // the header is gone or unreadable since the scan
    }
    return std::nullopt;
}

// Whether a process of this user holds the file open for writing (a capture or a copy still on
// its way in), read from the open descriptors the system lists for each process.
bool IsOpenForWriting(const std::string& path) {
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0) return false;
    std::error_code error;
    for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
        const std::string pid = process.path().filename().string();
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        std::error_code fdError;
        for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", fdError)) {
            struct stat open {};
            if (::stat(fd.path().c_str(), &open) != 0 || open.st_dev != file.st_dev || open.st_ino != file.st_ino) continue;
            std::ifstream info(process.path() / "fdinfo" / fd.path().filename());
            for (std::string line; std::getline(info, line);) {
                if (!line.starts_with("flags:")) continue;
                const long flags = std::strtol(line.c_str() + 6, nullptr, 8);
                if ((flags & O_ACCMODE) != O_RDONLY) return true;
            }
        }
    }
    return false;
}

}  // namespace

std::string FrameScan::PlainError(const std::string& stored, const std::string& path) {
    std::string sentence(SentenceOf(stored));
    if (sentence == "Frame too large") {
        const std::optional<std::string> size = ClaimedSize(path);
        return size ? "The file claims a frame of " + *size + ", far more than Orvella can hold."
                    : "The file claims a frame far larger than Orvella can hold.";
    }
    if (!sentence.starts_with("Truncated FITS")) return sentence;
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) return sentence;  // gone since the scan: nothing more to say about it
    if (size == 0) return "The file is empty (0 bytes): it holds no frame.";
    // Every FITS file opens with the card SIMPLE = T in a header block of printable ASCII; anything
    // else, a text file that merely begins like a header among them, is some other kind of file.
    std::string start(2880, '\0');
    try {
        const engine::core::InputFile file(path);
        start.resize(file.ReadAt(start.data(), start.size(), 0));
    } catch (const engine::Error&) {
        start.clear();
    }
    const bool printable = std::all_of(start.begin(), start.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
    if (!start.starts_with("SIMPLE  =") || !printable)
        return "This is not a FITS file: it does not begin with a FITS header.";
    const bool inHeader = sentence.starts_with("Truncated FITS header");
    if (IsOpenForWriting(path))
        return std::string(inHeader ? "The file ends inside its FITS header" : "The file ends before all of its pixels") +
               ": it is still being written, so scan again once it is complete.";
    if (inHeader) return "The file is cut short: it ends inside its FITS header.";
    return "The file is cut short: it ends before all of its pixels.";
}

FramePtr FrameScan::Read(const std::string& path, bool measure, const engine::CnnScorer* scorer) {
    try {
        if (!measure) {
            const FitsImage image = FitsReader::ReadHeaderOnly(path);
            // An XISF header says nothing of whether its attachment is there and decodes (cut short,
            // past the end, damaged blocks); reading the data is the only check, and a broken file
            // must not be listed as a frame to approve.
            if (engine::FrameReaders::For(path).Name == "XISF") FitsReader::Read(path, false);
            return std::make_shared<FrameResult>(FrameAnalyzer::Describe(image, path));
        }
        FitsImage image = FitsReader::Read(path, true);
        // The pooled buffer goes back whatever happens below.
        struct Release {
            FitsImage& Image;
            ~Release() { Image.Release(); }
        } release{image};
        FrameResult described = FrameAnalyzer::Describe(image, path);
        if (described.IsLightFrame()) return std::make_shared<FrameResult>(FrameAnalyzer::Analyze(image, path, scorer));
        return std::make_shared<FrameResult>(std::move(described));
    } catch (const std::exception& e) {
        auto result = std::make_shared<FrameResult>();
        result->Path = path;
        result->Error = Describe(e);
        return result;
    }
}

std::function<void()>& FrameScan::BeforeListing() {
    static std::function<void()> hook;
    return hook;
}

std::function<void()>& FrameScan::BeforeLoop() {
    static std::function<void()> hook;
    return hook;
}

std::function<void(bool)>& FrameScan::FileHook() {
    static std::function<void(bool)> hook;
    return hook;
}

int FrameScan::Run(const std::vector<std::string>& files, const LoopOptions& options, Counters& counters,
                   const Sink& sink) {
    if (BeforeLoop()) BeforeLoop()();
    std::unique_ptr<engine::CnnScorer> scorer;
    if (options.Measure && !options.CnnModelPath.empty() && std::filesystem::exists(options.CnnModelPath)) {
        scorer = std::make_unique<engine::CnnScorer>(options.CnnModelPath);
    }
    const std::optional<std::string> model =
        scorer ? std::optional<std::string>(scorer->ModelName()) : std::nullopt;
    const int width = options.Width > 0 ? options.Width : PlanWidth(files);
    ScanCache* cache = options.Cache;
    const std::stop_token cancel = options.Cancel;

    // A worker that has to read its file asks for the next one to be read ahead, so that file is
    // on its way into memory while this one is measured; a file taken from the scan cache asks for
    // nothing, so a rescan reads no pixels it does not need.
    auto readAhead = [&](size_t index) {
        if (options.Measure && index + 1 < files.size() && !cancel.stop_requested())
            engine::core::InputFile::ReadAhead(files[index + 1]);
    };
    auto one = [&](size_t index) {
        if (cancel.stop_requested()) return;
        const auto& hook = FileHook();
        if (hook) hook(true);
        struct End {
            const std::function<void(bool)>& Hook;
            ~End() {
                if (Hook) Hook(false);
            }
        } end{hook};
        const std::string& path = files[index];
        if (!options.ForceFresh && cache) {
            if (std::optional<FrameResult> stored = cache->TryGet(path, options.Measure, scorer != nullptr, model)) {
                auto result = std::make_shared<FrameResult>(std::move(*stored));
                counters.Reused.fetch_add(1);
                counters.Done.fetch_add(1);
                if (PlateSolving::IsAvailable() && PlateSolving::NeedsSolve(*result, PlateSolving::DatabaseVersion())) {
                    const auto before = result->PlateVersion;
                    PlateSolving::Solve(*result, nullptr);
                    if (result->PlateVersion != before) cache->Put(*result, scorer != nullptr);
                }
                result->KeepBrightestStars(options.StarsKept);
                sink(std::move(result));
                return;
            }
        }
        readAhead(index);
        const auto stamp = cache ? FileStamp::Of(path) : std::nullopt;
        FramePtr result = Read(path, options.Measure, scorer.get());
        if (!result->Error) {
            try {
                PlateSolving::Solve(*result, nullptr);
            } catch (const std::exception&) {
                // A frame that cannot be solved keeps its measurement.
            }
        }
        if (cache) cache->Put(*result, scorer != nullptr, stamp);
        result->KeepBrightestStars(options.StarsKept);
        if (cancel.stop_requested()) return;
        counters.Done.fetch_add(1);
        sink(std::move(result));
    };

    // Files are taken in listing order by whichever worker is free, so the disk reads the folder
    // front to back and rows arrive in about that order.
    std::atomic<size_t> next{0};
    auto take = [&] {
        for (size_t index; (index = next.fetch_add(1)) < files.size();) {
            tbb::this_task_arena::isolate([&] { one(index); });
        }
    };
    // The width bounds the files in memory at once, not the threads: the loop has one taker per
    // file in flight, and every processor but one helps with the parallel loops inside those files
    // (a few large frames would otherwise leave most of the machine idle).
    const int threads = std::max(
        width, FrameAnalyzer::PlanWorkers(0, false, 1, engine::SystemResources::Current()));
    tbb::task_arena arena(threads);
    BackgroundWorkers background(arena);
    arena.execute([&] {
        // Measuring a file runs parallel loops of its own. A worker waiting on one of them may
        // take other tasks meanwhile; isolated, it takes only that file's, never a further file,
        // so no more files are in memory at once than the width allows.
        tbb::parallel_for(0, width, [&](int) { take(); }, tbb::simple_partitioner());
    });
    return width;
}

}  // namespace halvora::app
