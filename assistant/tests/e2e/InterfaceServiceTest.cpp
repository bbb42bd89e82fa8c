// The whole assistant, interface included, against the real service binary
// and a software token, driven with the mouse and keyboard as a user would.
#include <QImage>
#include <QJSValue>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <string>

#include "LiveAssistant.h"
#include "TestBed.h"

namespace {

constexpr int kWaitMs = 30000;
const char* const kPin = "123456";

// The methods of the requests the manager sends, oldest first.
class SentRequests {
public:
    explicit SentRequests(DoriManager& manager) {
        QObject::connect(&manager, &DoriManager::sendWSMsgSignal, &m_context,
                         [this](QString method, QVariantHash) { m_methods << method; });
    }
    int count(const char* method) const { return m_methods.count(QString::fromLatin1(method)); }

private:
    QObject m_context;
    QStringList m_methods;
};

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

    // Scrolls the page as far as it goes, as the window may be shorter than the page.
    void scrollToPageEnd() {
        QQuickItem* page = item("pageScroll");
        page->setProperty("contentY", qMax<qreal>(0, page->property("contentHeight").toReal() - page->height()));
    }

    void typeOnly(const char* text) {
        for (const char* key = text; *key; ++key) QTest::keyClick(m_window, *key);
    }

    void type(const char* text) {
        typeOnly(text);
        QTest::keyClick(m_window, Qt::Key_Return);
    }

    QVariant call(const char* objectName, const char* function, const QVariant& argument) {
        QVariant result;
        if (!QMetaObject::invokeMethod(popup(objectName), function, Q_RETURN_ARG(QVariant, result),
                                       Q_ARG(QVariant, argument)))
            qFatal("cannot call %s.%s", objectName, function);
        return result;
    }

    // A token's line of `pellix-token list`: "T1 inserted type=0 tries=6/6 unlocked".
    QString tokenLine(const char* id = "T1") const {
        const QString list = QString::fromStdString(m_bed->tokens().Run({"list"}));
        for (const QString& line : list.split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String(id) + QLatin1Char(' '))) return line;
        return QString();
    }

    void waitForToken(const char* id, int status) {
        QTRY_COMPARE_WITH_TIMEOUT(m_manager->deviceId(), QString::fromLatin1(id), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_manager->doriStatus(), status, kWaitMs);
    }

    void waitForOtherToken(const char* id) {
        QTRY_VERIFY_WITH_TIMEOUT(m_manager->getDevIdList().contains(QString::fromLatin1(id)), kWaitMs);
    }

    // Chooses the first other token in the switch list with the mouse; the
    // choice prints nothing.
    void chooseInSwitchList() {
        QTRY_VERIFY_WITH_TIMEOUT(item("switchButton")->isVisible(), kWaitMs);
        click("switchButton");
        QTRY_VERIFY_WITH_TIMEOUT(popup("devListPop")->property("opened").toBool(), kWaitMs);
        QQuickItem* list = item("deviceList");
        QTRY_VERIFY_WITH_TIMEOUT(list->property("count").toInt() > 0, kWaitMs);
        const QPointF firstRow = list->mapToScene(QPointF(list->width() / 2, 20));
        static QStringList printed;
        printed.clear();
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { printed << text; });
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, firstRow.toPoint());
        qInstallMessageHandler(previous);
        QCOMPARE(printed, QStringList());
    }

    // Verifies the PIN of `shown`, on its PIN page, and inserts `other` again.
    void verifyShownAndInsert(const char* shown, const char* other) {
        m_manager->verifyPin(kPin);
        waitForToken(shown, 3);
        m_bed->tokens().Insert(other);
        waitForOtherToken(other);
    }

    // Asks for the seal list again and waits for it.
    void readSealsAgain() {
        QSignalSpy read(m_manager, &DoriManager::updateSealModel);
        emit m_manager->sendWSMsgSignal(QStringLiteral("getAllDoriStamp"), {});
        QVERIFY(read.wait(kWaitMs));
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
        m_manager->saveCertData(dir.filePath(QStringLiteral("T1.cer")), m_manager->deviceId());
        QTRY_COMPARE_WITH_TIMEOUT(exported.size(), 1, kWaitMs);
        QCOMPARE(verified.size(), 0);
        QCOMPARE(tokenLine(), before);
        QCOMPARE(item("oldPin")->property("text").toString(), QStringLiteral("000000"));
        QCOMPARE(item("pinField")->property("text").toString(), QString());
    }

    // Enter pressed three times while the service reads nothing: one try
    // at most is spent, and the form shows the answer once it comes.
    void enterPressedWhileTheServiceIsPausedSpendsOneTry() {
        m_bed->tokens().Run({"create", "--id", "T2", "--pin", kPin, "--cert", "--insert"});
        waitForOtherToken("T2");
        QMetaObject::invokeMethod(popup("changePinDialog"), "closeClicked");
        QTRY_VERIFY_WITH_TIMEOUT(!popup("changePinDialog")->property("visible").toBool(), kWaitMs);
        chooseInSwitchList();
        waitForToken("T2", 2);
        QTRY_VERIFY_WITH_TIMEOUT(item("pinField")->isVisible(), kWaitMs);
        QVERIFY(tokenLine("T2").contains(QLatin1String("tries=6/6")));

        const SentRequests sent(*m_manager);
        QSignalSpy answers(m_manager, &DoriManager::verifyPinFinish);
        {
            const e2e::PausedService paused(*m_service);
            click("pinField");
            typeOnly("000000");
            for (int i = 0; i < 3; ++i) QTest::keyClick(m_window, Qt::Key_Return);
            QVERIFY(!item("verifyPinButton")->isEnabled());
            click("verifyPinButton");
            QCOMPARE(sent.count("verifyPin"), 1);
        }
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, kWaitMs);
        QCOMPARE(answers.at(0).at(0).toString(), QStringLiteral("密码不正确，剩余次数5次"));
        QCOMPARE(item("pinError")->property("text").toString(), QStringLiteral("密码不正确，剩余次数5次"));
        // The refused digits go nowhere again until they are edited.
        QVERIFY(!item("verifyPinButton")->isEnabled());
        QTest::keyClick(m_window, Qt::Key_Backspace);
        QVERIFY(item("verifyPinButton")->isEnabled());
        QCOMPARE(sent.count("verifyPin"), 1);
        QVERIFY2(tokenLine("T2").contains(QLatin1String("tries=5/6")), qPrintable(tokenLine("T2")));
    }

    // Digits typed for T2, then T2 removed: T3 shows, and Enter spends none of its tries.
    void digitsTypedForARemovedTokenReachNoOther() {
        m_bed->tokens().Remove("T1");
        m_bed->tokens().Run({"create", "--id", "T3", "--pin", kPin, "--type", "1", "--cert", "--insert"});
        waitForOtherToken("T3");
        QTRY_VERIFY_WITH_TIMEOUT(!m_manager->getDevIdList().contains(QStringLiteral("T1")), kWaitMs);
        waitForToken("T2", 2);
        click("pinField");
        typeOnly("123456");

        const SentRequests sent(*m_manager);
        m_bed->tokens().Remove("T2");
        waitForToken("T3", 2);
        QCOMPARE(item("pinField")->property("text").toString(), QString());
        QVERIFY(!item("pinError")->isVisible());
        QTest::keyClick(m_window, Qt::Key_Return);
        click("verifyPinButton");
        QCOMPARE(sent.count("verifyPin"), 0);
        QVERIFY2(tokenLine("T3").contains(QLatin1String("tries=6/6")), qPrintable(tokenLine("T3")));
    }

    // The seal dialog opened on T3 with a picture chosen, T3 removed: the
    // dialog closes, and a start that comes too late writes nothing on T2.
    void aSealDialogOpenedForARemovedTokenWritesNowhere() {
        verifyShownAndInsert("T3", "T2");
        QTRY_VERIFY_WITH_TIMEOUT(item("writeSealButton")->isVisible(), kWaitMs);
        QTemporaryDir dir;
        const QString picture = dir.filePath(QStringLiteral("seal.png"));
        QImage image(40, 40, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(picture, "PNG"));
        scrollToPageEnd();
        click("writeSealButton");
        QTRY_VERIFY_WITH_TIMEOUT(popup("importSealDialog")->property("opened").toBool(), kWaitMs);
        QVERIFY(call("importSealDialog", "takePicture", QUrl::fromLocalFile(picture).toString()).toBool());

        const SentRequests sent(*m_manager);
        m_bed->tokens().Remove("T3");
        waitForToken("T2", 2);
        QTRY_VERIFY_WITH_TIMEOUT(!popup("importSealDialog")->property("visible").toBool(), kWaitMs);
        QMetaObject::invokeMethod(popup("importSealDialog"), "startWriting");
        QObject* tips = popup("importSealTipsDialog");
        QTRY_VERIFY_WITH_TIMEOUT(tips->property("finished").toBool(), kWaitMs);
        QCOMPARE(tips->property("outcome").toString(), QStringLiteral("Dori已拔出或已切换，章面未烧制"));
        QCOMPARE(sent.count("clearSeal") + sent.count("importSealWithName"), 0);
        QMetaObject::invokeMethod(tips, "close");
        readSealsAgain();
        QVERIFY(m_manager->getSealList().isEmpty());
    }

    // The export dialog opened on T2, T2 removed: the dialog closes, and a
    // save that comes too late writes no file, T3's certificate least of all.
    void anExportDialogOpenedForARemovedTokenWritesNothing() {
        verifyShownAndInsert("T2", "T3");
        QTRY_VERIFY_WITH_TIMEOUT(item("exportButton")->isVisible(), kWaitMs);
        click("exportButton");
        QObject* files = popup("globalFileDlg");
        QTRY_VERIFY_WITH_TIMEOUT(files->property("dialog").value<QObject*>(), kWaitMs);
        QObject* dialog = files->property("dialog").value<QObject*>();
        QTRY_VERIFY_WITH_TIMEOUT(dialog->property("visible").toBool(), kWaitMs);

        const SentRequests sent(*m_manager);
        QSignalSpy finished(m_manager, &DoriManager::exportRefused);
        m_bed->tokens().Remove("T2");
        // Taken out and put back, T3 asks for its PIN again.
        waitForToken("T3", 2);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("visible").toBool(), kWaitMs);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("holder.cer"));
        QJSValue callback = files->property("callback").value<QJSValue>();
        callback.call({QJSValue(QUrl::fromLocalFile(file).toString())});
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toString(), QStringLiteral("Dori已拔出或已切换，证书未导出"));
        QCOMPARE(sent.count("getCertData"), 0);
        QVERIFY(!QFile::exists(file));
    }
};

QTEST_MAIN(InterfaceServiceTest)
#include "InterfaceServiceTest.moc"