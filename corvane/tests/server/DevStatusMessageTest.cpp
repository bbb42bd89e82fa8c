// The text of the pushed "doriStatusChanged" message.
#include <gtest/gtest.h>

#include "WebSocketServer.h"

namespace {

struct Case {
    int status;
    // Kept as a std::string with its own length, so that a case can carry a NUL inside the id.
    std::string deviceId;
    std::string message;
};

TEST(DevStatusMessageTest, WritesStatusAndIdInFixedOrder) {
    // Status -1 has to come out as 4294967295, its value as an unsigned 32-bit number (2^32 - 1).
    // A quote and a backslash in the id are escaped, and the five-byte id AB, NUL, CD ends at the
    // NUL, so only AB is written.
    const std::vector<Case> cases = {
        {1, "ABC", R"({"jsonrpc":"2.0","result":{"status":1,"method":"doriStatusChanged","deviceId":"ABC","code":0}})"},
        {0, "ABC", R"({"jsonrpc":"2.0","result":{"status":0,"method":"doriStatusChanged","deviceId":"ABC","code":0}})"},
        {-1, "",
         R"({"jsonrpc":"2.0","result":{"status":4294967295,"method":"doriStatusChanged","deviceId":"","code":0}})"},
        {2, R"(a"b\c)",
         R"({"jsonrpc":"2.0","result":{"status":2,"method":"doriStatusChanged","deviceId":"a\"b\\c","code":0}})"},
        {1, std::string("AB\0CD", 5),
         R"({"jsonrpc":"2.0","result":{"status":1,"method":"doriStatusChanged","deviceId":"AB","code":0}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(DevStatusMessage(c.status, c.deviceId), c.message);
    }
}

}  // namespace
