#pragma once

#include <QByteArray>

#include "TestCa.h"

enum class Signing {
    Attached,   // the content inside, one signature
    Detached,   // the signature alone
    NoSigners,  // the content inside, no signature at all
};

// A DER CMS SignedData over `content`, signed with the certificate and key
// of `signer` unless `signing` says otherwise.
QByteArray signedPackage(const QByteArray& content, const fakes::ServerCert& signer,
                         Signing signing = Signing::Attached);

// The same with the content inside, signed by both `first` and `second`.
QByteArray doublySignedPackage(const QByteArray& content, const fakes::ServerCert& first,
                               const fakes::ServerCert& second);
