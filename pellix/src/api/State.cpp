/*
 * Keeps what this process knows of the store's tokens and brings it up to date on demand. A
 * refresh compares the inserted list with the last one seen, drops the flags and keys of removed
 * tokens and queues events, which wait until takeEvents collects them. Methods ending in Locked
 * expect mutex_ to be held already: it is not recursive, so taking it again there would deadlock.
 * The last error lives apart, one text per thread.
 */
#include "api/State.h"

#include <algorithm>

#include "common/Failure.h"
#include "common/Texts.h"
#include "crypto/Key.h"
#include "store/StoreChanges.h"

namespace pellix {

namespace {

thread_local std::string t_lastError;

// Signing and decryption keys of a few containers.
constexpr size_t kKeysPerToken = 4;

// Adds a reference, because the kept copy and the handed-out key each free their own.
EVP_PKEY* shared(EVP_PKEY* key) {
    EVP_PKEY_up_ref(key);
    return key;
}

bool contains(const std::vector<TokenStore::Inserted>& list, const TokenStore::Inserted& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

void setLastError(const std::string& text) { t_lastError = text; }

const std::string& lastError() { return t_lastError; }

State& State::instance() {
    static State state;
    return state;
}

std::vector<std::string> State::refreshLocked(const TokenStore& store) {
    // The folders are read again only when they may have changed.
    const uint64_t epoch = storechanges::epoch(store.dir());
    // The epoch was read before the scan: a change that lands during the scan still differs from
    // the recorded value, so the next refresh reads the folders again.
    if (store.dir() != storeDir_ || epoch != scannedEpoch_) {
        scanLocked(store);
        scannedEpoch_ = epoch;
    }
    std::vector<std::string> ids;
    for (const auto& item : known_) ids.push_back(item.id);
    if (std::find(ids.begin(), ids.end(), selected_) == ids.end())
        selected_ = ids.empty() ? std::string() : ids.front();
    return ids;
}

void State::scanLocked(const TokenStore& store) {
    std::vector<TokenStore::Inserted> now = store.inserted();
    if (store.dir() != storeDir_) {
        // Another store is another set of devices: its tokens are the new
        // baseline, as at registration, and nothing verified carries over.
        verified_.clear();
        keys_.clear();
        // With known_ equal to now, both loops below find no difference, so switching stores
        // queues no events.
        known_ = now;
        storeDir_ = store.dir();
    }
    // A token removed and inserted again carries a new stamp: both count.
    for (const auto& old : known_) {
        // The whole item is compared, not the id alone. A token put back between two scans fails
        // here with its old stamp (event 0, flag and keys dropped) and in the next loop with its
        // new one (event 1), so its PIN must be verified again.
        if (contains(now, old)) continue;
        forgetLocked(old.id);
        if (callback_ != nullptr) pending_.push_back(DeviceEvent{callback_, 0, old.id});
    }
    for (const auto& item : now) {
        if (!contains(known_, item) && callback_ != nullptr) pending_.push_back(DeviceEvent{callback_, 1, item.id});
    }
    known_ = std::move(now);
}

std::vector<std::string> State::refresh(const TokenStore& store) {
    std::lock_guard<std::mutex> lock(mutex_);
    return refreshLocked(store);
}

std::string State::selected(const TokenStore& store) {
    std::lock_guard<std::mutex> lock(mutex_);
    refreshLocked(store);
    return selected_;
}

bool State::select(const TokenStore& store, const std::string& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto ids = refreshLocked(store);
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) return false;
    selected_ = id;
    return true;
}

bool State::isVerified(const std::string& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return verified_.count(id) != 0;
}

void State::setVerified(const std::string& id, bool verified) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (verified)
        verified_.insert(id);
    else
        forgetLocked(id);
}

void State::forgetLocked(const std::string& id) {
    verified_.erase(id);
    keys_.erase(id);
}

bool State::mayUseKeysLocked(const Token& token) const {
    // The caller's Token is a copy that may outlive its insertion, so the last scan decides;
    // known_ is not refreshed here.
    const bool inserted = std::any_of(known_.begin(), known_.end(),
                                      [&](const TokenStore::Inserted& item) { return item.id == token.id; });
    return inserted && (!token.needsPin() || verified_.count(token.id) != 0);
}

// Takes mutex_ itself, so a HeldKey must not be destroyed by code that already holds the mutex.
void State::HeldKeyRelease::operator()(EVP_PKEY* key) const {
    std::lock_guard<std::mutex> lock(State::instance().mutex_);
    EVP_PKEY_free(key);
}

State::HeldKey State::privateKey(const Token& token, const std::string& pem) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!mayUseKeysLocked(token)) throw Failure(text::kNotLoggedIn);
        for (const ParsedKey& parsed : keys_[token.id])
            if (parsed.pem == pem) return HeldKey(shared(parsed.key.get()));
    }
    EvpPkeyPtr key = key::fromPem(pem);  // slow: parsed outside the lock
    std::lock_guard<std::mutex> lock(mutex_);
    // Kept only if the token was not locked, cleared or removed meanwhile.
    if (mayUseKeysLocked(token)) {
        auto& kept = keys_[token.id];
        // The key added first goes, however recently it was used. A caller still signing with it
        // holds a reference of its own.
        if (kept.size() >= kKeysPerToken) kept.erase(kept.begin());
        kept.push_back(ParsedKey{pem, EvpPkeyPtr(shared(key.get()))});
    }
    // The parse's own reference goes to the caller, whether or not a copy was kept.
    return HeldKey(key.release());
}

void State::setGatewaySuffix(std::string suffix) {
    std::lock_guard<std::mutex> lock(mutex_);
    gatewaySuffix_ = std::move(suffix);
}

std::string State::gatewaySuffix() {
    std::lock_guard<std::mutex> lock(mutex_);
    return gatewaySuffix_;
}

void State::setCallback(const TokenStore& store, ZKDDevEventCallback callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    refreshLocked(store);
    callback_ = callback;
}

std::vector<DeviceEvent> State::takeEvents() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<DeviceEvent> out;
    out.swap(pending_);
    return out;
}

}  // namespace pellix
