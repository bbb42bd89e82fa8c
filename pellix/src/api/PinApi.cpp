// PIN verification, change and unblocking.
#include "Pellix.h"

#include "api/DialogGate.h"
#include "api/PinGate.h"
#include "api/Session.h"

using namespace pellix;

namespace {

constexpr char kDialogTitle[] = "Dori PIN";

DialogText loginDialog(const std::string& id) {
    return DialogText{kDialogTitle, "请输入Dori " + id + " 的用户PIN码以登录。", "用户PIN码："};
}

DialogText unblockDialog(const std::string& id) {
    return DialogText{kDialogTitle,
                      "Dori " + id + " 的用户PIN码已锁定，即将重置为新PIN码。请输入该Dori的管理员PIN码以确认。",
                      "管理员PIN码："};
}

// Why a token cannot be unblocked now, before anyone is asked anything.
void requireUnblockable(const Token& token) {
    if (!token.locked()) throw Failure(text::kNotBlocked);
    if (!token.hasAdminPin()) throw Failure(text::kUnblockFailed);
    if (token.adminLocked()) throw Failure(text::kPinLocked);
}

}  // namespace

int ZKDVerifyPin(std::string pin, std::string deviceId) {
    return guarded(0, [&] { return checkPin(currentStore(), deviceId, pin); });
}

bool ZKDVerifyPinOnDialog() {
    return guardedBool([] {
        const Session s = openSelected();
        // No library lock is held while the user is asked.
        const auto pin = askPinAlone(loginDialog(s.token.id));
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
        // Refused before the dialog and the costly hash; checked again under
        // the lock.
        requireUnblockable(s.token);
        pin::checkNew(newPin);
        // No library lock is held while the user is asked.
        const auto adminPin = askPinAlone(unblockDialog(s.token.id));
        if (!adminPin) throw Failure(text::kUnblockFailed);
        if (adminPin->empty() || adminPin->size() > pin::kMaxLength) throw Failure(text::kPinLength);
        const PinRecord record = pin::hash(newPin);
        {
            StoreLock lock = s.store.lock();
            Token token = s.store.load(s.token.id);
            requireUnblockable(token);
            if (!countedMatch(s.store, token, token.adminTriesLeft, token.adminMaxTries, token.adminPin, *adminPin))
                throw Failure(token.adminLocked() ? text::kPinLocked : text::kAdminPinWrong);
            token.pin = record;
            token.triesLeft = token.maxTries;
            s.store.save(token);
        }
        State::instance().setVerified(s.token.id, false);
    });
}
