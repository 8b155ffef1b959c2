#pragma once
// Installs the outside-program stand-in (tests/fixtures/outside_standin.py) as an executable at
// `path`, so a test can point a tool's chosen location at it. ORVELLA_FIXTURES_DIR names the
// fixture folder in each test executable.
#include <filesystem>
#include <fstream>
#include <string>

#include "core/AtomicFile.h"

namespace orvella::testsupport {

inline std::filesystem::path InstallStandIn(const std::filesystem::path& path) {
    const std::string body =
        halvora::engine::core::ReadWholeFile(std::filesystem::path(ORVELLA_FIXTURES_DIR) / "outside_standin.py");
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "#!/usr/bin/python3" << body.substr(body.find('\n'));
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

}  // namespace orvella::testsupport
