// The web server under load: 20 clients, each on its own kept-alive
// connection, ask the running program for /stat with sign-in, one request
// after another, for ten seconds, while the demo root's simulated 1-Wire bus
// is polled every 2 seconds. Reported: requests per second, median and p99
// latency, and bus cycles missed (a gap of more than one cycle between two
// polls in the host log). Goal: at least 2,000 requests per second, p99 under
// 20 ms, no missed cycle.
//
// The second run does the same while 2,000 half-open connections (half of
// them with the first line of a request) are held against the server: the
// answers must stay as fast, the slowest (worst_ms) well under 200 ms.
#include "programrun.h"

#include "support/rawconnection.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

namespace {

using benchrun::ensureApplication;
using benchrun::programPath;
using benchrun::runUntil;

constexpr int kClients = 20;
constexpr int kSeconds = 10;
const QByteArray kUser = "bench";
const QByteArray kPassword = "bench password";

// One client: sends the next request as soon as the answer is complete.
class Client : public QObject
{
public:
    Client(quint16 port, const QByteArray &request, std::vector<double> &latencies)
        : m_request(request), m_latencies(latencies)
    {
        connect(&m_socket, &QTcpSocket::readyRead, this, [this] { read(); });
        m_socket.connectToHost(QHostAddress::LocalHost, port);
    }
    bool connected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    void go() { send(); }
    void halt() { m_stopped = true; }
    int errors = 0;

private:
    void send()
    {
        if (m_stopped)
            return;
        m_sent.start();
        m_socket.write(m_request);
    }
    void read()
    {
        m_buffer += m_socket.readAll();
        for (;;) {
            const qsizetype end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const qsizetype at = m_buffer.indexOf("Content-Length:", 0);
            const qsizetype lineEnd = m_buffer.indexOf('\r', at);
            const qint64 length = at < 0 || at > end ? 0 : m_buffer.mid(at + 15, lineEnd - at - 15).trimmed().toLongLong();
            if (m_buffer.size() < end + 4 + length)
                return;
            if (!m_buffer.startsWith("HTTP/1.1 200"))
                ++errors;
            m_buffer.remove(0, end + 4 + length);
            m_latencies.push_back(double(m_sent.nsecsElapsed()) / 1e6);
            send();
        }
    }

    QTcpSocket m_socket;
    QByteArray m_request;
    QByteArray m_buffer;
    QElapsedTimer m_sent;
    std::vector<double> &m_latencies;
    bool m_stopped = false;
};

// The demo root with a 2-second bus cycle and a poll line per cycle.
bool prepareRoot(const QString &root)
{
    const QDir demo(QStringLiteral(VORLANTA_DEMO_DIR "/Config"));
    QDir().mkpath(root + "/Config");
    for (const QString &f : demo.entryList(QDir::Files))
        QFile::copy(demo.filePath(f), root + "/Config/" + f);
    QFile ini(root + "/Config/Vorlanta.ini");
    if (!ini.open(QIODevice::ReadOnly))
        return false;
    QByteArray text = ini.readAll();
    ini.close();
    text.replace("DSSampleInterval=\"10\"", "DSSampleInterval=\"2\"");
    text.replace("[Temperature]\n", "[Temperature]\nDebugLog=\"True\"\n");
    if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    ini.write(text);
    ini.close();
    QProcess add;
    add.start(programPath(), {"--root", root, "--add-user", QString::fromLatin1(kUser)});
    add.write(kPassword + "\n");
    add.closeWriteChannel();
    return add.waitForFinished(30000) && add.exitCode() == 0;
}

// The bus polls in the plug-in's debug files between from and to, as
// seconds after from (the debug lines carry the seconds of the day).
std::vector<double> pollTimes(const QString &root, const QDateTime &from, const QDateTime &to)
{
    std::vector<double> out;
    static const QRegularExpression line(QStringLiteral("(\\d+(?:\\.\\d+)?) \\|[^|]*\\| Poll DS9097 Start"));
    const double start = from.time().msecsSinceStartOfDay() / 1000.0;
    const double end = to.time().msecsSinceStartOfDay() / 1000.0;
    const QDir folder(root + "/Data/Vorlanta");
    for (const QString &f : folder.entryList({"*Debug*"}, QDir::Files)) {
        QFile file(folder.filePath(f));
        file.open(QIODevice::ReadOnly);
        auto it = line.globalMatch(QString::fromUtf8(file.readAll()));
        while (it.hasNext()) {
            const double when = it.next().captured(1).toDouble();
            if (when >= start && when <= end)
                out.push_back(when - start);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

void BM_StatWithSignIn(benchmark::State &state)
{
    ensureApplication();
    QTemporaryDir dir;
    const QString root = dir.filePath("root");
    if (!QFile::exists(programPath()) || !prepareRoot(root)) {
        state.SkipWithError("the vorlanta program or the demo root is missing");
        return;
    }
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    QProcess service;
    service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    service.setStandardOutputFile(QProcess::nullDevice());
    service.start(programPath(), {"--root", root, "--port", QString::number(port)});
    const QByteArray request = "GET /stat HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic "
        + (kUser + ':' + kPassword).toBase64() + "\r\n\r\n";

    std::vector<double> latencies;
    std::vector<std::unique_ptr<Client>> clients;
    // Wait for the service and its first polls, then warm up (first sign-in).
    runUntil([] { return false; }, 5000);
    for (int i = 0; i < kClients; ++i)
        clients.push_back(std::make_unique<Client>(port, request, latencies));
    if (!runUntil([&] { return std::all_of(clients.begin(), clients.end(), [](auto &c) { return c->connected(); }); },
                  10000)) {
        state.SkipWithError("the service did not accept the clients");
        return;
    }
    clients.front()->go();
    runUntil([&] { return !latencies.empty(); }, 10000);
    clients.front()->halt();
    runUntil([] { return false; }, 200);
    latencies.clear();

    std::vector<int> held;
    const auto holdHalfOpen = [&] {
        // The hostile connections, opened once the clients are connected and
        // held for the whole run.
        if (state.range(0) > 0) {
            rlimit own{};
            getrlimit(RLIMIT_NOFILE, &own);
            own.rlim_cur = std::min<rlim_t>(own.rlim_max, rlim_t(state.range(0)) + 512);
            setrlimit(RLIMIT_NOFILE, &own);
        }
        for (int i = 0; i < state.range(0); ++i) {
            const int fd = rawconnection::open(port);
            if (fd < 0)
                break;
            if (i % 2 == 0)
                (void)::send(fd, "GET /stat HTTP/1.1\r\n", 20, MSG_NOSIGNAL | MSG_DONTWAIT);
            held.push_back(fd);
            if (i % 100 == 0)
                QCoreApplication::processEvents();
        }

    };
    double seconds = 0;
    int errors = 0;
    const QDateTime from = QDateTime::currentDateTime();
    for (auto _ : state) {
        for (auto &c : clients)
            c = std::make_unique<Client>(port, request, latencies);
        runUntil([&] { return std::all_of(clients.begin(), clients.end(), [](auto &c) { return c->connected(); }); },
                 10000);
        if (held.empty())
            holdHalfOpen();
        QElapsedTimer t;
        t.start();
        for (auto &c : clients)
            c->go();
        runUntil([] { return false; }, kSeconds * 1000);
        for (auto &c : clients)
            c->halt();
        seconds = double(t.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        for (auto &c : clients)
            errors += c->errors;
    }
    const QDateTime to = QDateTime::currentDateTime();
    for (const int fd : held)
        ::close(fd);
    service.terminate();
    service.waitForFinished(20000);

    const std::vector<double> polls = pollTimes(root, from, to);
    // A cycle is 2 s on the main loop's one-second tick: a gap of 3 s or
    // more between two polls is a missed cycle.
    int missed = polls.empty() ? 1 : 0;
    for (size_t i = 1; i < polls.size(); ++i) {
        const double gap = polls[i] - polls[i - 1];
        missed += gap >= 3.0 ? int(gap / 2.0 + 0.5) - 1 : 0;
    }

    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double q) { return latencies.empty() ? 0.0 : latencies[size_t(q * double(latencies.size() - 1))]; };
    state.counters["requests_per_s"] = double(latencies.size()) / std::max(seconds, 1e-9);
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
    state.counters["worst_ms"] = latencies.empty() ? 0.0 : latencies.back();
    state.counters["half_open"] = double(held.size());
    state.counters["errors"] = errors;
    state.counters["bus_polls"] = double(polls.size());
    state.counters["missed_bus_cycles"] = missed;
}

BENCHMARK(BM_StatWithSignIn)->Arg(0)->Arg(2000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
