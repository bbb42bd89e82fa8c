// Signing jobs run together with the signing platform: the method opens the
// job and answers 666 at once; a detached thread signs digest after digest
// and pushes the outcome to every open connection when the job ends.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "CResult.h"
#include "HandlerFrame.h"
#include "HttpClient.h"
#include "Pellix.h"
#include "WebSocketHandler.h"
#include "WebSocketServer.h"
#include "jsonrpc/Fault.h"

using namespace handler_frame;

namespace {

constexpr int kJobStarted = 666;

// A job may still run when main returns. Once exit has begun it must no
// longer reach the library, the transfers or the server, whose statics are
// about to go; exit waits only for the steps already under way. The gate
// itself is never destroyed, so a late job can still ask it.
class ExitGate {
public:
    // The first call registers the exit hook; made on the I/O thread before
    // the first job starts, so the hook runs before the objects that jobs use
    // are destroyed.
    static ExitGate& Instance() {
        static ExitGate* gate = new ExitGate;
        return *gate;
    }

    // Runs `step` unless exit has begun; false when it has.
    bool Pass(const std::function<void()>& step) {
        std::shared_lock<std::shared_mutex> lock(m_mutex);
        if (m_closed) return false;
        step();
        return true;
    }

private:
    ExitGate() { std::atexit(&ExitGate::Close); }

    static void Close() {
        ExitGate& gate = Instance();
        std::unique_lock<std::shared_mutex> lock(gate.m_mutex);
        gate.m_closed = true;
    }

    std::shared_mutex m_mutex;
    bool m_closed = false;
};

// The platform's values of a job: copies, never shared with the request.
struct JobState {
    std::string service;
    std::string digest;
    std::string key;
    std::string keys;
    int index = 0;
};

using SignatureReturn = CResult (*)(const std::string&, std::string&, std::string&, const std::string&,
                                    std::string&, bool&, int&);

// What tells the kinds of job apart.
struct JobKind {
    const char* pushMethod;
    std::function<bool(std::string& digest, std::string& signature)> sign;
    SignatureReturn returnSignature;
    bool logged;
};

void JobLog(const JobKind& kind, const char* text) {
    if (kind.logged) ZKDWriteLog(text);
}

std::string SignResultNotification(const char* method, int code, const std::string& message) {
    rapidjson::StringBuffer inner;
    rapidjson::Writer<rapidjson::StringBuffer> result(inner);
    result.StartObject();
    result.Key("method");
    result.String(method);
    result.Key("code");
    result.Uint(static_cast<uint32_t>(code));
    result.Key("message");
    result.String(message.c_str());
    result.EndObject();

    return PushedMessage(inner.GetString());
}

// Signs and returns digests until the platform's end flag or a failure, then
// pushes the outcome. Abandoned without a push once exit has begun.
void RunJob(const JobKind& kind, JobState job) {
    ExitGate& gate = ExitGate::Instance();
    CResult outcome;
    std::string message;
    std::string signature;
    bool done = false;
    bool open = gate.Pass([&] { JobLog(kind, "start Sign while"); });
    while (open && !done) {
        bool signedDigest = false;
        open = gate.Pass([&] {
            JobLog(kind, "start Sign ZKDSignDigest");
            signedDigest = kind.sign(job.digest, signature);
            if (signedDigest) return;
            outcome = 1;
            message = ZKDGetLastError();
        });
        if (!open || !signedDigest) break;
        open = gate.Pass([&] {
            JobLog(kind, "end Sign ZKDSignDigest");
            JobLog(kind, "start Sign ResponseSign");
            outcome = kind.returnSignature(signature, job.key, job.keys, job.service, job.digest, done, job.index);
            if (outcome != 0) message = outcome.GetErrorMsg();
        });
        if (outcome != 0) break;
    }
    gate.Pass([&] {
        JobLog(kind, "end Sign while");
        WebSocketServer::Instance()->broadcast_custom_message(
            SignResultNotification(kind.pushMethod, outcome.ErrorCode(), message).c_str());
    });
}

// A detached thread must not end the process with an escaping exception.
void RunJobThread(const JobKind& kind, JobState job) noexcept {
    try {
        RunJob(kind, std::move(job));
    } catch (...) {
        // Nothing is left to report to: the job ends without a push.
    }
}

JobKind DocumentJob(DocumentType type) {
    JobKind kind{type == DOCUMENT_OFD ? "signOFD" : "sign", nullptr, &CHttpClient::ResponseSign, true};
    if (type == DOCUMENT_PDF_AND_OFD) {
        kind.sign = [](std::string& digest, std::string& signature) {
            return ZKDSignData(digest, "", signature, true);
        };
    } else {
        const bool flag = type == DOCUMENT_PDF;
        kind.sign = [flag](std::string& digest, std::string& signature) {
            return ZKDSignDigest(digest, signature, flag);
        };
    }
    return kind;
}

JobKind IdentificationJob() {
    return {"signToIdentification",
            [](std::string& digest, std::string& signature) { return ZKDSignDigest(digest, signature, true); },
            &CHttpClient::ResponseSignToIdentification, false};
}

// "signBean" goes into the platform's body as raw JSON text, where a NUL
// byte has no place: such a request is refused as invalid.
const std::string& SignBean(const jsonrpc::ValueMap& params) {
    const std::string& signBean = RequiredString(params, "signBean");
    if (signBean.find('\0') != std::string::npos) throw jsonrpc::InvalidParametersFault();
    return signBean;
}

// The token's signing certificate; false with the library failure answer.
bool CertificateStep(std::string& certificate, jsonrpc::ValueMap& result) {
    if (ZKDGetCertData(certificate)) return true;
    PutLibraryFailure(result);
    return false;
}

void PutJobStarted(jsonrpc::ValueMap& result, const CResult& outcome) {
    PutAnswer(result, kJobStarted, outcome.GetErrorMsg());
}

// "sign", "signOFD" and "signPDFAndOFD": `requestType` goes to the digest
// request, `jobType` to the job.
jsonrpc::ValueMap OpenDocumentJob(const char* method, const jsonrpc::ValueMap& params, DocumentType requestType,
                                  DocumentType jobType) {
    jsonrpc::ValueMap result = NewResult(method);
    std::string deviceId;
    if (!CurrentDeviceStep(deviceId, result)) return result;
    const std::string& signBean = SignBean(params);
    JobState job;
    job.service = RequiredString(params, "service");
    std::string certificate;
    if (!CertificateStep(certificate, result)) return result;
    ZKDWriteLog("start RequestDigest");
    const CResult outcome = CHttpClient::RequestDigest(signBean, deviceId, certificate, job.service, job.digest,
                                                       job.key, job.keys, job.index, requestType);
    ZKDWriteLog("end RequestDigest");
    if (outcome != 0) {
        PutPlatformFailure(result, outcome);
        return result;
    }
    ZKDWriteLog("start FinishSign");
    ExitGate::Instance();  // armed before any job can run
    std::thread(&WebSocketHandler::FinishSign, job.service, job.digest, job.key, job.keys, job.index, jobType)
        .detach();
    ZKDWriteLog("end FinishSign");
    PutJobStarted(result, outcome);
    return result;
}

}  // namespace

jsonrpc::ValueMap WebSocketHandler::Sign(const jsonrpc::ValueMap& params) {
    return OpenDocumentJob("sign", params, DOCUMENT_PDF, DOCUMENT_PDF);
}

jsonrpc::ValueMap WebSocketHandler::SignOFD(const jsonrpc::ValueMap& params) {
    return OpenDocumentJob("signOFD", params, DOCUMENT_OFD, DOCUMENT_OFD);
}

// The platform prepares both documents from the OFD request.
jsonrpc::ValueMap WebSocketHandler::SignPDFAndOFD(const jsonrpc::ValueMap& params) {
    return OpenDocumentJob("signPDFAndOFD", params, DOCUMENT_OFD, DOCUMENT_PDF_AND_OFD);
}

jsonrpc::ValueMap WebSocketHandler::SignToIdentification(const jsonrpc::ValueMap& params) {
    jsonrpc::ValueMap result = NewResult("signToIdentification");
    const std::string& signBean = SignBean(params);
    std::string deviceId;
    if (!CurrentDeviceStep(deviceId, result)) return result;
    JobState job;
    job.service = RequiredString(params, "service");
    std::string certificate;
    if (!CertificateStep(certificate, result)) return result;
    const CResult outcome = CHttpClient::RequestDigestToIdentification(
        signBean, deviceId, certificate, job.service, job.digest, job.key, job.keys, job.index);
    ZKDWriteLog("end CHttpClient::RequestDigestToIdentification");
    if (outcome != 0) {
        PutPlatformFailure(result, outcome);
        return result;
    }
    ZKDWriteLog("start WebSocketHandler::FinishSignToIdentification");
    ExitGate::Instance();  // armed before any job can run
    std::thread(&WebSocketHandler::FinishSignToIdentification, job.service, job.digest, job.key, job.keys,
                job.index)
        .detach();
    ZKDWriteLog("end WebSocketHandler::FinishSignToIdentification");
    PutJobStarted(result, outcome);
    return result;
}

void WebSocketHandler::FinishSign(std::string service, std::string digest, std::string key, std::string keys,
                                  int index, DocumentType type) {
    RunJobThread(DocumentJob(type), {std::move(service), std::move(digest), std::move(key), std::move(keys), index});
}

void WebSocketHandler::FinishSignToIdentification(std::string service, std::string digest, std::string key,
                                                  std::string keys, int index) {
    RunJobThread(IdentificationJob(),
                 {std::move(service), std::move(digest), std::move(key), std::move(keys), index});
}
