#pragma once

#include <string>
#include <vector>

namespace fakes {

// One request as a fake peer received it.
struct RecordedRequest {
    std::string method;
    std::string target;                    // path and query, as sent
    std::vector<std::string> headerLines;  // "Name: value", in the order received
    std::string body;

    // Value of the first header of that name (case-insensitive), or "".
    std::string header(const std::string& name) const;
};

}  // namespace fakes
