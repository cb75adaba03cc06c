/*
 * Sets up what the trends page needs to run in a test and stands in for its group chart.
 * TrendsContext owns the host, request, response, settings and chart service and links them into
 * one PluginContext by plain pointers, so it must outlive every use of that context. Page code
 * reaches the charts through the service pointer; PlainTestCharts answers the group chart itself
 * and hands the other routines on to the object from makeTrendCharts. A test registers devices and
 * groups first, then fills the request and runs the page.
 */
#pragma once
// A plug-in context for the trends page: a fake host with devices, a posted
// request, a frozen clock (Saturday 12 December 2026, 14:07:09), an en_US
// date locale and the client chart lists of a narrow screen.

#include "core/plugincontext.h"
#include "support/fakehost.h"
#include "support/sensorlists.h"
#include "web/framework/pagefakes.h"
#include "web/trends/trendcharts.h"
#include "web/trends/trendgroups.h"

#include <QDir>
#include <QImage>
#include <QSaveFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

// The group chart as a plain white JPEG of the client's chart size, drawn
// when any item of the loaded group is ticked (the page's tests need a
// chart file, not a drawing; the group chart has tests of its own).
inline bool PlainTestChart(PluginContext &ctx, const TrendRequest &trend, const QString &, float)
{
    bool selected = false;
    // The loop ends at the first flag that isn't empty, since one ticked item is enough; a group
    // with no items counts as unticked.
    for (int i = 0; i < trend.group.DisplaySensorCount && !selected; ++i)
        selected = !trends::ReadAspFlag(ctx, trends::SlotAspKey(ctx, trend, i)).isEmpty();
    // Returns before any file is touched, and leaves ChartResult as the caller had it.
    if (!selected)
        return false;
    const int screen = ctx.web.gScreenIndex;
    // The sizes were split at commas, so later entries keep a leading blank: screen 1 reads " 700"
    // and " 370" and gives 700 x 370. An index outside the list yields an empty text, hence 0, and
    // the defaults below apply.
    const int width = ctx.settings.ClientChartOverallWidth.value(screen).trimmed().toInt();
    const int height = ctx.settings.ClientChartImageHeight.value(screen).trimmed().toInt();
    QImage image(width > 0 ? width : 600, height > 0 ? height : 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    // QSaveFile replaces the target only on commit, so a failed save leaves an earlier chart as it
    // was. The folder must already exist, or open fails and the result is false.
    QSaveFile file(trend.gChartImagePath);
    return file.open(QIODevice::WriteOnly) && image.save(&file, "JPG") && file.commit();
}

// The chart routines of web/charts, but the group chart as PlainTestChart;
// with `notDrawn` set, the group chart draws nothing and ends as it says.
class PlainTestCharts : public TrendCharts
{
public:
    explicit PlainTestCharts(PluginContext &ctx) : m_ctx(ctx), m_charts(makeTrendCharts(ctx)) {}

    // Stays in force for each later group chart until reset; while empty, the tick flags decide.
    std::optional<TrendRequest::ChartEnd> notDrawn;

    bool DrawCDChart(TrendRequest &request, const QString &aggregate, float divisor) override
    {
        if (notDrawn) {
            // The reason travels in the request, because the return value tells only that nothing
            // was drawn.
            request.ChartResult = *notDrawn;
            return false;
        }
        return PlainTestChart(m_ctx, request, aggregate, divisor);
    }
    bool DrawCDForecast(const TrendRequest &request, const QString &aggregate, float divisor) override
    {
        return m_charts->DrawCDForecast(request, aggregate, divisor);
    }
    QString DrawGraph(TrendRequest &request, const QString &database, const QString &table,
                      const QString &aggregate, const QString &field, float min, float max) override
    {
        return m_charts->DrawGraph(request, database, table, aggregate, field, min, max);
    }
    QString DrawDiscrete(const TrendRequest &request, const QString &table) override
    {
        return m_charts->DrawDiscrete(request, table);
    }
    void WriteLegend(const TrendRequest &request, int cells, int step, int pixels, int height, int first, int wrap,
                     const QString &unitName, int offset) override
    {
        m_charts->WriteLegend(request, cells, step, pixels, height, first, wrap, unitName, offset);
    }
    void BuildForecastTable() override { m_charts->BuildForecastTable(); }
    void BarChartDuration(dbaccess::Session &session, const QString &table, const QString &dateColumn,
                          const QDateTime &start) override
    {
        m_charts->BarChartDuration(session, table, dateColumn, start);
    }
    QList<qint32> BarChartDurationMaxMin(dbaccess::Session &session, const QString &table, const QString &dateColumn,
                                         qint16 periodIndex, const QDateTime &start, const QDateTime &end) override
    {
        return m_charts->BarChartDurationMaxMin(session, table, dateColumn, periodIndex, start, end);
    }

private:
    PluginContext &m_ctx;
    std::unique_ptr<TrendCharts> m_charts;
};

class TrendsContext
{
public:
    TrendsContext()
    {
        host = std::make_unique<FakeHost>(appDir.path());
        QDir(appDir.path()).mkpath(QStringLiteral("Data"));
        ctx.hs = host.get();
        ctx.HostCallback = host.get();
        // Reads the member at each call, so a test can move the time by assigning clock.
        ctx.now = [this] { return clock; };
        ctx.core.gBaseCode = QStringLiteral("R");
        ctx.core.gHostV2 = true;
        ctx.trends.locale = QLocale(QLocale::English, QLocale::UnitedStates);
        ctx.services.trendCharts = &charts;
        SettingsVars &s = ctx.settings;
        s.ClientChartOverallWidth = QStringLiteral("600, 700, 800, 900, 1000, 1100, 1200, 1300, 1400, 1500").split(',');
        s.ClientChartImageHeight = QStringLiteral("300, 370, 440, 510, 580, 650, 720, 790, 860, 930").split(',');
        // The sum binds tighter than <<, so this appends 48 different colours, 0x100000 to
        // 0x10002F.
        for (int i = 0; i < 48; ++i)
            s.LineColors << 0x100000 + i;
        s.TextColor = QStringLiteral("gray");
        s.TableFontColor = QStringLiteral("gray");
        s.alwaysShowGraph = true;
        s.svrport = QStringLiteral("8081");
        request.s(QStringLiteral("REMOTE_ADDR"), QStringLiteral("192.168.1.20"));
        ctx.web.gRequest = &request;
        ctx.web.gResponse = &response;
        // Must match the request's address above; the page tests expect it, without its dots, in
        // the chart file names.
        ctx.web.gRemoteAddr = QStringLiteral("192.168.1.20");
    }

    // A [Database] entry with its host device.
    void logDevice(const QString &code, const QString &field, qint16 type, const QString &name,
                   const QString &location = QStringLiteral("Here"))
    {
        addLoggedRow(ctx.sensors.LoggedSensorList, code, field, type);
        // A code already on the host keeps its device and only gets the new name and location.
        if (!host->device(code))
            host->addDevice(code, name);
        host->device(code)->name = name;
        host->device(code)->location = location;
    }

    // The definition holds the aggregate, the style, then each device code with +1 for ticked or
    // +0 for not, as in "Avg","Table","R1"+1,"R2"+0.
    void setGroup(const QString &name, const QString &definition)
    {
        host->setIni(QStringLiteral("Vorlanta.ini"), QStringLiteral("Group"), name, definition);
    }
    // Keys join location and name, so device A at Here has the key HereA; a ticked item holds
    // "checked", an unticked one is empty.
    QString asp(const QString &key) const { return host->ini(QStringLiteral("Vorlanta.ini"), QStringLiteral("ASP"), key); }
    void setAsp(const QString &key, const QString &value)
    {
        host->setIni(QStringLiteral("Vorlanta.ini"), QStringLiteral("ASP"), key, value);
    }
    QString temperatureKey(const QString &key) const
    {
        return host->ini(QStringLiteral("Vorlanta.ini"), QStringLiteral("Temperature"), key);
    }

    // Declared first and so destroyed last: the folder outlasts the host built on its path.
    QTemporaryDir appDir;
    std::unique_ptr<FakeHost> host;
    FakeRequest request;
    FakeResponse response;
    PluginContext ctx;
    // The trends page's request, as the page settles it.
    TrendRequest trend;
    // Must follow ctx, which its initializer takes by reference.
    PlainTestCharts charts{ctx};
    // Not on a full hour, so rounding shows: an end of "Now" becomes 15:00.
    QDateTime clock{QDate(2026, 12, 12), QTime(14, 7, 9)};
};
