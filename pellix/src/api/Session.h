#pragma once

#include <exception>
#include <string>
#include <utility>

#include "api/State.h"
#include "common/Failure.h"
#include "common/Texts.h"
#include "crypto/Certificate.h"
#include "store/TokenStore.h"

namespace pellix {

// The store as named now by the environment; resolved on every call so
// that a process (a test) can switch stores between calls.
TokenStore currentStore();

// The selected token of this process, loaded from the store.
struct Session {
    TokenStore store;
    Token token;
};

// Fails with "设备没有连接" when no token is inserted.
Session openSelected();

// Private-key use and writes need the selected token's PIN verified.
void requireVerified(const Token& token);

// The selected token, once its PIN is verified: for writes.
Session openVerified();

// Loads, changes and saves a token under the store lock; `afterSave` runs
// while the lock is still held, for what must change with the token.
template <typename Fn, typename Then>
void modifyToken(const TokenStore& store, const std::string& id, Fn&& change, Then&& afterSave) {
    StoreLock lock = store.lock();
    Token token = store.load(id);
    change(token);
    store.save(token);
    afterSave();
}

template <typename Fn>
void modifyToken(const TokenStore& store, const std::string& id, Fn&& change) {
    modifyToken(store, id, std::forward<Fn>(change), [] {});
}

// The current container's signing certificate ("证书未发现" without one).
Certificate signingCertificate(const Token& token);

// Makes the failure the thread's last error, and writes its reason, when
// it has one, to the error log.
void setLastErrorAndLogReason(const Failure& failure);

// Runs an API body: a Failure becomes the thread's last error (its reason
// logged) and the fallback result; anything else reports "异常错误".
template <typename R, typename Fn>
R guarded(R fallback, Fn&& body) {
    try {
        return body();
    } catch (const Failure& f) {
        setLastErrorAndLogReason(f);
    } catch (const std::exception&) {
        setLastError(text::kInternal);
    }
    return fallback;
}

template <typename Fn>
bool guardedBool(Fn&& body) {
    return guarded(false, [&] {
        body();
        return true;
    });
}

}  // namespace pellix
