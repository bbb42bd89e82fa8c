/*
 * Drops the unwanted characters without a substitute, so "a/b\c" becomes "abc".
 */
#include "SafeFileName.h"

QString safeFileName(const QString& name) {
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control) continue;
        out.append(c);
    }
    return out;
}
