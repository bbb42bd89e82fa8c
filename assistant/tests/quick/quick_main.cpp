// Runs the interface's Qt Quick tests against test-side managers and models,
// published under the names the interface reads.
#include <QApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

namespace {

class Setup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        publish(engine, "doriMgr", "FakeDoriManager.qml");
        publish(engine, "updateMgr", "FakeUpdateManager.qml");
        publish(engine, "deviceIdModel", "FakeListModel.qml");
        publish(engine, "doriSealModel", "FakeListModel.qml");
    }

private:
    static void publish(QQmlEngine* engine, const char* name, const char* file)
    {
        QQmlComponent component(engine, QUrl::fromLocalFile(QStringLiteral(QUICK_TEST_SOURCE_DIR "/") + file));
        QObject* object = component.create();
        if (!object)
            qFatal("%s: %s", file, qPrintable(component.errorString()));
        object->setParent(engine);
        engine->rootContext()->setContextProperty(QString::fromLatin1(name), object);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    // Qt.labs.platform's file dialog and tray menu are Qt Widgets on Linux.
    QApplication app(argc, argv);
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "lumette_interface", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "quick_main.moc"
