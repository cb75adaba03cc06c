#include "platform/host/hostpage.h"

#include "platform/host/hosttext.h"

#include <cstring>

namespace host {
namespace {

// Narrow screens: tables of class "rows" turn into one block per row, each
// cell named by its data-label, so nothing needs scrolling sideways. The
// rules reach only the table's own rows and cells (child combinators): a
// table inside a cell (a device's String) keeps its own layout. Words break
// only where a line would run out of its box (break-word, which unlike
// anywhere leaves a column's width alone), so a heading never splits.
// The bar's plug-in menu shows as buttons on a wide screen and folds into
// one "Menu" button on a phone. There, too, a list of the event editor
// leaves the plug-in's width and takes the rest of its row, on a line below
// its label when both do not fit, so its choice is not cut.
const char *const kStyle =
    "body{font-family:sans-serif;font-size:16px;line-height:1.4;margin:8px;overflow-wrap:break-word}"
    "nav.hostbar{display:flex;flex-wrap:wrap;gap:4px;align-items:center;margin:0 0 8px;"
    "padding:0 0 4px;border-bottom:1px solid #ccc}"
    "nav.hostbar a,nav.hostbar button,nav.hostbar summary{display:inline-flex;align-items:center;min-height:40px;"
    "padding:0 10px;font-size:15px;border:1px solid #ccc;border-radius:4px;background:#f6f6f6;color:#03c;"
    "text-decoration:none;cursor:pointer;box-sizing:border-box}"
    "nav.hostbar form{display:inline;margin:0}"
    ".menuwide{display:contents}"
    "details.menunarrow{display:none}"
    "details.menunarrow[open]{flex-basis:100%}"
    "details.menunarrow[open] .menulist{display:flex;flex-wrap:wrap;gap:4px;margin:4px 0 0}"
    "a{display:inline-block;min-height:40px;line-height:40px}"
    "button,select,input[type=text],input[type=number],input[type=password]{min-height:40px;font-size:16px;"
    "box-sizing:border-box;max-width:100%}"
    "input[type=text]{min-width:5em}"
    "p label,p input{margin-right:6px}"
    "input[type=checkbox]{width:22px;height:22px;margin:0 6px 0 0;vertical-align:middle}"
    "label{display:inline-flex;align-items:center;min-height:40px}"
    "table{border-collapse:collapse}"
    "td,th{border:1px solid #999;padding:4px;vertical-align:top;text-align:left}"
    "form.inline{display:inline}"
    ".refusal{color:#a00;font-weight:bold}"
    ".answer{color:#060;font-weight:bold}"
    ".eventform{border:1px solid #ccc;margin:6px 0;padding:4px}"
    ".formrow{display:flex;flex-wrap:wrap;align-items:center;gap:4px 14px;margin:4px 0}"
    ".formrow .pair{display:inline-flex;flex-wrap:wrap;align-items:center;gap:4px 6px;max-width:100%}"
    ".formrow .label,.formrow label{min-height:40px;display:inline-flex;align-items:center}"
    // A closed details keeps its content out of the layout altogether.
    "details:not([open])>:not(summary){display:none}"
    "details.confirm{display:inline-block}"
    "details.confirm summary{display:inline-flex;align-items:center;min-height:40px;padding:0 8px;"
    "border:1px solid #999;border-radius:4px;background:#f6f6f6;cursor:pointer}"
    "details.confirm[open]{display:block;margin:4px 0;padding:4px;border:1px solid #a00}"
    "@media (max-width:640px){"
    ".menuwide{display:none}"
    "details.menunarrow{display:block}"
    ".formrow select{width:auto!important;flex:1 1 auto;min-width:0}"
    "table.rows,table.rows>tbody,table.rows>tbody>tr,table.rows>tbody>tr>td{display:block;width:auto}"
    "table.rows>tbody>tr.head{display:none}"
    "table.rows>tbody>tr{border:1px solid #999;margin:0 0 8px}"
    "table.rows>tbody>tr>td{border:0;border-bottom:1px solid #ddd}"
    "table.rows>tbody>tr>td[data-label]::before{content:attr(data-label) \": \";font-weight:bold}}"
    ".menu{display:flex;flex-wrap:wrap;gap:6px}";

} // namespace

QString hostLinkBar(const MenuItems &menu)
{
    QString bar = QStringLiteral("<nav class=\"hostbar\"><a href=\"/\">Home</a><a href=\"/stat\">Devices</a>"
                                 "<a href=\"/events\">Events</a>");
    if (menu.isEmpty())
        return bar + QStringLiteral("</nav>\n");
    QString buttons;
    for (const auto &m : menu) {
        buttons += QStringLiteral("<form method=\"post\" action=\"/selectmenu\">"
                                  "<input type=\"hidden\" name=\"plugin\" value=\"%1\">"
                                  "<input type=\"hidden\" name=\"item\" value=\"%2\">"
                                  "<button type=\"submit\">%2</button></form>")
                       .arg(htmlEscape(m.first), htmlEscape(m.second));
    }
    // Twice: the style shows one of them by the screen's width.
    return bar + QStringLiteral("<span class=\"menuwide\">%1</span><details class=\"menunarrow\"><summary>Menu</summary>"
                                "<div class=\"menulist\">%1</div></details></nav>\n")
                     .arg(buttons);
}

void hostPageBegin(QByteArray &out, const QString &title, const QString &linkBar, const QString &headLines)
{
    out += "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n";
    out += pageHeadLines().toUtf8();
    out += headLines.toUtf8();
    out += "<title>";
    appendHtmlEscaped(out, title);
    out += "</title>\n<style>";
    out += kStyle;
    out += "</style></head>\n<body>\n";
    out += linkBar.toUtf8();
}

void hostPageEnd(QByteArray &out)
{
    out += "</body></html>\n";
}

QString hostPage(const QString &title, const QString &body, const QString &linkBar, const QString &headLines)
{
    QByteArray out;
    out.reserve(qsizetype(std::strlen(kStyle)) + body.size() + linkBar.size() + 512);
    hostPageBegin(out, title, linkBar, headLines);
    out += body.toUtf8();
    hostPageEnd(out);
    return QString::fromUtf8(out);
}

} // namespace host
