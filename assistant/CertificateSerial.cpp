/*
 * Compares serial numbers as big integers, not as text, so "01ab" matches "1AB". Both inputs are
 * parsed first, and a failure in either gives false.
 */
#include "CertificateSerial.h"

#include <openssl/bn.h>
#include <openssl/x509.h>

#include "Handles.h"

namespace {

X509Ptr certificateOf(const QByteArray& base64Der) {
    const QByteArray der = QByteArray::fromBase64(base64Der, QByteArray::AbortOnBase64DecodingErrors);
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    // d2i_X509 moves the pointer it is given, hence the separate p; bytes it can't parse give
    // null.
    return X509Ptr(der.isEmpty() ? nullptr : d2i_X509(nullptr, &p, der.size()));
}

BnPtr numberOf(const QString& hex) {
    const QByteArray digits = hex.toLatin1();
    BIGNUM* number = nullptr;
    // BN_hex2bn returns how many characters it used: "1A2G" gives 3 of 4 and is rejected below.
    const int read = digits.isEmpty() ? 0 : BN_hex2bn(&number, digits.constData());
    BnPtr owned(number);
    // Text after the digits means this is no number.
    if (read != digits.size()) owned.reset();
    return owned;
}

}  // namespace

bool certificateHasSerial(const QByteArray& base64Der, const QString& serialHex) {
    const X509Ptr certificate = certificateOf(base64Der);
    const BnPtr wanted = numberOf(serialHex);
    if (!certificate || !wanted) return false;
    const BnPtr serial(ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate.get()), nullptr));
    return serial && BN_cmp(serial.get(), wanted.get()) == 0;
}
