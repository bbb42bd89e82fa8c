// Other users of the machine: their clients are not served, and their
// listeners do not keep the service from starting.
#include <csignal>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "LogScan.h"
#include "OtherUser.h"
#include "Ports.h"
#include "RawClient.h"
#include "Rpc.h"
#include "TestBed.h"
#include "WsClient.h"
#include "support/TempDir.h"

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

TEST_F(OtherUsersTest, ClientOfAnotherUserIsClosedWhileOwnClientsAreServed) {
    const auto service = bed.Start();
    e2e::WsClient own(service->port());
    const std::string request = e2e::Request("getVersion");
    const std::string logPath = service->appDir() + "/Logs/Corvane.log";
    const auto refusals = [&logPath] { return e2e::Occurrences(e2e::FileText(logPath), "is not of this user"); };
    // The start-up probe connects and leaves at once: nobody holds its end.
    const size_t before = refusals();

    const int outcome = e2e::RunAsOtherUser([port = service->port(), &request] {
        try {
            e2e::RawClient other(port);
            if (!other.SendText(request)) return kClosedAfterRequest;
            return other.WaitClosedByService(20s) ? kClosedAfterRequest : kServed;
        } catch (const std::exception&) {
            return kRefusedBeforeHandshake;
        }
    });
    EXPECT_EQ(outcome, kRefusedBeforeHandshake);
    EXPECT_NE(own.Call(request).find("getVersion"), std::string::npos);
    e2e::WsClient ownLater(service->port());
    EXPECT_NE(ownLater.Call(request).find("getVersion"), std::string::npos);
    EXPECT_EQ(refusals(), before + 1) << e2e::FileText(logPath);
}

// The free-port test may see another user's listener (run by root) or not
// (an ordinary user's view, here: no lsof at all); either way the service
// listens on the next port.
TEST_F(OtherUsersTest, ListenerOfAnotherUserOnTheFirstPortMakesItTakeTheNext) {
    for (const bool portTestSeesIt : {true, false}) {
        SCOPED_TRACE(portTestSeesIt ? "port test sees the listener" : "port test blind");
        const int first = e2e::FreePort();
        OtherUsersListener listener(first);
        ASSERT_TRUE(listener.listening());
        const int next = e2e::FreePort();

        const std::string path = std::getenv("PATH");
        pellix::test::TempDir empty;
        if (!portTestSeesIt) ::setenv("PATH", empty.path().c_str(), 1);
        auto service = bed.Launch({{first, next, e2e::FreePort()}, ""});
        ::setenv("PATH", path.c_str(), 1);

        ASSERT_TRUE(service->WaitListening(next)) << service->Output();
        e2e::WsClient client(next);
        EXPECT_NE(client.Call(e2e::Request("getVersion")).find("getVersion"), std::string::npos);
    }
}

}  // namespace
