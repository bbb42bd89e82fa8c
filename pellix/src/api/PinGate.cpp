#include "api/PinGate.h"

#include <algorithm>

#include "api/Session.h"

namespace pellix {

namespace {

enum class Outcome { Verified, Wrong, Locked, BadLength };

Outcome attempt(Token& token, const std::string& pin) {
    if (!token.needsPin()) return Outcome::Verified;
    if (token.locked()) return Outcome::Locked;
    if (pin.empty() || pin.size() > pin::kMaxLength) return Outcome::BadLength;
    if (pin::matches(token.pin, pin)) {
        token.triesLeft = token.maxTries;
        return Outcome::Verified;
    }
    --token.triesLeft;
    return Outcome::Wrong;
}

}  // namespace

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
        const int before = token.triesLeft;
        outcome = attempt(token, pin);
        const bool changed = outcome == Outcome::Verified && change;
        if (changed) change(token);
        triesLeft = token.triesLeft;
        if (changed || triesLeft != before) store.save(token);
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
            return triesLeft;
        case Outcome::Wrong:
            break;
    }
    state.setVerified(id, false);
    setLastError(text::kWrongPin);
    return triesLeft;
}

}  // namespace pellix
