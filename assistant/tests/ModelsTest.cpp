/*
 * Feeds service replies to a manager and checks what the seal model, the device model and the
 * image provider then show. Each test builds its own set of these objects, so no list carries over
 * from one test to another. A reply enters through handleWSMessage, the manager's signals make the
 * models refresh, and the tests read rows by role number. The provider is asked directly and looks
 * up its pictures through the same manager.
 */
#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "DeviceIdModel.h"
#include "DoriManager.h"
#include "DoriSealModel.h"
#include "DoriSealProvider.h"
#include "RecordingDesktop.h"
#include "UpdateVersion.h"

namespace {

// Builds the picture in memory, so no image files are needed. PNG is lossless, which lets a test
// compare a decoded pixel with the exact colour.
QByteArray pngOf(const QSize& size, Qt::GlobalColor colour) {
    QImage image(size, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so it must be filled before it is saved.
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format has to be named because a buffer has no file suffix to derive it from.
    image.save(&buffer, "PNG");
    return bytes;
}

// One entry of the service's seal list, with the sides in millimetres. An empty picture becomes an
// empty stampImage, which gives a seal without an image.
QJsonObject sealElement(const QByteArray& picture, int width, int height, int doriType) {
    return {{"stampImage", QString::fromLatin1(picture.toBase64())},
            {"width", width},
            {"height", height},
            {"doriType", doriType}};
}

}  // namespace

// A manager fed with service results, and the models and provider over it,
// wired as the assistant wires them.
struct ListsUnderTest {
    // Members are built in this order and destroyed in reverse. The manager takes the updater, and
    // the models and provider take the manager, so moving a line up would hand out an object not
    // yet constructed.
    UpdateVersion updater{RecordingDesktop().desktop()};
    DoriManager manager{updater, RecordingDesktop().desktop()};
    // A fixed 96 dpi keeps the expected pixel sizes independent of the machine's screen.
    DoriSealModel seals{manager, [] { return 96.0; }};
    DeviceIdModel devices{manager};
    DoriSealProvider provider{manager};

    ListsUnderTest() {
        // All objects live in one thread, so these connections are direct calls. The models are up
        // to date when a receive function returns, without an event loop.
        QObject::connect(&manager, &DoriManager::updateSealModel, &seals, &DoriSealModel::updateModel);
        QObject::connect(&manager, &DoriManager::updateDevIdModel, &devices, &DeviceIdModel::updateModel);
    }

    void receiveSeals(const QJsonArray& elements) {
        manager.handleWSMessage("getAllDoriStamp",
                                {{"method", "getAllDoriStamp"}, {"code", 0}, {"SealInfoArray", elements}});
    }

    // Sends the current device before the list, so that the manager already knows which id to
    // leave out when the list arrives.
    void receiveDevices(const QString& current, const QJsonArray& ids) {
        manager.handleWSMessage("getCurrentDeviceId",
                                {{"method", "getCurrentDeviceId"}, {"code", 0}, {"currentDevId", current}});
        manager.handleWSMessage("getDeviceId", {{"method", "getDeviceId"}, {"code", 0}, {"deviceId", ids}});
    }
};

class ModelsTest : public QObject {
    Q_OBJECT

private slots:
    void sealModelFollowsTheManagersList() {
        ListsUnderTest lists;
        QSignalSpy resets(&lists.seals, &QAbstractItemModel::modelReset);
        lists.receiveSeals(
            {sealElement(pngOf({8, 8}, Qt::red), 42, 30, 0), sealElement(pngOf({4, 4}, Qt::blue), 40, 40, 3)});

        // Two seals in one reply must cause a single reset, not one for each seal.
        QCOMPARE(resets.count(), 1);
        QCOMPARE(lists.seals.rowCount(), 2);
        const QList<QSharedPointer<DoriSeal>> list = lists.manager.getSealList();
        const QModelIndex first = lists.seals.index(0);
        QCOMPARE(lists.seals.data(first, 257).toString(), "image://doriSealProvider/" + list[0]->sealId());
        QCOMPARE(lists.seals.data(first, 258).toString(), list[0]->sealId());
        QVERIFY(qAbs(lists.seals.data(first, 259).toDouble() - 158.74) < 0.01);  // 42 mm at 96 dpi
        // 30 mm / 25.4 * 96 gives 113.386, which lies within 0.01 of the rounded 113.39.
        QVERIFY(qAbs(lists.seals.data(first, 260).toDouble() - 113.39) < 0.01);
        // The type role is not the raw doriType: 0 is reported as 1 here, and 3 is reported as 0
        // for the second seal.
        QCOMPARE(lists.seals.data(first, 261).toInt(), 1);
        QCOMPARE(lists.seals.data(lists.seals.index(1), 261).toInt(), 0);
    }

    void modelsAnswerNothingOutsideTheirRowsAndRoles() {
        ListsUnderTest lists;
        lists.receiveSeals(
            {sealElement(pngOf({8, 8}, Qt::red), 42, 42, 0), sealElement(pngOf({8, 8}, Qt::red), 42, 42, 0)});
        lists.receiveDevices("A", {"A", "B", "C"});

        QVERIFY(!lists.seals.data(lists.seals.index(5), 257).isValid());
        QVERIFY(!lists.seals.data(QModelIndex(), 257).isValid());
        QVERIFY(!lists.seals.data(lists.seals.index(0), Qt::DisplayRole).isValid());
        // Of three ids, the current one, A, is left out. Rows 0 and 1 remain, so index 2 is the
        // first one past the end.
        QVERIFY(!lists.devices.data(lists.devices.index(2), 257).isValid());
        // 258 is a valid role in the seal model, but the device model has only 257.
        QVERIFY(!lists.devices.data(lists.devices.index(0), 258).isValid());
    }

    // QML delegates bind to these names, so a renamed role would break the interface without a
    // compile error.
    void roleNamesAreTheInterfaces() {
        ListsUnderTest lists;
        const QHash<int, QByteArray> seals = lists.seals.roleNames();
        QCOMPARE(seals.value(257), QByteArray("imageData"));
        QCOMPARE(seals.value(258), QByteArray("stampId"));
        QCOMPARE(seals.value(259), QByteArray("stampWidth"));
        QCOMPARE(seals.value(260), QByteArray("stampHeight"));
        QCOMPARE(seals.value(261), QByteArray("stampType"));
        // Compares the whole table, so an additional device role would fail here too.
        QCOMPARE(lists.devices.roleNames(), (QHash<int, QByteArray>{{257, "deviceId"}}));
    }

    void deviceModelListsTheOtherTokensInOrder() {
        ListsUnderTest lists;
        QSignalSpy resets(&lists.devices, &QAbstractItemModel::modelReset);
        // The current device is in the middle of the list, which shows that B is removed and that
        // A and C keep their order.
        lists.receiveDevices("B", {"A", "B", "C"});

        QCOMPARE(resets.count(), 1);
        QCOMPARE(lists.devices.rowCount(), 2);
        QCOMPARE(lists.devices.data(lists.devices.index(0), 257).toString(), "A");
        QCOMPARE(lists.devices.data(lists.devices.index(1), 257).toString(), "C");
    }

    void providerGivesSealPictureThenLocalFileElseNothing() {
        ListsUnderTest lists;
        // The first picture is 8 by 6, so swapped sides would be noticed. The second seal has no
        // picture and is used for the empty result below.
        lists.receiveSeals({sealElement(pngOf({8, 6}, Qt::red), 42, 42, 0), sealElement(QByteArray(), 42, 42, 0)});
        const QList<QSharedPointer<DoriSeal>> list = lists.manager.getSealList();
        QSize unused;

        // An invalid requested size asks for the picture at its own size.
        const QImage seal = lists.provider.requestImage(list[0]->sealId(), &unused, QSize());
        QCOMPARE(seal.size(), QSize(8, 6));
        QCOMPARE(seal.pixelColor(0, 0), QColor(Qt::red));

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The space in the name checks that a plain path works without any URL encoding.
        const QString path = dir.filePath("chosen seal.png");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(pngOf({5, 3}, Qt::blue));
        // Closing flushes the data, so the provider finds a complete file when it opens the path
        // itself.
        file.close();
        QCOMPARE(lists.provider.requestImage(path, &unused, QSize()).size(), QSize(5, 3));

        // A known seal without a picture and a path with no file both end in a null image.
        QVERIFY(lists.provider.requestImage(list[1]->sealId(), &unused, QSize()).isNull());
        QVERIFY(lists.provider.requestImage(dir.filePath("missing.png"), &unused, QSize()).isNull());
    }
};

// QImage works without a GUI application, so these tests can run where there is no display.
QTEST_GUILESS_MAIN(ModelsTest)
#include "ModelsTest.moc"
