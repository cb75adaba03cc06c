#pragma once
// The host's web server. Every request first passes the access rules
// (webaccess.h): with users, HTTP Basic sign-in (401, and 429 for an address
// with too many failures, saying when to try again); without users, 403 "No
// user may sign in" on a server that started with users or listens beyond
// loopback, else only a Host naming this server (421); a post with a foreign Origin or Referer is refused (403). Then:
// - /stat: the device list as an HTML table;
// - every path registered with RegisterPage (and the paths below it): the
//   plug-in's page handler, which may hold the request (HoldPage) and have
//   it served and answered later, or refuse it with 503 when too many are
//   held;
// - the path of a registered link object: its GenPage;
// - /: an index of the links, /stat and the menu entries as buttons that
//   post to /selectmenu;
// - any other GET or HEAD: a file below the root's HTML/ folder;
// anything else with 404, or, while the plug-in is still starting
// (setStarting), with 503 "Starting": its pages are registered only at the
// end of its start-up, and a page on its way is no missing page. That
// answer asks the client to try again (Retry-After, and a refresh for a
// browser). Page code that throws is logged and answered with 500; the
// server itself keeps running.
//
// A password not yet remembered is checked by a key derivation on a worker
// thread (at most kDerivationThreads at once); the request waits suspended
// and the rest of the service runs on meanwhile. Waiting sign-ins are taken
// in turn by client network, those from networks or as user names that
// failed lately last (SignInQueue, webaccess.h); one refused there gets 429.
//
// stop(): the derivations are cancelled, the sign-ins still waiting and
// every other request in service are answered 503 (httpserver.h), and the
// workers have ended when it returns.

#include "platform/host/api/hostapi.h"
#include "platform/host/devicerecord.h"
#include "platform/host/httpserver.h"
#include "platform/host/webaccess.h"
#include "platform/host/webrequest.h"

#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace host {

class DeviceStore;

// What plug-ins published: pages, link objects and menu items.
struct WebRegistry
{
    enum class LinkKind { Link, LinkEx, ConfigLink };
    struct Link
    {
        WebLink *link;
        QString plugin;
        LinkKind kind;
    };
    QList<QPair<QString, PageHandler *>> pages;
    std::vector<Link> links;
    QList<QPair<QString, QString>> menu; // plug-in name, item text

    PageHandler *pageFor(const QString &path) const;
    WebLink *linkFor(const QString &path, const QString &rawQuery) const;
};

// The /stat page: every device with code, name, location, status, string,
// value and last change. The string is device HTML and goes out as it is;
// every other field is escaped. With commandCell, a last column holds what
// it gives for each device (HTML of the host's own making).
// A non-empty answer (plain text) is shown at the top. UTF-8.
QByteArray statPage(const std::vector<std::shared_ptr<DeviceRecord>> &devices,
                    const std::function<QString(const DeviceRecord &)> &commandCell = {},
                    const QString &linkBar = {}, const QString &answer = {});

// Where the browser goes after a menu entry opened address: a web
// address's path and query (always this server), a file below htmlRoot as
// its path there, anything else the index "/".
QByteArray menuTarget(const QString &address, const QString &htmlRoot);

// What the web server is told at start: the transport's options, the
// folder of static files and who may sign in.
struct WebServerSetup
{
    HttpServerOptions http;
    QString htmlRoot;
    UserStore *users = nullptr; // never null once started
};

class WebServer : public QObject
{
    Q_OBJECT
public:
    using Logger = std::function<void(const QString &text)>;
    // Runs a menu entry; answers the address the entry opened in the
    // browser (a web address, or a file below the HTML folder), else empty.
    using MenuSelector = std::function<QString(const QString &plugin, const QString &item)>;
    static constexpr const char *kRealm = "Vorlanta";
    static constexpr int kDerivationThreads = 2;
    // When a client told the service is starting tries again.
    static constexpr int kStartingRetrySeconds = 5;

    WebServer(const DeviceStore &devices, const WebRegistry &registry, Logger log, QObject *parent = nullptr);
    ~WebServer() override;

    // Listens as set up; port 0 picks a free one. Returns the port, 0 when
    // the server cannot start (errorString() says why).
    quint16 start(const WebServerSetup &setup);
    void stop();
    quint16 port() const { return m_http.port(); }
    QString errorString() const { return m_http.errorString(); }
    // Runs a menu entry the index page posted and sends the browser to the
    // page it opened (the index when it opened none). The selector must not
    // hold the request: windows it shows open on a later turn of the loop.
    void setMenuSelector(MenuSelector selector) { m_selectMenu = std::move(selector); }
    // More routes (the events page and device commands), asked before the
    // plug-in's pages; nullopt passes the request on. commandCell adds the
    // command column to /stat.
    using Routes = std::function<std::optional<HttpAnswer>(const ParsedRequest &)>;
    void setRoutes(Routes routes, std::function<QString(const DeviceRecord &)> commandCell)
    {
        m_routes = std::move(routes);
        m_commandCell = std::move(commandCell);
    }
    // While the plug-in starts, a path the server does not know is
    // answered 503 "Starting" instead of 404.
    void setStarting(bool starting) { m_starting = starting; }
    bool starting() const { return m_starting; }
    // Test seam: the clock of the sign-in failure counter, in ms.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }
    // Handed to the transport: runs when the HTTP library failed fatally.
    void setFatalHandler(HttpServer::FatalHandler handler) { m_http.setFatalHandler(std::move(handler)); }

    // One request from the transport: sign-in, Host and Origin rules, then
    // the routes. With a password still to derive the answer comes later
    // (HttpAnswer::later).
    HttpAnswer handle(const HttpExchange &exchange) { return handleChecked(exchange, std::nullopt); }
    // The answer to one parsed and admitted request.
    HttpAnswer respond(const ParsedRequest &request);

private:
    // derived: the outcome of the password's derivation, once known.
    HttpAnswer handleChecked(const HttpExchange &exchange, std::optional<bool> derived);
    HttpAnswer admit(const HttpExchange &exchange, QString &user, std::optional<bool> derived);
    HttpAnswer deriveLater(const HttpExchange &exchange, UserStore::PendingCheck pending);
    void startDerivations();
    void derivationDone(quint64 id, bool passed);
    // The page handler's answer; held while the handler holds the request.
    HttpAnswer pageResponse(const ParsedRequest &request, PageHandler *handler);
    HttpAnswer pageAnswer(const ParsedRequest &request, PageHandler *handler);
    HttpAnswer selectMenu(const ParsedRequest &request);
    QString indexPage(const ParsedRequest &request) const;

    const DeviceStore &m_devices;
    const WebRegistry &m_registry;
    Logger m_log;
    WebServerSetup m_setup;
    HttpServer m_http;
    SignInGuard m_guard;
    MenuSelector m_selectMenu;
    Routes m_routes;
    std::function<QString(const DeviceRecord &)> m_commandCell;
    std::function<qint64()> m_clock;
    QThreadPool m_derivations;
    std::shared_ptr<std::atomic<bool>> m_cancelDerivations = std::make_shared<std::atomic<bool>>(false);
    struct SignIn
    {
        HttpExchange exchange;
        QString address;
        UserStore::PendingCheck pending;
        std::function<void(HttpAnswer)> reply;
    };
    QHash<quint64, SignIn> m_signIns; // waiting, by id
    SignInQueue m_signInTurns;
    quint64 m_nextSignIn = 0;
    int m_derivationsRunning = 0;
    quint64 m_stops = 0; // a held page is not served across a stop
    bool m_starting = false;
    // Started with users or listening beyond loopback: a request is served
    // only after a sign-in, and while no user is set up nobody gets in.
    bool m_signInOnly = false;
    bool m_noUsersLogged = false;
};

} // namespace host
