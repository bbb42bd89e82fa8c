#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <openssl/types.h>

#include "ByteArray.h"

// Directory of the service executable, without a trailing "/". Written once
// by main before anything else runs; read through getCurrentDir.
extern std::string g_strAppDirectory;

// ---- application directory and file system --------------------------------
std::string get_executable_directory(const char* path);
// g_strAppDirectory + "/", or "" when it is empty; prints the result.
std::string getCurrentDir();
bool isFileExists_ifstream(const std::string& path);
bool directoryExists(const std::string& path);
bool createDir(const std::string& path);

// ---- shell commands ---------------------------------------------------------
// Throws std::runtime_error("popen() failed!") when no pipe can be opened.
std::string execCmdForMac(const char* command);

// ---- text -----------------------------------------------------------------
std::vector<std::string> SplitString(const std::string& text, const std::string& delimiter);
void splitString(const std::string& text, const std::string& delimiters, std::vector<std::string>& out);
std::string String_To_UTF8(const std::string& s);
std::string UTF8_To_string(const std::string& s);
// Looks at the first 20 bytes only.
bool is_utf8_string(const char* text, int len);

// ---- hexadecimal ----------------------------------------------------------
int HexToString(const unsigned char* in, int len, char* out, int outSize);
std::string bytestohexstring(const char* in, int len);
int getIndexOfSigns(char c);
int64_t hexToDec(const char* text);
std::string hex2string(const std::string& hex);

// ---- operations of another platform: fixed results here -------------------
std::wstring StringToWString(const std::string& s);
std::string WStringToString(const std::wstring& s);
std::string ExeCmd(const std::string& command);
bool execute(const std::string& command);
bool GetMacByGetAdaptersAddresses(std::string& mac);

// ---- digests and keys -----------------------------------------------------
std::string md5(const ByteArray& data);
std::string sha1(const ByteArray& data);

// Decrypts with the PIN key `keyPem` (PEM RSA private key; PKCS#1 v1.5).
// Returns the plaintext length, or -1; `out` holds the text up to its first
// NUL ("" on failure).
int rsa_decrypt(const std::string& keyPem, const unsigned char* in, int len, std::string& out);
// 1: decrypted and fresh, `pin` set; -1: no PIN text; -2: stale.
int decryptPIN(const std::string& keyPem, const unsigned char* data, int len, std::string& pin);
constexpr long long kPinFreshnessMs = 5000;
// How far a stamp may lie ahead of this clock (the page's clock may run a
// little fast); one further ahead could be replayed until that time.
constexpr long long kPinClockSkewMs = 5000;
bool checkTimeStamp(long long ms);
// 1 with `out` = DER ciphertext, 0 on any failure (`out` unchanged).
int sm2_encrypt(const unsigned char* publicKey, int publicKeyLen, const unsigned char* data, int dataLen,
                std::string& out);
// SM4-ECB with PKCS#7 padding; enc 1 encrypts, 0 decrypts. 1 on success.
int sm4_ecb_enc_file(const std::string& inPath, const std::string& outPath, const std::string& key, int enc);

// ---- certificates ---------------------------------------------------------
// `cert` is PEM text (isPem) or Base64 of DER; `at` null means now.
bool checkCertIndate(const ByteArray& cert, const ASN1_TIME* at, bool isPem);
// Looks `keyId` up in the RootCert cache; true with certOut set when a
// valid certificate is cached.
bool checkRootCertStatus(const std::string& keyId, std::string& certOut);
// Caches `cert` as the root of `keyId`, replacing an older copy; an
// identifier that would name a file outside RootCert writes nothing.
void saveRootCert(const std::string& keyId, const std::string& cert);

// ---- whole files ----------------------------------------------------------
void readFile(const std::string& path, ByteArray& out);
void saveFile(const std::string& path, const char* data, int len);
void saveFile(const std::string& path, const ByteArray& data);
