/*
 * Talks JSON over HTTP with a signing platform, an unlock gateway and a local USB agent, and
 * fetches the TLS endpoint's certificate. A platform call builds its body, then exchange() adds
 * the token, posts it and has MyHandler pick out the reply's fields, which reach the caller's
 * variables only on success. Signing goes in steps: a start call yields digest, key, keys and
 * index, and the sign call sends the last three back with the signature and overwrites them from
 * the reply. Agent and gateway replies are parsed into a document instead and judged by their
 * exact shape.
 */
#include "HttpClient.h"

#include <cstdlib>
#include <iostream>
#include <optional>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "ByteArray.h"
#include "DoriStamp.h"
#include "FileDownload.h"
#include "GatewayUrl.h"
#include "Pellix.h"
#include "ServiceLog.h"
#include "Settings.h"
#include "TlsCertificateCheck.h"
#include "http.h"
#include "utils.h"

// Read again on each IsAuthorized() call, so a replaced label counts from the next check on.
std::string CHttpClient::m_url = "com";

namespace {

constexpr char kSourceFile[] = "HttpClient.cpp";
constexpr char kJsonHeader[] = "Content-Type: application/json";
// Result code for an agent call that could not be sent and for each way GetTLSCert() can fail.
constexpr int kSendFailed = 36;
// Result code for an agent reply that is not JSON or lacks the expected members.
constexpr int kJsonFailed = 39;

// A certificate file holds a certificate or two, a few KiB each.
constexpr curl_off_t kMaxTlsCertificateBytes = 64 * 1024;

using Members = std::vector<std::pair<const char*, std::string>>;
using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// The line numbers in failure locations here (and in the agent calls and the
// certificate download below) are not this file's: they are fixed values
// that the error locations in the logs must carry.

// One signing-platform exchange: its name (for logs and locations), its
// transfer-failure code and the lines recorded with each failure.
struct PlatformExchange {
    const char* name;
    int transferCode;
    int transferLine;
    int platformLine;
    bool logsTraffic;  // its URL and reply go to the log
    bool tokenFirst;   // header order
};

// The transfer codes repeat: 43 stands in three of these entries and 44 in two. Only the name and
// line in the error location tell such failures apart.
constexpr PlatformExchange kRequestDigest{"RequestDigest", 43, 219, 227, true, true};
constexpr PlatformExchange kResponseSign{"ResponseSign", 44, 261, 269, true, false};
constexpr PlatformExchange kRequestDigestToIdentification{"RequestDigestToIdentification", 43, 302, 310, true, true};
constexpr PlatformExchange kResponseSignToIdentification{"ResponseSignToIdentification", 44, 343, 350, false, false};
constexpr PlatformExchange kResponseToFormVerify{"ResponseToFormVerify", 43, 386, 393, false, true};

// Value texts stop at their first NUL, as the peers have always seen them.
void writeMembers(JsonWriter& w, const Members& members) {
    for (const auto& [name, value] : members) {
        w.Key(name);
        w.String(value.c_str());
    }
}

std::string bufferText(const rapidjson::StringBuffer& buffer) {
    // The size is passed along so that the text is taken by its length and not searched for a
    // terminator.
    return std::string(buffer.GetString(), buffer.GetSize());
}

std::string objectBody(const Members& members) {
    rapidjson::StringBuffer buffer;
    JsonWriter w(buffer);
    w.StartObject();
    writeMembers(w, members);
    w.EndObject();
    return bufferText(buffer);
}

// "signBean" goes in unchanged, as the raw JSON text the caller was given.
std::string startBody(const std::string& signBean, const Members& members) {
    rapidjson::StringBuffer buffer;
    JsonWriter w(buffer);
    w.StartObject();
    w.Key("signBean");
    // RawValue neither escapes nor checks the text, so `signBean` must itself be one complete JSON
    // value, or the whole body is malformed. With {"a":1} and a certificate "QQ" the body becomes
    // {"signBean":{"a":1},"base64CertData":"QQ"}.
    w.RawValue(signBean.c_str(), signBean.size(), rapidjson::kObjectType);
    writeMembers(w, members);
    w.EndObject();
    return bufferText(buffer);
}

// An OFD start carries the stamp's seal information when the token's current
// stamp is a structured seal; without one the start goes on all the same.
void addSealInfo(Members& members) {
    const std::optional<DoriStamp> stamp = ReadDoriStamp();
    // No stamp, an unstructured one and one with empty seal information all leave `members` as it
    // was, so the start body then has no "base64SealInfo" at all rather than an empty one.
    if (!stamp || !stamp->IsStructured() || stamp->sealInfo.empty()) return;
    CORVANE_LOG_DEBUG("获取base64SealInfo成功，开始拼接");
    members.emplace_back("base64SealInfo", stamp->sealInfo);
}

std::string signatureBody(const std::string& signedData, const std::string& key, const std::string& keys, int index) {
    rapidjson::StringBuffer buffer;
    JsonWriter w(buffer);
    w.StartObject();
    writeMembers(w, {{"base64SignedData", signedData}, {"key", key}, {"keys", keys}});
    w.Key("index");
    // The index goes out as a JSON number, unlike the texts before it:
    // {"base64SignedData":"QQ","key":"k","keys":"s","index":2}.
    w.Int(index);
    w.EndObject();
    return bufferText(buffer);
}

CResult failure(int code, const char* function, int line) {
    CResult result;
    result = code;
    result.SetErrorLocation(kSourceFile, function, line);
    return result;
}

// For refusals that come with the peer's own text: the result gets that message where failure()
// would set one of the numeric codes.
CResult customizedFailure(const char* message, const char* function, int line) {
    CResult result;
    result.SetCustomizedMessage(message);
    result.SetErrorLocation(kSourceFile, function, line);
    return result;
}

// Posts `body` with its request token and reads the reply into `out`.
CResult exchange(const PlatformExchange& ex, const std::string& url, const std::string& body, MyHandler& out) {
    // The token is a hash over the exact bytes of the body, so `body` must be posted as it stands
    // here; building it anew or reformatting it after this line would make the two disagree.
    const std::string token = CHttpClient::MakeDoriToken(body);
    const std::vector<std::string> headers =
        ex.tokenFirst ? std::vector<std::string>{token, kJsonHeader} : std::vector<std::string>{kJsonHeader, token};
    if (ex.logsTraffic) CORVANE_LOG_DEBUG(ex.name << " url:" << url);
    CHttp http;
    std::string reply;
    // Zero means only that the transfer went through; whether the platform accepted the request is
    // decided below from the "code" in its reply.
    if (http.Posts(url, headers, body, reply, nullptr) != 0) return failure(ex.transferCode, ex.name, ex.transferLine);
    if (ex.logsTraffic) CORVANE_LOG_DEBUG(ex.name << " Response:" << LogExcerpt(reply));
    out = readPlatformReply(reply);
    // Only an unsigned 0 passes. An empty reply, or one whose code is the text "0" or a negative
    // number, leaves m_code at kNoCode and ends here too, with whatever message was read, possibly
    // none.
    if (out.m_code != 0) return customizedFailure(out.m_message.c_str(), ex.name, ex.platformLine);
    return CResult();
}

CResult requestFirstDigest(const PlatformExchange& ex, const std::string& url, const std::string& body,
                           std::string& digest, std::string& key, std::string& keys, int& index) {
    MyHandler reply;
    CResult result = exchange(ex, url, body, reply);
    // Returning here leaves the caller's digest, key, keys and index untouched.
    if (result != 0) return result;
    digest = reply.m_digest;
    key = reply.m_key;
    keys = reply.m_keys;
    index = static_cast<int>(reply.m_index);
    return result;
}

CResult sendSignature(const PlatformExchange& ex, const std::string& url, const std::string& signedData,
                      std::string& key, std::string& keys, std::string& digest, bool& flag, int& index) {
    MyHandler reply;
    // `key`, `keys` and `index` are read here to build the body and are overwritten below, so they
    // must still hold what the previous call returned.
    CResult result = exchange(ex, url, signatureBody(signedData, key, keys, index), reply);
    if (result != 0) return result;
    // A member the reply lacks is not kept from the previous step: it comes out as an empty text,
    // 0 or false.
    flag = reply.m_flag;
    digest = reply.m_digest;
    index = static_cast<int>(reply.m_index);
    keys = reply.m_keys;
    key = reply.m_key;
    return result;
}

bool gatewayApproves(const rapidjson::Document& doc) {
    // FindMember may only be called on an object, so an array or a bare value has to be turned
    // away first.
    if (!doc.IsObject()) return false;
    const auto code = doc.FindMember("code");
    const auto result = doc.FindMember("result");
    // Both members must be there with the right type: {"code":0,"result":true} approves, while a
    // code of "0" as text or a result of 1 does not.
    return code != doc.MemberEnd() && code->value.IsInt() && code->value.GetInt() == 0 && result != doc.MemberEnd() &&
           result->value.IsBool() && result->value.GetBool();
}

// One agent call: its name for error locations, the path added to the agent's address, and the
// lines recorded when the post fails, when the reply is not JSON, and when it is a refusal or has
// the wrong shape.
struct AgentCall {
    const char* name;
    const char* path;
    int transferLine;
    int parseLine;
    int refusalLine;
};

constexpr AgentCall kConnect{"ConnectDori", "/usbapi/sync/connect", 497, 505, 512};
constexpr AgentCall kHotplug{"HotplugDori", "/usbapi/usbpower", 544, 552, 559};

// Compares length and character, so "00", an empty text and the number 0 do not count.
bool isStringZero(const rapidjson::Value& v) {
    return v.IsString() && v.GetStringLength() == 1 && v.GetString()[0] == '0';
}

// Success only for the text "0" under "code"; otherwise the agent's
// "message". A reply of another shape has nothing to pass on and counts as
// unreadable.
CResult readAgentReply(const AgentCall& call, const std::string& reply) {
    rapidjson::Document doc;
    doc.Parse(reply.c_str());
    if (doc.HasParseError()) return failure(kJsonFailed, call.name, call.parseLine);
    if (!doc.IsObject()) return failure(kJsonFailed, call.name, call.refusalLine);
    const auto code = doc.FindMember("code");
    // {"code":"0"} succeeds whatever else it holds. {"code":"5","message":"busy"} falls through
    // and fails with "busy", and so does a reply with no code but a message.
    if (code != doc.MemberEnd() && isStringZero(code->value)) return CResult();
    const auto message = doc.FindMember("message");
    if (message == doc.MemberEnd() || !message->value.IsString())
        return failure(kJsonFailed, call.name, call.refusalLine);
    return customizedFailure(message->value.GetString(), call.name, call.refusalLine);
}

bool postToAgent(const AgentCall& call, const std::string& body, std::string& reply) {
    CHttp http;
    // The path begins with a slash, so the configured address is expected without one at its end.
    const std::string url = Settings::current().usbAgentUrl + call.path;
    // True says that the agent answered, not that it agreed; readAgentReply() judges the answer.
    return http.Posts(url, {kJsonHeader}, body, reply, nullptr) == 0;
}

// A file made beside its final place and moved there only when complete;
// removed otherwise.
class PendingFile {
public:
    explicit PendingFile(const std::string& pattern) {
        // mkstemp writes the chosen name over the six X's that end the pattern, so it needs a
        // writable, NUL-terminated copy.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        const int fd = ::mkstemp(name.data());
        if (fd < 0) return;
        // Recorded as soon as the file exists, so that the destructor removes it even when fdopen
        // fails below.
        m_path = name.data();
        m_file.reset(::fdopen(fd, "wb"));
        // After a successful fdopen the stream owns the descriptor; it is closed by hand only when
        // there is no stream to do so.
        if (!m_file) ::close(fd);
    }
    ~PendingFile() {
        // The path is empty when no file was made or when moveTo() has put it in place; in the
        // second case the name is no longer this object's to delete.
        if (!m_path.empty()) ::unlink(m_path.c_str());
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Tells whether the stream is held here, so it has to be asked before take() gives the stream
    // away.
    explicit operator bool() const { return m_file != nullptr; }
    const std::string& path() const { return m_path; }
    // Hands over the stream only. The name stays, and with it the duty to delete the file unless
    // moveTo() succeeds.
    FilePtr take() { return std::move(m_file); }
    bool moveTo(const std::string& target) {
        // rename replaces an existing target in one step, so a reader finds either the old file or
        // the new one. On failure the path is kept and the destructor cleans up.
        if (::rename(m_path.c_str(), target.c_str()) != 0) return false;
        m_path.clear();
        return true;
    }

private:
    std::string m_path;
    FilePtr m_file;
};

// Unlike failure(), it records no error location.
CResult sendFailed() {
    CResult result;
    result = kSendFailed;
    return result;
}

}  // namespace

bool MyHandler::Bool(bool b) {
    m_flag = b;
    return true;
}

bool MyHandler::Uint(unsigned u) {
    // RapidJSON calls this for non-negative integers that fit 32 bits. Negative and larger numbers
    // go to Int, Int64 or Uint64, which ignore them, so the fields keep their earlier values.
    if (m_currentKey == "code") m_code = u;
    if (m_currentKey == "index") m_index = u;
    return true;
}

bool MyHandler::String(const char* str, rapidjson::SizeType, bool) {
    // The texts are copied, because the parser's buffer is not promised to outlive the callback.
    if (m_currentKey == "message") m_message = str;
    if (m_currentKey == "digest") m_digest = str;
    if (m_currentKey == "key") m_key = str;
    if (m_currentKey == "keys") m_keys = str;
    return true;
}

bool MyHandler::Key(const char* str, rapidjson::SizeType, bool) {
    // The key stays current until the next one is read, at whatever depth, so values inside an
    // array count as values of the key before it.
    m_currentKey = str;
    return true;
}

MyHandler readPlatformReply(const std::string& reply) {
    MyHandler handler;
    rapidjson::Reader reader;
    rapidjson::StringStream stream(reply.c_str());
    // An empty reply sets no field, so the handler goes back with kNoCode and exchange() treats it
    // as a refusal.
    reader.Parse(stream, handler);
    return handler;
}

std::string CHttpClient::MakeDoriToken(const std::string& body) {
    // The salt is appended to the text of the first hash, and the second hash runs over that
    // joined text. The result is a complete header line, ready for the list that exchange()
    // builds.
    const std::string salted =
        md5(ByteArray(body.data(), static_cast<int>(body.size()))) + Settings::current().tokenSalt;
    return "UKEYTOKEN:" + sha1(ByteArray(salted.data(), static_cast<int>(salted.size())));
}

CResult CHttpClient::RequestDigest(std::string signBean, std::string doriNo, std::string base64CertData,
                                   const std::string& service, std::string& digest, std::string& key, std::string& keys,
                                   int& index, DocumentType type) {
    Members members{{"doriNo", doriNo}, {"base64CertData", base64CertData}};
    // Only a plain OFD start asks for the seal; DOCUMENT_PDF_AND_OFD goes without it. The member
    // has to be added before startBody() writes the list.
    if (type == DOCUMENT_OFD) addSealInfo(members);
    const std::string body = startBody(signBean, members);
    // The path follows the token's current certificate, not `base64CertData`, so the two must
    // belong together: an SM2 certificate is paired with an SM3 digest.
    const char* path = ZKDCurrentCertIsSM2() ? "/contract/ukeysign/sm3/start" : "/contract/ukeysign/start";
    return requestFirstDigest(kRequestDigest, service + path, body, digest, key, keys, index);
}

CResult CHttpClient::ResponseSign(const std::string& base64SignedData, std::string& key, std::string& keys,
                                  const std::string& service, std::string& digest, bool& flag, int& index) {
    return sendSignature(kResponseSign, service + "/contract/ukeysign/sign", base64SignedData, key, keys, digest, flag,
                         index);
}

// The identification start does not carry the token number.
CResult CHttpClient::RequestDigestToIdentification(std::string signBean, std::string, std::string base64CertData,
                                                   const std::string& service, std::string& digest, std::string& key,
                                                   std::string& keys, int& index) {
    const std::string body = startBody(signBean, {{"base64CertData", base64CertData}});
    return requestFirstDigest(kRequestDigestToIdentification, service + "/corp/ukeysign/start", body, digest, key, keys,
                              index);
}

CResult CHttpClient::ResponseSignToIdentification(const std::string& base64SignedData, std::string& key,
                                                  std::string& keys, const std::string& service, std::string& digest,
                                                  bool& flag, int& index) {
    return sendSignature(kResponseSignToIdentification, service + "/corp/ukeysign/sign", base64SignedData, key, keys,
                         digest, flag, index);
}

CResult CHttpClient::ResponseToFormVerify(const std::string& data, const std::string& sealId, const std::string& doriNo,
                                          const std::string& service, const std::string& userId) {
    const std::string body = objectBody({{"sealId", sealId}, {"data", data}, {"doriNo", doriNo}, {"userId", userId}});
    // Nothing of this reply is handed on; it is needed only for the code and message that
    // exchange() checks.
    MyHandler reply;
    return exchange(kResponseToFormVerify, service + "/binary/signbyukey", body, reply);
}

bool CHttpClient::IsAuthorized(const std::string& doriNo, const std::string& value) {
    const std::string url = GatewayCheckUnlockUrl(Settings::current().gatewayHostPrefix, m_url);
    // With no usable address the answer is a refusal and nothing is sent. A failed transfer and an
    // unreadable reply are refused as well, so true needs an explicit approval.
    if (url.empty()) return false;
    CHttp http;
    std::string reply;
    if (http.Posts(url, {kJsonHeader}, objectBody({{"doriNo", doriNo}, {"value", value}}), reply, nullptr) != 0)
        return false;
    CORVANE_LOG_DEBUG("IsAuthorized Response:" << LogExcerpt(reply));
    rapidjson::Document doc;
    doc.Parse(reply.c_str());
    if (doc.HasParseError()) {
        VLogger::GetInstance()->Debug("==============CHttpClient::IsAuthorized parseerror");
        return false;
    }
    return gatewayApproves(doc);
}

// The body holds two passwords: nothing of the request is logged.
CResult CHttpClient::ConnectDori(const std::string& usbserver_ip, const std::string& usbserver_port,
                                 const std::string& usb_server_password, const std::string& usbweb_port,
                                 const std::string& usb_port_number, const std::string& usb_port_password,
                                 const std::string& usb_port_connected) {
    const std::string body = objectBody({{"usbserver_ip", usbserver_ip},
                                         {"usbserver_port", usbserver_port},
                                         {"usb_server_password", usb_server_password},
                                         {"usbweb_port", usbweb_port},
                                         {"usb_port_number", usb_port_number},
                                         {"usb_port_password", usb_port_password},
                                         {"usb_port_connected", usb_port_connected}});
    std::string reply;
    if (!postToAgent(kConnect, body, reply)) return failure(kSendFailed, kConnect.name, kConnect.transferLine);
    ZKDWriteLog("ConnectDori response:" + LogExcerpt(reply));
    return readAgentReply(kConnect, reply);
}

CResult CHttpClient::HotplugDori(const std::string& usbserver_ip, const std::string& usbweb_port,
                                 const std::string& usb_port_number, const std::string& power) {
    const std::string body = objectBody({{"usbserver_ip", usbserver_ip},
                                         {"usbweb_port", usbweb_port},
                                         {"usb_port_number", usb_port_number},
                                         {"power", power}});
    ZKDWriteLog("HotplugDori parameter : " + body);
    std::string reply;
    if (!postToAgent(kHotplug, body, reply)) return failure(kSendFailed, kHotplug.name, kHotplug.transferLine);
    return readAgentReply(kHotplug, reply);
}

CResult CHttpClient::GetTLSCert() {
    const Settings& settings = Settings::current();
    const std::string url = "https://" + settings.downloadServer + "/Dori/" + settings.tlsDomain + ".crt";
    const std::string folder = getCurrentDir() + "TLSCertificates";
    // mkdir creates one level only, so the directory from getCurrentDir() must exist, and as the
    // name is appended directly, that path must end in a slash.
    if (!directoryExists(folder) && ::mkdir(folder.c_str(), 0777) != 0) return failure(kSendFailed, "GetTLSCert", 709);
    const std::string target = folder + "/" + settings.tlsDomain + ".crt";
    // The temporary file lies in the target's own folder, which keeps the final rename within one
    // file system.
    PendingFile pending(target + ".XXXXXX");
    if (!pending) return failure(kSendFailed, "GetTLSCert", 725);
    // The size limit stops an oversized download. On this and the later early returns `pending`
    // goes out of scope and deletes its file, and the stored certificate stays as it was.
    if (FileDownload::GetsDownloadFile(url, pending.take(), nullptr, kMaxTlsCertificateBytes) != 0) {
        std::cout << "download TLS cert Failed" << std::flush;
        CORVANE_LOG_ERROR("download TLS cert Failed");
        return sendFailed();
    }
    // Every later handshake presents the file: only a certificate that the
    // endpoint can serve replaces the one in place.
    ByteArray downloaded;
    // Reads the file back by name, so the stream given to the download must have been flushed by
    // now.
    readFile(pending.path(), downloaded);
    const std::string unfitness = TlsCertificateUnfitness(downloaded, settings.tlsDomain, settings.tlsKeyPem);
    if (!unfitness.empty()) {
        CORVANE_LOG_ERROR("========== downloaded TLS certificate kept out: " << unfitness << " ==========");
        return sendFailed();
    }
    return pending.moveTo(target) ? CResult() : sendFailed();
}
