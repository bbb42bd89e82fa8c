#pragma once

#include <QByteArray>
#include <QString>

// The whole content of `path` into `data`; false, with `data` untouched,
// when the file does not exist or does not open.
bool readFile(const QString& path, QByteArray& data);

// Replaces the content of `path` with `data`; false when it does not open
// or not every byte was written.
bool saveFile(const QString& path, const QByteArray& data);
