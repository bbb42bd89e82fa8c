// The whole assistant, interface included, against the real service binary
// and a software token, driven with the mouse and keyboard as a user would.
#include <QImage>
#include <QJSValue>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>
#include <string>

#include "FileUtils.h"
#include "LiveAssistant.h"
#include "OtherClient.h"
#include "TestBed.h"

namespace {

constexpr int kWaitMs = 30000;
const char* const kPin = "123456";
// The administrator PIN of the tokens made here, which the service's
// dialog answers when another client unblocks one.
const char* const kAdminPin = "87654321";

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

    // Opens the switch list when it is closed and offered; whether it is open
    // with rows.
    bool switchListOpened(const QQuickItem* list) {
        QObject* switchList = popup("devListPop");
        if (!switchList->property("visible").toBool() && item("switchButton")->isVisible()) click("switchButton");
        return switchList->property("opened").toBool() && list->property("count").toInt() > 0;
    }

    // Chooses the first other token in the switch list with the mouse; the
    // choice prints nothing.
    void chooseInSwitchList() {
        QTRY_VERIFY_WITH_TIMEOUT(item("switchButton")->isVisible(), kWaitMs);
        QQuickItem* list = item("deviceList");
        // The list closes whenever the tokens are listed anew (a late event
        // of an earlier step): it is opened again until it stays open.
        QTRY_VERIFY_WITH_TIMEOUT(switchListOpened(list), kWaitMs);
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

    // Reads the shown token's state again, seals included, and waits for
    // the seals: every request sent before has been answered then.
    void readSealsAgain() {
        QSignalSpy read(m_manager, &DoriManager::updateSealModel);
        m_manager->switchDev(m_manager->deviceId());
        QVERIFY(read.wait(kWaitMs));
    }

    // Switches back to the other token in the list and verifies its PIN
    // when it asks for it.
    void switchBackAndVerify(const char* id) {
        item("pageScroll")->setProperty("contentY", 0);
        chooseInSwitchList();
        QTRY_COMPARE_WITH_TIMEOUT(m_manager->deviceId(), QString::fromLatin1(id), kWaitMs);
        // Answered in order: the token's state is read once the seals are.
        readSealsAgain();
        if (m_manager->doriStatus() == 2) {
            click("pinField");
            type(kPin);
        }
        waitForToken(id, 3);
    }

    QString notice() const { return popup("notification")->property("notification").toString(); }

    // Opens the export, chooses `file` in the save dialog and closes it.
    void exportTo(const QString& file) {
        QTRY_VERIFY_WITH_TIMEOUT(item("exportButton")->isVisible(), kWaitMs);
        click("exportButton");
        QObject* files = popup("globalFileDlg");
        QTRY_VERIFY_WITH_TIMEOUT(files->property("dialog").value<QObject*>(), kWaitMs);
        QJSValue callback = files->property("callback").value<QJSValue>();
        QMetaObject::invokeMethod(files, "dismiss");
        activateWindow();
        callback.call({QJSValue(QUrl::fromLocalFile(file).toString())});
    }

    // The keyboard goes to the window again after a platform dialog had it.
    void activateWindow() {
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
    }

    // TA's PIN verified, typed into its PIN page when it asks for it.
    void verifyTa() {
        QTRY_COMPARE_WITH_TIMEOUT(m_manager->deviceId(), QStringLiteral("TA"), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(m_manager->doriStatus() >= 2, kWaitMs);
        if (m_manager->doriStatus() == 2) {
            click("pinField");
            QTest::keyClick(m_window, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(m_window, Qt::Key_Backspace);
            type(kPin);
        }
        waitForToken("TA", 3);
    }

    // Types the three PINs into the change-PIN dialog, ending with Enter.
    void changePinTo(const char* oldPin, const char* newPin) {
        QTRY_VERIFY_WITH_TIMEOUT(item("changePinButton")->isVisible(), kWaitMs);
        click("changePinButton");
        QTRY_VERIFY_WITH_TIMEOUT(popup("changePinDialog")->property("opened").toBool(), kWaitMs);
        click("oldPin");
        typeOnly(oldPin);
        click("newPin");
        typeOnly(newPin);
        click("confirmPin");
        type(newPin);
    }

private slots:
    void initTestCase() {
        m_bed = std::make_unique<e2e::TestBed>();
        const QString askpass = QString::fromStdString(m_bed->root()) + QStringLiteral("/askpass.sh");
        QVERIFY(saveFile(askpass, QByteArray("#!/bin/sh\necho ") + kAdminPin + "\n"));
        QVERIFY(QFile::setPermissions(askpass, QFile::ReadOwner | QFile::ExeOwner));
        qputenv("PELLIX_ASKPASS", askpass.toLocal8Bit());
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

    // The second click of a double-click, or a second Enter, that comes
    // after the refusal sends the refused digits no more.
    void aDoubleClickOrTwoEntersSpendOneTry() {
        m_bed->tokens().Run({"create", "--id", "TA", "--pin", kPin, "--type", "1", "--cert", "--insert"});
        waitForOtherToken("TA");
        m_bed->tokens().Remove("T3");
        waitForToken("TA", 2);
        activateWindow();
        const SentRequests sent(*m_manager);
        QSignalSpy answers(m_manager, &DoriManager::verifyPinFinish);
        click("pinField");
        typeOnly("000000");
        click("verifyPinButton");
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, kWaitMs);
        click("verifyPinButton");
        QTest::keyClick(m_window, Qt::Key_Return);
        QTest::keyClick(m_window, Qt::Key_Return);
        QCOMPARE(sent.count("verifyPin"), 1);
        QVERIFY2(tokenLine("TA").contains(QLatin1String("tries=5/6")), qPrintable(tokenLine("TA")));
        QCOMPARE(item("pinError")->property("text").toString(), QStringLiteral("密码不正确，剩余次数5次"));
    }

    // The time limit passes while the service reads nothing: the form says
    // the answer is late and stays busy, hidden to the tray and shown again
    // too, so one try at most is spent.
    void enterBeforeAndAfterTheTimeLimitSpendsOneTry() {
        m_manager->setPinAnswerTimeoutMs(200);
        const SentRequests sent(*m_manager);
        QTest::keyClick(m_window, Qt::Key_Backspace);
        typeOnly("1");
        {
            const e2e::PausedService paused(*m_service);
            QTest::keyClick(m_window, Qt::Key_Return);
            QTRY_COMPARE_WITH_TIMEOUT(item("pinError")->property("text").toString(),
                                      QStringLiteral("服务尚未应答，请稍候"), kWaitMs);
            QVERIFY(item("pinError")->isVisible());
            QTest::keyClick(m_window, Qt::Key_Return);
            click("verifyPinButton");
            m_window->hide();
            m_window->show();
            activateWindow();
            type("000002");
            click("verifyPinButton");
            QVERIFY(!item("verifyPinButton")->isEnabled());
            QCOMPARE(sent.count("verifyPin"), 1);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!m_manager->pinBusy(), kWaitMs);
        QCOMPARE(sent.count("verifyPin"), 1);
        QVERIFY2(tokenLine("TA").contains(QLatin1String("tries=4/6")), qPrintable(tokenLine("TA")));
        m_manager->setPinAnswerTimeoutMs(PendingRequests::kAnswerTimeoutMs);
    }

    // The service pauses while the token is checked before the change: the
    // dialog says the answer is late; hidden to the tray, its dialog gone,
    // the change is not sent once the service answers.
    void aChangeWhoseDialogClosedIsNotSentWhenTheServiceAnswers() {
        verifyTa();
        m_manager->setPinAnswerTimeoutMs(200);
        const auto restore =
            qScopeGuard([this] { m_manager->setPinAnswerTimeoutMs(PendingRequests::kAnswerTimeoutMs); });
        const SentRequests sent(*m_manager);
        {
            const e2e::PausedService paused(*m_service);
            changePinTo(kPin, "654321");
            QTRY_COMPARE_WITH_TIMEOUT(item("errorMsg")->property("text").toString(),
                                      QStringLiteral("服务尚未应答，请稍候"), kWaitMs);
            QVERIFY(item("errorMsg")->isVisible());
            m_window->hide();
            QVERIFY(!popup("changePinDialog")->property("visible").toBool());
            m_window->show();
            activateWindow();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!m_manager->pinBusy(), kWaitMs);
        readSealsAgain();
        QCOMPARE(sent.count("changePIN"), 0);
        QVERIFY2(tokenLine("TA").contains(QLatin1String("tries=6/6")), qPrintable(tokenLine("TA")));
    }

    // The service refuses the new PIN: the refusal shows, and neither Enter
    // nor 确定 sends the same texts again until a field is edited.
    void aRefusedNewPinIsNotSentAgainUntilEdited() {
        verifyTa();
        const SentRequests sent(*m_manager);
        changePinTo(kPin, "12345");
        QTRY_COMPARE_WITH_TIMEOUT(item("errorMsg")->property("text").toString(), QStringLiteral("密码不能少于六位数"),
                                  kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!m_manager->pinBusy(), kWaitMs);
        QVERIFY(!item("confirmButton")->isEnabled());
        QTest::keyClick(m_window, Qt::Key_Return);
        QTest::keyClick(m_window, Qt::Key_Return);
        click("confirmButton");
        readSealsAgain();
        QCOMPARE(sent.count("changePIN"), 1);
        QVERIFY(popup("changePinDialog")->property("visible").toBool());
        QTest::keyClick(m_window, Qt::Key_Backspace);
        QVERIFY(item("confirmButton")->isEnabled());
        QMetaObject::invokeMethod(popup("changePinDialog"), "closeClicked");
    }

    // A wrong old PIN logs the token out: the PIN page shows, with the
    // refusal. While the token's state is read again, the dialog still
    // open, further presses send nothing.
    void aWrongOldPinShowsThePinPage() {
        verifyTa();
        const SentRequests sent(*m_manager);
        std::optional<e2e::PausedService> paused;
        QObject context;
        connect(m_manager, &DoriManager::changePINFinish, &context, [&] { paused.emplace(*m_service); });
        changePinTo("000000", "654321");
        QTRY_VERIFY_WITH_TIMEOUT(paused.has_value(), kWaitMs);
        QVERIFY(popup("changePinDialog")->property("visible").toBool());
        QVERIFY(!item("confirmButton")->isEnabled());
        QTest::keyClick(m_window, Qt::Key_Return);
        QTest::keyClick(m_window, Qt::Key_Return);
        click("confirmButton");
        paused.reset();
        QTRY_COMPARE_WITH_TIMEOUT(m_manager->doriStatus(), 2, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!popup("changePinDialog")->property("visible").toBool(), kWaitMs);
        readSealsAgain();
        QVERIFY(item("pinField")->isVisible());
        QVERIFY(item("pinError")->isVisible());
        QVERIFY2(item("pinError")->property("text").toString().contains(QLatin1String("5")),
                 qPrintable(item("pinError")->property("text").toString()));
        QCOMPARE(sent.count("changePIN"), 1);
        QVERIFY2(tokenLine("TA").contains(QLatin1String("tries=5/6")), qPrintable(tokenLine("TA")));
    }

    // Another client selected and verified TB while TA shows: the change of
    // PIN, the export and the seal writing send nothing, TB shows, and TB
    // keeps its PIN and its seal.
    void actionsForTheTokenShownTouchNothingOfAnotherClientsToken() {
        QTemporaryDir dir;
        const QString picture = dir.filePath(QStringLiteral("seal.png"));
        QImage image(40, 40, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        QVERIFY(image.save(picture, "PNG"));
        m_bed->tokens().Run({"create", "--id", "TB", "--pin", kPin, "--cert", "--insert"});
        m_bed->tokens().Run({"seal", "TB", "--name", "S", "--image", picture.toStdString()});
        waitForOtherToken("TB");
        click("pinField");
        type(kPin);
        waitForToken("TA", 3);
        OtherClient other(m_service->port(), kPin);
        const SentRequests sent(*m_manager);

        other.selectAndVerify("TB");
        changePinTo(kPin, "654321");
        QTRY_COMPARE_WITH_TIMEOUT(notice(), QStringLiteral("当前Dori已切换为TB，PIN码未修改"), kWaitMs);
        QVERIFY(popup("notification")->property("failure").toBool());
        waitForToken("TB", 3);
        QVERIFY(!popup("changePinDialog")->property("visible").toBool());

        switchBackAndVerify("TA");
        other.selectAndVerify("TB");
        QSignalSpy refused(m_manager, &DoriManager::exportRefused);
        const QString file = dir.filePath(QStringLiteral("TA.cer"));
        exportTo(file);
        QTRY_COMPARE_WITH_TIMEOUT(refused.size(), 1, kWaitMs);
        QCOMPARE(refused.at(0).at(0).toString(), QStringLiteral("当前Dori已切换为TB，证书未导出"));
        QCOMPARE(notice(), QStringLiteral("当前Dori已切换为TB，证书未导出"));
        waitForToken("TB", 3);

        switchBackAndVerify("TA");
        other.selectAndVerify("TB");
        scrollToPageEnd();
        QTRY_VERIFY_WITH_TIMEOUT(item("writeSealButton")->isVisible(), kWaitMs);
        click("writeSealButton");
        QTRY_VERIFY_WITH_TIMEOUT(popup("importSealDialog")->property("opened").toBool(), kWaitMs);
        QVERIFY(call("importSealDialog", "takePicture", QUrl::fromLocalFile(picture).toString()).toBool());
        QMetaObject::invokeMethod(popup("importSealDialog"), "startWriting");
        QObject* tips = popup("importSealTipsDialog");
        QTRY_VERIFY_WITH_TIMEOUT(tips->property("finished").toBool(), kWaitMs);
        QCOMPARE(tips->property("outcome").toString(), QStringLiteral("当前Dori已切换为TB，章面未烧制"));
        QMetaObject::invokeMethod(tips, "close");
        waitForToken("TB", 3);

        QCOMPARE(sent.count("changePIN") + sent.count("getCertData") + sent.count("clearSeal"), 0);
        QVERIFY(!QFile::exists(file));
        QCOMPARE(other.text("getCurrentDeviceId", "currentDevId"), std::string("TB"));
        QCOMPARE(other.sealCount(), 1);
        QCOMPARE(other.text("verifyPin", "message", {{"pin", kPin}, {"deviceId", "TB"}}), std::string("SUCCESS"));
    }

    // TA removed while the service reads nothing, its export saved then:
    // whatever the service answers, no certificate but TA's is written.
    void anExportWhileItsTokenIsRemovedWritesNoOtherCertificate() {
        switchBackAndVerify("TA");
        OtherClient other(m_service->port(), kPin);
        const std::string certificate = other.text("getCertData", "Base64CertData");
        QVERIFY(!certificate.empty());
        other.selectAndVerify("TB");
        other.call("matchDeviceId", {{"deviceId", "TA"}});
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("TA.cer"));
        QSignalSpy refused(m_manager, &DoriManager::exportRefused);
        QSignalSpy finished(m_manager, &DoriManager::saveCertFinish);
        {
            const e2e::PausedService paused(*m_service);
            exportTo(file);
            m_bed->tokens().Remove("TA");
        }
        QTRY_COMPARE_WITH_TIMEOUT(refused.size() + finished.size(), 1, kWaitMs);
        QByteArray written;
        if (readFile(file, written))
            QCOMPARE(written.toStdString(), certificate);
        else
            QCOMPARE(refused.size(), 1);
        waitForToken("TB", 3);
    }

    // TL locked by wrong PINs typed on its page, then unblocked by another
    // client: an edit of the field frees the form, and the PIN verifies.
    void aPinUnblockedElsewhereVerifiesAfterAnEdit() {
        m_bed->tokens().Run(
            {"create", "--id", "TL", "--pin", kPin, "--admin-pin", kAdminPin, "--type", "1", "--cert", "--insert"});
        waitForOtherToken("TL");
        m_bed->tokens().Remove("TB");
        waitForToken("TL", 2);
        activateWindow();
        OtherClient other(m_service->port(), kPin);
        for (int i = 0; i < 5; ++i) other.call("verifyPin", {{"pin", "000000"}, {"deviceId", "TL"}});
        QSignalSpy answers(m_manager, &DoriManager::verifyPinFinish);
        click("pinField");
        type("000000");
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(m_manager->pinLocked(), kWaitMs);
        QVERIFY(!item("verifyPinButton")->isEnabled());
        // Disabled, the form says why.
        QVERIFY(item("pinError")->isVisible());
        QVERIFY2(item("pinError")->property("text").toString().contains(QStringLiteral("锁定")),
                 qPrintable(item("pinError")->property("text").toString()));

        other.call("matchDeviceId", {{"deviceId", "TL"}});
        QCOMPARE(other.text("unblockPIN", "message", {{"NewPIN", kPin}}), std::string("SUCCESS"));
        QTest::keyClick(m_window, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(m_window, Qt::Key_Backspace);
        typeOnly(kPin);
        QTRY_VERIFY_WITH_TIMEOUT(item("verifyPinButton")->isEnabled(), kWaitMs);
        QTest::keyClick(m_window, Qt::Key_Return);
        waitForToken("TL", 3);
    }

    // The update check's failure open over TL's PIN page, TL replugged:
    // the digits typed and Enter go to the dialog, no try is spent, and
    // Escape closes it.
    void aDialogInFrontKeepsTheKeysAcrossAReplug() {
        m_bed->tokens().Remove("TL");
        QTRY_COMPARE_WITH_TIMEOUT(m_manager->doriStatus(), 1, kWaitMs);
        m_bed->tokens().Insert("TL");
        waitForToken("TL", 2);
        activateWindow();
        click("helpButton");
        QTRY_VERIFY_WITH_TIMEOUT(popup("helpMenu")->property("opened").toBool(), kWaitMs);
        click("checkUpdate");
        QObject* dialog = popup("updateDialog");
        QTRY_VERIFY_WITH_TIMEOUT(dialog->property("opened").toBool(), kWaitMs);

        m_bed->tokens().Remove("TL");
        QTRY_COMPARE_WITH_TIMEOUT(m_manager->doriStatus(), 1, kWaitMs);
        m_bed->tokens().Insert("TL");
        waitForToken("TL", 2);
        QTRY_VERIFY_WITH_TIMEOUT(item("pinField")->isVisible(), kWaitMs);
        const SentRequests sent(*m_manager);
        type("000000");
        readSealsAgain();
        QCOMPARE(sent.count("verifyPin"), 0);
        QCOMPARE(item("pinField")->property("text").toString(), QString());
        QVERIFY2(tokenLine("TL").contains(QLatin1String("tries=6/6")), qPrintable(tokenLine("TL")));
        QVERIFY(dialog->property("visible").toBool());

        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("visible").toBool(), kWaitMs);
        type(kPin);
        waitForToken("TL", 3);
    }

    // On TL's information page, Tab goes from the window's buttons through
    // the page's in reading order and round again; Space presses one.
    void tabReachesEveryButtonInReadingOrder() {
        QTRY_VERIFY_WITH_TIMEOUT(item("writeSealButton")->isVisible(), kWaitMs);
        // A lasting notice of an earlier case would take its own place in the cycle.
        if (item("notificationClose")->isVisible()) click("notificationClose");
        QTRY_VERIFY_WITH_TIMEOUT(!item("notificationClose")->isVisible(), kWaitMs);
        activateWindow();
        m_window->contentItem()->forceActiveFocus();
        QStringList reached;
        for (int i = 0; i < 7; ++i) {
            QTest::keyClick(m_window, Qt::Key_Tab);
            reached << m_window->activeFocusItem()->objectName();
        }
        QCOMPARE(reached, QStringList({"helpButton", "minimiseButton", "closeButton", "changePinButton", "exportButton",
                                       "writeSealButton", "helpButton"}));
        QTest::keyClick(m_window, Qt::Key_Backtab);
        QTest::keyClick(m_window, Qt::Key_Backtab);
        QTest::keyClick(m_window, Qt::Key_Backtab);
        QCOMPARE(m_window->activeFocusItem()->objectName(), QStringLiteral("changePinButton"));
        QTest::keyClick(m_window, Qt::Key_Space);
        QObject* dialog = popup("changePinDialog");
        QTRY_VERIFY_WITH_TIMEOUT(dialog->property("opened").toBool(), kWaitMs);
        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("visible").toBool(), kWaitMs);
    }
};

QTEST_MAIN(InterfaceServiceTest)
#include "InterfaceServiceTest.moc"