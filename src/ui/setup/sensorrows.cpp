/*
 * Fills 98 form rows from the sensor map in the ini file and turns the form back into the inputs
 * from which a save is planned. load reads the sections, spreads the records over the analog, user
 * and discrete rows, and then runs a trial plan on the untouched rows. That trial, with the
 * entries as loaded, is the baseline sparingLaterEdits uses to tell the user's changes from edits
 * made to the file meanwhile. For this noteEntriesAtSave must run after load and before
 * sparingLaterEdits. Control names come from layout, so the controls must be added before anything
 * here reads or fills the form.
 */
#include "ui/setup/sensorrows.h"

#include "core/hostdevices.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/sensortypes.h"
#include "database/databaseconnection.h"
#include "database/schemaedits.h"
#include "platform/database/catalog.h"
#include "platform/database/session.h"
#include "ui/setup/missioncontrol.h"
#include "settings/sensormapformat.h"
#include "ui/setup/sensormapplan.h"
#include "ui/setup/sensorrecords.h"
#include "ui/setup/setupform.h"
#include "ui/setup/setupwindow.h"

namespace {

const QString kIni = QStringLiteral("Vorlanta.ini");
QString q(const char *s) { return QLatin1String(s); }
QString m(const char *a, int i) { return member(a, i); }

// Rows 85 and up answer false to both this test and isDiscrete; callers treat that remaining case
// as a user row.
bool isAnalog(int i) { return i < kAnalogRows; }
bool isDiscrete(int i) { return i >= kFirstDiscrete && i < kFirstUser; }

// The position in this list is the combo index that SensorTypeIndex later hands to AnalogItemType,
// so the order must follow that mapping.
QStringList analogItems(const PluginContext &ctx)
{
    QStringList items;
    for (int item = 0; item < 26; ++item)
        items << ctx.sensors.SensorTypeName[size_t(AnalogItemType(item))];
    return items;
}

// Item 0 is blank and stands for an empty row, item 1 is type 20, and items 2 to 5 take the four
// labels typed on the form. An empty label becomes "User" and its number, such as "User0". The
// labels are read from the form, so they must be on it before load fills the rows.
QStringList userItems(const PluginContext &ctx, const SetupForm &form)
{
    QStringList items{q(" "), ctx.sensors.SensorTypeName[20]};
    for (int k = 0; k < 4; ++k) {
        const QString label = form.text(m("UserDefinedLabel", k));
        items << (label.isEmpty() ? q("User") + QString::number(k) : label);
    }
    return items;
}

ControlSpec spec(ControlKind kind, const QString &name, const QString &caption = QString())
{
    return ControlSpec{kind, name, caption};
}

} // namespace

// Analog rows keep their number, and the user rows follow on directly: row 85 gives index 49 and
// row 97 gives 61. Discrete rows have no function control; passing row 49 here would name the
// combo of user row 85.
QString functionControl(int row)
{
    return m("SensorFunction", row >= kFirstUser ? row - 36 : row);
}

SetupSensorRows::SetupSensorRows(PluginContext &ctx) : m_ctx(ctx) {}

// Defined here, not in the header, because the header only forward-declares SensorMapPlan and the
// unique_ptr needs the complete type to delete it.
SetupSensorRows::~SetupSensorRows() = default;

// Walks the same layout that describes the tabs, titles and headings included. The eight tabs
// together cover rows 0 to 97 once each, so no control is added twice.
void SetupSensorRows::addControls(SetupForm &form)
{
    for (const int tab : {6, 7, 8, 9, 10, 11, 12, 13}) {
        for (const QList<ControlSpec> &row : layout(tab))
            for (const ControlSpec &c : row)
                form.add(c.name, c.kind, c.caption);
    }
}

// Gives a tab as a grid: the title line, the heading line, then one line per sensor row. A tab
// outside 6 to 13 gives an empty grid.
QList<QList<ControlSpec>> SetupSensorRows::layout(int tab) const
{
    int first = 0, last = -1;
    QString title;
    QStringList heads;
    const QString base = q("Relationships between ");
    if (tab >= 7 && tab <= 10) {
        // Twelve rows to a tab: tab 8 starts at 12 and ends at 23. Tab 10 starts at 36 and takes
        // one row more, up to 48, to reach the last analog row.
        first = (tab - 7) * 12;
        last = tab == 10 ? 48 : first + 11;
        title = tab == 10 ? base + q("Weather Sensors, Devices, and Database Fields")
                          : base + q("Sensors, Devices, Database Fields, and Calibration");
        // An analog row has nine controls, so there must be nine headings. The empty texts hold
        // the place of columns without a caption, such as the Mission button; dropping one would
        // shift the headings after it.
        heads = {q("ErrCnt"), tab == 10 ? q("Function") : QString(), q("Sensor Serial Number"), q("Temp05\nD:I"),
                 q("Virtual\nDevice"), q("Database\nField"), tab == 10 ? q("Cal\nBias") : q("Cal\n/ Avg"), QString(),
                 q("Device Name")};
    } else if (tab >= 11 && tab <= 13) {
        // Tab 11 covers rows 49 to 60, tab 12 rows 61 to 72 and tab 13 rows 73 to 84.
        first = kFirstDiscrete + (tab - 11) * 12;
        last = first + 11;
        title = base + q("Discrete Sensors, Devices, and Database Fields");
        heads = {q("ErrCnt"), q("Out"), q("Reverse\nPolarity"), q("Sensor Serial Number"), q("Temp05\nD:I"),
                 q("Virtual\nDevice"), q("Database\nTable"), q("Device Name")};
    } else if (tab == 6) {
        first = kFirstUser;
        last = kRows - 1;
        title = base + q("Other Sensors, Devices, and Database Fields");
        heads = {q("ErrCnt"), q("Function"), q("Sensor Serial Number"), q("Temp05\nD:I"), q("Virtual\nDevice"),
                 q("Database\nField"), q("Device Name")};
    } else {
        return {};
    }
    QList<QList<ControlSpec>> rows;
    rows << QList<ControlSpec>{spec(ControlKind::Label, m("SensorTabTitle", tab), title)};
    QList<ControlSpec> headRow;
    for (int h = 0; h < heads.size(); ++h)
        headRow << spec(ControlKind::Label, QStringLiteral("SensorHeading_%1_%2").arg(tab).arg(h), heads[h]);
    rows << headRow;
    for (int i = first; i <= last; ++i) {
        QList<ControlSpec> r{spec(ControlKind::Label, m("ErrorCount", i))};
        // The two check boxes are numbered from 0 within the discrete class: row 49 has number 0
        // and row 84 has 35. The other controls of the row keep the overall row number.
        if (isDiscrete(i))
            r << spec(ControlKind::Check, m("isOutput", i - 49)) << spec(ControlKind::Check, m("ReversePolarity", i - 49));
        else
            r << spec(ControlKind::Combo, functionControl(i));
        r << spec(ControlKind::Label, m("SensorID", i)) << spec(ControlKind::Label, m("T05ID", i))
          << spec(ControlKind::Text, m("VirtualDeviceId", i)) << spec(ControlKind::Text, m("DatabaseId", i));
        if (isAnalog(i))
            r << spec(ControlKind::Text, m("bias", i)) << spec(ControlKind::Button, m("Mission", i), q("Mission"));
        r << spec(ControlKind::Label, m("SensorName", i));
        rows << r;
    }
    return rows;
}

namespace {

const QStringList kMapSections{q("Devices"), q("Database"), q("Cals")};

// Makes one look-up key of section and entry, so that " ab1 " in Devices becomes "Devices\nAB1".
// The key's case and outer blanks do not count, but the section name goes in as given, so callers
// must spell it as kMapSections does.
QString entryId(const QString &section, const QString &key)
{
    return section + QLatin1Char('\n') + key.trimmed().toUpper();
}

// The entries of the map's sections by entryId; the first entry of a key
// wins, as the settings load reads it.
QHash<QString, QString> mapEntries(const QHash<QString, QString> &sections)
{
    QHash<QString, QString> entries;
    // The order in which the hash yields the sections does not matter, since the section name is
    // part of each id; only the order of entries within a section decides between duplicates.
    for (auto it = sections.cbegin(); it != sections.cend(); ++it) {
        for (const sensormap::IniItem &item : sensormap::splitSection(it.value())) {
            const QString id = entryId(it.key(), item.key);
            if (!entries.contains(id))
                entries.insert(id, item.value);
        }
    }
    return entries;
}

// The map's sections as the file holds them this moment: an edit whose
// notice has not reached the event loop yet is read too.
QHash<QString, QString> mapSectionsNow(host::HsApplication &hs)
{
    QHash<QString, QString> sections;
    for (const QString &section : kMapSections)
        sections.insert(section, hs.GetIniSectionNow(section, kIni));
    return sections;
}

} // namespace

SensorRecordset SetupSensorRows::readRecords()
{
    host::HsApplication &hs = *m_ctx.hs;
    // Every opening shows the map as the file holds it then, a hand edit
    // made since the start (or a moment ago) included.
    const QHash<QString, QString> sections = mapSectionsNow(hs);
    // The baseline is taken from the same reading as the records below. With a second reading, an
    // edit made in between would count as already seen although the rows do not show it.
    m_loadedEntries = mapEntries(sections);
    RecordsetInputs in;
    in.devices = sections.value(q("Devices"));
    in.database = sections.value(q("Database"));
    in.cals = sections.value(q("Cals"));
    in.sensors = &m_ctx.sensors.SensorList;
    in.deviceName = [this](const QString &code) -> std::optional<QString> {
        const qint32 ref = hsDeviceExists(m_ctx, code);
        // Without a device the name stays absent, and GetDeviceObject is not asked, as its result
        // is dereferenced at once.
        if (ref == -1)
            return std::nullopt;
        const host::DevicePtr d = GetDeviceObject(m_ctx, ref);
        return d->Location() + QLatin1Char(' ') + d->Name();
    };
    in.databaseValue = [&hs](const QString &code) {
        return hs.GetIniSetting(q("Database"), sensormap::escapeKey(code), QString(), kIni);
    };
    return SetupSensorRecordset(in);
}

// Fills one row and notes what it showed, for mapInputs to compare with at a save. A null record
// blanks the row and its notes, so nothing of an earlier load stays behind. The row must be 0 to
// 97, the size of the note lists. The function combo, the bias text and the check boxes are left
// to fillClasses.
void SetupSensorRows::fillRow(SetupForm &form, int i, const SensorRecord *r)
{
    form.setText(m("VirtualDeviceId", i), r ? ShownCode(r->DeviceID) : QString());
    form.setText(m("SensorID", i), r ? r->SensorID : QString());
    form.setText(m("T05ID", i), r ? r->T05ID : QString());
    form.setText(m("SensorName", i), r ? r->SensorName : QString());
    form.setText(m("DatabaseId", i), r ? r->Database : QString());
    form.setText(m("ErrorCount", i), r ? r->Errors : QString());
    m_resolution[i] = r ? QString::number(r->Resolution) : q("0");
    m_shownT05ID[i] = r ? r->T05ID : QString();
    m_storedT05ID[i] = r ? r->StoredT05ID : QString();
    // Code and field are read back from the form instead of the record, so a later comparison sets
    // control text against control text.
    m_loadedCode[i] = form.text(m("VirtualDeviceId", i));
    m_loadedField[i] = form.text(m("DatabaseId", i));
    m_loadedBias[i] = isAnalog(i) && r ? r->Bias : QString();
    if (!r)
        return;
    // Count and codes cover filled rows alone; load takes the count from the number of records to
    // find how many had no row.
    ++m_shownRecords;
    if (!r->DeviceID.isEmpty())
        m_shownCodes << ShownCode(r->DeviceID).toUpper();
}

// Hands each class its records in the order of ClassRecords. Records beyond the 49 analog, 13 user
// or 36 discrete rows get no row and are missing from m_shownRecords.
void SetupSensorRows::fillClasses(SetupForm &form, const QList<SensorRecord> &records)
{
    const QList<SensorRecord> analog = ClassRecords(records, RowClass::Analog);
    const QStringList aItems = analogItems(m_ctx);
    for (int i = 0; i < kAnalogRows; ++i) {
        const SensorRecord *r = i < analog.size() ? &analog[i] : nullptr;
        // The items go in before the index, since the index selects among them. An empty row gets
        // item 0, not an empty selection.
        form.setItems(functionControl(i), aItems);
        form.setIndex(functionControl(i), r ? AnalogTypeItem(r->SensorType) : 0);
        fillRow(form, i, r);
        form.setText(m("bias", i), r ? r->Bias : QString());
        // Must follow setIndex: it reads the type from the combo just set, so that an unchanged
        // row later gives the same type.
        m_loadedType[i] = SensorTypeIndex(form, i);
    }
    const QList<SensorRecord> user = ClassRecords(records, RowClass::User);
    const QStringList uItems = userItems(m_ctx, form);
    // User rows fill from the bottom up: the first record goes to row 97, the second to 96, and a
    // thirteenth to row 85.
    for (int i = kRows - 1, n = 0; i >= kFirstUser; --i, ++n) {
        const SensorRecord *r = n < user.size() ? &user[n] : nullptr;
        form.setItems(functionControl(i), uItems);
        form.setIndex(functionControl(i), r ? UserTypeItem(r->SensorType) : 0);
        fillRow(form, i, r);
    }
    const QList<SensorRecord> discrete = ClassRecords(records, RowClass::Discrete);
    for (int i = kFirstDiscrete, n = 0; i < kFirstUser; ++i, ++n) {
        const SensorRecord *r = n < discrete.size() ? &discrete[n] : nullptr;
        fillRow(form, i, r);
        bool polarity = false;
        if (r) {
            // Any polarity number but 0 reverses.
            bool ok = false;
            // The part before the first semicolon decides: "-1;5" reverses, "0;5" does not. The
            // number is rounded, so "0.4" counts as 0, and text that is no number leaves the box
            // clear.
            const double v = r->Bias.section(QLatin1Char(';'), 0, 0).trimmed().toDouble(&ok);
            polarity = ok && std::lround(v) != 0;
        }
        form.setChecked(m("ReversePolarity", i - 49), polarity);
        // For a discrete row the output box is the type: 12 ticks it, another type or an empty row
        // clears it.
        form.setChecked(m("isOutput", i - 49), r && r->SensorType == 12);
    }
}

// Runs in a fixed order: read the records, fill the rows, note what an unchanged save would write,
// then report. Each step uses what the one before left in the form or in the members.
void SetupSensorRows::load(SetupForm &form)
{
    m_ctx.sensors.SensorTypeCount.fill(0);
    for (int i = 0; i < kAnalogRows; ++i) {
        // Mission buttons start hidden and disabled at each load. The handler keeps a reference to
        // the form and to this object, so both must outlive the clicks.
        form.setEnabled(m("Mission", i), false);
        form.setVisible(m("Mission", i), false);
        form.onClick(m("Mission", i), [this, &form, i] { missionClick(form, i); });
    }
    const SensorRecordset set = readRecords();
    for (size_t t = 0; t < set.typeCount.size(); ++t)
        m_ctx.sensors.SensorTypeCount[t] = set.typeCount[t];
    for (const QString &line : set.logLines)
        LogMessage(m_ctx, kLogSource, line);
    // fillRow adds to both of these, so they are reset before filling; otherwise a second load
    // would count the rows of the first as well.
    m_shownCodes.clear();
    m_shownRecords = 0;
    fillClasses(form, set.records);
    // With 40 discrete records and no other class overfull, 36 find a row and 4 are reported here.
    const qsizetype hidden = set.records.size() - m_shownRecords;
    if (hidden > 0)
        LogMessage(m_ctx, kLogSource,
                   QStringLiteral("%1 sensor map entries cannot be shown in the setup window and are kept as they are")
                       .arg(hidden));
    // Needs the filled form and the noted row values, since it plans from mapInputs; it must also
    // run before the user can change a row.
    noteLoadedWrites(form);
    // A field the file already maps twice (a hand edit) is told at once, on
    // Update's answer line, with the way out; so is a type letter that says
    // another type than the [Database] entry the row shows.
    QStringList notes = DuplicateFieldNotes(mapInputs(form));
    notes << typeLetterNotes(form);
    if (!notes.isEmpty()) {
        for (const QString &note : notes)
            LogMessage(m_ctx, kLogSource, note);
        form.setText(q(kUpdateAnswer), notes.join(QLatin1Char('\n')));
        form.setVisible(q(kUpdateAnswer), true);
    }
}

QStringList SetupSensorRows::typeLetterNotes(const SetupForm &form) const
{
    QStringList notes;
    for (int i = 0; i < kAnalogRows; ++i) {
        const QString key = form.text(m("SensorID", i)).trimmed();
        // The type letter is the 17th character of the key; a shorter key gives an empty text.
        const QString letter = key.mid(16, 1);
        const int keyType = sensortypes::TypeOfKey(key);
        const int shown = m_loadedType.value(i);
        // Skips keys that name no type and rows without a selection, which also keeps a negative
        // number from the name look-up below. Letters are compared, not type numbers, so two types
        // with the same letter count as agreeing.
        if (keyType == 0 || shown < 0 || sensortypes::TypeLetter(shown).compare(letter, Qt::CaseInsensitive) == 0)
            continue;
        const auto name = [this](int t) { return m_ctx.sensors.SensorTypeName.at(size_t(t)); };
        notes << QStringLiteral("Sensor %1: its type letter %2 in Vorlanta.ini [Devices] says %3 and its [Database] "
                                "entry %4 says %5; it is read and shown as %5, and an Update that leaves its type as "
                                "shown keeps both entries as they are.")
                     .arg(key, letter, name(keyType), form.text(m("VirtualDeviceId", i)), name(shown));
    }
    return notes;
}

// What an Update of the rows as loaded would write, by entry: a write the
// user's changes left as it is here is no change of theirs.
void SetupSensorRows::noteLoadedWrites(const SetupForm &form)
{
    m_loadedWrites.clear();
    // Readings from an earlier Update belong to the rows before this load and must not be compared
    // with the new baseline.
    m_entriesAtSave.clear();
    m_sectionsAtSave.clear();
    SensorMapInputs in = mapInputs(form);
    // Changes the copy, not the form. Without it a field "Out Temp" would be planned here with its
    // blank but saved as "Out_Temp", and the untouched row would look like a change by the user.
    for (SensorRowValue &r : in.rows)
        r.field.replace(QLatin1Char(' '), QLatin1Char('_')); // as Update reads them
    const SensorMapPlan plan = BuildSensorMapPlan(in);
    for (const QList<MapOp> *ops : {&plan.databaseEntries, &plan.devicesAndRenames}) {
        for (const MapOp &op : *ops) {
            // Removals are not noted, since only a write has a value to compare. When both lists
            // write the same entry, the value of the second list stands.
            if (op.kind == MapOp::Kind::Write)
                m_loadedWrites.insert(entryId(op.section, op.key), op.value);
        }
    }
}

QString SetupSensorRows::sectionAtSave(const QString &section) const
{
    // A search in place of a direct look-up, because the hash is case-sensitive and callers may
    // spell the section differently. The answer is empty for an unknown section, and also before
    // noteEntriesAtSave has run.
    for (auto it = m_sectionsAtSave.cbegin(); it != m_sectionsAtSave.cend(); ++it)
        if (it.key().compare(section.trimmed(), Qt::CaseInsensitive) == 0)
            return it.value();
    return QString();
}

// Sections and entries come from a single reading, so the two cannot disagree. If this is skipped
// after a load, sparingLaterEdits sees each loaded entry as taken out and drops the untouched
// writes for them.
void SetupSensorRows::noteEntriesAtSave()
{
    m_sectionsAtSave = mapSectionsNow(*m_ctx.hs);
    m_entriesAtSave = mapEntries(m_sectionsAtSave);
}

namespace {

// The presence test is needed besides the values: a missing entry and an entry with empty text
// both give an empty value.
bool changedBetween(const QHash<QString, QString> &before, const QHash<QString, QString> &now, const QString &id)
{
    return before.contains(id) != now.contains(id) || before.value(id) != now.value(id);
}

// The device codes (upper case) of the [Devices] entries that changed
// between the two readings, as either reading gives them: the rows of such
// a sensor stand for what it was, its device's entries with them.
QSet<QString> codesOfChangedSensors(const QHash<QString, QString> &before, const QHash<QString, QString> &now)
{
    QSet<QString> codes;
    const QString prefix = q("Devices\n");
    // Both sides are walked because an entry may exist in one alone, or name another device in
    // each. If its first part went from A5 to B7, both codes are returned.
    for (const QHash<QString, QString> *side : {&before, &now}) {
        for (auto it = side->cbegin(); it != side->cend(); ++it) {
            if (!it.key().startsWith(prefix) || !changedBetween(before, now, it.key()))
                continue;
            // The device code is the first comma-separated part of the entry, after the quotes are
            // taken off.
            const QString code = QString(it.value()).remove(QLatin1Char('"')).section(QLatin1Char(','), 0, 0);
            codes << sensormap::unescapeKey(code).trimmed().toUpper();
        }
    }
    // An entry with an empty first part would leave an empty code, which names no device.
    codes.remove(QString());
    return codes;
}

} // namespace

// Example: the unchanged row would write "x", the file held "x" at load and now holds "y". If the
// plan still says "x", the write is turned into "y"; if the user's change makes it "z", then "z"
// goes out. Edits other than saves pass through as they are.
QList<host::IniEdit> SetupSensorRows::sparingLaterEdits(const QList<host::IniEdit> &writes) const
{
    const QSet<QString> changedSensors = codesOfChangedSensors(m_loadedEntries, m_entriesAtSave);
    QList<host::IniEdit> out;
    for (host::IniEdit e : writes) {
        const QString id = entryId(e.section, e.key);
        const auto asLoaded = m_loadedWrites.constFind(id);
        // Compared with the trial plan of load, not with the file text: the plan may word an entry
        // differently from the file without any change by the user.
        const bool untouched = e.kind == host::IniEdit::Kind::Save && asLoaded != m_loadedWrites.cend()
                               && *asLoaded == e.value;
        // Outside [Devices] the key itself is a device code, so it can be matched with the changed
        // sensors. This spares a [Database] or [Cals] entry whose own text is the same but whose
        // sensor was changed.
        const bool ofChangedSensor = e.section.compare(q("Devices"), Qt::CaseInsensitive) != 0
                                     && changedSensors.contains(sensormap::unescapeKey(e.key).trimmed().toUpper());
        const bool storedNow = m_entriesAtSave.contains(id);
        if (untouched && (ofChangedSensor || changedBetween(m_loadedEntries, m_entriesAtSave, id))) {
            if (!storedNow)
                continue; // taken out since: not written back
            e.value = m_entriesAtSave.value(id);
        }
        out << e;
    }
    return out;
}

void SetupSensorRows::logDebugLines(SetupForm &)
{
    const SensorTable &t = m_ctx.sensors.SensorList;
    // The last slot of the table is left out; an empty table gives -1 and logs nothing.
    for (int j = 0; j < int(t.SerialDeviceCode.size()) - 1; ++j) {
        const QString code = t.SerialDeviceCode.value(j);
        const QString db = code.isEmpty() ? QString()
                                          : m_ctx.hs->GetIniSetting(q("Database"), sensormap::escapeKey(code), QString(), kIni);
        LogMessage(m_ctx, kLogSource + q(" Sensor Info"),
                   t.SerialNumber.value(j) + q(", HS:") + code + q(", Index:") + t.SensorT05ID.value(j) + q(", DB:") + db);
    }
}

// Writes the underscores into the form itself, so mapInputs must be called after it to see them.
// noteLoadedWrites makes the same replacement on its copy; the two must stay alike, or untouched
// rows would count as changed.
void SetupSensorRows::normalizeFields(SetupForm &form)
{
    for (int i = 0; i < kRows; ++i) {
        QString t = form.text(m("DatabaseId", i));
        form.setText(m("DatabaseId", i), t.replace(QLatin1Char(' '), QLatin1Char('_')));
    }
}

// For analog rows only. A combo without a selection gives -1, while a failure is logged and gives
// 0, so the two can be told apart.
int SetupSensorRows::SensorTypeIndex(const SetupForm &form, int row) const
{
    try {
        return AnalogItemType(form.index(functionControl(row)));
    } catch (const std::exception &e) {
        LogMessage(m_ctx, kLogSource, q("SensorTypeIndex"), e);
        return 0;
    }
}

// Gathers the form, the notes from load and the present settings into one value, changing nothing.
// It serves the trial plan in load as well as check, so what is added here affects both.
SensorMapInputs SetupSensorRows::mapInputs(const SetupForm &form) const
{
    SensorMapInputs in;
    for (int i = 0; i < kRows; ++i) {
        SensorRowValue r;
        r.code = form.text(m("VirtualDeviceId", i));
        r.field = form.text(m("DatabaseId", i));
        r.sensorKey = form.text(m("SensorID", i));
        // The caption as loaded stands for the stored T05ID (a port shown
        // for the adapter tag): the entry keeps what it holds.
        r.t05id = form.text(m("T05ID", i));
        // A caption that differs from the loaded one is passed on as it stands.
        if (r.t05id == m_shownT05ID.value(i))
            r.t05id = m_storedT05ID.value(i);
        r.loadedCode = m_loadedCode.value(i);
        r.loadedField = m_loadedField.value(i);
        // Stays -1 for user and discrete rows, as load notes a type for analog rows alone.
        r.loadedType = m_loadedType.value(i, -1);
        r.loadedBias = m_loadedBias.value(i);
        r.errors = form.text(m("ErrorCount", i));
        r.resolution = m_resolution.value(i);
        r.name = form.text(m("SensorName", i));
        if (isAnalog(i)) {
            r.bias = form.text(m("bias", i));
            r.analogType = SensorTypeIndex(form, i);
        } else if (isDiscrete(i)) {
            r.isOutput = form.checked(m("isOutput", i - 49));
            r.reversePolarity = form.checked(m("ReversePolarity", i - 49));
        } else {
            // This is the position in the list, not a sensor type as on analog rows: item 1 stands
            // for type 20.
            r.userItem = form.index(functionControl(i));
        }
        in.rows << r;
    }
    const LoggedSensorTable &logged = m_ctx.sensors.LoggedSensorList;
    for (int j = 0; j < logged.ubound(); ++j)
        in.logged << OldMapEntry{logged.SensorDeviceCode.value(j), logged.SensorDatabaseField.value(j)};
    const SensorTable &t = m_ctx.sensors.SensorList;
    for (int k = 0; k < t.ubound(); ++k)
        in.sensors << std::make_pair(t.SerialNumber.value(k), t.SerialDeviceCode.value(k));
    for (size_t f = 0; f < m_ctx.settings.CSVColumnCount.size(); ++f)
        for (int c = 0; c < m_ctx.settings.CSVColumnCount[f]; ++c)
            in.csvCodes << m_ctx.settings.CSVVirtualDevice[f][size_t(c)].toUpper();
    in.shownCodes = m_shownCodes;
    in.holders = m_ctx.sensors.FieldHolders;
    in.gBaseCode = m_ctx.core.gBaseCode;
    in.gBaseCode2 = m_ctx.core.gBaseCode2;
    in.deviceMiscBase = m_ctx.core.DeviceMiscBase;
    in.nimbrixHouseCode = m_ctx.settings.NimbrixHouseCode;
    in.nimbrixSiteCount = m_ctx.settings.NimbrixSiteCount;
    in.useNimbrix = form.checked(q("useNimbrix"));
    in.averageSites = form.checked(q("AverageSites"));
    in.stationName = [this](const QString &code) -> std::optional<QString> {
        const qint32 ref = hsDeviceExists(m_ctx, code);
        // A reference of 0 counts as no station here, as does -1.
        if (ref <= 0)
            return std::nullopt;
        return GetDeviceObject(m_ctx, ref)->Name();
    };
    in.temperatureHouse = form.text(q("TemperatureHouse"));
    in.debugLog2 = m_ctx.settings.DebugLog2;
    for (const sensormap::IniItem &item : sensormap::splitSection(m_ctx.hs->GetIniSection(q("Cals"), kIni)))
        in.oldCals << std::make_pair(item.key, item.value);
    QHash<QString, QString> stored;
    for (const sensormap::IniItem &item : sensormap::splitSection(m_ctx.hs->GetIniSectionNow(q("Database"), kIni))) {
        // An entry counts as a field mapping only with three or more parts: "Temp_Out,3,0" stores
        // Temp_Out for its code, while "Temp_Out,3" is passed over. With duplicate codes the first
        // such entry wins.
        const QStringList f = QString(item.value).remove(QLatin1Char('"')).split(QLatin1Char(','));
        const QString code = sensormap::unescapeKey(item.key).trimmed().toUpper();
        if (f.size() >= 3 && !stored.contains(code))
            stored.insert(code, f.at(0));
    }
    in.storedFields = stored;
    const QString loadedPrefix = q("Database\n");
    // Cuts the section prefix off the id to get the code back: "Database\nA05" gives A05. Unlike
    // shownCodes, this includes entries for which no row was free.
    for (auto it = m_loadedEntries.cbegin(); it != m_loadedEntries.cend(); ++it)
        if (it.key().startsWith(loadedPrefix))
            in.loadedCodes << sensormap::unescapeKey(it.key().mid(loadedPrefix.size())).trimmed().toUpper();
    return in;
}

// Gives CheckSensorMap the present form and a way to ask the database whether a name is there: a
// table name if the flag is set, otherwise a column of the temperature table. Case is ignored in
// both.
QStringList SetupSensorRows::check(SetupForm &form)
{
    const auto exists = [this](const QString &name, bool table) {
        try {
            // Each question opens its own session, closed again when the answer is returned.
            dbaccess::Session s(vorlanta::db::SensorDatabase(m_ctx));
            dbaccess::Catalog catalog(s);
            if (table)
                return bool(catalog.findTable(name, Qt::CaseInsensitive));
            // Without the temperature table no column can exist, so the answer is false.
            const auto sensorTable = catalog.findTable(m_ctx.settings.TemperatureTable, Qt::CaseInsensitive);
            return sensorTable
                   && bool(dbaccess::Catalog::findIn(catalog.columns(*sensorTable), name, Qt::CaseInsensitive));
        } catch (const std::exception &) {
            return false; // no database to rename in: the rename itself reports it
        }
    };
    return CheckSensorMap(mapInputs(form), exists);
}
