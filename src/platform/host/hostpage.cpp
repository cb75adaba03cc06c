#include "platform/host/hostpage.h"

#include "platform/host/hosttext.h"

namespace host {
namespace {

// Narrow screens: tables of class "rows" turn into one block per row (the
// page names the cells), so nothing needs scrolling sideways.
const char *const kStyle =
    "body{font-family:sans-serif;font-size:16px;line-height:1.4;margin:8px;overflow-wrap:anywhere}"
    "nav.hostbar{display:flex;flex-wrap:wrap;gap:4px;align-items:center;margin:0 0 8px;"
    "padding:0 0 4px;border-bottom:1px solid #ccc}"
    "nav.hostbar a,nav.hostbar button{display:inline-flex;align-items:center;min-height:40px;padding:0 10px;"
    "font-size:15px;border:1px solid #ccc;border-radius:4px;background:#f6f6f6;color:#03c;text-decoration:none;"
    "cursor:pointer}"
    "nav.hostbar form{display:inline;margin:0}"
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
    ".eventform{border:1px solid #ccc;margin:6px 0;padding:4px}"
    ".formrow{display:flex;flex-wrap:wrap;align-items:center;gap:4px 14px;margin:4px 0}"
    ".formrow .pair{display:inline-flex;flex-wrap:wrap;align-items:center;gap:4px 6px;max-width:100%}"
    ".formrow .label,.formrow label{min-height:40px;display:inline-flex;align-items:center}"
    "@media (max-width:640px){"
    "table.rows,table.rows tbody,table.rows tr,table.rows td{display:block;width:auto}"
    "table.rows tr:first-child{display:none}"
    "table.rows tr{border:1px solid #999;margin:0 0 8px}"
    "table.rows td{border:0;border-bottom:1px solid #ddd}"
    "table.rows td::before{font-weight:bold}}"
    ".menu{display:flex;flex-wrap:wrap;gap:6px}";

} // namespace

QString pageHeadLines()
{
    return QStringLiteral("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                          "<link rel=\"icon\" href=\"/favicon.ico\">\n");
}

QString hostLinkBar(const MenuItems &menu)
{
    QString bar = QStringLiteral("<nav class=\"hostbar\"><a href=\"/\">Home</a><a href=\"/stat\">Devices</a>"
                                 "<a href=\"/events\">Events</a>");
    for (const auto &m : menu) {
        bar += QStringLiteral("<form method=\"post\" action=\"/selectmenu\">"
                              "<input type=\"hidden\" name=\"plugin\" value=\"%1\">"
                              "<input type=\"hidden\" name=\"item\" value=\"%2\">"
                              "<button type=\"submit\">%2</button></form>")
                   .arg(htmlEscape(m.first), htmlEscape(m.second));
    }
    return bar + QStringLiteral("</nav>\n");
}

QString hostPage(const QString &title, const QString &body, const QString &linkBar)
{
    return QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n%1<title>%2</title>\n<style>%3</style>"
                          "</head>\n<body>\n%4%5</body></html>\n")
        .arg(pageHeadLines(), htmlEscape(title), QLatin1String(kStyle), linkBar, body);
}

} // namespace host
