#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The content of a DER CMS SignedData whose every signature verifies and was
// made by exactly the certificate `signerPem`; nullopt for anything else
// (not CMS, detached, another signer, altered content, no signer given).
// `error` receives the reason.
std::optional<QByteArray> verifiedPackage(const QByteArray& signedData, const QByteArray& signerPem, QString* error);
