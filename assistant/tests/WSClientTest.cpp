/*
 * Drives the websocket client against services listening on loopback ports and checks both the
 * signals it emits and the exact text that reaches the wire. A typical test builds its own service
 * and client, calls createWSClient(), waits for the connected status and then calls wsSend(),
 * since a request made earlier goes nowhere. The client answers through wsStatusChanged,
 * wsPortChanged and wsMessageReceived, which spies or lambdas record. The QTRY macros keep the
 * event loop turning while they wait, and sockets and timers depend on that. Service and client
 * are local to each test, so no connection or count carries over.
 */
#include <QSignalSpy>
#include <QtTest>

#include <unistd.h>

#include "FakeWsService.h"
#include "OtherUsersWsService.h"
#include "Ports.h"
#include "WSClient.h"

namespace {

// An upper bound, not a delay: the QTRY macros go on as soon as their condition holds, so only a
// failing test takes this long.
constexpr int kWaitMs = 10000;
// Short, so that a cycle through the endpoints takes no time in a test.
constexpr int kRetryMs = 20;
// The retry timer repeats and aborts an attempt still under way, so tests
// that count attempts give a handshake on a loaded machine room to finish.
constexpr int kCountedRetryMs = 1000;

constexpr uid_t kOtherUser = 65534;  // nobody

// What wsSend("getVersion", {}, 1) has to put on the wire: keys in alphabetical order, no spaces,
// and no "params".
const QString kGetVersion = QStringLiteral(R"({"id":1,"jsonrpc":"2.0","method":"getVersion"})");

QString endpointOf(quint16 port) { return QStringLiteral("ws://127.0.0.1:%1").arg(port); }

// Waits until `client` reported its `count`th connection.
bool connections(const QSignalSpy& status, int count) {
    // Each match adds 1. The comparison is exact, so connected, disconnected, connected satisfies
    // a count of 2 but no longer a count of 1.
    int connected = 0;
    for (const QList<QVariant>& event : status) connected += event.at(0).value<DoriEvents>() == WS_CONNECTED;
    return connected == count;
}

}  // namespace

// QtTest runs the private slots in the order declared, with initTestCase() first. A slot ending in
// _data only fills the table for its namesake, which then runs once for each row.
class WSClientTest : public QObject {
    Q_OBJECT

private slots:
    // The spies keep signal arguments as QVariant, which needs the enum known to the meta-type
    // system before the first spy is made.
    void initTestCase() { qRegisterMetaType<DoriEvents>("DoriEvents"); }

    void theServicePortsAreFixedInTheirOrder() {
        // Order counts as much as the numbers, because the client goes through the list in turn.
        // The other tests pass endpoints and an interval of their own, so the built-in values are
        // checked here alone.
        QCOMPARE(WSClient::serviceEndpoints(),
                 QVector<QString>({"ws://127.0.0.1:10086", "ws://127.0.0.1:10096", "ws://127.0.0.1:15331"}));
        QCOMPARE(WSClient::kReconnectIntervalMs, 3000);
    }

    // The connection and the port are reported; the transport itself sends
    // nothing, the first request is the manager's.
    void connectingReportsTheConnectionAndItsPort() {
        FakeWsService service;
        WSClient client({service.url()}, kRetryMs);
        // One list for all three sources, so that their order relative to each other can be
        // compared; separate spies would lose it.
        QStringList events;
        connect(&client, &WSClient::wsStatusChanged, this,
                [&](DoriEvents e) { events << QStringLiteral("status %1").arg(e); });
        connect(&client, &WSClient::wsPortChanged, this, [&](QString port) { events << "port " + port; });
        connect(&service, &FakeWsService::messageReceived, this, [&](QString text) { events << text; });

        client.createWSClient();
        QTRY_COMPARE_WITH_TIMEOUT(events.size(), 2, kWaitMs);
        // A frame the client sent unasked on connecting would arrive ahead of this one and take
        // the third place in the list.
        client.wsSend("getVersion", {}, 1);
        QTRY_COMPARE_WITH_TIMEOUT(events.size(), 3, kWaitMs);
        QCOMPARE(events, QStringList({QStringLiteral("status %1").arg(WS_CONNECTED),
                                      "port " + QString::number(service.port()), kGetVersion}));
    }

    // Rows are streamed in column order, so the id comes after the frame, although wsSend() takes
    // it as its third argument.
    void requestsAreFramedByteForByte_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariantHash>("params");
        QTest::addColumn<QString>("frame");
        QTest::addColumn<int>("id");

        QTest::newRow("no parameters") << "getVersion" << QVariantHash() << kGetVersion << 1;
        // The largest 32-bit int has to appear in plain digits, neither in exponent form nor as a
        // negative number.
        QTest::newRow("the request's own id")
            << "getDeviceId" << QVariantHash() << R"({"id":2147483647,"jsonrpc":"2.0","method":"getDeviceId"})"
            << 2147483647;
        // Parameters travel as an array holding a single object, not as the object itself.
        QTest::newRow("one text parameter")
            << "matchDeviceId" << QVariantHash{{"deviceId", "T1"}}
            << R"({"id":1,"jsonrpc":"2.0","method":"matchDeviceId","params":[{"deviceId":"T1"}]})" << 1;
        // QVariantHash has no defined order. The pin is put in first and still has to come out
        // after deviceId, so the frame does not vary from run to run.
        QTest::newRow("parameter keys sorted")
            << "verifyPin" << QVariantHash{{"pin", "123456"}, {"deviceId", "T1"}}
            << R"({"id":1,"jsonrpc":"2.0","method":"verifyPin","params":[{"deviceId":"T1","pin":"123456"}]})" << 1;
        // The bytes are taken as text as they stand: iVBORw0K is not encoded to Base64 once more.
        QTest::newRow("byte array as a string")
            << "importSealWithName" << QVariantHash{{"fileName", "Seal"}, {"data", QByteArray("iVBORw0K")}}
            << R"({"id":1,"jsonrpc":"2.0","method":"importSealWithName","params":[{"data":"iVBORw0K","fileName":"Seal"}]})"
            << 1;
        QTest::newRow("text kept as UTF-8 and escaped")
            << "changePIN" << QVariantHash{{"NewPIN", QStringLiteral("新\"1")}, {"OldPIN", "1"}}
            << QStringLiteral(
                   "{\"id\":1,\"jsonrpc\":\"2.0\",\"method\":\"changePIN\","
                   "\"params\":[{\"NewPIN\":\"新\\\"1\",\"OldPIN\":\"1\"}]}")
            << 1;
    }

    void requestsAreFramedByteForByte() {
        QFETCH(QString, method);
        QFETCH(QVariantHash, params);
        QFETCH(QString, frame);
        QFETCH(int, id);

        // A fresh pair for each row, so the one frame received can only be this row's.
        FakeWsService service;
        WSClient client({service.url()}, kRetryMs);
        QSignalSpy status(&client, &WSClient::wsStatusChanged);
        client.createWSClient();
        QTRY_VERIFY_WITH_TIMEOUT(connections(status, 1), kWaitMs);

        client.wsSend(method, params, id);
        QTRY_COMPARE_WITH_TIMEOUT(service.received().size(), 1, kWaitMs);
        QCOMPARE(service.received().last(), frame);
    }

    // A request sent while no connection stands is lost, before the socket
    // exists and between connections: none is kept for the next one.
    void aRequestWithoutAConnectionIsLost() {
        FakeWsService service;
        WSClient client({service.url()}, kRetryMs);
        QSignalSpy status(&client, &WSClient::wsStatusChanged);
        client.wsSend("getDeviceId", {}, 1);
        client.createWSClient();
        QTRY_VERIFY_WITH_TIMEOUT(connections(status, 1), kWaitMs);

        service.dropClients();
        QTRY_COMPARE_WITH_TIMEOUT(status.last().at(0).value<DoriEvents>(), WS_DISCONNECTED, kWaitMs);
        client.wsSend("getCertData", {}, 2);
        QTRY_VERIFY_WITH_TIMEOUT(connections(status, 2), kWaitMs);
        // Frames keep their order on a connection, so a stored getDeviceId or getCertData would
        // have arrived before this one and would show in the list compared below.
        client.wsSend("getVersion", {}, 1);
        QTRY_VERIFY_WITH_TIMEOUT(!service.received().isEmpty(), kWaitMs);
        QCOMPARE(service.received(), QStringList{kGetVersion});
    }

    // Two endpoints that refuse, then one that answers: two failures, and
    // the port of the third.
    void triesTheEndpointsInTurn() {
        FakeWsService service;
        const e2e::ReservedPort refusing[2];
        WSClient client({endpointOf(refusing[0].port()), endpointOf(refusing[1].port()), service.url()},
                        kCountedRetryMs);
        QSignalSpy status(&client, &WSClient::wsStatusChanged);
        QSignalSpy port(&client, &WSClient::wsPortChanged);

        client.createWSClient();
        // The port is reported after the connected status, so once it is here all three status
        // events are in and can be counted without another wait.
        QTRY_COMPARE_WITH_TIMEOUT(port.size(), 1, kWaitMs);
        QCOMPARE(port.at(0).at(0).toString(), QString::number(service.port()));
        QCOMPARE(status.size(), 3);
        QCOMPARE(status.at(0).at(0).value<DoriEvents>(), WS_DISCONNECTED);
        QCOMPARE(status.at(1).at(0).value<DoriEvents>(), WS_DISCONNECTED);
        QCOMPARE(status.at(2).at(0).value<DoriEvents>(), WS_CONNECTED);
        // The retry timer has not opened a second connection beside the one that stands.
        QCOMPARE(service.clientCount(), 1);
    }

    // After a lost connection the next attempt goes to the endpoint after
    // the one last connected, and the cycle wraps round.
    void aLostConnectionMovesOnToTheNextEndpoint() {
        FakeWsService first;
        FakeWsService last;
        const e2e::ReservedPort refusing;
        // Positions 0, 1 and 2. Losing 0 leads to 1, which refuses, then to 2; losing 2 leads back
        // to 0. A client that started over from the top after each loss would report the first
        // port again as its second.
        WSClient client({first.url(), endpointOf(refusing.port()), last.url()}, kCountedRetryMs);
        QSignalSpy port(&client, &WSClient::wsPortChanged);
        QSignalSpy status(&client, &WSClient::wsStatusChanged);

        client.createWSClient();
        QTRY_COMPARE_WITH_TIMEOUT(port.size(), 1, kWaitMs);
        QCOMPARE(port.at(0).at(0).toString(), QString::number(first.port()));

        first.dropClients();
        QTRY_COMPARE_WITH_TIMEOUT(port.size(), 2, kWaitMs);
        QCOMPARE(port.at(1).at(0).toString(), QString::number(last.port()));
        // connected, lost, refused by the closed port, connected
        QCOMPARE(status.size(), 4);

        last.dropClients();
        QTRY_COMPARE_WITH_TIMEOUT(port.size(), 3, kWaitMs);
        QCOMPARE(port.at(2).at(0).toString(), QString::number(first.port()));
    }

    // For rows that are not passed on, the method and id columns are placeholders: the test reads
    // them only when `passed` is true.
    void receivedMessagesAreFiltered_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("passed");
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("id");

        QTest::newRow("reply") << R"({"id":7,"jsonrpc":"2.0","result":{"code":0,"method":"getDoriType"}})" << true
                               << "getDoriType" << 7;
        // A missing id is reported as 0.
        QTest::newRow("push without id")
            << R"({"jsonrpc":"2.0","result":{"status":1,"method":"doriStatusChanged","deviceId":"T2","code":0}})"
            << true << "doriStatusChanged" << 0;
        // An id that is present but not a number gives -1, which keeps it apart from the 0 of a
        // push.
        QTest::newRow("id of no request of ours")
            << R"({"id":"a1","jsonrpc":"2.0","result":{"method":"x"}})" << true << "x" << -1;
        // A result needs only to be a non-empty object to pass; a missing method becomes empty
        // text.
        QTest::newRow("result without method") << R"({"id":1,"jsonrpc":"2.0","result":{"code":0}})" << true << "" << 1;
        // Handled like a missing method. The row also lacks "jsonrpc", so that member is not
        // required.
        QTest::newRow("method not a string") << R"({"result":{"method":5}})" << true << "" << 0;
        QTest::newRow("empty result") << R"({"jsonrpc":"2.0","id":1,"result":{}})" << false << "" << 0;
        // Without a "result" nothing is emitted, so an error response never shows up as
        // wsMessageReceived.
        QTest::newRow("error response")
            << R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"Method not found"}})" << false << "" << 0;
        QTest::newRow("result not an object") << R"({"id":1,"result":"SUCCESS"})" << false << "" << 0;
        QTest::newRow("top-level method ignored") << R"({"method":"getVersion"})" << false << "" << 0;
        // The object inside would pass on its own; an array around it is not unwrapped.
        QTest::newRow("array") << R"([{"result":{"method":"getVersion"}}])" << false << "" << 0;
        QTest::newRow("scalar") << "5" << false << "" << 0;
        QTest::newRow("not JSON") << "{\"result\":" << false << "" << 0;
        QTest::newRow("empty") << "" << false << "" << 0;
    }

    void receivedMessagesAreFiltered() {
        QFETCH(QString, text);
        QFETCH(bool, passed);
        QFETCH(QString, method);
        QFETCH(int, id);

        FakeWsService service;
        WSClient client({service.url()}, kRetryMs);
        QSignalSpy messages(&client, &WSClient::wsMessageReceived);
        client.createWSClient();
        // The service is the one that sends here, so its own count of clients is what matters:
        // sendToAll() needs somebody to send to.
        QTRY_COMPARE_WITH_TIMEOUT(service.clientCount(), 1, kWaitMs);

        // A marker behind the message under test: once it is through, the
        // message under test has been handled.
        const QString marker = R"({"result":{"method":"marker"}})";
        service.sendToAll(text);
        service.sendToAll(marker);
        // The isEmpty() test has to come first, since last() must not be called on an empty list.
        QTRY_VERIFY_WITH_TIMEOUT(!messages.isEmpty() && messages.last().at(0).toString() == "marker", kWaitMs);

        // The message and the marker, or the marker alone when the message was dropped.
        QCOMPARE(messages.size(), passed ? 2 : 1);
        if (passed) {
            QCOMPARE(messages.at(0).at(0).toString(), method);
            // The second argument is the inner "result" object, without the id and "jsonrpc"
            // around it.
            QCOMPARE(messages.at(0).at(1).toJsonObject(),
                     QJsonDocument::fromJson(text.toUtf8()).object().value("result").toObject());
            QCOMPARE(messages.at(0).at(2).toInt(), id);
        }
    }

    // Another user listening on the first port answers the handshake like
    // the service: the client sends it nothing, reports the service not
    // available and connects to the next port, where its own user's is.
    void aServiceOfAnotherUserGetsNothingAndTheNextPortIsTried() {
        if (::geteuid() != 0) QSKIP("needs root to run a listener as another user");
        OtherUsersWsService squatter(kOtherUser);
        QVERIFY(squatter.port() != 0);
        FakeWsService own;
        WSClient client({squatter.url(), own.url()}, kCountedRetryMs);
        QSignalSpy status(&client, &WSClient::wsStatusChanged);
        QSignalSpy port(&client, &WSClient::wsPortChanged);

        client.createWSClient();
        QTRY_COMPARE_WITH_TIMEOUT(port.size(), 1, kWaitMs);
        QCOMPARE(port.at(0).at(0).toString(), QString::number(own.port()));
        QCOMPARE(status.size(), 2);
        QCOMPARE(status.at(0).at(0).value<DoriEvents>(), WS_DISCONNECTED);
        QCOMPARE(status.at(1).at(0).value<DoriEvents>(), WS_CONNECTED);
        client.wsSend("getVersion", {}, 1);
        QTRY_COMPARE_WITH_TIMEOUT(own.received(), QStringList{kGetVersion}, kWaitMs);
        // Waits until the client has left, so that the byte count read below is final.
        QTRY_COMPARE_WITH_TIMEOUT(squatter.clientsGone(), 1, kWaitMs);
        // A port that merely refused would give the same two status events. The one completed
        // handshake shows that the client did reach this listener before it turned away.
        QCOMPARE(squatter.handshakes(), 1);
        QCOMPARE(squatter.bytesAfterHandshakes(), 0L);
    }

    // Started as the assistant starts it: on a worker thread of its own.
    void worksFromItsOwnThread() {
        FakeWsService service;
        QThread worker;
        // Without a parent, because an object that has one cannot be moved to another thread. Its
        // deletion is left to the finished() connection below.
        auto* client = new WSClient({service.url()}, kRetryMs);
        // Moved before the thread starts, so that createWSClient() runs on the worker when
        // started() is emitted.
        client->moveToThread(&worker);
        connect(&worker, &QThread::started, client, &WSClient::createWSClient);
        // Qt still carries out deferred deletions once finished() has been emitted, so the client
        // is destroyed although the event loop has ended.
        connect(&worker, &QThread::finished, client, &QObject::deleteLater);
        QSignalSpy status(client, &WSClient::wsStatusChanged);
        worker.start();

        QTRY_COMPARE_WITH_TIMEOUT(status.size(), 1, kWaitMs);
        QCOMPARE(status.at(0).at(0).value<DoriEvents>(), WS_CONNECTED);
        // The client lives on the worker, so this call is queued and runs there; calling wsSend()
        // directly would use the socket from the wrong thread. The method is found by name and
        // argument types at run time, so a renamed slot or changed parameter fails here and not in
        // the build.
        QMetaObject::invokeMethod(client, "wsSend", Q_ARG(QString, "getDeviceId"), Q_ARG(QVariantHash, {}),
                                  Q_ARG(int, 3));
        QTRY_COMPARE_WITH_TIMEOUT(service.received().size(), 1, kWaitMs);
        QCOMPARE(service.received().at(0), R"({"id":3,"jsonrpc":"2.0","method":"getDeviceId"})");

        // quit() only asks the event loop to end. The wait is needed because a QThread must not be
        // destroyed while it still runs.
        worker.quit();
        QVERIFY(worker.wait(kWaitMs));
    }
};

// Supplies a main() with a QCoreApplication, enough for an event loop and sockets without a
// display. The moc output is included after it because the Q_OBJECT class is defined in a source
// file.
QTEST_GUILESS_MAIN(WSClientTest)
#include "WSClientTest.moc"
