/*
 * Moves the setup controls' values between the form and the INI files, largely driven by the rows
 * of SetupSettings(). On load, LoadSettings passes each stored or default text through loadOne,
 * which also records the raw text in the form. On save, BuildSavePlan, ClientProfileWrites and
 * ForecastItemWrites turn the form into ordered steps, and ApplyWrites sends the Write steps to
 * the host in one batch per file. WritesAsLoaded must run after loading and before the user edits
 * anything, since ApplyWrites compares against its snapshot to tell the user's changes from
 * changes made elsewhere.
 */
#include "ui/setup/setupsettings.h"

#include "web/setup/setupfields.h"

#include "platform/host/api/hostapi.h"
#include "settings/settingskeys.h"
#include "settings/settingsreading.h"
#include "ui/setup/setupcatalog.h"
#include "ui/setup/setupform.h"
#include "ui/setup/setupvalues.h"

#include <cmath>
#include <stdexcept>

namespace {

// The leading number of a text (as a basic Val reads it), 0 for none.
double leadingNumber(const QString &text)
{
    const QString t = text.trimmed();
    qsizetype n = 0;
    while (n < t.size() && (t.at(n).isDigit() || t.at(n) == QLatin1Char('.') || (n == 0 && (t.at(n) == QLatin1Char('-') || t.at(n) == QLatin1Char('+')))))
        ++n;
    bool ok = false;
    const double v = t.left(n).toDouble(&ok);
    return ok ? v : 0.0;
}

void loadOne(SetupForm &form, const SettingSpec &s, const QString &stored, const QString &baseCode)
{
    switch (s.load) {
    case LoadRule::Text:
        form.setText(s.control, StripQuotes(stored));
        break;
    case LoadRule::TextUpper:
        form.setText(s.control, StripQuotes(stored).toUpper());
        break;
    case LoadRule::AsStored:
        form.setText(s.control, stored);
        break;
    case LoadRule::Check:
        form.setChecked(s.control, IniToCheckValue(stored));
        break;
    case LoadRule::FirstFlag:
        // From "1,0,1" only the first "1" sets the box; savedValue puts the remaining flags back.
        form.setChecked(s.control, IniToCheckValue(stored.toLower().section(QLatin1Char(','), 0, 0)));
        break;
    case LoadRule::HouseCode:
        form.setText(s.control, baseCode.isEmpty() ? StripQuotes(stored) : baseCode);
        break;
    case LoadRule::HeaderMode: {
        // Another whole number is a header mode no button names: none is
        // selected, and Update leaves it stored.
        const long mode = std::lround(leadingNumber(StripQuotes(stored)));
        // Text without a number counts as 0 and selects button 0; "1.6" rounds to 2.
        for (int i = 0; i < 3; ++i)
            form.setChecked(member("CompatibilityMode", i), i == mode);
        return;
    }
    }
    // Keeps the raw text, quotes included, beside the shown value: savedValue returns it for some
    // boxes left alone, and SettingRefusals compares against it. The header mode returns earlier
    // because its value sits on three buttons, not on s.control.
    form.setStored(s.control, stored);
}

// Gives the text to write for one row. HeaderMode and Never yield a null string, so BuildSavePlan
// filters both out before calling; otherwise it would plan a write of an empty value over the key.
QString savedValue(const SetupForm &form, const SettingSpec &s)
{
    const ControlValue &c = form.control(s.control);
    switch (s.save) {
    case SaveForm::Quoted:
        return Quoted(c.text);
    case SaveForm::QuotedUpper:
        return Quoted(c.text.toUpper());
    case SaveForm::Plain:
        return c.text;
    case SaveForm::WindUnit:
        // A unit the box cannot show (2: knots) stays until the user changes the box.
        if (c.checked == c.loadedChecked && StripQuotes(c.stored) == QLatin1String("2"))
            return c.stored;
        return CheckValueToIni(c.checked);
    case SaveForm::OneZero:
    case SaveForm::ForecastItem:
        if (c.kind == ControlKind::Text)
            return Quoted(c.text);
        if (s.load == LoadRule::FirstFlag && !c.stored.isEmpty()) {
            // Only the first flag is the box's: a box left as loaded keeps
            // the stored text, a changed one the flags after the comma (the
            // groups page's).
            if (c.checked == c.loadedChecked)
                return c.stored;
            // With "1,0,1" stored and the box cleared, the result is "0,0,1"; quotes around the
            // stored text are dropped.
            if (StripQuotes(c.stored).contains(QLatin1Char(',')))
                return CheckValueToIni(c.checked) + QLatin1Char(',') + StripQuotes(c.stored).section(QLatin1Char(','), 1);
        }
        return CheckValueToIni(c.checked);
    case SaveForm::HeaderMode:
    case SaveForm::Never:
        break;
    }
    return QString();
}

SaveStep write(const SettingSpec &s, const QString &value)
{
    return SaveStep{SaveStep::Kind::Write, s.file, s.section, s.writeKey, value};
}

SaveStep temperatureWrite(const QString &key, const QString &value)
{
    return SaveStep{SaveStep::Kind::Write, QLatin1String(kVorlantaIni), QStringLiteral("Temperature"), key, value};
}

// A missing key, or a stored value the load refuses, shows what the
// service runs with (the settings catalogue's default, or what a refused
// value runs as).
QString storedOrRunning(host::HsApplication &hs, const SettingSpec &s)
{
    // The catalogue default goes in as the host's fallback, so a missing key and a stored one both
    // pass through runningText. A key without a catalogue default falls back to an empty text.
    const QString running = settingskeys::loadDefault(s.file, s.section, s.readKey).value_or(QString());
    return settingskeys::runningText(s.file, s.section, s.readKey, hs.GetIniSetting(s.section, s.readKey, running, s.file));
}

} // namespace

QStringList SettingRefusals(const SetupForm &form)
{
    QStringList refused;
    for (const SettingSpec &s : SetupSettings()) {
        if (s.step != SettingStep::Setting || s.writeKey.isEmpty() || !form.has(s.control))
            continue;
        const ControlValue &c = form.control(s.control);
        if (c.kind != ControlKind::Text)
            continue;
        // What the window showed, left as it was, is never refused: it is
        // what runs (Update then keeps the stored text).
        if (!c.text.contains(QLatin1Char('"')) && c.text == StripQuotes(c.stored))
            continue;
        const QString text = StripQuotes(c.text);
        if (settingskeys::refusal(s.file, s.section, s.writeKey, text).isEmpty())
            continue;
        // In the setup pages' words: the field by its caption, what was
        // typed (never a secret), what fits.
        const settingskeys::KeyRow *row = settingskeys::find(s.file, s.section, s.writeKey);
        // The catalogue's wording is used only when its own check rejects the text; a refusal for
        // another reason, or a key with no row, gets the general wording.
        const QString fits = row && !settingskeys::fits(*row, text)
                                 ? settingskeys::checkWords(*row)
                                 : QStringLiteral("text without control characters or double quotes");
        QString line = FieldCaption(s.writeKey);
        if (!(row && row->secret) && !SecretField(s.writeKey))
            line += QStringLiteral(" \"") + text + QLatin1Char('"');
        refused << line + QStringLiteral(" (not ") + fits + QLatin1Char(')');
    }
    return refused;
}

void LoadSettings(SetupForm &form, host::HsApplication &hs, const QString &baseCode)
{
    for (const SettingSpec &s : SetupSettings()) {
        if (s.step != SettingStep::Setting)
            continue;
        loadOne(form, s, storedOrRunning(hs, s), baseCode);
    }
}

void LoadDebugBoxes(SetupForm &form, host::HsApplication &hs)
{
    for (const SettingSpec &s : SetupSettings()) {
        // The boxes are found by control name, so a renamed DebugLog row would silently no longer
        // be loaded early. The house code stays empty because both rows are plain check boxes.
        if (s.control == member("DebugLog", 0) || s.control == member("DebugLog", 1))
            loadOne(form, s, storedOrRunning(hs, s), QString());
    }
}

void LoadClientProfiles(SetupForm &form, host::HsApplication &hs, const QStringList &screenSizes)
{
    for (int i = 0; i < kClientProfiles; ++i) {
        const QString screen = member("ClientScreen", i);
        const QString ip = member("ClientIP", i);
        form.setItems(screen, screenSizes);
        const QString stored = hs.GetIniSetting(QStringLiteral("Temperature"), QStringLiteral("Client%1").arg(i),
                                                QString(), QLatin1String(kVorlantaIni));
        const QStringList parts = StripQuotes(stored).split(QLatin1Char(','));
        // Only an exact pair is accepted: "abc,2" shows abc with entry 2, and "abc,x" shows abc
        // with index -1. A missing key or a text with another number of commas leaves the address
        // blank and picks the first entry, if there is one.
        if (parts.size() == 2) {
            form.setText(ip, parts.at(0));
            bool numeric = false;
            const double position = parts.at(1).trimmed().toDouble(&numeric);
            form.setIndex(screen, numeric ? int(std::lround(position)) : -1);
        } else {
            form.setText(ip, QString());
            form.setIndex(screen, screenSizes.isEmpty() ? -1 : 0);
        }
    }
    // Runs after the loop so that, whatever Client0 holds, the first profile is labelled Default;
    // ClientProfileWrites saves that word with it.
    form.setText(member("ClientIP", 0), QStringLiteral("Default"));
}

QList<SaveStep> BuildSavePlan(const SetupForm &form, const SaveInputs &inputs)
{
    QList<SaveStep> plan;
    for (const SettingSpec &s : SetupSettings()) {
        switch (s.step) {
        case SettingStep::MapCSVFiles:
            if (form.checked(s.useBox))
                plan << SaveStep{SaveStep::Kind::MapCSVFiles, {}, {}, {}, form.text(s.control)};
            continue;
        case SettingStep::ChartLists:
            // value(i) gives an empty list past the end of chartLists, so a short input plans ""
            // for the remaining keys.
            for (qsizetype i = 0; i < ChartListKeys().size(); ++i)
                plan << temperatureWrite(ChartListKeys().at(i), Quoted(inputs.chartLists.value(i).join(QLatin1Char(','))));
            continue;
        case SettingStep::DefaultLineColors:
            if (inputs.storedDefaultLineColors.isEmpty())
                plan << temperatureWrite(QStringLiteral("DefaultLineColors"), QStringLiteral("\"\""));
            continue;
        case SettingStep::Setting:
            break;
        }
        // Forecast items are planned by ForecastItemWrites instead, as their writes come in a
        // later phase.
        if (s.save == SaveForm::Never || s.save == SaveForm::ForecastItem)
            continue;
        if (s.save == SaveForm::HeaderMode) {
            for (int i = 0; i < 3; ++i) {
                if (form.checked(member("CompatibilityMode", i)))
                    plan << write(s, QString::number(i));
            }
            continue;
        }
        plan << write(s, savedValue(form, s));
    }
    return plan;
}

QList<SaveStep> ClientProfileWrites(const SetupForm &form)
{
    QList<SaveStep> plan;
    for (int i = 0; i < kClientProfiles; ++i) {
        // Saves the pair that LoadClientProfiles splits, such as "abc,2"; an index of -1 is
        // written as it is and loads back as -1.
        plan << temperatureWrite(QStringLiteral("Client%1").arg(i),
                                 Quoted(form.text(member("ClientIP", i)) + QLatin1Char(',')
                                        + QString::number(form.index(member("ClientScreen", i)))));
    }
    return plan;
}

QList<SaveStep> ForecastItemWrites(const SetupForm &form)
{
    QList<SaveStep> plan;
    const QString file = QLatin1String(kVorlantaIni);
    const QString section = QStringLiteral("Forecast");
    for (int i = 0; i < kForecastItems; ++i) {
        const QString n = QString::number(i);
        plan << SaveStep{SaveStep::Kind::Write, file, section, QStringLiteral("ForecastVDCode") + n,
                         Quoted(form.text(member("ForecastVirtualDeviceCode", i)))};
        plan << SaveStep{SaveStep::Kind::Write, file, section, QStringLiteral("ForecastVD") + n,
                         CheckValueToIni(form.checked(member("ForecastVirtualDevice", i)))};
        plan << SaveStep{SaveStep::Kind::Write, file, section, QStringLiteral("ForecastChart") + n,
                         CheckValueToIni(form.checked(member("ForecastChart", i)))};
    }
    return plan;
}

namespace {

// Lower case makes the snapshot lookup ignore letter case, so MetricTemp and metricTemp name the
// same entry.
QString writeKey(const SaveStep &s)
{
    return (s.file + QLatin1Char('|') + s.section + QLatin1Char('|') + s.key).toLower();
}

// Passed as the host's fallback, it lets a missing key be told from one stored empty. The snapshot
// and the later comparison must use the same mark.
const QString &missingMark()
{
    static const QString mark(QChar(0)); // no stored value holds it
    return mark;
}

} // namespace

LoadedWrites WritesAsLoaded(const SetupForm &form, const SaveInputs &inputs, host::HsApplication &hs)
{
    LoadedWrites out;
    for (const QList<SaveStep> &steps : {BuildSavePlan(form, inputs), ClientProfileWrites(form), ForecastItemWrites(form)}) {
        for (const SaveStep &s : steps) {
            if (s.kind == SaveStep::Kind::Write)
                out.insert(writeKey(s), LoadedWrite{s.value, hs.GetIniSetting(s.section, s.key, missingMark(), s.file)});
        }
    }
    return out;
}

void ApplyWrites(host::HsApplication &hs, const QList<SaveStep> &steps, const LoadedWrites &loaded)
{
    QStringList files;
    QHash<QString, QList<host::IniEdit>> edits;
    for (const SaveStep &s : steps) {
        if (s.kind != SaveStep::Kind::Write)
            continue;
        // With 5 loaded and still shown, a key now holding 8 is skipped; had the user typed 7, the
        // 7 would be written. With an empty snapshot nothing is found and every write goes
        // through.
        const auto was = loaded.constFind(writeKey(s));
        if (was != loaded.cend() && was->value == s.value
            && hs.GetIniSetting(s.section, s.key, missingMark(), s.file) != was->stored)
            continue;
        // The list keeps the order in which files first appear, which the hash would lose, and
        // lower-case keys gather differently spelt names into one batch.
        if (!edits.contains(s.file.toLower()))
            files << s.file;
        edits[s.file.toLower()] << host::IniEdit::save(s.section, s.key, s.value);
    }
    for (const QString &file : std::as_const(files))
        hs.SaveIniBatch(file, settingskeys::keepingStoredTexts(hs, file, edits.value(file.toLower())));
}
