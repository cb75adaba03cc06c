/*
 * Turns stored settings into form controls and checks what comes back from them. Stored reads a
 * key through the host and the settings catalogue, and the box, tick and radio builders put that
 * text into HTML under the key as the field name. On a post, Refusals collects the fields that
 * fail a control's rule or the catalogue's check, and notes their names in the request's post
 * state so the page can mark them. A page should write its edits through SaveSettings, which
 * compares them with the stored texts before anything is written.
 */
#include "web/setup/setupfields.h"

#include "core/confinedpath.h"
#include "core/hostdevices.h"
#include "core/plugincontext.h"
#include "core/textutil.h"
#include "platform/host/api/hostapi.h"
#include "settings/settingskeys.h"
#include "settings/settingsreading.h"
#include "web/framework/formvalue.h"
#include "web/framework/hostwebfiles.h"
#include "web/framework/pageframe.h"
#include "web/framework/pageframing.h"
#include "web/setup/setupframe.h"
#include "weather/csvsources.h"

#include <QRegularExpression>

// These strings are built during static initialisation, so static objects of other source files
// must not read them while they are being built themselves.
const QString kIniProduct = QString::fromLatin1(settingskeys::ProductIni);
const QString kIniForecast = QString::fromLatin1(settingskeys::ForecastIni);
const QString kSectionTemp = QStringLiteral("Temperature");
const QString kSectionForecast = QStringLiteral("Forecast");

bool Matches(const QString &value, const char *pattern)
{
    // Anchoring makes a partial match fail: the number pattern takes "-3.5" but refuses "3.5 C",
    // ".5", "5." and an empty text.
    return QRegularExpression(QRegularExpression::anchoredPattern(QLatin1String(pattern))).match(value).hasMatch();
}

bool PostedValueFits(PluginContext &ctx, FieldRule rule, const QString &value)
{
    switch (rule) {
    case FieldRule::Flag: // a box shown twice posts "1, 1"
        return value.isEmpty() || Matches(value, "1(, 1)*");
    case FieldRule::Number:
        return Matches(value, "-?\\d+(\\.\\d+)?");
    case FieldRule::NumberOrEmpty:
        return value.isEmpty() || Matches(value, "-?\\d+(\\.\\d+)?");
    case FieldRule::Radio01:
        return value.isEmpty() || value == u"0" || value == u"1";
    case FieldRule::Radio012:
        return value.isEmpty() || value == u"0" || value == u"1" || value == u"2";
    case FieldRule::CsvFile:
        // ConfinedPath yields no value for a name it does not accept under the CSV folder, and
        // that alone refuses the field.
        return value.isEmpty() || ConfinedPath(CSVFolder(ctx), value).has_value();
    case FieldRule::Text:
        return IsPlainText(value);
    }
    // Reached only by a rule value outside the enum, which is refused.
    return false;
}

QString Stored(PluginContext &ctx, const QString &file, const QString &section, const QString &key)
{
    // A missing key runs with the catalogue's default, a refused value as
    // the default (or its fallback), a text read to another value as that
    // value: the page shows that, and a save of the page as shown keeps the
    // stored text (SaveSettings).
    const std::optional<QString> running = settingskeys::loadDefault(file, section, key);
    // The running default goes in as the host's fallback, so a missing key and a stored one take
    // the same way through runningText.
    const QString v = settingskeys::runningText(
        file, section, key, ctx.hs->GetIniSetting(section, key, running.value_or(QString()), file));
    // Strips one enclosing pair only: "22.5" in quotes becomes 22.5. The length test keeps a lone
    // double quote, which is both first and last character, from being cut to nothing.
    QString shown = v.size() >= 2 && v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')) ? v.mid(1, v.size() - 2) : v;
    // A text with quotes inside (stored by hand) cannot be typed back, as no
    // field takes a double quote: it is shown as it runs, without them, and
    // saved as shown it keeps its stored text.
    const settingskeys::KeyRow *row = settingskeys::find(file, section, key);
    // Keys the catalogue does not hold, secret keys and RawText keys keep their inner quotes; for
    // the others a"b is shown as ab.
    if (shown.contains(QLatin1Char('"')) && row && !row->secret && row->rule != settingskeys::Rule::RawText)
        shown.remove(QLatin1Char('"'));
    return shown;
}

QString StoredTemp(PluginContext &ctx, const QString &key)
{
    return Stored(ctx, kIniProduct, kSectionTemp, key);
}

QString StoredForecast(PluginContext &ctx, const QString &key)
{
    return Stored(ctx, kIniForecast, kSectionForecast, key);
}

QString Posted(PluginContext &ctx, const QString &name)
{
    return GetFormValue(ctx, name);
}

QString Posted(PluginContext &ctx, const char *name)
{
    return GetFormValue(ctx, QLatin1String(name));
}

bool SecretField(const QString &name)
{
    // A posted field carries no file or section, so its name is looked up as a key in each of
    // these places, and one secret row is enough.
    const std::pair<const QString &, QString> places[] = {{kIniProduct, kSectionTemp},
                                                          {kIniForecast, kSectionForecast},
                                                          {kIniForecast, QStringLiteral("WeatherXML")},
                                                          {kIniForecast, QStringLiteral("WeatherUnderground")}};
    for (const auto &[file, section] : places) {
        if (const settingskeys::KeyRow *row = settingskeys::find(file, section, name); row && row->secret)
            return true;
    }
    // Holds in any letter case, even when no catalogue row marks the name as secret.
    return name.compare(QLatin1String("WUPassword"), Qt::CaseInsensitive) == 0;
}

namespace {

QString ruleWords(FieldRule rule)
{
    switch (rule) {
    case FieldRule::Flag: return QStringLiteral("a ticked or clear box");
    case FieldRule::Number: return QStringLiteral("a number");
    case FieldRule::NumberOrEmpty: return QStringLiteral("a number or empty");
    case FieldRule::Radio01:
    case FieldRule::Radio012: return QStringLiteral("one of the choices shown");
    case FieldRule::CsvFile: return QStringLiteral("a file in the Data/CSV folder, or empty");
    case FieldRule::Text: return QStringLiteral("text without control characters");
    }
    // An empty reason makes add write "(not allowed here)".
    return QString();
}

} // namespace

// With the caption Port, the value abc and the reason "a number", the line reads: Port "abc" (not
// a number). A field refused twice gets two lines.
void Refusals::add(const QString &name, const QString &why, bool secret)
{
    // Named by the words beside the field; a secret field's text is never
    // written back into a line.
    QString line = FieldCaption(name);
    // Both tests are needed: the flag comes from the key's row, while SecretField goes by the
    // field's name, and the two names may differ.
    if (!secret && !SecretField(name))
        line += QStringLiteral(" \"") + Posted(m_ctx, name) + QLatin1Char('"');
    line += why.isEmpty() ? QStringLiteral(" (not allowed here)") : QStringLiteral(" (not ") + why + QLatin1Char(')');
    m_list << line;
    m_ctx.setupPages.Post.RefusedFields << name;
}

void Refusals::check(const QString &name, bool ok)
{
    if (!ok)
        add(name, QString(), false);
}

// A field that was not posted reads as empty, so Number refuses it while Flag, NumberOrEmpty, the
// radio rules and CsvFile let it pass.
void Refusals::rule(const QString &name, FieldRule rule)
{
    if (!PostedValueFits(m_ctx, rule, Posted(m_ctx, name)))
        add(name, ruleWords(rule), false);
}

void Refusals::setting(const QString &name, const QString &file, const QString &section, const QString &key)
{
    // What the page showed, posted back as it was, is never refused: it is
    // what runs (the save then keeps the stored text).
    const QString text = Posted(m_ctx, name);
    // A text holding a double quote never takes this shortcut, even when Stored returns the same
    // text, and goes on to the catalogue's check.
    if (!text.contains(QLatin1Char('"')) && text == Stored(m_ctx, file, section, key))
        return;
    if (settingskeys::refusal(file, section, key, text).isEmpty())
        return;
    const settingskeys::KeyRow *row = settingskeys::find(file, section, key);
    // The key's own words are given only when its row rejects the value; a key without a row, or a
    // text that fits but is still refused, gets the general words about characters.
    add(name,
        row && !settingskeys::fits(*row, text) ? settingskeys::checkWords(*row)
                                                : QStringLiteral("text without control characters or double quotes"),
        row && row->secret);
}

QString Cell(PluginContext &ctx, const QString &html, const char *colspan, const char *align, const char *cls)
{
    // RunFormatCell takes the class before the column span and alignment, unlike the parameters
    // here.
    return RunFormatCell(ctx, html, QLatin1String(cls), QLatin1String(colspan), QLatin1String(align));
}

QString TextBoxHtml(BoxForm form, const QString &key, int size, const QString &value)
{
    const QString open = form == BoxForm::SizeFirst
                             ? QStringLiteral("<input type='text' size='%1' name='%2' value ='").arg(size).arg(key)
                             : QStringLiteral("<input type='text'  name='%1' size='%2' value='").arg(key).arg(size);
    // The value is appended after the placeholders are filled, so a "%1" inside a stored text
    // stays as it is.
    return open + HtmlText(value) + QStringLiteral("'>");
}

QString TextBoxHtml(const QString &key, int size, const QString &value)
{
    return TextBoxHtml(BoxForm::SizeFirst, key, size, value);
}

QString Labelled(const QString &label, const QString &control, const QString &suffix)
{
    return (label.isEmpty() ? QString() : label + QStringLiteral("&nbsp;")) + control + suffix;
}

namespace {

// The key serves as both field name and setting name, which Refusals::temp and Refusals::forecast
// count on when they check the post.
QString labelledBox(PluginContext &ctx, const QString &label, const char *key, int size, BoxStyle style)
{
    const QString k = QLatin1String(key);
    const QString box = TextBoxHtml(style.form, k, size, style.forecast ? StoredForecast(ctx, k) : StoredTemp(ctx, k));
    return label.isEmpty() ? box : label + QLatin1String(style.separator) + box;
}

} // namespace

QString SettingBox(PluginContext &ctx, const char *label, const char *key, int size, BoxStyle style)
{
    return labelledBox(ctx, QLatin1String(label), key, size, style);
}

QString Caption(const char *key, bool forecast)
{
    const QString k = QLatin1String(key);
    const settingskeys::KeyRow *row = forecast ? settingskeys::find(kIniForecast, kSectionForecast, k)
                                               : settingskeys::find(kIniProduct, kSectionTemp, k);
    return row ? QLatin1String(row->caption) : QString();
}

// A key without a caption gives the box alone, with no separator.
QString CaptionedBox(PluginContext &ctx, const char *key, int size, BoxStyle style)
{
    return labelledBox(ctx, Caption(key, style.forecast), key, size, style);
}

QString SettingCheckBox(PluginContext &ctx, const char *key, const char *label, bool forecast)
{
    const QString k = QLatin1String(key);
    return CheckBoxHtml(k, IniBoolean(forecast ? StoredForecast(ctx, k) : StoredTemp(ctx, k)), QLatin1String(label));
}

QString SettingRadios(PluginContext &ctx, const char *key, const char *off, const char *on, const QString &between)
{
    const QString k = QLatin1String(key);
    const bool f = IniBoolean(StoredTemp(ctx, k));
    // One reading drives both buttons, so exactly one of them comes up checked.
    return RadioHtml(k, QStringLiteral("0"), !f, QLatin1String(off)) + between
           + RadioHtml(k, QStringLiteral("1"), f, QLatin1String(on));
}

// An unticked box posts nothing, which is why the Flag rule accepts an empty value. The setup
// frame finds tick boxes by a pattern over this markup, so keep the type first and the single
// quotes around the name.
QString CheckBoxHtml(const QString &key, bool ticked, const QString &label)
{
    return QStringLiteral("<input type='checkbox' value='1' name='") + key + QLatin1Char('\'')
           + CheckedAttribute(ticked) + QStringLiteral(">&nbsp;") + label;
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

void SaveSettings(PluginContext &ctx, const QString &file, const QList<host::IniEdit> &edits)
{
    // The stored texts must be compared before the batch goes out, since afterwards the old text
    // could no longer be kept.
    ctx.hs->SaveIniBatch(file, settingskeys::keepingStoredTexts(*ctx.hs, file, edits));
}

// Stored takes this pair off again, so 22.5 is written with quotes and shown without. Quotes
// inside the value are not escaped.
QString QuotedValue(const QString &value)
{
    return QLatin1Char('"') + value + QLatin1Char('"');
}
