// The whole assistant, interface included, against the real service binary
// and a software token, driven with the mouse and keyboard as a user would.
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <string>

#include "Assistant.h"
#include "DoriManager.h"
#include "RecordingDesktop.h"
#include "TestBed.h"
#include "UpdateVersion.h"

namespace {

constexpr int kWaitMs = 30000;
const char* const kPin = "123456";

}  // namespace

class InterfaceServiceTest : public QObject {
    Q_OBJECT

    std::unique_ptr<e2e::TestBed> m_bed;
    std::unique_ptr<e2e::Service> m_service;
    RecordingDesktop m_desktop;
    std::unique_ptr<UpdateVersion> m_updater;
    std::unique_ptr<DoriManager> m_manager;
    std::unique_ptr<Assistant> m_assistant;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow* m_window = nullptr;

    QQuickItem* item(const char* name) const {
        auto* found = m_window->findChild<QQuickItem*>(QString::fromLatin1(name));
        if (!found) qFatal("no item named %s", name);
        return found;
    }

    QObject* popup(const char* name) const {
        QObject* found = m_window->findChild<QObject*>(QString::fromLatin1(name));
        if (!found) qFatal("no popup named %s", name);
        return found;
    }

    void click(const char* name) {
        QQuickItem* target = item(name);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    void type(const char* text) {
        for (const char* key = text; *key; ++key) QTest::keyClick(m_window, *key);
        QTest::keyClick(m_window, Qt::Key_Return);
    }

    // The token's line of `pellix-token list`: "T1 inserted type=0 tries=6/6 unlocked".
    QString tokenLine() const {
        const QString list = QString::fromStdString(m_bed->tokens().Run({"list"}));
        for (const QString& line : list.split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("T1 "))) return line;
        return QString();
    }

private slots:
    void initTestCase() {
        m_bed = std::make_unique<e2e::TestBed>();
        m_bed->tokens().Run({"create", "--id", "T1", "--pin", kPin, "--alg", "rsa", "--cert", "--insert"});
        m_service = m_bed->Start();

        m_updater = std::make_unique<UpdateVersion>(m_desktop.desktop());
        m_manager = std::make_unique<DoriManager>(*m_updater, m_desktop.desktop());
        m_assistant = std::make_unique<Assistant>(
            *m_manager, *m_updater, QVector<QString>{QStringLiteral("ws://127.0.0.1:%1").arg(m_service->port())});
        m_engine = std::make_unique<QQmlApplicationEngine>();
        m_assistant->publish(*m_engine);
        m_engine->load(QUrl(QStringLiteral("qrc:/main.qml")));
        m_window = qobject_cast<QQuickWindow*>(m_engine->rootObjects().value(0));
        QVERIFY(m_window);
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
    }

    void cleanupTestCase() {
        m_engine.reset();
        m_assistant.reset();
    }

    // The PIN page's field had the keyboard; typing into the change-PIN
    // dialog right after it opens must reach the dialog, not the token.
    void digitsTypedIntoTheNewChangePinDialogSpendNoTry() {
        QTRY_COMPARE_WITH_TIMEOUT(m_manager->doriStatus(), 2, kWaitMs);
        click("pinField");
        type(kPin);
        QTRY_COMPARE_WITH_TIMEOUT(m_manager->doriStatus(), 3, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(item("changePinButton")->isVisible(), kWaitMs);
        const QString before = tokenLine();
        QVERIFY2(before.contains(QLatin1String("tries=6/6")), qPrintable(before));

        QSignalSpy verified(m_manager.get(), &DoriManager::verifyPinFinish);
        click("changePinButton");
        QTRY_VERIFY_WITH_TIMEOUT(popup("changePinDialog")->property("opened").toBool(), kWaitMs);
        type("000000");

        // The service answers in order: once a later request is answered,
        // anything the typing sent has been answered too.
        QTemporaryDir dir;
        QSignalSpy exported(m_manager.get(), &DoriManager::saveCertFinish);
        m_manager->saveCertData(dir.filePath(QStringLiteral("T1.cer")), m_manager->deviceId());
        QTRY_COMPARE_WITH_TIMEOUT(exported.size(), 1, kWaitMs);
        QCOMPARE(verified.size(), 0);
        QCOMPARE(tokenLine(), before);
        QCOMPARE(item("oldPin")->property("text").toString(), QStringLiteral("000000"));
        QCOMPARE(item("pinField")->property("text").toString(), QString());
    }
};

QTEST_MAIN(InterfaceServiceTest)
#include "InterfaceServiceTest.moc"
