#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The content of a DER CMS SignedData whose every signature verifies and was
// made by exactly the certificate `signerPem`; nullopt for anything else
// (not CMS, detached, another signer, altered content, no signer given).
// `error` receives the reason.
std::optional<QByteArray> verifiedPackage(const QByteArray& signedData, const QByteArray& signerPem, QString* error);

// Whether `package` is a Debian binary package: an ar archive whose first
// member is "debian-binary". Only such a file is handed to the desktop's
// package installer.
bool isDebianPackage(const QByteArray& package);
