// The floor the service is measured against: a bare WebSocket echo server
// on the same packages (websocketpp over standalone asio), which also sends
// one fixed message to every open connection whenever a watched folder
// changes, the way the service pushes a token event.
//
//   corvane_echo_floor PORT WATCHED_FOLDER
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <set>
#include <string>

#include <websocketpp/config/asio_no_tls.hpp>
#include <websocketpp/server.hpp>

namespace {

using Server = websocketpp::server<websocketpp::config::asio>;
using Handles = std::set<websocketpp::connection_hdl, std::owner_less<websocketpp::connection_hdl>>;

constexpr char kPush[] =
    R"({"jsonrpc":"2.0","result":{"status":1,"method":"doriStatusChanged","deviceId":"FLOOR","code":0}})";

// Accepting, echoing and pushing are all handlers on one io_context, run by the single thread that
// calls run(), so the set of open connections needs no lock.
class EchoFloor {
public:
    EchoFloor(int port, const std::string& watched) : m_events(m_io) {
        m_server.clear_access_channels(websocketpp::log::alevel::all);
        m_server.clear_error_channels(websocketpp::log::elevel::all);
        m_server.init_asio(&m_io);
        m_server.set_reuse_addr(true);
        m_server.set_open_handler([this](websocketpp::connection_hdl hdl) { m_open.insert(hdl); });
        m_server.set_close_handler([this](websocketpp::connection_hdl hdl) { m_open.erase(hdl); });
        m_server.set_message_handler([this](websocketpp::connection_hdl hdl, Server::message_ptr msg) {
            websocketpp::lib::error_code ec;
            // With an error code passed in, a send to a connection that is already closing fails
            // quietly instead of throwing out of run().
            m_server.send(hdl, msg->get_payload(), msg->get_opcode(), ec);
        });
        // Non-blocking, so that the loop that drains the events ends once the queue is empty
        // rather than holding up the only thread.
        const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd < 0 || ::inotify_add_watch(fd, watched.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_TO) < 0)
            throw std::runtime_error("cannot watch " + watched);
        // The descriptor owns the inotify handle from here on and closes it when destroyed.
        m_events.assign(fd);
        m_server.listen(
            asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
        m_server.start_accept();
        awaitEvent();
    }

    void run() { m_io.run(); }

private:
    void awaitEvent() {
        m_events.async_wait(asio::posix::stream_descriptor::wait_read, [this](const asio::error_code& ec) {
            if (ec) return;
            alignas(inotify_event) char buf[4096];
            // The events' contents are discarded: three changes queued by the time of this read
            // lead to one push, not three. Left unread, they would make the next wait complete at
            // once.
            while (::read(m_events.native_handle(), buf, sizeof buf) > 0) {
            }
            for (const auto& hdl : m_open) {
                websocketpp::lib::error_code sendError;
                m_server.send(hdl, kPush, websocketpp::frame::opcode::text, sendError);
            }
            // A wait completes only once, so it is armed again after each push.
            awaitEvent();
        });
    }

    // Declared first, so that it is built before the server and the descriptor that use it and
    // destroyed after them.
    asio::io_context m_io;
    Server m_server;
    Handles m_open;
    asio::posix::stream_descriptor m_events;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: corvane_echo_floor PORT WATCHED_FOLDER\n";
        return 2;
    }
    try {
        EchoFloor floor(std::atoi(argv[1]), argv[2]);
        floor.run();
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
