/*
 * Gives the API calls their token: the store is resolved anew, State names the selected id, and
 * the token loaded under it travels on together with that store. Refusals leave as a Failure,
 * which guarded turns into the thread's last error.
 */
#include "api/Session.h"

#include "log/LogSetup.h"

namespace pellix {

TokenStore currentStore() { return TokenStore(TokenStore::defaultDir()); }

Session openSelected() {
    TokenStore store = currentStore();
    const std::string id = State::instance().selected(store);
    if (id.empty()) throw Failure(text::kNoDevice);
    Token token = store.load(id);
    return Session{std::move(store), std::move(token)};
}

void requireVerified(const Token& token) {
    // A token that needs no PIN passes without a verified flag.
    if (token.needsPin() && !State::instance().isVerified(token.id)) throw Failure(text::kNotLoggedIn);
}

Session openVerified() {
    Session s = openSelected();
    requireVerified(s.token);
    return s;
}

void setLastErrorAndLogReason(const Failure& failure) {
    setLastError(failure.what());
    if (!failure.reason().empty()) PELLIX_LOG_ERROR(failure.what() << ": " << failure.reason());
}

Certificate signingCertificate(const Token& token) {
    const Container* c = token.currentContainer();
    if (c == nullptr || c->sign.certDer.empty()) throw Failure(text::kNoCert);
    return Certificate::fromDer(c->sign.certDer);
}

}  // namespace pellix
