#pragma once

#include "ByteArray.h"
#include "Handles.h"

// Readers that hand over an owning handle, apart from utils.h so that the
// libraries above the foundation see no handle types.

// Reads an RSA public (isPublic != 0) or private key from NUL-terminated PEM.
EvpPkeyPtr createRSA(const unsigned char* pem, int isPublic);
// `cert` is PEM text (isPem, its first certificate) or Base64 of DER; null
// when it holds none.
X509Ptr parseCertificate(const ByteArray& cert, bool isPem);
