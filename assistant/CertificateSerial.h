#pragma once

#include <QByteArray>
#include <QString>

// Whether the Base64 DER certificate `base64Der` has the serial number
// `serialHex` (hexadecimal, as the service reports it); false for text
// that is no certificate or a serial that is no number.
bool certificateHasSerial(const QByteArray& base64Der, const QString& serialHex);
