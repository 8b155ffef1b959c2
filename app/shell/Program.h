#pragma once
// The entry of the process: process-wide state first (folders, crash hooks, picture and raw
// support, night vision), then the single-instance decision, then the desktop application.
#include <string>
#include <vector>

namespace halvora::app {

class Program {
public:
    static int Main(int argc, char** argv);
    // Whether the first instance draws without the GPU.
    static bool SoftwareRendering(const std::vector<std::string>& args, const char* environmentValue);
    // The names the desktop knows the program by. No display name of its own: the desktop would
    // add it to every window's title, which already names the program ("Orvella · Settings").
    static void NameApplication();
    // A second start's forward: the first callback URI, then the files.
    static std::vector<std::string> ForwardList(const std::vector<std::string>& args,
                                                const std::vector<std::string>& files);
};

}  // namespace halvora::app
