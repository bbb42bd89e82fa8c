/*
 * Runs a bash script once per screen size and checks the PNG files it leaves in a temporary
 * directory. The data function supplies the screen, the extra pictures expected there and the
 * height limit. The test then requires each named picture to load, to be 820 pixels wide, to fit
 * the limit and to show more than 16 sampled colours. A missing picture and an unreadable one fail
 * alike, since both load as a null image.
 */
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

// Runs the screenshot script and looks at what it saved.
class ScreenshotsTest : public QObject {
    Q_OBJECT

private slots:
    void everyStateIsPictured_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QStringList>("extraStates");
        QTest::addColumn<int>("maximumHeight");
        // The limit is not simply the screen height: it is 892 of 1024 here but the full 768 in
        // the next row, which also expects one more picture.
        QTest::newRow("1280x1024") << "1280x1024" << QStringList{} << 892;
        QTest::newRow("1366x768") << "1366x768" << QStringList{"21-small-screen-page-end"} << 768;
    }

    void everyStateIsPictured() {
        QFETCH(QString, screen);
        QFETCH(QStringList, extraStates);
        QFETCH(int, maximumHeight);
        QTemporaryDir out;
        QVERIFY(out.isValid());
        QProcess script;
        // Merging the channels lets readAll return the script's error output too, so a failed run
        // explains itself in the test's message.
        script.setProcessChannelMode(QProcess::MergedChannels);
        script.start("bash", {SCREENSHOTS_SCRIPT, out.path(), BUILD_DIR, screen});
        // Four minutes for the whole run, since Qt's default wait is only 30 seconds. This also
        // fails when bash cannot be started.
        QVERIFY(script.waitForFinished(240000));
        QVERIFY2(script.exitCode() == 0, script.readAll().constData());

        const QStringList states = QStringList{"01-service-not-running", "02-no-token",
                                               "03-pin-entry",           "04-pin-error",
                                               "05-cert-valid",          "05-export-failed",
                                               "06-cert-undetermined",   "07-cert-revoked",
                                               "08-without-seals",       "09-with-seals",
                                               "10-switch-popup",        "11-change-pin",
                                               "11-change-pin-typed",    "12-seal-not-a-picture",
                                               "12-seal-preview",        "13-seal-success",
                                               "14-seal-failure",        "14-seal-list-after-failure",
                                               "15-update-checking",     "15-update-check-failed",
                                               "15-update-up-to-date",   "16-update-available",
                                               "17-download-progress",   "17-update-refused",
                                               "18-cert-full-dn",        "19-token-without-cert",
                                               "20-seal-list-unreadable"} +
                                   extraStates;
        for (const QString& state : states) {
            const QImage picture(out.filePath(state + ".png"));
            QVERIFY2(!picture.isNull(), qPrintable(state));
            QCOMPARE(picture.width(), 820);
            QVERIFY2(picture.height() <= maximumHeight, qPrintable(state + " is higher than the screen"));
            QVERIFY2(distinctColours(picture) > 16, qPrintable(state + " is blank"));
        }
    }

private:
    // Samples every fourth pixel both ways, so an 820 by 768 picture takes 205 * 192 = 39360
    // lookups instead of 629760. Detail that falls between the sampled points is not counted.
    static int distinctColours(const QImage& picture) {
        QSet<QRgb> colours;
        for (int y = 0; y < picture.height(); y += 4) {
            for (int x = 0; x < picture.width(); x += 4) colours.insert(picture.pixel(x, y));
        }
        return colours.size();
    }
};

QTEST_GUILESS_MAIN(ScreenshotsTest)
#include "ScreenshotsTest.moc"
