// Other users of the machine: their clients are not served, however the
// lookup of a client fares, and their listeners do not keep the service
// from starting on a later port, but are logged.
#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "LogScan.h"
#include "NetworkNamespace.h"
#include "OtherUser.h"
#include "Ports.h"
#include "RawClient.h"
#include "Rpc.h"
#include "Strace.h"
#include "TestBed.h"
#include "WsClient.h"

namespace {

using namespace std::chrono_literals;

// A listener of the other user on a loopback port, in a child that lives
// as long as the object.
class OtherUsersListener {
public:
    explicit OtherUsersListener(int port) {
        int ready[2];
        if (::pipe(ready) != 0) throw std::runtime_error("no pipe");
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            if (!e2e::BecomeOtherUser()) ::_exit(100);
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            // Binds beside the test's reservation of the port (Ports.h).
            const int on = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<uint16_t>(port));
            const char listening =
                ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 4) == 0;
            if (::write(ready[1], &listening, 1) != 1) ::_exit(101);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char listening = 0;
        m_listening = ::read(ready[0], &listening, 1) == 1 && listening;
        ::close(ready[0]);
    }
    ~OtherUsersListener() {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    OtherUsersListener(const OtherUsersListener&) = delete;
    OtherUsersListener& operator=(const OtherUsersListener&) = delete;

    bool listening() const { return m_listening; }

private:
    pid_t m_pid = -1;
    bool m_listening = false;
};

class OtherUsersTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = e2e::OtherUserUnavailable(bed.root()); !why.empty()) GTEST_SKIP() << why;
    }

    e2e::TestBed bed;
};

// Outcomes of the other user's client, as its exit status.
enum ClientOutcome { kRefusedBeforeHandshake = 0, kClosedAfterRequest = 1, kServed = 2 };

// The other user's client on `port`: a handshake, then `request`.
int OtherUsersClient(int port, const std::string& request) {
    return e2e::RunAsOtherUser([port, &request] {
        try {
            e2e::RawClient other(port);
            if (!other.SendText(request)) return kClosedAfterRequest;
            return other.WaitClosedByService(20s) ? kClosedAfterRequest : kServed;
        } catch (const std::exception&) {
            return kRefusedBeforeHandshake;
        }
    });
}

// Whether a client of this user at `address` gets its handshake answered:
// a refused peer is dropped before it is read.
bool OwnClientIsServed(int port, const std::string& address = "127.0.0.1") {
    try {
        e2e::RawClient client(port, true, address);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::string LogOf(const e2e::Service& service) { return e2e::FileText(service.appDir() + "/Logs/Corvane.log"); }

size_t Refusals(const e2e::Service& service) { return e2e::Occurrences(LogOf(service), "is not of this user"); }

std::string HeldByOtherUser(int port) {
    return "port " + std::to_string(port) + " is held by a listener of another user, uid " +
           std::to_string(e2e::kOtherUser);
}

TEST_F(OtherUsersTest, ClientOfAnotherUserIsClosedWhileOwnClientsAreServed) {
    const auto service = bed.Start();
    e2e::WsClient own(service->port());
    const std::string request = e2e::Request("getVersion");
    // The start-up probe connects and leaves at once: nobody holds its end.
    const size_t before = Refusals(*service);

    EXPECT_EQ(OtherUsersClient(service->port(), request), kRefusedBeforeHandshake);
    EXPECT_NE(own.Call(request).find("getVersion"), std::string::npos);
    e2e::WsClient ownLater(service->port());
    EXPECT_NE(ownLater.Call(request).find("getVersion"), std::string::npos);
    EXPECT_EQ(Refusals(*service), before + 1) << LogOf(*service);
}

// The descriptor path ("socket:[inode]") of the socket-diagnostics netlink
// socket that process `pid` holds; empty when it holds none.
std::string SocketTableSocketOf(pid_t pid) {
    std::set<std::string> diagInodes;
    std::istringstream table(e2e::FileText("/proc/" + std::to_string(pid) + "/net/netlink"));
    std::string line;
    std::getline(table, line);  // the column names
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string socket, protocol, column, inode;
        fields >> socket >> protocol;
        for (int skipped = 0; skipped < 7; ++skipped) fields >> column;
        fields >> inode;
        if (protocol == std::to_string(NETLINK_SOCK_DIAG)) diagInodes.insert(inode);
    }
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
        const size_t open = target.find('[');
        if (target.rfind("socket:[", 0) == 0 && diagInodes.count(target.substr(open + 1, target.size() - open - 2)))
            return target;
    }
    return "";
}

// A lookup whose read of the socket table fails leaves the kernel's answer
// unread. strace fails the read of the second lookup: interrupted (the read
// is taken up again) or given up (that connection is refused, its answer
// left behind). Either way each later lookup reads its own answer: another
// user is refused, the owner served.
TEST_F(OtherUsersTest, AFailedSocketTableReadPutsNoLaterLookupOutOfStep) {
    if (std::string(CORVANE_E2E_STRACE_BIN).empty()) GTEST_SKIP() << "strace is not installed: no read can be failed";
    struct Case {
        const char* error;
        bool failedLookupServed;
    };
    const std::string request = e2e::Request("getVersion");
    for (const Case& c : {Case{"EINTR", true}, Case{"EAGAIN", false}}) {
        SCOPED_TRACE(c.error);
        const auto service = bed.Start();
        // A client served has been looked up: the socket is open.
        ASSERT_TRUE(OwnClientIsServed(service->port()));
        const std::string socketTable = SocketTableSocketOf(service->pid());
        ASSERT_FALSE(socketTable.empty());
        const auto tracer = e2e::TraceWith(service->pid(),
                                           {"-P", socketTable, "-e", "trace=recvfrom", "-e",
                                            std::string("inject=recvfrom:error=") + c.error + ":when=2"},
                                           bed.root() + "/strace");
        if (!tracer)
            GTEST_SKIP() << "strace cannot join the service: " << e2e::FileText(bed.root() + "/strace-err.txt");

        EXPECT_TRUE(OwnClientIsServed(service->port()));
        EXPECT_EQ(OwnClientIsServed(service->port()), c.failedLookupServed);
        EXPECT_EQ(OtherUsersClient(service->port(), request), kRefusedBeforeHandshake);
        EXPECT_TRUE(OwnClientIsServed(service->port()));
        EXPECT_EQ(OtherUsersClient(service->port(), request), kRefusedBeforeHandshake);
    }
}

// With `listenAddress` 0.0.0.0 a client reaches the service at an address
// of the machine that is not a loopback address. One that half-closes its
// socket before the service looks it up is not found in the socket table,
// and is refused as a loopback one is: it is local all the same. The service
// is paused while the client connects, sends its handshake and half-closes.
TEST_F(OtherUsersTest, HalfClosedClientAtAnOwnNonLoopbackAddressIsRefused) {
    const std::string address = "10.30.0.1";
    e2e::OwnNetworkNamespace network(address);
    if (!network.failure().empty()) GTEST_SKIP() << "needs a network namespace of its own: " << network.failure();
    const auto service = bed.Start({{}, "\"listenAddress\":\"0.0.0.0\""});
    EXPECT_TRUE(OwnClientIsServed(service->port(), address));
    const size_t before = Refusals(*service);

    ::kill(service->pid(), SIGSTOP);
    std::unique_ptr<e2e::RawClient> other;
    const int outcome = e2e::RunAsOtherUserInTwoSteps(
        [&] {
            other = std::make_unique<e2e::RawClient>(service->port(), false, address);
            other->SendHandshakeRequest();
            other->HalfClose();
        },
        [&] { ::kill(service->pid(), SIGCONT); },
        [&] { return other->HandshakeAnswered() ? kServed : kRefusedBeforeHandshake; });
    EXPECT_EQ(outcome, kRefusedBeforeHandshake);
    EXPECT_EQ(Refusals(*service), before + 1) << LogOf(*service);
}

// The service listens on the next port, and logs the one that clients
// trying the ports in order would take to the other user.
TEST_F(OtherUsersTest, ListenerOfAnotherUserOnTheFirstPortMakesItTakeTheNextAndIsLogged) {
    const e2e::ReservedPort first;
    const e2e::ReservedPort next;
    const e2e::ReservedPort last;
    OtherUsersListener listener(first.port());
    ASSERT_TRUE(listener.listening());
    const e2e::TestBed own;
    auto service = own.Launch({{first.port(), next.port(), last.port()}, ""});

    ASSERT_TRUE(service->WaitListening(next.port())) << service->Output();
    e2e::WsClient client(next.port());
    EXPECT_NE(client.Call(e2e::Request("getVersion")).find("getVersion"), std::string::npos);
    EXPECT_EQ(e2e::Occurrences(LogOf(*service), HeldByOtherUser(first.port())), 1u) << LogOf(*service);
    EXPECT_EQ(e2e::Occurrences(LogOf(*service), "is held by a listener"), 1u) << LogOf(*service);
}

// No port to listen on is a failure the service manager sees; each port is
// logged with the user holding it.
TEST_F(OtherUsersTest, ListenersOfAnotherUserOnEveryPortEndTheStartWithAFailure) {
    const e2e::ReservedPort reserved[3];
    const std::vector<int> ports{reserved[0].port(), reserved[1].port(), reserved[2].port()};
    std::vector<std::unique_ptr<OtherUsersListener>> listeners;
    for (const int port : ports) {
        listeners.push_back(std::make_unique<OtherUsersListener>(port));
        ASSERT_TRUE(listeners.back()->listening());
    }
    const e2e::TestBed own;
    auto service = own.Launch({ports, ""});

    const auto status = service->WaitExit();
    ASSERT_TRUE(status);
    EXPECT_NE(*status, 0);
    for (const int port : ports) EXPECT_NE(LogOf(*service).find(HeldByOtherUser(port)), std::string::npos) << port;
}

}  // namespace
