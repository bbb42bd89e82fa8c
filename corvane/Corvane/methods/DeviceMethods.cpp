/*
 * Answers questions about the token and the service, such as version, ids, type, lock state and
 * free space, and changes a few settings, among them the selected token and the service URL. A
 * method typically starts a result map, asks the key-access library and puts a code and message
 * beside the values it got. The URL is kept in two places, the HTTP client's static address and
 * the library, and both are set together.
 */
#include "WebSocketHandler.h"

#include <string>
#include <vector>

#include "CResult.h"
#include "GatewayUrl.h"
#include "HandlerFrame.h"
#include "HttpClient.h"
#include "Pellix.h"
#include "Settings.h"
#include "TokenSelection.h"
#include "jsonrpc/Fault.h"
#include "utils.h"

using namespace handler_frame;

jsonrpc::ValueMap WebSocketHandler::GetVersion() {
    jsonrpc::ValueMap result = NewResult("getVersion");
    PutSuccess(result);
    std::string version;
    ZKDGetFileVersion("Corvane.exe", version);
    result["version"] = version;
    return result;
}

jsonrpc::ValueMap WebSocketHandler::UpdateDoriInfo() {
    jsonrpc::ValueMap result = NewResult("updateDoriInfo");
    PutSuccess(result);
    ZKDUpdateDoriInfo();
    return result;
}

jsonrpc::ValueMap WebSocketHandler::GetDeviceId() {
    jsonrpc::ValueMap result = NewResult("getDeviceId");
    PutTableSuccess(result);
    result["deviceId"] = jsonrpc::Value(ZKDGetDeviceIds());
    return result;
}

jsonrpc::ValueMap WebSocketHandler::GetCurrentDeviceId() {
    jsonrpc::ValueMap result = NewResult("getCurrentDeviceId");
    std::string id;
    ZKDGetCurrentDeviceId(id);
    PutSuccess(result);
    result["currentDevId"] = id;
    return result;
}

jsonrpc::ValueMap WebSocketHandler::MatchDeviceId(const jsonrpc::ValueMap& params) {
    jsonrpc::ValueMap result = NewResult("matchDeviceId");
    std::string deviceId = RequiredString(params, "deviceId");
    // This must be a named local: it lives until the method returns and so spans both the change
    // of token and the reading of the error text. An unnamed temporary would be gone before the
    // change starts.
    const auto held = HoldTokenSelection();
    PutLibraryOutcome(result, ZKDChangeCurrentDeviceId(deviceId));
    return result;
}

jsonrpc::ValueMap WebSocketHandler::IsNeedVerifyPin() {
    jsonrpc::ValueMap result = NewResult("isNeedVerifyPin");
    std::string type;
    // The type starts empty, and an empty text differs from "3". If the library leaves it unfilled
    // the answer is therefore true: "3" gives false, "1" or "" gives true.
    ZKDGetDoriType(type);
    // Type "3" tokens carry no PIN.
    result["isNeedVerifyPin"] = type != "3";
    PutSuccess(result);
    return result;
}

jsonrpc::ValueMap WebSocketHandler::IsDoriLocked() {
    jsonrpc::ValueMap result = NewResult("isDoriLocked");
    result["IsDoriLocked"] = ZKDIsDoriLocked();
    PutSuccess(result);
    return result;
}

jsonrpc::ValueMap WebSocketHandler::GetDoriType() {
    jsonrpc::ValueMap result = NewResult("getDoriType");
    std::string type;
    if (ZKDGetDoriType(type)) {
        result["doriType"] = type;
        PutSuccess(result);
    } else {
        // The failure reply carries no "doriType" at all, so callers must look at the code before
        // they read the type.
        PutLibraryFailure(result);
    }
    return result;
}

jsonrpc::ValueMap WebSocketHandler::ClearDori() {
    jsonrpc::ValueMap result = NewResult("clearDori");
    PutLibraryOutcome(result, ZKDClearDori());
    return result;
}

jsonrpc::ValueMap WebSocketHandler::GetDoriCnt() {
    jsonrpc::ValueMap result = NewResult("getDoriCnt");
    PutTableSuccess(result);
    // The library hands over the container names as one text with ";" between them; the split lets
    // the reply carry them as an array.
    result["DoriCnt"] = jsonrpc::Value(SplitString(ZKDGetContainers(), ";"));
    return result;
}

jsonrpc::ValueMap WebSocketHandler::SetURL(const jsonrpc::ValueMap& params) {
    jsonrpc::ValueMap result = NewResult("setURL");
    const std::string& url = RequiredString(params, "URL");
    // The suffix chooses who approves an unblock: only the gateway's own
    // host may come out of it. The empty suffix is kept, as ever, and names
    // no host: no unblock is approved until another one is set.
    if (!url.empty() && GatewayCheckUnlockUrl(Settings::current().gatewayHostPrefix, url).empty())
        throw jsonrpc::InvalidParametersFault();
    // Reached only after the check above, so a refused URL leaves the client and the library with
    // the old one. The refusal is thrown as a fault, and no result map is returned for it.
    CHttpClient::m_url = url;
    ZKDSetURL(url);
    PutSuccess(result);
    return result;
}

jsonrpc::ValueMap WebSocketHandler::ResetPinStatus() {
    jsonrpc::ValueMap result = NewResult("resetPinStatus");
    ZKDClearSecureState();
    PutSuccess(result);
    return result;
}

jsonrpc::ValueMap WebSocketHandler::GetDoriFreeSpace() {
    jsonrpc::ValueMap result = NewResult("getDoriFreeSpace");
    PutSuccess(result);
    result["freeSpace"] = ZKDGetDoriFreeSpace();
    return result;
}

jsonrpc::ValueMap WebSocketHandler::GetMacAddress() {
    jsonrpc::ValueMap result = NewResult("getMacAddress");
    std::string mac;
    if (GetMacByGetAdaptersAddresses(mac)) {
        result["MacAddress"] = mac;
        PutSuccess(result);
    } else {
        // The text is fixed and not the library's last error. "MacAddress" is then missing from
        // the reply.
        PutAnswer(result, 1, "getMacAddress Failed");
    }
    return result;
}

jsonrpc::ValueMap WebSocketHandler::GetDoriServerVersion() {
    jsonrpc::ValueMap result = NewResult("getDoriServerVersion");
    result["DoriServerVersion"] = "";
    PutSuccess(result);
    return result;
}
