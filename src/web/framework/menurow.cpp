/*
 * Turns entries of the Menus table into strips of HTML and joins them into one row. MenuRow
 * decides whether a row is wanted, logs the hit, and then lists either the top level or the branch
 * of the current page. branchRow also reports the page's own level, which MenuRow compares with
 * the user's level after the strips are built. Alert links come last, made from the weather data
 * rather than the database. The queries of the strips share one column order because entry reads
 * the columns by position.
 */
#include "web/framework/menurow.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/valueclasses.h"
#include "core/vbconvert.h"
#include "web/framework/hostwebfiles.h"
#include "web/framework/security.h"

#include <QUrl>
#include <optional>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// The weather site's page of one alert; the alert id follows directly.
constexpr char kAlertPage[] = "https://www.weather.gov/weather/alerts/?alertId=";

// Chosen by rowStyle. Link and Image strips end with their own line break, while a Buttons strip
// leaves it to appendStrip or prependStrip.
enum class Style { Link, Image, Buttons };

// How a strip is drawn: in the branch of a page the picture entry starts
// with a blank and the page's own entry is marked.
struct StripOptions
{
    Style style;
    bool branch = false;
    QString mark; // MenuURL of the page's own entry (branch strips only)
};

// Query columns of every strip: MenuItem, MenuURL, ParentID, SecureLevel, MenuImage.
QString entry(const dbaccess::Row &r, const StripOptions &o)
{
    const QString item = r.value(0).toString();
    const QString url = r.value(1).toString();
    const QString image = r.value(4).toString();
    // Built for every style because an Image entry without a picture falls back to it. The leading
    // blank is part of the text.
    const QString link = QStringLiteral(" <a href=\"") + HtmlText(url) + QStringLiteral("\">") + HtmlText(item) +
                         QStringLiteral("</a>");
    switch (o.style) {
    case Style::Link:
        // The star needs the whole address to equal the mark, case included.
        return (o.branch && url == o.mark ? QStringLiteral("*") : QString()) + link;
    case Style::Image:
        if (image.trimmed().isEmpty())
            return link;
        return (o.branch ? QStringLiteral(" ") : QString()) + QStringLiteral("<a href=\"") + HtmlText(url) +
               QStringLiteral("\"><img alt=\"") + HtmlText(item) + QStringLiteral("\" height=\"30\" src=\"") +
               HtmlText(image) + QStringLiteral("\" border=\"0\"></a>");
    case Style::Buttons:
        break;
    }
    // The address sits in a script string inside an HTML attribute, so it is escaped for the
    // script first and for HTML second. The browser undoes the two in the opposite order; swapping
    // the calls would break addresses that contain quotes.
    return QStringLiteral("<td><input type=\"button\" class=\"linkrowbutton\" value=\"") + HtmlText(item) +
           QStringLiteral("\"onClick=\"window.parent.location.href='") + HtmlText(ScriptText(url)) +
           QStringLiteral("'\"></td>") + kCrLf;
}

// The strip's entries; a button strip without the line break after its table.
QString strip(const QList<dbaccess::Row> &rows, const StripOptions &o)
{
    const QString separator = o.style == Style::Link ? QStringLiteral(" | ")
                              : o.style == Style::Image ? QStringLiteral(" ")
                                                        : QString();
    QStringList entries;
    for (const dbaccess::Row &r : rows)
        entries << entry(r, o);
    if (o.style == Style::Buttons)
        return QStringLiteral("<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\"><tr>") + entries.join(QString()) +
               QStringLiteral("</tr></table>");
    return entries.join(separator) + QStringLiteral("<br>") + kCrLf;
}

// An empty result leaves the row as it was, so no empty table or lone line break is written.
QString appendStrip(const QString &row, const QList<dbaccess::Row> &rows, const StripOptions &o)
{
    if (rows.isEmpty())
        return row;
    return row + strip(rows, o) + (o.style == Style::Buttons ? kCrLf : QString());
}

// The new strip goes in front, but for buttons the line break goes behind the whole row. Adding
// level 2 and then level 1 gives table 1, table 2 and two line breaks, so the tables follow each
// other directly.
QString prependStrip(const QString &row, const QList<dbaccess::Row> &rows, const StripOptions &o)
{
    if (rows.isEmpty())
        return row;
    return strip(rows, o) + row + (o.style == Style::Buttons ? kCrLf : QString());
}

// Refuses a null instead of reading it as 0, since the numbers steer the walk through the menu
// tree.
qint32 wholeNumber(const QVariant &v, const char *what)
{
    if (v.isNull())
        throw VbError(VbError::TypeMismatch, QStringLiteral("menu entry without %1").arg(QLatin1String(what)));
    return CLng(v.toString());
}

// A security mode that is set asks for the row by itself, and useMenuRow is then not read.
// Otherwise only "1" does.
bool rowWanted(PluginContext &ctx)
{
    if (!WebSettingsValue(ctx, QStringLiteral("usesecurity")).isEmpty())
        return true;
    if (IncludesSetting(ctx, QStringLiteral("useMenuRow")) == u"1")
        return true;
    // Reached for every value other than "1", so a missing setting is created and a different one
    // is overwritten with "0".
    SaveIncludesSetting(ctx, QStringLiteral("useMenuRow"), QStringLiteral("0"));
    return false;
}

void logHit(PluginContext &ctx, const QString &menuSelection)
{
    const QString hits = WebSettingsValue(ctx, QStringLiteral("logpagehits"));
    if (hits == u"1") {
        const QString &user = ctx.web.native.gUserName;
        const QString who = user.isEmpty() ? ServerVariable(ctx, QStringLiteral("REMOTE_ADDR"))
                                           : QStringLiteral(" the user: ") + user;
        LogMessage(ctx, QStringLiteral("Web Log"), menuSelection + QStringLiteral(" was accessed by ") + who);
    } else if (hits.isEmpty()) {
        // Only an empty setting is written, which puts the switch in the settings file for the
        // user to find; other values stay as they are.
        ctx.hs->SaveIniSetting(QString::fromLatin1(kWebSettingsSection), QStringLiteral("logpagehits"),
                               QStringLiteral("0"), QString::fromLatin1(kWebSettingsIni));
    }
}

// Makes a pattern for addresses that end in the text, with its own wildcards taken literally:
// my_page.asp becomes %my\_page.asp. The backslash must be replaced first, or those added for %
// and _ would be doubled.
QString likeSuffix(const QString &text)
{
    QString escaped = text;
    escaped.replace(u'\\', QLatin1String("\\\\")).replace(u'%', QLatin1String("\\%")).replace(u'_', QLatin1String("\\_"));
    return u'%' + escaped;
}

// The page's branch, top down, then its children. The page's level stays
// unset when the page is not in the menu.
QString branchRow(dbaccess::Session &db, const QString &menuSelection, Style style, qint32 userLevel,
                  std::optional<double> &pageLevel)
{
    const QList<dbaccess::Row> found =
        db.query(QStringLiteral("SELECT LevelID, ParentID, MenuID, SecureLevel FROM Menus WHERE MenuURL LIKE ? ESCAPE '\\'"),
                 {likeSuffix(menuSelection)});
    // Leaves pageLevel unset, which MenuRow treats as level 10.
    if (found.isEmpty())
        return QString();
    // Several addresses can share the ending; the first row returned stands for the page.
    const dbaccess::Row &page = found.first();
    const qint32 depth = wholeNumber(page.value(0), "LevelID");
    qint32 parent = wholeNumber(page.value(1), "ParentID");
    const qint32 number = wholeNumber(page.value(2), "MenuID");
    if (page.value(3).isNull())
        throw VbError(VbError::TypeMismatch, QStringLiteral("menu entry without SecureLevel"));
    pageLevel = CDbl(page.value(3).toString());

    const StripOptions branch{style, true, menuSelection};
    QString row;
    // Climbs from the page's own level to level 1, putting each strip in front of the ones below.
    // For a page at level 3 under entry 12, the first step lists the entries under 12 and reads
    // the parent of 12, say 4; the next lists the entries under 4.
    for (qint32 k = depth; k >= 1; --k) {
        // Above level 1 the join to M1 fetches the parent's own ParentID, which the next step
        // needs. A level 1 entry has no step above it, so its query does without the join.
        const QString sql =
            k == 1 ? QStringLiteral("SELECT M.MenuItem, M.MenuURL, M.ParentID, M.SecureLevel, M.MenuImage FROM Menus M "
                                    "WHERE M.ParentID = ? AND M.LevelID = ? AND M.SecureLevel <= ? ORDER BY M.SortOrder")
                   : QStringLiteral("SELECT M.MenuItem, M.MenuURL, M1.ParentID, M.SecureLevel, M.MenuImage FROM Menus M, "
                                    "Menus M1 WHERE M.ParentID = M1.MenuID AND M.ParentID = ? AND M.LevelID = ? AND "
                                    "M.SecureLevel <= ? ORDER BY M.SortOrder");
        const QList<dbaccess::Row> rows = db.query(sql, {parent, k, userLevel});
        if (rows.isEmpty())
            continue;
        // Every row of this result has the same parent entry, so the first one is enough.
        parent = wholeNumber(rows.first().value(2), "ParentID");
        row = prependStrip(row, rows, branch);
    }
    // The children name the page's MenuID as their parent and lie one level deeper. They go below
    // the branch, without a mark.
    const QList<dbaccess::Row> children = db.query(
        QStringLiteral("SELECT M.MenuItem, M.MenuURL, M.ParentID, M.SecureLevel, M.MenuImage FROM Menus M WHERE "
                       "M.ParentID = ? AND M.LevelID = ? AND M.SecureLevel <= ? ORDER BY M.SortOrder"),
        {number, depth + 1, userLevel});
    return appendStrip(row, children, StripOptions{style, true, QString()});
}

QString alertLinks(PluginContext &ctx)
{
    const QString ids = WeatherDataValue(ctx, kWeatherCurrentSection, QStringLiteral("AlertIDs"));
    QString use = IncludesSetting(ctx, QStringLiteral("useAlerts"));
    // An empty setting is stored as "0", so alert links stay off until it is set to "1".
    if (use.isEmpty()) {
        SaveIncludesSetting(ctx, QStringLiteral("useAlerts"), QStringLiteral("0"));
        use = QStringLiteral("0");
    }
    if (use != u"1" || ids.isEmpty())
        return QString();
    const QStringList list = ids.split(u',');
    FastString out;
    int number = 0;
    for (qsizetype i = 0; i < list.size(); ++i) {
        // Empty pieces get no link and no number: the ids A,,B give Weather Alert 1 and Weather
        // Alert 2.
        if (list.at(i).isEmpty())
            continue;
        out.Add(QStringLiteral("<a href=\"") + QLatin1String(kAlertPage) +
                HtmlText(QString::fromLatin1(QUrl::toPercentEncoding(list.at(i)))) +
                QStringLiteral("\" target=\"_blank\">Weather Alert ") + QString::number(++number) + QStringLiteral("</a>"));
        out.Add(i == list.size() - 1 ? QStringLiteral("<br>") + kCrLf : QStringLiteral(" | "));
    }
    return out.value();
}

// An empty setting means links, and any text other than LINK or IMAGE, in whatever case, means
// buttons.
Style rowStyle(const QString &rowstyle)
{
    const QString s = rowstyle.isEmpty() ? QStringLiteral("LINK") : rowstyle.toUpper();
    return s == u"LINK" ? Style::Link : s == u"IMAGE" ? Style::Image : Style::Buttons;
}

} // namespace

QString MenuRow(PluginContext &ctx, const QString &menuSelection)
{
    try {
        NativeWebState &web = ctx.web.native;
        const bool wanted = rowWanted(ctx);
        // Comes before the test of wanted, so hits are logged even on a host that shows no menu
        // row.
        logHit(ctx, menuSelection);
        if (!wanted)
            return QString();
        const Style style = rowStyle(web.rowstyle);
        qint32 userLevel = web.gSecurityLevel;
        std::optional<double> pageLevel;
        QString row;
        if (!HasMenuDatabase(ctx)) {
            // Without a database pageLevel stays unset and counts as 10. Against level 0 that
            // always exceeds, so under ENHANCED or BASIC the page goes to LogAuthorized whatever
            // the user's level.
            userLevel = 0;
        } else if (menuSelection.toUpper() == u"TOPLEVEL") {
            dbaccess::Session db(MenuDatabase(ctx));
            const QList<dbaccess::Row> rows =
                db.query(QStringLiteral("SELECT MenuItem, MenuURL, ParentID, SecureLevel, MenuImage FROM Menus WHERE "
                                        "LevelID = 1 AND SecureLevel <= ? ORDER BY SortOrder"),
                         {userLevel});
            row = appendStrip(QString(), rows, StripOptions{style, false, QString()});
            // The top level asks for nothing, so a user at level 0 passes the check below.
            pageLevel = 0;
        } else {
            dbaccess::Session db(MenuDatabase(ctx));
            row = branchRow(db, menuSelection, style, userLevel, pageLevel);
        }
        // Only SAME hands the row on to the footer; under other rules both values keep what they
        // held.
        if (web.footerlinkrule.toUpper() == u"SAME") {
            web.gFooterMenuRow = QStringLiteral("1");
            web.gFooterMenuURL = menuSelection;
        }
        const QString mode = web.usesecurity.toUpper();
        // A page at level 5 is refused to a user at level 4 and open at level 5. A page not found
        // in the menu counts as 10, so only level 10 opens it. Other security modes skip the
        // check.
        if (pageLevel.value_or(10) > userLevel && (mode == u"ENHANCED" || mode == u"BASIC"))
            LogAuthorized(ctx);
        // Alert links are added even when no menu entry was found, so the result can consist of
        // them alone.
        return row + alertLinks(ctx);
    } catch (const platform::PlatformError &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("MenuRow:"), e);
        return QString();
    }
}
