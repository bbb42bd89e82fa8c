/*
 * Tests the validity check of a single certificate and the folder of cached root certificates.
 * Certificates are generated around a chosen time, encoded as PEM or Base64 DER and passed to
 * checkCertIndate, which compares their period with the present or with a given time. The
 * RootCertStore tests redirect g_strAppDirectory to a temporary folder and work on files named
 * after a key id in its RootCert subfolder. A cached file counts only if it is Base64 DER of a
 * currently valid certificate, and a key id that could lead elsewhere is refused.
 */
#include "utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <openssl/asn1.h>

#include "TestSupport.h"

namespace {

using namespace testsupport;
namespace fs = std::filesystem;

ByteArray bytes(const std::string& s) { return ByteArray(s.data(), static_cast<int>(s.size())); }

// With a null first argument ASN1_TIME_set allocates a new object, which the returned pointer owns
// and frees.
Asn1TimePtr asn1Time(time_t t) { return Asn1TimePtr(ASN1_TIME_set(nullptr, t)); }

TEST(CheckCertIndate, PeriodAgainstThePresent) {
    const time_t now = time(nullptr);
    // With no time given, a start equal to the present second is accepted. The margins of an hour
    // keep the other rows from flipping while the test runs.
    struct Case {
        const char* name;
        time_t notBefore, notAfter;
        bool valid;
    } cases[] = {
        {"current", now - 3600, now + 3600, true},
        {"starts this second", now, now + 3600, true},
        {"not yet valid", now + 3600, now + 7200, false},
        {"expired", now - 7200, now - 3600, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        X509Ptr cert = makeCertificate(c.notBefore, c.notAfter);
        EXPECT_EQ(checkCertIndate(bytes(certificatePem(cert.get())), nullptr, true), c.valid);
        EXPECT_EQ(checkCertIndate(bytes(certificateBase64(cert.get())), nullptr, false), c.valid);
        // The same DER broken into lines of 64 characters, so line breaks inside the Base64 must
        // not matter.
        EXPECT_EQ(checkCertIndate(bytes(certificateBase64(cert.get(), 64)), nullptr, false), c.valid);
    }
}

TEST(CheckCertIndate, UnparsableInputIsNotValid) {
    X509Ptr cert = makeCertificate(time(nullptr) - 60, time(nullptr) + 3600);
    const std::string pem = certificatePem(cert.get());
    const std::string base64 = certificateBase64(cert.get());
    // Cutting 40 characters from the PEM removes the 26 of the END line with its newline and a
    // little of the body. The two swapped encodings show that the format is taken from the flag,
    // not detected.
    struct Case {
        const char* name;
        std::string text;
        bool isPem;
    } cases[] = {
        {"empty as PEM", "", true},
        {"empty as Base64", "", false},
        {"garbage as PEM", "garbage", true},
        {"garbage as Base64", "garbage!", false},
        {"PEM read as Base64", pem, false},
        {"Base64 read as PEM", base64, true},
        {"truncated DER", base64.substr(0, base64.size() / 2), false},
        {"truncated PEM", pem.substr(0, pem.size() - 40), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(checkCertIndate(bytes(c.text), nullptr, c.isPem));
    }
}

TEST(CheckCertIndate, GivenTimeIsStrictAtBothEnds) {
    const time_t start = 1700000000;
    X509Ptr cert = makeCertificate(start, start + 100);
    const ByteArray pem = bytes(certificatePem(cert.get()));
    // With a given time both limits are excluded: offsets 1 and 99 pass, while 0 and 100, the
    // limits themselves, fail.
    struct Case {
        time_t at;
        bool valid;
    } cases[] = {
        {start - 1, false}, {start, false}, {start + 1, true}, {start + 99, true}, {start + 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at - start);
        EXPECT_EQ(checkCertIndate(pem, asn1Time(c.at).get(), true), c.valid);
    }
}

// Points the application directory at a temporary folder for one test.
class RootCertStore : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory is a process-wide global, so TearDown has to put it back for the tests
        // that follow.
        m_saved = g_strAppDirectory;
        g_strAppDirectory = fs::path(m_dir.path()).string();
    }
    void TearDown() override { g_strAppDirectory = m_saved; }

    fs::path folder() const { return fs::path(m_dir.path()) / "RootCert"; }
    void cache(const std::string& keyId, const std::string& content) {
        fs::create_directories(folder());
        writeText(folder() / (keyId + ".cer"), content);
    }

    TempDir m_dir;

private:
    std::string m_saved;
};

TEST_F(RootCertStore, MissingFolderIsCreated) {
    std::string out = "kept";
    EXPECT_FALSE(checkRootCertStatus("A1B2", out));
    // The lookup itself still fails, as the new folder holds no certificate, but a later save
    // finds the folder in place.
    EXPECT_TRUE(fs::is_directory(folder()));
    EXPECT_EQ(out, "kept");
}

TEST_F(RootCertStore, AcceptsOnlyValidBase64Der) {
    const time_t now = time(nullptr);
    X509Ptr valid = makeCertificate(now - 3600, now + 3600);
    X509Ptr expired = makeCertificate(now - 7200, now - 3600);
    // PEM is refused here although checkCertIndate can read it when told to. The output changes
    // only on acceptance, and then holds the file's text exactly, line breaks included.
    struct Case {
        const char* name;
        std::string content;
        bool accepted;
    } cases[] = {
        {"one line", certificateBase64(valid.get()), true},
        {"64 columns", certificateBase64(valid.get(), 64), true},
        {"PEM", certificatePem(valid.get()), false},
        {"expired", certificateBase64(expired.get()), false},
        {"garbage", "not a certificate", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cache("KEY01", c.content);
        std::string out = "kept";
        EXPECT_EQ(checkRootCertStatus("KEY01", out), c.accepted);
        EXPECT_EQ(out, c.accepted ? c.content : "kept");
    }
}

TEST_F(RootCertStore, KeyIdsThatLeaveTheFolderAreRefused) {
    const time_t now = time(nullptr);
    X509Ptr valid = makeCertificate(now - 3600, now + 3600);
    // Valid certificates where escaping names would lead.
    writeText(fs::path(m_dir.path()) / "escape.cer", certificateBase64(valid.get()));
    fs::create_directories(fs::path(m_dir.path()) / "sub");
    writeText(fs::path(m_dir.path()) / "sub" / "x.cer", certificateBase64(valid.get()));

    // With a certificate waiting at the target, a refusal of ../escape has to come from the id and
    // not from a missing file. A C-string path would end after x in the id with the embedded zero,
    // and the last id begins with a slash, so joining it as a path would discard the folder.
    const std::string keyIds[] = {"../escape",
                                  "../sub/x",
                                  "a/b",
                                  "..",
                                  "",
                                  std::string("x\0y", 3),
                                  "/" + (fs::path(m_dir.path()) / "escape").string()};
    for (const std::string& keyId : keyIds) {
        SCOPED_TRACE(keyId);
        std::string out = "kept";
        EXPECT_FALSE(checkRootCertStatus(keyId, out));
        EXPECT_EQ(out, "kept");
    }
    EXPECT_FALSE(fs::exists(folder()));  // never reached the file system
}

TEST_F(RootCertStore, SavedRootIsReadBackAndReplacedWhileUnsafeIdsWriteNothing) {
    const time_t now = time(nullptr);
    const std::string first = certificateBase64(makeCertificate(now - 3600, now + 3600).get());
    const std::string second = certificateBase64(makeCertificate(now - 60, now + 60).get());
    std::string out;
    // Saving comes after this call because the lookup creates the folder that the save writes
    // into.
    EXPECT_FALSE(checkRootCertStatus("AB12", out));  // makes the folder
    saveRootCert("AB12", first);
    ASSERT_TRUE(checkRootCertStatus("AB12", out));
    EXPECT_EQ(out, first);
    saveRootCert("AB12", second);
    ASSERT_TRUE(checkRootCertStatus("AB12", out));
    EXPECT_EQ(out, second);

    for (const std::string& keyId :
         {std::string("../escape"), std::string("a/b"), std::string(".."), std::string(), std::string("x\0y", 3)})
        saveRootCert(keyId, first);
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(m_dir.path()))
        files.push_back(fs::relative(entry.path(), m_dir.path()).string());
    // Directory iteration has no fixed order, hence the sort. Finding exactly these two entries
    // also shows that replacing AB12 left no second file behind.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"RootCert", "RootCert/AB12.cer"}));
}

TEST_F(RootCertStore, PrintsTheDirectoryForEachPath) {
    std::string out;
    testing::internal::CaptureStdout();
    checkRootCertStatus("ANY", out);
    // One call is expected to print this line twice, with a slash added after the directory.
    const std::string line = "cur dir is " + fs::path(m_dir.path()).string() + "/\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), line + line);
}

}  // namespace
