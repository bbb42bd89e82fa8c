/*
 * Plays the platform's side of a signing job, choosing each reply from the end of the request's
 * path and the state the test has set. A fixed reply goes before everything else; after it, start
 * and signature requests go to checkedAnswer() once checking is on, and otherwise a plain counter
 * decides the next digest. The whole answer is worked out under the mutex that the scripting
 * methods also take, so those settings hold still for the length of one answer.
 */
#include "FakePlatform.h"

#include <stdexcept>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace fakes {
namespace {

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string failureReply(unsigned code, const std::string& message) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    w.Key("code");
    w.Uint(code);
    w.Key("message");
    w.String(message.c_str(), static_cast<rapidjson::SizeType>(message.size()));
    w.EndObject();
    return buffer.GetString();
}

std::string stringMember(const rapidjson::Document& doc, const char* name) {
    const auto it = doc.FindMember(name);
    return it != doc.MemberEnd() && it->value.IsString() ? it->value.GetString() : std::string();
}

// K of the returned key "key-K"; 0 when it is none of ours.
int returnedStep(const rapidjson::Document& doc) {
    const std::string key = stringMember(doc, "key");
    // A bare "key-" is refused by its length; "key-12" gives 12. Text without a number, or one too
    // large for an int, throws in stoi and also ends as 0.
    if (key.rfind("key-", 0) != 0 || key.size() < 5) return 0;
    try {
        return std::stoi(key.substr(4));
    } catch (const std::exception&) {
        return 0;
    }
}

std::string checkedDigest(int k) { return Sha256Hex("digest-" + std::to_string(k)); }

std::string jobReply(int k, bool finished, const std::string& digest) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    w.Key("code");
    w.Uint(0);
    w.Key("message");
    w.String("ok");
    w.Key("result");
    w.StartObject();
    const std::string n = std::to_string(k);
    w.Key("digest");
    w.String(finished ? "" : digest.c_str());
    w.Key("key");
    w.String(("key-" + n).c_str());
    w.Key("keys");
    w.String(("keys-" + n).c_str());
    w.Key("index");
    // Steps count from 1, the index from 0: step 3 carries "key-3", "keys-3" and index 2.
    w.Int(k - 1);
    w.Key("finished");
    w.Bool(finished);
    w.EndObject();
    w.EndObject();
    return buffer.GetString();
}

}  // namespace

FakePlatform::FakePlatform(int digests)
    : m_digests(digests), m_server([this](const RecordedRequest& req) { return answer(req); }) {}

std::string FakePlatform::digestReply(int k) { return jobReply(k, false, "digest-" + std::to_string(k)); }

void FakePlatform::failWith(unsigned code, const std::string& message) {
    // The failure is in the body only; the HTTP status stays 200.
    replyWith({200, failureReply(code, message)});
}

void FakePlatform::checkSignatures(Reading reading) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_checking = true;
    m_reading = reading;
}

void FakePlatform::refuseSignature(int k, unsigned code, const std::string& message) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Has an effect only in checked mode. The initial 0 matches no signature, because a step must
    // be above 0 to get as far as the comparison.
    m_refusedSignature = k;
    m_refusal = failureReply(code, message);
}

void FakePlatform::replyWith(ScriptedReply reply) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fixed = std::move(reply);
}

void FakePlatform::onSignature(std::function<void(int)> hook) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hook = std::move(hook);
}

ScriptedReply FakePlatform::answer(const RecordedRequest& req) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fixed) return *m_fixed;
    const bool jobStep = endsWith(req.target, "/start") || endsWith(req.target, "/sign");
    if (m_checking && jobStep) return checkedAnswer(req);
    if (endsWith(req.target, "/start")) {
        m_signed = 0;
        return {200, digestReply(1)};
    }
    if (endsWith(req.target, "/sign")) {
        // With two digests, the first signature gets digest 2 and the second gets the end flag
        // with an empty digest. The counter is shared, so a new start resets it for every job.
        ++m_signed;
        return {200, jobReply(m_signed + 1, m_signed >= m_digests, "digest-" + std::to_string(m_signed + 1))};
    }
    if (endsWith(req.target, "/binary/signbyukey")) return {200, R"({"code":0,"message":"ok"})"};
    return {404, "<html><body>not found</body></html>", "text/html"};
}

// Called with the mutex held, for start and signature requests only.
ScriptedReply FakePlatform::checkedAnswer(const RecordedRequest& req) {
    rapidjson::Document doc;
    doc.Parse(req.body.c_str(), req.body.size());
    if (doc.HasParseError() || !doc.IsObject()) return {200, failureReply(400, "bad body")};
    if (endsWith(req.target, "/start")) {
        m_certificate = stringMember(doc, "base64CertData");
        return {200, jobReply(1, false, checkedDigest(1))};
    }
    const int k = returnedStep(doc);
    // Runs with the mutex held, so the hook must not call failWith() or any other method that
    // takes it. It comes before the checks: k may be 0, and the signature may still be refused.
    if (m_hook) m_hook(k);
    const auto index = doc.FindMember("index");
    const bool carried = k > 0 && stringMember(doc, "keys") == "keys-" + std::to_string(k) &&
                         index != doc.MemberEnd() && index->value.IsInt() && index->value.GetInt() == k - 1;
    if (!carried ||
        !SignatureMatches(m_certificate, checkedDigest(k), stringMember(doc, "base64SignedData"), m_reading))
        return {200, failureReply(500, "signature rejected")};
    // The scripted refusal comes after verification, so a bad signature still gets code 500.
    if (k == m_refusedSignature) return {200, m_refusal};
    return {200, jobReply(k + 1, k >= m_digests, checkedDigest(k + 1))};
}

}  // namespace fakes
