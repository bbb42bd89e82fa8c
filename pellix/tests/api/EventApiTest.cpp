/*
 * Checks the device callback, the last error text of each thread and the log files. The callback
 * stores what it sees in g_events under g_mutex and signals g_cv, while the test thread waits
 * there for up to 30 seconds. To show that nothing more was reported, a test inserts a marker
 * token and looks at the events that came before it, which needs no fixed sleep.
 */
#include <chrono>
#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include <log4cplus/loggingmacros.h>

#include "Pellix.h"
#include "support/StoreFixture.h"

using namespace pellix::test;

namespace {

// One callback with the library's state at that moment. A status of 0 is a removal, any other
// value an insertion.
struct Seen {
    int status;
    std::string id;
    bool listedAtCallback;  // the id was in ZKDGetDeviceIds during the callback
    std::string selectedAtCallback;
};

// Guards g_events. These are globals because onDevice has no context argument through which a test
// could pass its own list.
std::mutex g_mutex;
std::condition_variable g_cv;
std::vector<Seen> g_events;

// Queries the library before taking the lock, so g_mutex is not held during ZKD calls. With no
// token selected, `selected` stays empty.
void onDevice(int status, const std::string& id) {
    const auto ids = ZKDGetDeviceIds();
    std::string selected;
    ZKDGetCurrentDeviceId(selected);
    const bool listed = std::find(ids.begin(), ids.end(), id) != ids.end();
    std::lock_guard<std::mutex> lock(g_mutex);
    g_events.push_back(Seen{status, id, listed, selected});
    g_cv.notify_all();
}

// True once at least `count` events are there, also when they came before the wait began. It does
// not show that no more will follow.
bool waitForEvents(size_t count) {
    std::unique_lock<std::mutex> lock(g_mutex);
    return g_cv.wait_for(lock, std::chrono::seconds(30), [&] { return g_events.size() >= count; });
}

// The events seen before the first one of `id`, once that has come; none
// when it does not in time.
std::optional<std::vector<Seen>> eventsBefore(const std::string& id) {
    std::unique_lock<std::mutex> lock(g_mutex);
    // Searches afresh at each use, because a push_back may move the elements and make an older
    // iterator invalid. Both uses run with the lock held.
    const auto of = [&] {
        return std::find_if(g_events.begin(), g_events.end(), [&](const Seen& seen) { return seen.id == id; });
    };
    if (!g_cv.wait_for(lock, std::chrono::seconds(30), [&] { return of() != g_events.end(); })) return std::nullopt;
    return std::vector<Seen>(g_events.begin(), of());
}

// A file that cannot be opened gives an empty string.
std::string readFile(const std::string& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

class EventApiTest : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        // g_events outlives a single test, so what an earlier one left is dropped here, under the
        // lock the callback also takes.
        std::lock_guard<std::mutex> lock(g_mutex);
        g_events.clear();
    }

    // Everything reported before a new token `marker` is inserted now. One
    // thread reports the changes in order, so once the marker's insertion
    // is seen, every earlier change has been reported.
    std::optional<std::vector<Seen>> reportedBeforeMarker(const std::string& marker) {
        // The marker must be an id not yet seen in g_events, since eventsBefore stops at the first
        // event that has it.
        mustTool({"create", "--id", marker});
        mustTool({"insert", marker});
        return eventsBefore(marker);
    }
};

TEST_F(EventApiTest, InsertAndRemoveArriveAfterTheStateHasChanged) {
    makeToken("OLD");  // present before registration: no event
    ZKDRegister(onDevice);
    mustTool({"create", "--id", "NEW"});
    mustTool({"insert", "NEW"});
    // Waiting before OLD is removed keeps the two changes apart and their order certain.
    ASSERT_TRUE(waitForEvents(1));
    mustTool({"remove", "OLD"});
    ASSERT_TRUE(waitForEvents(2));
    const auto events = reportedBeforeMarker("MARK");  // nothing more came
    ASSERT_TRUE(events);
    ASSERT_EQ(events->size(), 2u);
    EXPECT_NE((*events)[0].status, 0);
    EXPECT_EQ((*events)[0].id, "NEW");
    EXPECT_TRUE((*events)[0].listedAtCallback);
    EXPECT_EQ((*events)[1].status, 0);
    EXPECT_EQ((*events)[1].id, "OLD");
    EXPECT_FALSE((*events)[1].listedAtCallback);
    // OLD was inserted first and so was selected; at its removal the selection has already moved
    // to NEW.
    EXPECT_EQ((*events)[1].selectedAtCallback, "NEW");
}

TEST_F(EventApiTest, RemovalAndReinsertionAreBothReported) {
    makeToken("T1");
    ZKDRegister(onDevice);
    ZKDGetDeviceIds();
    // Lets reports from the setup arrive before the list is cleared. A late one would otherwise
    // count as one of the two expected below.
    ASSERT_TRUE(reportedBeforeMarker("SETTLED"));
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_events.clear();  // only what follows counts
    }
    mustTool({"remove", "T1"});
    mustTool({"insert", "T1"});
    // Seen apart or together: a removal, then an insertion, never lost.
    ASSERT_TRUE(waitForEvents(2));
    const auto events = reportedBeforeMarker("MARK");
    ASSERT_TRUE(events);
    ASSERT_EQ(events->size(), 2u);
    EXPECT_EQ((*events)[0].status, 0);
    EXPECT_EQ((*events)[0].id, "T1");
    EXPECT_NE((*events)[1].status, 0);
    EXPECT_EQ((*events)[1].id, "T1");
}

// The new thread starts with no error text and then sets its own. The main thread still has the
// text of its first failed call, even after a later call succeeds.
TEST_F(EventApiTest, LastErrorIsPerThreadAndKeptBySuccess) {
    std::string id;
    EXPECT_FALSE(ZKDGetCurrentDeviceId(id));
    std::string fresh = "unset", after;
    std::thread([&] {
        fresh = ZKDGetLastError();
        std::string unknown = "ZZ";
        ZKDChangeCurrentDeviceId(unknown);
        after = ZKDGetLastError();
    }).join();
    EXPECT_EQ(fresh, "");
    EXPECT_EQ(after, "设备名称错误");
    std::string version;
    EXPECT_TRUE(ZKDGetFileVersion("Corvane.exe", version));
    EXPECT_EQ(ZKDGetLastError(), "设备没有连接");
}

TEST_F(EventApiTest, LogTextsLandInTheLogFolder) {
    ZKDWriteLog("HotplugDori parameter : {\"a\":1} 中文");
    VLogger* logger = VLogger::GetInstance();
    ASSERT_EQ(logger, VLogger::GetInstance());
    LOG4CPLUS_DEBUG(logger->getLogger(), "progress text");
    LOG4CPLUS_DEBUG(logger->getErrorLogger(), "debug not for the error log");
    LOG4CPLUS_ERROR(logger->getErrorLogger(), "failure text");
    logger->Debug("==============CHttpClient::IsAuthorized parseerror");
    // Read while the loggers are still open, so an entry must have reached its file by the time
    // the logging call returns.
    EXPECT_NE(readFile(logDir() + "/Pellix.log").find("HotplugDori parameter : {\"a\":1} 中文"), std::string::npos);
    const std::string general = readFile(logDir() + "/Corvane.log");
    EXPECT_NE(general.find("progress text"), std::string::npos);
    EXPECT_NE(general.find("IsAuthorized parseerror"), std::string::npos);
    const std::string errors = readFile(logDir() + "/Corvane_error.log");
    EXPECT_NE(errors.find("failure text"), std::string::npos);
    EXPECT_EQ(errors.find("debug not for the error log"), std::string::npos);
}

TEST_F(EventApiTest, PinsNeverReachTheLog) {
    makeToken("T1");
    ZKDWriteLog("marker");
    // One wrong PIN leaves 5 tries, then the right one logs in; neither may appear in the three
    // files.
    EXPECT_EQ(ZKDVerifyPin("135790", "T1"), 5);
    EXPECT_EQ(ZKDVerifyPin("123456", "T1"), -1);
    for (const char* file : {"/Pellix.log", "/Corvane.log", "/Corvane_error.log"}) {
        const std::string text = readFile(logDir() + file);
        EXPECT_EQ(text.find("135790"), std::string::npos) << file;
        EXPECT_EQ(text.find("123456"), std::string::npos) << file;
    }
}
