// A refused post comes back as typed: each kind of control the setup pages
// write is set from the post, a refused one is marked, and nothing else in
// the HTML moves.
#include "web/setup/postedform.h"

#include <gtest/gtest.h>

namespace {

// The exact text a refused control gains just before its closing bracket, leading space included.
// The comparison is literal, so a change to the marking must be repeated here.
const QString kMark = QStringLiteral(" aria-invalid='true' style='outline:2px solid #c00'");

// Names are stored in lower case while the HTML spells them in mixed case, so "UseTemp05" in a tag
// has to find "usetemp05" here.
PostedForm posted(std::initializer_list<std::pair<const char *, const char *>> values)
{
    PostedForm f;
    for (const auto &[k, v] : values)
        f.values.insert(QString::fromLatin1(k).toLower(), QString::fromUtf8(v));
    return f;
}

// One piece of HTML before and after the refill. In a row with refused names, which are given in
// lower case, the expected text stops before the closing bracket, because the loop adds kMark and
// the bracket itself.
struct RefillCase
{
    const char *name;
    const char *html;
    const char *expected;
    QStringList refused = {};
};

TEST(RefillControls, SetsEachControlAsPostedAndMarksTheRefused)
{
    // One post serves all rows. DSPort and UseDS9097 are left out on purpose, for the rows about
    // controls that were not posted, and WUPassword is included so that its row shows a posted
    // password is still held back.
    const PostedForm form = posted({{"IterationInterval", "15"},
                                    {"DSSampleInterval", "abc"},
                                    {"AdapterType", "it's <b>"},
                                    {"UseTemp05", "1"},
                                    {"MetricTemp", "1"},
                                    {"ClientScreen0", "1024x768"},
                                    {"SensorType3", "Relay"},
                                    {"SensorType4", "Rain & Snow"},
                                    {"WUPassword", "typed"}});
    // A missing name means different things by control: a text box keeps its text, while a check
    // box is cleared, because browsers do not send clear boxes. For choices the old mark goes and
    // the new one is set: MetricTemp posted as 1 moves "checked" from value 0 to value 1. An
    // option without a value is matched by its text, decoded and trimmed, so " Rain &amp; Snow "
    // matches the posted "Rain & Snow".
    const std::vector<RefillCase> cases = {
        {"text box, the page's own quoting kept",
         "<input type='text' size='4' name='IterationInterval' value ='30'>",
         "<input type='text' size='4' name='IterationInterval' value ='15'>"},
        {"other form of text box", "<input type='text'  name='IterationInterval' size='4' value='30'>&nbsp;x",
         "<input type='text'  name='IterationInterval' size='4' value='15'>&nbsp;x"},
        {"typed text escaped", "<input type='text' size='25' name='AdapterType' value ='DS9097U'>",
         "<input type='text' size='25' name='AdapterType' value ='it&#39;s &lt;b&gt;'>"},
        {"refused box marked", "<input type='text' size='2' name='DSSampleInterval' value ='5'>",
         "<input type='text' size='2' name='DSSampleInterval' value ='abc'", {QStringLiteral("dssampleinterval")}},
        {"box not posted keeps its text", "<input type='text' size='2' name='DSPort' value ='COM1'>",
         "<input type='text' size='2' name='DSPort' value ='COM1'>"},
        {"ticked as posted", "<input type='checkbox' value='1' name='UseTemp05'>&nbsp;Use",
         "<input type='checkbox' value='1' name='UseTemp05' checked>&nbsp;Use"},
        {"a box not posted is clear", "<input type='checkbox' value='1' name='UseDS9097' checked>&nbsp;Use",
         "<input type='checkbox' value='1' name='UseDS9097'>&nbsp;Use"},
        {"option chosen", "<input type='radio' name='MetricTemp' value='0' checked>&nbsp;F<input type='radio' name='MetricTemp' value='1'>&nbsp;C",
         "<input type='radio' name='MetricTemp' value='0'>&nbsp;F<input type='radio' name='MetricTemp' value='1' checked>&nbsp;C"},
        {"pull-down", "<select class='formdropdown' name='ClientScreen0' size='1'><option value='800x600' selected>a</option><option value='1024x768'>b</option></select>",
         "<select class='formdropdown' name='ClientScreen0' size='1'><option value='800x600'>a</option><option value='1024x768' selected>b</option></select>"},
        {"pull-down whose chosen option has no value: its text is what a browser posts",
         "<select name='SensorType3'><option value='Switch'>Switch</option><option selected='Temperature'>Temperature</option>"
         "<option value='Relay'>Relay</option></select>",
         "<select name='SensorType3'><option value='Switch'>Switch</option><option>Temperature</option>"
         "<option value='Relay' selected>Relay</option></select>"},
        {"the option without a value chosen by its text",
         "<select name='SensorType4'><option value='Switch' selected>Switch</option><option> Rain &amp; Snow </option></select>",
         "<select name='SensorType4'><option value='Switch'>Switch</option><option selected> Rain &amp; Snow </option></select>"},
        {"password never echoed", "<input type='password' name='WUPassword' value=''>",
         "<input type='password' name='WUPassword' value=''>"},
        {"buttons and hidden fields untouched",
         "<input type='hidden' name='clientinput' value='yes'><input type='submit' name='RawData' value='Show Raw Data'>",
         "<input type='hidden' name='clientinput' value='yes'><input type='submit' name='RawData' value='Show Raw Data'>"},
    };
    for (const RefillCase &c : cases) {
        // Adds the row's name to a failure message, since all rows share the same check.
        SCOPED_TRACE(c.name);
        const QString out = RefillControls(QString::fromUtf8(c.html), form, c.refused);
        QString expected = QString::fromUtf8(c.expected);
        // For the refused box, "value ='abc'" becomes "value ='abc'" followed by the mark and the
        // bracket.
        if (!c.refused.isEmpty())
            expected += kMark + QLatin1Char('>');
        EXPECT_EQ(out, expected);
    }
}

TEST(RefillControls, TextAroundTheControlsStaysAsItWas)
{
    // The text around the box holds escaped brackets and a bare ">" in "5 > 3", which must not be
    // taken for part of a tag.
    const QString html = QStringLiteral("<td class='TABLEROWODD'>Sensor Table&nbsp;<input type='text' size='20' "
                                        "name='TemperatureTable' value ='Temperature'></td><td>&lt;b&gt; 5 > 3</td>");
    const QString out = RefillControls(html, posted({{"TemperatureTable", "Readings"}}), {});
    // The expected text is a copy of the input with only the value attribute replaced, so any
    // other changed character fails. The copy is needed because replace() works in place and html
    // is const.
    EXPECT_EQ(out, QString(html).replace(QStringLiteral("value ='Temperature'"), QStringLiteral("value ='Readings'")));
}

} // namespace
