// Load client that measures one running service, or two builds of it side
// by side (A and B), against the same floors in interleaved rounds and
// prints the ratios of the medians:
//   - "signDigest" round trips against OpenSSL signing with the token's own
//     signing key, read from the store and parsed in this process, on the
//     servers' CPU;
//   - "getVersion" round trips and 50-connection throughput against the
//     echo floor;
//   - the time until 1,000 connections have a pushed message, after a token
//     marker (service) or a file (floor) leaves or enters a watched folder;
//   - the resident memory of each server with 10,000 idle connections.
// "getVersion" round trips take turns sample by sample; the other figures
// change which server goes first from round to round. Every
// wait is bounded; nothing is asserted on time. Run it through
// scripts/benchmark.sh, which starts both servers.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_no_tls_client.hpp>

#include "Handles.h"

namespace {

using Client = websocketpp::client<websocketpp::config::asio_client>;
using Clock = std::chrono::steady_clock;

constexpr auto kWaitLimit = std::chrono::seconds(60);
constexpr char kGetVersion[] = R"({"jsonrpc":"2.0","method":"getVersion","id":1})";
constexpr char kDigestHex[] = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t mid = v.size() / 2;
    return v.size() % 2 != 0 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

// A set of client connections to one port on one I/O context, with a
// bounded wait for a condition.
class Connections {
public:
    using OnMessage = std::function<void(size_t index, const std::string& payload)>;

    explicit Connections(int port) : m_port(port) {
        m_client.clear_access_channels(websocketpp::log::alevel::all);
        m_client.clear_error_channels(websocketpp::log::elevel::all);
        m_client.init_asio(&m_io);
    }

    // Drops the connections without closing handshakes, as a client that
    // goes away does, and lets their pending handlers finish.
    ~Connections() {
        m_onMessage = nullptr;
        for (auto& con : m_cons) {
            asio::error_code ec;
            con->get_raw_socket().close(ec);
        }
        for (int i = 0; i < 20 && !m_io.stopped(); ++i) m_io.poll();
        m_cons.clear();
    }

    void setOnMessage(OnMessage onMessage) { m_onMessage = std::move(onMessage); }

    // Opens `count` more connections, at most `wave` handshakes at a time.
    void open(size_t count, size_t wave = 500) {
        const size_t target = m_cons.size() + count;
        while (m_cons.size() < target) {
            const size_t next = std::min(target, m_cons.size() + wave);
            while (m_cons.size() < next) connectOne();
            waitFor([&] { return m_opened >= next || m_failed > 0; }, "connections to open");
            if (m_failed > 0) throw std::runtime_error("a handshake failed");
        }
    }

    void send(size_t index, const std::string& text) {
        websocketpp::lib::error_code ec;
        m_client.send(m_cons[index]->get_handle(), text, websocketpp::frame::opcode::text, ec);
        if (ec) throw std::runtime_error("send failed: " + ec.message());
    }

    // How a wait passes its time: sleeping until something is ready, or
    // polling, for round trips: a client thread that sleeps through a 300 us
    // signature takes tens of microseconds to wake on a virtual machine,
    // which would count against the server.
    enum class Waiting { Sleep, Poll };

    template <typename Done>
    void waitFor(Done done, const char* what, Waiting waiting = Waiting::Sleep) {
        const auto end = Clock::now() + kWaitLimit;
        while (!done()) {
            if (Clock::now() > end) throw std::runtime_error(std::string("timed out waiting for ") + what);
            if (waiting == Waiting::Poll) {
                poll();
                continue;
            }
            if (m_io.stopped()) m_io.restart();
            m_io.run_one_for(std::chrono::milliseconds(50));
        }
    }

    // Handles whatever is ready now without waiting.
    void poll() {
        if (m_io.stopped()) m_io.restart();
        m_io.poll();
    }

    size_t size() const { return m_cons.size(); }

    // Lets the server finish its part of the last handshakes: a client sees
    // a connection open before the server has run its open handler.
    void settle() {
        const auto until = Clock::now() + std::chrono::milliseconds(300);
        while (Clock::now() < until) poll();
    }

private:
    void connectOne() {
        websocketpp::lib::error_code ec;
        auto con = m_client.get_connection("ws://127.0.0.1:" + std::to_string(m_port) + "/", ec);
        if (ec) throw std::runtime_error("connect: " + ec.message());
        const size_t index = m_cons.size();
        con->set_open_handler([this](websocketpp::connection_hdl) { ++m_opened; });
        con->set_fail_handler([this](websocketpp::connection_hdl) { ++m_failed; });
        con->set_message_handler([this, index](websocketpp::connection_hdl, Client::message_ptr msg) {
            if (m_onMessage) m_onMessage(index, msg->get_payload());
        });
        m_client.connect(con);
        m_cons.push_back(con);
    }

    int m_port;
    asio::io_context m_io;
    Client m_client;
    std::vector<Client::connection_ptr> m_cons;
    size_t m_opened = 0;
    size_t m_failed = 0;
    OnMessage m_onMessage;
};

void expectSuccess(const std::string& reply, const std::string& what) {
    if (reply.find("\"code\":0") == std::string::npos) throw std::runtime_error(what + " failed: " + reply);
}

// One connection on which one request is timed, a round trip at a time.
class Trips {
public:
    Trips(int port, std::string request) : m_cons(port), m_request(std::move(request)) { m_cons.open(1); }

    Connections& connections() { return m_cons; }

    // Microseconds from sending the request to its reply; the first reply
    // must report success when `checkSuccess`.
    double once(bool checkSuccess) {
        std::string reply;
        m_cons.setOnMessage([&](size_t, const std::string& payload) { reply = payload; });
        const auto sent = Clock::now();
        m_cons.send(0, m_request);
        m_cons.waitFor([&] { return !reply.empty(); }, "a reply", Connections::Waiting::Poll);
        const double took = micros(Clock::now() - sent);
        if (checkSuccess && !m_checked) expectSuccess(reply, m_request);
        m_checked = true;
        return took;
    }

private:
    Connections m_cons;
    std::string m_request;
    bool m_checked = false;
};

// `count` samples of each taker, taken in turns of `batch` samples a
// taker, each turn starting with the next taker so that none always runs
// right after the same other one; the median of each.
std::vector<double> takeInTurns(int count, int batch, const std::vector<std::function<double()>>& takers) {
    std::vector<std::vector<double>> samples(takers.size());
    for (int taken = 0, first = 0; taken < count; taken += batch, ++first) {
        const int turn = std::min(batch, count - taken);
        for (size_t k = 0; k < takers.size(); ++k) {
            const size_t t = (first + k) % takers.size();
            for (int i = 0; i < turn; ++i) samples[t].push_back(takers[t]());
        }
    }
    std::vector<double> medians;
    for (const auto& taken : samples) medians.push_back(median(taken));
    return medians;
}

// One request and its reply, checked for success.
void call(Connections& cons, const std::string& request) {
    std::string reply;
    cons.setOnMessage([&](size_t, const std::string& payload) { reply = payload; });
    cons.send(0, request);
    cons.waitFor([&] { return !reply.empty(); }, "a reply");
    expectSuccess(reply, request);
}

// Requests per second with `perConnection` requests in a row on each of
// `connections` connections at once.
double throughput(int port, size_t connections, int perConnection) {
    Connections cons(port);
    cons.open(connections);
    std::vector<int> answered(connections, 0);
    size_t done = 0;
    cons.setOnMessage([&](size_t index, const std::string&) {
        if (++answered[index] < perConnection)
            cons.send(index, kGetVersion);
        else
            ++done;
    });
    const auto start = Clock::now();
    for (size_t i = 0; i < connections; ++i) cons.send(i, kGetVersion);
    cons.waitFor([&] { return done == connections; }, "the throughput run");
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return static_cast<double>(connections) * perConnection / seconds;
}

// A marker file that the benchmark takes out of and puts back into a
// watched folder, as the token tool does: removal by unlink, insertion by
// a temporary file renamed into place.
class Marker {
public:
    explicit Marker(std::string path) : m_path(std::move(path)) {}

    void toggle() {
        if (::access(m_path.c_str(), F_OK) == 0) {
            if (::unlink(m_path.c_str()) != 0) throw std::runtime_error("cannot remove " + m_path);
            return;
        }
        const std::string tmp = m_path.substr(0, m_path.rfind('/') + 1) + ".bench-tmp";
        {
            std::ofstream out(tmp);
            out << std::setw(20) << std::setfill('0') << std::chrono::system_clock::now().time_since_epoch().count();
        }
        if (std::rename(tmp.c_str(), m_path.c_str()) != 0) throw std::runtime_error("cannot insert " + m_path);
    }

private:
    std::string m_path;
};

// Median time, over `events` changes of the marker, until every one of the
// open connections has received a pushed message.
double pushToAll(Connections& cons, Marker& marker, int events) {
    std::vector<double> samples;
    size_t received = 0;
    cons.setOnMessage([&](size_t, const std::string&) { ++received; });
    for (int i = 0; i < events; ++i) {
        cons.poll();
        received = 0;
        const auto start = Clock::now();
        marker.toggle();
        cons.waitFor([&] { return received >= cons.size(); }, "a push to every connection");
        samples.push_back(micros(Clock::now() - start));
    }
    return median(samples);
}

long residentKib(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    throw std::runtime_error("no VmRSS for pid " + std::to_string(pid));
}

// Resident memory of the server with `count` idle connections open.
double memoryWithIdle(int port, int pid, size_t count) {
    Connections cons(port);
    cons.open(count);
    cons.settle();
    return static_cast<double>(residentKib(pid)) / 1024.0;
}

// A token's signing key, as the token tool's signing-key command wrote it.
EvpPkeyPtr readKey(const std::string& file) {
    const FilePtr in(std::fopen(file.c_str(), "r"));
    EvpPkeyPtr key(in ? PEM_read_PrivateKey(in.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!key) throw std::runtime_error("no private key in " + file);
    return key;
}

// Keeps the calling thread on one CPU while it lives (none when `cpu` is
// negative), then gives it back its CPUs.
class OnCpu {
public:
    explicit OnCpu(int cpu) {
        if (cpu < 0 || ::sched_getaffinity(0, sizeof m_saved, &m_saved) != 0) return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        m_pinned = ::sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~OnCpu() {
        if (m_pinned) ::sched_setaffinity(0, sizeof m_saved, &m_saved);
    }
    OnCpu(const OnCpu&) = delete;
    OnCpu& operator=(const OnCpu&) = delete;

private:
    cpu_set_t m_saved;
    bool m_pinned = false;
};

// Microseconds of one OpenSSL signature of a ready SHA-256-sized digest
// with an already parsed key: a context, its set-up and the signature.
double rawSign(EVP_PKEY* key, bool sm2) {
    unsigned char digest[32];
    for (unsigned i = 0; i < sizeof digest; ++i) digest[i] = static_cast<unsigned char>(i * 7 + 1);
    const auto start = Clock::now();
    const EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
    bool ok = ctx && EVP_PKEY_sign_init(ctx.get()) == 1;
    if (ok && !sm2)
        ok = EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) > 0 &&
             EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) > 0;
    unsigned char sig[512];
    size_t len = sizeof sig;
    ok = ok && EVP_PKEY_sign(ctx.get(), sig, &len, digest, sizeof digest) == 1;
    if (!ok) throw std::runtime_error("raw signature failed");
    return micros(Clock::now() - start);
}

// A server under measurement: a build of the service, or the echo floor.
struct Server {
    int port = 0;
    int pid = 0;
    std::string marker;  // the file whose changes it pushes
};

// A build of the service, with the signing keys of its tokens.
struct Side {
    Server server;
    std::string rsaKey, sm2Key;
};

struct Options {
    std::vector<Side> sides;
    Server floor;
    std::string rsaId, sm2Id, pin;
    int rounds = 5;
    int signCpu = -1;  // where the raw signatures run: the servers' CPU
    size_t idleConnections = 10000;
    size_t pushConnections = 1000;
};

// Each --service-* option is given once per build, in the same order.
Options parse(int argc, char** argv) {
    std::map<std::string, std::vector<std::string>> args;
    for (int i = 1; i + 1 < argc; i += 2) args[argv[i]].push_back(argv[i + 1]);
    const auto all = [&](const char* name) {
        const auto it = args.find(name);
        if (it == args.end()) throw std::runtime_error(std::string("missing ") + name);
        return it->second;
    };
    const auto need = [&](const char* name) { return all(name).back(); };
    Options o;
    const auto ports = all("--service-port"), pids = all("--service-pid"), markers = all("--service-marker");
    const auto rsaKeys = all("--rsa-key"), sm2Keys = all("--sm2-key");
    for (const auto* list : {&pids, &markers, &rsaKeys, &sm2Keys})
        if (list->size() != ports.size()) throw std::runtime_error("each --service-* option once per build");
    for (size_t i = 0; i < ports.size(); ++i)
        o.sides.push_back({{std::stoi(ports[i]), std::stoi(pids[i]), markers[i]}, rsaKeys[i], sm2Keys[i]});
    o.floor = {std::stoi(need("--floor-port")), std::stoi(need("--floor-pid")), need("--floor-marker")};
    o.rsaId = need("--rsa-token");
    o.sm2Id = need("--sm2-token");
    o.pin = need("--pin");
    if (args.count("--rounds")) o.rounds = std::max(1, std::stoi(need("--rounds")));
    if (args.count("--sign-cpu")) o.signCpu = std::stoi(need("--sign-cpu"));
    if (args.count("--idle")) o.idleConnections = std::stoul(need("--idle"));
    return o;
}

// One row of the table: each build's figure and its floor's, round by round.
struct Row {
    std::string name;
    std::string unit;
    std::vector<std::vector<double>> service, floor;  // [build][round]

    Row(std::string rowName, std::string rowUnit, size_t builds)
        : name(std::move(rowName)), unit(std::move(rowUnit)), service(builds), floor(builds) {}

    void add(size_t build, double serviceFigure, double floorFigure) {
        service[build].push_back(serviceFigure);
        floor[build].push_back(floorFigure);
    }

    // Each round's own ratio: each pair ran side by side.
    std::vector<double> ratios(size_t build) const {
        std::vector<double> each;
        for (size_t i = 0; i < service[build].size() && i < floor[build].size(); ++i)
            each.push_back(service[build][i] / floor[build][i]);
        return each;
    }

    double ratio(size_t build) const { return median(ratios(build)); }
};

std::string signRequest(const std::string& digest) {
    return R"({"jsonrpc":"2.0","method":"signDigest","params":[{"digest":")" + digest + R"("}],"id":1})";
}

// "signDigest" round trips on a fresh connection, with the token selected
// and its PIN verified first, then as many OpenSSL signatures by the same key
// on `signCpu`: each side signs in a series, as a signer in steady use does.
std::vector<double> signRoundTrips(int port, const std::string& id, const std::string& pin, EVP_PKEY* key, bool sm2,
                                   int signCpu, int count) {
    Trips trips(port, signRequest(kDigestHex));
    call(trips.connections(),
         R"({"jsonrpc":"2.0","method":"matchDeviceId","params":[{"deviceId":")" + id + R"("}],"id":1})");
    call(trips.connections(), R"({"jsonrpc":"2.0","method":"verifyPin","params":[{"pin":")" + pin +
                                  R"(","deviceId":")" + id + R"("}],"id":1})");
    return takeInTurns(count, count,
                       {[&] { return trips.once(true); },
                        [&] {
                            const OnCpu onServersCpu(signCpu);
                            return rawSign(key, sm2);
                        }});
}

// "getVersion" round trips on one connection to each server, one each in
// turn, so that the machine's changes of speed fall on all alike.
std::vector<double> versionRoundTrips(const std::vector<int>& ports, int count) {
    std::vector<std::unique_ptr<Trips>> trips;
    std::vector<std::function<double()>> takers;
    for (const int port : ports) {
        trips.push_back(std::make_unique<Trips>(port, kGetVersion));
        takers.push_back([one = trips.back().get(), port, &ports] { return one->once(port != ports.back()); });
    }
    return takeInTurns(count, 1, takers);
}

constexpr int kNameColumn = 46;
// Wider than the widest figure ("127806.9 req/s").
constexpr int kFigureColumn = 18;
constexpr int kRatioColumn = 10;

// Right-aligned after a space, so that neighbouring columns never run together.
void putColumn(int width, const std::string& text) { std::cout << ' ' << std::setw(width - 1) << text; }

std::string withDecimals(double figure, int decimals, const std::string& suffix) {
    std::ostringstream text;
    text << std::fixed << std::setprecision(decimals) << figure << suffix;
    return text.str();
}

// "service" alone, else "A", "B", ...
std::string buildName(size_t build, size_t builds) {
    return builds == 1 ? "service" : std::string(1, static_cast<char>('A' + build));
}

void printTable(const std::vector<Row>& rows, int rounds, size_t builds) {
    std::cout << "\nMedians of " << rounds << " interleaved rounds\n\n";
    std::cout << std::left << std::setw(kNameColumn) << "figure" << std::right;
    for (size_t b = 0; b < builds; ++b) putColumn(kFigureColumn, buildName(b, builds));
    putColumn(kFigureColumn, "floor");
    for (size_t b = 0; b < builds; ++b)
        putColumn(kRatioColumn, builds == 1 ? "ratio" : buildName(b, builds) + "/floor");
    std::cout << "\n";
    for (const Row& row : rows) {
        std::cout << std::left << std::setw(kNameColumn) << row.name << std::right;
        for (size_t b = 0; b < builds; ++b)
            putColumn(kFigureColumn, withDecimals(median(row.service[b]), 1, " " + row.unit));
        putColumn(kFigureColumn, withDecimals(median(row.floor[0]), 1, " " + row.unit));
        for (size_t b = 0; b < builds; ++b) putColumn(kRatioColumn, withDecimals(row.ratio(b), 2, "x"));
        std::cout << "\n";
    }
    std::cout << "\nratio: service / floor (for throughput, under 1 is slower than the floor)\n";
    if (builds > 1)
        std::cout << "floor of the signatures: A's keys; each build's ratio is to its own keys' signatures\n";
    std::cout << "\nEach round's ratio, in the order the rounds ran\n\n";
    for (const Row& row : rows) {
        for (size_t b = 0; b < builds; ++b) {
            std::cout << std::left << std::setw(kNameColumn) << row.name << std::right;
            putColumn(kRatioColumn, buildName(b, builds));
            for (const double ratio : row.ratios(b)) putColumn(kRatioColumn, withDecimals(ratio, 2, "x"));
            std::cout << "\n";
        }
    }
}

// Runs each step once, starting with step `round` modulo their number, so
// that no server always runs on a machine warmed (or loaded) by another.
void inTurnFrom(int round, const std::vector<std::function<void()>>& steps) {
    for (size_t i = 0; i < steps.size(); ++i) steps[(round + i) % steps.size()]();
}

void run(const Options& o) {
    constexpr int kSigns = 100;
    constexpr int kTrips = 300;
    constexpr int kPushEvents = 6;
    const size_t builds = o.sides.size();

    std::vector<EvpPkeyPtr> rsaKeys, sm2Keys;
    std::vector<Server> servers;  // the builds, then the floor
    for (const Side& side : o.sides) {
        rsaKeys.push_back(readKey(side.rsaKey));
        sm2Keys.push_back(readKey(side.sm2Key));
        servers.push_back(side.server);
    }
    servers.push_back(o.floor);
    std::vector<Marker> markers;
    std::vector<int> ports;
    for (const Server& server : servers) {
        markers.emplace_back(server.marker);
        ports.push_back(server.port);
    }

    Row rsa{"signDigest round trip, RSA-2048 token", "us", builds};
    Row sm2{"signDigest round trip, SM2 token", "us", builds};
    Row trip{"getVersion round trip, one connection", "us", builds};
    Row many{"50 connections x 1,000 getVersion", "req/s", builds};
    Row push{"push to 1,000 connections", "us", builds};
    Row memory{"resident memory, 10,000 idle connections", "MiB", builds};

    // Each server's figure in turn; every build's against the floor's.
    const auto each = [&](int round, Row& row, const std::function<double(size_t server)>& measure) {
        std::vector<double> figures(servers.size());
        std::vector<std::function<void()>> steps;
        for (size_t s = 0; s < servers.size(); ++s) steps.push_back([&, s] { figures[s] = measure(s); });
        inTurnFrom(round, steps);
        for (size_t b = 0; b < builds; ++b) row.add(b, figures[b], figures.back());
    };

    for (int round = 0; round < o.rounds; ++round) {
        std::cerr << "round " << round + 1 << " of " << o.rounds << "\n";
        std::vector<std::function<void()>> signs;
        for (size_t b = 0; b < builds; ++b) {
            signs.push_back([&, b] {
                const auto figures =
                    signRoundTrips(ports[b], o.rsaId, o.pin, rsaKeys[b].get(), false, o.signCpu, kSigns);
                rsa.add(b, figures[0], figures[1]);
            });
            signs.push_back([&, b] {
                const auto figures =
                    signRoundTrips(ports[b], o.sm2Id, o.pin, sm2Keys[b].get(), true, o.signCpu, kSigns);
                sm2.add(b, figures[0], figures[1]);
            });
        }
        inTurnFrom(round * 2, signs);
        const auto trips = versionRoundTrips(ports, kTrips);
        for (size_t b = 0; b < builds; ++b) trip.add(b, trips[b], trips.back());
        each(round, many, [&](size_t s) { return throughput(ports[s], 50, 1000); });
        each(round, push, [&](size_t s) {
            Connections cons(ports[s]);
            cons.open(o.pushConnections);
            cons.settle();
            return pushToAll(cons, markers[s], kPushEvents);
        });
        each(round, memory, [&](size_t s) { return memoryWithIdle(ports[s], servers[s].pid, o.idleConnections); });
    }
    printTable({rsa, sm2, trip, many, push, memory}, o.rounds, builds);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        run(parse(argc, argv));
    } catch (const std::exception& e) {
        std::cerr << "corvane_loadbench: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
