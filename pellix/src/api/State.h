#pragma once

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Pellix.h"
#include "store/TokenStore.h"

namespace pellix {

struct DeviceEvent {
    ZKDDevEventCallback callback;
    int status;
    std::string id;
};

// The library's state in this process: inserted tokens as last seen, the
// selected token, the PIN-verified tokens, the gateway suffix and the
// registered callback. One mutex guards it; it is never held while a
// callback runs.
class State {
public:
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
    void setVerified(const std::string& id, bool verified);

    void setGatewaySuffix(std::string suffix);
    std::string gatewaySuffix();

    // Registers the callback; tokens inserted now produce no event.
    void setCallback(const TokenStore& store, ZKDDevEventCallback callback);
    std::vector<DeviceEvent> takeEvents();

private:
    State() = default;
    std::vector<std::string> refreshLocked(const TokenStore& store);

    std::mutex mutex_;
    std::string storeDir_;
    std::vector<TokenStore::Inserted> known_;
    std::string selected_;
    std::set<std::string> verified_;
    std::string gatewaySuffix_ = "com";
    ZKDDevEventCallback callback_ = nullptr;
    std::vector<DeviceEvent> pending_;
};

// The failure text of the calling thread's last failed call.
void setLastError(const std::string& text);
const std::string& lastError();

}  // namespace pellix
