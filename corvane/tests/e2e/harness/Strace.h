#pragma once

#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

#include "ChildProcess.h"

namespace e2e {

// strace joined to the running process `pid` and all its threads, with
// `options` (e.g. "-e", "inject=fsync:signal=KILL:when=2"); its output and
// errors go to `filesPrefix` + "-out.txt" and "-err.txt". Null when it
// cannot join every thread.
std::unique_ptr<ChildProcess> TraceWith(pid_t pid, const std::vector<std::string>& options,
                                        const std::string& filesPrefix);

}  // namespace e2e
