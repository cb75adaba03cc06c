// The trends page in headless Chromium, two people on the trends fixture
// root (SQLite), while another program holds the database file under an
// exclusive lock: the pages drawn during the lock say the database is busy
// and claim nothing of what they could not read; the Draw of such a page,
// pressed after the lock, leaves the shared line-graph selection as it was,
// so each person's next Line draw shows the chart. And the Year page posted
// from the form with the End "now" shows its chart in the refreshing frame,
// as the page fetched again does.
#include "app/pagebrowser.h"
#include "app/trendsroot.h"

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
class FileLock
{
public:
    explicit FileLock(const QString &file)
    {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("file-lock"));
        m_db.setDatabaseName(file);
        // It waits for the program's own short reads and writes to end.
        m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        m_db.open();
    }
    ~FileLock()
    {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("file-lock"));
    }
    bool exec(const QString &sql)
    {
        QSqlQuery q(m_db);
        return q.exec(sql);
    }

private:
    QSqlDatabase m_db;
};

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

TEST_F(BusyTrendsBrowserTest, ADrawAfterALockedFilesPageKeepsEveryonesChart)
{
    TrendsRoot fixture;
    startBoth([&](const QString &root) { fixture.write(root); });
    Browser other;
    ASSERT_TRUE(other.start()) << other.error().toStdString();
    ASSERT_TRUE(m_browser.navigate(m_service.url(QStringLiteral("/Temperature.asp"))));
    ASSERT_TRUE(other.navigate(m_service.url(QStringLiteral("/Temperature.asp"))));
    ASSERT_NO_FATAL_FAILURE(drawOn(m_browser, QStringLiteral("Table"), QStringLiteral("Week")));
    ASSERT_NO_FATAL_FAILURE(drawOn(other, QStringLiteral("Line"), QStringLiteral("24Hour")));
    expectChart(other);

    {
        FileLock lock(root() + QStringLiteral("/Data/Vorlanta.mdb"));
        ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        ASSERT_NO_FATAL_FAILURE(drawOn(m_browser, QStringLiteral("Table"), QStringLiteral("Week")));
        m_browser.screenshot(QStringLiteral("busytrends-table-during-lock"));
        expectBusyPage(m_browser);
        ASSERT_NO_FATAL_FAILURE(drawOn(other, QStringLiteral("Line"), QStringLiteral("24Hour")));
        m_browser.screenshot(QStringLiteral("busytrends-line-during-lock"));
        expectBusyPage(other);
        ASSERT_TRUE(lock.exec(QStringLiteral("ROLLBACK")));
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

// The Year page posted from the form with the End typed "now" shows its
// chart in the refreshing frame, as the same page fetched again does: its
// window ends at the next full hour either way.
TEST_F(BusyTrendsBrowserTest, ThePostedYearPageCarriesItsChartFrame)
{
    TrendsRoot fixture(QDateTime::currentDateTime(), TrendsRoot::kYear);
    startBoth([&](const QString &root) { fixture.write(root); });
    ASSERT_TRUE(m_browser.navigate(m_service.url(QStringLiteral("/Temperature.asp"))));
    EXPECT_EQ(text("document.TemperatureForm.elements['EndDate'].value"), QStringLiteral("Now"));
    // The End typed as a user types it.
    fill({{QStringLiteral("EndDate"), QStringLiteral("now")}});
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
