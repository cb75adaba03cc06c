#include "database/periodicrow.h"

#include "core/hostdevices.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/services.h"
#include "core/textutil.h"
#include "sensors/readings.h"
#include "sensors/statusstrings.h"
#include "core/services/controlservices.h"
#include "core/services/serialservices.h"
#include "core/services/weatherservices.h"
#include "core/databaseoutage.h"
#include "database/databaseconnection.h"
#include "database/keptrows.h"
#include "database/rowsinturn.h"
#include "database/sensortablerepair.h"
#include "platform/database/errorkind.h"

#include <QSet>
#include <cmath>
#include <optional>

using dbaccess::Catalog;
using dbaccess::Session;
using namespace vorlanta::db;

namespace {

struct PendingRow
{
    QString table;
    QStringList columns;   // stored spellings
    QStringList configured; // as the settings name them, for the repair
    QVariantList values;
    QDateTime sampled;
    // Its place in the order rows are taken (KeptRow::taken).
    quint64 taken = 0;
    // No column holds a reading and some are empty because their board is
    // away: the board is the row's only source, and such a row is not
    // written (it would only say that nothing was read).
    bool onlyLostBoards = false;
    QString text() const
    {
        QStringList v;
        for (const QVariant &x : values)
            v << (x.isNull() ? QStringLiteral("NULL") : x.toString());
        return QStringLiteral("INSERT INTO %1(%2) VALUES (%3)")
            .arg(table, columns.join(QLatin1Char(',')), v.join(QLatin1Char(',')));
    }
};

// A field name as a set key that matches regardless of case, folded a
// character at a time while hashing rather than copied. Characters that do
// not fold to ASCII hash alike (a pair of surrogates folds as a whole), so
// names that compare equal always hash equal.
struct FieldName
{
    QString text;
    bool operator==(const FieldName &o) const { return text.compare(o.text, Qt::CaseInsensitive) == 0; }
};

size_t qHash(const FieldName &f, size_t seed = 0)
{
    QtPrivate::QHashCombine combine;
    for (const QChar c : f.text) {
        const char16_t folded = c.toCaseFolded().unicode();
        seed = combine(seed, folded < 0x80 ? folded : char16_t(0x80));
    }
    return seed;
}

QString rateText(qint32 rate)
{
    QString t = QString::number(std::nearbyint(double(float(rate) / 100.0f) * 100.0) / 100.0, 'f', 2);
    while (t.endsWith(QLatin1Char('0')))
        t.chop(1);
    if (t.endsWith(QLatin1Char('.')))
        t.chop(1);
    return t + QLatin1Char('%');
}

// Status devices 61 to 63 count errors; 60 shows the smoothed share of
// failing transactions since the last run, times 100.
void updateCompositeErrorRate(PluginContext &ctx)
{
    DatabaseState &d = ctx.database;
    const QString base = ctx.core.gBaseCode;
    const qint64 total = qint64(ctx.hs->DeviceValue(base + QStringLiteral("61")))
                         + ctx.hs->DeviceValue(base + QStringLiteral("62"))
                         + ctx.hs->DeviceValue(base + QStringLiteral("63"));
    const qint32 sum = CLng(double(total));
    const qint32 newErrors = sum > d.ErrorCountBaseline ? sum - d.ErrorCountBaseline : 0;
    qint32 &transactions = ctx.sensors.TransactionCount;
    if (transactions > 0)
        d.CompositeErrorRate = CLng(double(qint32(d.CompositeErrorRate * 4)) / 5.0
                                            + double(qint32(newErrors * 2000)) / transactions);
    transactions = 0;
    d.ErrorCountBaseline = sum;
    const QString unit60 = base + QStringLiteral("60");
    ctx.hs->SetDeviceValue(unit60, d.CompositeErrorRate);
    ctx.hs->SetDeviceString(unit60, rateText(d.CompositeErrorRate));
    ctx.hs->SetDeviceLastChange(unit60, ctx.now());
}

void advanceDiscovery(PluginContext &ctx)
{
    SensorState &d = ctx.sensors;
    if (ctx.setup.SetupOpen || !d.SensorDiscovery)
        return;
    if (d.DiscoveryRunSeen)
        d.SensorDiscovery = false;
    else
        d.DiscoveryRunSeen = true;
}

// A reading whose value times 100 is beyond what a column holds (32 bits).
struct BeyondColumn
{
    double reading;
};

// The value times 100 (`product`, as computed) as the column holds it.
qint32 columnValue(double product, double reading)
{
    try {
        return CLng(product);
    } catch (const VbError &e) {
        if (e.number() == VbError::Overflow)
            throw BeyondColumn{reading};
        throw;
    }
}

// The value of one logged device, times 100, as its column receives it; a
// null value when the device or its reading is missing: a 0 would read as a
// true reading. A board's device gives the reading of the board's last
// cycle (sensors/readings.h); `away` tells that its board is gone.
QVariant deviceValue(PluginContext &ctx, const QString &code, int type, bool &away)
{
    if (ctx.sensors.CalsDictionary.contains(code)) {
        // An expression device: its value is computed here and shown in its device.
        const float r = RequireService(ctx.services.control, "ControlServices")
                            .Expression(ctx.sensors.CalsDictionary.value(code));
        const QString rText = QString::number(double(r));
        const qint32 v = columnValue(double(r) * 100.0, double(r));
        if (const auto shown = FormatHTML(ctx, type, rText))
            ctx.hs->SetDeviceString(code, *shown);
        ctx.hs->SetDeviceValue(code, v);
        ctx.hs->SetDeviceLastChange(code, ctx.now());
        return v;
    }
    const QVariant none(QMetaType::fromType<qint32>());
    if (hsDeviceExists(ctx, code) < 0)
        return none;
    QString s;
    qint32 value = 0;
    const CarriedReading carried = BoardReading(ctx, code, true);
    switch (carried.kind) {
    case CarriedReading::Kind::None:
        away = carried.away;
        return none;
    case CarriedReading::Kind::Held:
        s = carried.string;
        value = carried.value;
        break;
    case CarriedReading::Kind::NotBoard:
        if (ReadingMissing(ctx, code)) {
            away = ReadingLost(ctx, code);
            return none;
        }
        s = ctx.hs->DeviceString(code);
        value = ctx.hs->DeviceValue(code);
        // A device that never showed anything (made by registration or the
        // environment, its sensor not read yet) holds no reading.
        if (s.isEmpty() && value == 0 && !ReadSinceStart(ctx, code))
            return none;
        break;
    }
    if (type != 1 && !s.isEmpty() && !(type == 0 && ctx.settings.OnlyTemperatureIcon)) {
        // Held in single precision, as the reading was shown: 12.345 and
        // 12.355 become exact halves and go to the even neighbour.
        const QString number = MakeNumber(ctx, StripHTML(ctx, s).trimmed());
        float f = 0;
        try {
            f = CSng(number);
        } catch (const VbError &e) {
            if (e.number() == VbError::Overflow)
                throw BeyondColumn{Val(number)}; // not even single precision holds it
            throw;
        }
        const float product = f * 100.0f;
        return columnValue(double(product), double(f));
    }
    return columnValue(double(value) * 100.0, double(value));
}

// A value its column cannot hold is stored as NULL, the rest of the row
// goes in; the column and the value are logged once, until it fits again.
QVariant fittedValue(PluginContext &ctx, const QString &code, const QString &field, int type, bool &away)
{
    QSet<QString> &beyond = ctx.database.ColumnsBeyondRange;
    try {
        QVariant v = deviceValue(ctx, code, type, away);
        // Looked for only while some column is out of range: most rows
        // have none, and spelling every field in lower case costs as much
        // as the rest of the row.
        if (!beyond.isEmpty())
            beyond.remove(field.toLower());
        return v;
    } catch (const BeyondColumn &b) {
        if (!beyond.contains(field.toLower())) {
            beyond.insert(field.toLower());
            LogMessage(ctx, kLogSource,
                       QStringLiteral(" Log_Temperature: %1 of %2 is stored as NULL, its value %3 is more than a row can hold")
                           .arg(field, code, QString::number(b.reading, 'g', 12)));
        }
        return QVariant(QMetaType::fromType<qint32>());
    }
}

// The entries of the sensor table that give the row a column: of codes on
// one field (in any case), the field's holder (settings/fieldholders.h,
// the code whose device writes it; the first in the file when the load
// named none), the others left out; a name that is not a valid identifier
// is left out too. Worked out again only when the table's fields, codes
// or types, the holders or the date field changed: the set that finds a
// field named twice folds every name, which costs more than the rest of
// the row.
const PeriodicRowColumns &rowColumns(PluginContext &ctx)
{
    const LoggedSensorTable &l = ctx.sensors.LoggedSensorList;
    const QHash<QString, FieldHolder> &holders = ctx.sensors.FieldHolders;
    const QString &dateField = ctx.settings.DateFieldName;
    PeriodicRowColumns &plan = ctx.database.RowColumns;
    if (plan.made && plan.fields == l.SensorDatabaseField && plan.codes == l.SensorDeviceCode
        && plan.types == l.SensorDeviceType && plan.holders == holders && plan.dateField == dateField)
        return plan;
    plan = PeriodicRowColumns{l.SensorDatabaseField, l.SensorDeviceCode, l.SensorDeviceType, holders, dateField, true,
                              {}, {}};
    QHash<FieldName, qsizetype> taken{{FieldName{dateField}, -1}};
    taken.reserve(l.ubound() + 1);
    for (int i = 0; i < l.ubound(); ++i) {
        const int type = l.SensorDeviceType.value(i);
        const QString field = l.SensorDatabaseField.value(i);
        if (type == 11 || type == 12 || type == 19 || field.isEmpty())
            continue;
        if (const auto first = taken.constFind(FieldName{field}); first != taken.cend()) {
            // A field the map shares: its holder's entry in place of the first.
            const QString holder = holders.value(field.trimmed().toUpper()).code;
            if (*first >= 0 && !holder.isEmpty()
                && l.SensorDeviceCode.value(i).trimmed().compare(holder, Qt::CaseInsensitive) == 0
                && l.SensorDeviceCode.value(plan.entries.at(*first)).trimmed().compare(holder, Qt::CaseInsensitive) != 0)
                plan.entries[*first] = i;
            continue;
        }
        if (!dbaccess::Dialect::isValidIdentifier(field)) {
            plan.refused << field;
            continue;
        }
        taken.insert(FieldName{field}, plan.entries.size());
        plan.entries << i;
    }
    return plan;
}

PendingRow buildRow(PluginContext &ctx)
{
    const SettingsVars &set = ctx.settings;
    PendingRow row;
    ctx.sensors.RowCycles.clear();
    row.sampled = ctx.now();
    row.configured << set.DateFieldName;
    row.values << dbaccess::Dialect::dateValue(row.sampled);
    const LoggedSensorTable &l = ctx.sensors.LoggedSensorList;
    // A copy: reading a device may reach code that changes the table.
    const PeriodicRowColumns plan = rowColumns(ctx);
    for (const QString &field : plan.refused)
        LogMessage(ctx, kLogSource, QStringLiteral(" Log_Temperature Refused database field name '%1'").arg(field));
    bool held = false;
    bool lost = false;
    for (const int i : plan.entries) {
        const QString field = plan.fields.value(i);
        const QString code = l.SensorDeviceCode.value(i);
        bool away = false;
        row.values << fittedValue(ctx, code, field, plan.types.value(i), away);
        if (!row.values.constLast().isNull())
            held = true;
        else if (away)
            lost = true;
        row.configured << field;
    }
    row.onlyLostBoards = lost && !held;
    // The configured names until the stored spellings are looked up.
    row.table = set.TemperatureTable;
    row.columns = row.configured;
    return row;
}

// The stored spellings, looked up once per set of columns.
void resolveShape(PluginContext &ctx, Session &s, PendingRow &row)
{
    PeriodicRowShape &shape = ctx.database.RowShape;
    const QString table = ctx.settings.TemperatureTable;
    const QString key = s.spec().describe() + QChar(0) + table + QChar(0) + row.configured.join(QChar(0));
    if (shape.key != key) {
        Catalog catalog(s);
        shape.table = catalog.resolveTable(table);
        shape.columns = ResolveColumns(catalog.columns(shape.table), row.configured);
        shape.insert.reset();
        shape.key = key;
    }
    row.table = shape.table;
    row.columns = shape.columns;
}

// The connection kept for the periodic row, opened again when the settings
// name another database.
Session &rowSession(PluginContext &ctx)
{
    PeriodicRowShape &shape = ctx.database.RowShape;
    const dbaccess::ConnectionSpec spec = SensorDatabase(ctx);
    if (shape.session && shape.session->spec().describe() != spec.describe())
        shape = {};
    if (!shape.session)
        shape.session = std::make_shared<Session>(spec);
    return *shape.session;
}

bool unavailable(PluginContext &ctx, const platform::DatabaseError &e)
{
    return dbaccess::isUnavailable(ctx.settings.UseSQL ? dbaccess::Provider::PostgreSQL : dbaccess::Provider::SQLite, e);
}

// A server that was busy with the row's statement (cancelled at the
// deadline, another client's lock, no connection slot left). A SQLite lock
// costs its statement only a moment, and is tried again at once as before.
bool serverBusy(PluginContext &ctx, const platform::DatabaseError &e)
{
    return ctx.settings.UseSQL && dbaccess::isBusy(dbaccess::Provider::PostgreSQL, e);
}

bool mayHaveLanded(PluginContext &ctx, const platform::DatabaseError &e)
{
    return dbaccess::mayHaveLanded(ctx.settings.UseSQL ? dbaccess::Provider::PostgreSQL : dbaccess::Provider::SQLite,
                                   e);
}

// The row as it is kept, with the names as configured.
KeptRow keptRow(PluginContext &ctx, const PendingRow &row, bool mayHaveLanded)
{
    KeptRow k{KeptRow::Kind::Periodic, row.sampled, ctx.settings.TemperatureTable, row.configured, row.values,
              mayHaveLanded};
    k.taken = row.taken;
    return k;
}

// The database did not answer: the row waits with the kept rows (the first
// failure of an outage logged, later ones counted).
void keepRow(PluginContext &ctx, const PendingRow &row, const platform::DatabaseError &e)
{
    NoteRowsNotWritten(ctx, QStringLiteral("Log_Temperature"), e);
    KeepRow(ctx, keptRow(ctx, row, mayHaveLanded(ctx, e)));
}

// Executes the row (one statement, one transaction) on the kept connection;
// true when it went in.
bool runKept(PluginContext &ctx, PendingRow &row, std::optional<platform::DatabaseError> &failed)
{
    PeriodicRowShape &shape = ctx.database.RowShape;
    try {
        Session &kept = rowSession(ctx);
        resolveShape(ctx, kept, row);
        if (ctx.settings.DebugLog)
            LogDebug(ctx, QStringLiteral("Log Temperature Sensor Count=%1, %2")
                               .arg(ctx.sensors.LoggedSensorList.ubound())
                               .arg(row.text()));
        if (!shape.insert)
            shape.insert = std::make_shared<dbaccess::PreparedInsert>(kept, row.table, row.columns);
        shape.insert->run(row.values);
        return true;
    } catch (const platform::DatabaseError &e) {
        failed = e;
        return false;
    }
}

// Executes the row; on failure repairs the table on a fresh connection and
// tries once more. A database that does not answer keeps the row for later,
// as it does every row while earlier ones wait.
void storeRow(PluginContext &ctx, PendingRow &row)
{
    if (RowsKeptBefore(ctx, ctx.settings.TemperatureTable)) {
        KeepRow(ctx, keptRow(ctx, row, false));
        // One try of the kept rows, with the last row of the queue.
        if (!RowsQueuedBehind(ctx))
            WriteKeptRows(ctx);
        return;
    }
    std::optional<platform::DatabaseError> failed;
    if (runKept(ctx, row, failed)) {
        BusyTableFree(ctx, ctx.settings.TemperatureTable);
        NoteDatabaseAnswers(ctx, 0, 0);
        return;
    }
    // The kept connection may be the fault (a server restarted): it goes.
    ctx.database.RowShape = {};
    // A server busy with the statement past the deadline had the row's
    // whole time: the row is kept at that cut and the spell opens with it.
    // Tried again at once on another connection, it would meet the same
    // work and hold the writer, and every page held behind it, a second
    // deadline: the table waits out a pause (rowsinturn.h) while the rows
    // of other tables go in.
    if (serverBusy(ctx, *failed)) {
        if (TableWasBusy(ctx, *failed))
            PauseBusyTable(ctx, ctx.settings.TemperatureTable);
        keepRow(ctx, row, *failed);
        return;
    }
    if (unavailable(ctx, *failed)) {
        // Tried again at once on a fresh connection, as kept rows are (the
        // kept connection broke under a restarted server): one that may
        // have gone in before its answer was lost is looked for first.
        // Still no answer: it waits with them.
        KeepRow(ctx, keptRow(ctx, row, mayHaveLanded(ctx, *failed)));
        if (!RowsQueuedBehind(ctx))
            WriteKeptRows(ctx);
        return;
    }
    try {
        Session s(SensorDatabase(ctx));
        LogDebug(ctx, QStringLiteral("Log Temperature SQL Error ") + failed->description());
        ResizeFields(ctx, s, row.configured.mid(1), *failed);
        try {
            // The repair may have created the table or columns in their configured spelling.
            Catalog catalog(s);
            const QString table = catalog.resolveTable(row.table);
            s.insertRow(table, ResolveColumns(catalog.columns(table), row.configured), row.values);
            NoteDatabaseAnswers(ctx, 0, 0);
        } catch (const platform::DatabaseError &e) {
            if (unavailable(ctx, e))
                throw;
            LogDebug(ctx, QStringLiteral("Log Temperature Retry SQL Error ") + e.description());
            // The sample is lost; say so once rather than only in the debug file.
            LogMessage(ctx, kLogSource, QStringLiteral(" Log_Temperature sample not stored: ") + e.description());
        }
    } catch (const platform::DatabaseError &e) {
        if (!unavailable(ctx, e))
            throw;
        keepRow(ctx, row, e);
    }
}

// The row in its turn (database/rowsinturn.h); its failures are logged
// here, as the minute work would have.
void writeRow(PluginContext &ctx, PendingRow &row)
{
    try {
        storeRow(ctx, row);
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral(" Log_Temperature ") + row.text(), e);
    }
}

// A row taken while the tables are being changed waits for the change, in
// turn with the others, and is written after it.
void queueRow(PluginContext &ctx, const PendingRow &row)
{
    if (ctx.database.tablesAreBeingChanged())
        LogDebug(ctx, QStringLiteral("Log Temperature: the row waits until the database schema is adjusted"));
    WriteRowInTurn(ctx, keptRow(ctx, row, false), [&ctx, copy = row]() mutable { writeRow(ctx, copy); });
}

void afterRow(PluginContext &ctx)
{
    if (!ctx.settings.UploadKeyValue.value(0).isEmpty())
        RequireService(ctx.services.weather, "WeatherServices").UploadWU();
    // The board's sensor list is asked for once per run of the plug-in.
    RequireService(ctx.services.serial, "SerialServices").askForSensorListOnce();
}

} // namespace

void ReleasePeriodicRow(PluginContext &ctx)
{
    ctx.database.RowShape = {};
}

void Log_Temperature(PluginContext &ctx)
{
    DatabaseState &d = ctx.database;
    const SettingsVars &set = ctx.settings;
    // The statement's text only for the debug file and a failure: a row of
    // many values is long to write out.
    std::optional<PendingRow> pending;
    const auto statement = [&pending] { return pending ? pending->text() : QString(); };
    bool attempted = false;
    try {
        if (set.useNimbrix && set.AverageSites)
            RequireService(ctx.services.weather, "WeatherServices").AverageSiteData();
        d.LastLogTime = ctx.now();
        ctx.sensors.GustReset = true;
        if (!ctx.sensors.SensorDiscovery)
            RequireService(ctx.services.serial, "SerialServices").shortenTemp05QuietTime();
        if (ctx.core.StatusDevicesExist)
            updateCompositeErrorRate(ctx);
        if (d.SkipNextLog) {
            d.SkipNextLog = false;
        } else if (d.StartUpHold && !d.tablesAreBeingChanged()) {
            // The database checks have not run: the table may not be there.
            LogMessage(ctx, kLogSource, QStringLiteral("Data sample discarded because database schema is being adjusted"));
        } else {
            advanceDiscovery(ctx);
            if (ctx.sensors.LoggedSensorList.ubound() > 0) {
                pending = buildRow(ctx);
                pending->taken = TakeRowNumber(ctx);
                attempted = true;
                if (pending->onlyLostBoards)
                    LogDebug(ctx, QStringLiteral("Log Temperature: no row, every logged reading is of a board that is away"));
                else if (!ctx.settings.UseSQL && !RowsInTurn(ctx) && !d.tablesAreBeingChanged())
                    storeRow(ctx, *pending); // a file: at once, its failure ends the run
                else
                    queueRow(ctx, *pending);
            }
        }
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral(" Log_Temperature ") + statement(), e);
        return;
    }
    try {
        afterRow(ctx);
    } catch (const std::exception &e) {
        if (!attempted)
            LogMessage(ctx, kLogSource, QStringLiteral(" Log_Temperature ") + statement(), e);
    }
    // The boards' cycles this row holds are in a row now; the upload
    // above carried the same.
    if (pending && !pending->onlyLostBoards)
        NoteRowCycles(ctx);
    ctx.sensors.RowCycles.clear();
}
