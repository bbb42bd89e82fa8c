#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include <websocketpp/config/core.hpp>
#include <websocketpp/frame.hpp>

#include "HandedOverWhenBuilt.h"
#include "OutgoingRoom.h"

// The data messages a connection is receiving, from their first frame until
// the connection has handed them over whole: the bytes they hold and since
// when. The endpoints' configuration makes it the base of every connection,
// and the connection's message manager takes it as it is built; only the I/O
// thread touches it.
template <typename Message>
class ReceivedMessages : public HandedOverWhenBuilt<ReceivedMessages<Message>> {
public:
    using Clock = std::chrono::steady_clock;

    void add(const std::shared_ptr<Message>& message) {
        forget_finished();
        m_messages.push_back({message, Clock::now()});
    }

    // Their payloads' bytes received so far. Room reserved beyond them is
    // not counted: the pages a reservation has not written are not held.
    size_t held_bytes() const {
        size_t bytes = 0;
        for (const auto& entry : m_messages) {
            if (const auto message = entry.message.lock()) bytes += message->get_raw_payload().size();
        }
        return bytes;
    }

    // The payload received so far of the longest of them.
    size_t longest_payload() const {
        size_t longest = 0;
        for (const auto& entry : m_messages) {
            if (const auto message = entry.message.lock())
                longest = std::max(longest, message->get_raw_payload().size());
        }
        return longest;
    }

    // When the oldest of them began; none when none is on its way.
    std::optional<Clock::time_point> oldest_start() const {
        for (const auto& entry : m_messages) {
            if (!entry.message.expired()) return entry.started;
        }
        return std::nullopt;
    }

private:
    struct Entry {
        std::weak_ptr<Message> message;
        Clock::time_point started;
    };

    void forget_finished() {
        m_messages.erase(std::remove_if(m_messages.begin(), m_messages.end(),
                                        [](const Entry& entry) { return entry.message.expired(); }),
                         m_messages.end());
    }

    std::vector<Entry> m_messages;
};

// The library's per-connection message manager. Every message made for a
// frame's payload is recorded in its connection's ReceivedMessages (messages
// made to send are recorded too, but live only while they are framed), and
// every message the connection makes to write counts in its OutgoingRoom
// until it is let go.
template <typename Message>
class CountingMessageManager : public std::enable_shared_from_this<CountingMessageManager<Message>> {
public:
    using type = CountingMessageManager;
    using ptr = std::shared_ptr<CountingMessageManager>;
    using weak_ptr = std::weak_ptr<CountingMessageManager>;
    using message_ptr = std::shared_ptr<Message>;

    CountingMessageManager()
        : m_received(ReceivedMessages<Message>::take_building()), m_outgoing(OutgoingRoom::take_building()) {}

    message_ptr get_message() {
        return std::allocate_shared<Message>(OutgoingRoomAllocator<Message>(m_outgoing), this->shared_from_this());
    }

    // Room for no more than one read can bring is reserved at once: a
    // frame's header may announce far more than ever comes, and the payload
    // grows as its bytes arrive.
    message_ptr get_message(websocketpp::frame::opcode::value op, size_t size) {
        auto message = std::make_shared<Message>(this->shared_from_this(), op, std::min(size, kReservedAtOnce));
        if (m_received) m_received->add(message);
        return message;
    }

    // Messages are freed, not kept for reuse.
    bool recycle(Message*) { return false; }

private:
    static constexpr size_t kReservedAtOnce = websocketpp::config::core::connection_read_buffer_size;

    ReceivedMessages<Message>* m_received;
    OutgoingRoom* m_outgoing;
};
