/*
 * Turns an image id into a picture, searching the manager's current seals first and then trying
 * the id as a local file path; an id that is neither gives a null image.
 */
#include "DoriSealProvider.h"

#include <QFileInfo>

#include "DoriManager.h"

DoriSealProvider::DoriSealProvider(const DoriManager& manager)
    : QQuickImageProvider(QQmlImageProviderBase::Image), m_manager(manager) {}

DoriSealProvider::~DoriSealProvider() = default;

// The picture comes at its own size; the view scales it.
QImage DoriSealProvider::requestImage(const QString& id, QSize*, const QSize&) {
    const QByteArray picture = sealPicture(id);
    // A seal with empty picture data counts as not found.
    if (!picture.isEmpty()) return QImage::fromData(picture);
    if (QFileInfo(id).isFile()) return QImage(id);
    return {};
}

QByteArray DoriSealProvider::sealPicture(const QString& sealId) const {
    for (const QSharedPointer<DoriSeal>& seal : m_manager.getSealList()) {
        if (seal->sealId() == sealId) return seal->imgData();
    }
    return {};
}
