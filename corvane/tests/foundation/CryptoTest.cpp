/*
 * Tests the cryptographic helpers: digests, RSA decryption of PINs, PEM key loading, SM2
 * encryption and SM4 file encryption. The longest path is decryptPIN, which decrypts a text made
 * of the PIN, the word timestamp and a time in milliseconds, splits it at that marker and checks
 * the age. It returns 1 for a fresh PIN, -2 for a PIN with a stale or unusable time, and -1 when
 * decryption fails or the marker is absent. The SM2 and SM4 functions instead return 1 for success
 * and 0 for failure.
 */
#include "utils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <string>

#include <openssl/core_names.h>
#include <openssl/evp.h>

#include "KeyAndCertificateReaders.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

using namespace testsupport;

long long nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

ByteArray bytes(const std::string& s) { return ByteArray(s.data(), static_cast<int>(s.size())); }

TEST(Digest, HexOfKnownVectors) {
    struct Case {
        std::string input, md5, sha1;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(md5(bytes(c.input)), c.md5);
        EXPECT_EQ(sha1(bytes(c.input)), c.sha1);
    }
    // A buffer with a null pointer must hash like zero bytes of input, not fail.
    EXPECT_EQ(md5(ByteArray()), "d41d8cd98f00b204e9800998ecf8427e");
}

// Decrypts with the PIN key `m_pem`, the shared RSA key unless a test sets another.
class PinKey : public ::testing::Test {
protected:
    void usePinKey(const std::string& pem) { m_pem = pem; }

    int decrypt(const std::string& cipher, std::string& pin) const {
        return decryptPIN(m_pem, reinterpret_cast<const unsigned char*>(cipher.data()), static_cast<int>(cipher.size()),
                          pin);
    }

    std::string m_pem = privateKeyPem(sharedRsaKey());
};

TEST_F(PinKey, FreshnessAndFormOfThePinText) {
    // Taken once for the whole table. The row aged 4 seconds leaves about one second for the test
    // to run before it would pass the limit of five.
    const long long now = nowMs();
    // The first marker splits the text: 12timestamp34timestamp gives PIN 12 and the time 34, which
    // is long past. Digits are read up to the first other character, so a trailing abc does no
    // harm. A time that is absent, not a number or outside 64 bits gives -2, yet the PIN is still
    // handed out, so a caller has to look at the result and not at the PIN alone.
    struct Case {
        std::string plain;
        int result;
        std::string pin;  // "<unchanged>" when pin must stay as it was
    } cases[] = {
        {"123456timestamp" + std::to_string(now - 4000), 1, "123456"},
        {"123456timestamp" + std::to_string(now - 10000), -2, "123456"},
        {"123456timestamp" + std::to_string(now + 2000), 1, "123456"},  // within the clock skew
        {"123456timestamp" + std::to_string(now + 3600 * 1000), -2, "123456"},
        {"timestamp" + std::to_string(now), 1, ""},
        {"12timestamp34timestamp" + std::to_string(now), -2, "12"},
        {"123456timestamp" + std::to_string(now - 1000) + "abc", 1, "123456"},
        {"123456timestamp", -2, "123456"},
        {"123456timestampsoon", -2, "123456"},
        {"123456timestamp-99999999999999999999", -2, "123456"},
        {"123456" + std::to_string(now), -1, "<unchanged>"},
        {std::string(240, '9'), -1, "<unchanged>"},
        {"123456TIMESTAMP" + std::to_string(now), -1, "<unchanged>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plain);
        std::string pin = "<unchanged>";
        EXPECT_EQ(decrypt(rsaEncrypt(sharedRsaKey(), c.plain), pin), c.result);
        EXPECT_EQ(pin, c.pin);
    }
}

TEST_F(PinKey, UndecryptableCiphertextsGiveMinusOne) {
    const std::string good = rsaEncrypt(sharedRsaKey(), "1234timestamp" + std::to_string(nowMs()));
    const EvpPkeyPtr other = generateRsaKey(2048);
    const std::string cases[] = {
        rsaEncrypt(other.get(), "1234timestamp" + std::to_string(nowMs())),  // another key
        // One byte short at the end: a ciphertext that starts with a zero byte
        // is the same number without it, so the first byte cannot be the one cut.
        good.substr(0, good.size() - 1),
        std::string(good.size(), '\x01'),  // not a padded block
        "",
    };
    for (const std::string& cipher : cases) {
        std::string pin = "kept";
        // The same result as for a decrypted text without the marker, so callers cannot tell the
        // two apart.
        EXPECT_EQ(decrypt(cipher, pin), -1);
        EXPECT_EQ(pin, "kept");
    }
}

TEST_F(PinKey, KeyPemForms) {
    const std::string pkcs8 = privateKeyPem(sharedRsaKey());
    std::string relabelled = pkcs8;  // PKCS#8 body under the traditional label
    // The underscore keeps the search from matching its own output: RSA PRIVATE KEY contains the
    // searched text again, and the loop would never end. The second loop then turns the underscore
    // back into a space.
    for (std::string::size_type at; (at = relabelled.find(" PRIVATE KEY")) != std::string::npos;)
        relabelled.replace(at, 12, " RSA PRIVATE_KEY");
    for (std::string::size_type at; (at = relabelled.find("PRIVATE_KEY")) != std::string::npos;)
        relabelled.replace(at, 11, "PRIVATE KEY");
    ASSERT_NE(relabelled.find("BEGIN RSA PRIVATE KEY"), std::string::npos);

    const std::string cipher = rsaEncrypt(sharedRsaKey(), "0000timestamp" + std::to_string(nowMs()));
    for (const std::string& pem : {pkcs8, relabelled}) {
        usePinKey(pem);
        std::string pin;
        EXPECT_EQ(decrypt(cipher, pin), 1);
        EXPECT_EQ(pin, "0000");
    }
    for (const std::string& pem : {std::string(), std::string("not a key"), publicKeyPem(sharedRsaKey())}) {
        usePinKey(pem);
        std::string pin = "kept";
        EXPECT_EQ(decrypt(cipher, pin), -1);
        EXPECT_EQ(pin, "kept");
    }
}

TEST_F(PinKey, RsaDecryptReturnsLengthAndTextUpToNul) {
    const std::string cipher = rsaEncrypt(sharedRsaKey(), std::string("ab\0cd", 5));
    std::string out = "old";
    // Five bytes are decrypted and counted, but the text stops at the zero byte after ab, so the
    // result can exceed the length of the output.
    EXPECT_EQ(
        rsa_decrypt(m_pem, reinterpret_cast<const unsigned char*>(cipher.data()), static_cast<int>(cipher.size()), out),
        5);
    EXPECT_EQ(out, "ab");

    out = "old";
    // Ten bytes are no whole RSA block. Unlike decryptPIN, which leaves its output alone when
    // decryption fails, this function clears it.
    EXPECT_EQ(rsa_decrypt(m_pem, reinterpret_cast<const unsigned char*>(cipher.data()), 10, out), -1);
    EXPECT_EQ(out, "");
}

TEST(TimeStamp, WindowOfFiveSeconds) {
    const long long now = nowMs();
    EXPECT_TRUE(checkTimeStamp(now - 4000));
    EXPECT_TRUE(checkTimeStamp(now + 3000));  // a page's clock a little fast
    EXPECT_FALSE(checkTimeStamp(now + 60000));
    EXPECT_FALSE(checkTimeStamp(LLONG_MAX));
    EXPECT_FALSE(checkTimeStamp(now - 10000));
    EXPECT_FALSE(checkTimeStamp(0));
    // The present minus LLONG_MIN does not fit a long long, so a plain subtraction would overflow
    // for this input.
    EXPECT_FALSE(checkTimeStamp(LLONG_MIN));
}

TEST(CreateRsa, ReadsPublicAndPrivatePem) {
    const std::string pub = publicKeyPem(sharedRsaKey());
    const std::string priv = privateKeyPem(sharedRsaKey());
    const auto* pubText = reinterpret_cast<const unsigned char*>(pub.c_str());
    const auto* privText = reinterpret_cast<const unsigned char*>(priv.c_str());

    // The second argument picks the kind of key, 1 for public and 0 for private; a PEM of the
    // other kind gives null.
    EvpPkeyPtr pubKey = createRSA(pubText, 1);
    ASSERT_NE(pubKey, nullptr);
    EXPECT_EQ(EVP_PKEY_eq(pubKey.get(), sharedRsaKey()), 1);
    EvpPkeyPtr privKey = createRSA(privText, 0);
    ASSERT_NE(privKey, nullptr);
    EXPECT_EQ(EVP_PKEY_eq(privKey.get(), sharedRsaKey()), 1);

    EXPECT_EQ(createRSA(pubText, 0), nullptr);  // a public key is no private key
    EXPECT_EQ(createRSA(privText, 1), nullptr);
    EXPECT_EQ(createRSA(reinterpret_cast<const unsigned char*>("garbage"), 1), nullptr);
}

EvpPkeyPtr generateSm2Key() {
    EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr));
    EVP_PKEY* key = nullptr;
    // The conditions run left to right, so generation starts only on an initialized context. The
    // caller owns the key, or gets null on failure.
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_generate(ctx.get(), &key) != 1) return nullptr;
    return EvpPkeyPtr(key);
}

TEST(Sm2, EncryptsForThePrivateKeyHolder) {
    EvpPkeyPtr key = generateSm2Key();
    ASSERT_NE(key, nullptr);
    unsigned char point[133];
    size_t pointLen = 0;
    ASSERT_EQ(EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &pointLen), 1);
    // An uncompressed point on a 256-bit curve is one format byte plus two coordinates: 1 + 32 +
    // 32.
    ASSERT_EQ(pointLen, 65u);

    const std::string message = "seal image digest";
    std::string cipher;
    ASSERT_EQ(sm2_encrypt(point, static_cast<int>(pointLen), reinterpret_cast<const unsigned char*>(message.data()),
                          static_cast<int>(message.size()), cipher),
              1);
    EXPECT_EQ(cipher[0], '\x30');  // DER SEQUENCE

    // Decryption goes straight through OpenSSL, so the ciphertext is checked by a reader other
    // than the project's own helpers.
    EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    ASSERT_EQ(EVP_PKEY_decrypt_init(ctx.get()), 1);
    unsigned char plain[256];
    size_t plainLen = sizeof plain;
    ASSERT_EQ(EVP_PKEY_decrypt(ctx.get(), plain, &plainLen, reinterpret_cast<const unsigned char*>(cipher.data()),
                               cipher.size()),
              1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(plain), plainLen), message);
}

TEST(Sm2, PointOffTheCurveFails) {
    // 0x04 marks an uncompressed point; with the last byte set to 1 this is x = 0, y = 1, which
    // does not satisfy the curve equation.
    unsigned char point[65] = {0x04};
    point[64] = 1;
    const unsigned char data[] = "x";
    std::string out = "kept";
    EXPECT_EQ(sm2_encrypt(point, sizeof point, data, 1, out), 0);
    EXPECT_EQ(sm2_encrypt(point, 0, data, 1, out), 0);
    EXPECT_EQ(out, "kept");
}

class Sm4File : public ::testing::Test {
protected:
    std::string path(const char* name) const { return (fs::path(m_dir.path()) / name).string(); }
    TempDir m_dir;
};

const std::string kSm4Key = hex2string("0123456789abcdeffedcba9876543210");

TEST_F(Sm4File, StandardVectorInTheFirstBlock) {
    // The plaintext is the key itself, as in the well-known SM4 test vector.
    writeText(path("plain"), kSm4Key);
    ASSERT_EQ(sm4_ecb_enc_file(path("plain"), path("cipher"), kSm4Key, 1), 1);
    const std::string cipher = readText(path("cipher"));
    ASSERT_EQ(cipher.size(), 32u);  // a full block of padding follows
    EXPECT_EQ(bytestohexstring(cipher.data(), 16), "681edf34d206965e86b3e94f536e4246");
}

TEST_F(Sm4File, RoundTripOverSeveralChunks) {
    for (size_t size : {size_t(0), size_t(15), size_t(16), size_t(20000)}) {
        SCOPED_TRACE(size);
        std::string plain(size, '\0');
        // 31 is odd, so the values repeat only after 256 bytes and neighbouring blocks differ. ECB
        // encrypts equal blocks alike, so swapped blocks in constant data would go unnoticed.
        for (size_t i = 0; i < size; ++i) plain[i] = static_cast<char>(i * 31 + 7);
        writeText(path("plain"), plain);
        // Key bytes after the sixteenth have no effect: the decryption below succeeds with the
        // plain key.
        ASSERT_EQ(sm4_ecb_enc_file(path("plain"), path("cipher"), kSm4Key + "ignored", 1), 1);
        // Padding adds 1 to 16 bytes: sizes 0 and 15 give 16, 16 gives 32, and 20000 gives 1251 *
        // 16 = 20016.
        EXPECT_EQ(readText(path("cipher")).size(), (size / 16 + 1) * 16);
        ASSERT_EQ(sm4_ecb_enc_file(path("cipher"), path("back"), kSm4Key, 0), 1);
        EXPECT_EQ(readText(path("back")), plain);
    }
}

TEST_F(Sm4File, Failures) {
    writeText(path("plain"), "some text");
    writeText(path("odd"), std::string(17, 'x'));
    EXPECT_EQ(sm4_ecb_enc_file(path("missing"), path("out"), kSm4Key, 1), 0);
    EXPECT_EQ(sm4_ecb_enc_file(path("plain"), path("no/such/dir"), kSm4Key, 1), 0);
    // Nine bytes are fewer than the 16 an SM4 key needs, and a short key is refused rather than
    // padded.
    EXPECT_EQ(sm4_ecb_enc_file(path("plain"), path("out"), "short key", 1), 0);
    EXPECT_EQ(sm4_ecb_enc_file(path("odd"), path("out"), kSm4Key, 0), 0);  // not whole blocks
}

}  // namespace
