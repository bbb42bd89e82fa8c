/*
 * Decides whether an entered PIN opens a token, and keeps the count of tries on disk in step with
 * that decision. The token is loaded, judged and, where needed, changed and saved under one hold
 * of the store lock; the verified mark and last error are set after its release. Unblocking uses
 * the same counted comparison with the administrator PIN's counter.
 */
#include "api/PinGate.h"

#include <algorithm>

#include "api/Session.h"

namespace pellix {

namespace {

enum class Outcome { Verified, Wrong, Locked, BadLength };

Outcome attempt(const TokenStore& store, Token& token, const std::string& pin) {
    if (!token.needsPin()) return Outcome::Verified;
    // Tested before the length, so a locked token reports the lock whatever was entered.
    if (token.locked()) return Outcome::Locked;
    // An entry of impossible length is refused before the counter is touched and costs no try.
    if (pin.empty() || pin.size() > pin::kMaxLength) return Outcome::BadLength;
    return countedMatch(store, token, token.triesLeft, token.maxTries, token.pin, pin) ? Outcome::Verified
                                                                                       : Outcome::Wrong;
}

}  // namespace

bool countedMatch(const TokenStore& store, Token& token, int& triesLeft, int maxTries, const PinRecord& record,
                  const std::string& entry) {
    // With 3 tries left, 2 is on disk before the comparison; a wrong entry leaves it there. The
    // save writes the whole token, so callers make their other changes only after a match.
    --triesLeft;
    store.save(token);
    if (!pin::matches(record, entry)) return false;
    triesLeft = maxTries;
    return true;
}

int checkPin(const TokenStore& store, const std::string& id, const std::string& pin) {
    return checkPinThenChange(store, id, pin, nullptr);
}

int checkPinThenChange(const TokenStore& store, const std::string& id, const std::string& pin,
                       const std::function<void(Token&)>& change) {
    const auto inserted = State::instance().refresh(store);
    if (std::find(inserted.begin(), inserted.end(), id) == inserted.end()) {
        setLastError(text::kBadDeviceName);
        return 0;
    }
    Outcome outcome;
    int triesLeft;
    {
        StoreLock lock = store.lock();
        Token token = store.load(id);
        outcome = attempt(store, token, pin);
        const bool changed = outcome == Outcome::Verified && change;
        if (changed) change(token);
        // Copied out because the token is gone once the lock's block ends.
        triesLeft = token.triesLeft;
        // A right PIN takes back the try counted before the comparison.
        const bool counted = outcome == Outcome::Verified && token.needsPin();
        if (changed || counted) store.save(token);
    }
    State& state = State::instance();
    switch (outcome) {
        case Outcome::Verified:
            state.setVerified(id, true);
            return -1;
        case Outcome::Locked:
            state.setVerified(id, false);
            setLastError(text::kPinLocked);
            return 0;
        case Outcome::BadLength:
            setLastError(text::kPinLength);
            // No try was used, and the token's verified mark stays as it was.
            return triesLeft;
        case Outcome::Wrong:
            break;
    }
    state.setVerified(id, false);
    setLastError(text::kWrongPin);
    // The lowered count is already on disk. A wrong entry on the last try returns 0 but still
    // reports a wrong PIN, not a lock.
    return triesLeft;
}

}  // namespace pellix
