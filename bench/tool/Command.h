#pragma once
// Registration of orvella-bench commands: each command file defines one static Registrar.
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace orvella::bench {

using CommandFunction = std::function<int(const std::vector<std::string>& args)>;

struct CommandInfo {
    std::string Usage;
    CommandFunction Run;
};

std::map<std::string, CommandInfo>& Commands();

struct Registrar {
    Registrar(const std::string& name, std::string usage, CommandFunction run) {
        Commands()[name] = CommandInfo{std::move(usage), std::move(run)};
    }
};

}  // namespace orvella::bench
