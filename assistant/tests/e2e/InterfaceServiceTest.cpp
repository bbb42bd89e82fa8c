// The whole assistant, interface included, against the real service binary
// and a software token, driven with the mouse and keyboard as a user would.
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <string>

#include "LiveAssistant.h"
#include "TestBed.h"

namespace {

constexpr int kWaitMs = 30000;
const char* const kPin = "123456";

}  // namespace

class InterfaceServiceTest : public QObject {
    Q_OBJECT

    std::unique_ptr<e2e::TestBed> m_bed;
    std::unique_ptr<e2e::Service> m_service;
    std::unique_ptr<LiveAssistant> m_assistant;
    DoriManager* m_manager = nullptr;
    QQuickWindow* m_window = nullptr;

    QQuickItem* item(const char* name) const { return m_assistant->item(name); }
    QObject* popup(const char* name) const { return m_assistant->named(name); }
    void click(const char* name) { m_assistant->click(name); }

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

        m_assistant = std::make_unique<LiveAssistant>(m_service->port());
        m_manager = &m_assistant->manager();
        QVERIFY(m_assistant->show());
        m_window = m_assistant->window();
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
    }

    void cleanupTestCase() { m_assistant.reset(); }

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

        QSignalSpy verified(m_manager, &DoriManager::verifyPinFinish);
        click("changePinButton");
        QTRY_VERIFY_WITH_TIMEOUT(popup("changePinDialog")->property("opened").toBool(), kWaitMs);
        type("000000");

        // The service answers in order: once a later request is answered,
        // anything the typing sent has been answered too.
        QTemporaryDir dir;
        QSignalSpy exported(m_manager, &DoriManager::saveCertFinish);
        m_manager->saveCertData(dir.filePath(QStringLiteral("T1.cer")));
        QTRY_COMPARE_WITH_TIMEOUT(exported.size(), 1, kWaitMs);
        QCOMPARE(verified.size(), 0);
        QCOMPARE(tokenLine(), before);
        QCOMPARE(item("oldPin")->property("text").toString(), QStringLiteral("000000"));
        QCOMPARE(item("pinField")->property("text").toString(), QString());
    }
};

QTEST_MAIN(InterfaceServiceTest)
#include "InterfaceServiceTest.moc"
