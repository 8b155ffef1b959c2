/*
 * Looks up the first argument in a table of named commands and runs the match with the remaining
 * arguments. A missing or unknown name prints the table's usage lines and gives exit code 2.
 */
#include <cstdio>
#include <exception>
#include <iostream>

#include "tool/Command.h"

#ifdef ORVELLA_BENCH_PICTURES
#include "pictures/PictureFiles.h"
#endif

namespace orvella::bench {
// A function-local static is built on the first call, so static objects in other source files can
// use the table before main starts.
std::map<std::string, CommandInfo>& Commands() {
    static std::map<std::string, CommandInfo> commands;
    return commands;
}
}  // namespace orvella::bench

int main(int argc, char** argv) {
    using namespace orvella::bench;
    if (argc < 2 || !Commands().count(argv[1])) {
        std::cerr << "usage: orvella-bench COMMAND ...\n";
        for (const auto& [name, info] : Commands()) std::cerr << "  " << info.Usage << "\n";
        return 2;
    }
#ifdef ORVELLA_BENCH_PICTURES
    // Ordinary pictures open like frames once the application's decoders are installed.
    halvora::app::PictureFiles::Install();
#endif
    std::vector<std::string> args(argv + 2, argv + argc);
    try {
        return Commands().at(argv[1]).Run(args);
    } catch (const std::exception& e) {
        std::cerr << "orvella-bench: " << e.what() << "\n";
        return 1;
    }
}
