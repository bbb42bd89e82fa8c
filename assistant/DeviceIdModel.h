#pragma once

#include <QAbstractListModel>

class DoriManager;

// The ids of the other inserted tokens as a list for the interface. Holds
// nothing itself: every call reads the manager's current device id list.
class DeviceIdModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { DeviceIdRole = Qt::UserRole + 1 };

    explicit DeviceIdModel(const DoriManager& manager);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

public slots:
    void updateModel();

private:
    const DoriManager& m_manager;
};
