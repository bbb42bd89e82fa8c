// The access log's lines for every reply that leaves: the size of the write
// and the frame header's bytes, as the WebSocket library words them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "LogScan.h"
#include "TestBed.h"
#include "WsClient.h"

namespace {

using namespace std::chrono_literals;

// The header of an unmasked final text frame of `size` payload bytes, as
// the log writes it.
std::string HeaderHex(size_t size) {
    char text[32];
    if (size < 126)
        std::snprintf(text, sizeof text, "81 %02zX ", size);
    else
        std::snprintf(text, sizeof text, "81 7E %02zX %02zX ", size >> 8, size & 0xFF);
    return text;
}

std::string HeaderLength(size_t size) { return size < 126 ? "2" : "4"; }

struct ReplyCase {
    const char* what;
    std::string id;
};

TEST(AccessLogTest, EveryReplyLogsItsWriteAndFrameHeader) {
    e2e::TestBed bed;
    const auto service = bed.Start();
    e2e::WsClient client(service->port());
    const ReplyCase cases[] = {
        {"short reply", "1"},
        {"reply with a two-byte length", "\"" + std::string(150, 'x') + "\""},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string reply = client.Call(R"({"jsonrpc":"2.0","method":"getVersion","id":)" + c.id + "}");
        const size_t size = reply.size();
        const std::string general = "] [frame_header] Dispatching write containing 1 message(s) containing " +
                                    HeaderLength(size) + " header bytes and " + std::to_string(size) +
                                    " payload bytes\n[";
        const std::string header =
            "] [frame_header] Header Bytes: \n[0] (" + HeaderLength(size) + ") " + HeaderHex(size) + "\n\n";
        bool printed = false;
        for (auto deadline = std::chrono::steady_clock::now() + 10s;
             !printed && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(50ms)) {
            const std::string output = service->Output();
            printed = e2e::Occurrences(output, general) > 0 && e2e::Occurrences(output, header) > 0;
        }
        EXPECT_TRUE(printed) << service->Output();
    }
}

}  // namespace
