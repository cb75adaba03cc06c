/*
 * Prepares the request, settings and tables that DrawCDChart works on, and gives tests short ways
 * to fill them and to read back the result. SetUp creates the record, fills the period table,
 * chooses a window and creates the Temperature table, so the helpers depend on it. A test then
 * adds rows and members, calls draw, and looks at the record, the host log or the debug lines. The
 * helpers share one trend request: period changes its window and member appends to its group.
 */
#pragma once
// A group chart on a fresh sensor database (either provider), a frozen clock,
// a loaded period and a recording charting component. Members are added
// with their include flag; rows are written straight into the tables.

#include "core/logging.h"
#include "database/dbfixture.h"
#include "platform/chart/recordingchart.h"
#include "platform/database/dialect.h"
#include "support/chartsettings.h"
#include "support/qtprint.h"
#include "web/charts/groupchart.h"
#include "web/trends/periods.h"

#include <QDir>
#include <iostream>

class GroupChartFixture : public DatabaseFixture
{
protected:
    void SetUp() override
    {
        DatabaseFixture::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be asked for here
        // before db and host are used; derived fixtures repeat the check.
        if (IsSkipped())
            return;
        record = std::make_shared<chart::ChartRecord>();
        // The factory holds its own shared pointer to the record, so what a chart component writes
        // stays readable after the component is gone.
        ctx.chart.ChartApi = [r = record](PluginContext &) { return std::make_unique<chart::RecordingChartApi>(r); };
        SettingsVars &s = ctx.settings;
        s.DatabaseName = db->name();
        s.ForecastTable = QStringLiteral("Forecast");
        setClientChartSettings(s);
        s.SymbolSizeR = 6;
        s.SymbolDeltaL = 2;
        s.SymbolDeltaR = 3;
        s.DiscreteSpacing = 0.02f;
        ctx.trends.locale = QLocale(QLocale::English, QLocale::UnitedStates);
        trend.gGraphStyle = QStringLiteral("Line");
        // As the statistics pass leaves them for pairs without values.
        for (auto &r : trend.gTypeMax)
            r.fill(trends::NoTypeMax);
        for (auto &r : trend.gTypeMin)
            r.fill(trends::NoTypeMin);
        trend.group.reset(1);
        // With the count at zero the first member goes to index 0.
        trend.group.DisplaySensorCount = 0;
        QDir(appDir.path()).mkpath(QStringLiteral("HTML/Vorl"));
        trend.gChartImagePath = appDir.filePath(QStringLiteral("HTML/Vorl/qdz1Test5.jpg"));
        FillPeriodTable(ctx, trend);
        period(QStringLiteral("24Hour"));
        createTable(QStringLiteral("Temperature"), QStringLiteral("SampleDate"),
                    {QStringLiteral("R1"), QStringLiteral("R2"), QStringLiteral("R3"), QStringLiteral("R4")});
    }

    void TearDown() override
    {
        if (HasFailure() && host) {
            for (const auto &l : host->log)
                std::cerr << "log: " << l.source.toStdString() << " | " << l.text.toStdString() << "\n";
        }
    }

    // The window ends at 3/5/2026 15:00; the SQL window likewise.
    void period(const QString &name, const QString &end = QStringLiteral("3/5/2026 15:00"))
    {
        trend.gPeriodName = name;
        trend.gStartDate = ComputePeriod(ctx, trend, name, end);
        // Copied only after ComputePeriod has run, so that both ends belong to the new period.
        trend.gQueryEndDate = trend.gEndDate;
    }

    void createTable(const QString &table, const QString &date, const QStringList &columns,
                     dbaccess::ColumnType type = dbaccess::ColumnType::Integer)
    {
        dbaccess::TableDef def{table, {{QStringLiteral("ID"), dbaccess::ColumnType::Identity, true},
                                       {date, dbaccess::ColumnType::DateTime, false}}};
        for (const QString &c : columns)
            def.columns << dbaccess::ColumnDef{c, type, false};
        auto s = open();
        s->exec(s->dialect().createTableSql(def));
    }

    // The date is put in front of both lists, so columns and values must match in order and
    // length.
    void insert(const QString &table, const QString &date, const QDateTime &when, const QStringList &columns,
                const QVariantList &values)
    {
        auto s = open();
        s->insertRow(table, QStringList{date} + columns, QVariantList{dbaccess::Dialect::dateValue(when)} + values);
    }
    // Values go to R1, R2 and so on by position: three values fill R1 to R3 and leave R4 out of
    // the insert. A fifth value would name a column that SetUp does not create.
    void row(const QDateTime &when, const QVariantList &values)
    {
        QStringList cols;
        for (int i = 0; i < values.size(); ++i)
            cols << QStringLiteral("R%1").arg(i + 1);
        insert(QStringLiteral("Temperature"), QStringLiteral("SampleDate"), when, cols, values);
    }

    void member(const QString &field, qint16 type = 0, qint16 axis = 0, qint32 color = 0xFF0000,
                bool included = true, const QString &table = QStringLiteral("Temperature"), bool exZero = false,
                const QString &name = QString())
    {
        TrendGroup &g = trend.group;
        // The old count is the new member's index, so the arrays grow to k + 1 before anything is
        // stored.
        const int k = g.DisplaySensorCount;
        g.resize(k + 1);
        g.DisplaySensorCount = qint16(k + 1);
        g.DisplaySensorType[k] = type;
        g.DisplaySensorField[k] = field;
        g.DisplaySensorDatabase[k] = db->name();
        g.DisplaySensorTable[k] = table;
        g.DisplaySensorName[k] = name.isEmpty() ? field + QStringLiteral(" Sensor") : name;
        g.DisplaySensorLocation[k] = QStringLiteral("Room");
        g.DisplaySensorColor[k] = color;
        g.DisplaySensorAxis[k] = axis;
        g.DisplaySensorExZero[k] = exZero;
        // The include flag is stored under location and name without spaces, such as RoomR1Sensor,
        // or under the name alone. Members of equal name would share one key, so a column shown
        // twice needs two names.
        QString key = ctx.web.gTouchscreenClient || ctx.settings.ShowOnlyDeviceName
                          ? g.DisplaySensorName[k]
                          : g.DisplaySensorLocation[k] + g.DisplaySensorName[k];
        key.remove(QLatin1Char(' '));
        host->setIni(QStringLiteral("Vorlanta.ini"), QStringLiteral("ASP"), key,
                     included ? QStringLiteral("checked") : QString());
    }

    bool draw(const QString &aggregate = QStringLiteral("None")) { return DrawCDChart(ctx, trend, aggregate, 100); }

    void debugOn()
    {
        ctx.settings.DebugLog = true;
        OpenDebugLogFile(ctx);
    }
    // Texts of the debug lines that start with prefix.
    QStringList debugLines(const QString &prefix) const
    {
        // The file is flushed and read whole on each call, so lines of earlier steps are still in
        // the result; tests compare sizes before and after a step. Without an open debug file the
        // list is empty.
        QStringList out;
        if (!ctx.core.DebugFile)
            return out;
        ctx.core.DebugFile->flush();
        QFile f(ctx.core.DebugFile->fileName());
        if (!f.open(QIODevice::ReadOnly))
            return out;
        const QString marker = QStringLiteral("| Vorlanta Debug | ");
        for (const QString &line : QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"))) {
            const qsizetype at = line.indexOf(marker);
            if (at >= 0 && line.mid(at + marker.size()).startsWith(prefix))
                out << line.mid(at + marker.size());
        }
        return out;
    }
    // Gives the first matching call, or an empty string when there is none.
    QString call(const QString &prefix) const { return record->callsStartingWith(prefix).value(0); }
    QDateTime start() const { return trend.gStartDate; }

    std::shared_ptr<chart::ChartRecord> record;
    // The trends page's request the chart is drawn for.
    TrendRequest trend;
};
