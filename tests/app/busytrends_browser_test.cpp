// The trends page in headless Chromium, two people on the trends fixture
// root (SQLite), while another program holds the database file under an
// exclusive lock: the pages drawn during the lock say the database is busy
// and claim nothing of what they could not read; the Draw of such a page,
// pressed after the lock, leaves the shared line-graph selection as it was,
// so each person's next Line draw shows the chart. And the Year page posted
// from the form with the End "now" shows its chart in the refreshing frame,
// as the page fetched again does. The frame's page redrawn during a lock
// shows the busy notice in the page's colours and the chart whole below it.
#include "app/pagebrowser.h"
#include "app/servicefixture.h"
#include "app/trendsroot.h"
#include "platform/database/catalog.h"
#include "platform/database/session.h"
#include "support/privatepostgres.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <iostream>

using browsertest::Browser;
using browsertest::jsText;
using trendsroot::TrendsRoot;

namespace {

const QString kBusy = QStringLiteral("The database is busy");
const QString kNothingSelected = QStringLiteral("No Items Selected for Line Graph");
const QString kNothingStored = QStringLiteral("No readings are stored yet");

// The chart frame has loaded its page and that page's image.
constexpr const char *kFrameReady =
    "(() => { const f = document.querySelector('iframe'); const d = f && f.contentDocument;"
    " return !!(d && d.readyState == 'complete' && d.images.length && d.images[0].complete"
    " && d.images[0].naturalWidth > 0); })()";

// Another program's connection to the database file.
using FileLock = servicetest::SqliteFileClient;

// The root's history tables (the sensor table and the relay's) copied into
// the database "sensors" of a PostgreSQL server, which the root then uses.
void copyToServer(const QString &root, const QString &source)
{
    dbaccess::Session lite(dbaccess::ConnectionSpec::sqlite(root + QStringLiteral("/Data/Vorlanta.mdb"), false));
    dbaccess::Session pg(dbaccess::ConnectionSpec::postgres(source, QStringLiteral("sensors")));
    for (const QString &table : QStringList{QStringLiteral("Temperature"), QLatin1String(trendsroot::Pump.field)}) {
        dbaccess::TableDef def{table, {}};
        QStringList names;
        QList<int> dates;
        for (const dbaccess::ColumnInfo &c : dbaccess::Catalog(lite).columns(table)) {
            def.columns << dbaccess::ColumnDef{c.name, c.type, c.notNull};
            if (c.type == dbaccess::ColumnType::Identity)
                continue;
            if (c.type == dbaccess::ColumnType::DateTime)
                dates << int(names.size());
            names << c.name;
        }
        pg.exec(pg.dialect().createTableSql(def));
        QStringList quoted;
        for (const QString &n : names)
            quoted << dbaccess::Dialect::quote(n);
        QList<dbaccess::Row> rows =
            lite.query(QStringLiteral("SELECT %1 FROM %2").arg(quoted.join(u','), dbaccess::Dialect::quote(table)));
        for (dbaccess::Row &r : rows)
            for (const int d : dates)
                r[d] = dbaccess::Dialect::dateValue(QDateTime::fromString(r[d].toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        dbaccess::Transaction all(pg);
        pg.insertRows(table, names, rows);
        all.commit();
    }
    servicetest::useServerDatabase(root, source);
}

class BusyTrendsBrowserTest : public pagetest::PageBrowserTest
{
protected:
    void TearDown() override
    {
        if (HasFailure() && !IsSkipped())
            std::cerr << hostLog().toStdString();
    }

    // Sets the form's choices on a page and presses Draw, waiting for the
    // page it leads to.
    static void drawOn(Browser &b, const QString &style, const QString &period)
    {
        b.evaluate(QStringLiteral("(() => { const f = document.TemperatureForm; f.elements['GraphStyle'].value = %1;"
                                  " f.elements['Period'].value = %2; window.oldPage = true; })()")
                       .arg(jsText(style), jsText(period)));
        b.click(QStringLiteral("input[name=SelectOrUpdate]"));
        ASSERT_TRUE(b.waitFor(QStringLiteral("!window.oldPage && document.readyState == 'complete'"), 60000))
            << style.toStdString();
    }
    static QString bodyText(Browser &b) { return b.evaluate(QStringLiteral("document.body.innerText")).toString(); }
    // A page drawn during the lock.
    static void expectBusyPage(Browser &b)
    {
        const QString text = bodyText(b);
        EXPECT_TRUE(text.contains(kBusy)) << text.toStdString();
        EXPECT_FALSE(text.contains(kNothingSelected)) << text.toStdString();
        EXPECT_FALSE(text.contains(kNothingStored)) << text.toStdString();
    }
    static void expectChart(Browser &b)
    {
        EXPECT_TRUE(b.waitFor(QLatin1String(kFrameReady), 60000)) << b.dom().toStdString();
        EXPECT_FALSE(bodyText(b).contains(kNothingSelected));
    }
};

enum class Store { SQLiteFile, PostgreSQL };

// The history held locked by another client: an exclusive lock on the
// SQLite file, or LOCK TABLE ... IN ACCESS EXCLUSIVE MODE on the server.
class HistoryLock
{
public:
    HistoryLock(Store store, const QString &root, const QString &source)
    {
        if (store == Store::SQLiteFile) {
            m_file = std::make_unique<FileLock>(root + QStringLiteral("/Data/Vorlanta.mdb"));
            m_held = m_file->exec(QStringLiteral("BEGIN EXCLUSIVE"));
            return;
        }
        m_server = std::make_unique<dbaccess::Session>(dbaccess::ConnectionSpec::postgres(source, QStringLiteral("sensors")));
        m_server->exec(QStringLiteral("BEGIN"));
        m_server->exec(QStringLiteral("LOCK TABLE \"Temperature\" IN ACCESS EXCLUSIVE MODE"));
        m_held = true;
    }
    bool held() const { return m_held; }
    void release()
    {
        if (m_file)
            m_file->exec(QStringLiteral("ROLLBACK"));
        if (m_server)
            m_server->exec(QStringLiteral("ROLLBACK"));
        m_held = false;
    }
    ~HistoryLock()
    {
        if (m_held)
            release();
    }

private:
    std::unique_ptr<FileLock> m_file;
    std::unique_ptr<dbaccess::Session> m_server;
    bool m_held = false;
};

class BusyTrendsLock : public BusyTrendsBrowserTest, public testing::WithParamInterface<Store>
{
protected:
    // The service and the browser on the trends fixture root, its history
    // copied to a PostgreSQL server of the test's own where the case says
    // so (source names it then). Skips the test where PostgreSQL is not
    // installed: the caller returns then (IsSkipped()).
    void startOnStore()
    {
        if (GetParam() == Store::PostgreSQL) {
            ASSERT_NO_FATAL_FAILURE(startPrivatePostgres(server, QStringLiteral("sensors")));
            if (IsSkipped())
                return;
            source = server->source();
        }
        const TrendsRoot fixture;
        startBoth([&](const QString &root) {
            fixture.write(root);
            if (!source.isEmpty())
                copyToServer(root, source);
        });
    }

    std::unique_ptr<PrivatePostgres> server;
    QString source;
};

TEST_P(BusyTrendsLock, ADrawAfterALockedPageKeepsEveryonesChart)
{
    ASSERT_NO_FATAL_FAILURE(startOnStore());
    if (IsSkipped())
        return;
    Browser other;
    ASSERT_TRUE(other.start()) << other.error().toStdString();
    ASSERT_TRUE(m_browser.navigate(m_service.url(QStringLiteral("/Temperature.asp"))));
    ASSERT_TRUE(other.navigate(m_service.url(QStringLiteral("/Temperature.asp"))));
    ASSERT_NO_FATAL_FAILURE(drawOn(m_browser, QStringLiteral("Table"), QStringLiteral("Week")));
    ASSERT_NO_FATAL_FAILURE(drawOn(other, QStringLiteral("Line"), QStringLiteral("24Hour")));
    expectChart(other);

    {
        HistoryLock lock(GetParam(), root(), source);
        ASSERT_TRUE(lock.held());
        ASSERT_NO_FATAL_FAILURE(drawOn(m_browser, QStringLiteral("Table"), QStringLiteral("Week")));
        m_browser.screenshot(QStringLiteral("busytrends-table-during-lock"));
        expectBusyPage(m_browser);
        ASSERT_NO_FATAL_FAILURE(drawOn(other, QStringLiteral("Line"), QStringLiteral("24Hour")));
        other.screenshot(QStringLiteral("busytrends-line-during-lock"));
        expectBusyPage(other);
        lock.release();
    }

    // The first person presses Draw on the page of the lock, then the
    // other draws the group's Line chart, twice.
    ASSERT_NO_FATAL_FAILURE(drawOn(m_browser, QStringLiteral("Table"), QStringLiteral("Week")));
    EXPECT_FALSE(bodyText(m_browser).contains(kBusy));
    for (int i = 0; i < 2; ++i) {
        ASSERT_NO_FATAL_FAILURE(drawOn(other, QStringLiteral("Line"), QStringLiteral("24Hour")));
        expectChart(other);
    }
    // The first person switches to Line as well.
    ASSERT_NO_FATAL_FAILURE(drawOn(m_browser, QStringLiteral("Line"), QStringLiteral("Week")));
    expectChart(m_browser);
    m_browser.screenshot(QStringLiteral("busytrends-line-after-lock"));
    expectNoPageErrors();
}

// What the refreshing chart frame shows: the busy notice's colour and the
// colour behind it (the first ground that is not transparent, from the
// notice out through the frame to the page around it; the browser's white
// when none), and the chart image's lowest line against the frame's height.
constexpr const char *kFrameLook = R"JS((() => {
  const f = document.querySelector('iframe');
  const d = f.contentDocument;
  const ground = e => {
    for (; e; e = e.parentElement || (e.ownerDocument.defaultView.frameElement ?? null)) {
      const c = getComputedStyle(e).backgroundColor;
      if (c !== 'rgba(0, 0, 0, 0)' && c !== 'transparent') return c;
    }
    return 'rgb(255, 255, 255)';
  };
  const notice = d.querySelector('.dbbusy');
  const image = d.images[0];
  return {notice: notice ? notice.innerText : '', colour: notice ? getComputedStyle(notice).color : '',
          ground: notice ? ground(notice) : '', imageBottom: image.getBoundingClientRect().bottom,
          frameHeight: d.defaultView.innerHeight};
})())JS";

// The frame's page redrawn (its refresh posted) while another program holds
// the history locked: the busy notice reads in the page's colours, and the
// chart below it is seen whole in the frame.
TEST_P(BusyTrendsLock, TheRefreshingFrameRedrawnDuringALockShowsItsNoticeAndTheWholeChart)
{
    ASSERT_NO_FATAL_FAILURE(startOnStore());
    if (IsSkipped())
        return;
    ASSERT_TRUE(m_browser.navigate(m_service.url(QStringLiteral("/Temperature.asp"))));
    ASSERT_NO_FATAL_FAILURE(drawOn(m_browser, QStringLiteral("Line"), QStringLiteral("24Hour")));
    expectChart(m_browser);

    HistoryLock lock(GetParam(), root(), source);
    ASSERT_TRUE(lock.held());
    // The frame's own refresh, as its timer would post it.
    m_browser.evaluate(QStringLiteral("(() => { const w = document.querySelector('iframe').contentWindow;"
                                      " w.oldPage = true; w.document.chart.submit(); })()"));
    ASSERT_TRUE(m_browser.waitFor(QStringLiteral("(() => { const w = document.querySelector('iframe').contentWindow;"
                                                 " return !w.oldPage && %1; })()")
                                      .arg(QLatin1String(kFrameReady)),
                                  60000))
        << m_browser.dom().toStdString();
    m_browser.screenshot(QStringLiteral("busytrends-frame-redrawn-during-lock"));
    const QJsonObject look = m_browser.evaluate(QLatin1String(kFrameLook)).toObject();
    lock.release();
    EXPECT_TRUE(look.value("notice").toString().contains(kBusy)) << look.value("notice").toString().toStdString();
    EXPECT_NE(look.value("colour").toString(), look.value("ground").toString())
        << "the notice is " << look.value("colour").toString().toStdString() << " on "
        << look.value("ground").toString().toStdString();
    EXPECT_LE(look.value("imageBottom").toDouble(), look.value("frameHeight").toDouble() + 0.5)
        << "the chart's lowest line is below the frame";
    expectNoPageErrors();
}

INSTANTIATE_TEST_SUITE_P(Stores, BusyTrendsLock, testing::Values(Store::SQLiteFile, Store::PostgreSQL),
                         [](const testing::TestParamInfo<Store> &info) {
                             return std::string(info.param == Store::SQLiteFile ? "SQLiteFile" : "PostgreSQL");
                         });

// The Year page posted from the form with the End typed "now" shows its
// chart in the refreshing frame, as the same page fetched again does: its
// window ends at the next full hour either way.
TEST_F(BusyTrendsBrowserTest, ThePostedYearPageCarriesItsChartFrame)
{
    TrendsRoot fixture(QDateTime::currentDateTime(), TrendsRoot::kYear);
    startBoth([&](const QString &root) { fixture.write(root); });
    ASSERT_TRUE(m_browser.navigate(m_service.url(QStringLiteral("/Temperature.asp"))));
    EXPECT_EQ(text("document.TemperatureForm.elements['EndDate'].value"), QStringLiteral("Now"));
    // The End left as the form shows it: the chart follows new data.
    ASSERT_NO_FATAL_FAILURE(drawOn(m_browser, QStringLiteral("LinTab"), QStringLiteral("Year")));
    m_browser.screenshot(QStringLiteral("busytrends-year-posted"));
    EXPECT_EQ(text("document.TemperatureForm.elements['Period'].value"), QStringLiteral("Year"));
    expectChart(m_browser);

    ASSERT_TRUE(m_browser.navigate(m_service.url(QStringLiteral("/Temperature.asp"))));
    EXPECT_EQ(text("document.TemperatureForm.elements['Period'].value"), QStringLiteral("Year"));
    expectChart(m_browser);
    expectNoPageErrors();
}

} // namespace
