/*
 * Finds a header by scanning the recorded lines in order.
 */
#include "RecordedRequest.h"

#include <strings.h>

namespace fakes {

std::string RecordedRequest::header(const std::string& name) const {
    for (const auto& line : headerLines) {
        const auto colon = line.find(':');
        // The colon must sit at name.size(), so "Content" does not match "Content-Length: 5".
        if (colon != name.size() || ::strncasecmp(line.c_str(), name.c_str(), colon) != 0) continue;
        const auto start = line.find_first_not_of(' ', colon + 1);
        return start == std::string::npos ? std::string() : line.substr(start);
    }
    return {};
}

}  // namespace fakes
