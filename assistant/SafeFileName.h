#pragma once

#include <QString>

// `name` without path separators and control characters, so that a name
// that comes from outside (a certificate's common name) stays one file name
// inside the folder it is put in.
QString safeFileName(const QString& name);
