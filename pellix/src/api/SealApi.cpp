// The token's seals.
#include "Pellix.h"

#include "api/Session.h"
#include "crypto/Base64.h"

using namespace pellix;

// The current stamp is the token's first seal; kind 1 marks a structured
// seal, whose information travels with it.
bool ZKDGetDoriStampImg(int& width, int& height, std::string& name, std::string& image, int& kind,
                        std::string& sealInfo) {
    return guardedBool([&] {
        const Session s = openSelected();
        if (s.token.seals.empty()) throw Failure(text::kNoFile);
        const Seal& seal = s.token.seals.front();
        width = seal.width;
        height = seal.height;
        name = seal.name;
        image = base64::encode(seal.image);
        kind = seal.type == 0 ? 0 : 1;
        sealInfo = seal.type == 0 ? std::string() : seal.sealInfo;
    });
}
