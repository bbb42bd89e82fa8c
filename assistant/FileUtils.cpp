#include "FileUtils.h"

#include <QFile>

bool readFile(const QString& path, QByteArray& data) {
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) return false;
    data = file.readAll();
    return true;
}

bool saveFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    // A short write (a full disk) must not pass for a saved file.
    return file.write(data) == data.size() && file.flush();
}
