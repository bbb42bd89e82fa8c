#pragma once

#include <QAbstractListModel>

#include <functional>

class DoriManager;

// The seals on the selected token as a list for the interface. Holds nothing
// itself: every call reads the manager's current seal list.
class DoriSealModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        ImageDataRole = Qt::UserRole + 1,
        StampIdRole,
        StampWidthRole,
        StampHeightRole,
        StampTypeRole,
    };

    // The physical dots per inch of the primary screen.
    static qreal primaryScreenDotsPerInch();

    explicit DoriSealModel(const DoriManager& manager, std::function<qreal()> dotsPerInch = primaryScreenDotsPerInch);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

public slots:
    void updateModel();

private:
    // Millimetres as device-independent pixels on the screen.
    qreal onScreen(int millimetres) const;

    const DoriManager& m_manager;
    std::function<qreal()> m_dotsPerInch;
};
