/*
 * Fills a copied root directory with settings, a device list and an SQLite database whose contents
 * follow from a fixed end time and a number of hours. The readings come from pure functions of the
 * time, so a caller can compute what a stored row holds instead of reading it back. write() drives
 * the private writers in turn, and the same member constants feed the settings, the devices and
 * the table columns, which keeps codes and field names in step. Calling addBigGroup() before
 * write() extends all three outputs; calling it afterwards changes nothing already written.
 */
#include "app/trendsroot.h"

#include "core/plugincontext.h"
#include "database/forecastlayout.h"
#include "database/forecasttables.h"
#include "platform/database/catalog.h"
#include "platform/database/session.h"
#include "support/fakehost.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtMath>
#include <stdexcept>

namespace trendsroot {
namespace {

using dbaccess::ColumnDef;
using dbaccess::ColumnType;
using dbaccess::Dialect;

// Shared by writeDatabase() and outsideRange(), which must step through the same times for the
// range to match the stored rows.
constexpr int kStepMinutes = 5;
// Names the date column in createTable(), in the inserts and in the context given to the forecast
// routines, so all of them have to use this one constant.
const QString kDate = QStringLiteral("SampleDate");

// Replaces the file's content. The directory must exist already, because QFile does not create it.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // A short write counts as a failure too, so a truncated settings or device file stops the
    // setup rather than misleading a later check.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error(("cannot write " + path).toStdString());
}

// Builds one member of a group line: the quoted code, an optional axis digit, then the signed
// flag. Humidity with "2" and "-1" gives "R3"2-1; the pump with an empty axis gives "S5"+1.
QString entry(const Member &m, const QString &axis, const QString &flags)
{
    return QStringLiteral("\"%1\"%2%3").arg(QLatin1String(m.code), axis, flags);
}

// Fraction of the day of a time, for the daily swings.
double dayAngle(const QDateTime &t)
{
    // The result is an angle in radians, with seconds ignored: 06:00 is 360 of 1440 minutes, a
    // quarter turn or pi/2, and 18:00 is 3*pi/2.
    const QTime c = t.time();
    return (c.hour() * 60 + c.minute()) / 1440.0 * 2 * M_PI;
}

// Converts a reading to the stored integer. Rounding matters because a product such as 2.3 * 100
// can land just below 230 in binary floating point, and truncation would store 229.
qint64 hundredths(double v)
{
    return qRound64(v * 100);
}

// Makes a table with an identity key, the date column and the given integer columns. The inserts
// below leave ID out, so the database numbers the rows.
void createTable(dbaccess::Session &s, const QString &name, const QStringList &columns)
{
    dbaccess::TableDef def{name, {{QStringLiteral("ID"), ColumnType::Identity, true}, {kDate, ColumnType::DateTime, true}}};
    for (const QString &c : columns)
        def.columns << ColumnDef{c, ColumnType::Integer, false};
    s.exec(s.dialect().createTableSql(def));
    // SQLite index names share one namespace per database, so the table name is part of the index
    // name to keep the tables from clashing.
    s.exec(QStringLiteral("CREATE INDEX %1 ON %2 (%3)")
               .arg(Dialect::quote(QStringLiteral("IX_") + name), Dialect::quote(name), Dialect::quote(kDate)));
}

// The big group: long names as a house's sensors have them, and four named
// as the service names a 1-Wire thermometer it finds (its type and its
// address: a long word that cannot wrap), thermometers first, then the
// relays.
constexpr Member kBigGroup[] = {
    {"R10", "Boiler room", "Boiler flow temperature", "tBoilerFlow", 0},
    {"R11", "Boiler room", "Boiler return temperature", "tBoilerReturn", 0},
    {"R12", "Underfloor heating", "Ground floor circuit", "tUfhGround", 0},
    {"R13", "Underfloor heating", "First floor circuit", "tUfhFirst", 0},
    {"R14", "Hot water cylinder", "Top of the cylinder", "tCylinderTop", 0},
    {"R15", "Hot water cylinder", "Bottom of the cylinder", "tCylinderBottom", 0},
    {"R16", "Solar collector", "Collector panel", "tSolarPanel", 0},
    {"R17", "Conservatory", "Under the glass roof", "tConservatory", 0},
    {"R18", "Garage", "Freezer compartment", "tFreezer", 0},
    {"R19", "Temperature", "120000058B127E28", "tAttic", 0},
    {"R20", "Temperature", "3A0000054A913C28", "tPropagator", 0},
    {"R21", "Temperature", "3F0008012E5DA310", "tWineCellar", 0},
    {"R22", "Temperature", "7700000B7D2F6A28", "tWorkshop", 0},
    {"S10", "Boiler room", "Circulation pump", "tblCirculationPump", 12},
    {"S11", "Hot water cylinder", "Immersion heater", "tblImmersionHeater", 12},
    {"S12", "Greenhouse", "Ventilation fan", "tblVentilationFan", 12},
};
// Loops index the array up to BigGroupSize, so the two must agree. Only the total is checked here:
// the split into 13 thermometers and 3 relays rests on the order of the entries and on
// BigGroupRelays, and a new relay has to raise both constants.
static_assert(std::size(kBigGroup) == TrendsRoot::BigGroupSize);

// A big group's thermometer k (0 first): the first reads 140.0 all along.
double bigReading(int k, const QDateTime &t)
{
    // The others run parallel to Outside, 3 degrees apart: at 06:00, when Outside is 2.0, k = 1
    // reads 5.0 and k = 12 reads 38.0.
    return k == 0 ? 140.0 : TrendsRoot::outsideAt(t) + 3.0 * k;
}

} // namespace

QList<Member> TrendsRoot::bigGroupMembers()
{
    return QList<Member>(std::begin(kBigGroup), std::end(kBigGroup));
}

QStringList hostileGroups()
{
    // The first name holds both kinds of quote and a tag, the second a step up the directory tree.
    // writeSettings() uses them as group keys just as they stand.
    return {QStringLiteral("x'\"><script>"), QStringLiteral("../x")};
}

QString label(const Member &m)
{
    return QLatin1String(m.location) + QLatin1Char(' ') + QLatin1String(m.name);
}

// Dropping the seconds puts the row times on whole minutes. They are counted from the start, not
// aligned to the clock: an end of 14:07:33 becomes 14:07, with rows at 14:02, 14:07 and so on.
TrendsRoot::TrendsRoot(const QDateTime &end, int hours)
    : m_end(end.date(), QTime(end.time().hour(), end.time().minute())), m_hours(hours)
{
}

double TrendsRoot::outsideAt(const QDateTime &t)
{
    // Lowest at 06:00, highest at 18:00.
    return 8.0 - 6.0 * qCos(dayAngle(t) - M_PI / 2);
}

// The row number counts from 0 at the first row, so rows 6, 13, 20 and so on have no value.
// Callers must check the result before using it, unless they pass a row such as 0 that cannot be
// empty.
std::optional<double> TrendsRoot::humidityAt(const QDateTime &t, int row)
{
    if (row % 7 == 6)
        return std::nullopt;
    // Highest at midnight (60) and lowest at noon (40), a quarter day out of step with Outside.
    return 50.0 + 10.0 * qCos(dayAngle(t));
}

bool TrendsRoot::pumpOnAt(const QDateTime &t)
{
    const int h = t.time().hour();
    // Each range includes its first hour and excludes its last, so asking at the exact moment of a
    // switch gives the new state: on at 06:00, off at 09:00. The pump rows in writeDatabase() rely
    // on this.
    return (h >= 6 && h < 9) || (h >= 18 && h < 22);
}

std::pair<double, double> TrendsRoot::outsideRange(const QDateTime &from, const QDateTime &to) const
{
    // If no row falls within the bounds, these start values come back unchanged, with the low
    // above the high.
    double lo = 1e9, hi = -1e9;
    for (QDateTime t = m_end.addSecs(-qint64(m_hours) * 3600); t <= m_end; t = t.addSecs(kStepMinutes * 60)) {
        if (t < from || t > to)
            continue;
        // Rounded the way the database stores it, so the result can be compared exactly with a
        // stored value divided by 100.
        const double v = hundredths(outsideAt(t)) / 100.0;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    return {lo, hi};
}

// The root must already have its Config directory; Data is created when absent. Writing again to
// the same root replaces the settings, the devices and the database.
void TrendsRoot::write(const QString &root) const
{
    // Nothing is read from a bus: the history is all there is.
    for (const char *file : {"demo-bus.ini", "onewire.ini", "events.json"})
        QFile::remove(root + QStringLiteral("/Config/") + QLatin1String(file));
    writeSettings(root);
    writeDevices(root);
    QDir().mkpath(root + QStringLiteral("/Data"));
    writeDatabase(root + QStringLiteral("/Data/Vorlanta.mdb"));
}

void TrendsRoot::writeSettings(const QString &root) const
{
    // Joins ten values, one per screen size, with the first for screen 0: list(640, 100) gives
    // 640, 740 and so on up to 1540.
    const auto list = [](int first, int step) {
        QStringList v;
        for (int i = 0; i < 10; ++i)
            v << QString::number(first + i * step);
        return v.join(QStringLiteral(", "));
    };
    QString ini = QStringLiteral("[Temperature]\nInMenu=\"True\"\nUseDatabase=\"True\"\n"
                                 "DataCollectionInterval=\"1440\"\nHouseCode=\"82\"\nHouseCode2=\"83\"\nUseHTML=\"1\"\n");
    ini += QStringLiteral("ClientChartOverallWidth=\"%1\"\n").arg(list(ChartWidth, 100));
    ini += QStringLiteral("ClientChartWidth=\"%1\"\n").arg(list(ChartWidth - 80, 100));
    ini += QStringLiteral("ClientChartOverallHeight=\"%1\"\n").arg(list(ChartOverallHeight, 70));
    ini += QStringLiteral("ClientChartHeight=\"%1\"\n").arg(list(ChartOverallHeight - 90, 70));
    ini += QStringLiteral("LegendHeight=\"%1\"\n").arg(LegendHeight);
    // The big group's house reads its tables in a larger font (Table Font
    // Size 3: no <small>).
    if (m_big)
        ini += QStringLiteral("TableFontColorSize=\"3\"\n");

    QList<Member> members{Outside, Living, Humidity, Pump};
    if (m_big)
        members += bigGroupMembers();
    ini += QStringLiteral("[Database]\n");
    // Links each code to its column or relay table and its sensor type; Outside becomes
    // R1="tOutside,0,1". The field must match the name writeDatabase() creates.
    for (const Member &m : std::as_const(members))
        ini += QStringLiteral("%1=\"%2,%3,1\"\n").arg(QLatin1String(m.code), QLatin1String(m.field)).arg(m.sensorType);

    const QString showOutside = QStringLiteral("\"None\",\"LinTab\",") + entry(Outside, QString(), QStringLiteral("+1"));
    ini += QStringLiteral("[Group]\n");
    // The digit after a code picks the axis, 1 for left and 2 for right. The pump has none, as an
    // on/off state has no scale to be read against.
    ini += QStringLiteral("Default=\"None\",\"LinTab\",%1,%2,%3,%4\n")
               .arg(entry(Outside, QStringLiteral("1"), QStringLiteral("+1")),
                    entry(Living, QStringLiteral("1"), QStringLiteral("+1")),
                    entry(Humidity, QStringLiteral("2"), QStringLiteral("-1")), entry(Pump, QString(), QStringLiteral("+1")));
    ini += QStringLiteral("Nothing=\"None\",\"Line\",%1,%2\n")
               .arg(entry(Outside, QString(), QStringLiteral("+0")), entry(Living, QString(), QStringLiteral("+0")));
    for (const QString &g : hostileGroups())
        ini += g + QLatin1Char('=') + showOutside + QLatin1Char('\n');
    if (m_big) {
        QStringList entries;
        // Entries keep the order of kBigGroup, with thermometers on axis 1 and relays without an
        // axis digit: "R10"1+1, "S10"+1.
        for (const Member &m : bigGroupMembers())
            entries << entry(m, m.sensorType == 12 ? QString() : QStringLiteral("1"), QStringLiteral("+1"));
        ini += QStringLiteral("Big=\"None\",\"LinTab\",") + entries.join(u',') + QLatin1Char('\n');
    }

    // The include flags as the Default group's draw digits give them.
    ini += QStringLiteral("[ASP]\n");
    // The key is the page label without its blanks, so Outside gives GardenOutside=checked.
    // Changing a location or name therefore changes the key as well.
    for (const Member &m : std::as_const(members))
        ini += QString(label(m)).remove(QLatin1Char(' ')) + QStringLiteral("=checked\n");
    // And every item of the Forecast period's chart.
    for (const char *kind : {"Min", "Max"}) {
        ini += QStringLiteral("FLocal%1=checked\nFCurrent%1=checked\n").arg(QLatin1String(kind));
        for (int d = 1; d <= 5; ++d)
            ini += QStringLiteral("F%1Day%2=checked\n").arg(d).arg(QLatin1String(kind));
    }
    writeFile(root + QStringLiteral("/Config/Vorlanta.ini"), ini.toUtf8());
}

void TrendsRoot::writeDevices(const QString &root) const
{
    QJsonArray devices;
    int ref = 1;
    QList<Member> members{Outside, Living, Humidity, Pump};
    if (m_big)
        members += bigGroupMembers();
    for (const Member &m : std::as_const(members)) {
        // Type 12 alone marks a relay, so Humidity, type 6, is listed as a Temperature device like
        // the thermometers.
        const bool relay = m.sensorType == 12;
        const QString code = QLatin1String(m.code);
        // The code is split after its first letter: R10 gives "R" and "10". References count up
        // from 1 in member order, so the four fixed members keep 1 to 4 with or without the big
        // group.
        QJsonObject d{{"hc", code.left(1)},
                      {"DC", code.mid(1)},
                      {"code", code},
                      {"Name", QLatin1String(m.name)},
                      {"Location", QLatin1String(m.location)},
                      {"Interface", "Vorlanta"},
                      {"dev_type_string", relay ? "Relay" : "Temperature"},
                      {"iotype", relay ? 1 : 2},
                      {"misc", relay ? 32768 : 32784},
                      {"ref", ref++},
                      {"status", relay ? (pumpOnAt(m_end) ? 2 : 3) : 0},
                      {"string", ""},
                      {"Values", ""},
                      {"iomisc", ""},
                      {"lastchange", QJsonValue()},
                      {"value", 0}};
        devices.append(d);
    }
    writeFile(root + QStringLiteral("/Config/devices.json"), QJsonDocument(devices).toJson());
}

void TrendsRoot::writeDatabase(const QString &file) const
{
    // Starts from an empty file, since the tables are created afresh and rows from an earlier run
    // would mix with the new ones.
    QFile::remove(file);
    dbaccess::Session s(dbaccess::ConnectionSpec::sqlite(file, true));
    const QDateTime start = m_end.addSecs(-qint64(m_hours) * 3600);

    QStringList sensorColumns{QLatin1String(Outside.field), QLatin1String(Living.field), QLatin1String(Humidity.field)};
    // Gives 13 with the big group. The thermometers are the first entries of kBigGroup, so k
    // serves both as array index and as the argument of bigReading().
    const int thermometers = m_big ? BigGroupSize - BigGroupRelays : 0;
    for (int k = 0; k < thermometers; ++k)
        sensorColumns << QLatin1String(kBigGroup[k].field);
    createTable(s, QStringLiteral("Temperature"), sensorColumns);
    QList<dbaccess::Row> rows;
    int row = 0;
    for (QDateTime t = start; t <= m_end; t = t.addSecs(kStepMinutes * 60), ++row) {
        const std::optional<double> humidity = humidityAt(t, row);
        // The values must follow the order of the date and sensorColumns. At 06:00 a row holds
        // 200, 2100 and 5000, or NULL in place of the humidity when humidityAt() returns nothing.
        rows << dbaccess::Row{Dialect::dateValue(t), hundredths(outsideAt(t)), hundredths(21.0),
                              humidity ? QVariant(hundredths(*humidity)) : QVariant()};
        for (int k = 0; k < thermometers; ++k)
            rows.last() << hundredths(bigReading(k, t));
    }
    {
        // One transaction: a year of rows written one commit each takes many minutes.
        dbaccess::Transaction all(s);
        s.insertRows(QStringLiteral("Temperature"), QStringList{kDate} + sensorColumns, rows);
        all.commit();
    }
    // This opens a second session on the same file, so it has to come after the transaction above
    // has ended: SQLite allows one writer at a time.
    if (m_big)
        writeBigGroupTables(file);

    // The relay: its state at the start, then a row at every switch.
    createTable(s, QLatin1String(Pump.field), {QStringLiteral("Discrete"), QStringLiteral("Duration")});
    rows.clear();
    // Dated a minute early so that it sorts before a switch falling exactly on the start.
    rows << dbaccess::Row{Dialect::dateValue(start.addSecs(-60)), pumpOnAt(start) ? 1 : 0};
    for (QDate day = start.date(); day <= m_end.date(); day = day.addDays(1)) {
        for (const int hour : {6, 9, 18, 22}) {
            const QDateTime t(day, QTime(hour, 0));
            // Whole days are walked, so switches of the first and last day that lie outside the
            // history are dropped here.
            if (t >= start && t <= m_end)
                rows << dbaccess::Row{Dialect::dateValue(t), pumpOnAt(t) ? 1 : 0};
        }
    }
    {
        dbaccess::Transaction all(s);
        s.insertRows(QLatin1String(Pump.field), {kDate, QStringLiteral("Discrete")}, rows);
        all.commit();
    }

    // The forecast tables, made by the program's own routines.
    FakeHost host(QFileInfo(file).absolutePath());
    PluginContext ctx;
    ctx.hs = &host;
    ctx.HostCallback = &host;
    ctx.settings.Database = file;
    ctx.settings.DatabaseName = file;
    ctx.settings.DateFieldName = kDate;
    ctx.settings.ForecastTable = QStringLiteral("Forecast");
    ctx.settings.UseForecast = true;
    CreateTemperatureForecastTable(ctx, &s);
    CreateForecastTable(ctx, &s);
    // The outcome of the two calls is read from the catalog, so a table that was not made is
    // reported by name here instead of as a failed insert further down.
    for (const char *table : {forecast::ComparisonTable, "Forecast"}) {
        if (!dbaccess::Catalog(s).findTable(QString::fromLatin1(table), Qt::CaseSensitive))
            throw std::runtime_error(std::string("no forecast table ") + table);
    }

    // A day each: local and current min and max near the Outside swing, the
    // forecasts a little off.
    QStringList columns{kDate};
    for (int i = 1; i <= forecast::ComparisonColumns; ++i)
        columns << QStringLiteral("R%1").arg(i);
    rows.clear();
    // Eight rows, oldest first, ending on the date of the end. R1 to R7 take the minima and R8 to
    // R14 the maxima, so the column list must have the date plus 14 names. For d = 0 the minima
    // run from 200 to 500 and the maxima from 1400 down to 1100.
    for (int d = 7; d >= 0; --d) {
        dbaccess::Row r{Dialect::dateValue(QDateTime(m_end.date().addDays(-d), QTime(0, 0)))};
        for (int i = 0; i < 7; ++i)
            r << hundredths(2.0 + 0.5 * i + 0.1 * d);
        for (int i = 0; i < 7; ++i)
            r << hundredths(14.0 - 0.5 * i + 0.1 * d);
        rows << r;
    }
    s.insertRows(QString::fromLatin1(forecast::ComparisonTable), columns, rows);

    rows.clear();
    const QStringList forecastColumns{QStringLiteral("Time"),     QStringLiteral("V_Temp"),    QStringLiteral("vHumidity"),
                                      QStringLiteral("vWindS"),   QStringLiteral("v_LastUp"),  QStringLiteral("F1Max"),
                                      QStringLiteral("F1Min"),    QStringLiteral("F2Max"),     QStringLiteral("F2Min")};
    // Both ends are included, which makes 25 hourly rows, whatever number of hours the history
    // covers.
    for (QDateTime t = m_end.addSecs(-24 * 3600); t <= m_end; t = t.addSecs(3600)) {
        // Row 0 is passed because humidityAt() has a value for it at any time, which makes the
        // dereference valid. The order follows forecastColumns.
        rows << dbaccess::Row{Dialect::dateValue(t), hundredths(outsideAt(t) + 0.5), hundredths(*humidityAt(t, 0)),
                              hundredths(4.0), Dialect::dateValue(t), hundredths(14.5), hundredths(1.5),
                              hundredths(13.0), hundredths(3.0)};
    }
    s.insertRows(QStringLiteral("Forecast"), forecastColumns, rows);
}

// The big group's relays: off at the start, then on at 06:00 and 18:00 for
// 18 min 47 s each day.
void TrendsRoot::writeBigGroupTables(const QString &file) const
{
    // Opens the file that writeDatabase() has already created, so it cannot run on its own.
    dbaccess::Session s(dbaccess::ConnectionSpec::sqlite(file, false));
    const QDateTime start = m_end.addSecs(-qint64(m_hours) * 3600);
    for (int k = BigGroupSize - BigGroupRelays; k < BigGroupSize; ++k) {
        const QString table = QLatin1String(kBigGroup[k].field);
        createTable(s, table, {QStringLiteral("Discrete"), QStringLiteral("Duration")});
        QList<dbaccess::Row> rows{{Dialect::dateValue(start.addSecs(-60)), 0}};
        for (QDate day = start.date(); day <= m_end.date(); day = day.addDays(1)) {
            for (const int hour : {6, 18}) {
                const QDateTime on(day, QTime(hour, 0));
                const QDateTime off = on.addSecs(18 * 60 + 47);
                // A run is written whole or not at all. With an end at 06:10, the run from 06:00
                // to 06:18:47 is left out, so each relay's last row is always an off.
                if (on >= start && off <= m_end)
                    rows << dbaccess::Row{Dialect::dateValue(on), 1} << dbaccess::Row{Dialect::dateValue(off), 0};
            }
        }
        dbaccess::Transaction all(s);
        s.insertRows(table, {kDate, QStringLiteral("Discrete")}, rows);
        all.commit();
    }
}

} // namespace trendsroot
