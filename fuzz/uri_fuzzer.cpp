// Addresses split by parseURI ("[protocol://]host[:port][/path]"): either
// every part is empty, or the host is there and holds no separator, the
// port is digits only, the path starts with a slash and holds no line
// break, and the protocol is "http" when the text names none; a text
// without port or path gets the scheme's port and "/".
#include <cstdlib>
#include <string>

#include "FuzzReach.h"
#include "stdext/string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string url(reinterpret_cast<const char*>(data), size);
    const stdext::ParsedURI parsed = stdext::parseURI(url);
    if (parsed.domain.empty()) {
        if (!parsed.protocol.empty() || !parsed.port.empty() || !parsed.query.empty())
            std::abort();
        return 0;
    }
    fuzzing::reached("an address split");
    if (parsed.domain.find_first_of("/: ") != std::string::npos)
        std::abort();
    if (parsed.port.find_first_not_of("0123456789") != std::string::npos)
        std::abort();
    if (!parsed.query.empty() && (parsed.query[0] != '/' || parsed.query.find_first_of("\r\n") != std::string::npos))
        std::abort();
    if (parsed.protocol.empty() || parsed.protocol.size() > 5)
        std::abort();
    if (url.find("://") == std::string::npos && parsed.protocol != "http")
        std::abort();
    // The host and the path are pieces of the text (the path "/" when the
    // text has none), the port a piece of it or the scheme's own.
    if (url.find(parsed.domain) == std::string::npos || parsed.port.empty() ||
        (parsed.query != "/" && url.find(parsed.query) == std::string::npos))
        std::abort();
    return 0;
}
