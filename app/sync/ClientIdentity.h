#pragma once
// How this client names itself to outside services: "X-Client-Id", "X-Client-Version" and the
// user agent "halvora/<version> (<os>/<arch>)".
#include <string>
#include <utility>
#include <vector>

namespace halvora::app::sync {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

class ClientIdentity {
public:
    static constexpr const char* kClientName = "halvora";
    // The build's version with any "+metadata" cut off (kept whole when "+" comes first).
    static std::string Version();
    static std::string VersionFrom(const std::string& informational);
    static std::string UserAgent();
    // Leaves exactly one of each identity header in `headers` and touches no other.
    static void Apply(HeaderList& headers);
};

}  // namespace halvora::app::sync
