#pragma once

#include <string>
#include <vector>

#include "store/Pin.h"

namespace pellix {

// A key pair slot: PKCS#8 PEM private key and DER certificate (either may
// be empty).
struct KeySlot {
    std::string keyPem;
    std::string certDer;
    bool empty() const { return keyPem.empty() && certDer.empty(); }
};

struct Container {
    std::string name;
    KeySlot sign;
    KeySlot enc;
    // A renewal key waiting for its certificate: the container it replaces.
    std::string renews = {};
};

struct Seal {
    std::string name;
    int type = 0;  // 0 image; non-zero: GB/T 38540 seal
    std::string sealInfo;
    std::string image;  // PNG or JPEG bytes
    int width = 40;     // millimetres
    int height = 40;
    std::string expiredTime;

    static constexpr size_t kMaxNameBytes = 128;
    // Seal images are PNG or JPEG files.
    static bool isImage(const std::string& bytes);
    // 1 to 128 bytes, no NUL or "/", not "." or "..".
    static bool validName(const std::string& name);
};

// One token as stored: a single file, so that every change is one rename.
struct Token {
    static constexpr int kDefaultTries = 6;
    static constexpr long kDefaultCapacity = 1024L * 1024L;

    std::string id;
    std::string type = "1";  // "3": no PIN needed
    PinRecord pin;
    int triesLeft = kDefaultTries;
    int maxTries = kDefaultTries;
    // The administrator PIN, which alone unblocks a locked PIN; tokens of an
    // older store have none until the tool gives them one.
    PinRecord adminPin;
    int adminTriesLeft = kDefaultTries;
    int adminMaxTries = kDefaultTries;
    long capacity = kDefaultCapacity;
    std::string current;  // current container
    std::vector<Container> containers;
    std::vector<Seal> seals;

    bool locked() const { return triesLeft <= 0; }
    bool hasAdminPin() const { return adminPin.iterations > 0; }
    bool adminLocked() const { return adminTriesLeft <= 0; }
    bool needsPin() const { return type != "3"; }
    long usedBytes() const;
    Container* findContainer(const std::string& name);
    const Container* currentContainer() const;
    bool holdsSigningCertificate(const std::string& certDer) const;
    // The first "containerN" name not taken.
    std::string freeContainerName() const;

    const Seal* findSeal(const std::string& name) const;
    // Stores the seal last, in place of one of the same name; "空间不足",
    // with the seals unchanged, when the token has no room for it.
    void putSeal(const Seal& seal);
    // False when no seal has that name.
    bool eraseSeal(const std::string& name);

    std::string toJson() const;
    static Token fromJson(const std::string& json);
};

}  // namespace pellix
