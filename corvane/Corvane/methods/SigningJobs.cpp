// Signing jobs run together with the signing platform: the method opens the
// job and answers 666 at once; a thread of its own signs digest after digest
// and pushes the outcome to every open connection when the job ends.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "CResult.h"
#include "ExitGate.h"
#include "HandlerFrame.h"
#include "HttpClient.h"
#include "Pellix.h"
#include "Settings.h"
#include "TokenSelection.h"
#include "WebSocketHandler.h"
#include "jsonrpc/Fault.h"

using namespace handler_frame;

namespace {

// Set once by the server before any job can start; read by job threads.
std::atomic<WebSocketHandler::PushToAll> g_pushToAll{nullptr};

constexpr int kJobStarted = 666;
// The table's row for "no room for another job now".
constexpr int kNoJobSlot = 0x0A000020;
// The table's rows for a job's token that was removed, or that another
// client replaced by selecting another token.
constexpr int kDeviceNotConnected = 0x0A100017;
constexpr int kWrongDevice = 0x0A10000D;
// How long exit waits for job steps under way (a transfer may take minutes).
constexpr std::chrono::seconds kExitWait(3);

// Running jobs: at most maxRunningJobs at once. A job may still run when
// the I/O loop has ended; once exit has begun it must no longer reach the
// library, the transfers or the server, which exit destroys: each of its
// steps passes the exit gate. The gate itself is never destroyed, so a late
// job can still ask it.
class JobGate {
public:
    static JobGate& Instance() {
        static JobGate* gate = new JobGate;
        return *gate;
    }

    // Takes a place for one more job; false when all are taken.
    bool Enter() {
        int running = m_running.load();
        do {
            if (running >= Settings::current().maxRunningJobs) return false;
        } while (!m_running.compare_exchange_weak(running, running + 1));
        return true;
    }

    void Leave() { --m_running; }

    // Runs `job` on a thread of its own, which exit joins.
    void Start(std::function<void()> job) { m_exit.Start(std::move(job)); }

    // Runs `step` unless exit has begun; false when it has.
    bool Pass(const std::function<void()>& step) { return m_exit.Pass(step); }

    // Waits a little for the steps under way (a transfer may take minutes),
    // then joins the jobs; false when a step still runs.
    bool Close() { return m_exit.Close(kExitWait); }

private:
    JobGate() = default;

    ExitGate& m_exit = ExitGate::Make();
    std::atomic<int> m_running{0};
};

// A job's place, held from its opening until its thread ends.
class JobSlot {
public:
    JobSlot() : m_held(JobGate::Instance().Enter()) {}
    JobSlot(JobSlot&& other) noexcept : m_held(std::exchange(other.m_held, false)) {}
    JobSlot& operator=(JobSlot&&) = delete;
    ~JobSlot() {
        if (m_held) JobGate::Instance().Leave();
    }
    bool held() const { return m_held; }

private:
    bool m_held;
};

// The platform's values of a job and the token it opened on: copies, never
// shared with the request.
struct JobState {
    std::string service;
    std::string digest;
    std::string key;
    std::string keys;
    int index = 0;
    std::string deviceId;
};

using SignatureReturn = CResult (*)(const std::string&, std::string&, std::string&, const std::string&, std::string&,
                                    bool&, int&);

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

// The pushed result object of a job that has ended.
std::string SignResult(const char* method, int code, const std::string& message) {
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
    return inner.GetString();
}

std::string ErrorTableText(int code) {
    CResult result;
    result = code;
    return result.GetErrorMsg();
}

// The library selects another token by itself when the selected one goes, and
// any client may select another one: a job signs only while the token it
// opened on is inserted and still the selected one. Otherwise `failure` gets
// the text a client reads: the library's own when no token is left, the
// table's for a token that is gone or no longer selected.
bool JobTokenSelected(const std::string& deviceId, std::string& failure) {
    std::string current;
    if (!ZKDGetCurrentDeviceId(current)) {
        failure = ZKDGetLastError();
        return false;
    }
    const std::vector<std::string> inserted = ZKDGetDeviceIds();
    if (std::find(inserted.begin(), inserted.end(), deviceId) == inserted.end()) {
        failure = ErrorTableText(kDeviceNotConnected);
        return false;
    }
    if (current == deviceId) return true;
    failure = ErrorTableText(kWrongDevice);
    return false;
}

// Checked again once signed: the library may have selected another token by
// itself, its own having gone, while it was signing. No client can select
// another token meanwhile.
bool SignOnJobToken(const JobKind& kind, JobState& job, std::string& signature, std::string& failure) {
    const auto held = HoldTokenSelection();
    if (!JobTokenSelected(job.deviceId, failure)) return false;
    if (!kind.sign(job.digest, signature)) {
        failure = ZKDGetLastError();
        return false;
    }
    return JobTokenSelected(job.deviceId, failure);
}

// Signs and returns digests until the platform's end flag or a failure, then
// pushes the outcome. Abandoned without a push once exit has begun.
void RunJob(const JobKind& kind, JobState job) {
    JobGate& gate = JobGate::Instance();
    CResult outcome;
    std::string message;
    std::string signature;
    bool done = false;
    bool open = gate.Pass([&] { JobLog(kind, "start Sign while"); });
    while (open && !done) {
        bool signedDigest = false;
        open = gate.Pass([&] {
            JobLog(kind, "start Sign ZKDSignDigest");
            signedDigest = SignOnJobToken(kind, job, signature, message);
            if (!signedDigest) outcome = 1;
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
        const WebSocketHandler::PushToAll push = g_pushToAll.load();
        if (push) push(SignResult(kind.pushMethod, outcome.ErrorCode(), message));
    });
}

// A job's thread must not end the process with an escaping exception.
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

// A place for the job; when all are taken, the table's answer for it.
bool JobSlotStep(const JobSlot& slot, jsonrpc::ValueMap& result) {
    if (slot.held()) return true;
    CResult refusal;
    refusal = kNoJobSlot;
    PutOutcome(result, refusal);
    return false;
}

void PutJobStarted(jsonrpc::ValueMap& result, const CResult& outcome) {
    PutAnswer(result, kJobStarted, outcome.GetErrorMsg());
}

// What tells the openings of the kinds of job apart: the order in which
// they read their parameters, their digest request, their log texts and the
// body of their thread.
struct JobOpening {
    const char* method;
    bool signBeanFirst;
    const char* requestLog;  // null: none
    const char* requestDoneLog;
    const char* startLog;
    const char* startedLog;
    std::function<CResult(const std::string& signBean, const std::string& certificate, JobState& job)> requestDigest;
    std::function<void(JobState job)> run;
};

// Asks the platform for the first digest and, once it has given one, hands
// the job to a thread of its own and answers 666.
jsonrpc::ValueMap OpenJob(const JobOpening& opening, const jsonrpc::ValueMap& params) {
    jsonrpc::ValueMap result = NewResult(opening.method);
    const std::string* signBean = opening.signBeanFirst ? &SignBean(params) : nullptr;
    JobState job;
    if (!CurrentDeviceStep(job.deviceId, result)) return result;
    if (!signBean) signBean = &SignBean(params);
    job.service = RequiredString(params, "service");
    std::string certificate;
    if (!CertificateStep(certificate, result)) return result;
    JobSlot slot;
    if (!JobSlotStep(slot, result)) return result;
    if (opening.requestLog) ZKDWriteLog(opening.requestLog);
    const CResult outcome = opening.requestDigest(*signBean, certificate, job);
    ZKDWriteLog(opening.requestDoneLog);
    if (outcome != 0) {
        PutOutcome(result, outcome);
        return result;
    }
    ZKDWriteLog(opening.startLog);
    // The thread's callable owns the slot, so the place is freed when the job ends.
    JobGate::Instance().Start(
        [slot = std::make_shared<JobSlot>(std::move(slot)), job, run = opening.run]() mutable { run(std::move(job)); });
    ZKDWriteLog(opening.startedLog);
    PutJobStarted(result, outcome);
    return result;
}

// "sign", "signOFD" and "signPDFAndOFD": `requestType` goes to the digest
// request, `jobType` to the job.
JobOpening DocumentJobOpening(const char* method, DocumentType requestType, DocumentType jobType) {
    return {method,
            false,
            "start RequestDigest",
            "end RequestDigest",
            "start FinishSign",
            "end FinishSign",
            [requestType](const std::string& signBean, const std::string& certificate, JobState& job) {
                return CHttpClient::RequestDigest(signBean, job.deviceId, certificate, job.service, job.digest, job.key,
                                                  job.keys, job.index, requestType);
            },
            [jobType](JobState job) {
                WebSocketHandler::FinishSign(job.service, job.digest, job.key, job.keys, job.index, jobType,
                                             job.deviceId);
            }};
}

JobOpening IdentificationJobOpening() {
    return {"signToIdentification",
            true,
            nullptr,
            "end CHttpClient::RequestDigestToIdentification",
            "start WebSocketHandler::FinishSignToIdentification",
            "end WebSocketHandler::FinishSignToIdentification",
            [](const std::string& signBean, const std::string& certificate, JobState& job) {
                return CHttpClient::RequestDigestToIdentification(signBean, job.deviceId, certificate, job.service,
                                                                  job.digest, job.key, job.keys, job.index);
            },
            [](JobState job) {
                WebSocketHandler::FinishSignToIdentification(job.service, job.digest, job.key, job.keys, job.index,
                                                             job.deviceId);
            }};
}

}  // namespace

jsonrpc::ValueMap WebSocketHandler::Sign(const jsonrpc::ValueMap& params) {
    return OpenJob(DocumentJobOpening("sign", DOCUMENT_PDF, DOCUMENT_PDF), params);
}

jsonrpc::ValueMap WebSocketHandler::SignOFD(const jsonrpc::ValueMap& params) {
    return OpenJob(DocumentJobOpening("signOFD", DOCUMENT_OFD, DOCUMENT_OFD), params);
}

// The platform prepares both documents from the OFD request.
jsonrpc::ValueMap WebSocketHandler::SignPDFAndOFD(const jsonrpc::ValueMap& params) {
    return OpenJob(DocumentJobOpening("signPDFAndOFD", DOCUMENT_OFD, DOCUMENT_PDF_AND_OFD), params);
}

jsonrpc::ValueMap WebSocketHandler::SignToIdentification(const jsonrpc::ValueMap& params) {
    return OpenJob(IdentificationJobOpening(), params);
}

void WebSocketHandler::SetPushToAll(PushToAll push) { g_pushToAll.store(push); }

bool WebSocketHandler::StopJobs() { return JobGate::Instance().Close(); }

void WebSocketHandler::FinishSign(std::string service, std::string digest, std::string key, std::string keys, int index,
                                  DocumentType type, std::string deviceId) {
    RunJobThread(DocumentJob(type),
                 {std::move(service), std::move(digest), std::move(key), std::move(keys), index, std::move(deviceId)});
}

void WebSocketHandler::FinishSignToIdentification(std::string service, std::string digest, std::string key,
                                                  std::string keys, int index, std::string deviceId) {
    RunJobThread(IdentificationJob(),
                 {std::move(service), std::move(digest), std::move(key), std::move(keys), index, std::move(deviceId)});
}
