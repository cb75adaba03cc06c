#include "core/loopwaits.h"
#include "core/vbconvert.h"
#include "database/compaction.h"
#include "database/recordthinning.h"
#include "database/sensortables.h"
#include "database/thinningwalk.h"
#include "dbfixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QSet>
#include <QTimer>
#include <functional>

using dbaccess::Dialect;

namespace {

// Wall-clock time: the fields as written, no zone.
QDateTime wall(const QDateTime &local)
{
    return QDateTime(local.date(), local.time(), Qt::UTC);
}

class Thinning : public DatabaseFixture
{
protected:
    void SetUp() override
    {
        DatabaseFixture::SetUp();
        if (IsSkipped())
            return;
        logDevice("R1", "Outside", 0);
        CreateTemperatureTable(ctx);
    }

    // Rows in ID order, with the given wall times; the value is the index.
    void insert(const QList<QDateTime> &times)
    {
        auto s = open();
        dbaccess::Transaction t(*s);
        QList<dbaccess::Row> rows;
        for (qsizetype i = 0; i < times.size(); ++i)
            rows << dbaccess::Row{Dialect::dateValue(times[i]), qint64(i)};
        s->insertRows("Temperature", {"SampleDate", "Outside"}, rows);
        t.commit();
    }

    QList<int> remaining()
    {
        QList<int> out;
        for (const auto &r : rows("Temperature", {"Outside"}))
            out << r[0].toInt();
        return out;
    }

    ThinningValues values(const QString &first, const QString &last, const QString &widest,
                          const QString &dci = "5") const
    {
        ThinningValues v;
        v.WeedFirstDays = first;
        v.WeedLastDays = last;
        v.WeedMaxInterval = widest;
        v.DataCollectionInterval = dci;
        v.UseSQL = postgres();
        return v;
    }

    qint32 thin(const ThinningValues &v, MaintenanceCaller caller = MaintenanceCaller::WebPage,
                const AskUser &ask = {})
    {
        ThinningCall call;
        call.caller = caller;
        call.values = v;
        call.ask = ask;
        return SelectivelyRemoveRecords(ctx, call, false, false);
    }

    QDateTime now() const { return wall(clock); }
};

// The walk as a plain reading of its rules, on date-times, one row at a
// time: what the database result must match.
QSet<int> referenceKept(const QList<QDateTime> &times, const QDateTime &now, int first, int last, int widest,
                        int dci)
{
    const int step = CInt(double(last - first) / double(widest - dci));
    const QDateTime cutoffLast = now.addDays(-last), cutoffFirst = now.addDays(-first);
    QSet<int> kept;
    QList<int> old;
    for (int i = 0; i < times.size(); ++i) {
        if (times[i] < cutoffFirst)
            old << i;
        else
            kept << i;
    }
    if (old.isEmpty())
        return kept;
    const QDateTime oldest = times[old[0]];
    kept << old[0];
    int interval = widest;
    if (!(oldest < cutoffLast) && step > 0)
        interval = CInt(widest - double(cutoffLast.date().daysTo(oldest.date())) / step);
    QDateTime nextKeep = oldest.addSecs(interval * 60);
    QDateTime boundary = oldest.addDays(step);
    qsizetype k = 1;
    for (; k < old.size() && interval > dci; ++k) {
        const QDateTime d = times[old[k]];
        if (d < nextKeep)
            continue;
        kept << old[k];
        while (interval > dci && d > nextKeep) {
            while (step > 0 && interval > dci && !(boundary > d)) {
                --interval;
                boundary = boundary.addDays(step);
            }
            nextKeep = nextKeep.addSecs(interval * 60);
        }
    }
    for (; k < old.size(); ++k)
        kept << old[k];
    return kept;
}

} // namespace

TEST_P(Thinning, QuickRulesKeepExactlyTheirMinutesOlderThanTheCutoff)
{
    struct Case { QString widest; std::function<bool(int)> keeps; };
    const std::vector<Case> cases = {
        {"10", [](int m) { return m % 10 == 0; }},
        {"30", [](int m) { return m < 10 || (m >= 30 && m < 40); }},
        {"60", [](int m) { return m < 10; }},
    };
    const QDateTime cutoff = now().addDays(-30); // 14:07:09, 30 days ago
    for (const Case &c : cases) {
        SCOPED_TRACE(c.widest.toStdString());
        {
            auto s = open();
            s->exec("DELETE FROM \"Temperature\"");
        }
        // Every minute of the hour before and of the hour after the cut-off,
        // and the seconds right at it.
        QList<QDateTime> times;
        const QDateTime before(cutoff.date(), QTime(13, 0, 30), Qt::UTC), after(cutoff.date(), QTime(14, 8, 0), Qt::UTC);
        for (int m = 0; m < 60; ++m)
            times << before.addSecs(m * 60) << after.addSecs(m * 60);
        times << cutoff.addSecs(-1) << cutoff << cutoff.addSecs(1);
        insert(times);
        ASSERT_EQ(thin(values("30", "30", c.widest)), 0);
        QList<int> expected;
        for (int i = 0; i < times.size(); ++i)
            if (!(times[i] < cutoff) || c.keeps(times[i].time().minute()))
                expected << i;
        EXPECT_EQ(remaining(), expected);
    }
}

TEST_P(Thinning, GeneralWalkMatchesTheReference)
{
    // 130 days every 15 minutes, with jitter, a gap of two days, a stretch
    // written out of order and a recent row stored among the old ones.
    QList<QDateTime> times;
    const QDateTime start = now().addDays(-130);
    for (int i = 0; i < 130 * 96; ++i) {
        if (i > 2000 && i < 2192)
            continue;
        times << start.addSecs(i * 900 + (i * 37) % 50);
    }
    std::swap(times[5000], times[5003]);
    times.insert(7000, now().addDays(-1));
    insert(times);

    struct Case { QString first, last, widest, dci; };
    const std::vector<Case> cases = {
        {"30", "100", "120", "15"}, // graded interval
        {"30", "030", "60", "15"},  // texts differ, span 0: widest spacing throughout
        {"100", "40", "240", "15"}, // negative step
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.first + "/" + c.last + "/" + c.widest).toStdString());
        const QList<int> before = remaining();
        QList<QDateTime> present;
        QList<int> index;
        for (int i : before) {
            present << times[i];
            index << i;
        }
        const QSet<int> keptPositions = referenceKept(present, now(), c.first.toInt(), c.last.toInt(),
                                                      c.widest.toInt(), c.dci.toInt());
        QList<int> expected;
        for (int p = 0; p < index.size(); ++p)
            if (keptPositions.contains(p))
                expected << index[p];
        ASSERT_EQ(thin(values(c.first, c.last, c.widest, c.dci)), 0);
        EXPECT_EQ(remaining(), expected);
        EXPECT_LT(expected.size(), before.size());
    }
}

TEST_P(Thinning, BadDayCountsThinNothing)
{
    QList<QDateTime> times;
    for (int i = 0; i < 200; ++i)
        times << now().addDays(-60).addSecs(i * 60);
    insert(times);
    struct Case { QString first, last, widest; };
    const std::vector<Case> cases = {
        {"", "", "60"},      // would be a cut-off of now: every row
        {"0", "0", "30"},
        {"-5", "-5", "10"},
        {"abc", "180", "60"},
        {"30", "2.5", "60"},
        {"30", "180", "x"},  // a widest spacing that is no number
        {"30", "180", "5"},  // equal to the logging interval
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.first + "/" + c.last + "/" + c.widest).toStdString());
        const size_t lines = host->log.size();
        EXPECT_NE(thin(values(c.first, c.last, c.widest)), 0);
        EXPECT_EQ(remaining().size(), 200);
        ASSERT_GT(host->log.size(), lines);
        EXPECT_TRUE(host->log.back().text.startsWith(" SelectivelyRemoveRecords Error: "));
    }
    EXPECT_EQ(ctx.database.databaseSchemaIsBeingChanged, 0);
}

TEST_P(Thinning, SetupWindowAsksFirstAndStopsOnRequest)
{
    QList<QDateTime> times;
    for (int i = 0; i < 3000; ++i)
        times << now().addDays(-90).addSecs(i * 300);
    insert(times);
    int asked = 0;
    // Cancel: nothing deleted, the call still ends normally.
    EXPECT_EQ(thin(values("30", "180", "60"), MaintenanceCaller::SetupWindow, [&](const QString &q) {
                  ++asked;
                  EXPECT_EQ(q, QString::fromLatin1(ThinningQuestion));
                  return false;
              }),
              0);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(remaining().size(), 3000);

    // The page never asks.
    ThinningCall call;
    call.values = values("30", "30", "60");
    call.ask = [&](const QString &) { return ++asked, false; };
    EXPECT_EQ(SelectivelyRemoveRecords(ctx, call, false, false), 0);
    EXPECT_EQ(asked, 1);
    EXPECT_LT(remaining().size(), 3000);

    // Stop pressed before the walk: the walk leaves at once.
    const int left = int(remaining().size());
    ctx.core.BusyStop = true;
    EXPECT_EQ(thin(values("30", "180", "20"), MaintenanceCaller::SetupWindow, [](const QString &) { return true; }), 0);
    EXPECT_EQ(remaining().size(), left);
    EXPECT_EQ(ctx.database.databaseSchemaIsBeingChanged, 0);
}

TEST_P(Thinning, RunMakesTheBackupOnceThenCompacts)
{
    QList<QDateTime> times;
    for (int i = 0; i < 500; ++i)
        times << now().addDays(-40).addSecs(i * 300);
    insert(times);
    RunSelectiveRemoval(ctx, MaintenanceCaller::WebPage, values("30", "30", "30"));
    const QString backup = BackupFilePath(ctx);
    if (postgres()) {
        EXPECT_TRUE(backup.isEmpty());
    } else {
        // The backup holds the rows before thinning; the database the rest.
        dbaccess::Session b(dbaccess::ConnectionSpec::sqlite(backup, false));
        EXPECT_EQ(b.scalar("SELECT COUNT(*) FROM \"Temperature\"")->toInt(), 500);
        EXPECT_TRUE(host->logged(ctx.settings.Database + " compaction complete"));
        EXPECT_FALSE(QFile::exists(CompactionTempPath(ctx)));
    }
    EXPECT_LT(remaining().size(), 500);
}

// A service without windows has no busy window to load, but a stop left
// over from an earlier run is still cleared: the run does its work.
TEST_P(Thinning, ARunWithoutWindowsIsNotEndedByAnEarlierStop)
{
    ASSERT_EQ(ctx.services.windows, nullptr);
    QList<QDateTime> times;
    for (int i = 0; i < 500; ++i)
        times << now().addDays(-40).addSecs(i * 300);
    insert(times);
    ctx.core.BusyStop = true;
    RunSelectiveRemoval(ctx, MaintenanceCaller::WebPage, values("30", "30", "30"));
    EXPECT_FALSE(ctx.core.BusyStop);
    EXPECT_LT(remaining().size(), 500);
}

// A setup save that comes in while a maintenance pass yields to the event
// loop is held, as during any wait (the page handler holds it through
// RunOutsideWaits), and applied once the pass has returned: never between
// the pass's steps, where the settings load would run under the pass.
TEST_P(Thinning, ASaveDuringAPassesYieldIsHeldAndAppliedAfterIt)
{
    QList<QDateTime> times;
    for (int i = 0; i < 3000; ++i)
        times << now().addDays(-90).addSecs(i * 300);
    insert(times);
    struct Pass
    {
        const char *name;
        bool fileOnly; // the server provider has nothing to compact
        std::function<void()> run;
    };
    const Pass passes[] = {
        {"thinning from the setup window", false,
         [&] { thin(values("30", "180", "60"), MaintenanceCaller::SetupWindow, [](const QString &) { return true; }); }},
        {"compaction", true, [&] { EXPECT_TRUE(CompactDatabase(ctx, true, false)); }},
    };
    int round = 0;
    for (const Pass &pass : passes) {
        SCOPED_TRACE(pass.name);
        if (pass.fileOnly && postgres())
            continue;
        const QString first = QString::number(40 + round++);
        bool passRunning = false, postedInPass = false, saved = false, savedInPass = false;
        QTimer::singleShot(0, [&] {
            postedInPass = passRunning;
            RunOutsideWaits(ctx, [&] {
                saved = true;
                savedInPass = passRunning;
                SaveThinningValues(ctx, values(first, "181", "61"), true);
            });
        });
        passRunning = true;
        pass.run();
        passRunning = false;
        ASSERT_TRUE(postedInPass) << "the pass did not yield";
        EXPECT_FALSE(savedInPass) << "the save ran inside the pass";
        const QDeadlineTimer deadline(60000);
        while (!saved && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_TRUE(saved) << "the held save never ran";
        EXPECT_EQ(host->ini("Vorlanta.ini", "Temperature", "WeedFirstDays"), "\"" + first + "\"");
        EXPECT_FALSE(InsideLoopWait(ctx));
    }
}

TEST_P(Thinning, ThinningValuesAreSavedInTheirOrder)
{
    SaveThinningValues(ctx, values("31", "181", "61"), true);
    EXPECT_EQ(host->ini("Vorlanta.ini", "Temperature", "WeedFirstDays"), "\"31\"");
    EXPECT_EQ(host->ini("Vorlanta.ini", "Temperature", "WeedLastDays"), "\"181\"");
    EXPECT_EQ(host->ini("Vorlanta.ini", "Temperature", "WeedMaxInterval"), "\"61\"");
    SaveThinningValues(ctx, values("32", "182", "62"), false);
    EXPECT_EQ(host->ini("Vorlanta.ini", "Temperature", "WeedMaxInterval"), "62");
}

VORLANTA_BOTH_PROVIDERS(Thinning);

TEST(ThinningOnSqlite, ALockedTableAsksToBeCalledAgain)
{
    testdb::TestDatabase db(dbaccess::Provider::SQLite);
    QTemporaryDir app;
    FakeHost host(app.path());
    PluginContext ctx;
    ctx.hs = &host;
    ctx.settings.Database = db.name();
    ctx.settings.UseDatabase = true;
    ctx.sensors.LoggedSensorList = {{"R1", ""}, {"Outside", ""}, {0, 0}};
    CreateTemperatureTable(ctx);
    auto holder = db.open();
    holder->insertRow("Temperature", {"SampleDate"}, {Dialect::dateValue(QDateTime::currentDateTime().addDays(-90))});
    holder->insertRow("Temperature", {"SampleDate"}, {Dialect::dateValue(QDateTime::currentDateTime().addDays(-89))});
    dbaccess::Transaction lock(*holder);
    holder->exec("UPDATE \"Temperature\" SET \"Outside\" = 1");
    ThinningCall call;
    call.values = ThinningValues::fromSettings(ctx.settings);
    call.values.WeedLastDays = call.values.WeedFirstDays;
    call.values.WeedMaxInterval = "10";
    EXPECT_EQ(SelectivelyRemoveRecords(ctx, call, false, false), ThinningCallAgain);
    EXPECT_FALSE(host.logged("SelectivelyRemoveRecords"));
    EXPECT_EQ(ctx.database.databaseSchemaIsBeingChanged, 0);
}

TEST(ThinningWalkRules, RowOnTheKeepTimeKeepsTheNextToo)
{
    // Rows every 5 minutes; interval 15, no grading.
    const qint64 t0 = 1'000'000'000;
    ThinningWalk w(5, 15, 0, t0 + 86400, t0);
    QList<bool> kept;
    for (int i = 1; i <= 7; ++i)
        kept << w.keep(t0 + i * 300);
    // 5 and 10 go; 15 is on the keep time: kept, the keep time stays; so 20
    // is kept too and moves it to 30; 25 goes, 30 is kept, 35 kept.
    EXPECT_EQ(kept, (QList<bool>{false, false, true, true, false, true, true}));
    EXPECT_THROW(ThinningStep(150, 5, 5), VbError);
    EXPECT_EQ(ThinningStep(150, 60, 5), 3); // 2.73 days
    EXPECT_EQ(ThinningStep(5, 7, 5), 2);    // 2.5: halves to even
}
