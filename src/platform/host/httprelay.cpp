#include "platform/host/httprelay.h"

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace host {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool plainNumber(const QByteArray &value)
{
    return !value.isEmpty() && value.size() <= 18
        && std::all_of(value.cbegin(), value.cend(), [](char c) { return c >= '0' && c <= '9'; });
}

// "METHOD target HTTP/1.x": what is cleaned must begin with its request
// line, so the library reads it from its start.
bool requestLine(const QByteArray &line)
{
    const QList<QByteArray> parts = line.split(' ');
    return parts.size() == 3 && !parts[0].isEmpty() && !parts[1].isEmpty()
        && std::all_of(parts[0].cbegin(), parts[0].cend(), [](char c) { return c >= 'A' && c <= 'Z'; })
        && (parts[2] == "HTTP/1.1" || parts[2] == "HTTP/1.0");
}

QByteArray nameOf(const QByteArray &line)
{
    const qsizetype colon = line.indexOf(':');
    return colon < 0 ? QByteArray() : line.left(colon).trimmed();
}

bool is(const QByteArray &name, const char *wanted)
{
    return name.compare(wanted, Qt::CaseInsensitive) == 0;
}

bool wouldBlock()
{
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

} // namespace

LengthCheck checkContentLength(const QByteArray &head)
{
    LengthCheck check;
    QByteArray number;
    int lengths = 0;
    bool otherwiseClean = true;
    // The library reads lines ended by LF alone too: the kind is told from
    // those; the cleaning only takes lines it can give back unchanged.
    const QList<QByteArray> lines = head.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        else if (i + 1 < lines.size())
            otherwiseClean = false; // an LF alone
        if (i == 0 && !requestLine(line))
            otherwiseClean = false;
        if (i > 0 && !line.isEmpty() && isBlank(line.front()))
            otherwiseClean = false; // a folded line
        const QByteArray name = nameOf(line);
        if (i > 0 && is(name, "Transfer-Encoding")) {
            otherwiseClean = false;
            check.lengthKnown = false;
        }
        if (i == 0 || !is(name, "Content-Length"))
            continue;
        if (++lengths > 1)
            check.lengthKnown = false;
        QByteArray value = line.mid(line.indexOf(':') + 1);
        while (!value.isEmpty() && isBlank(value.front()))
            value.remove(0, 1);
        if (plainNumber(value)) {
            check.length = value.toLongLong();
            continue; // the library reads it
        }
        while (!value.isEmpty() && isBlank(value.back()))
            value.chop(1);
        if (!plainNumber(value)) {
            check.kind = LengthCheck::Bad;
            return check;
        }
        check.kind = LengthCheck::Blanks;
        number = value;
    }
    if (check.kind != LengthCheck::Blanks)
        return check;
    if (!otherwiseClean || lengths != 1 || head.contains('\0')) {
        check.kind = LengthCheck::Bad;
        return check;
    }
    // The number alone; "Connection: close" in place of what the client
    // asked for, so the library closes after its answer.
    QByteArray cleaned;
    cleaned.reserve(head.size() + 32);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        const QByteArray name = nameOf(line);
        if (i > 0 && is(name, "Connection"))
            continue;
        if (i > 0 && is(name, "Content-Length"))
            line = line.left(line.indexOf(':')) + ": " + number;
        cleaned += line + "\r\n";
    }
    cleaned += "Connection: close\r\n\r\n";
    check.head = cleaned;
    check.length = number.toLongLong();
    return check;
}

Relay::Relay(int client, int library, QByteArray head, qint64 bodyBytes, int idleMs,
             std::function<void(Relay *)> done, QObject *parent)
    : QObject(parent), m_client(client), m_library(library), m_up(std::move(head)), m_bodyLeft(bodyBytes),
      m_idleMs(idleMs), m_done(std::move(done))
{
    m_clientRead = new QSocketNotifier(client, QSocketNotifier::Read, this);
    m_clientWrite = new QSocketNotifier(client, QSocketNotifier::Write, this);
    m_libraryRead = new QSocketNotifier(library, QSocketNotifier::Read, this);
    m_libraryWrite = new QSocketNotifier(library, QSocketNotifier::Write, this);
    for (QSocketNotifier *n : {m_clientRead, m_clientWrite, m_libraryRead, m_libraryWrite}) {
        n->setEnabled(false);
        connect(n, &QSocketNotifier::activated, this, &Relay::pump);
    }
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &Relay::finish);
}

Relay::~Relay()
{
    if (m_client >= 0)
        ::close(m_client);
    if (m_library >= 0)
        ::close(m_library);
}

void Relay::pump()
{
    // A bounded amount per call: a fast peer does not hold the loop.
    for (int turn = 0; turn < 64 && !m_finished; ++turn) {
        if (m_lingering) {
            linger();
            break;
        }
        const bool up = toLibrary();
        const bool down = !m_finished && toClient();
        if (!up && !down)
            break;
        if (!m_down.isEmpty() && !m_lingering)
            m_timer->start(m_idleMs); // waiting for the client to take the answer
    }
    if (!m_finished && !m_lingering && m_down.isEmpty())
        m_timer->stop(); // the library's own time-outs govern while it works
    arm();
}

// Client to library: the head, then the body and nothing after it. True
// when something moved.
bool Relay::toLibrary()
{
    bool moved = false;
    if (m_up.isEmpty() && m_bodyLeft > 0 && !m_clientEnded) {
        char buffer[kBufferBytes];
        const ssize_t n = ::recv(m_client, buffer, size_t(std::min<qint64>(m_bodyLeft, kBufferBytes)), MSG_DONTWAIT);
        if (n > 0) {
            m_up.append(buffer, qsizetype(n));
            m_bodyLeft -= n;
            moved = true;
        } else if (n == 0 || !wouldBlock()) {
            // The client closed (or lost) its side before its body was
            // whole: the library sees the same close and cuts the request.
            m_clientEnded = true;
            ::shutdown(m_library, SHUT_WR);
            moved = true;
        }
    }
    if (!m_up.isEmpty()) {
        const ssize_t n = ::send(m_library, m_up.constData(), size_t(m_up.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            m_up.remove(0, qsizetype(n));
            moved = true;
        } else if (n < 0 && !wouldBlock()) {
            // The library is done with the request (answered it early, or
            // cut it): the rest of the body is not wanted.
            m_up.clear();
            m_bodyLeft = 0;
            moved = true;
        }
    }
    return moved;
}

// Library to client. True when something moved.
bool Relay::toClient()
{
    bool moved = false;
    if (m_down.isEmpty() && !m_libraryEnded) {
        char buffer[kBufferBytes];
        const ssize_t n = ::recv(m_library, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            m_down.append(buffer, qsizetype(n));
            moved = true;
        } else if (n == 0 || !wouldBlock()) {
            m_libraryEnded = true;
            moved = true;
        }
    }
    if (!m_down.isEmpty()) {
        const ssize_t n = ::send(m_client, m_down.constData(), size_t(m_down.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            m_down.remove(0, qsizetype(n));
            moved = true;
        } else if (n < 0 && !wouldBlock()) {
            finish(); // the client is gone
            return false;
        }
    }
    if (m_libraryEnded && m_down.isEmpty()) {
        // The answer is out: nothing more is read from the client but to
        // drop it until it closes, so the close does not reset the answer.
        ::shutdown(m_client, SHUT_WR);
        ::close(m_library);
        m_library = -1;
        m_up.clear();
        m_bodyLeft = 0;
        m_lingering = true;
        m_timer->start(kLingerMs);
        return true;
    }
    return moved;
}

void Relay::linger()
{
    char buffer[4096];
    for (int i = 0; i < 16; ++i) {
        const ssize_t n = ::recv(m_client, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0)
            continue;
        if (n == 0 || !wouldBlock())
            finish();
        return;
    }
}

void Relay::arm()
{
    const bool open = !m_finished;
    m_clientRead->setEnabled(open && (m_lingering || (m_up.isEmpty() && m_bodyLeft > 0 && !m_clientEnded)));
    m_clientWrite->setEnabled(open && !m_down.isEmpty());
    m_libraryRead->setEnabled(open && m_library >= 0 && m_down.isEmpty() && !m_libraryEnded);
    m_libraryWrite->setEnabled(open && m_library >= 0 && !m_up.isEmpty());
}

// Closes both sides (the library's connection ends with its end of the
// pair) and tells the owner.
void Relay::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    m_timer->stop();
    for (QSocketNotifier *n : {m_clientRead, m_clientWrite, m_libraryRead, m_libraryWrite})
        n->setEnabled(false);
    if (m_client >= 0)
        ::close(m_client);
    if (m_library >= 0)
        ::close(m_library);
    m_client = -1;
    m_library = -1;
    if (m_done)
        m_done(this);
}

} // namespace host
