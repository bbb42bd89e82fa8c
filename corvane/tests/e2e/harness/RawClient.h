#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace e2e {

// A client that misbehaves as a test needs: it completes the WebSocket
// handshake on a loopback port (or not at all), sends frames, and reads
// only when asked, so the service's replies pile up unread.
class RawClient {
public:
    // Throws when the connection or the handshake fails.
    explicit RawClient(int port, bool handshake = true, const std::string& address = "127.0.0.1");
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // On a client made without a handshake: a handshake with `headerLines`
    // (each ending in CRLF) besides the upgrade and its key; the status of
    // the answer, 0 when none comes.
    int HandshakeStatus(const std::string& headerLines);
    // On a client made without a handshake: the handshake request alone,
    // its answer left unread; false once the connection is gone.
    bool SendHandshakeRequest();
    // Whether the service answers the handshake with 101 (read up to the
    // end of the answer's head); false when it closes the connection first.
    bool HandshakeAnswered();
    // Ends the client's sending side and keeps receiving: a half-closed socket.
    void HalfClose();
    // On a client made without a handshake: the handshake of the protocol's
    // draft 76, the one before RFC 6455; false when it is not answered.
    bool HandshakeAsDraft76();
    // The next message framed as that draft frames text (0x00, the text,
    // 0xFF); none when it does not come whole within `timeout`.
    std::optional<std::string> ReadDraft76Message(std::chrono::milliseconds timeout);

    // One text message framed as that draft frames it; false once the
    // connection is gone.
    bool SendDraft76Text(const std::string& text);

    // One masked text frame; false once the connection is gone.
    bool SendText(const std::string& payload);
    // Waits until the service's kernel has acknowledged every byte sent:
    // they have reached the service, whether it reads them or not. False
    // when some are still unacknowledged after `timeout`.
    bool WaitTakenByService(std::chrono::milliseconds timeout);
    // The frame of `payload` cut after its first `sentBytes` payload bytes:
    // a message left unfinished.
    bool SendUnfinishedText(const std::string& payload, size_t sentBytes);
    // A text message begun by a non-final frame holding `start`, then its
    // final continuation frame of `payload` cut after `sentBytes` bytes.
    bool SendUnfinishedContinuation(const std::string& start, const std::string& payload, size_t sentBytes);
    // `count` masked ping frames of `payload` in one write; false once the
    // connection is gone.
    bool SendPings(const std::string& payload, size_t count);
    // Bytes as they are, e.g. the start of a handshake.
    bool SendBytes(const std::string& bytes);
    // The payload of the next frame (an unmasked frame of RFC 6455); none
    // when it does not come whole within `timeout`.
    std::optional<std::string> ReadFrame(std::chrono::milliseconds timeout);
    // Waits until something the service sent is here to be read, and
    // leaves it unread; false when nothing has come within `timeout`.
    bool WaitForUnread(std::chrono::milliseconds timeout);
    // Reads and drops what arrives until the service ends the connection;
    // false when it is still open after `timeout`.
    bool WaitClosedByService(std::chrono::milliseconds timeout);
    // Drops the connection with a reset, without a closing handshake.
    void Abort();

private:
    // Exactly `size` bytes by `deadline`; false when they do not come.
    bool ReadExactly(char* data, size_t size, std::chrono::steady_clock::time_point deadline);

    int m_fd = -1;
};

}  // namespace e2e
