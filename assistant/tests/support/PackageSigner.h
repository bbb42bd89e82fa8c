#pragma once

#include <QByteArray>

#include "TestCa.h"

// A DER CMS SignedData over `content`, signed with the certificate and key
// of `signer`; with `detached` the content is left out.
QByteArray signedPackage(const QByteArray& content, const fakes::ServerCert& signer, bool detached = false);
