// Certificate requests to the store's local CA, which stands in for the
// maker's cloud: the key pair is made in a new container of the selected
// token, the CA issues its certificate at once, and the certificate waits
// as a pending order of the token until an import by reference takes it.
#include "Pellix.h"

#include <algorithm>
#include <cctype>

#include "api/KeyContainers.h"
#include "api/Session.h"
#include "crypto/Sm2EnvelopedKey.h"
#include "image/Stamp.h"
#include "common/Files.h"

using namespace pellix;

namespace {

constexpr int kMaxYears = 50;
constexpr size_t kMaxYearsDigits = 9;

// Years of validity: 1 unless a positive decimal number; a validity past
// the CA's reach is refused.
int validityYears(const std::string& text) {
    if (text.empty() || text.size() > kMaxYearsDigits ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return 1;
    const int years = std::stoi(text);
    if (years <= 0) return 1;
    if (years > kMaxYears) throw Failure(text::kBadParam);
    return years;
}

// CN = name@docId, then the attributes given that are not empty.
CertTerms subjectTerms(const std::string& name, const std::string& docId, int years,
                       const std::vector<NameEntry>& more = {}) {
    CertTerms terms = CertTerms::forCommonName(name + "@" + docId, years);
    for (const NameEntry& entry : more)
        if (!entry.second.empty()) terms.subject.push_back(entry);
    return terms;
}

struct CertRequest {
    Order order;  // kind, ids, holder and details
    KeyAlg alg;
    CertUsage usage;
    CertTerms terms;
    bool stamp;       // the order carries a seal image of the holder
    bool encryption;  // a double certificate (SM2)
};

// Issues what the request asks for, then adds the key's container to the
// token and keeps the order, under one hold of the store lock.
void place(CertRequest request) {
    const Session s = openVerified();
    const LocalCa ca = s.store.ca();
    Order& order = request.order;
    PkeyPtr key = key::generate(request.alg);
    order.tokenId = s.token.id;
    order.alg = algorithmName(request.alg);
    order.signCertDer = ca.issue(request.alg, key.get(), request.terms, request.usage).der();
    if (request.encryption) {
        PkeyPtr encKey = key::generate(request.alg);
        order.encCertDer = ca.issue(request.alg, encKey.get(), request.terms, CertUsage::Encryption).der();
        order.envelopeDer = sm2_envelope::seal(encKey.get(), key.get());
    }
    if (request.stamp) order.stampPng = stamp::draw(order.holder);
    const OrderStore orders = s.store.orders();
    modifyToken(
        s.store, s.token.id, [&](Token& token) { order.container = addKeyContainer(token, key.get()); },
        [&] {
            order.created = files::nowStamp();
            orders.save(order);
        });
}

Order newOrder(OrderKind kind, const std::string& orderId, const std::string& holder) {
    Order order;
    order.kind = kind;
    order.orderId = orderId;
    order.holder = holder;
    return order;
}

// The two single-certificate requests, apart from their profile.
bool requestSingle(CertUsage usage, const std::string& name, const std::string& docId, const std::string& telephone,
                   const std::string& email, const std::string& validity, const std::string& orderId,
                   const std::string& platformName, const std::string& customerId) {
    return guardedBool([&] {
        CertRequest request{newOrder(OrderKind::Single, orderId, name),
                            KeyAlg::Rsa,
                            usage,
                            subjectTerms(name, docId, validityYears(validity),
                                         {{"telephoneNumber", telephone}, {"emailAddress", email}}),
                            true,
                            false};
        request.order.details = {{"platformName", platformName}, {"customerId", customerId}};
        place(std::move(request));
    });
}

}  // namespace

bool ZKDRequestCert(std::string name, std::string docId, std::string telephone, std::string e_mail,
                    std::string validity, std::string orderId, std::string /*seventh*/, std::string platformName,
                    std::string customerId) {
    return requestSingle(CertUsage::Signing, name, docId, telephone, e_mail, validity, orderId, platformName,
                         customerId);
}

bool ZKDPersonalRequestCert(std::string name, std::string docId, std::string telephone, std::string e_mail,
                            std::string validity, std::string orderId, std::string /*seventh*/,
                            std::string platformName, std::string customerId) {
    return requestSingle(CertUsage::PersonalSigning, name, docId, telephone, e_mail, validity, orderId, platformName,
                         customerId);
}

bool ZKDRequestDoubleCert(std::string name, std::string organizationUnit, std::string docId, std::string orderId) {
    return guardedBool([&] {
        place(CertRequest{newOrder(OrderKind::Double, orderId, name), KeyAlg::Sm2, CertUsage::Signing,
                          subjectTerms(name, docId, 1, {{"OU", organizationUnit}}), false, true});
    });
}

bool ZKDRequestCertOnGW(std::string& name, std::string& docId, std::string& tenantType, std::string& customerId,
                        std::string& caType, std::string& validity, std::string& orderId, std::string& contact,
                        std::string& doriOrderCertId, std::string& source, std::string certAlg) {
    return guardedBool([&] {
        CertRequest request{
            newOrder(OrderKind::Gateway, orderId, name),        algorithmNamed(certAlg), CertUsage::Signing,
            subjectTerms(name, docId, validityYears(validity)), Seal::validName(name),   false};
        request.order.orderCertId = doriOrderCertId;
        request.order.details = {{"tenantType", tenantType},
                                 {"customerId", customerId},
                                 {"caType", caType},
                                 {"contact", contact},
                                 {"source", source}};
        place(std::move(request));
    });
}
