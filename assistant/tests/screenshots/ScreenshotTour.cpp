// Walks the assistant through each of its pages and dialogs against the real
// service and software tokens, and saves a picture of every state.
// Usage: lumette_screenshots OUTPUT_DIR
//
// States that the software token cannot reach (an undetermined validity)
// are set on the managers directly; so are the seal list and the seal
// writing outcome while the service does not serve the seal methods, and
// the download's progress. The update states come from a local download site.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>

#include <QtMath>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>

#include "Assistant.h"
#include "DoriManager.h"
#include "FakeDownloadSite.h"
#include "LumetteSettings.h"
#include "PackageSigner.h"
#include "Ports.h"
#include "TestBed.h"
#include "TestCa.h"
#include "UpdateVersion.h"

namespace {

constexpr int kWaitMs = 30000;
// How long a state is given to show when the service may not serve it.
constexpr int kServedWaitMs = 5000;
constexpr int kSettleMs = 300;
const char* const kPin = "123456";
// The full subject of the demo token: seven attributes, long Chinese values.
const char* const kFullSubject =
    "/C=CN/ST=演示省/L=演示市/O=演示单位/OU=电子签章部/CN=演示用户@T1/serialNumber=91110000DEMO00001X";

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QTest::qWait(50);
    }
    return true;
}

void require(const std::function<bool()>& done, const char* what) {
    if (!waitUntil(done, kWaitMs)) throw std::runtime_error(std::string("timed out waiting for ") + what);
}

// A round red seal of our own, small enough for the token.
void drawSeal(const QString& path) {
    QImage image(240, 240, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor("#D9342B"), 12));
    painter.drawEllipse(QRectF(12, 12, 216, 216));
    painter.setBrush(QColor("#D9342B"));
    painter.setPen(Qt::NoPen);
    QPolygonF star;
    for (int i = 0; i < 10; ++i) {
        const qreal radius = i % 2 ? 28 : 70;
        const qreal angle = M_PI / 2 + i * M_PI / 5;
        star << QPointF(120 + radius * std::cos(angle), 120 - radius * std::sin(angle));
    }
    painter.drawPolygon(star);
    painter.end();
    image.save(path, "PNG");
}

class Tour {
public:
    explicit Tour(const QString& outDir)
        : m_out(outDir),
          m_manager(*DoriManager::getInstance()),
          m_updater(*UpdateVersion::getInstance()),
          m_assistant(m_manager, m_updater, {QStringLiteral("ws://127.0.0.1:%1").arg(m_port.port())}) {
        const auto& tokens = m_bed.tokens();
        // Type 1 tokens take new seal pictures.
        tokens.Run({"create", "--id", "T1", "--pin", kPin, "--type", "1", "--alg", "rsa", "--cert", "--subject",
                    kFullSubject});
        tokens.Run({"create", "--id", "T2", "--pin", kPin, "--alg", "sm2", "--cert"});
        tokens.Run({"create", "--id", "T3", "--pin", kPin, "--type", "1", "--alg", "rsa"});
        m_sealPath = QString::fromStdString(m_bed.root()) + "/seal.png";
        drawSeal(m_sealPath);
    }

    void run() {
        m_assistant.publish(m_engine);
        m_engine.load(QUrl(QStringLiteral("qrc:/main.qml")));
        m_window = qobject_cast<QQuickWindow*>(m_engine.rootObjects().value(0));
        if (!m_window) throw std::runtime_error("the interface did not load");
        require([this] { return m_window->isExposed(); }, "the window");
        shoot("01-service-not-running");
        // No running version to compare with: the check says it needs the service.
        popup("updateDialog", "open");
        m_updater.checkLatestVersion();
        shootUpdate(UpdateVersion::CheckFailed, "01-update-needs-service");
        popup("updateDialog", "close");

        m_service = m_bed.Start({{m_port.port()}, ""});
        require([this] { return m_manager.doriStatus() == 1; }, "the no-token page");
        shoot("02-no-token");

        m_bed.tokens().Insert("T1");
        require([this] { return m_manager.doriStatus() == 2; }, "the PIN page");
        shoot("03-pin-entry");
        tabTo("verifyPinButton");
        shoot("03-keys-on-confirm");
        showDialog("updateDialog", "03-dialog-over-pin-page");

        submitPin("000000");
        require([this] { return named("pinError")->property("visible").toBool(); }, "the PIN error");
        shoot("04-pin-error");

        submitPin(kPin);
        require([this] { return m_manager.doriStatus() == 3 && !m_manager.sn().isEmpty(); }, "the token page");
        showCertificateStates();
        showSeals();
        showKeyboardPlaces();
        showSwitchPopup();
        showChangePinAsTyped();
        showSealWriting();
        showSealOutcomeUnknown();
        showUpdate();
        showRevokedCertificate();
        showTokenWithoutCertificate();
        showLockedToken();
        showDialogsClosedOnTokenChange();
        showSealOutcomeForAnotherToken();
    }

private:
    QObject* named(const char* name) const {
        QObject* object = m_window->findChild<QObject*>(QString::fromLatin1(name));
        if (!object) throw std::runtime_error(std::string("no object named ") + name);
        return object;
    }

    QVariant call(const char* objectName, const char* function, const QVariant& argument = QVariant()) const {
        QVariant result;
        const bool called =
            argument.isValid() ? QMetaObject::invokeMethod(named(objectName), function, Q_RETURN_ARG(QVariant, result),
                                                           Q_ARG(QVariant, argument))
                               : QMetaObject::invokeMethod(named(objectName), function, Q_RETURN_ARG(QVariant, result));
        if (!called) throw std::runtime_error(std::string("cannot call ") + objectName + "." + function);
        return result;
    }

    // A popup's open or close.
    void popup(const char* objectName, const char* action) const {
        if (!QMetaObject::invokeMethod(named(objectName), action))
            throw std::runtime_error(std::string("cannot ") + action + " " + objectName);
    }

    void shoot(const QString& name) {
        QTest::qWait(kSettleMs);
        const QString path = m_out.filePath(name + ".png");
        if (!m_window->grabWindow().save(path, "PNG")) throw std::runtime_error("cannot write " + path.toStdString());
        std::printf("%s\n", qPrintable(path));
    }

    // Set as typed: a refused text counts as edited.
    void submitPin(const char* pin) {
        named("pinField")->setProperty("text", QString::fromLatin1(pin));
        named("verifyPinPage")->setProperty("refused", false);
        call("verifyPinPage", "submit");
    }

    // Tabs from the window's start until the control named `name` has the keys.
    void tabTo(const char* name) {
        m_window->contentItem()->forceActiveFocus();
        for (int i = 0; i < 15 && m_window->activeFocusItem()->objectName() != QLatin1String(name); ++i)
            QTest::keyClick(m_window, Qt::Key_Tab);
        if (m_window->activeFocusItem()->objectName() != QLatin1String(name))
            throw std::runtime_error(std::string("Tab does not reach ") + name);
    }

    // Where the keys are, by Tab: a window button, a page button, and the
    // last page button, to which a short window scrolls.
    void showKeyboardPlaces() {
        tabTo("helpButton");
        shoot("24-keys-on-help");
        tabTo("changePinButton");
        shoot("24-keys-on-change-pin");
        tabTo("helpButton");
        QTest::keyClick(m_window, Qt::Key_Backtab);
        shoot("24-keys-on-last-page-button");
        named("pageScroll")->setProperty("contentY", 0);
        m_window->contentItem()->forceActiveFocus();
    }

    void typeKeys(const char* keys) {
        for (const char* key = keys; *key; ++key) QTest::keyClick(m_window, *key);
    }

    void showCertificateStates() {
        require([this] { return m_manager.certStatus() == 0; }, "a valid certificate");
        shoot("05-cert-valid");
        // An export into a folder that does not exist fails.
        m_manager.saveCertData(QString::fromStdString(m_bed.root()) + "/no/such/folder/T1.cer", m_manager.deviceId());
        require([this] { return named("notification")->property("visible").toBool(); }, "the export notification");
        shoot("05-export-failed");
        require([this] { return !named("notification")->property("visible").toBool(); }, "the notification to go");
        shoot("08-without-seals");
        scrollToEnd("certDetails");
        shoot("18-cert-full-dn");
        named("certDetails")->setProperty("contentY", 0);
        // The software token's authority always knows; an undetermined answer is set directly.
        m_manager.setCertStatus(1);
        shoot("06-cert-undetermined");
        m_manager.setCertStatus(0);
    }

    void showRevokedCertificate() {
        popup("updateDialog", "close");
        m_bed.tokens().Run({"revoke", "T1"});
        m_manager.switchDev(m_manager.deviceId());
        require([this] { return m_manager.certStatus() == 2; }, "the revoked certificate");
        shoot("07-cert-revoked");
    }

    void showSeals() {
        m_bed.tokens().Run(
            {"seal", "T1", "--name", "Seal", "--image", m_sealPath.toStdString(), "--width", "40", "--height", "40"});
        // Selecting the token again fetches its whole state, the seals among it.
        m_manager.switchDev(m_manager.deviceId());
        if (!waitUntil([this] { return !m_manager.getSealList().isEmpty(); }, kServedWaitMs))
            m_manager.handleWSMessage("getAllDoriStamp", sealListResult(0));
        shoot("09-with-seals");
        // On a screen shorter than the page, the page's end.
        if (named("pageScroll")->property("interactive").toBool()) {
            scrollToEnd("pageScroll");
            shoot("21-small-screen-page-end");
            named("pageScroll")->setProperty("contentY", 0);
        }
        // A seal the token holds but that does not read, as the service
        // answers it; set directly, the tour's seals read.
        m_manager.handleWSMessage("getAllDoriStamp",
                                  QJsonObject{{"method", "getAllDoriStamp"}, {"code", 1}, {"message", "Failed"}});
        shoot("20-seal-list-unreadable");
        // A seal of the national standard kind, with its badge.
        m_manager.handleWSMessage("getAllDoriStamp", sealListResult(3));
        shoot("22-national-standard-seal");
        showNineSeals();
        m_manager.handleWSMessage("getAllDoriStamp", sealListResult(0));
    }

    // More seals than the panel holds: the buttons and the scroll bar say
    // so, and the last one is reached by the button, as a user would.
    void showNineSeals() {
        m_manager.handleWSMessage("getAllDoriStamp", sealListResult(0, 9));
        scrollToEnd("pageScroll");
        shoot("09-nine-seals");
        for (int step = 0; step < 9 && named("sealsAfter")->property("enabled").toBool(); ++step) click("sealsAfter");
        shoot("09-nine-seals-last");
        named("pageScroll")->setProperty("contentY", 0);
    }

    void scrollToEnd(const char* flickable) {
        QObject* view = named(flickable);
        const qreal end = view->property("contentHeight").toReal() - view->property("height").toReal();
        view->setProperty("contentY", qMax<qreal>(0, end));
    }

    // After a token with a certificate, one without: nothing of the first
    // stays, and the window takes each page's height. Its PIN is sent while
    // the service is paused: the form is busy until the answer.
    void showTokenWithoutCertificate() {
        m_bed.tokens().Insert("T3");
        require([this] { return m_manager.getDevIdList().contains("T3"); }, "the token without a certificate");
        m_manager.switchDev(QStringLiteral("T3"));
        require([this] { return m_manager.deviceId() == "T3" && m_manager.doriStatus() == 2; }, "the switch");
        requireHeight(540);
        shoot("23-pin-after-token-with-cert");
        // The field has the keyboard for the token shown now; 17 digits are cut to 16.
        typeKeys("12345678901234567");
        shoot("23-pin-cut");
        m_manager.setPinAnswerTimeoutMs(500);
        {
            const e2e::PausedService paused(*m_service);
            submitPin(kPin);
            require([this] { return m_manager.pinBusy(); }, "the busy PIN form");
            shoot("24-pin-busy");
            require([this] { return named("pinError")->property("visible").toBool(); }, "the late answer notice");
            shoot("24-pin-answer-late");
        }
        m_manager.setPinAnswerTimeoutMs(PendingRequests::kAnswerTimeoutMs);
        require([this] { return m_manager.doriStatus() == 3; }, "the PIN of the token without a certificate");
        require([this] { return m_manager.sn().isEmpty(); }, "the page without a certificate");
        requireHeight(708);
        shoot("19-token-without-cert");
    }

    // The window's height as the display has it, once the page's height
    // holds; a screen shorter than the page gives its own.
    void requireHeight(int pageHeight) {
        const int wanted = m_window->property("wantedHeight").toInt();
        if (wanted != qMin(pageHeight, m_window->screen()->availableGeometry().height()))
            throw std::runtime_error("the page asks for " + std::to_string(wanted));
        if (!waitUntil([this, wanted] { return m_window->height() == wanted; }, kServedWaitMs))
            throw std::runtime_error("the window is " + std::to_string(m_window->height()) + " high, not " +
                                     std::to_string(wanted));
    }

    // Six wrong PINs lock T4; inserted again, 确认 stays disabled once the
    // service says so.
    void showLockedToken() {
        m_bed.tokens().Run({"create", "--id", "T4", "--pin", kPin, "--insert"});
        require([this] { return m_manager.getDevIdList().contains("T4"); }, "the token to lock");
        m_manager.switchDev(QStringLiteral("T4"));
        require([this] { return m_manager.deviceId() == "T4" && m_manager.doriStatus() == 2; }, "the token to lock");
        while (!m_manager.pinLocked()) {
            submitPin("000000");
            require([this] { return !m_manager.pinBusy(); }, "the PIN answer");
        }
        shoot("25-pin-locked-by-last-try");
        m_bed.tokens().Remove("T4");
        require([this] { return m_manager.deviceId() != "T4" && !m_manager.deviceId().isEmpty(); }, "another token");
        m_bed.tokens().Insert("T4");
        require([this] { return m_manager.getDevIdList().contains("T4"); }, "the locked token back");
        m_manager.switchDev(QStringLiteral("T4"));
        require([this] { return m_manager.deviceId() == "T4" && !m_manager.pinLocked(); }, "the locked token");
        submitPin(kPin);
        require([this] { return m_manager.pinLocked(); }, "the lock text");
        shoot("25-pin-locked");
    }

    // The seal and export dialogs open on T1, T1 removed: both close, and a
    // save that comes too late is refused.
    void showDialogsClosedOnTokenChange() {
        m_manager.switchDev(QStringLiteral("T1"));
        require([this] { return m_manager.deviceId() == "T1" && m_manager.doriStatus() >= 2; }, "T1 again");
        if (m_manager.doriStatus() == 2) {
            submitPin(kPin);
            require([this] { return m_manager.doriStatus() == 3; }, "T1's PIN");
        }
        popup("importSealDialog", "open");
        call("importSealDialog", "takePicture", QUrl::fromLocalFile(m_sealPath).toString());
        shoot("26-seal-dialog-on-T1");
        const QString token = m_manager.deviceId();
        m_bed.tokens().Remove("T1");
        require([this] { return m_manager.deviceId() != "T1" && !m_manager.deviceId().isEmpty(); }, "another token");
        require([this] { return !named("importSealDialog")->property("visible").toBool(); },
                "the seal dialog to close");
        shoot("26-dialogs-closed-on-token-change");
        m_manager.saveCertData(QString::fromStdString(m_bed.root()) + "/T1.cer", token);
        require([this] { return named("notification")->property("visible").toBool(); }, "the refused export");
        shoot("26-export-refused-token-gone");
    }

    // An outcome that names two long device ids, read in full above the
    // button. The writing, for a token not shown, is refused at once; the
    // outcome shown is then replaced.
    void showSealOutcomeForAnotherToken() {
        QObject* tips = named("importSealTipsDialog");
        tips->setProperty("token", QStringLiteral("ZKD0123456789ABCDEF012346"));
        popup("importSealTipsDialog", "open");
        require([tips] { return tips->property("finished").toBool(); }, "the refused writing");
        call("importSealTipsDialog", "finish",
             QStringLiteral(
                 "当前Dori已切换为ZKD0123456789ABCDEF012345，ZKD0123456789ABCDEF012346的章面已清空，新章面未烧制"));
        shoot("28-seal-outcome-for-another-token");
        QMetaObject::invokeMethod(named("doneButton"), "clicked");
        require([tips] { return !tips->property("visible").toBool(); }, "the seal writing dialog to close");
    }

    // The service paused while a seal is written: at the time limit the
    // outcome is not known yet; it shows when the service answers.
    void showSealOutcomeUnknown() {
        QObject* tips = named("importSealTipsDialog");
        tips->setProperty("answerTimeoutMs", 1000);
        popup("importSealDialog", "open");
        call("importSealDialog", "takePicture", QUrl::fromLocalFile(m_sealPath).toString());
        {
            const e2e::PausedService paused(*m_service);
            call("importSealDialog", "startWriting");
            require([tips] { return tips->property("unanswered").toBool(); }, "the time limit");
            shoot("27-seal-outcome-unknown");
        }
        if (!waitUntil([tips] { return tips->property("finished").toBool(); }, kServedWaitMs))
            QMetaObject::invokeMethod(&m_manager, "importSealFinish", Q_ARG(QString, QStringLiteral("SUCCESS")));
        require([tips] { return tips->property("finished").toBool(); }, "the late outcome");
        shoot("27-seal-late-outcome");
        QMetaObject::invokeMethod(named("doneButton"), "clicked");
        require([tips] { return !tips->property("visible").toBool(); }, "the seal writing dialog to close");
        tips->setProperty("answerTimeoutMs", 60000);
    }

    // The drawn seal as the service lists it, of the given kind, `count` times.
    QJsonObject sealListResult(int doriType, int count = 1) const {
        QFile file(m_sealPath);
        file.open(QIODevice::ReadOnly);
        const QJsonObject seal{{"stampImage", QString::fromLatin1(file.readAll().toBase64())},
                               {"width", 40},
                               {"height", 40},
                               {"doriType", doriType}};
        QJsonArray seals;
        for (int i = 0; i < count; ++i) seals.append(seal);
        return {{"method", "getAllDoriStamp"}, {"code", 0}, {"SealInfoArray", seals}};
    }

    void showSwitchPopup() {
        m_bed.tokens().Insert("T2");
        require([this] { return m_manager.getDevIdList().size() == 1; }, "the second token");
        popup("devListPop", "open");
        shoot("10-switch-popup");
        popup("devListPop", "close");
    }

    // Opened with the mouse and typed into without a click, as a user would.
    void showChangePinAsTyped() {
        click("changePinButton");
        require([this] { return named("changePinDialog")->property("opened").toBool(); }, "the change-PIN dialog");
        shoot("11-change-pin");
        for (const char key : {'0', '0', '0', '0', '0', '0'}) QTest::keyClick(m_window, key);
        shoot("11-change-pin-typed");
        click("newPin");
        typeKeys("12345678901234567");
        shoot("11-change-pin-cut");
        popup("changePinDialog", "close");
        // A notice naming a long device id wraps inside its box and stays
        // until it is closed.
        QMetaObject::invokeMethod(
            named("notification"), "showLastingNotification",
            Q_ARG(QVariant, QStringLiteral("当前Dori已切换为ZKD0123456789ABCDEF012345，PIN码未修改")));
        shoot("11-change-pin-notice-long");
        click("notificationClose");
        require([this] { return !named("notification")->property("visible").toBool(); }, "the notice to close");
    }

    void click(const char* name) {
        auto* item = qobject_cast<QQuickItem*>(named(name));
        if (!item) throw std::runtime_error(std::string(name) + " is no item");
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    void showDialog(const char* dialog, const QString& shot) {
        popup(dialog, "open");
        require([this, dialog] { return named(dialog)->property("opened").toBool(); }, dialog);
        shoot(shot);
        popup(dialog, "close");
    }

    // Refuses a file that is no picture, writes a seal picture through the
    // dialogs, then one whose file is gone after the old seal was cleared.
    void showSealWriting() {
        const QString text = QString::fromStdString(m_bed.root()) + "/text.png";
        QFile file(text);
        if (!file.open(QIODevice::WriteOnly) || file.write("not a picture") < 0)
            throw std::runtime_error("cannot write " + text.toStdString());
        file.close();
        popup("importSealDialog", "open");
        call("importSealDialog", "takePicture", QUrl::fromLocalFile(text).toString());
        shoot("12-seal-not-a-picture");
        call("importSealDialog", "takePicture", QUrl::fromLocalFile(m_sealPath).toString());
        shoot("12-seal-preview");
        named("widthField")->setProperty("text", QStringLiteral("4"));
        shoot("12-seal-size-refused");
        named("widthField")->setProperty("text", QStringLiteral("42"));
        writeSeal("SUCCESS", "13-seal-success");

        const QString vanishing = QString::fromStdString(m_bed.root()) + "/vanishing.png";
        QFile::copy(m_sealPath, vanishing);
        popup("importSealDialog", "open");
        call("importSealDialog", "takePicture", QUrl::fromLocalFile(vanishing).toString());
        QFile::remove(vanishing);
        writeSeal("读取印章失败", "14-seal-failure");
        if (!waitUntil([this] { return m_manager.getSealList().isEmpty(); }, kServedWaitMs))
            m_manager.handleWSMessage("getAllDoriStamp", {{"method", "getAllDoriStamp"}, {"code", 0}});
        shoot("14-seal-list-after-failure");
    }

    void writeSeal(const QString& expected, const QString& shot) {
        QObject* tips = named("importSealTipsDialog");
        call("importSealDialog", "startWriting");
        if (!waitUntil([tips] { return tips->property("finished").toBool(); }, kServedWaitMs))
            QMetaObject::invokeMethod(&m_manager, "importSealFinish", Q_ARG(QString, expected));
        require([tips] { return tips->property("finished").toBool(); }, "the seal writing outcome");
        shoot(shot);
        QMetaObject::invokeMethod(named("doneButton"), "clicked");
        require([tips] { return !tips->property("visible").toBool(); }, "the seal writing dialog to close");
    }

    // Settings whose download server is `server`, trusting the site's CA,
    // with the given time limits in seconds.
    void useDownloadServer(const QString& server, int connectTimeout = 20, int stallTimeout = 30) {
        LumetteSettings settings = LumetteSettings::defaults();
        settings.downloadServer = server;
        settings.updateConnectTimeout = connectTimeout;
        settings.updateStallTimeout = stallTimeout;
        QFile ca(QString::fromStdString(m_downloadCa.caFile()));
        ca.open(QIODevice::ReadOnly);
        settings.caBundlePem = ca.readAll();
        LumetteSettings::install(settings);
    }

    // The update dialog once the check or the download has reached `status`.
    void shootUpdate(UpdateVersion::Status status, const QString& shot) {
        require([this, status] { return m_updater.status() == status; }, "the update state");
        shoot(shot);
    }

    void showUpdate() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        useDownloadServer(QStringLiteral("https://127.0.0.1:%1").arg(probe.serverPort()));
        probe.close();
        popup("updateDialog", "open");
        m_updater.checkLatestVersion();
        shootUpdate(UpdateVersion::CheckFailed, "15-update-check-failed");

        // A server that takes the connection and never answers.
        const e2e::PortHolder mute;
        useDownloadServer(QStringLiteral("https://127.0.0.1:%1").arg(mute.port()), 1);
        m_updater.checkLatestVersion();
        shootUpdate(UpdateVersion::CheckFailed, "15-update-check-timeout");

        useDownloadServer(QStringLiteral("https://localhost:%1").arg(m_site.port()));
        m_site.setFile("/Dori/Version.txt", "Version:" + m_updater.currentVersion().toStdString());
        m_site.hold();
        m_updater.checkLatestVersion();
        require([this] { return m_site.asked("/Dori/Version.txt"); }, "the version file to be asked for");
        shootUpdate(UpdateVersion::Checking, "15-update-checking");
        m_site.release();
        shootUpdate(UpdateVersion::UpToDate, "15-update-up-to-date");

        m_site.setFile("/Dori/Version.txt", "Version:9.9.9.9");
        m_updater.checkLatestVersion();
        shootUpdate(UpdateVersion::UpdateFound, "16-update-available");

        // Signed by a stranger: refused.
        const fakes::ServerCert stranger = m_downloadCa.issue("stranger", {"stranger.corvane.example"});
        m_site.setFile("/Dori/Corvane.deb", signedPackage("!<arch>\ndebian-binary   ", stranger).toStdString());
        m_site.hold();
        click("updateButton");
        require([this] { return m_site.asked("/Dori/Corvane.deb"); }, "the package to be asked for");
        m_updater.setProgressValue(0.42);
        shootUpdate(UpdateVersion::Downloading, "17-download-progress");
        // A package sent without its size.
        m_updater.updateProgessValue(3200000, -1);
        shoot("17-download-size-unknown");
        m_site.release();
        shootUpdate(UpdateVersion::DownloadFailed, "17-update-refused");

        // Half the package, then silence.
        m_site.setFile("/Dori/Corvane.deb",
                       signedPackage(QByteArray("!<arch>\n").repeated(4096), stranger).toStdString(),
                       fakes::FakeDownloadSite::Delivery::StallHalfWay);
        useDownloadServer(QStringLiteral("https://localhost:%1").arg(m_site.port()), 20, 1);
        m_updater.downloadFile();
        shootUpdate(UpdateVersion::DownloadFailed, "17-download-timeout");
        m_site.release();
    }

    QDir m_out;
    e2e::TestBed m_bed;
    QTemporaryDir m_downloadCerts;
    fakes::TestCa m_downloadCa{m_downloadCerts.path().toStdString(), "download-ca"};
    fakes::FakeDownloadSite m_site{m_downloadCa.issue("download", {"localhost"})};
    e2e::ReservedPort m_port;
    DoriManager& m_manager;
    UpdateVersion& m_updater;
    Assistant m_assistant;
    QQmlApplicationEngine m_engine;
    QQuickWindow* m_window = nullptr;
    std::unique_ptr<e2e::Service> m_service;
    QString m_sealPath;
};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: lumette_screenshots OUTPUT_DIR\n");
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }
    try {
        Tour tour(outDir);
        tour.run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "lumette_screenshots: %s\n", error.what());
        return 1;
    }
    return 0;
}
