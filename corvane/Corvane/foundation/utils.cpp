/*
 * Gathers the helpers the service leans on: paths under the application directory, string
 * splitting, hex conversion, digests, RSA, SM2 and SM4 work through OpenSSL, certificate date
 * checks and whole-file input and output. Paths to cached root certificates are built from
 * g_strAppDirectory, so it must be set before the cache is used. A PIN goes from ciphertext
 * through rsa_decrypt to decryptPIN, which splits the text and has checkTimeStamp judge its age. A
 * cached root certificate goes from readFile through parseCertificate to checkCertIndate before it
 * is handed out. Failures mostly come back as empty results, null handles or status codes.
 */
#include "utils.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <libgen.h>
#include <stdexcept>
#include <sys/stat.h>

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "Base64.h"
#include "Handles.h"
#include "KeyAndCertificateReaders.h"
#include "ServiceLog.h"

std::string g_strAppDirectory;

namespace {

// Writes two digits per byte, high half first: 0x3A gives "3a".
std::string toLowerHex(const unsigned char* bytes, size_t len) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(len * 2);
    for (size_t i = 0; i < len; ++i) {
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 15];
    }
    return hex;
}

std::string digestHex(const ByteArray& data, const EVP_MD* type) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdLen = 0;
    // An empty array may hold a null pointer; substituting "" gives EVP_Digest a valid address,
    // and the result is the digest of zero bytes.
    const char* bytes = data.data() != nullptr ? data.data() : "";
    if (EVP_Digest(bytes, static_cast<size_t>(data.length()), md, &mdLen, type, nullptr) != 1) return std::string();
    return toLowerHex(md, mdLen);
}

// Wall-clock time, not a steady clock, because it is compared with stamps made on another clock.
long long nowMs() {
    using namespace std::chrono;
    const auto us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return static_cast<long long>(us / 1000);
}

// BIO_new_mem_buf reads the caller's memory in place, so `bytes` must outlive the returned BIO. A
// `len` of -1 means the text ends at its NUL.
BioPtr memoryBio(const void* bytes, int len) {
    BioPtr bio(BIO_new_mem_buf(bytes, len));
    if (!bio) CORVANE_PRINT_ERROR("Failed to create key BIO");
    return bio;
}

EvpPkeyPtr readPrivateKey(BIO* bio) { return EvpPkeyPtr(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr)); }

// Expects the general "BEGIN PUBLIC KEY" form, whose header names the algorithm; createRSA checks
// that algorithm afterwards.
EvpPkeyPtr readPublicKey(BIO* bio) { return EvpPkeyPtr(PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr)); }

// The PIN key is loaded anew from its text on every decryption.
EvpPkeyPtr loadPinKey(const std::string& pem) {
    // An empty text is what Settings holds when no key is configured; the null handle makes
    // rsa_decrypt return -1.
    if (pem.empty()) return nullptr;
    BioPtr bio = memoryBio(pem.c_str(), -1);
    return bio ? readPrivateKey(bio.get()) : nullptr;
}

// A root-certificate key identifier names a file inside RootCert; anything
// that could leave the folder is refused.
bool isSafeKeyId(const std::string& keyId) {
    // ".." is refused anywhere, so "a..b" fails too. An embedded NUL must be refused because fopen
    // takes a C string: the path would end there and lose its ".cer" suffix.
    return !keyId.empty() && keyId.find('/') == std::string::npos && keyId.find("..") == std::string::npos &&
           keyId.find('\0') == std::string::npos;
}

std::string rootCertPath(const std::string& keyId) { return getCurrentDir() + "RootCert/" + keyId + ".cer"; }

bool writeThroughCipher(BIO* in, BIO* chain) {
    char chunk[8192];
    int got;
    while ((got = BIO_read(in, chunk, sizeof chunk)) > 0) {
        if (BIO_write(chain, chunk, got) != got) return false;
    }
    // The flush pushes the last, padded block through the cipher; without it the output would lack
    // its end. When decrypting, bad padding shows up only here, after earlier blocks may have
    // reached the output.
    return BIO_flush(chain) > 0;
}

}  // namespace

// ---- application directory and file system --------------------------------

std::string get_executable_directory(const char* path) {
    if (path == nullptr) return ".";
    // dirname may modify its argument: work on a copy.
    MallocPtr copy(strdup(path));
    // dirname may return a pointer into `copy`; the std::string result is built before `copy` is
    // freed. "/opt/app/svc" gives "/opt/app", a bare "svc" gives ".".
    return dirname(copy.get());
}

std::string getCurrentDir() {
    // No slash is added to an empty directory: paths then stay relative to the working directory
    // instead of starting at the file system's root.
    const std::string dir = g_strAppDirectory.empty() ? std::string() : g_strAppDirectory + "/";
    printf("cur dir is %s\n", dir.c_str());
    return dir;
}

// Existence is tested by opening for reading, so a file this process may not read counts as
// missing.
bool isFileExists_ifstream(const std::string& path) { return FilePtr(fopen(path.c_str(), "r")) != nullptr; }

bool directoryExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && (info.st_mode & S_IFDIR) != 0;
}

// Creates one level only: mkdir fails when the parent is missing. The process umask narrows the
// 0777 mode.
bool createDir(const std::string& path) { return directoryExists(path) || mkdir(path.c_str(), 0777) == 0; }

// ---- shell commands ---------------------------------------------------------

std::string execCmdForMac(const char* command) {
    PipePtr pipe(popen(command, "r"));
    if (!pipe) throw std::runtime_error("popen() failed!");
    std::string output;
    // A line longer than 127 characters arrives in several pieces, which the loop joins again;
    // newlines are kept.
    char buffer[128];
    while (fgets(buffer, sizeof buffer, pipe.get()) != nullptr) output += buffer;
    return output;
}

// ---- text -----------------------------------------------------------------

std::vector<std::string> SplitString(const std::string& text, const std::string& delimiter) {
    std::vector<std::string> pieces;
    // An empty delimiter would be found at `start` every time without moving it on, and the loop
    // would never end.
    if (delimiter.empty()) return {text};
    std::string::size_type start = 0;
    std::string::size_type found;
    while ((found = text.find(delimiter, start)) != std::string::npos) {
        pieces.push_back(text.substr(start, found - start));
        start = found + delimiter.size();
    }
    // The rest after the last delimiter is always added, even when empty: "a,,b," split at ","
    // gives "a", "", "b", "".
    pieces.push_back(text.substr(start));
    return pieces;
}

void splitString(const std::string& text, const std::string& delimiters, std::vector<std::string>& out) {
    // An empty text leaves `out` as it was, whereas a text made only of delimiters clears it.
    if (text.empty()) return;
    out.clear();
    // Each character of `delimiters` separates on its own and runs count as one, so no empty
    // pieces arise: ",a,;b" with ",;" gives "a" and "b".
    std::string::size_type start = text.find_first_not_of(delimiters);
    while (start != std::string::npos) {
        const std::string::size_type end = text.find_first_of(delimiters, start);
        out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        // After the last piece `end` is npos; searching from there yields npos again, which ends
        // the loop.
        start = text.find_first_not_of(delimiters, end);
    }
}

std::string String_To_UTF8(const std::string& s) { return s; }

std::string UTF8_To_string(const std::string& s) { return s; }

bool is_utf8_string(const char* text, int len) {
    const int examined = len < 20 ? len : 20;
    int pending = 0;  // continuation bytes still expected
    for (int i = 0; i < examined; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (pending > 0) {
            if ((c & 0xC0) != 0x80) return false;
            --pending;
        } else if (c < 0x80) {
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            pending = 1;
        } else if ((c & 0xF0) == 0xE0) {
            // The lead byte sets how many continuation bytes must follow: 0xE4 matches 1110xxxx,
            // so the next two bytes must look like 10xxxxxx.
            pending = 2;
        } else if ((c & 0xF8) == 0xF0) {
            pending = 3;
        } else if ((c & 0xFC) == 0xF8) {
            pending = 4;
        } else if ((c & 0xFE) == 0xFC) {
            pending = 5;
        } else {
            // Reached by a continuation byte with no lead byte before it, and by 0xFE and 0xFF.
            return false;
        }
    }
    // `pending` is not tested, since the 20-byte window may cut a character: one of three bytes
    // starting at index 18 has its last byte outside. A `len` of zero or less also gives true.
    return true;
}

// ---- hexadecimal ----------------------------------------------------------

int HexToString(const unsigned char* in, int len, char* out, int outSize) {
    // On this path nothing is written to `out`, not even a NUL.
    if (len < 1 || outSize < 2) return 0;
    // Room is kept for the NUL and only whole pairs are written: an `outSize` of 8 allows (8 - 1)
    // / 2 = 3 bytes, that is six digits and the NUL.
    const int pairs = len < (outSize - 1) / 2 ? len : (outSize - 1) / 2;
    const std::string hex = toLowerHex(in, static_cast<size_t>(pairs));
    memcpy(out, hex.c_str(), hex.size() + 1);
    return static_cast<int>(hex.size());
}

std::string bytestohexstring(const char* in, int len) {
    if (len < 1) return std::string();
    return toLowerHex(reinterpret_cast<const unsigned char*>(in), static_cast<size_t>(len));
}

int getIndexOfSigns(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads up to the first character that is no hexadecimal digit.
int64_t hexToDec(const char* text) {
    // Unsigned arithmetic wraps instead of overflowing, so beyond 16 digits the low 64 bits
    // remain. "1Fz" gives 1 * 16 + 15 = 31, sixteen F digits give -1, and null or "" gives 0.
    uint64_t value = 0;
    for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
        const int digit = getIndexOfSigns(*p);
        if (digit < 0) break;
        value = value * 16 + static_cast<uint64_t>(digit);
    }
    return static_cast<int64_t>(value);
}

std::string hex2string(const std::string& hex) {
    std::string bytes;
    for (std::string::size_type i = 0; i < hex.size(); i += 2) {
        // With an odd number of digits the last one stands alone: "414" gives the bytes 0x41 and
        // 0x04. A pair that does not start with a number becomes a zero byte.
        const std::string pair = hex.substr(i, 2);
        bytes += static_cast<char>(strtol(pair.c_str(), nullptr, 16));
    }
    return bytes;
}

// ---- operations of another platform ----------------------------------------

std::wstring StringToWString(const std::string&) { return std::wstring(); }

std::string WStringToString(const std::wstring&) { return std::string(); }

std::string ExeCmd(const std::string&) { return std::string(); }

bool execute(const std::string&) { return true; }

// False tells the caller that the argument was not filled in.
bool GetMacByGetAdaptersAddresses(std::string&) { return false; }

// ---- digests and keys -----------------------------------------------------

std::string md5(const ByteArray& data) { return digestHex(data, EVP_md5()); }

std::string sha1(const ByteArray& data) { return digestHex(data, EVP_sha1()); }

int rsa_decrypt(const std::string& keyPem, const unsigned char* in, int len, std::string& out) {
    // Cleared first so that every failure return leaves `out` empty.
    out.clear();
    EvpPkeyPtr key = loadPinKey(keyPem);
    if (!key || in == nullptr || len < 1) return -1;
    EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0)
        return -1;
    // 1024 bytes is the modulus size of an 8192-bit key; PKCS#1 v1.5 plaintext is at least 11
    // bytes shorter than the modulus.
    unsigned char plain[1024] = {0};
    size_t plainLen = sizeof plain;
    if (EVP_PKEY_decrypt(ctx.get(), plain, &plainLen, in, static_cast<size_t>(len)) <= 0) return -1;
    // The text ends at its first NUL.
    out.assign(reinterpret_cast<const char*>(plain), strnlen(reinterpret_cast<const char*>(plain), plainLen));
    // This is the full decrypted length and can exceed out.size(): "12", a NUL and "ab" return 5
    // with `out` = "12".
    return static_cast<int>(plainLen);
}

int decryptPIN(const std::string& keyPem, const unsigned char* data, int len, std::string& pin) {
    // The plaintext is the PIN, this marker, then milliseconds since 1970 in decimal:
    // "1234timestamp1700000000000" gives the PIN "1234" and the stamp 1700000000000.
    static const std::string kMarker = "timestamp";
    std::string text;
    if (rsa_decrypt(keyPem, data, len, text) < 1) return -1;
    const std::string::size_type marker = text.find(kMarker);
    if (marker == std::string::npos) return -1;
    // Assigned before the stamp is judged, so `pin` is filled for -2 as well; callers must go by
    // the return value.
    pin = text.substr(0, marker);
    // Read as atoll reads it, but without undefined overflow.
    const long long stamp = strtoll(text.c_str() + marker + kMarker.size(), nullptr, 10);
    return checkTimeStamp(stamp) ? 1 : -2;
}

bool checkTimeStamp(long long ms) {
    long long age;
    if (__builtin_sub_overflow(nowMs(), ms, &age)) return false;  // only a stamp far before 1970 overflows
    // Both bounds are exclusive. With the clock at 100000, stamps from 95001 to 104999 pass: 95000
    // has age 5000 and 105000 has age -5000, and both are refused.
    return age < kPinFreshnessMs && age > -kPinClockSkewMs;
}

EvpPkeyPtr createRSA(const unsigned char* pem, int isPublic) {
    if (pem == nullptr) return nullptr;
    // The length of -1 requires `pem` to be NUL-terminated.
    BioPtr bio = memoryBio(pem, -1);
    if (!bio) return nullptr;
    EvpPkeyPtr key = isPublic ? readPublicKey(bio.get()) : readPrivateKey(bio.get());
    // The PEM readers accept other algorithms too, such as EC keys; those are turned into null
    // here.
    if (key && !EVP_PKEY_is_a(key.get(), "RSA")) return nullptr;
    return key;
}

int sm2_encrypt(const unsigned char* publicKey, int publicKeyLen, const unsigned char* data, int dataLen,
                std::string& out) {
    if (publicKey == nullptr || publicKeyLen < 1 || data == nullptr || dataLen < 1) return 0;
    // A writable array because the OSSL_PARAM constructor takes a non-const char pointer; the size
    // 0 passed with it means "use strlen".
    char group[] = "SM2";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<unsigned char*>(publicKey),
                                          static_cast<size_t>(publicKeyLen)),
        OSSL_PARAM_construct_end(),
    };
    EvpPkeyCtxPtr build(EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr));
    EVP_PKEY* raw = nullptr;
    if (!build || EVP_PKEY_fromdata_init(build.get()) <= 0 ||
        EVP_PKEY_fromdata(build.get(), &raw, EVP_PKEY_PUBLIC_KEY, params) <= 0)
        return 0;
    // From here the handle owns the key that EVP_PKEY_fromdata allocated, so every later return
    // frees it.
    EvpPkeyPtr key(raw);

    EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    // The first encrypt call has no output buffer and only reports an upper bound for the size;
    // the second one encrypts.
    size_t cipherLen = 0;
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0 ||
        EVP_PKEY_encrypt(ctx.get(), nullptr, &cipherLen, data, static_cast<size_t>(dataLen)) <= 0)
        return 0;
    std::string cipher(cipherLen, '\0');
    if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(&cipher[0]), &cipherLen, data,
                         static_cast<size_t>(dataLen)) <= 0)
        return 0;
    // The DER integers vary in length, so the real ciphertext can be shorter than the bound; the
    // surplus is cut off before `out` is touched.
    cipher.resize(cipherLen);
    out = cipher;
    return 1;
}

int sm4_ecb_enc_file(const std::string& inPath, const std::string& outPath, const std::string& key, int enc) {
    constexpr size_t kKeyBytes = 16;
    // Checked before any file is opened, because opening `outPath` for writing empties it. Only
    // the first 16 bytes of a longer key are used.
    if (key.size() < kKeyBytes) return 0;
    BioPtr in(BIO_new_file(inPath.c_str(), "rb"));
    if (!in) return 0;
    BioPtr outFile(BIO_new_file(outPath.c_str(), "wb"));
    if (!outFile) return 0;
    BioPtr chain(BIO_new(BIO_f_cipher()));
    // Borrowed from the cipher BIO, which keeps ownership; it must not be freed separately.
    EVP_CIPHER_CTX* cipher = nullptr;
    if (!chain || BIO_get_cipher_ctx(chain.get(), &cipher) <= 0 || cipher == nullptr ||
        EVP_CipherInit_ex(cipher, EVP_sm4_ecb(), nullptr, reinterpret_cast<const unsigned char*>(key.data()), nullptr,
                          enc ? 1 : 0) != 1)
        return 0;
    // Data written to the cipher BIO now flows on into the file BIO. release() ends the handle's
    // ownership, so `outFile` does not free a BIO that is part of the chain.
    BIO_push(chain.get(), outFile.release());
    return writeThroughCipher(in.get(), chain.get()) ? 1 : 0;
}

// ---- certificates ---------------------------------------------------------

X509Ptr parseCertificate(const ByteArray& cert, bool isPem) {
    if (cert.IsEmpty()) return nullptr;
    if (isPem) {
        BioPtr bio(BIO_new_mem_buf(cert.data(), cert.length()));
        if (!bio) return nullptr;
        return X509Ptr(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    }
    const ByteArray der = CBase64::Decode(std::string(cert.data(), static_cast<size_t>(cert.length())));
    if (der.IsEmpty()) return nullptr;
    // d2i_X509 advances the pointer it is given, hence a separate variable rather than the array's
    // own pointer.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    return X509Ptr(d2i_X509(nullptr, &p, der.length()));
}

bool checkCertIndate(const ByteArray& cert, const ASN1_TIME* at, bool isPem) {
    X509Ptr x509 = parseCertificate(cert, isPem);
    if (!x509) return false;
    // Both times point into `x509` and are valid only while it lives.
    const ASN1_TIME* notBefore = X509_get0_notBefore(x509.get());
    const ASN1_TIME* notAfter = X509_get0_notAfter(x509.get());
    if (at == nullptr) {
        // -1: earlier than or equal to now; 1: later; 0: not comparable.
        return X509_cmp_current_time(notBefore) == -1 && X509_cmp_current_time(notAfter) == 1;
    }
    // Equality gives 0 here, so a moment exactly on either limit is refused; the error result -2
    // fails the test as well.
    return ASN1_TIME_compare(notBefore, at) == -1 && ASN1_TIME_compare(notAfter, at) == 1;
}

bool checkRootCertStatus(const std::string& keyId, std::string& certOut) {
    if (!isSafeKeyId(keyId)) return false;
    const std::string path = rootCertPath(keyId);
    const std::string folder = getCurrentDir() + "RootCert";
    // Creating the folder here lets a later saveRootCert succeed, as saveFile does not create
    // directories.
    if (!directoryExists(folder)) mkdir(folder.c_str(), 0777);
    if (!isFileExists_ifstream(path)) return false;
    ByteArray content;
    readFile(path, content);
    // An unreadable, unparsable or out-of-date file all give false; the file stays until
    // saveRootCert replaces it.
    if (!checkCertIndate(content, nullptr, false)) return false;
    certOut.assign(content.data(), static_cast<size_t>(content.length()));
    return true;
}

void saveRootCert(const std::string& keyId, const std::string& cert) {
    // `cert` should be Base64 of DER, not PEM, since checkRootCertStatus reads the file back with
    // isPem false.
    if (isSafeKeyId(keyId)) saveFile(rootCertPath(keyId), cert.data(), static_cast<int>(cert.size()));
}

// ---- whole files ----------------------------------------------------------

void readFile(const std::string& path, ByteArray& out) {
    FilePtr file(fopen(path.c_str(), "rb"));
    if (!file || fseek(file.get(), 0, SEEK_END) != 0) return;
    const long size = ftell(file.get());
    // The length is a signed 32-bit count; a directory or huge file reads as nothing.
    if (size < 0 || size > INT_MAX || fseek(file.get(), 0, SEEK_SET) != 0) return;
    // Read into a local array first, so `out` changes only after a complete read; on any failure
    // it keeps its old content, while an empty file makes it empty.
    ByteArray content(static_cast<int>(size), 0);
    const size_t got = size > 0 ? fread(content.data(), 1, static_cast<size_t>(size), file.get()) : 0;
    if (got != static_cast<size_t>(size)) return;
    out = content;
}

void saveFile(const std::string& path, const char* data, int len) {
    // "wb" empties an existing file at once, so null data or a `len` below 1 leaves an empty file
    // behind.
    FilePtr file(fopen(path.c_str(), "wb"));
    if (file && data != nullptr && len > 0) fwrite(data, 1, static_cast<size_t>(len), file.get());
}

void saveFile(const std::string& path, const ByteArray& data) { saveFile(path, data.data(), data.length()); }
