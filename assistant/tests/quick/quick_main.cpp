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
#include <QtQuickTest>

#include "DoriManager.h"
#include "DoriSealProvider.h"
#include "RecordingDesktop.h"
#include "UpdateVersion.h"

namespace {

class Setup : public QObject {
    Q_OBJECT

public:
    Setup() {
        // Seal pictures just at and just over the size limit.
        writeFileOf(128000);
        writeFileOf(128001);
    }

public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->rootContext()->setContextProperty(QStringLiteral("realDoriMgr"), &m_manager);
        engine->rootContext()->setContextProperty(QStringLiteral("sealFolder"), m_files.path());
        engine->addImageProvider(QStringLiteral("DoriSealProvider"), new DoriSealProvider(m_manager));
        publish(engine, "doriMgr", "FakeDoriManager.qml");
        publish(engine, "updateMgr", "FakeUpdateManager.qml");
        publish(engine, "deviceIdModel", "FakeListModel.qml");
        publish(engine, "doriSealModel", "FakeListModel.qml");
        publish(engine, "screenArea", "FakeScreenArea.qml");
    }

private:
    // A real picture, padded after its end to the byte count.
    void writeFileOf(int bytes) {
        QImage picture(64, 64, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        data.append(QByteArray(bytes - data.size(), '\0'));
        QFile file(m_files.filePath(QStringLiteral("seal-%1.png").arg(bytes)));
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != bytes)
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
