// Runs the sensor-map plan (sensormapplan.h) in Update's second and third
// phases, and the rows' small duties (codes, error counts, mission caption).
#include "ui/setup/sensorrows.h"

#include "core/hostdevices.h"
#include "core/logging.h"
#include "core/mapentries.h"
#include "core/plugincontext.h"
#include "core/version.h"
#include "database/schemaedits.h"
#include "settings/sensormapformat.h"
#include "ui/setup/missioncontrol.h"
#include "ui/setup/sensormapplan.h"
#include "ui/setup/sensorrecords.h"
#include "ui/setup/setupform.h"

namespace {

QString q(const char *s) { return QLatin1String(s); }
QString m(const char *a, int i) { return member(a, i); }

void deviceKind(PluginContext &ctx, const MapOp &op)
{
    const qint32 ref = hsDeviceExists(ctx, op.key);
    if (ref == -1)
        return;
    const host::DevicePtr d = GetDeviceObject(ctx, ref);
    if (op.output) {
        d->setIotype(1);
        d->setMisc(d->misc() & ~16);
        if (d->dev_type_string() == q("Switch"))
            d->setDev_type_string(q("Relay"));
    } else {
        d->setIotype(0);
        d->setMisc(d->misc() | 16 | ctx.core.DeviceMiscBase);
        if (d->dev_type_string() == q("Relay"))
            d->setDev_type_string(q("Switch"));
    }
}

void createDevice(PluginContext &ctx, const MapOp &op)
{
    if (hsDeviceExists(ctx, op.key) != -1)
        return;
    const host::DevicePtr d = GetDeviceObject(ctx, NewHostDevice(ctx, op.b));
    d->setLocation(op.a);
    d->setDev_type_string(q("virtual"));
    d->setHc(op.key.left(1));
    d->setDC(op.key.mid(1));
    d->setInterface(QLatin1String(kPluginName));
    if (d->hc() == ctx.core.gBaseCode || d->hc() == ctx.core.gBaseCode2)
        d->setIotype(2);
    d->setMisc(ctx.core.DeviceMiscBase | 16);
    LogMessage(ctx, kLogSource, q("Reassigning ") + op.value + q(" to ") + op.key);
}

void removeDevice(PluginContext &ctx, const MapOp &op)
{
    const qint32 ref = hsDeviceExists(ctx, op.key);
    if (ref == -1)
        return;
    const host::DevicePtr d = GetDeviceObject(ctx, ref);
    if (d->Interface().compare(QLatin1String(kPluginName), Qt::CaseInsensitive) != 0)
        return;
    DeleteHostDevice(ctx, d->ref());
    LogMessage(ctx, kLogSource,
               q("Removing virtual device ") + op.key + q(", datababase field ") + op.a + q(" left in database"));
}

// All renames of the plan, in one transaction, where the first one stands.
void renameAll(PluginContext &ctx, const QList<MapOp> &ops)
{
    QList<NameChange> changes;
    for (const MapOp &op : ops)
        if (op.kind == MapOp::Kind::Rename)
            changes << NameChange{op.a, op.b, op.table};
    RenameDatabaseNames(ctx, changes);
}

// An entry goes out of the file by its key, ahead of the plan's own
// writes: the host takes it out of the file as it stands when it writes
// (after the Update's last step), so a hand edit of another entry made at
// any moment of the Update stays. Writing the section back from a read
// made here would undo such an edit.
QList<host::IniEdit> removals(const QList<MapOp> &ops)
{
    QList<host::IniEdit> edits;
    for (const MapOp &op : ops)
        if (op.kind == MapOp::Kind::Remove)
            edits << host::IniEdit::remove(op.section, op.key.trimmed());
    return edits;
}

// The plan's writes of the map's sections go in one batch, after the
// phase's device steps, made the fewest of the same meaning against the
// sections the plan was made on (read as Update began its save): an Update
// of what the window showed rewrites no entry (core/mapentries.h), and an
// entry a person added or changed after that read is neither taken out by
// the clear of its section nor written back as the plan read it, whenever
// its notice comes.
void apply(PluginContext &ctx, const QList<MapOp> &ops, const std::function<QString(const QString &)> &planned,
           const std::function<QList<host::IniEdit>(const QList<host::IniEdit> &)> &spare)
{
    const QString ini = q("Vorlanta.ini");
    QList<host::IniEdit> writes;
    bool renamed = false;
    for (const MapOp &op : ops) {
        switch (op.kind) {
        case MapOp::Kind::Write:
            writes << host::IniEdit::save(op.section, op.key, op.value);
            break;
        case MapOp::Kind::Remove:
            break; // below, ahead of the writes
        case MapOp::Kind::ClearCals:
            writes << host::IniEdit::clear(q("Cals"));
            break;
        case MapOp::Kind::DeviceKind:
            deviceKind(ctx, op);
            break;
        case MapOp::Kind::Rename:
            if (!renamed)
                renameAll(ctx, ops);
            renamed = true;
            break;
        case MapOp::Kind::CreateDevice:
            createDevice(ctx, op);
            break;
        case MapOp::Kind::RemoveDevice:
            removeDevice(ctx, op);
            break;
        case MapOp::Kind::Log:
            if (op.debug)
                LogMessage(ctx, QLatin1String(kDebugSource), op.value);
            else
                LogMessage(ctx, kLogSource, op.value);
            break;
        }
    }
    host::HsApplication &hs = *ctx.hs;
    const QList<host::IniEdit> edits = mapentries::fewestEdits(planned, removals(ops) + spare(writes));
    if (!edits.isEmpty())
        hs.SaveIniBatch(ini, edits);
}

} // namespace

QStringList SetupSensorRows::saveDatabaseEntries(SetupForm &form)
{
    // The plan is built on the map as it stands now: a settings load that ran
    // during the message runs is taken in, and the check runs again.
    m_planRefused = false;
    const QStringList problems = check(form);
    if (!problems.isEmpty()) {
        m_planRefused = true;
        LogMessage(m_ctx, kLogSource, q("Sensor map not saved: ") + problems.join(q("; ")));
        return problems;
    }
    noteEntriesAtSave();
    m_plan = std::make_unique<SensorMapPlan>(BuildSensorMapPlan(mapInputs(form)));
    apply(m_ctx, m_plan->databaseEntries, [this](const QString &section) { return sectionAtSave(section); },
          [this](const QList<host::IniEdit> &w) { return sparingLaterEdits(w); });
    return {};
}

void SetupSensorRows::saveDevicesAndRenames(SetupForm &)
{
    // The plan of the second phase: its claims were made on the map the
    // plug-in ran with then, whatever a settings load did since.
    if (m_planRefused || !m_plan)
        return;
    apply(m_ctx, m_plan->devicesAndRenames, [this](const QString &section) { return sectionAtSave(section); },
          [this](const QList<host::IniEdit> &w) { return sparingLaterEdits(w); });
    m_plan.reset();
}

QStringList SetupSensorRows::rowDeviceCodes(const SetupForm &form) const
{
    QStringList codes;
    for (int i = 0; i < kRows; ++i)
        codes << form.text(m("VirtualDeviceId", i));
    return codes;
}

void SetupSensorRows::clearErrorCounts(SetupForm &form)
{
    for (int i = 0; i < kRows; ++i)
        form.setText(m("ErrorCount", i), QString());
}

void SetupSensorRows::setT05IDCaption(SetupForm &form, int row, const QString &caption)
{
    if (row >= 0 && row < kRows)
        form.setText(m("T05ID", row), caption);
}

void SetupSensorRows::missionClick(SetupForm &form, int row)
{
    m_ctx.setup.MissionSensorKey = form.text(m("SensorID", row));
    m_ctx.setup.MissionDeviceCode = form.text(m("VirtualDeviceId", row));
    m_ctx.setup.MissionRow = qint16(row);
    ShowMissionControl(m_ctx);
}
