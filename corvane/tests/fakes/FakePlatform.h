#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "ScriptedHttpServer.h"
#include "SignatureCheck.h"

namespace fakes {

// The signing platform on 127.0.0.1. By default it runs a job of N digests:
// a start request (any path ending in "/start") gets digest 1, the signature
// of digest k gets digest k+1, and the signature of the last one gets the
// end-of-job flag. Form verification ("/binary/signbyukey") succeeds.
// Digests, keys and indexes are "digest-K", "key-K", "keys-K" and K-1.
class FakePlatform {
public:
    explicit FakePlatform(int digests = 1);

    int port() const { return m_server.port(); }
    void setSilent(bool silent) { m_server.setSilent(silent); }
    // Every later request is answered {"code":code,"message":message}.
    void failWith(unsigned code, const std::string& message);
    // Every later request gets exactly this reply.
    void replyWith(ScriptedReply reply);
    std::vector<RecordedRequest> requests() const { return m_server.requests(); }
    // From now on digest K is the hexadecimal SHA-256 of "digest-K", and a
    // signature return counts only when its signature verifies with the
    // certificate of the last start and it carries the key, keys and index
    // handed out with that digest; otherwise it is refused with code 500.
    // The digest is known from the returned key, so jobs may overlap.
    // `reading` says what the signature must have been made over.
    void checkSignatures(Reading reading = Reading::ReadyDigest);
    // The return of signature K is refused with {"code":code,"message":message}.
    void refuseSignature(int k, unsigned code, const std::string& message);
    // Runs `hook` with K when the return of signature K arrives, before it
    // is answered (checked mode).
    void onSignature(std::function<void(int)> hook);

    // The reply that hands out digest `k` (1-based), flag false.
    static std::string digestReply(int k);

private:
    ScriptedReply answer(const RecordedRequest& req);
    ScriptedReply checkedAnswer(const RecordedRequest& req);

    std::mutex m_mutex;
    int m_digests;
    int m_signed = 0;
    std::optional<ScriptedReply> m_fixed;
    bool m_checking = false;
    Reading m_reading = Reading::ReadyDigest;
    std::string m_certificate;
    int m_refusedSignature = 0;
    std::string m_refusal;
    std::function<void(int)> m_hook;
    ScriptedHttpServer m_server;  // last: its thread uses the members above
};

}  // namespace fakes
