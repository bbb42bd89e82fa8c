// Attaching a token that sits in a USB hub on the network: all the work is
// the local USB-sharing agent's. The console password is passed on, never
// logged.
#include <string>

#include "CResult.h"
#include "HandlerFrame.h"
#include "HttpClient.h"
#include "WebSocketHandler.h"

using namespace handler_frame;

namespace {

// The hub's web port and the port of its USB server are fixed.
const char* const kUsbWebPort = "80";
const char* const kUsbServerPort = "33000";

// What both methods read, in their order; every one is required, even those
// that are sent nowhere.
struct UsbPortRequest {
    std::string serverIp;
    std::string consolePassword;
    std::string port;
};

UsbPortRequest ReadUsbPortRequest(const jsonrpc::ValueMap& params) {
    UsbPortRequest request;
    request.serverIp = RequiredString(params, "lavo_server_ip");
    RequiredString(params, "lavo_console_account");
    request.consolePassword = RequiredString(params, "lavo_console_password");
    RequiredString(params, "usb_serial_code");
    request.port = RequiredString(params, "usb_port");
    return request;
}

void PutAgentOutcome(jsonrpc::ValueMap& result, const CResult& outcome) {
    if (outcome.ErrorCode() == 0)
        PutSuccess(result);
    else
        PutOutcome(result, outcome);
}

}  // namespace

jsonrpc::ValueMap WebSocketHandler::ConnectDoriByServer(const jsonrpc::ValueMap& params) {
    jsonrpc::ValueMap result = NewResult("connectDoriByServer");
    const UsbPortRequest request = ReadUsbPortRequest(params);
    PutAgentOutcome(result, CHttpClient::ConnectDori(request.serverIp, kUsbServerPort, request.consolePassword,
                                                     kUsbWebPort, request.port, "", "1"));
    return result;
}

jsonrpc::ValueMap WebSocketHandler::DisconnectDoriByServer(const jsonrpc::ValueMap& params) {
    jsonrpc::ValueMap result = NewResult("disconnectDoriByServer");
    const UsbPortRequest request = ReadUsbPortRequest(params);
    // Power off, then on again; the second only after the first took effect.
    const CResult off = CHttpClient::HotplugDori(request.serverIp, kUsbWebPort, request.port, "-1");
    if (off.ErrorCode() != 0) {
        PutOutcome(result, off);
        return result;
    }
    PutAgentOutcome(result, CHttpClient::HotplugDori(request.serverIp, kUsbWebPort, request.port, "1"));
    return result;
}
