#pragma once
// Fixture files made by the scripts in tests/fixtures, once per build folder. CTest runs test cases
// as parallel processes, so each output is built in a private folder and renamed into place; the
// folder name carries a hash of the script and its arguments, so an edited script regenerates.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "core/Identifier.h"

namespace orvella::test {

inline std::string FixturesFolder() {
    if (const char* dir = std::getenv("ORVELLA_FIXTURES")) return dir;
#ifdef ORVELLA_FIXTURES
    return ORVELLA_FIXTURES;
#else
    return "tests/fixtures";
#endif
}

inline std::string FixturePython() {
    if (const char* python = std::getenv("ORVELLA_PYTHON")) return python;
#ifdef ORVELLA_PYTHON
    return ORVELLA_PYTHON;
#else
    return "/usr/bin/python3";
#endif
}

// Runs `script` (a file name in tests/fixtures) with `arguments`, where "{out}" stands for the
// output folder, and returns that folder.
inline std::filesystem::path GeneratedFixtures(const std::string& script, const std::string& arguments = "{out}") {
    namespace fs = std::filesystem;
    const std::string scriptPath = FixturesFolder() + "/" + script;
    std::ifstream in(scriptPath, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf() << '\n' << arguments;
    const size_t hash = std::hash<std::string>{}(content.str());
    std::ostringstream name;
    name << "fixtures-" << fs::path(script).stem().string() << "-" << std::hex << hash;
    const fs::path folder = fs::absolute(name.str());
    if (fs::exists(folder / ".complete")) return folder;

    // Test processes that start together wait for the first one's script instead of each running
    // it; the lock goes with the descriptor when this returns or throws.
    struct Lock {
        int Fd;
        ~Lock() {
            if (Fd >= 0) ::close(Fd);
        }
    } lock{::open((folder.string() + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644)};
    if (lock.Fd >= 0) ::flock(lock.Fd, LOCK_EX);
    if (fs::exists(folder / ".complete")) return folder;

    const fs::path temp = folder.string() + ".tmp-" + halvora::engine::core::NewId12();
    fs::create_directories(temp);
    std::string args = arguments;
    for (size_t at; (at = args.find("{out}")) != std::string::npos;) args.replace(at, 5, "'" + temp.string() + "'");
    const std::string command = "PYENV_VERSION=system '" + FixturePython() + "' '" + scriptPath + "' " + args;
    if (std::system(command.c_str()) != 0) {
        fs::remove_all(temp);
        throw std::runtime_error("fixture script failed: " + command);
    }
    std::ofstream(temp / ".complete") << "ok\n";
    std::error_code error;
    fs::rename(temp, folder, error);
    if (error) fs::remove_all(temp);  // another process finished first; its folder is identical
    if (!fs::exists(folder / ".complete")) throw std::runtime_error("fixture folder missing: " + folder.string());
    return folder;
}

// A private copy of a generated fixture folder at `destination`, for tests that change the files
// they are given (move, rename, add a broken frame, keep a scan store beside them): the script runs
// once per build folder, not once per test process, and each process copies its output.
inline void CopyGeneratedFixtures(const std::string& script, const std::string& arguments,
                                  const std::filesystem::path& destination) {
    namespace fs = std::filesystem;
    const fs::path made = GeneratedFixtures(script, arguments);
    fs::create_directories(destination);
    for (const fs::directory_entry& entry : fs::directory_iterator(made)) {
        if (entry.path().filename() == ".complete") continue;
        fs::copy(entry.path(), destination / entry.path().filename(),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
}

// The files a script wrote as `{out}/<name>.*` into the generated folder `made`, copied to
// `<stem>.*` for a test of its own (a field's picture with its truth beside it).
inline void CopyGeneratedFiles(const std::filesystem::path& made, const std::string& name,
                               const std::filesystem::path& stem) {
    namespace fs = std::filesystem;
    for (const fs::directory_entry& entry : fs::directory_iterator(made)) {
        if (entry.path().stem() != name) continue;
        fs::copy_file(entry.path(), stem.string() + entry.path().extension().string(),
                      fs::copy_options::overwrite_existing);
    }
}

// Native doubles written by a fixture script (numpy's tofile), e.g. the true values of a picture.
inline std::vector<double> ReadDoubles(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<double> values;
    double v;
    while (in.read(reinterpret_cast<char*>(&v), sizeof v)) values.push_back(v);
    return values;
}

}  // namespace orvella::test
