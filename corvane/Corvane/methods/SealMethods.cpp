// The seal images kept on the token: written, read, listed and deleted
// through the key-access library, whose texts and numbers pass unchanged.
#include <optional>
#include <string>
#include <vector>

#include "DoriStamp.h"
#include "HandlerFrame.h"
#include "Pellix.h"
#include "WebSocketHandler.h"
#include "utils.h"

using namespace handler_frame;

namespace {

// Fixed answers for reading and deleting by name; these methods do not pass on the library's last
// error text.
const char* const kFailed = "Failed";
const char* const kDeleteFailed = "Delete Seal Failed";

// One seal as the library reports it; every field starts empty or 0, so
// what the library leaves untouched is reported so.
struct SealFields {
    std::string name;
    int type = 0;
    std::string sealInfo;
    std::string stampImage;
    int width = 0;
    int height = 0;
    std::string expiredTime;
};

bool ReadSeal(const std::string& name, SealFields& seal) {
    // Clears whatever an earlier read left in `seal`, so that fields the library does not fill
    // cannot show values of another seal.
    seal = SealFields{};
    seal.name = name;
    return ZKDGetSealInfoByName(seal.name, seal.type, seal.sealInfo, seal.stampImage, seal.width, seal.height,
                                seal.expiredTime);
}

// The seven keys of a seal object.
void PutSealObject(jsonrpc::ValueMap& into, const SealFields& seal) {
    // The name is the one text converted here. The library's encoding differs from the reply's
    // UTF-8, and GetSealInfoByName converts the other way on the way in. The remaining texts go
    // out as the library gave them.
    into["sealName"] = String_To_UTF8(seal.name);
    // The key is "doriType", but the value is the type reported for this seal, not the token type
    // that getDoriType answers.
    into["doriType"] = seal.type;
    into["SealInfo"] = seal.sealInfo;
    into["stampImage"] = seal.stampImage;
    into["width"] = seal.width;
    into["height"] = seal.height;
    into["expiredTime"] = seal.expiredTime;
}

}  // namespace

jsonrpc::ValueMap WebSocketHandler::ImportSeal(const jsonrpc::ValueMap& params) {
    jsonrpc::ValueMap result = NewResult("importSeal");
    const std::string data = RequiredString(params, "data");
    // The caller gives no name here, so each import goes to the library under the same "seal.dat";
    // importSealWithName passes the caller's own name. The data comes first in both calls.
    PutLibraryOutcome(result, ZKDImportSeal(data, "seal.dat"));
    return result;
}

jsonrpc::ValueMap WebSocketHandler::ImportSealWithName(const jsonrpc::ValueMap& params) {
    jsonrpc::ValueMap result = NewResult("importSealWithName");
    const std::string fileName = RequiredString(params, "fileName");
    const std::string data = RequiredString(params, "data");
    PutLibraryOutcome(result, ZKDImportSeal(data, fileName));
    return result;
}

jsonrpc::ValueMap WebSocketHandler::GetDoriStampImg() {
    jsonrpc::ValueMap result = NewResult("getDoriStampImg");
    const std::optional<DoriStamp> stamp = ReadDoriStamp();
    // An empty optional means the stamp could not be read. The error text is fetched at once,
    // before another library call could replace it.
    if (!stamp) {
        PutLibraryFailure(result);
        return result;
    }
    result["stampImage"] = stamp->image;
    result["width"] = stamp->width;
    result["height"] = stamp->height;
    result["sealName"] = String_To_UTF8(stamp->name);
    result["sealId"] = "";
    // Present only for a structured stamp. Callers must test for the key and not expect an empty
    // text in its place.
    if (stamp->IsStructured()) result["base64SealInfo"] = stamp->sealInfo;
    PutSuccess(result);
    return result;
}

jsonrpc::ValueMap WebSocketHandler::GetGMSeal() {
    jsonrpc::ValueMap result = NewResult("getGMSeal");
    std::string data;
    const bool ok = ZKDGetGMSeal(data);
    PutLibraryOutcome(result, ok, "gmSealData", data);
    return result;
}

jsonrpc::ValueMap WebSocketHandler::GetDOriSealNameList() {
    jsonrpc::ValueMap result = NewResult("getDOriSealNameList");
    result["nameList"] = ZKDGetDOriSealNameList();
    PutSuccess(result);
    return result;
}

jsonrpc::ValueMap WebSocketHandler::GetSealInfoByName(const jsonrpc::ValueMap& params) {
    jsonrpc::ValueMap result = NewResult("getSealInfoByName");
    const std::string name = UTF8_To_string(RequiredString(params, "sealName"));
    SealFields seal;
    // Tested before any field is copied, so a failure reply has no seal keys, only the code and
    // the fixed text.
    if (!ReadSeal(name, seal)) {
        PutAnswer(result, 1, kFailed);
        return result;
    }
    PutSealObject(result, seal);
    PutSuccess(result);
    return result;
}

jsonrpc::ValueMap WebSocketHandler::GetAllDoriStamp() {
    jsonrpc::ValueMap result = NewResult("getAllDoriStamp");
    std::vector<jsonrpc::Value> seals;
    // The names are used as the library lists them, with no conversion before ReadSeal;
    // PutSealObject converts them for the reply.
    for (const std::string& name : ZKDGetDOriSealNameList()) {
        SealFields seal;
        // One unreadable seal fails the whole list; the rest is not read.
        if (!ReadSeal(name, seal)) {
            // Seals gathered so far are dropped: if the second of three cannot be read, the reply
            // has code 1 and no "SealInfoArray", not even with the first one.
            PutAnswer(result, 1, kFailed);
            return result;
        }
        jsonrpc::ValueMap object;
        PutSealObject(object, seal);
        // Moving avoids a copy of the image texts. `object` is created anew on each pass, so the
        // emptied map is not used again.
        seals.emplace_back(std::move(object));
    }
    // Set only after the loop has read every seal. A token without seals gives an empty array and
    // success, not a failure.
    result["SealInfoArray"] = std::move(seals);
    PutSuccess(result);
    return result;
}

jsonrpc::ValueMap WebSocketHandler::DeleteSealBySealName(const jsonrpc::ValueMap& params) {
    jsonrpc::ValueMap result = NewResult("deleteSealBySealName");
    const std::string sealName = RequiredString(params, "sealName");
    if (ZKDDeleteSealBySealName(sealName))
        PutSuccess(result);
    else
        PutAnswer(result, 1, kDeleteFailed);
    return result;
}

jsonrpc::ValueMap WebSocketHandler::ClearSeal() {
    jsonrpc::ValueMap result = NewResult("clearSeal");
    // Takes no name and no parameters: one library call covers the images, and its failure is
    // answered with the library's text, unlike a failed delete by name.
    PutLibraryOutcome(result, ZKDDeleteAllImg());
    return result;
}
