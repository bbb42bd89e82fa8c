// The token's seals.
#include <regex>

#include "Pellix.h"

#include "api/Session.h"
#include "crypto/Base64.h"

using namespace pellix;

namespace {

// Upper bound for each side of a size read from a seal's name.
constexpr int kMaxMillimetres = 1000;

// A seal whose stored image is no longer an image is reported, never
// handed out.
const Seal& readable(const Seal& seal) {
    // Callers pass the seal through here before they set their outputs, so a damaged image leaves
    // the caller's variables unchanged.
    if (!Seal::isImage(seal.image)) throw Failure(text::kInternal);
    return seal;
}

// "W_H" names give the seal's size in millimetres; other names 40 x 40.
void sizeFromName(Seal& seal) {
    // Built once, on the first call. At most four digits a side keeps std::stoi within range.
    static const std::regex pattern("^([0-9]{1,4})_([0-9]{1,4})$");
    std::smatch m;
    if (!std::regex_match(seal.name, m, pattern)) return;
    const int width = std::stoi(m[1].str());
    const int height = std::stoi(m[2].str());
    // "40_30" gives width 40 and height 30; "0_30" and "1001_5" match the pattern but fall outside
    // 1 to 1000, so the seal keeps its default size.
    if (width < 1 || width > kMaxMillimetres || height < 1 || height > kMaxMillimetres) return;
    seal.width = width;
    seal.height = height;
}

}  // namespace

// The current stamp is the token's first seal; kind 1 marks a structured
// seal, whose information travels with it.
bool ZKDGetDoriStampImg(int& width, int& height, std::string& name, std::string& image, int& kind,
                        std::string& sealInfo) {
    return guardedBool([&] {
        // Reading seals needs a selected token but no verified PIN; importing and deleting go
        // through openVerified.
        const Session s = openSelected();
        if (s.token.seals.empty()) throw Failure(text::kNoFile);
        const Seal& seal = readable(s.token.seals.front());
        width = seal.width;
        height = seal.height;
        name = seal.name;
        image = base64::encode(seal.image);
        // Every type other than 0 is reported as 1 here, while ZKDGetSealInfoByName hands out the
        // stored type itself.
        kind = seal.type == 0 ? 0 : 1;
        sealInfo = seal.type == 0 ? std::string() : seal.sealInfo;
    });
}

bool ZKDImportSeal(std::string data, std::string fileName) {
    return guardedBool([&] {
        const Session s = openVerified();
        Seal seal;
        seal.name = fileName;
        seal.image = base64::decode(data);
        // Name and image are both checked before the token is changed, so a refused seal is never
        // stored.
        if (!Seal::validName(seal.name) || !Seal::isImage(seal.image)) throw Failure(text::kBadParam);
        sizeFromName(seal);
        modifyToken(s.store, s.token.id, [&](Token& t) { t.putSeal(seal); });
    });
}

bool ZKDGetGMSeal(std::string& data) {
    return guardedBool([&] {
        const Session s = openSelected();
        for (const Seal& seal : s.token.seals) {
            if (seal.type != 0) {
                // The first structured seal decides: when its image is unreadable the call fails
                // and does not try a later one, although the image itself is not returned.
                data = readable(seal).sealInfo;
                return;
            }
        }
        throw Failure(text::kNoFile);
    });
}

// An empty list can mean a token without seals or a failed call.
std::vector<std::string> ZKDGetDOriSealNameList() {
    return guarded(std::vector<std::string>(), [] {
        std::vector<std::string> names;
        for (const Seal& seal : openSelected().token.seals) names.push_back(seal.name);
        return names;
    });
}

bool ZKDGetSealInfoByName(std::string& name, int& type, std::string& sealInfo, std::string& stampImage, int& width,
                          int& height, std::string& expiredTime) {
    return guardedBool([&] {
        const Session s = openSelected();
        // The name is both the search key and an output. The found seal belongs to the session's
        // token, so overwriting the caller's string does not disturb it.
        const Seal* found = s.token.findSeal(name);
        if (found == nullptr) throw Failure(text::kNoFile);
        const Seal& seal = readable(*found);
        name = seal.name;
        type = seal.type;
        sealInfo = seal.sealInfo;
        stampImage = base64::encode(seal.image);
        width = seal.width;
        height = seal.height;
        expiredTime = seal.expiredTime;
    });
}

bool ZKDDeleteSealBySealName(std::string sealName) {
    return guardedBool([&] {
        const Session s = openVerified();
        modifyToken(s.store, s.token.id, [&](Token& t) {
            // Looked up in the token being changed, not in the session's earlier copy, which may
            // be out of date. Throwing abandons the change, so an unknown name leaves the token as
            // it was.
            if (!t.eraseSeal(sealName)) throw Failure(text::kNoFile);
        });
    });
}

bool ZKDDeleteAllImg() {
    return guardedBool([] {
        const Session s = openVerified();
        // Nothing to delete counts as success and spares a write of the token.
        if (s.token.seals.empty()) return;
        modifyToken(s.store, s.token.id, [](Token& t) { t.seals.clear(); });
    });
}
