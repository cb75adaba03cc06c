#pragma once
// What every setup page builds its fields with: the stored settings as the
// service runs with them (the settings catalogue, settings/settingskeys.h,
// gives each key's default and check), the posted values, the refusals of
// a post and the controls and cells of the section tables. Every stored
// text reaches the HTML through HtmlText, within the quotes the page uses.

#include <QString>
#include <QStringList>

struct PluginContext;
namespace host { struct IniEdit; }

// The two files the pages write, by bare name, and their usual sections.
extern const QString kIniProduct;   // Vorlanta.ini
extern const QString kIniForecast;  // qdzForecast.ini
extern const QString kSectionTemp;  // [Temperature]
extern const QString kSectionForecast; // [Forecast]

// What a posted value of a control must look like, beyond the catalogue's
// check of the key it is saved to.
enum class FieldRule {
    Flag,          // a check box: "" or "1"
    Number,        // a decimal number
    NumberOrEmpty, // a decimal number or ""
    Radio01,       // "0" or "1" (or nothing chosen)
    Radio012,      // "0", "1" or "2" (or nothing chosen)
    CsvFile,       // "" or a file name that stays in Data/CSV
    Text,          // no control characters
};

bool PostedValueFits(PluginContext &ctx, FieldRule rule, const QString &value);
// Whether the whole of value matches the pattern (letter case matters).
bool Matches(const QString &value, const char *pattern);

// The stored text of a key as the page shows it, without its enclosing
// double quotes: the stored text where it says the value that runs, else
// that value; the catalogue's running default for a missing key and what a
// refused value runs as (a key the catalogue does not hold: the stored
// text, else "").
QString Stored(PluginContext &ctx, const QString &file, const QString &section, const QString &key);
// [Temperature] of Vorlanta.ini.
QString StoredTemp(PluginContext &ctx, const QString &key);
// [Forecast] of qdzForecast.ini.
QString StoredForecast(PluginContext &ctx, const QString &key);

// The posted value of a field ("" when it was not posted).
QString Posted(PluginContext &ctx, const QString &name);
QString Posted(PluginContext &ctx, const char *name);

// A field whose text is a secret (a licence, a partner key): never written
// back into a page from a post, nor into a line.
bool SecretField(const QString &name);

// The words a refusal names a posted field by: the label the page shows
// beside it (the catalogue's caption where it has one); the name itself
// for a field no page labels.
QString FieldCaption(const QString &name);

// The refused fields of a post, each as '<caption> "<value>" (not <what
// fits>)', the reason of a key the catalogue checks in the catalogue's
// words. Each refused field is also noted for the page, which shows it
// marked (setuppagesstate.h).
class Refusals
{
public:
    explicit Refusals(PluginContext &ctx) : m_ctx(ctx) {}
    // The posted field unless ok.
    void check(const QString &name, bool ok);
    // The posted field by the control's rule.
    void rule(const QString &name, FieldRule rule);
    // The posted field by the catalogue's check of the key it is saved to
    // (any key: no control character and no double quote).
    void setting(const QString &name, const QString &file, const QString &section, const QString &key);
    void temp(const QString &name) { setting(name, kIniProduct, kSectionTemp, name); }
    void forecast(const QString &name) { setting(name, kIniForecast, kSectionForecast, name); }
    const QStringList &list() const { return m_list; }
    bool isEmpty() const { return m_list.isEmpty(); }

private:
    void add(const QString &name, const QString &why, bool secret);

    PluginContext &m_ctx;
    QStringList m_list;
};

// A cell of a section table (RunFormatCell).
QString Cell(PluginContext &ctx, const QString &html, const char *colspan = "1", const char *align = "Left",
             const char *cls = "TABLEROWODD");

// Text boxes in the two forms the pages use:
//   SizeFirst: <input type='text' size='N' name='Key' value ='...'>
//   NameFirst: <input type='text'  name='Key' size='N' value='...'>
enum class BoxForm { SizeFirst, NameFirst };
QString TextBoxHtml(BoxForm form, const QString &key, int size, const QString &value);
// SizeFirst, the form most fields use.
QString TextBoxHtml(const QString &key, int size, const QString &value);
// "label&nbsp;control suffix"; no "&nbsp;" after an empty label.
QString Labelled(const QString &label, const QString &control, const QString &suffix = QString());

// How a setting's text box stands: its form, its file and section
// ([Forecast] of qdzForecast.ini or [Temperature] of Vorlanta.ini) and
// what stands between a label and the box.
struct BoxStyle
{
    BoxForm form = BoxForm::SizeFirst;
    bool forecast = false;
    const char *separator = "&nbsp;";
};
// "<label><separator><text box of the stored setting>"; only the box for an
// empty label.
QString SettingBox(PluginContext &ctx, const char *label, const char *key, int size, BoxStyle style = {});
// The catalogue's caption of a key ("" for none).
QString Caption(const char *key, bool forecast = false);
// SettingBox labelled with the catalogue's caption of the key.
QString CaptionedBox(PluginContext &ctx, const char *key, int size, BoxStyle style = {});
// The check box of a stored setting, ticked when it is true.
QString SettingCheckBox(PluginContext &ctx, const char *key, const char *label, bool forecast = false);
// The two option buttons of a stored setting ("0": off, "1": on).
QString SettingRadios(PluginContext &ctx, const char *key, const char *off, const char *on, const QString &between);

QString CheckBoxHtml(const QString &key, bool ticked, const QString &label);
QString RadioHtml(const QString &key, const QString &value, bool checked, const QString &label);
// Controls and labels of one row joined by "&nbsp;".
QString JoinFields(const QStringList &parts);

// Writes a save of a page: a setting whose new text runs as its stored
// text does keeps the stored text, so saving a page as shown changes no
// byte of what was stored.
void SaveSettings(PluginContext &ctx, const QString &file, const QList<host::IniEdit> &edits);

// "\"" + value + "\"", the form most keys are written in.
QString QuotedValue(const QString &value);
