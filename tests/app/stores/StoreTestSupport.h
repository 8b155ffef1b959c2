#pragma once
// Shared helpers of the store tests: scratch folders, small files, tiny FITS headers and running
// outside programs as oracles.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/Identifier.h"

namespace halvora::app::test {

namespace fs = std::filesystem;

class ScratchFolder {
public:
    ScratchFolder() {
        path_ = fs::temp_directory_path() / ("orvella-stores-" + engine::core::NewId12());
        fs::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ec;
        // Unreadable folders made by a test must become readable to be removed.
        for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        }
        fs::remove_all(path_, ec);
    }
    const fs::path& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A minimal 16-bit FITS file: the given cards (already "KEY     = value" text) after the
// mandatory ones, and zero pixels.
inline void WriteFits(const std::string& path, int width, int height, const std::vector<std::string>& cards) {
    std::string header;
    auto card = [&](std::string text) {
        text.resize(80, ' ');
        header += text;
    };
    card("SIMPLE  =                    T");
    card("BITPIX  =                   16");
    card("NAXIS   =                    2");
    char line[81];
    std::snprintf(line, sizeof line, "NAXIS1  = %20d", width);
    card(line);
    std::snprintf(line, sizeof line, "NAXIS2  = %20d", height);
    card(line);
    for (const std::string& c : cards) card(c);
    card("END");
    header.resize((header.size() + 2879) / 2880 * 2880, ' ');
    std::string data(static_cast<size_t>(width) * height * 2, '\0');
    data.resize((data.size() + 2879) / 2880 * 2880, '\0');
    WriteBytes(path, header + data);
}

// Runs a program with arguments (no shell); returns (exit code, standard output).
inline std::pair<int, std::string> RunProgram(const std::vector<std::string>& argv, const std::string& input = "") {
    int out[2];
    int in[2];
    if (pipe(out) != 0 || pipe(in) != 0) return {-1, ""};
    std::vector<char*> args;  // built before fork: the child only calls async-signal-safe functions
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[1]);
        close(out[0]);
        execv(args[0], args.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    if (!input.empty()) {
        ssize_t ignored = write(in[1], input.data(), input.size());
        (void)ignored;
    }
    close(in[1]);
    std::string text;
    std::array<char, 4096> buffer{};
    ssize_t n;
    while ((n = read(out[0], buffer.data(), buffer.size())) > 0) text.append(buffer.data(), static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

}  // namespace halvora::app::test
