// Imports by reference: the certificate of a pending order of the selected
// token, issued when it was requested, goes into the container holding its
// key, which becomes current. The token's change and the order's removal
// happen under one hold of the store lock and as one step across a crash:
// a refused import leaves both as they were, and an order is taken once.
#include "Pellix.h"

#include <functional>
#include <optional>

#include "api/Delivery.h"
#include "api/KeyContainers.h"
#include "api/Session.h"
#include "crypto/Base64.h"

using namespace pellix;

namespace {

using OrderFinder = std::function<std::optional<Order>(const OrderStore&, const std::string& tokenId)>;
// The name under which the order's seal image is stored; "" for none.
using SealNaming = std::function<std::string(const Order&)>;

Delivery deliveryOf(const Order& order) {
    Delivery delivery{Certificate::fromDer(order.signCertDer), "", nullptr};
    if (!order.encCertDer.empty()) {
        delivery.encCertText = base64::encode(order.encCertDer);
        delivery.openKey = sm2Opener(base64::encode(order.envelopeDer));
    }
    return delivery;
}

Seal sealOf(const Order& order, const std::string& name) {
    if (order.stampPng.empty()) throw Failure(text::kNoFile);
    Seal seal;
    seal.name = name;
    seal.image = order.stampPng;
    return seal;
}

void takeOrder(const OrderFinder& find, const SealNaming& sealName) {
    const Session s = openVerified();
    const OrderStore orders = s.store.orders();
    StoreLock lock = s.store.lock();
    Token token = s.store.load(s.token.id);
    const std::optional<Order> order = find(orders, token.id);
    if (!order) throw Failure(text::kNoFile);
    const Delivery delivery = deliveryOf(*order);
    Container& box = containerForCertificate(token, delivery.sign, order->container);
    fill(box, delivery);
    token.current = box.name;
    const std::string seal = sealName(*order);
    if (!seal.empty()) token.putSeal(sealOf(*order, seal));
    requireRoom(token);
    // Aside while the token is written: a crash between the two leaves
    // the order for the next holder of the lock to settle, never both
    // taken and pending.
    orders.setAside(*order);
    try {
        s.store.save(token);
    } catch (...) {
        orders.putBack(*order);
        throw;
    }
    orders.finishTaking(*order);
}

std::string noSeal(const Order&) { return {}; }

}  // namespace

bool ZKDImportCertFromJava(std::string orderId, std::string sealId) {
    return guardedBool([&] {
        if (!sealId.empty() && !Seal::validName(sealId)) throw Failure(text::kBadParam);
        takeOrder(
            [&](const OrderStore& orders, const std::string& tokenId) {
                return orderId.empty() ? orders.latest(OrderKind::Single, tokenId)
                                       : orders.find(OrderKind::Single, tokenId, orderId);
            },
            [&](const Order&) { return sealId; });
    });
}

bool ZKDImportDoubleCert() {
    return guardedBool([] {
        takeOrder([](const OrderStore& orders,
                     const std::string& tokenId) { return orders.latest(OrderKind::Double, tokenId); },
                  noSeal);
    });
}

// A gateway order's seal, when it has one, is stored under the holder's name.
bool ZKDImportCertOnGW(std::string orderId, std::string& /*contact*/, std::string& doriOrderCertId,
                       std::string& /*source*/, std::string certAlg) {
    return guardedBool([&] {
        algorithmNamed(certAlg);
        takeOrder(
            [&](const OrderStore& orders, const std::string& tokenId) {
                std::optional<Order> order = orders.find(OrderKind::Gateway, tokenId, orderId, doriOrderCertId);
                if (order && order->alg != certAlg) order.reset();
                return order;
            },
            [](const Order& order) { return order.stampPng.empty() ? std::string() : order.holder; });
    });
}
