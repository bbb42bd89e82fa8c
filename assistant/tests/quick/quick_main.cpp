// Runs the interface's Qt Quick tests against test-side managers and models,
// published under the names the interface reads. File sizes and seal
// pictures come from a real token state manager, over real files.
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWindow>
#include <QtQuickTest>

#include "DoriManager.h"
#include "DoriSealProvider.h"
#include "RecordingDesktop.h"
#include "UpdateVersion.h"

namespace {

// Keys for the interface's own window: the test case's key functions reach
// only the test's window.
class Keyboard : public QObject {
    Q_OBJECT

public:
    Q_INVOKABLE void type(QObject* window, const QString& text) {
        for (const QChar key : text) QTest::keyClick(qobject_cast<QWindow*>(window), key.toLatin1());
    }

    Q_INVOKABLE void press(QObject* window, int key) {
        QTest::keyClick(qobject_cast<QWindow*>(window), static_cast<Qt::Key>(key));
    }
};

// File URLs as the platform's file dialog gives them.
class LocalFiles : public QObject {
    Q_OBJECT

public:
    Q_INVOKABLE QString url(const QString& path) const { return QUrl::fromLocalFile(path).toString(); }
};

class Setup : public QObject {
    Q_OBJECT

public:
    Setup() {
        // Seal pictures just at and just over the size limit, two more, and
        // a text under a picture's name.
        writeFile(QStringLiteral("seal-128000.png"), pictureOf(128000));
        writeFile(QStringLiteral("seal-128001.png"), pictureOf(128001));
        writeFile(QStringLiteral("other.png"), pictureOf(0));
        writeFile(QStringLiteral("last.png"), pictureOf(0));
        writeFile(QStringLiteral("text.png"), QByteArrayLiteral("not a picture"));
        // Names that a URL could read as another file's, or as none; the
        // other file is a smaller picture.
        writeFile(QStringLiteral("seal%41.png"), pictureOf(0));
        writeFile(QStringLiteral("sealA.png"), pictureOf(0, 32));
        writeFile(QStringLiteral("seal%.png"), pictureOf(0));
        writeFile(QStringLiteral("seal #1?.png"), pictureOf(0));
    }

public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        UpdateVersion::registerQmlType();
        engine->rootContext()->setContextProperty(QStringLiteral("realDoriMgr"), &m_manager);
        engine->rootContext()->setContextProperty(QStringLiteral("sealFolder"), m_files.path());
        engine->rootContext()->setContextProperty(QStringLiteral("keyboard"), &m_keyboard);
        engine->rootContext()->setContextProperty(QStringLiteral("localFiles"), &m_localFiles);
        engine->addImageProvider(QStringLiteral("DoriSealProvider"), new DoriSealProvider(m_manager));
        publish(engine, "doriMgr", "FakeDoriManager.qml");
        publish(engine, "updateMgr", "FakeUpdateManager.qml");
        publish(engine, "deviceIdModel", "FakeListModel.qml");
        publish(engine, "doriSealModel", "FakeListModel.qml");
        publish(engine, "screenArea", "FakeScreenArea.qml");
    }

private:
    // A real square picture, padded after its end to at least the byte count.
    static QByteArray pictureOf(int bytes, int side = 64) {
        QImage picture(side, side, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        if (bytes > data.size()) data.append(QByteArray(bytes - data.size(), '\0'));
        return data;
    }

    void writeFile(const QString& name, const QByteArray& data) {
        QFile file(m_files.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
            qFatal("cannot write %s", qPrintable(file.fileName()));
    }

    static void publish(QQmlEngine* engine, const char* name, const char* file) {
        QQmlComponent component(engine, QUrl::fromLocalFile(QStringLiteral(QUICK_TEST_SOURCE_DIR "/") + file));
        QObject* object = component.create();
        if (!object) qFatal("%s: %s", file, qPrintable(component.errorString()));
        object->setParent(engine);
        engine->rootContext()->setContextProperty(QString::fromLatin1(name), object);
    }

    QTemporaryDir m_files;
    Keyboard m_keyboard;
    LocalFiles m_localFiles;
    UpdateVersion m_updater{RecordingDesktop().desktop()};
    DoriManager m_manager{m_updater, RecordingDesktop().desktop()};
};

}  // namespace

int main(int argc, char** argv) {
    // Qt.labs.platform's file dialog and tray menu are Qt Widgets on Linux.
    QApplication app(argc, argv);
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "lumette_interface", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "quick_main.moc"
