#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

// A request text with id 1; `params` is the raw JSON of "params", left out when empty.
std::string Request(const std::string& method, const std::string& params = "");
// A getVersion request whose string id of `bytes` letters makes it, and its
// reply, about `bytes` long.
std::string VersionRequestOfSize(size_t bytes);
// The reply to a request with id 1 whose result object is `result` (raw JSON).
std::string Reply(const std::string& result);
// The fault reply to a request with id 1.
std::string FaultReply(int code, const std::string& message);
// {"code":0,"message":"SUCCESS","method":METHOD}
std::string Success(const std::string& method);
// {"code":CODE,"message":MESSAGE,"method":METHOD}
std::string Answer(const std::string& method, int code, const std::string& message);
// "params" holding one object of named text parameters, in the given order.
std::string NamedParams(const std::vector<std::pair<std::string, std::string>>& members);

// The members of a reply's "result": texts as they are, other values as "?";
// none when the reply has no result object.
std::map<std::string, std::string> ResultOf(const std::string& reply);

}  // namespace e2e
