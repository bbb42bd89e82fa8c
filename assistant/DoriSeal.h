#pragma once

#include <QByteArray>
#include <QString>

// The kind of a seal: data of the GB/T 38540 kind, or any other picture.
enum SEAL_TYPE {
    SEAL_GB38540 = 0,
    SEAL_NORMAL = 1,
};

// One seal on the selected token as the assistant holds it.
class DoriSeal {
public:
    DoriSeal(const QString& sealId, const QByteArray& imgData, int width, int height, SEAL_TYPE sealType)
        : m_sealId(sealId), m_imgData(imgData), m_sealType(sealType), m_width(width), m_height(height) {}

    QString sealId() const { return m_sealId; }
    QByteArray imgData() const { return m_imgData; }
    SEAL_TYPE sealType() const { return m_sealType; }
    int width() const { return m_width; }
    int height() const { return m_height; }

private:
    QString m_sealId;
    QByteArray m_imgData;
    SEAL_TYPE m_sealType;
    int m_width;  // millimetres
    int m_height;
};
