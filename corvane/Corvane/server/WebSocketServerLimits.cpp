// What all connections together may make the service hold, and how long a
// message may stay unfinished.
#include <algorithm>
#include <chrono>
#include <variant>
#include <vector>

#include "ServiceLog.h"
#include "Settings.h"
#include "WebSocketServer.h"

namespace {

using Clock = std::chrono::steady_clock;

// How often the time limit and the budget are checked besides after each
// reply and push: messages grow while they are received, between replies.
constexpr std::chrono::milliseconds kLimitCheckPeriod(250);

using AnyConnection =
    std::variant<WebSocketServer::PlainEndpoint::connection_ptr, WebSocketServer::TlsEndpoint::connection_ptr>;

// Which connections go first when the budget is reached: one already being
// closed, then one that holds a message it has not finished sending, then
// one that leaves a reply untaken, and last one that takes its replies.
enum class DropRank { Closing, SendingMessage, NotReading, Reading };

struct Holder {
    AnyConnection connection;
    DropRank rank;
    size_t bytes;
};

// What a connection holds: replies and pushes not yet taken by the kernel,
// and messages it is still sending.
template <typename Connection>
size_t held_bytes(const Connection& connection) {
    return unsent_bytes(connection) + connection.held_bytes();
}

template <typename Connection>
DropRank drop_rank(const Connection& connection) {
    if (connection.get_state() != websocketpp::session::state::open) return DropRank::Closing;
    if (connection.held_bytes() > 0) return DropRank::SendingMessage;
    if (connection.write_stalled()) return DropRank::NotReading;
    return DropRank::Reading;
}

// Each connection of the set not yet dropped, as `visit(connection)`: one
// being closed still holds what it has not sent. A visit may close or drop
// its connection.
template <typename Endpoint, typename Visit>
void for_each_live(Endpoint& endpoint, const WebSocketServer::ConnectionSet& connections, Visit visit) {
    for (const auto& entry : WebSocketServer::entries_now(connections)) {
        websocketpp::lib::error_code ec;
        const auto connection = endpoint.get_con_from_hdl(entry.first, ec);
        if (!ec && connection->get_state() != websocketpp::session::state::closed) visit(connection);
    }
}

// Dropped at once rather than closed: a closing frame would wait behind
// the unread replies, which stay held until the closing handshake times out.
// Its socket goes first: the write and read under way end there and then,
// and a peer still sending is reset rather than left waiting on a full window.
template <typename Connection>
void drop(Connection& connection) {
    asio::error_code ec;
    connection.get_raw_socket().close(ec);
    connection.terminate(websocketpp::error::make_error_code(websocketpp::error::general));
}

void drop_connection(const AnyConnection& connection) {
    std::visit([](const auto& con) { drop(*con); }, connection);
}

}  // namespace

size_t WebSocketServer::held_by_all() {
    size_t total = 0;
    const auto add = [&total](const auto& connection) { total += held_bytes(*connection); };
    for_each_live(m_server, m_plain_connections, add);
    for_each_live(m_tls_server, m_tls_connections, add);
    return total;
}

// Holders go in the order of their rank, the biggest first within one,
// until what the others hold fits: a client that reads its replies is not
// dropped for what others hold back.
void WebSocketServer::enforce_memory_budget() noexcept {
    try {
        const auto budget = static_cast<size_t>(Settings::current().maxBufferedBytes);
        size_t total = held_by_all();
        m_held_at_most = total;
        if (total <= budget) return;
        std::vector<Holder> holders;
        const auto collect = [&holders](const auto& connection) {
            const size_t bytes = held_bytes(*connection);
            if (bytes > 0) holders.push_back({connection, drop_rank(*connection), bytes});
        };
        for_each_live(m_server, m_plain_connections, collect);
        for_each_live(m_tls_server, m_tls_connections, collect);
        std::sort(holders.begin(), holders.end(), [](const Holder& a, const Holder& b) {
            return a.rank != b.rank ? a.rank < b.rank : a.bytes > b.bytes;
        });
        for (const auto& holder : holders) {
            if (total <= budget) break;
            CORVANE_LOG_ERROR("========== connection closed: it holds " << holder.bytes << " of " << total
                                                                        << " bytes held by all connections");
            drop_connection(holder.connection);
            total -= holder.bytes;
        }
        m_held_at_most = total;
    } catch (...) {
        CORVANE_LOG_ERROR("========== memory budget not enforced ==========");
    }
}

// Walking every connection after each message would cost more than the
// message itself: the walk waits until what was added since the last one
// could have taken the total past the budget.
void WebSocketServer::enforce_memory_budget_after_adding(size_t bytes) noexcept {
    m_held_at_most += bytes;
    if (m_held_at_most > static_cast<size_t>(Settings::current().maxBufferedBytes)) enforce_memory_budget();
}

void WebSocketServer::close_unfinished_messages() noexcept {
    try {
        const auto deadline = Clock::now() - std::chrono::seconds(Settings::current().incompleteTimeout);
        const auto close_if_stalled = [deadline](const auto& connection) {
            if (connection->get_state() != websocketpp::session::state::open) return;
            const auto started = connection->oldest_start();
            if (!started || *started > deadline) return;
            CORVANE_LOG_ERROR("========== connection closed: a message has stayed unfinished too long");
            websocketpp::lib::error_code ec;
            connection->close(websocketpp::close::status::policy_violation, "message incomplete for too long", ec);
        };
        for_each_live(m_server, m_plain_connections, close_if_stalled);
        for_each_live(m_tls_server, m_tls_connections, close_if_stalled);
    } catch (...) {
        CORVANE_LOG_ERROR("========== unfinished messages not checked ==========");
    }
}

void WebSocketServer::look_at_writes() noexcept {
    const auto look = [](const auto& connection) { connection->look_at_writes(); };
    for_each_live(m_server, m_plain_connections, look);
    for_each_live(m_tls_server, m_tls_connections, look);
}

// The library caps the size of a message of RFC 6455 from its frames'
// lengths; a message of the older draft announces none, and is held to the
// same cap as it grows. A read also makes the library queue frames of its
// own, a pong for each ping and the answer to a close, which count with
// the replies.
template <typename Connection>
void WebSocketServer::watch_what_it_receives(Connection& connection) {
    connection.watch_reads([this, &connection] {
        const size_t held = connection.held_bytes();
        if (held > 0 && connection.longest_payload() > static_cast<size_t>(Settings::current().maxMessageBytes)) {
            close_oversized(connection);
            return;
        }
        if (dropped_past_queue_cap(connection, 0)) return;
        const size_t added = held + unsent_bytes(connection);
        if (added > 0) enforce_memory_budget_after_adding(added);
    });
}

// Dropped rather than closed: a closing frame would wait behind what the
// peer does not read.
template <typename Connection>
bool WebSocketServer::dropped_past_queue_cap(Connection& connection, size_t adding) {
    // A read that ends after the drop (aborted by it) finds its socket
    // closed: that connection is on its way out and was counted once.
    if (!connection.get_raw_socket().is_open()) return true;
    const size_t unsent = unsent_bytes(connection);
    const auto cap = static_cast<size_t>(Settings::current().maxQueuedBytes);
    if (unsent + adding <= cap) return false;
    if (adding > cap)
        CORVANE_LOG_ERROR("========== connection dropped: a message of " << adding << " bytes for it is more than "
                                                                         << "maxQueuedBytes (" << cap << ")");
    else
        CORVANE_LOG_ERROR("========== connection dropped: " << unsent << " bytes unread");
    drop(connection);
    return true;
}

template <typename Connection>
void WebSocketServer::close_oversized(Connection& connection) {
    CORVANE_LOG_ERROR("========== connection closed: message beyond " << Settings::current().maxMessageBytes
                                                                      << " bytes");
    websocketpp::lib::error_code ec;
    connection.close(websocketpp::close::status::message_too_big, "message too big", ec);
}

template void WebSocketServer::watch_what_it_receives(PlainEndpoint::connection_type&);
template void WebSocketServer::watch_what_it_receives(TlsEndpoint::connection_type&);
template void WebSocketServer::close_oversized(PlainEndpoint::connection_type&);
template void WebSocketServer::close_oversized(TlsEndpoint::connection_type&);
template bool WebSocketServer::dropped_past_queue_cap(PlainEndpoint::connection_type&, size_t);
template bool WebSocketServer::dropped_past_queue_cap(TlsEndpoint::connection_type&, size_t);

void WebSocketServer::check_limits_periodically() {
    auto timer = std::make_shared<asio::steady_timer>(m_io, kLimitCheckPeriod);
    timer->async_wait([this, timer](const asio::error_code& ec) {
        if (ec) return;
        close_unfinished_messages();
        look_at_writes();
        enforce_memory_budget();
        check_limits_periodically();
    });
}
