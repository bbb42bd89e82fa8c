#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pellix {

// What a pending order completes: a certificate ("importCert"), a double
// certificate, or a gateway order.
enum class OrderKind { Single, Double, Gateway };

// A certificate issued by the local CA for a key that waits in a container
// of a token, until the token takes it. It holds nothing secret beyond the
// encryption key of a double certificate, which travels protected for the
// signing key.
struct Order {
    OrderKind kind = OrderKind::Single;
    std::string tokenId;
    std::string orderId;
    std::string orderCertId;  // gateway orders only
    std::string created;      // stamp of the request; later stamps sort later
    std::string container;    // the container holding the signing key
    std::string alg;          // "RSA" or "SM2"
    std::string holder;       // the name the certificate was requested for
    std::string signCertDer;
    std::string encCertDer;   // double certificates
    std::string envelopeDer;  // SM2EnvelopedKey of the encryption key
    std::string stampPng;     // the order's seal image; "" for none
    // What else the request said (platform, customer, contact, ...).
    std::vector<std::pair<std::string, std::string>> details;

    std::string toJson() const;
    static Order fromJson(const std::string& json);
};

const char* kindName(OrderKind kind);

// The pending orders of a token store, one file each:
//   orders/<hash>.order
//   orders/<hash>.order.taken   an order set aside while a token takes it
// named by a SHA-256 of the order's key (kind, token, order ids), so that
// no text of a request ever takes part in a path. Callers hold the store
// lock around every read-modify-write.
class OrderStore {
public:
    explicit OrderStore(std::string dir);

    // Replaces a pending order of the same key.
    void save(const Order& order) const;
    void erase(const Order& order) const;
    std::optional<Order> find(OrderKind kind, const std::string& tokenId, const std::string& orderId,
                              const std::string& orderCertId = "") const;
    // The token's most recent pending order of that kind.
    std::optional<Order> latest(OrderKind kind, const std::string& tokenId) const;
    // Every readable order, oldest first.
    std::vector<Order> all() const;

    // Taking an order into a token is one step even across a crash: the
    // order is set aside before the token is written, and the aside file is
    // removed once the token is written (or put back when that fails).
    void setAside(const Order& order) const;
    void putBack(const Order& order) const;
    void finishTaking(const Order& order) const;
    // Orders left aside by a holder of the store lock that died.
    std::vector<Order> leftAside() const;

private:
    std::string path(OrderKind kind, const std::string& tokenId, const std::string& orderId,
                     const std::string& orderCertId) const;
    std::string path(const Order& order) const;
    // Every readable order of files with that suffix, oldest first.
    std::vector<Order> allWithSuffix(const std::string& suffix) const;

    std::string dir_;
};

}  // namespace pellix
