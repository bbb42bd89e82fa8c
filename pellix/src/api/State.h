#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Pellix.h"
#include "Handles.h"
#include "store/TokenStore.h"

namespace pellix {

struct DeviceEvent {
    ZKDDevEventCallback callback;
    int status;
    std::string id;
};

// The library's state in this process: inserted tokens as last seen, the
// selected token, the PIN-verified tokens with the private keys parsed for
// them, the gateway suffix and the registered callback. One mutex guards
// it; it is never held while a callback runs.
class State {
public:
    // A key handed out by privateKey. It is released under the state's
    // lock, as the kept copy is: a key's last release may come from another
    // thread (a token removed while a job signs), and OpenSSL's own count
    // orders it in a way the thread sanitizer cannot see.
    struct HeldKeyRelease {
        void operator()(EVP_PKEY* key) const;
    };
    using HeldKey = std::unique_ptr<EVP_PKEY, HeldKeyRelease>;

    static State& instance();

    // Brings the state in line with the store: removed tokens lose their
    // verified flag, the selection falls back to the first inserted token,
    // and events are queued when a callback is registered. Gives the
    // inserted ids in order.
    std::vector<std::string> refresh(const TokenStore& store);
    // The selected token after a refresh; "" when none is inserted.
    std::string selected(const TokenStore& store);
    bool select(const TokenStore& store, const std::string& id);

    bool isVerified(const std::string& id);
    // Clearing the flag also drops the token's parsed keys.
    void setVerified(const std::string& id, bool verified);

    // The private key of `pem`, a key of `token`, parsed once and kept while
    // the token stays inserted and verified (or needs no PIN); the same PEM
    // text gives the same key. "用户没有登录" when the token may not use it.
    HeldKey privateKey(const Token& token, const std::string& pem);

    void setGatewaySuffix(std::string suffix);
    std::string gatewaySuffix();

    // Registers the callback; tokens inserted now produce no event.
    void setCallback(const TokenStore& store, ZKDDevEventCallback callback);
    std::vector<DeviceEvent> takeEvents();

private:
    State() = default;
    std::vector<std::string> refreshLocked(const TokenStore& store);
    // Reads the inserted markers, queues the events and drops what removed
    // tokens had.
    void scanLocked(const TokenStore& store);
    bool mayUseKeysLocked(const Token& token) const;
    void forgetLocked(const std::string& id);

    // Parsed keys of a token, by their PEM text; a few at most.
    struct ParsedKey {
        std::string pem;
        EvpPkeyPtr key;
    };

    std::mutex mutex_;
    std::string storeDir_;
    std::vector<TokenStore::Inserted> known_;
    uint64_t scannedEpoch_ = 0;  // of the store changes, when known_ was read
    std::string selected_;
    std::set<std::string> verified_;
    std::map<std::string, std::vector<ParsedKey>> keys_;
    std::string gatewaySuffix_ = "com";
    ZKDDevEventCallback callback_ = nullptr;
    std::vector<DeviceEvent> pending_;
};

// The failure text of the calling thread's last failed call.
void setLastError(const std::string& text);
const std::string& lastError();

}  // namespace pellix
