/*
 * Decides for each web request whether it is admitted, refused or set aside, and then which page
 * answers it. handleChecked asks admit first, then applies the cross-site rule, and passes the
 * parsed request to respond, which tries its sources in a fixed order. A password that needs a
 * derivation leaves this path: deriveLater queues it, startDerivations hands it to a worker
 * thread, and derivationDone brings the outcome back to the server's thread and runs handleChecked
 * again with it. m_signInTurns holds the order of waiting sign-ins and m_signIns their requests
 * under the same ids, so both must change together. stop cancels and waits for the workers, and
 * marks what is still under way as outdated, before the server may start again.
 */
#include "platform/host/webserver.h"

#include "platform/host/devicestore.h"
#include "platform/host/eventspage.h"
#include "platform/host/hostpage.h"
#include "platform/host/hosttext.h"

#include "platform/host/staticfiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>
#include <QTimer>

namespace host {
namespace {

const QByteArray kHtml("text/html; charset=utf-8");

bool pathIs(const QString &path, const QString &target)
{
    return path.compare(target, Qt::CaseInsensitive) == 0;
}

QString withSlash(const QString &path)
{
    return path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
}

// A status without a word here shows as its number, so 17 reads "17".
QString statusText(int status)
{
    switch (status) {
    case 2:
        return QStringLiteral("On");
    case 3:
        return QStringLiteral("Off");
    default:
        return QString::number(status);
    }
}

HttpAnswer htmlResponse(const QString &body, int status = 200)
{
    return HttpAnswer::text(status, kHtml, body.toUtf8());
}

QString page(const QString &title, const QString &body)
{
    return hostPage(title, body);
}

// explanation: a paragraph of the host's own HTML under the heading.
HttpAnswer errorPage(int status, const QString &text, const QString &explanation = {})
{
    const QString line = QStringLiteral("%1 %2").arg(status).arg(text);
    // The text is escaped but the explanation is not, so a caller must never put request data into
    // it unescaped. Both go in with one arg call, so a "%2" inside the text is not taken for a
    // placeholder.
    return htmlResponse(
        page(text, QStringLiteral("<h1>%1</h1>\n%2<p><a href=\"/\">Home</a></p>\n").arg(htmlEscape(line), explanation)),
        status);
}

// A save refused because too many wait already: nothing of it was applied,
// so the page says so and leads back to the form (formAddress, a path of
// this server) to save again.
HttpAnswer refusedSavePage(const QString &formAddress)
{
    // Browsers read a backslash as a slash, so "/\host" leaves the server as "//host" does.
    const bool ownPath = formAddress.startsWith(QLatin1Char('/')) && !formAddress.startsWith(QStringLiteral("//")) &&
                         !formAddress.contains(QLatin1Char('\\'));
    const QString caption = QStringLiteral("Too many saves wait to be served; try again shortly");
    // An address that is no path of this server is replaced by "/", so the link always stays here.
    const QString body = QStringLiteral("<h1>503 %1</h1>\n<p>Your change was not saved. Go back to the form and save it "
                                        "again in a few seconds.</p>\n<p><a href=\"%2\">Back to the form</a></p>\n")
                             .arg(htmlEscape(caption), htmlEscape(ownPath ? formAddress : QStringLiteral("/")));
    HttpAnswer a = htmlResponse(hostPage(caption, body), 503);
    a.headers.append({QByteArray("Retry-After"), QByteArray("5")});
    return a;
}

// The answer to a path not known while the plug-in starts: nothing of the
// request goes into it.
HttpAnswer startingPage()
{
    // The one number feeds the page's text, its refresh tag and the Retry-After header, so the
    // three agree.
    const int seconds = WebServer::kStartingRetrySeconds;
    const QString caption = QStringLiteral("Starting: this page is not ready yet");
    const QString body = QStringLiteral("<h1>503 %1</h1>\n<p>The service is starting, and its pages are there once it has "
                                        "started. This page tries again by itself every %2 seconds.</p>\n"
                                        "<p><a href=\"/\">Home</a></p>\n")
                             .arg(htmlEscape(caption))
                             .arg(seconds);
    HttpAnswer a = htmlResponse(
        hostPage(caption, body, {}, QStringLiteral("<meta http-equiv=\"refresh\" content=\"%1\">\n").arg(seconds)), 503);
    a.headers.append({QByteArray("Retry-After"), QByteArray::number(seconds)});
    return a;
}

// What the sign-in answer says: whose name and password, and where the
// accounts are kept and made.
const char kSignInHelp[] =
    "<p>Sign in with the name and password of a web user of this service. The web users are kept in "
    "<code>Config/users.ini</code> of the service's root folder; whoever runs the service adds one on its "
    "machine with <code>vorlanta --root &lt;root folder&gt; --add-user &lt;name&gt;</code>.</p>\n";

// The page of a server that asks for a sign-in while no user is set up.
const char kNoUsersHelp[] =
    "<p>This service lets nobody in without a sign-in, and no user may sign in: its users file "
    "<code>Config/users.ini</code> in the service's root folder lists no users (it was deleted, emptied, or every "
    "user was removed). Whoever runs the service adds one on its machine with "
    "<code>vorlanta --root &lt;root folder&gt; --add-user &lt;name&gt;</code>; the pages ask for a sign-in again "
    "within a second or two.</p>\n";

QString plainAddress(const QString &address)
{
    bool mapped = false;
    const QHostAddress a(address);
    const quint32 v4 = a.toIPv4Address(&mapped);
    return mapped ? QHostAddress(v4).toString() : address;
}

} // namespace

QByteArray menuTarget(const QString &address, const QString &htmlRoot)
{
    const QUrl web(address, QUrl::StrictMode);
    if (web.isValid() && (web.scheme() == QLatin1String("http") || web.scheme() == QLatin1String("https"))) {
        const QByteArray path = web.path(QUrl::FullyEncoded).toUtf8();
        // A browser reads a target that starts with "//" as another host, so such a path leads to
        // the start page, as does an address without a path.
        if (!path.startsWith('/') || path.startsWith("//"))
            return "/";
        return web.hasQuery() ? path + '?' + web.query(QUrl::FullyEncoded).toUtf8() : path;
    }
    if (address.isEmpty() || htmlRoot.isEmpty())
        return "/";
    // cleanPath resolves ".." before the comparison, and the added slash keeps a neighbour out:
    // with the root "/srv/html", the file "/srv/html2/x" is not inside.
    const QString root = QDir::cleanPath(htmlRoot) + QLatin1Char('/');
    const QString file = QDir::cleanPath(address);
    if (!file.startsWith(root))
        return "/";
    // Going through QUrl encodes what a path may not hold as it is: "my page.htm" becomes
    // "/my%20page.htm".
    QUrl relative;
    relative.setPath(QLatin1Char('/') + file.mid(root.size()));
    return relative.toEncoded();
}

PageHandler *WebRegistry::pageFor(const QString &path) const
{
    for (const auto &p : pages) {
        const QString base = withSlash(p.first);
        // The slash after the base stops partial names: a page at "/dev" also answers "/dev/x" but
        // not "/device". Where several match, the first in the list wins.
        if (pathIs(path, base) || path.startsWith(base + QLatin1Char('/'), Qt::CaseInsensitive))
            return p.second;
    }
    return nullptr;
}

WebLink *WebRegistry::linkFor(const QString &path, const QString &rawQuery) const
{
    for (const Link &l : links) {
        const QString target = l.link->link;
        const qsizetype q = target.indexOf(QLatin1Char('?'));
        const QString linkPath = withSlash(q < 0 ? target : target.left(q));
        const QString linkQuery = q < 0 ? QString() : target.mid(q + 1);
        // A link with a query answers only requests with that same query, while one without
        // answers its path with any query. The first match wins, so "a" listed before "a?x=1"
        // takes the requests of both.
        if (pathIs(path, linkPath) && (linkQuery.isEmpty() || linkQuery.compare(rawQuery, Qt::CaseInsensitive) == 0))
            return l.link;
    }
    return nullptr;
}

QByteArray statPage(const std::vector<std::shared_ptr<DeviceRecord>> &devices,
                    const std::function<QString(const DeviceRecord &)> &commandCell, const QString &linkBar,
                    const QString &answer)
{
    // One pass into one buffer: the page is asked for often, by many at
    // once, and grows with the devices.
    QByteArray out;
    // A starting size only: 100 devices reserve 4096 + 51200 = 55296 bytes, and a longer page
    // still grows the buffer as needed.
    out.reserve(4096 + qsizetype(devices.size()) * 512);
    hostPageBegin(out, QStringLiteral("Devices"), linkBar);
    out += "<h1>Devices</h1>\n";
    if (!answer.isEmpty()) {
        out += "<p class=\"answer\" id=\"answer\">";
        appendHtmlEscaped(out, answer);
        out += "</p>\n";
    }
    out += "<table border=\"1\" class=\"rows\" id=\"devices\">\n"
           "<tr class=\"head\"><th>Code</th><th>Name</th><th>Location</th>"
           "<th>Status</th><th>String</th><th>Value</th><th>Last change</th>";
    // Without commandCell both this heading and the cell in each row are left out; the two tests
    // must agree or the columns shift.
    if (commandCell)
        out += "<th>Command</th>";
    out += "</tr>\n";
    // On a phone each row becomes a card; its cells are named by data-label.
    const auto open = [&out](const char *label) {
        out += "<td data-label=\"";
        out += label;
        out += "\">";
    };
    for (const auto &d : devices) {
        out += "<tr>";
        open("Code");
        appendHtmlEscaped(out, d->hc);
        appendHtmlEscaped(out, d->DC);
        out += "</td>";
        open("Name");
        appendHtmlEscaped(out, d->Name);
        out += "</td>";
        open("Location");
        appendHtmlEscaped(out, d->Location);
        out += "</td>";
        open("Status");
        appendHtmlEscaped(out, statusText(d->status));
        out += "</td>";
        open("String");
        out += d->string.toUtf8(); // device HTML, as it is
        out += "</td>";
        open("Value");
        out += QByteArray::number(d->value);
        out += "</td>";
        open("Last change");
        // A device without a valid time of change gets an empty cell.
        if (d->lastchange.isValid())
            out += d->lastchange.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1();
        out += "</td>";
        if (commandCell) {
            open("Command");
            // Goes in unescaped, since the cell holds HTML; the function must escape any device
            // text it uses.
            out += commandCell(*d).toUtf8();
            out += "</td>";
        }
        out += "</tr>\n";
    }
    out += "</table>\n";
    hostPageEnd(out);
    return out;
}

// Members are initialised in the order of their declaration, so m_log must be declared before
// m_http, which is handed it here.
WebServer::WebServer(const DeviceStore &devices, const WebRegistry &registry, Logger log, QObject *parent)
    : QObject(parent),
      m_devices(devices),
      m_registry(registry),
      m_log(std::move(log)),
      m_http([this](const HttpExchange &x) { return handle(x); }, m_log)
{
    // The same limit bounds the loop in startDerivations, so no task queues inside the pool and
    // the order stays with m_signInTurns.
    m_derivations.setMaxThreadCount(kDerivationThreads);
    // Milliseconds since the first call, from a timer that changes of the system's date do not
    // move, so blocks and waiting times keep their length.
    m_clock = [] {
        static QElapsedTimer t = [] {
            QElapsedTimer e;
            e.start();
            return e;
        }();
        return t.elapsed();
    };
}

WebServer::~WebServer()
{
    // Must come before the members go, as worker tasks still hold this pointer.
    stop();
}

void WebServer::stop()
{
    // Derivations still running give up at their next check; their
    // requests, and the sign-ins not yet started, get 503 from the
    // transport's stop.
    m_cancelDerivations->store(true);
    // Makes page requests that a handler still holds outdated: the serve function in pageResponse
    // compares this count and then does nothing.
    ++m_stops;
    m_signInTurns.clear();
    m_signIns.clear();
    m_http.stop();
    // The tasks post back through this server, so none may still run when stop returns.
    m_derivations.waitForDone();
    // Cancelled tasks never reach derivationDone, which would have lowered the count. Left as it
    // was, it would keep threads blocked after the next start.
    m_derivationsRunning = 0;
    // A new flag, not the old one set back: results already posted to the event loop hold the old
    // one, which stays true, so they are dropped even after a restart.
    m_cancelDerivations = std::make_shared<std::atomic<bool>>(false);
}

// Gives the port in use, or 0 when the transport could not start.
quint16 WebServer::start(const WebServerSetup &setup)
{
    m_setup = setup;
    // A null address listens on every one.
    const QHostAddress listen(setup.http.address);
    // Settled once per start. With a users store set, a server that had users, or that listens
    // beyond the loopback address, then keeps refusing when its users file becomes empty, where
    // admit would otherwise go on to let requests in as "local".
    m_signInOnly = (setup.users && setup.users->hasUsers()) || listen.isNull() || !listen.isLoopback();
    m_noUsersLogged = false;
    return m_http.start(setup.http) ? m_http.port() : 0;
}

namespace {

HttpAnswer tooManySignIns()
{
    HttpAnswer a = errorPage(429, QStringLiteral("Too many sign-ins at once"),
                             QStringLiteral("<p>Too many sign-ins wait to be checked. Try again in a second.</p>\n"));
    a.headers.append({QByteArray("Retry-After"), QByteArray("1")});
    return a;
}

} // namespace

// Queues the sign-in and returns an answer that holds only its later function. The transport calls
// that with the way to reply, which is kept until derivationDone uses it.
HttpAnswer WebServer::deriveLater(const HttpExchange &x, UserStore::PendingCheck pending)
{
    const quint64 id = ++m_nextSignIn;
    const QString address = plainAddress(x.remoteAddress);
    const SignInQueue::Admission admission = m_signInTurns.add(address, x.user, id, m_clock());

    // Nothing is stored under the id yet, so there is nothing to take back.
    if (!admission.admitted)
        return tooManySignIns();
    if (admission.displaced) {
        // The sign-in that made room leaves m_signIns too. If its reply is known it is answered
        // now; if not, its own later call finds the id gone and answers.
        const SignIn displaced = m_signIns.take(*admission.displaced);
        if (displaced.reply)
            displaced.reply(tooManySignIns());
    }
    m_signIns.insert(id, SignIn{x, address, std::move(pending), {}});
    HttpAnswer wait;
    wait.later = [this, id](std::function<void(HttpAnswer)> reply) {
        const auto it = m_signIns.find(id);
        if (it == m_signIns.end()) {
            reply(tooManySignIns()); // displaced before its request was set aside
            return;
        }
        // The reply is stored before derivations start, because startDerivations drops a sign-in
        // that has none.
        it->reply = std::move(reply);
        startDerivations();
    };
    return wait;
}

// Fills the free threads from the queue. It runs after each sign-in set aside and each derivation
// ended, so neither a free thread nor a waiting sign-in is left over.
void WebServer::startDerivations()
{
    while (m_derivationsRunning < kDerivationThreads) {
        const std::optional<quint64> id = m_signInTurns.next(m_clock());
        if (!id)
            return;
        const auto it = m_signIns.constFind(*id);
        if (it == m_signIns.cend() || !it->reply) {
            // Its request never waited (the server stopped meanwhile).
            if (it != m_signIns.cend()) {
                m_signInTurns.finished(it->address);
                m_signIns.erase(it);
            }
            continue;
        }
        ++m_derivationsRunning;
        // The task keeps its own hold on the flag, so stop can put a new one in the member while
        // the task still sees the one it was started with.
        const auto cancel = m_cancelDerivations;
        // A copy, because the server's thread may change m_signIns while the worker runs.
        const UserStore::PendingCheck pending = it->pending;
        const quint64 signIn = *id;
        m_derivations.start([this, pending, cancel, signIn] {
            // Worker thread: only the copies above are touched here.
            const bool passed = UserStore::derivationPasses(pending, cancel.get());
            // A cancelled derivation also gives false, which must not be taken for a wrong
            // password and counted as a failure.
            if (cancel->load())
                return;
            // stop() waits for this task, so the server is still there.
            QMetaObject::invokeMethod(
                this, [this, cancel, signIn, passed] {
                    // Asked again on the server's thread, since stop may have run between the
                    // posting of this call and its turn.
                    if (!cancel->load())
                        derivationDone(signIn, passed);
                },
                Qt::QueuedConnection);
        });
    }
}

void WebServer::derivationDone(quint64 id, bool passed)
{
    // Frees the thread first; the last line of this method then gives it to the next sign-in.
    --m_derivationsRunning;
    SignIn signIn = m_signIns.take(id);
    m_signInTurns.finished(signIn.address);
    if (signIn.reply) {
        m_setup.users->noteChecked(signIn.pending, passed);
        // Runs the whole admission again, now with the outcome. An address that was blocked while
        // the derivation ran is still refused, even if its password passed.
        HttpAnswer answer = handleChecked(signIn.exchange, passed);
        // A save the page handler holds answers when it is served.
        if (answer.later)
            answer.later(std::move(signIn.reply));
        else
            signIn.reply(std::move(answer));
    }
    startDerivations();
}

// Sets user only when the request is admitted; while it stays empty, the answer given back is a
// refusal or a wait. derived is unset on the first pass and holds the outcome when derivationDone
// asks again.
HttpAnswer WebServer::admit(const HttpExchange &x, QString &user, std::optional<bool> derived)
{
    const QString address = plainAddress(x.remoteAddress);
    if (m_setup.users && m_setup.users->hasUsers()) {
        m_noUsersLogged = false;
        const qint64 now = m_clock();
        // Comes before the password is looked at, so a blocked address costs no derivation and
        // even the right password has to wait.
        if (const qint64 left = m_guard.blockedFor(address, now)) {
            // Rounds up, so the client is not told to come back too early: 1 ms left gives 1
            // second and 59001 ms give 60.
            const qint64 seconds = (left + 999) / 1000;
            HttpAnswer a = errorPage(
                429, QStringLiteral("Too many failed sign-ins"),
                QStringLiteral("<p>After %1 failed sign-ins within a minute, sign-ins from your address are refused for a "
                               "minute. Try again in %2 %3.</p>\n")
                    .arg(SignInGuard::kMaxFailures)
                    .arg(seconds)
                    .arg(seconds == 1 ? QStringLiteral("second") : QStringLiteral("seconds")));
            a.headers.append({"Retry-After", QByteArray::number(seconds)});
            return a;
        }
        if (x.hasCredentials && !derived) {
            UserStore::PendingCheck pending;
            derived = m_setup.users->quickCheck(x.user, x.password, &pending);
            if (!derived)
                return deriveLater(x, std::move(pending));
        }
        // With credentials, derived is always set by now: by the caller, or by quickCheck, whose
        // undecided case returned above.
        if (x.hasCredentials && *derived) {
            // Its name and network rank first at sign-ins for a while.
            m_signInTurns.succeeded(address, x.user, now);
            user = x.user;
            return {};
        }
        if (x.hasCredentials) {
            QString shown = x.user.left(64);
            for (QChar &c : shown) {
                if (c.category() == QChar::Other_Control)
                    c = QLatin1Char('?'); // no line of the client's making in the log
            }
            m_log(QStringLiteral("Failed sign-in as \"%1\" from %2").arg(shown, address));
            m_signInTurns.failed(address, x.user, now);
            // True only for the failure that starts the block, so this line is logged once per
            // block, not for every try.
            if (m_guard.failed(address, now))
                m_log(QStringLiteral("Sign-in from %1 refused for a minute after %2 failures")
                          .arg(address)
                          .arg(SignInGuard::kMaxFailures));
        }
        // A request without credentials also ends here but counts as no failure: browsers send
        // none until they are asked.
        HttpAnswer a = errorPage(401, QStringLiteral("Sign-in required"), QLatin1String(kSignInHelp));
        a.headers.append({"WWW-Authenticate", QByteArray("Basic realm=\"") + kRealm + "\", charset=\"UTF-8\""});
        return a;
    }
    if (m_setup.users && m_signInOnly) {
        // The users file lists nobody now (deleted, emptied, every user
        // removed) on a server that asks for a sign-in: nobody gets in
        // until a user is added.
        if (!m_noUsersLogged) {
            // Logged once, not per request; the flag is cleared when users are listed again or the
            // server starts.
            m_log(QStringLiteral("No user may sign in: %1 lists no users; every web request is refused until one "
                                 "is added with --add-user")
                      .arg(m_setup.users->path()));
            m_noUsersLogged = true;
        }
        return errorPage(403, QStringLiteral("No user may sign in"), QLatin1String(kNoUsersHelp));
    }
    if (!hostAllowed(x.header("Host"), m_setup.http.address))
        return errorPage(421, QStringLiteral("Misdirected request"));
    // Must not be empty, as handleChecked reads an empty name as a refusal. Pages see it as
    // AUTH_USER.
    user = QStringLiteral("local");
    return {};
}

HttpAnswer WebServer::handleChecked(const HttpExchange &x, std::optional<bool> derived)
{
    QString user;
    HttpAnswer refused = admit(x, user, derived);
    // Returned as it is, since it may be a wait for a derivation and not only an error page.
    if (user.isEmpty())
        return refused;
    if (!originAllowed(x.method, x.header("Origin"), x.header("Referer"), x.header("Host"), m_http.tls())) {
        // Picks the header by the same order as originAllowed, so the log names the one that
        // decided.
        const QByteArray from = !x.header("Origin").isEmpty() ? x.header("Origin") : x.header("Referer");
        m_log(QStringLiteral("Cross-site post to %1 from %2 refused (sent from %3)")
                  .arg(QString::fromLatin1(x.target.left(200)), plainAddress(x.remoteAddress),
                       QString::fromLatin1(from.left(200))));
        return errorPage(403, QStringLiteral("Cross-site request refused"));
    }
    HttpRequestData in;
    in.method = x.method;
    in.url = QUrl::fromEncoded(x.target);
    in.headers = x.headers;
    in.body = x.body;
    in.remoteAddress = x.remoteAddress;
    in.localPort = m_http.port();
    in.authUser = user;
    in.protocol = x.version;
    return respond(parseRequest(in));
}

QString WebServer::indexPage(const ParsedRequest &request) const
{
    QString body = QStringLiteral("<h1>Vorlanta</h1>\n");
    // After a menu entry whose window could not open (the service has no
    // display): only an entry of the menu is named, so the line cannot be
    // made to say anything else.
    const QString noWindow = HostWebRequest(request).QueryString(QStringLiteral("nowindow"));
    for (const auto &m : m_registry.menu) {
        if (!noWindow.isEmpty() && m.second == noWindow) {
            body += QStringLiteral("<p class=\"refusal\" id=\"answer\">\"%1\" could not open: it is a window on the "
                                   "service's own screen, and this service runs without a display. Its web pages "
                                   "work from any browser.</p>\n")
                        .arg(htmlEscape(noWindow));
            // One line is enough, even when two plug-ins have an entry of that name.
            break;
        }
    }
    body += QStringLiteral("<ul>\n<li><a href=\"/stat\">Devices</a></li>\n"
                                  "<li><a href=\"/events\">Events</a></li>\n");
    for (const WebRegistry::Link &l : m_registry.links) {
        body += QStringLiteral("<li><a href=\"%1\">%2</a> %3</li>\n")
                    .arg(htmlEscape(withSlash(l.link->link)), htmlEscape(l.link->linktext), htmlEscape(l.link->page_title));
    }
    body += QStringLiteral("</ul>\n");
    if (!m_registry.menu.isEmpty())
        body += QStringLiteral("<h2>Menu</h2>\n<div class=\"menu\">\n");
    for (const auto &m : m_registry.menu) {
        // Each entry is a form that posts, not a link, so choosing one falls under the Origin
        // check in handleChecked, which lets other methods pass.
        body += QStringLiteral("<form method=\"post\" action=\"/selectmenu\" class=\"inline\">"
                               "<input type=\"hidden\" name=\"plugin\" value=\"%1\">"
                               "<input type=\"hidden\" name=\"item\" value=\"%2\">"
                               "<button type=\"submit\">%1: %2</button></form>\n")
                    .arg(htmlEscape(m.first), htmlEscape(m.second));
    }
    if (!m_registry.menu.isEmpty())
        body += QStringLiteral("</div>\n");
    // The page lists the menu itself: its bar leaves the items out, so
    // each is listed once.
    return hostPage(QStringLiteral("Vorlanta"), body, hostLinkBar({}));
}

HttpAnswer WebServer::selectMenu(const ParsedRequest &request)
{
    HostWebRequest req(request);
    const QString plugin = req.Form(QStringLiteral("plugin"));
    const QString item = req.Form(QStringLiteral("item"));
    // Plug-in and item must match as a pair; an item listed under another plug-in is refused.
    if (!m_registry.menu.contains({plugin, item}))
        return errorPage(404, QStringLiteral("No such menu entry"));
    QString opened;
    if (m_selectMenu) {
        try {
            // If this throws, opened stays empty and menuTarget leads back to the start page.
            opened = m_selectMenu(plugin, item);
        } catch (const std::exception &e) {
            m_log(QStringLiteral("Menu entry %1 failed: %2").arg(item, QString::fromUtf8(e.what())));
        }
    }
    // With 303 the browser fetches the target by GET, so reloading that page does not select the
    // entry again.
    HttpAnswer a = errorPage(303, QStringLiteral("Menu entry selected"));
    a.headers.append({QByteArray("Location"), menuTarget(opened, m_setup.htmlRoot)});
    return a;
}

// Lets the handler choose between answering now, holding the request, and refusing it because too
// many wait. Nothing of the page runs here before HoldPage has decided.
HttpAnswer WebServer::pageResponse(const ParsedRequest &request, PageHandler *handler)
{
    // A held request is answered when the plug-in serves it, unless the
    // server stopped meanwhile (the stop answered it 503).
    const auto reply = std::make_shared<std::function<void(HttpAnswer)>>();
    QPointer<WebServer> self(this);
    const quint64 stops = m_stops;
    const auto serve = [self, stops, request, handler, reply] {
        if (!self || self->m_stops != stops)
            return;
        HttpAnswer answer;
        // respond has returned by the time a held request is served, so its catch does not cover
        // this call.
        try {
            answer = self->pageAnswer(request, handler);
        } catch (const std::exception &e) {
            self->m_log(QStringLiteral("Web request %1 failed: %2").arg(request.path, QString::fromUtf8(e.what())));
            answer = errorPage(500, QStringLiteral("Internal error"));
        }
        if (*reply)
            (*reply)(std::move(answer));
    };
    switch (handler->HoldPage(request.path, HostWebRequest(request), serve)) {
    case PageHandler::Hold::Held: {
        HttpAnswer held;
        held.later = [reply](std::function<void(HttpAnswer)> answer) { *reply = std::move(answer); };
        return held;
    }
    case PageHandler::Hold::Full: {
        m_log(QStringLiteral("Web request %1 refused with 503: too many requests wait to be served").arg(request.path));
        return refusedSavePage(handler->FormAddress(request.path, HostWebRequest(request)));
    }
    case PageHandler::Hold::ServeNow: break;
    }
    // Errors thrown here reach the catch in respond.
    return pageAnswer(request, handler);
}

HttpAnswer WebServer::pageAnswer(const ParsedRequest &request, PageHandler *handler)
{
    HostWebRequest req(request);
    HostWebResponse resp;
    const QString body = handler->HandlePage(request.path, req, resp);
    // A redirect wins over the body the page returned, which is dropped.
    if (!resp.redirectUrl().isEmpty()) {
        HttpAnswer r = htmlResponse(QString(), 302);
        r.contentType.clear();
        r.headers.append({"Location", QUrl(resp.redirectUrl()).toEncoded()});
        return r;
    }
    QByteArray type = resp.contentType().isEmpty() ? kHtml : resp.contentType();
    // The body goes out as UTF-8, so a text type that names no charset gets one: "text/css"
    // becomes "text/css; charset=utf-8", while "image/png" stays as it is.
    if (type.startsWith("text/") && !type.contains("charset"))
        type += "; charset=utf-8";
    HttpAnswer r = HttpAnswer::text(200, type, body.toUtf8());
    for (const auto &h : resp.headers())
        r.headers.append(h);
    return r;
}

// The order of the tests decides who answers. Extra routes come first and may take any path, the
// device table comes before the plug-in pages, and files come last, so no file can hide a page.
HttpAnswer WebServer::respond(const ParsedRequest &request)
{
    try {
        if (m_routes) {
            if (std::optional<HttpAnswer> routed = m_routes(request))
                return *routed;
        }
        if (pathIs(request.path, QStringLiteral("/stat")))
            return HttpAnswer::text(200, kHtml,
                                    statPage(m_devices.records(), m_commandCell, hostLinkBar(m_registry.menu),
                                             statCommandAnswer(request, m_devices)));
        if (PageHandler *handler = m_registry.pageFor(request.path))
            return pageResponse(request, handler);
        if (WebLink *link = m_registry.linkFor(request.path, request.rawQuery)) {
            HostWebRequest req(request);
            // The link gets the address without its leading slash but with its query: "/a?b=1" is
            // passed as "a?b=1".
            const QString target = request.path.mid(1)
                + (request.rawQuery.isEmpty() ? QString() : QLatin1Char('?') + request.rawQuery);
            return htmlResponse(link->GenPage(target, &req));
        }
        if (request.path == QLatin1String("/"))
            return htmlResponse(indexPage(request));
        if (request.method == QLatin1String("POST") && pathIs(request.path, QStringLiteral("/selectmenu")))
            return selectMenu(request);
        // A post to a file's path is not served from disk; it falls through to the last line.
        if (request.method == QLatin1String("GET") || request.method == QLatin1String("HEAD")) {
            if (const auto file = resolveStaticFile(m_setup.htmlRoot, request.path)) {
                HttpAnswer a;
                a.contentType = file->contentType;
                a.filePath = file->filePath;
                return a;
            }
        }
    } catch (const std::exception &e) {
        m_log(QStringLiteral("Web request %1 failed: %2").arg(request.path, QString::fromUtf8(e.what())));
        return errorPage(500, QStringLiteral("Internal error"));
    }
    // While the server is starting, a page may be missing only because it is not registered yet,
    // so the answer is 503 with a retry and not a final 404.
    return m_starting ? startingPage() : errorPage(404, QStringLiteral("Not found"));
}

} // namespace host
