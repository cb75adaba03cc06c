/*
 * Builds the native page header from the page's arguments, the host's ini settings and its HTML
 * files. The arguments are first resolved into one HeaderArgs, which then passes through the head
 * and the body writers; both append to the same buffer, so their call order is the order of the
 * page. Defaults for missing ini keys are collected on the way and saved at the end. Some results
 * stay in ctx.web.native for later use: the security mode and sun times for the logo bar, and the
 * link style for the footer.
 */
#include "web/framework/pageheader.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/textutil.h"
#include "core/valueclasses.h"
#include "platform/host/api/pagehead.h"
#include "web/framework/hostwebfiles.h"
#include "web/framework/linkbar.h"
#include "web/framework/linkfiles.h"
#include "web/framework/menurow.h"

#include <QFileInfo>

namespace {

// Elements 0 to 11 of the header array; resolveArray ignores further ones.
constexpr int kArgCount = 12;

// Array elements that fall back to includes.ini, and what is written there
// when the key is missing too (nullptr: nothing).
struct ArgFallback
{
    int index;
    const char *key;
    const char *seed;
};
// Element 9, the security mode, is not in this table because resolveArray tries the web settings
// before includes.ini for it.
constexpr ArgFallback kArgFallbacks[] = {
    {0, "strPageTitle", "n/a"}, {5, "strShowLinks", "OldStyle"}, {6, "strRefresh", "0"},
    {7, "strHeader", nullptr},  {8, "strLogoYN", "Yes"},         {10, "HideTitle", "0"},
};

struct HeaderArgs
{
    // By index: 0 title, 1 body attributes, 2 background colour, 3 background image, 4 style
    // sheet, 5 link style, 6 refresh, 7 extra head HTML, 8 logo option, 9 security mode, 10 hide
    // title, 11 page scroll name. The text form fills only element 0 before the defaults are
    // applied.
    QString a[kArgCount];
    // Defaults the header stores in includes.ini for keys it found missing:
    // written together once the header is done, one file write instead of
    // one per key (a new root's first page stores up to eight).
    QList<host::IniEdit> seeds;
    QString bodyText;       // text form: the whole inside of the body tag
    bool noBodyStyle = false; // text form of three or more parts
    QString &title() { return a[0]; }
    QString &linkStyle() { return a[5]; }
    QString &refresh() { return a[6]; }
    QString &logo() { return a[8]; }
    QString &hideTitle() { return a[10]; }
};

// The host's web settings and files one header uses.
struct HeaderInputs
{
    QString siteTitle, bodyOnLoad, autoRefresh;
    bool touch = false;
};

QString upper(const QString &s) { return s.toUpper(); }
bool isNoFile(const QString &text) { return text == QLatin1String(kNoFile); }

// Only queues the edit; XCustomHeader writes the queue, so a seed added after its save would be
// lost.
void seed(HeaderArgs &h, const QString &key, const QString &value)
{
    h.seeds << host::IniEdit::save(QString::fromLatin1(kIncludesSection), key, value);
}

QString fromIncludes(PluginContext &ctx, HeaderArgs &h, const char *key, const char *seedValue)
{
    const QString value = IncludesSetting(ctx, QLatin1String(key));
    // The seed is for later requests. This call still returns the empty text, and resolveArgs
    // supplies the default for the current page.
    if (value.isEmpty() && seedValue)
        seed(h, QLatin1String(key), QLatin1String(seedValue));
    return value;
}

void resolveArray(PluginContext &ctx, const QStringList &list, HeaderArgs &h)
{
    // A short array is allowed: elements it does not have stay empty and take the same fallbacks
    // as empty ones.
    for (int i = 0; i < kArgCount && i < list.size(); ++i)
        h.a[i] = list.at(i);
    for (const ArgFallback &f : kArgFallbacks) {
        if (h.a[f.index].isEmpty())
            h.a[f.index] = fromIncludes(ctx, h, f.key, f.seed);
    }
    // The order is the page's own argument, then the web setting, then includes.ini; the first
    // non-empty value wins.
    if (h.a[9].isEmpty())
        h.a[9] = WebSettingsValue(ctx, QStringLiteral("usesecurity"));
    if (h.a[9].isEmpty())
        h.a[9] = fromIncludes(ctx, h, "UseSecurity", "None");
    // logoCells reads the mode from here, not from the array, to decide whether and how to show
    // the user name.
    ctx.web.native.usesecurity = h.a[9];
}

HeaderArgs resolveArgs(PluginContext &ctx, const QVariant &args)
{
    HeaderArgs h;
    // An array may arrive as either list type. Anything else is read as text, and an empty text
    // leaves all arguments to the defaults below.
    const bool isArray = args.typeId() == QMetaType::QStringList || args.typeId() == QMetaType::QVariantList;
    if (isArray) {
        resolveArray(ctx, args.toStringList(), h);
    } else if (const QString text = args.toString(); !text.isEmpty()) {
        // The text form is title, body text and further parts, divided by double commas.
        // "Charts,,class=wide,," gives three parts, the last one empty: split keeps empty parts,
        // so noBodyStyle becomes true.
        const QStringList parts = text.split(QStringLiteral(",,"));
        h.title() = parts.at(0);
        h.bodyText = parts.value(1);
        h.noBodyStyle = parts.size() >= 3;
    }
    // Fills only empty values, so it has to run after both argument forms are read. The last two
    // calls work on shared web state, where the default stays after this header.
    auto orDefault = [](QString &v, const char *def) {
        if (v.isEmpty())
            v = QLatin1String(def);
    };
    orDefault(h.title(), " ");
    orDefault(h.linkStyle(), "OLDSTYLE");
    orDefault(h.refresh(), "0");
    orDefault(h.logo(), "Yes");
    orDefault(h.hideTitle(), "0");
    orDefault(ctx.web.native.useslideinmenu, "No");
    orDefault(ctx.web.native.usesecurity, "None");
    return h;
}

QString fileText(PluginContext &ctx, const char *relative)
{
    return FileContents(ctx, HostFilePath(ctx, QLatin1String(relative)));
}

// The touch-screen variant of a file when there is one, else the general one.
QString clientFile(PluginContext &ctx, bool touch, const char *touchFile, const char *file)
{
    // A missing touch-screen file is no error: the general file is read instead, and if that is
    // missing too the caller gets the no-file marker, which addFound drops.
    if (touch) {
        const QString text = fileText(ctx, touchFile);
        if (!isNoFile(text))
            return text;
    }
    return fileText(ctx, file);
}

void addFound(FastString &out, const QString &text)
{
    if (!isNoFile(text))
        out.Add(text);
}

void writeHead(PluginContext &ctx, HeaderArgs &h, const HeaderInputs &in, FastString &out)
{
    out.Add(QStringLiteral("<html><head><title>") + in.siteTitle + QStringLiteral(" - ") + StripHTML(ctx, h.title()) +
            QStringLiteral("</title>"));
    // A sheet named by the page wins. Otherwise the text form with three or more parts gets the
    // sheet without body rules, and all other pages get the usual one.
    QString sheet = h.a[4];
    if (sheet.isEmpty())
        sheet = h.noBodyStyle ? QStringLiteral("styleNoBody.css") : QStringLiteral("style.css");
    out.Add(QStringLiteral("<link rel=\"stylesheet\" type=\"text/css\" href=\"/") + sheet + QStringLiteral("\">"));
    out.Add(QStringLiteral("<meta HTTP-EQUIV=\"EXPIRES\" CONTENT=\"0\">"));
    out.Add(QStringLiteral("<meta HTTP-EQUIV=\"Pragma\" CONTENT=\"no-cache\">"));
    // Texts compared as texts: "10" and "2" refresh, "05" does not.
    const QString &refresh = h.refresh();
    auto refreshTag = [](const QString &seconds) {
        return QStringLiteral("<meta HTTP-EQUIV=\"refresh\" CONTENT=\"") + seconds + QStringLiteral("\">");
    };
    // "1" means the host's own interval: with auto_refresh "60" the page reloads after 60 seconds.
    // With "0" there is no reload, as "1" is not greater than "1" in the second test either.
    if (refresh == u"1" && in.autoRefresh > QLatin1String("0"))
        out.Add(refreshTag(in.autoRefresh));
    else if (refresh > QLatin1String("1") && IsNumeric(refresh))
        out.Add(refreshTag(refresh));
    const QString &extra = h.a[7];
    // These exact words, case included, mean no extra content; any other text goes into the head
    // as HTML.
    if (!(extra == u"No_Logo" || extra == u"no" || extra.isEmpty()))
        out.Add(extra);
    addFound(out, clientFile(ctx, in.touch, "html/meta_touchscreen.htm", "html/meta.htm"));
    const QString logo = upper(h.logo());
    // The logo option carries two switches: NO_LOGO_SLIDE turns off both the slide-in menu and the
    // logo bar, NO_SLIDE only the menu, and NO_LOGO only the bar, which logoCells decides.
    if (logo != u"NO_LOGO_SLIDE" && logo != u"NO_SLIDE" && upper(ctx.web.native.useslideinmenu) == u"YES" && !in.touch)
        out.Add(ssmItems(ctx));
    // Last in the head, so the phone rules come after the page's own sheets.
    out.Add(host::pluginPageHead());
    out.Add(QStringLiteral("</head>"));
}

QString bodyTag(HeaderArgs &h, const HeaderInputs &in)
{
    // Body text from the text form replaces everything below: attributes, colour, image and the
    // host's onload script are then not looked at.
    if (!h.bodyText.isEmpty())
        return QStringLiteral("<body ") + h.bodyText + u'>';
    QString attributes = h.a[1];
    const QString &color = h.a[2];
    const QString &image = h.a[3];
    // Touch clients get the old bgcolor and background attributes, others an inline style. Colour
    // "white" without an image gives bgcolor="white" for the former and a style holding only
    // background-color for the latter.
    if (in.touch) {
        if (!color.isEmpty())
            attributes += QStringLiteral("  bgcolor=\"") + color + u'"';
        if (!image.isEmpty())
            attributes += QStringLiteral("  background=\"") + image + u'"';
    } else if (!color.isEmpty() || !image.isEmpty()) {
        attributes += QStringLiteral(" style=\"");
        if (!color.isEmpty())
            attributes += QStringLiteral(" background-color: ") + color + QStringLiteral("; ");
        if (!image.isEmpty())
            attributes += QStringLiteral(" background-image: url(") + image + QStringLiteral(");");
        attributes += u'"';
    }
    if (!attributes.isEmpty())
        return QStringLiteral("<body ") + attributes + u'>';
    // Reached only when the page gave no attributes, colour or image, so one of these is enough to
    // keep the host's onload script out of the tag.
    if (!in.bodyOnLoad.isEmpty())
        return QStringLiteral("<body onload=\"") + in.bodyOnLoad + QStringLiteral("\" >");
    return QStringLiteral("<body>");
}

void writeLinksBlock(PluginContext &ctx, HeaderArgs &h, bool touch, FastString &out)
{
    const QString style = upper(h.linkStyle());
    // Only a menu row goes into the block. The YES and OLDSTYLE links are written straight to the
    // output, outside the centred div, and the block then adds just this space.
    QString block = QStringLiteral(" ");
    if (style == u"YES") {
        const QString links = LinkFile(ctx);
        out.Add(isNoFile(links) ? HSLinks(ctx) : links);
    } else if (style == u"OLDSTYLE") {
        addFound(out, fileText(ctx, touch ? "html/links_touchscreen.htm" : "html/links.htm"));
    } else if (style != u"NO") {
        // A style that is not one of the three keywords is itself the menu row's argument, so it
        // is passed on in its own case, not upper-cased.
        block = MenuRow(ctx, h.linkStyle());
    }
    out.Add(touch ? QStringLiteral("<div align=\"center\">") + block + QStringLiteral("</div>") : block);
}

QString logoImage(const QString &link)
{
    // An unset link leads to the device page, "none" in any case shows the picture without a link,
    // and other text becomes the link target.
    if (link.isEmpty())
        return QStringLiteral("<a href=\"/stat\" target=\"_top\"><img alt=\"Link to Host Devices.\"  width=\"133\" "
                              "height=\"25\" src=\"/kesmall.jpg\" border=\"0\"></a>");
    if (upper(link) == u"NONE")
        return QStringLiteral("<img alt=\"Host Logo\" width=\"133\" height=\"25\" src=\"/kesmall.jpg\" border=\"0\">");
    return QStringLiteral("<a href=\"") + link + QStringLiteral("\" target=\"_top\"><img alt=\"Link to ") + link +
           QStringLiteral(".\"  width=\"133\" height=\"25\" src=\"/kesmall.jpg\" border=\"0\"></a>");
}

// A logo-bar cell is shown while its key is missing or empty.
bool cellShown(PluginContext &ctx, const char *key) { return IncludesSetting(ctx, QLatin1String(key)).isEmpty(); }

QString sunCell(const char *image, const char *label, const QString &time)
{
    const QString t = HtmlText(time);
    return QStringLiteral("<td nowrap><img src=\"/") + QLatin1String(image) + QStringLiteral(".gif\" height=\"25\" alt=\"") +
           QLatin1String(label) + QStringLiteral(" is at ") + t +
           QStringLiteral(".\" align=\"absmiddle\" border=\"0\"> <b>") + QLatin1String(label) +
           QStringLiteral(":</b> ") + t + QStringLiteral("</td>");
}

// The cells of the logo bar, the logo cell included; none for the logo
// options that switch it off.
QStringList logoCells(PluginContext &ctx, HeaderArgs &h)
{
    // An empty list means no bar at all. Otherwise the list has at least the logo cell, even when
    // the ini keys hide all the others.
    const QString logo = upper(h.logo());
    if (logo == u"NO_LOGO" || logo == u"NO_LOGO_SLIDE")
        return {};
    NativeWebState &web = ctx.web.native;
    // Read once, so that the clock and the date cell cannot fall on different days around
    // midnight.
    const QDateTime now = ctx.now();
    QStringList cells;
    if (cellShown(ctx, "logoShowClock"))
        cells << QStringLiteral("<td><img height=\"25\" src=\"/clock.gif\" alt=\"The time is ") + GeneralDate(now) +
                     QStringLiteral("\" align=\"absmiddle\" border=\"0\"></td>");
    if (cellShown(ctx, "logoShowDate"))
        cells << QStringLiteral("<td>") + GeneralDate(QDateTime(now.date(), QTime(0, 0))) + QStringLiteral("</td>");
    if (cellShown(ctx, "logoShowTime"))
        cells << QStringLiteral("<td nowrap>") + fileText(ctx, "html/javascript/clock.js") + QStringLiteral("</td>");
    // The host has no sun times without a location (or where the sun
    // stays up or down all day): a label with nothing after it is left out.
    if (cellShown(ctx, "logoShowSunrise") && !web.gSunrise.isEmpty())
        cells << sunCell("sunrise", "Sunrise", web.gSunrise);
    if (cellShown(ctx, "logoShowSunset") && !web.gSunset.isEmpty())
        cells << sunCell("sunset", "Sunset", web.gSunset);
    if (cellShown(ctx, "logoShowWeatherManTemp")) {
        // The temperature text also picks the icon: "72" loads t72.gif. Without a value the cell
        // is left out, as there would be no icon to name.
        const QString t = HtmlText(WeatherDataValue(ctx, kWeatherCurrentSection, QStringLiteral("Temp")));
        if (!t.isEmpty())
            cells << QStringLiteral("<td nowrap><b>Temp:</b> <img border=\"0\" align=\"absmiddle\" alt=\"Temperature is ") +
                         t + QStringLiteral(" degrees \" src=\"/weathericons/dewpoint/t") + t + QStringLiteral(".gif\" ></td>");
    }
    if (cellShown(ctx, "logoShowUsername")) {
        // Other modes, "None" among them, show no user cell.
        const QString mode = upper(web.usesecurity);
        if (mode == u"ENHANCED")
            cells << QStringLiteral("<td nowrap><b>User:</b> ") + HtmlText(web.gUserName) + QStringLiteral("</td>");
        else if (mode == u"BASIC")
            cells << QStringLiteral("<td nowrap><b>User:</b> ") + HtmlText(web.gUserName.toUpper()) + QStringLiteral("</td>");
    }
    // This cell also closes the table row that writeTitle opens, so it has to stay last in the
    // list.
    cells << QStringLiteral("<td align=\"right\" colspan=\"1\">") + logoImage(IncludesSetting(ctx, QStringLiteral("logoImageLink"))) +
                 QStringLiteral("</td></tr>");
    return cells;
}

void writeTitle(PluginContext &ctx, HeaderArgs &h, bool touch, FastString &out)
{
    // "n/a" is the title seeded in includes.ini, so a page that falls back to it shows no title.
    const bool showTitle = h.hideTitle() == u"0" && h.title() != u"n/a";
    if (touch) {
        if (showTitle)
            out.Add(QStringLiteral("<div align=\"center\"><strong>") + h.title() + QStringLiteral("</strong></div>"));
        return;
    }
    const QStringList cells = logoCells(ctx, h);
    FastString bar;
    if (!cells.isEmpty())
        bar.Add(QStringLiteral("<tr class=\"logobar\">") + cells.join(QString()));
    const QString logoBar = bar.value();
    // Title and logo bar appear together or not at all: hiding the title also hides the bar, and a
    // logo option without a bar also drops the title from the page body.
    if (logoBar.isEmpty() || !showTitle)
        return;
    out.Add(QStringLiteral("<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" width=\"100%\" summary=\"Logo Bar\">"));
    // The title row spans the whole bar: with a clock, a date and the logo cell, cells.size() is 3
    // and so is the colspan. The title goes in as HTML here, while writeHead strips its tags for
    // the window title.
    out.Add(QStringLiteral("<tr><td colspan=\"") + QString::number(cells.size()) + QStringLiteral("\" class=\"pagetitle\">") +
            h.title() + QStringLiteral("</td></tr>"));
    out.Add(logoBar);
    out.Add(QStringLiteral("</table>"));
}

void writeBody(PluginContext &ctx, HeaderArgs &h, const HeaderInputs &in, FastString &out)
{
    out.Add(bodyTag(h, in));
    if (QFileInfo::exists(HostFilePath(ctx, QStringLiteral("html/images/blank.gif"))))
        out.Add(QStringLiteral("<table border=\"0\"><tr><td><a href=\"#pagecontent\"><img src=\"/images/cancel.gif\" "
                               "height=1 border=0 width=1 alt=\"Jump to page content.\"></a></td></tr></table>"));
    if (!ctx.settings.excludeHeaderAndFooter)
        addFound(out, clientFile(ctx, in.touch, "html/head_touchscreen.htm", "html/head.htm"));
    QString location = IncludesSetting(ctx, QStringLiteral("linkslocation"));
    if (location.isEmpty()) {
        seed(h, QStringLiteral("linkslocation"), QStringLiteral("1"));
        location = QStringLiteral("0");
    }
    // Links can come before the title only on touch screens. Other clients get them after it
    // whatever linkslocation says, and the second test below keeps the block from being written
    // twice.
    const bool linksFirst = location == u"1" && in.touch;
    if (linksFirst)
        writeLinksBlock(ctx, h, in.touch, out);
    writeTitle(ctx, h, in.touch, out);
    QString scroll = IncludesSetting(ctx, QStringLiteral("usePageScroll"));
    if (scroll.isEmpty()) {
        seed(h, QStringLiteral("usePageScroll"), QStringLiteral("0"));
        scroll = QStringLiteral("0");
    }
    const QString &name = h.a[11];
    // The page's own name switches scrolling on even when the setting is "0", and the name "None"
    // switches it off even when the setting is "1". With "1" and no name, "Default" is used.
    if ((scroll == u"1" || !name.isEmpty()) && name != u"None")
        out.Add(PageScroll(ctx, name.isEmpty() ? QStringLiteral("Default") : name));
    // Kept for the footer: XCustomFooter repeats this style when the host's footer rule is SAME.
    ctx.web.native.gHeaderShowLinks = h.linkStyle();
    if (!linksFirst)
        writeLinksBlock(ctx, h, in.touch, out);
    // Target of the "Jump to page content" link near the top of the body, so the two names have to
    // agree.
    out.Add(QStringLiteral("<a name=\"pagecontent\"></a>"));
}

} // namespace

QString XCustomHeader(PluginContext &ctx, const QVariant &args)
{
    try {
        HeaderArgs h = resolveArgs(ctx, args);
        // Stored before the body is written because logoCells takes the sun times from the shared
        // state and leaves out a cell whose time is empty.
        ctx.web.native.gSunrise = ctx.hs->sunrise();
        ctx.web.native.gSunset = ctx.hs->sunset();
        HeaderInputs in;
        in.siteTitle = HostWebSetting(ctx, QStringLiteral("gWebPageTitle"));
        in.bodyOnLoad = HostWebSetting(ctx, QStringLiteral("BODY_OnLoad"));
        in.autoRefresh = HostWebSetting(ctx, QStringLiteral("auto_refresh"));
        in.touch = ctx.web.gTouchscreenClient;
        FastString out;
        writeHead(ctx, h, in, out);
        writeBody(ctx, h, in, out);
        // Has to follow writeBody, which may still queue seeds. If an earlier step throws, nothing
        // is saved and the next header finds the same keys missing.
        if (!h.seeds.isEmpty())
            ctx.hs->SaveIniBatch(QString::fromLatin1(kIncludesIni), h.seeds);
        return out.value();
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral(" CustomHeader:"), e);
        // The partly built text is dropped. CustomHeader adds the phone head lines to this empty
        // header, so the page still gets those.
        return QString();
    }
}
