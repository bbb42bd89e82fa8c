/*
 * Turns pending orders into files and back. save, erase and find compute the file name from the
 * four key fields, so they reach an order without a search. latest has no order ids to hash, so it
 * goes through all, which reads the folder and sorts the orders by their stamp. Order::toJson and
 * Order::fromJson define the format between them, and each top-level member that one writes is
 * required by the other. The store keeps just the folder's path in memory, so its answers come
 * from the files as they are at the call.
 */
#include "store/OrderStore.h"

#include <algorithm>

#include <openssl/evp.h>

#include "common/Failure.h"
#include "common/Texts.h"
#include "crypto/Base64.h"
#include "common/Files.h"
#include "store/JsonFields.h"

namespace pellix {

namespace {

using namespace json;

// fromJson accepts exactly this number. After a change here, files written before it make find
// throw and are left out of all.
constexpr int kFormat = 1;
constexpr char kSuffix[] = ".order";

// The inverse of kindName, found by trying each kind in the list. A new kind has to be added here
// as well as there, or its saved orders cannot be read back.
OrderKind kindNamed(const std::string& name) {
    for (OrderKind kind : {OrderKind::Single, OrderKind::Double, OrderKind::Gateway})
        if (name == kindName(kind)) return kind;
    throw Failure(text::kInternal);
}

std::string sha256Hex(const std::string& data) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr) != 1) throw Failure(text::kInternal);
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        // High half of the byte first, then the low half: 0xA7 gives "a7". The 32 bytes of a
        // SHA-256 become 64 characters.
        out += kHex[md[i] >> 4];
        out += kHex[md[i] & 15];
    }
    return out;
}

// NUL cannot occur in a token id, so the parts cannot run into each other.
std::string keyText(OrderKind kind, const std::string& tokenId, const std::string& orderId,
                    const std::string& orderCertId) {
    // Built by count, because a string made from the literal "\0" would be empty.
    const std::string nul(1, '\0');
    // The length in front of orderId keeps the last two parts apart even if they hold a NUL: "a
    // NUL b" with "c" and "a" with "b NUL c" join to the same bytes, but the first is preceded by
    // 3 and the second by 1. Changing this text in any way renames the files, so orders already
    // saved would no longer be found.
    return std::string(kindName(kind)) + nul + tokenId + nul + std::to_string(orderId.size()) + nul + orderId + nul +
           orderCertId;
}

bool isOrderOf(const Order& o, OrderKind kind, const std::string& tokenId) {
    return o.kind == kind && o.tokenId == tokenId;
}

}  // namespace

const char* kindName(OrderKind kind) {
    switch (kind) {
        case OrderKind::Single:
            return "cert";
        case OrderKind::Double:
            return "double";
        case OrderKind::Gateway:
            return "gateway";
    }
    // Reached only by a value outside the enum; kindNamed refuses the empty name on reading.
    return "";
}

std::string Order::toJson() const {
    rapidjson::StringBuffer buf;
    Writer w(buf);
    w.StartObject();
    putInt(w, "format", kFormat);
    put(w, "kind", kindName(kind));
    put(w, "token", tokenId);
    put(w, "orderId", orderId);
    put(w, "orderCertId", orderCertId);
    put(w, "created", created);
    put(w, "container", container);
    put(w, "alg", alg);
    put(w, "holder", holder);
    // DER and PNG bytes are not valid UTF-8 text, so the binary fields travel as Base64.
    put(w, "signCert", base64::encode(signCertDer));
    put(w, "encCert", base64::encode(encCertDer));
    put(w, "envelope", base64::encode(envelopeDer));
    put(w, "stamp", base64::encode(stampPng));
    w.Key("details");
    w.StartObject();
    for (const auto& [name, value] : details) put(w, name.c_str(), value);
    w.EndObject();
    w.EndObject();
    return std::string(buf.GetString(), buf.GetSize());
}

Order Order::fromJson(const std::string& text) {
    rapidjson::Document doc;
    doc.Parse(text.data(), text.size());
    // The parse error is tested first, since a failed parse leaves no usable members. A text that
    // parses but is not an object, such as [], is refused inside num.
    if (doc.HasParseError() || num(doc, "format") != kFormat) throw Failure(text::kInternal);
    Order o;
    o.kind = kindNamed(str(doc, "kind"));
    o.tokenId = str(doc, "token");
    o.orderId = str(doc, "orderId");
    o.orderCertId = str(doc, "orderCertId");
    o.created = str(doc, "created");
    o.container = str(doc, "container");
    o.alg = str(doc, "alg");
    o.holder = str(doc, "holder");
    o.signCertDer = base64::decode(str(doc, "signCert"));
    o.encCertDer = base64::decode(str(doc, "encCert"));
    o.envelopeDer = base64::decode(str(doc, "envelope"));
    o.stampPng = base64::decode(str(doc, "stamp"));
    const Json& details = member(doc, "details");
    if (!details.IsObject()) throw Failure(text::kInternal);
    for (const auto& m : details.GetObject())
        o.details.emplace_back(m.name.GetString(), str(details, m.name.GetString()));
    return o;
}

OrderStore::OrderStore(std::string dir) : dir_(std::move(dir)) {}

std::string OrderStore::path(OrderKind kind, const std::string& tokenId, const std::string& orderId,
                             const std::string& orderCertId) const {
    return dir_ + "/" + sha256Hex(keyText(kind, tokenId, orderId, orderCertId)) + kSuffix;
}

void OrderStore::save(const Order& order) const {
    // The folder may not exist before the first order, and the temporary file of writeAtomic is
    // created inside it.
    files::makeDirs(dir_);
    files::writeAtomic(path(order.kind, order.tokenId, order.orderId, order.orderCertId), order.toJson());
}

void OrderStore::erase(const Order& order) const {
    files::removeDurably(path(order.kind, order.tokenId, order.orderId, order.orderCertId));
}

// No file gives nullopt, but a file that is there and cannot be parsed throws, unlike in all,
// which passes over it.
std::optional<Order> OrderStore::find(OrderKind kind, const std::string& tokenId, const std::string& orderId,
                                      const std::string& orderCertId) const {
    const auto text = files::read(path(kind, tokenId, orderId, orderCertId));
    if (!text) return std::nullopt;
    Order o = Order::fromJson(*text);
    // The file's own word decides, not its name alone.
    if (!isOrderOf(o, kind, tokenId) || o.orderId != orderId || o.orderCertId != orderCertId) return std::nullopt;
    return o;
}

std::optional<Order> OrderStore::latest(OrderKind kind, const std::string& tokenId) const {
    std::optional<Order> newest;
    // all returns the oldest first, so each match replaces the one before and the last one left is
    // the newest.
    for (Order& o : all())
        if (isOrderOf(o, kind, tokenId)) newest = std::move(o);
    return newest;
}

std::vector<Order> OrderStore::all() const {
    std::vector<Order> orders;
    for (const std::string& name : files::entries(dir_)) {
        // sizeof counts the closing NUL, so it is 7 here and the suffix itself is 6 characters. A
        // name made by path has 64 + 6 = 70 and passes. The length test comes before the
        // subtraction in compare, which would wrap around for a name shorter than the suffix.
        if (name[0] == '.' || name.size() <= sizeof kSuffix ||
            name.compare(name.size() - (sizeof kSuffix - 1), std::string::npos, kSuffix) != 0)
            continue;
        const auto text = files::read(dir_ + "/" + name);
        if (!text) continue;
        try {
            orders.push_back(Order::fromJson(*text));
        } catch (const Failure&) {
            // A damaged order is nobody's latest.
        }
    }
    // Stamps are compared as text. Orders with equal stamps keep the sequence in which the folder
    // listed them.
    std::stable_sort(orders.begin(), orders.end(),
                     [](const Order& a, const Order& b) { return a.created < b.created; });
    return orders;
}

}  // namespace pellix
