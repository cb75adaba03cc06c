// The forecast page request: the chosen time, the forecast row and the
// page frame around the body.
#include "web/pages/forecastpage.h"

#include "core/databaseoutage.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/textutil.h"
#include "core/valueclasses.h"
#include "core/vbconvert.h"
#include "core/version.h"
#include "database/databaseconnection.h"
#include "database/forecasttables.h"
#include "database/refreshinterval.h"
#include "platform/database/catalog.h"
#include "platform/database/dialect.h"
#include "platform/errors.h"
#include "web/framework/hostwebfiles.h"
#include "web/framework/pageframe.h"
#include "web/framework/pageframing.h"
#include "web/pages/weathertexts.h"
#include "web/trends/periods.h"

using dbaccess::Catalog;
using dbaccess::Dialect;
using dbaccess::Session;

namespace {

// Answers a request for the forecast page. ForecastPageEntry ties one page state to the handler,
// ForecastPage makes sure the frame's header step has run, and FormatForecastScreen builds the
// page: header, chosen time, forecast row, local values, body, footer. The web values are new for
// each request, while the state lives on between requests, so anything not set again keeps its
// last value. A database failure while reading the row is logged and leaves values empty, and the
// page is still drawn; an error that escapes the building steps gives an empty answer.
QString column(const QList<dbaccess::ColumnInfo> &columns, const QString &name)
{
    // The search ignores case but returns the catalog's own spelling, which is needed because a
    // quoted name can be case-sensitive in SQL.
    const auto c = Catalog::findIn(columns, name, Qt::CaseInsensitive);
    if (!c)
        throw platform::DatabaseError(platform::DatabaseError::Kind::MissingColumn,
                                      QStringLiteral("Column %1 not found").arg(name), QString(), name);
    return c->name;
}

// value / 100 as text; rounded to a whole number when asked; "" for an
// empty or null field or one that is no number.
QString hundredthsText(const NamedRow &row, const QString &name, bool round)
{
    // ReadNamedRow stores its keys in lower case, so every lookup must lower the name as well.
    const QVariant v = row.value(name.toLower());
    if (v.isNull())
        return QString();
    const QString text = v.toString().trimmed();
    if (text.isEmpty() || !IsNumeric(text))
        return QString();
    // The field holds hundredths: "7260" gives 72.6, or 73 when a whole number is asked for.
    const double value = CDbl(text) / 100.0;
    return round ? NumberText(RoundHalfEven(value)) : NumberText(value);
}

QString textOf(const NamedRow &row, const QString &name)
{
    const QVariant v = row.value(name.toLower());
    return v.isNull() ? QString() : v.toString();
}

// The web values of the other weather plug-in's devices.
void readNimbrixValues(PluginContext &ctx, ForecastWebValues &web)
{
    const SettingsVars &s = ctx.settings;
    // The setting AverageSites picks both the house code and the first device number. The
    // barometer at offset 6 is device 77 of one house or device 7 of the other.
    const QString house = s.AverageSites ? ctx.core.gBaseCode2 : s.NimbrixHouseCode;
    const int base = s.AverageSites ? 71 : 1;
    auto device = [&](int offset) {
        return StripHTML(ctx, ctx.hs->DeviceString(house + QString::number(base + offset)));
    };
    // Values are filled one after another, so if a device read throws, those already read stay and
    // the rest remain empty.
    web.temperature = MakeNumber(ctx, device(0));
    web.windDirection = WindText(ctx, device(1));
    web.windSpeed = MakeNumber(ctx, device(2));
    web.barometer = MakeNumber(ctx, device(6));
    web.humidity = MakeNumber(ctx, device(7));
    web.realFeel = MakeNumber(ctx, device(12));
}

// Fills the web values from one forecast row. With useNimbrix on, temperature, wind, barometer,
// humidity and real feel come from devices instead, while UV, visibility, icons, highs, lows and
// the update time still come from the row.
void readWebValues(PluginContext &ctx, ForecastPageState &state, const NamedRow &row, ForecastWebValues &web)
{
    const SettingsVars &s = ctx.settings;
    web.rowRead = true;
    if (s.useNimbrix) {
        // Caught here, so a failing device does not cost the page the values that come from the
        // row.
        try {
            readNimbrixValues(ctx, web);
        } catch (const std::exception &e) {
            LogMessage(ctx, kLogSource, QStringLiteral(" ForecastASP:"), e);
        }
    } else {
        web.temperature = hundredthsText(row, QStringLiteral("v_Temp"), true);
        web.realFeel = hundredthsText(row, QStringLiteral("v_Real"), true);
        web.windSpeed = hundredthsText(row, QStringLiteral("vWindS"), false);
        web.windDirection = WindText(ctx, textOf(row, QStringLiteral("vWindD")));
        web.barometer = hundredthsText(row, QStringLiteral("vBarometer"), false);
        web.humidity = hundredthsText(row, QStringLiteral("vHumidity"), false);
    }
    // Without one of the two XML sources a plain dot stands in the UV place, whatever the row
    // holds.
    web.uv = (s.UseWeatherXMLSite || s.UseWeatherXMLFile) ? hundredthsText(row, QStringLiteral("vUV"), false)
                                                           : QStringLiteral(".");
    web.visibility = hundredthsText(row, QStringLiteral("vVisibility"), false);
    web.icon = textOf(row, QStringLiteral("v_CIcon"));
    for (int i = 0; i < 5; ++i) {
        // The columns count from 1 and the arrays from 0: highs[0] is F1Max and lows[4] is F5Min.
        web.highs[i] = hundredthsText(row, QStringLiteral("F%1Max").arg(i + 1), true);
        web.lows[i] = hundredthsText(row, QStringLiteral("F%1Min").arg(i + 1), true);
    }
    const QString list = textOf(row, QStringLiteral("v_Forecast"));
    // Splitting an empty text would give a list with one empty entry, so an empty field is turned
    // into an empty list first.
    web.forecast = list.isEmpty() ? QStringList() : list.split(QLatin1Char('|'));
    // This key is written in lower case by hand, as the row's keys require.
    const QVariant lastUp = row.value(QStringLiteral("v_lastup"));
    state.LastUpdate = lastUp.isNull() ? QDateTime() : Dialect::toDateTime(lastUp);
    state.LastUpdateText = state.LastUpdate.isValid() ? GeneralDate(state.LastUpdate) : QString();
}

// Reads the forecast row of the build into `web`. A missing table is made
// and logged; any database failure is logged and leaves the web values
// empty.
void readForecastRow(PluginContext &ctx, ForecastPageState &state, const std::optional<QDateTime> &chosen,
                     ForecastWebValues &web)
{
    const SettingsVars &s = ctx.settings;
    try {
        Session session(vorlanta::db::ForecastDatabase(ctx));
        Catalog catalog(session);
        // The table is found whatever the case of the configured name, and the catalog's spelling
        // is used in the queries below.
        auto table = catalog.findTable(s.ForecastTable, Qt::CaseInsensitive);
        if (!table) {
            LogMessage(ctx, kLogSource,
                       QStringLiteral(" ForecastASP: no forecast table %1, made empty").arg(s.ForecastTable));
            // The new table has no row to show, so the read ends here with rowRead still false and
            // the city left out.
            CreateForecastTable(ctx, &session);
            return;
        }
        const QList<dbaccess::ColumnInfo> columns = catalog.columns(*table);
        const QString t = Dialect::quote(*table);
        const QString id = Dialect::quote(column(columns, QStringLiteral("ID")));
        std::optional<QVariant> rowId;
        if (chosen) {
            const QString lastUp = Dialect::quote(column(columns, QStringLiteral("v_LastUp")));
            // Takes the lowest ID whose update time is not before the chosen one. With rows in
            // order of time at 10:00 and 11:00, choosing 10:30 shows the 11:00 row. The time is a
            // bound parameter; only quoted names are put into the text.
            rowId = session.scalar(
                QStringLiteral("SELECT %1 FROM %2 WHERE %3 >= ? ORDER BY %1 LIMIT 1").arg(id, t, lastUp),
                {Dialect::dateValue(*chosen)});
        }
        // A time past the last row shows the newest row.
        if (!rowId || rowId->isNull())
            rowId = session.scalar(QStringLiteral("SELECT Max(%1) FROM %2").arg(id, t));
        // An empty table: nothing to read, the city is still shown.
        if (!rowId || rowId->isNull()) {
            // Max over an empty table returns a null instead of no row, which is why both cases
            // are tested.
            web.rowRead = true;
            return;
        }
        // The row is read in a second query and may be gone by then; the web values then stay
        // empty.
        const auto row = ReadNamedRow(session, *table, column(columns, QStringLiteral("ID")), *rowId);
        if (row)
            readWebValues(ctx, state, *row, web);
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral(" ForecastASP:"), e);
    }
}

// Writes the page header and opens the div, table, row and cell that AddForecastBody closes at its
// end.
void addHeader(PluginContext &ctx, FastString &out)
{
    const SettingsVars &s = ctx.settings;
    const bool touch = ctx.web.gTouchscreenClient;
    const QString refresh = QString::number(NextRefreshInterval(ctx));
    // The arguments are told apart by position alone. The refresh interval must stay in seventh
    // place in all three lists, so the empty texts before it cannot be left out.
    QStringList args;
    if (s.excludeHeaderAndFooter) {
        args << QString() << QString() << QString() << QString() << QString() << QStringLiteral("no") << refresh
             << QStringLiteral("no") << QStringLiteral("no") << QString() << QStringLiteral("yes");
    } else if (touch) {
        args << QString() << QString() << QString() << QString() << QString() << QString() << refresh;
    } else {
        const QString title = QStringLiteral("Forecast&nbsp;&nbsp;<small><font size='1'></b> V") + programVersion()
            + QStringLiteral("</font></small>");
        args << title << QString() << s.bca << QString() << s.StyleSheet << QString() << refresh;
    }
    out.Add(CustomHeader(ctx, args));
    out.Add(QStringLiteral("<p>"));
    if (!s.ExcludeLinks)
        out.Add(ctx.web.MenuLinkBar);
    out.Add(QStringLiteral("<div align='center'><center><table border='2' class='tablecelloff' cellspacing='0' "
                           "width='600'>"));
    out.Add(QStringLiteral("<tr><td>"));
}

} // namespace

// Reads one row as a map from lower-case column name to value, or returns nothing when no row has
// that ID.
std::optional<NamedRow> ReadNamedRow(Session &s, const QString &table, const QString &idColumn, const QVariant &id)
{
    Catalog catalog(s);
    const QList<dbaccess::ColumnInfo> columns = catalog.columns(table);
    QStringList quoted;
    // The columns are listed by name instead of with a star, so value i of the result surely
    // belongs to column i of the catalog list.
    for (const auto &c : columns)
        quoted << Dialect::quote(c.name);
    const QList<dbaccess::Row> rows = s.query(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                                                  .arg(quoted.join(QStringLiteral(", ")), Dialect::quote(table),
                                                       Dialect::quote(idColumn)),
                                              {id});
    if (rows.isEmpty())
        return std::nullopt;
    NamedRow row;
    for (int i = 0; i < columns.size() && i < rows.first().size(); ++i)
        row.insert(columns.at(i).name.toLower(), rows.first().at(i));
    return row;
}

// Lets a date with a bare hour be read as a time: "1/15/2024 14" becomes "1/15/2024 14:00". A text
// with a colon, or with three parts such as "1/15/2024 2 PM", is returned unchanged.
QString ChosenTimeText(const QString &updateTime)
{
    if (!updateTime.contains(QLatin1Char(':')) && updateTime.split(QLatin1Char(' ')).size() == 2)
        return updateTime.trimmed() + QStringLiteral(":00");
    return updateTime;
}

QString ViewForNotUnderstoodText(const QString &typed)
{
    // Runs of white space are collapsed first, so a box holding only spaces counts as no date. At
    // most 80 characters of the typed text are repeated.
    const QString shown = typed.simplified();
    if (shown.isEmpty())
        return QStringLiteral("View for: no date was given, so today's view is shown.");
    // The text is returned unescaped because it also goes to the log; the caller passes it through
    // HtmlText for the page.
    return QStringLiteral("View for: \"%1\" is not a date and hour, so today's view is shown.").arg(shown.left(80));
}

// Builds the page in the order it is shown, but reads the row and the local values before adding
// any message or body, since both depend on them.
QString FormatForecastScreen(PluginContext &ctx, ForecastPageState &state)
{
    FastString out;
    try {
        state.MissingValueMark = QStringLiteral("<font color = '#C0C0C0'>.</font>");
        addHeader(ctx, out);

        std::optional<QDateTime> chosen;
        QString notUnderstood;
        host::WebRequest *request = ctx.web.gRequest;
        // Without a request the text is empty, so the block below, which uses the pointer, is
        // entered only when there is one.
        const QString update = request ? request->QueryString(QStringLiteral("Update")) : QString();
        if (!update.isEmpty()) {
            const QString typed = request->QueryString(QStringLiteral("UpdateTime"));
            const QString text = ChosenTimeText(typed);
            chosen = trends::ReadDateText(ctx.trends.locale, text);
            // A time that is no date never reaches a query: the page says
            // so and shows today's view instead.
            if (!chosen) {
                notUnderstood = ViewForNotUnderstoodText(typed);
                LogMessage(ctx, kLogSource, QStringLiteral(" ForecastASP: ") + notUnderstood);
            }
        }

        ForecastWebValues web;
        // readForecastRow catches its own errors, so a missing database is noticed by comparing
        // this counter before and after the call.
        const quint64 missingBefore = ctx.core.DatabaseOutage.missingSeen;
        readForecastRow(ctx, state, chosen, web);
        // A forecast database the server does not have is no busy one:
        // the page says which is missing and where to name another.
        const bool missing = ctx.core.DatabaseOutage.missingSeen != missingBefore;
        // The index of the last entry; an empty list gives -1, which works because qsizetype is
        // signed.
        const qsizetype last = web.forecast.size() - 1;
        // Up to 31 entries give the "_w" suffix for numbered icons: 15 entries make last 14, so it
        // is added; 32 entries make it 31, so it is not.
        web.iconSuffix = last < 31 ? QStringLiteral("_w") : QString();

        // The state outlives the request, so an old temperature would be shown again if no new one
        // were read.
        state.LocalConditions.temperature.clear();
        // The flag says whether a time was chosen; without one the date passed along is invalid.
        GetLocalData(ctx, state, chosen.has_value(), chosen.value_or(QDateTime()));

        if (missing)
            out.Add(QStringLiteral("<p class='refusal' id='dbmissing'><b>") + HtmlText(MissingDatabaseText(ctx))
                    + QStringLiteral("</b></p>"));
        if (!notUnderstood.isEmpty())
            out.Add(QStringLiteral("<p class='refusal' id='answer'><b>") + HtmlText(notUnderstood) + QStringLiteral("</b></p>"));
        AddForecastBody(ctx, state, web, out);
        if (!ctx.web.gTouchscreenClient && !ctx.settings.excludeHeaderAndFooter)
            out.Add(QStringLiteral("<br>") + RunCustomFooter(ctx));
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral(" ForecastASP:"), e);
        // What was gathered so far is dropped, so half a page with open tables is never returned.
        return QString();
    }
    return out.value();
}

// Runs the request behind a last catch, so a failure ends in the log and an empty answer.
QString ForecastPage(PluginContext &ctx, ForecastPageState &state, host::WebRequest &request,
                     host::WebResponse &response)
{
    try {
        // Through the page dispatcher the frame has run the header step
        // for this request already.
        if (ctx.web.gRequest != &request) {
            // Set before the frame starts, since FormatForecastScreen later reads the query from
            // this pointer, not from its arguments.
            ctx.web.gRequest = &request;
            ctx.web.gResponse = &response;
            StartPageFrame(ctx, request, response);
        }
        // Once the request has been refused, no database or sensor is read for it.
        if (ctx.web.native.gRefused)
            return QString();
        return FormatForecastScreen(ctx, state);
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("ForecastPage:"), e);
        return QString();
    }
}

PageEntry ForecastPageEntry()
{
    // Held by a shared pointer so that copies of the handler use the same state. This is what lets
    // the radar size measured on one visit serve the next.
    auto state = std::make_shared<ForecastPageState>();
    return [state](PluginContext &ctx, host::WebRequest &request, host::WebResponse &response) {
        return ForecastPage(ctx, *state, request, response);
    };
}
