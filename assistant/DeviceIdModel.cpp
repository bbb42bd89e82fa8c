/*
 * Shows the manager's device ids to QML, one per row, under the single role deviceId.
 */
#include "DeviceIdModel.h"

#include "DoriManager.h"

DeviceIdModel::DeviceIdModel(const DoriManager& manager) : m_manager(manager) {}

int DeviceIdModel::rowCount(const QModelIndex&) const { return m_manager.getDevIdList().size(); }

QVariant DeviceIdModel::data(const QModelIndex& index, int role) const {
    const QStringList ids = m_manager.getDevIdList();
    if (!index.isValid() || index.row() < 0 || index.row() >= ids.size() || role != DeviceIdRole) return {};
    return ids.at(index.row());
}

QHash<int, QByteArray> DeviceIdModel::roleNames() const { return {{DeviceIdRole, "deviceId"}}; }

void DeviceIdModel::updateModel() {
    // The manager signals after changing its list, so nothing happens between these calls; the
    // reset makes views read it again.
    beginResetModel();
    endResetModel();
}
