#pragma once

#include <QQuickImageProvider>

class DoriManager;

// Seal pictures for the interface: the picture of the seal whose id is asked
// for, or else the picture in the local file of that path (the seal import
// dialog previews a chosen file this way).
class DoriSealProvider : public QQuickImageProvider {
public:
    explicit DoriSealProvider(const DoriManager& manager);
    ~DoriSealProvider() override;

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

private:
    QByteArray sealPicture(const QString& sealId) const;

    const DoriManager& m_manager;
};
