/*
 * Keeps a token's containers, seals and PIN records in memory and converts the whole to and from
 * one JSON text. The helpers at the top come in pairs, a writer and a reader for each nested
 * object, and toJson and fromJson call them in step, so a member added to one side needs its match
 * on the other. Nothing here touches the disk: a change made by putSeal or through findContainer
 * lasts only once a caller has saved the result of toJson. The lookups are linear and return the
 * first match.
 */
#include "store/Token.h"

#include <algorithm>

#include "common/Failure.h"
#include "common/Texts.h"
#include "crypto/Base64.h"
#include "store/JsonFields.h"

namespace pellix {

namespace {

using namespace json;

// fromJson refuses any other number, so raising it makes every token file already written
// unreadable unless the reader learns both.
constexpr int kFormat = 1;

void putSlot(Writer& w, const char* key, const KeySlot& slot) {
    w.Key(key);
    w.StartObject();
    put(w, "key", slot.keyPem);
    // The key is PEM and already text, while the certificate is binary DER and needs Base64.
    put(w, "cert", base64::encode(slot.certDer));
    w.EndObject();
}

KeySlot slotOf(const Json& obj, const char* key) {
    const Json& v = member(obj, key);
    // Both members are required even when the slot holds nothing; an empty slot is stored as a
    // full object, not left out.
    return KeySlot{str(v, "key"), base64::decode(str(v, "cert"))};
}

void writeContainer(Writer& w, const Container& c) {
    w.StartObject();
    put(w, "name", c.name);
    putSlot(w, "sign", c.sign);
    putSlot(w, "enc", c.enc);
    // Written only for a renewal, so readContainer has to treat its absence as empty instead of
    // reading it through str, which would throw.
    if (!c.renews.empty()) put(w, "renews", c.renews);
    w.EndObject();
}

Container readContainer(const Json& v) {
    Container c{str(v, "name"), slotOf(v, "sign"), slotOf(v, "enc"), {}};
    if (v.HasMember("renews")) c.renews = str(v, "renews");
    return c;
}

void writeSeal(Writer& w, const Seal& s) {
    w.StartObject();
    put(w, "name", s.name);
    putInt(w, "type", s.type);
    put(w, "sealInfo", s.sealInfo);
    put(w, "image", base64::encode(s.image));
    putInt(w, "width", s.width);
    putInt(w, "height", s.height);
    put(w, "expiredTime", s.expiredTime);
    w.EndObject();
}

Seal readSeal(const Json& v) {
    Seal s;
    s.name = str(v, "name");
    s.type = static_cast<int>(num(v, "type"));
    s.sealInfo = str(v, "sealInfo");
    s.image = base64::decode(str(v, "image"));
    s.width = static_cast<int>(num(v, "width"));
    s.height = static_cast<int>(num(v, "height"));
    s.expiredTime = str(v, "expiredTime");
    return s;
}

void putPin(Writer& w, const char* key, const PinRecord& pin) {
    w.Key(key);
    w.StartObject();
    put(w, "salt", base64::encode(pin.salt));
    put(w, "hash", base64::encode(pin.hash));
    // Stored with the hash because pin::matches needs the same count to derive it again.
    putInt(w, "iterations", pin.iterations);
    w.EndObject();
}

PinRecord pinOf(const Json& obj, const char* key) {
    const Json& v = member(obj, key);
    return PinRecord{base64::decode(str(v, "salt")), base64::decode(str(v, "hash")),
                     static_cast<int>(num(v, "iterations"))};
}

long slotBytes(const KeySlot& slot) { return static_cast<long>(slot.keyPem.size() + slot.certDer.size()); }

}  // namespace

// Counts keys, certificates, seal images and sealInfo by their size in memory. Names, PIN records
// and the growth from Base64 are left out, so the file is larger than this figure: an image of
// 3000 bytes counts as 3000 but takes 4000 characters in the JSON.
long Token::usedBytes() const {
    long used = 0;
    for (const Container& c : containers) used += slotBytes(c.sign) + slotBytes(c.enc);
    for (const Seal& s : seals) used += static_cast<long>(s.image.size() + s.sealInfo.size());
    return used;
}

// The pointer goes into the containers vector and is void once a container is added or removed.
// The same holds for currentContainer and, with seals, for findSeal.
Container* Token::findContainer(const std::string& name) {
    for (Container& c : containers)
        if (c.name == name) return &c;
    return nullptr;
}

const Container* Token::currentContainer() const {
    for (const Container& c : containers)
        if (c.name == current) return &c;
    // Null when current is empty or names a container that is gone, so callers must check.
    return nullptr;
}

// Compares the DER byte for byte and looks at the signing slots only; a certificate in an
// encryption slot is not found.
bool Token::holdsSigningCertificate(const std::string& certDer) const {
    return std::any_of(containers.begin(), containers.end(),
                       [&](const Container& c) { return c.sign.certDer == certDer; });
}

bool Seal::isImage(const std::string& bytes) {
    // The length is given so that the string is built from exactly 8 bytes, whatever they are.
    static const std::string png("\x89PNG\r\n\x1a\n", 8);
    static const std::string jpeg("\xFF\xD8\xFF", 3);
    // Looks at the leading bytes only and decodes nothing, so a damaged image with a good start
    // passes. Input shorter than a signature, even empty, compares unequal and gives false.
    return bytes.compare(0, png.size(), png) == 0 || bytes.compare(0, jpeg.size(), jpeg) == 0;
}

bool Seal::validName(const std::string& name) {
    // The limit is in bytes: with characters of 3 bytes in UTF-8, 42 fit (126) and 43 do not
    // (129).
    return !name.empty() && name.size() <= kMaxNameBytes && name.find('\0') == std::string::npos &&
           name.find('/') == std::string::npos && name != "." && name != "..";
}

const Seal* Token::findSeal(const std::string& name) const {
    for (const Seal& s : seals)
        if (s.name == name) return &s;
    return nullptr;
}

void Token::putSeal(const Seal& seal) {
    // Kept to undo the change, since the old seal is already gone when the room is measured.
    std::vector<Seal> before = seals;
    eraseSeal(seal.name);
    seals.push_back(seal);
    // Measured after the old seal has left, so replacing an image of 30000 bytes with one of 40000
    // needs only 10000 more. Filling the token exactly to its capacity is allowed.
    if (usedBytes() > capacity) {
        seals = std::move(before);
        throw Failure(text::kNoSpace);
    }
}

bool Token::eraseSeal(const std::string& name) {
    for (auto it = seals.begin(); it != seals.end(); ++it) {
        if (it->name == name) {
            // Erasing makes the iterator invalid, so the loop must end here; one removal is enough
            // because putSeal keeps names unique.
            seals.erase(it);
            return true;
        }
    }
    return false;
}

std::string Token::freeContainerName() const {
    // Gaps are filled first: with container1 and container3 present the result is container2. The
    // loop ends because the containers are finite, after at most one try more than there are. The
    // name is not reserved, so a second call before the container is added returns it again.
    for (int n = 1;; ++n) {
        const std::string name = "container" + std::to_string(n);
        if (std::none_of(containers.begin(), containers.end(), [&](const Container& c) { return c.name == name; }))
            return name;
    }
}

std::string Token::toJson() const {
    rapidjson::StringBuffer buf;
    Writer w(buf);
    w.StartObject();
    putInt(w, "format", kFormat);
    put(w, "id", id);
    put(w, "type", type);
    putPin(w, "pin", pin);
    putInt(w, "triesLeft", triesLeft);
    putInt(w, "maxTries", maxTries);
    // Without an administrator PIN the three members are left out together. On reading, adminPin
    // then keeps its 0 iterations, so hasAdminPin stays false after a round trip.
    if (hasAdminPin()) {
        putPin(w, "adminPin", adminPin);
        putInt(w, "adminTriesLeft", adminTriesLeft);
        putInt(w, "adminMaxTries", adminMaxTries);
    }
    putInt(w, "capacity", capacity);
    put(w, "current", current);
    w.Key("containers");
    w.StartArray();
    for (const Container& c : containers) writeContainer(w, c);
    w.EndArray();
    w.Key("seals");
    w.StartArray();
    for (const Seal& s : seals) writeSeal(w, s);
    w.EndArray();
    w.EndObject();
    return std::string(buf.GetString(), buf.GetSize());
}

Token Token::fromJson(const std::string& json) {
    rapidjson::Document doc;
    doc.Parse(json.data(), json.size());
    if (doc.HasParseError() || num(doc, "format") != kFormat) throw Failure(text::kInternal);
    Token t;
    t.id = str(doc, "id");
    t.type = str(doc, "type");
    t.pin = pinOf(doc, "pin");
    t.triesLeft = static_cast<int>(num(doc, "triesLeft"));
    t.maxTries = static_cast<int>(num(doc, "maxTries"));
    // Absent from the files of an older store.
    if (doc.HasMember("adminPin")) {
        // Once adminPin is there, both counters are required as well, and a file with only some of
        // the three is refused.
        t.adminPin = pinOf(doc, "adminPin");
        t.adminTriesLeft = static_cast<int>(num(doc, "adminTriesLeft"));
        t.adminMaxTries = static_cast<int>(num(doc, "adminMaxTries"));
    }
    t.capacity = static_cast<long>(num(doc, "capacity"));
    t.current = str(doc, "current");
    // Order is kept in both arrays, so the first match of a lookup is the same after reloading.
    // One bad entry throws and the whole token is refused, not just that entry.
    for (const Json& c : array(doc, "containers").GetArray()) t.containers.push_back(readContainer(c));
    for (const Json& s : array(doc, "seals").GetArray()) t.seals.push_back(readSeal(s));
    return t;
}

}  // namespace pellix
