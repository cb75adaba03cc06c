#pragma once
// The field kinds of the setup pages and the rules their posted values are
// checked by. Every stored text reaches the HTML through HtmlText, within
// the quotes the page uses.

#include <QString>

struct PluginContext;

// What a posted value must look like.
enum class FieldRule {
    Flag,          // a check box: "" or "1"
    Number,        // a decimal number
    NumberOrEmpty, // a decimal number or ""
    Interval,      // a whole number of at least 1
    IntervalList,  // such numbers separated by "," (one per port)
    Radio01,       // "0" or "1" (or nothing chosen)
    Radio012,      // "0", "1" or "2" (or nothing chosen)
    BoardPort,     // "", n or COMn
    PortList,      // COMn and USBn entries, at most one in angle brackets
    Alnum,         // letters and digits
    CsvFile,       // "" or a file name that stays in Data/CSV
    Text,          // no control characters
};

bool PostedValueFits(PluginContext &ctx, FieldRule rule, const QString &value);

// What a page shows for a missing key: the load's default where the load
// reads the key (the value the service runs with), else the page's own.
QString ShownDefault(const QString &file, const QString &section, const QString &key, const QString &pageDefault);

// The stored text without its enclosing double quotes (the page's default
// when the key is missing).
QString StoredText(PluginContext &ctx, const QString &file, const QString &section, const QString &key,
                   const QString &def);

QString CheckBoxHtml(const QString &key, bool ticked, const QString &label);
// value ='...' (the form most fields use).
QString TextBoxHtml(const QString &key, int size, const QString &value);
QString RadioHtml(const QString &key, const QString &value, bool checked, const QString &label);
// Controls and labels of one row joined by "&nbsp;".
QString JoinFields(const QStringList &parts);
