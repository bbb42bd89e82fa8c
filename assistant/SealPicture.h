#pragma once

#include <QString>

// Whether the file at `path` is a PNG or JPEG picture that decodes, judged
// by its content rather than its name.
bool isPngOrJpegPicture(const QString& path);
