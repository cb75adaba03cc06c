/*
 * Builds two pieces of page text, the slide-in menu script and the links block. ssmItems opens the
 * menu database for one call, turns the preference row and the menu entries into script lines, and
 * puts both in place of two markers in a template file. LinkFile leaves the database alone and
 * picks one file from the host's html folder, trying numbered names from the user's level
 * downwards. The two meet only in the page state in ctx.web, which supplies the user name,
 * security mode and touch-screen flag. An error caught in either is logged and gives empty text,
 * so the page around it can still be built.
 */
#include "web/framework/linkfiles.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/valueclasses.h"
#include "web/framework/hostwebfiles.h"

namespace {

// Where the slide-in menu's bar leads when the user chose nothing.
constexpr char kForumAddress[] = "/forums/";

const QString kCrLf = QStringLiteral("\r\n");

// One preference line: name, its column in the row, whether the value is
// quoted, and its default.
enum class PrefKind { Number, Static, Cols, NullDefault, BlankDefault };
// One table entry drives both cases: with a stored row the kind decides how the column is read,
// without one the fallback is written as it stands.
struct PrefLine
{
    const char *name;
    // Counts from 0 in the SELECT list of preferenceText, so adding or moving a column there means
    // renumbering the table.
    int column; // in the preference query; -1: none
    PrefKind kind;
    const char *fallback;
};
// The table's order is the order of the script lines, not of the columns: barWidth (column 9) is
// written before barText (column 8).
constexpr PrefLine kPrefLines[] = {
    {"YOffset", 0, PrefKind::Number, "100"},
    {"XOffset", 1, PrefKind::Number, "0"},
    {"staticYOffset", 2, PrefKind::Number, "30"},
    {"slideSpeed", 3, PrefKind::Number, "0"},
    {"waitTime", 4, PrefKind::Number, "1500"},
    {"menuIsStatic", 5, PrefKind::Static, "yes"},
    {"menuWidth", 6, PrefKind::Number, "150"},
    {"menuCols", -1, PrefKind::Cols, "2"},
    {"barLink", 7, PrefKind::NullDefault, kForumAddress},
    {"barWidth", 9, PrefKind::Number, "20"},
    {"barText", 8, PrefKind::NullDefault, "Host Forums"},
    {"linkOverBGColor", 10, PrefKind::BlankDefault, "#FFFF99"},
    {"linkBGColor", 11, PrefKind::BlankDefault, "white"},
    {"linkTarget", 12, PrefKind::BlankDefault, "_top"},
};
// Without a preference row the last three lines come in this order.
constexpr const char *kDefaultTail[] = {"linkTarget", "linkBGColor", "linkOverBGColor"};

bool quoted(PrefKind kind) { return kind != PrefKind::Number && kind != PrefKind::Cols; }

// Only quoted values pass through ScriptText, so an unquoted one must already be a plain number.
// The results look like YOffset=100; and linkTarget="_top"; with the quotes added here.
QString prefLine(const char *name, PrefKind kind, const QString &value)
{
    const QString v = quoted(kind) ? u'"' + ScriptText(value) + u'"' : value;
    return QString::fromLatin1(name) + u'=' + v + u';';
}

QString prefValue(const PrefLine &p, const dbaccess::Row &row)
{
    // menuCols has no column in the query, so it is 2 for every user.
    if (p.column < 0)
        return QString::fromLatin1(p.fallback);
    const QVariant v = row.value(p.column);
    switch (p.kind) {
    case PrefKind::Number:
        // A stored row must hold every number; the fallbacks of this kind serve only users without
        // a row.
        if (v.isNull())
            throw VbError(VbError::TypeMismatch, QStringLiteral("MenuPOPPref value of %1 is missing").arg(p.name));
        // A number, and only a number, goes into the script unquoted.
        return NumberText(CDbl(v.toString()));
    case PrefKind::Static:
        // Only the value 1 gives yes. A null in a stored row gives no, although a user without a
        // row gets yes from the table.
        return !v.isNull() && Val(v.toString()) == 1.0 ? QStringLiteral("yes") : QStringLiteral("no");
    case PrefKind::NullDefault:
        // Only null falls back here; a stored empty text is kept. BlankDefault below also replaces
        // text made of blanks alone, but returns other text untrimmed.
        return v.isNull() ? QString::fromLatin1(p.fallback) : v.toString();
    case PrefKind::BlankDefault:
        return v.isNull() || v.toString().trimmed().isEmpty() ? QString::fromLatin1(p.fallback) : v.toString();
    case PrefKind::Cols:
        break;
    }
    return QString::fromLatin1(p.fallback);
}

QString preferenceText(PluginContext &ctx, dbaccess::Session &db)
{
    const QList<dbaccess::Row> rows = db.query(
        QStringLiteral("SELECT yoffset, xoffset, staticyoffset, slidespeed, waittime, menuIsStatic, menuwidth, barlink, "
                       "bartext, barwidth, mouseovercolor, mouseoutcolor, targetwindow FROM MenuPOPPref WHERE UserID = ?"),
        {ctx.web.native.gUserName});
    QStringList lines;
    // Only the first row counts if the user has several. This text ends without a line break,
    // while the default text below ends with one.
    if (!rows.isEmpty()) {
        for (const PrefLine &p : kPrefLines)
            lines << prefLine(p.name, p.kind, prefValue(p, rows.first()));
        return lines.join(kCrLf);
    }
    // The BlankDefault lines are held back here and added from kDefaultTail. A new entry of that
    // kind must be named there too, or it will be absent for users without a stored row.
    for (const PrefLine &p : kPrefLines) {
        if (p.kind != PrefKind::BlankDefault)
            lines << prefLine(p.name, p.kind, QString::fromLatin1(p.fallback));
    }
    for (const char *name : kDefaultTail) {
        for (const PrefLine &p : kPrefLines) {
            if (qstrcmp(p.name, name) == 0)
                lines << prefLine(p.name, p.kind, QString::fromLatin1(p.fallback));
        }
    }
    return lines.join(kCrLf) + kCrLf;
}

// Writes one array element per row, numbered from 0 without gaps because the row index is used. A
// heading named Lights in the first row becomes ssmItems[0]=["Lights","",""].
QString entryLines(PluginContext &ctx, dbaccess::Session &db)
{
    const QString address = ServerVariable(ctx, QStringLiteral("REMOTE_ADDR"));
    const QList<dbaccess::Row> rows = db.query(
        QStringLiteral("SELECT P.MenuID, P.MenuText, P.MenuURL, M.MenuItem, M.MenuURL, P.IsHeader, P.IsActive "
                       "FROM MenuPOP P LEFT JOIN Menus M ON P.MenuID = M.MenuID WHERE P.IsActive=1 AND P.UserID = "
                       "(SELECT UserID FROM MenuUsers WHERE SecID = ? LIMIT 1) ORDER BY P.SortOrder, M.MenuItem"),
        {address});
    FastString out;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const dbaccess::Row &r = rows.at(i);
        // A heading shows the user's own MenuText and has no address; other rows take both text
        // and address from the joined Menus entry. The LEFT JOIN keeps rows without such an entry,
        // and they come out with empty texts.
        const bool heading = !r.value(5).isNull() && Val(r.value(5).toString()) != 0.0;
        const QString first = heading ? r.value(1).toString() : r.value(3).toString();
        const QString second = heading ? QString() : r.value(4).toString();
        out.Add(QStringLiteral("ssmItems[") + QString::number(i) + QStringLiteral("]=[\"") + ScriptText(first) +
                QStringLiteral("\",\"") + ScriptText(second) + QStringLiteral("\",\"\"]") + kCrLf);
    }
    return out.value();
}

// Level 5 with extension htm on a touch-screen client gives html/links5_touchscreen.htm; an empty
// middle gives the file without a level.
QString linksPath(PluginContext &ctx, const QString &middle, const QString &ext)
{
    const QString suffix = ctx.web.gTouchscreenClient ? QStringLiteral("_touchscreen") : QString();
    return HostFilePath(ctx, QStringLiteral("html/links") + middle + suffix + u'.' + ext);
}

} // namespace

QString ssmItems(PluginContext &ctx)
{
    try {
        dbaccess::Session db(MenuDatabase(ctx));
        const QString prefs = preferenceText(ctx, db);
        const QString entries = entryLines(ctx, db);
        // Checked before the template is read, so a user without entries costs no file access. The
        // single blank keeps this case apart from the empty text of a failure.
        if (entries.isEmpty())
            return QStringLiteral(" ");
        QString text = FileContents(ctx, HostFilePath(ctx, QStringLiteral("html/includes/ssmitems.txt")));
        text.replace(QLatin1String("(******REPLACE_SSMITEMS******)"), entries);
        text.replace(QLatin1String("(******REPLACE_SSMPREFS******)"), prefs);
        return text;
    } catch (const platform::PlatformError &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("ssmItems:"), e);
        return QString();
    }
}

QString LinkFile(PluginContext &ctx)
{
    try {
        NativeWebState &web = ctx.web.native;
        const QString ext = web.linkfileext;
        // Without a mode of ENHANCED, or without an extension for the per-level files, the user's
        // level plays no part and the plain htm file is used.
        if (web.usesecurity.toUpper() != u"ENHANCED" || ext.isEmpty())
            return FileContents(ctx, linksPath(ctx, QString(), QStringLiteral("htm")));
        // Only the host's own spelling keeps the user's level; any other
        // spelling of the mode opens the links of every level.
        const qint16 level = web.usesecurity == u"Enhanced" ? web.gSecurityLevel : qint16(10);
        // The level goes back into the page state, so a MenuRow call later in the same page works
        // with this value.
        web.gSecurityLevel = level;
        // Level 3 tries links3, links2 and links1 and stops at the first file found; level 0 tries
        // none of them and goes straight to the unnumbered file.
        for (int n = 10; n >= 1; --n) {
            if (level < n)
                continue;
            const QString text = FileContents(ctx, linksPath(ctx, QString::number(n), ext));
            if (text != QLatin1String(kNoFile))
                return text;
        }
        return FileContents(ctx, linksPath(ctx, QString(), ext));
    } catch (const platform::PlatformError &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("LinkFile:"), e);
        return QString();
    }
}
