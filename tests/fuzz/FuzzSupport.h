#pragma once
// Shared by the fuzzers: a scratch file for readers that take a path, a private home for the
// per-user folders (so nothing a fuzzer writes reaches the real ones) and a check that stops the
// run with a message libFuzzer keeps beside the input.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include <unistd.h>

namespace orvella::fuzz {

// Points HOME and the XDG folders at a fresh folder under /tmp, removed at exit. Call it from
// LLVMFuzzerInitialize, before any thread starts.
inline const std::filesystem::path& PrivateHome() {
    // Never destroyed: the clean-up at exit still reads it.
    static const std::filesystem::path& home = *[] {
        char pattern[] = "/tmp/orvella-fuzz-home-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (!made) std::abort();
        auto* folder = new std::filesystem::path(made);
        ::setenv("HOME", made, 1);
        ::setenv("XDG_CONFIG_HOME", (*folder / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (*folder / "data").c_str(), 1);
        ::setenv("XDG_DOCUMENTS_DIR", (*folder / "documents").c_str(), 1);
        ::unsetenv("XDG_RUNTIME_DIR");
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(PrivateHome(), ec);
        });
        return folder;
    }();
    return home;
}

// The scratch file a reader fuzzer writes each input to, removed when the run ends.
struct ScratchFile {
    std::string Path;
    explicit ScratchFile(std::string path) : Path(std::move(path)) {}
    ~ScratchFile() { ::unlink(Path.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
};

// A broken promise of the code under test: reported, then the run stops on this input.
inline void Check(bool ok, std::string_view what, std::string_view detail = {}) {
    if (ok) return;
    std::fprintf(stderr, "fuzz check failed: %.*s\n%.*s\n", static_cast<int>(what.size()), what.data(),
                 static_cast<int>(detail.size()), detail.data());
    std::abort();
}

}  // namespace orvella::fuzz
