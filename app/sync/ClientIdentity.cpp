/*
 * Builds the version and user agent strings that identify the client and writes them into a
 * request's header list. Apply draws on the other methods, and the values are worked out anew on
 * each call.
 */
#include "sync/ClientIdentity.h"

#include <algorithm>
#include <cctype>
#include <sys/utsname.h>

#ifndef ORVELLA_INFORMATIONAL_VERSION
// Used when the build does not define a version.
#define ORVELLA_INFORMATIONAL_VERSION "0"
#endif

namespace halvora::app::sync {

namespace {
bool SameNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower is undefined for negative values, which a plain char can hold, hence the
               // casts.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
}  // namespace

std::string ClientIdentity::VersionFrom(const std::string& informational) {
    if (informational.empty()) return "0";
    const size_t plus = informational.find('+');
    if (plus == std::string::npos || plus == 0) return informational;
    // "1.4.0+abc" has its plus at 5 and gives "1.4.0".
    return informational.substr(0, plus);
}

std::string ClientIdentity::Version() { return VersionFrom(ORVELLA_INFORMATIONAL_VERSION); }

std::string ClientIdentity::UserAgent() {
    // These values stand when uname fails.
    std::string os = "linux", arch = "x64";
    struct utsname name {};
    if (::uname(&name) == 0) {
        os = Lower(name.sysname);
        os = os.substr(0, os.find(' '));
        const std::string machine = Lower(name.machine);
        // The i?86 test further down covers i386 to i686; an unknown machine name is passed on in
        // lower case.
        if (machine == "x86_64" || machine == "amd64") arch = "x64";
        else if (machine == "aarch64" || machine == "arm64") arch = "arm64";
        else if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86") arch = "x86";
        else arch = machine;
    }
    return std::string(kClientName) + "/" + Version() + " (" + os + "/" + arch + ")";
}

void ClientIdentity::Apply(HeaderList& headers) {
    // The list allows repeats, so old entries in any letter case are removed before one of each is
    // added.
    std::erase_if(headers, [](const auto& h) {
        return SameNoCase(h.first, "X-Client-Id") || SameNoCase(h.first, "X-Client-Version") ||
               SameNoCase(h.first, "User-Agent");
    });
    headers.emplace_back("X-Client-Id", kClientName);
    headers.emplace_back("X-Client-Version", Version());
    headers.emplace_back("User-Agent", UserAgent());
}

}  // namespace halvora::app::sync
