#include "web/setup/setupfields.h"

#include "core/confinedpath.h"
#include "core/plugincontext.h"
#include "settings/settingrules.h"
#include "settings/settingskeys.h"
#include "web/framework/hostwebfiles.h"
#include "web/framework/pageframe.h"
#include "web/setup/setupframe.h"
#include "weather/csvsources.h"

#include <QRegularExpression>

namespace {

bool matches(const QString &value, const char *pattern)
{
    const QRegularExpression re(QRegularExpression::anchoredPattern(QLatin1String(pattern)),
                                QRegularExpression::CaseInsensitiveOption);
    return re.match(value).hasMatch();
}

bool portList(const QString &value)
{
    if (value.isEmpty())
        return true;
    int defaults = 0;
    for (const QString &entry : value.split(QLatin1Char(','))) {
        if (matches(entry, "<(COM|USB)\\d{1,2}>"))
            ++defaults;
        else if (!matches(entry, "(COM|USB)\\d{1,2}"))
            return false;
    }
    return defaults <= 1;
}

} // namespace

bool PostedValueFits(PluginContext &ctx, FieldRule rule, const QString &value)
{
    switch (rule) {
    case FieldRule::Flag: // a box shown twice posts "1, 1"
        return value.isEmpty() || matches(value, "1(, 1)*");
    case FieldRule::Number:
        return matches(value, "-?\\d+(\\.\\d+)?");
    case FieldRule::NumberOrEmpty:
        return value.isEmpty() || matches(value, "-?\\d+(\\.\\d+)?");
    case FieldRule::Interval:
        return settingrules::isWholeAtLeastOne(value);
    case FieldRule::IntervalList:
        return settingrules::isWholeList(value);
    case FieldRule::Radio01:
        return value.isEmpty() || value == u"0" || value == u"1";
    case FieldRule::Radio012:
        return value.isEmpty() || value == u"0" || value == u"1" || value == u"2";
    case FieldRule::BoardPort:
        return value.isEmpty() || matches(value, "(COM)?\\d{1,3}");
    case FieldRule::PortList:
        return portList(value);
    case FieldRule::Alnum:
        return matches(value, "[A-Za-z0-9]*");
    case FieldRule::CsvFile:
        return value.isEmpty() || ConfinedPath(CSVFolder(ctx), value).has_value();
    case FieldRule::Text:
        return IsPlainText(value);
    }
    return false;
}

QString ShownDefault(const QString &file, const QString &section, const QString &key, const QString &pageDefault)
{
    // A missing key runs with the load's default: the page shows that, so a
    // save of the page as shown changes nothing the service does.
    return settingskeys::loadDefault(file, section, key).value_or(pageDefault);
}

QString StoredText(PluginContext &ctx, const QString &file, const QString &section, const QString &key,
                   const QString &def)
{
    // The host gives a value back as stored; the pages show and compare a
    // quoted value without its enclosing quotes (each save writes them again).
    const QString shownDefault = ShownDefault(file, section, key, def);
    QString v = ctx.hs->GetIniSetting(section, key, shownDefault, file);
    // A stored value the load refuses runs as the default: shown as such.
    if (!settingskeys::fits(settingskeys::checkOf(file, section, key), QString(v).remove(QLatin1Char('"'))))
        v = shownDefault;
    if (v.size() >= 2 && v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')))
        return v.mid(1, v.size() - 2);
    return v;
}

QString CheckBoxHtml(const QString &key, bool ticked, const QString &label)
{
    return QStringLiteral("<input type='checkbox' value='1' name='") + key + QLatin1Char('\'')
           + CheckedAttribute(ticked) + QStringLiteral(">&nbsp;") + label;
}

QString TextBoxHtml(const QString &key, int size, const QString &value)
{
    return QStringLiteral("<input type='text' size='%1' name='%2' value ='").arg(size).arg(key) + HtmlText(value)
           + QStringLiteral("'>");
}

QString RadioHtml(const QString &key, const QString &value, bool checked, const QString &label)
{
    return QStringLiteral("<input type='radio' name='%1' value='%2'").arg(key, value) + CheckedAttribute(checked)
           + QStringLiteral(">&nbsp;") + label;
}

QString JoinFields(const QStringList &parts)
{
    return parts.join(QStringLiteral("&nbsp;"));
}
