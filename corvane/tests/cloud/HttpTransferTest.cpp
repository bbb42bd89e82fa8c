/*
 * Drives CHttp against scripted servers and pins what goes out, what comes back and which curl
 * code each failure gives. Most tests hang off the Transfer fixture: serve() starts a server with
 * one fixed reply and routes port 80 of the platform host to it, then the test transfers to url
 * and compares the recorded requests. Limits are changed in settings and put into force with
 * install() before the transfer. The TLS cases bypass serve() and route port 443 to a peer that
 * presents a chosen certificate.
 */
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CloudTestEnv.h"
#include "HttplibPeer.h"
#include "ScriptedHttpServer.h"
#include "support/TempDir.h"
#include "http.h"

namespace {

using cloudtest::CloudTest;
using cloudtest::customHeaders;
using fakes::ScriptedHttpServer;
using fakes::ScriptedReply;

const std::string kHost = cloudtest::kPlatformHost;

ScriptedHttpServer::Handler answerWith(ScriptedReply reply) {
    // The reply is captured by value, so the handler stays valid after answerWith returns and
    // gives the same answer to each request.
    return [reply](const fakes::RecordedRequest&) { return reply; };
}

class Transfer : public CloudTest {
protected:
    void serve(ScriptedReply reply) {
        server = std::make_unique<ScriptedHttpServer>(answerWith(std::move(reply)));
        // The port comes from the server just built, so the route has to follow the construction.
        // url names no port, which is why port 80 is the one redirected.
        route(kHost, 80, server->port());
    }
    std::unique_ptr<ScriptedHttpServer> server;
    const std::string url = "http://" + kHost + "/path";
};

// body is what the caller passes and sent is what the server must have recorded. They are separate
// fields so that a case can state the expected bytes on its own.
struct PostCase {
    const char* name;
    std::vector<std::string> headers;
    std::string body;
    std::string sent;
    // Posts writes the body's byte count and a newline to standard output: "abc" gives "3\n", and
    // "ab\0cd" gives "5\n" because the NUL counts too.
    std::string printed;
    std::vector<std::string> received;
};

class PostsSends : public Transfer, public ::testing::WithParamInterface<PostCase> {};

TEST_P(PostsSends, HeaderLinesInOrderAndTheWholeBody) {
    const PostCase& c = GetParam();
    serve({200, R"({"ok":true})"});
    std::string reply;
    ::testing::internal::CaptureStdout();
    // Nothing but the transfer runs between starting and ending the capture, so printed holds no
    // output from the checks.
    const int rc = CHttp().Posts(url, c.headers, c.body, reply, nullptr);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(reply, R"({"ok":true})");
    EXPECT_EQ(printed, c.printed);
    const auto requests = server->requests();
    // This has to be a fatal check, since the lines below index requests[0].
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/path");
    EXPECT_EQ(requests[0].body, c.sent);
    EXPECT_EQ(customHeaders(requests[0]), c.received);
}

// libcurl adds this content type to a POST whose caller names none. The cases that pass their own
// Content-Type therefore expect exactly that line and not this one.
const std::string kForm = "Content-Type: application/x-www-form-urlencoded";

INSTANTIATE_TEST_SUITE_P(
    Cases, PostsSends,
    ::testing::Values(
        PostCase{"TwoLines", {"X-First: 1", "X-Second: 2"}, "abc", "abc", "3\n", {"X-First: 1", "X-Second: 2", kForm}},
        PostCase{"Reversed", {"X-Second: 2", "X-First: 1"}, "abc", "abc", "3\n", {"X-Second: 2", "X-First: 1", kForm}},
        PostCase{"NoLines", {}, "abc", "abc", "3\n", {kForm}},
        PostCase{"EmptyBody", {"Content-Type: application/json"}, "", "", "0\n", {"Content-Type: application/json"}},
        // Never cut at a NUL byte: the peer sees what was meant, or refuses it whole.
        PostCase{"NulInBody",
                 {"Content-Type: application/json"},
                 std::string("ab\0cd", 5),
                 std::string("ab\0cd", 5),
                 "5\n",
                 {"Content-Type: application/json"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Transfer, PostWithoutTlsOptionsAlsoSendsTheWholeBody) {
    serve({200, "ok"});
    std::string reply;
    // The explicit length 3 keeps the NUL and the "y" in the string. Built from the bare literal,
    // it would end after "x" and the test would prove nothing.
    EXPECT_EQ(CHttp().Post(url, {}, std::string("x\0y", 3), reply), 0);
    ASSERT_EQ(server->requests().size(), 1u);
    EXPECT_EQ(server->requests()[0].body, std::string("x\0y", 3));
}

TEST_F(Transfer, OnlyHttpAndHttpsAreSpoken) {
    const pellix::test::TempDir dir;
    const std::string secret = dir.path() + "/secret.json";
    // The temporary stream is destroyed at the end of this statement, so the file is complete and
    // closed before the first transfer. Its content would show up in reply if the file scheme were
    // ever served.
    std::ofstream(secret) << R"({"code":0,"digest":"local file content"})";
    for (const std::string& target :
         std::vector<std::string>{"file://" + secret, "ftp://127.0.0.1:1/x", "dict://127.0.0.1:1/x"}) {
        SCOPED_TRACE(target);
        std::string reply;
        ByteArray bytes;
        // The refusal is checked for each entry point separately: text Posts, Gets, Get and binary
        // Posts must all give the same curl code.
        EXPECT_EQ(CHttp().Posts(target, {}, "x", reply, nullptr), CURLE_UNSUPPORTED_PROTOCOL);
        EXPECT_EQ(CHttp().Gets(target, {}, reply, nullptr), CURLE_UNSUPPORTED_PROTOCOL);
        EXPECT_EQ(CHttp().Get(target, {}, reply), CURLE_UNSUPPORTED_PROTOCOL);
        EXPECT_EQ(CHttp().Posts(target, {}, ByteArray("x", 1), bytes, nullptr), CURLE_UNSUPPORTED_PROTOCOL);
        // The same string went through three calls, so a single one of them writing to it would be
        // seen here.
        EXPECT_EQ(reply, "");
        EXPECT_EQ(bytes.length(), 0);
    }
}

// One expected curl code serves both overloads, as the text and the binary Posts must enforce the
// same bound.
struct BoundCase {
    const char* name;
    fakes::ScriptedReply reply;
    int rc;
};

class ReplyBound : public Transfer, public ::testing::WithParamInterface<BoundCase> {};

// A reply is read up to the configured bound and no further, whether its
// length is announced or it simply keeps coming.
TEST_P(ReplyBound, LongerReplyFailsTheTransfer) {
    settings.maxReplyBytes = 1000;
    // The bound set in the line above is put into force here, before any transfer starts.
    install();
    serve(GetParam().reply);
    std::string reply;
    EXPECT_EQ(CHttp().Posts(url, {}, "x", reply, nullptr), GetParam().rc);
    ByteArray bytes;
    EXPECT_EQ(CHttp().Posts(url, {}, ByteArray("x", 1), bytes, nullptr), GetParam().rc);
    // A failed transfer may leave part of the reply behind, so only the upper limit is checked for
    // every case. The exact text is compared only when the transfer succeeds.
    EXPECT_LE(reply.size(), 1000u);
    EXPECT_LE(bytes.length(), 1000);
    if (GetParam().rc == CURLE_OK) {
        EXPECT_EQ(reply, GetParam().reply.body);
    }
}

// The bound is inclusive: 1000 bytes pass and 1001 do not. An announced length beyond it fails
// with CURLE_FILESIZE_EXCEEDED. Without an announcement the excess shows only as data arrives, and
// curl then reports CURLE_WRITE_ERROR, its code for a receiver that did not take all the bytes it
// was handed.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyBound,
    ::testing::Values(BoundCase{"AtTheBound", {200, std::string(1000, 'a')}, CURLE_OK},
                      BoundCase{"AnnouncedBeyond", {200, std::string(1001, 'a')}, CURLE_FILESIZE_EXCEEDED},
                      BoundCase{"StreamedBeyond", {200, "{", "application/json", 1 << 20}, CURLE_WRITE_ERROR}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Transfer, ErrorStatusWithABodyIsACompletedTransfer) {
    serve({500, "<html><body>Internal error</body></html>", "text/html"});
    std::string reply;
    // The return value speaks for the transfer alone. A 500 still gives 0, so callers have to
    // judge the outcome from the reply text.
    EXPECT_EQ(CHttp().Posts(url, {}, "x", reply, nullptr), 0);
    EXPECT_EQ(reply, "<html><body>Internal error</body></html>");
}

TEST_F(Transfer, GetsAndGetFetchTheReply) {
    serve({404, "missing", "text/plain"});
    std::string viaGets;
    std::string viaGet;
    EXPECT_EQ(CHttp().Gets(url, {"X-Probe: 1"}, viaGets, nullptr), 0);
    EXPECT_EQ(CHttp().Get(url, {}, viaGet), 0);
    EXPECT_EQ(viaGets, "missing");
    EXPECT_EQ(viaGet, "missing");
    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    // The comparison covers the whole list, so a GET must carry the caller's line and no further
    // custom header.
    EXPECT_EQ(customHeaders(requests[0]), std::vector<std::string>{"X-Probe: 1"});
}

TEST_F(Transfer, BinaryPostSendsEveryByteAndAppendsTheReply) {
    serve({200, std::string("r\0s", 3), "application/octet-stream"});
    const std::string bytes("a\0b\0c", 5);
    // The array starts out filled to show that the reply is appended, not assigned: 3 bytes "pre"
    // plus 3 bytes "r\0s" make the 6 expected below.
    ByteArray reply("pre", 3);
    EXPECT_EQ(CHttp().Posts(url, {}, ByteArray(bytes.data(), 5), reply, nullptr), 0);
    EXPECT_EQ(std::string(reply.data(), reply.length()), std::string("prer\0s", 6));
    ASSERT_EQ(server->requests().size(), 1u);
    EXPECT_EQ(server->requests()[0].body, bytes);
}

TEST_F(Transfer, SilentServerEndsInATimeOut) {
    // The server must exist before it can be silenced, so serve() comes first; the content of its
    // reply plays no part here.
    serve({});
    server->setSilent(true);
    // The low cap keeps the two waits below short.
    settings.transferTimeoutCap = 1;
    install();
    std::string reply;
    EXPECT_EQ(CHttp().Posts(url, {}, "x", reply, nullptr), CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(CHttp().Gets(url, {}, reply, nullptr), CURLE_OPERATION_TIMEDOUT);
}

TEST_F(Transfer, UnroutedNameIsNeverLookedUp) {
    std::string reply;
    // No route is set for this name. The connect error, in place of CURLE_COULDNT_RESOLVE_HOST, is
    // what shows that no name lookup was tried.
    EXPECT_EQ(CHttp().Posts("http://unrouted.corvane.invalid/x", {}, "x", reply, nullptr), CURLE_COULDNT_CONNECT);
}

TEST_F(Transfer, DebugTraceGoesToStandardOutput) {
    serve({200, "hello"});
    CHttp http;
    http.m_debug = true;
    std::string reply;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(http.Get(url, {}, reply), 0);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    // Searching for fragments leaves room for the other trace lines, such as further headers,
    // around the two that matter.
    EXPECT_NE(printed.find("[HEADER_OUT]GET /path HTTP/1.1"), std::string::npos);
    EXPECT_NE(printed.find("[DATA_IN]hello\n"), std::string::npos);
}

struct TlsCase {
    const char* name;
    // A pointer to member lets the table name a certificate without needing the certificates
    // themselves while tests are being registered. They are fetched through certs() when the test
    // runs.
    fakes::ServerCert cloudtest::TestCerts::*cert;
    bool verifies;
};

class TlsPeer : public Transfer, public ::testing::WithParamInterface<TlsCase> {};

TEST_P(TlsPeer, OnlyAVerifiedServerIsTalkedTo) {
    fakes::HttplibPeer peer(&(cloudtest::certs().*GetParam().cert));
    // The handler is registered before the peer starts. It records a request only once one has
    // come through the TLS layer, which gives the empty list checked below its meaning.
    peer.server().Post("/path", [&peer](const httplib::Request& req, httplib::Response& res) {
        peer.record(req);
        res.set_content("secret reply", "text/plain");
    });
    peer.start();
    route(kHost, 443, peer.port());
    std::string reply;
    const int rc = CHttp().Posts("https://" + kHost + "/path", {}, "x", reply, nullptr);
    if (GetParam().verifies) {
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(reply, "secret reply");
    } else {
        EXPECT_EQ(rc, CURLE_PEER_FAILED_VERIFICATION);
        EXPECT_TRUE(reply.empty());
        // The handshake must fail before any HTTP is sent, so the peer may not have seen the
        // request at all.
        EXPECT_TRUE(peer.requests().empty());
    }
}

// Both ways of failing verification are covered, an issuer that is not trusted and a name that
// does not match the host, and they give the same curl code.
INSTANTIATE_TEST_SUITE_P(Certificates, TlsPeer,
                         ::testing::Values(TlsCase{"Trusted", &cloudtest::TestCerts::platform, true},
                                           TlsCase{"UnknownAuthority", &cloudtest::TestCerts::untrusted, false},
                                           TlsCase{"OtherHostName", &cloudtest::TestCerts::wrongName, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
