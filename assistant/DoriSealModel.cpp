/*
 * Presents the manager's seals to views by reading its list on each call instead of keeping rows.
 * A change therefore reaches the views only through updateModel(), whose reset makes them ask for
 * the rows again. Pictures are passed as image URLs that carry the seal id, while sizes are
 * converted from millimetres using the injected screen density.
 */
#include "DoriSealModel.h"

#include <QGuiApplication>
#include <QScreen>

#include "DoriManager.h"

qreal DoriSealModel::primaryScreenDotsPerInch() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen the density is 0, so onScreen() turns each seal size into 0.
    return screen ? screen->physicalDotsPerInch() : 0.0;
}

DoriSealModel::DoriSealModel(const DoriManager& manager, std::function<qreal()> dotsPerInch)
    : m_manager(manager), m_dotsPerInch(std::move(dotsPerInch)) {}

int DoriSealModel::rowCount(const QModelIndex&) const { return m_manager.getSealList().size(); }

QVariant DoriSealModel::data(const QModelIndex& index, int role) const {
    const QList<QSharedPointer<DoriSeal>> seals = m_manager.getSealList();
    if (!index.isValid() || index.row() < 0 || index.row() >= seals.size()) return {};
    const DoriSeal& seal = *seals.at(index.row());
    switch (role) {
        case ImageDataRole:
            return QStringLiteral("image://doriSealProvider/%1").arg(seal.sealId());
        case StampIdRole:
            return seal.sealId();
        case StampWidthRole:
            return onScreen(seal.width());
        case StampHeightRole:
            return onScreen(seal.height());
        case StampTypeRole:
            return static_cast<int>(seal.sealType());
        default:
            return {};
    }
}

QHash<int, QByteArray> DoriSealModel::roleNames() const {
    return {{ImageDataRole, "imageData"},
            {StampIdRole, "stampId"},
            {StampWidthRole, "stampWidth"},
            {StampHeightRole, "stampHeight"},
            {StampTypeRole, "stampType"}};
}

void DoriSealModel::updateModel() {
    beginResetModel();
    endResetModel();
}

// An inch is 25.4 mm: at 96 dots per inch, a seal 40 mm wide gives 96 * 40 / 25.4, about 151.
qreal DoriSealModel::onScreen(int millimetres) const { return m_dotsPerInch() * millimetres / 25.4; }
