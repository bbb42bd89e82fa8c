/*
 * Decodes the whole picture, since a recognised format alone does not prove readable data.
 */
#include "SealPicture.h"

#include <QImage>
#include <QImageReader>

bool isPngOrJpegPicture(const QString& path) {
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    return (format == "png" || format == "jpeg") && !reader.read().isNull();
}
