#pragma once
// One line of the tool's JSON output. File names need not be UTF-8: a byte that is not is written
// as U+FFFD, as the program's own scan store does, so that one odd name cannot stop a whole run.
#include <string>

namespace orvella::bench {

template <class Json>
std::string JsonLine(const Json& json) {
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace orvella::bench
