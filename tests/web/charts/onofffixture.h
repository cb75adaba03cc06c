#pragma once
// An on/off table on a fresh sensor database (either provider) and the
// trends request the strips and on-time routines read: a window of one day
// from 4 March 2026 00:00, 400 pixels, images 16 high.

#include "database/dbfixture.h"
#include "web/trends/periods.h"

#include <iostream>

class OnOffFixture : public DatabaseFixture
{
protected:
    void SetUp() override
    {
        DatabaseFixture::SetUp();
        if (IsSkipped())
            return;
        ctx.settings.DateFieldName = QStringLiteral("SampleDate");
        ctx.settings.MaxVerticalPixels = 16;
        FillPeriodTable(ctx, trend);
        TrendRequest &t = trend;
        t.gImageBase = QStringLiteral("/");
        t.gGraphPixels = 400;
        t.gPeriodIndex = 5; // 24Hour
        t.gStartDate = day0;
        t.gEndDate = day0.addDays(1);
        t.gQueryEndDate = t.gEndDate;
        createRelay(Relay);
    }

    void TearDown() override
    {
        if (HasFailure() && host) {
            for (const auto &l : host->log)
                std::cerr << "log: " << l.source.toStdString() << " | " << l.text.toStdString() << "\n";
        }
    }

    void createRelay(const QString &table, bool withState = true, bool withDuration = true)
    {
        dbaccess::TableDef def{table, {{QStringLiteral("ID"), dbaccess::ColumnType::Identity, true},
                                       {QStringLiteral("SampleDate"), dbaccess::ColumnType::DateTime, true}}};
        if (withState)
            def.columns << dbaccess::ColumnDef{QStringLiteral("Discrete"), dbaccess::ColumnType::Integer, false};
        if (withDuration)
            def.columns << dbaccess::ColumnDef{QStringLiteral("Duration"), dbaccess::ColumnType::Integer, false};
        auto s = open();
        s->exec(s->dialect().createTableSql(def));
    }

    // A state change at `when`; a Duration only when given.
    void change(const QDateTime &when, int state, const QVariant &duration = QVariant(),
                const QString &table = QStringLiteral("tblRelay"))
    {
        auto s = open();
        QStringList cols{QStringLiteral("SampleDate"), QStringLiteral("Discrete")};
        QVariantList values{dbaccess::Dialect::dateValue(when), state};
        if (!duration.isNull()) {
            cols << QStringLiteral("Duration");
            values << duration;
        }
        s->insertRow(table, cols, values);
    }

    QDateTime at(int hour, int minute = 0, int dayOffset = 0) const
    {
        return QDateTime(day0.date().addDays(dayOffset), QTime(hour, minute));
    }

    const QString Relay = QStringLiteral("tblRelay");
    const QDateTime day0{QDate(2026, 3, 4), QTime(0, 0)};
    // The trends page's request the strip or bars are drawn for.
    TrendRequest trend;
};
