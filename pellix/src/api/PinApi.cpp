// PIN verification, change and unblocking.
#include "Pellix.h"

#include "api/AskPass.h"
#include "api/PinGate.h"
#include "api/Session.h"

using namespace pellix;

int ZKDVerifyPin(std::string pin, std::string deviceId) {
    return guarded(0, [&] { return checkPin(currentStore(), deviceId, pin); });
}

bool ZKDVerifyPinOnDialog() {
    return guardedBool([] {
        const Session s = openSelected();
        // No library lock is held while the user is asked.
        const auto pin = askPin();
        if (!pin) throw Failure(text::kNotLoggedIn);
        if (checkPin(s.store, s.token.id, *pin) != -1) throw Failure(lastError());
    });
}

bool ZKDIsPinVerified() {
    return guardedBool([] {
        const Session s = openSelected();
        requireVerified(s.token);
    });
}

bool ZKDClearSecureState() {
    return guardedBool([] {
        const Session s = openSelected();
        State::instance().setVerified(s.token.id, false);
    });
}

bool ZKDChangePIN(std::string oldPin, std::string newPin) {
    return guardedBool([&] {
        const Session s = openSelected();
        pin::checkNew(newPin);
        // Checked and changed in one hold of the store lock: of two changes
        // made with the same old PIN, the second finds that PIN wrong.
        const int rc = checkPinThenChange(s.store, s.token.id, oldPin, [&](Token& token) {
            token.pin = pin::hash(newPin);
            token.triesLeft = token.maxTries;
        });
        if (rc != -1) throw Failure(lastError());
    });
}

bool ZKDUnblockPIN(std::string newPin) {
    return guardedBool([&] {
        const Session s = openSelected();
        // Refused before the costly hash; checked again under the lock.
        if (!s.token.locked()) throw Failure(text::kNotBlocked);
        pin::checkNew(newPin);
        const PinRecord record = pin::hash(newPin);
        modifyToken(s.store, s.token.id, [&](Token& token) {
            if (!token.locked()) throw Failure(text::kNotBlocked);
            token.pin = record;
            token.triesLeft = token.maxTries;
        });
        State::instance().setVerified(s.token.id, false);
    });
}
