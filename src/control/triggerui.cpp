// Trigger form of the event editor. The form description and the placing
// table are data; the host numbers its controls a label before each list and
// text box and a check box alone, which the placing table assumes.
#include "control/triggerui.h"

#include "core/hostdevices.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/vbconvert.h"
#include "platform/host/api/formcontrols.h"

#include <array>

namespace {

const QString Tab(QChar(9));
const QString Cr(QChar(13));
// The same character the trigger load splits on, so the field numbers used below and those in
// triggertable.cpp agree.
const QChar FieldSep(2);

// What a row adds after its label: the device choices, a blank choice ahead of them, one empty
// field, or nothing.
enum class Tail { Sensors, BlankAndSensors, EmptyField, Nothing };

struct TriggerRow
{
    char type;
    bool limit; // option text gets "\M=2" on newer hosts
    const char *label;
    Tail tail;
};

// The order of the rows is the order of the stored fields. Row 0 is field 2 and row 13 is field
// 15, so adding or moving a row changes the numbers that TriggerUIFormat, ValidateTriggerUI and
// the trigger load rely on, as well as the control positions below.
constexpr std::array<TriggerRow, 14> kTriggerRows{{
    {'1', false, "Sensor on which to Trigger", Tail::Sensors},
    {'1', false, "Sensor for Delta Comparison or Averaging", Tail::BlankAndSensors},
    {'3', false, "AND Conditions", Tail::EmptyField},
    {'2', false, "Changes at rate of", Tail::Nothing},
    {'2', true, "Upper Limit ", Tail::Nothing},
    {'2', true, "Lower Limit ", Tail::Nothing},
    {'3', false, "Increases to Upper Limit", Tail::EmptyField},
    {'3', false, "Decreases to Lower Limit", Tail::EmptyField},
    {'3', false, "Goes outside limits", Tail::EmptyField},
    {'3', false, "Goes inside limits", Tail::EmptyField},
    {'3', false, "Delta increases above Upper Limit", Tail::EmptyField},
    {'3', false, "Delta decreases below Lower Limit", Tail::EmptyField},
    {'2', false, "and persist for", Tail::EmptyField},
    {'2', false, "ReTrigger after", Tail::EmptyField},
}};

// Marks a measure that ModifyTriggerUI leaves as the host set it.
constexpr int Keep = -1;
// Counted from the rows: two lists with their labels take positions 1 to 4, the AND check box is
// 5, the rate label 6 and its text box 7. The last text box comes out at 21, the length of the
// placing table.
constexpr int RateBox = 7;
struct Placement
{
    int position, left, top, width, alignment;
};
// The rate box's Left is computed from its label's (position 6) + 1400.
constexpr std::array<Placement, 21> kTriggerPlacement{{
    {1, Keep, 50, Keep, Keep},        {2, Keep, 295, 4300, Keep},       {3, Keep, 650, Keep, Keep},
    {4, Keep, 905, 4300, Keep},       {5, 550, 1355, 1500, Keep},       {6, 2500, 1355, Keep, Keep},
    {RateBox, Keep, 1305, 500, 2},    {8, 2950, 1805, Keep, Keep},      {9, 3900, 1805, 550, 2},
    {10, 2950, 2175, Keep, Keep},     {11, 3900, 2175, 550, 2},         {12, Keep, 1585, 2500, Keep},
    {13, Keep, 1805, 2500, Keep},     {14, Keep, 2025, 2500, Keep},     {15, Keep, 2245, 2500, Keep},
    {16, Keep, 2465, 3000, Keep},     {17, Keep, 2685, 3000, Keep},     {18, 450, 2985, 1000, Keep},
    {19, 1500, 2985, 400, 2},         {20, 2500, 2985, 1100, Keep},     {21, 3650, 2985, 400, 2},
}};

// The editor's error lines name the event being edited; when asking the
// host for it fails too, the shorter line is logged.
void logEditorError(PluginContext &ctx, const QString &before, const QString &after, const QString &fallback,
                    const std::exception &e)
{
    try {
        // Asking for the event name can throw inside the error handling itself. The inner catch
        // keeps that from escaping and still logs the first error, not the second.
        LogMessage(ctx, kLogSource, before + ctx.hs->GetLastEvent() + after, e);
    } catch (const std::exception &) {
        LogMessage(ctx, kLogSource, fallback, e);
    }
}

// Field i of a split text; a missing field fails the caller as an index
// beyond the array would.
const QString &field(const QStringList &f, int i)
{
    if (i < 0 || i >= f.size())
        throw VbError(VbError::SubscriptOutOfRange);
    return f[i];
}

QString deviceBefore(const QString &item)
{
    const qsizetype colon = item.indexOf(u':');
    return colon < 0 ? QStringLiteral("??") : item.left(colon).toUpper();
}

// Only the exact text "1" is singular. An empty count takes the plural, which suits the "0" that
// is shown for it.
QString minutes(const QString &count) { return count == QLatin1String("1") ? QStringLiteral(" minute") : QStringLiteral(" minutes"); }

} // namespace

bool SupportsTriggerUI(PluginContext &ctx) { return ctx.settings.EnableTriggers; }
bool SupportsActionUI(PluginContext &ctx) { return ctx.settings.EnableTriggers; }

QString AddTemperatureAndForecastDevices(PluginContext &ctx)
{
    try {
        QStringList codes;
        const LoggedSensorTable &logged = ctx.sensors.LoggedSensorList;
        for (int i = 0; i < logged.ubound(); ++i)
            codes << logged.SensorDeviceCode[i];
        // The codes are read with value(), so a switch without a matching code yields an empty
        // text instead of an index out of range.
        for (int k = 0; k < ctx.settings.ForecastVD.size(); ++k)
            if (ctx.settings.ForecastVD[k])
                codes << ctx.settings.ForecastVDCode.value(k);
        QString items;
        for (const QString &code : std::as_const(codes)) {
            const qint32 ref = hsDeviceExists(ctx, code);
            // A code the host does not know is left out of the choices. A known device whose
            // object cannot be had is treated as a failure and empties the whole list.
            if (ref == -1)
                continue;
            const host::DevicePtr dev = GetDeviceObject(ctx, ref);
            if (!dev)
                throw platform::HostError(QStringLiteral("no device object for %1").arg(code));
            // The code has to stand before the colon, as in "R5: Upstairs Temperature", because
            // the trigger load and deviceBefore() cut it off there.
            items += Tab + dev->hc() + dev->DC() + QStringLiteral(": ") + dev->Location() + u' ' + dev->Name();
        }
        return items;
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("AddTemperatureAndForecastDevices"), e);
        return QString();
    }
}

QString TriggerUI(PluginContext &ctx)
{
    try {
        QString ui = QStringLiteral("Temperature Controls");
        bool first = true;
        for (const TriggerRow &row : kTriggerRows) {
            // Rows are parted by a carriage return and a tab. The first one follows the title
            // directly, so it gets neither.
            if (!first)
                ui += Cr + Tab;
            first = false;
            const QString option = row.limit && ctx.core.gHostV2 ? QStringLiteral("0\\M=2") : QStringLiteral("0");
            ui += Tab + QLatin1Char(row.type) + Tab + option + Tab + QLatin1String(row.label);
            switch (row.tail) {
            case Tail::Sensors: ui += AddTemperatureAndForecastDevices(ctx); break;
            // The blank choice comes first so that a trigger can do without a second sensor. Its
            // single space is trimmed away wherever the field is tested for being empty.
            case Tail::BlankAndSensors: ui += Tab + QStringLiteral(" ") + AddTemperatureAndForecastDevices(ctx); break;
            case Tail::EmptyField: ui += Tab; break;
            case Tail::Nothing: break;
            }
        }
        return ui;
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("Trigger UI Error:"), e);
        return QString();
    }
}

QString TriggerUIFormat(PluginContext &ctx, const QString &trig)
{
    try {
        const QStringList f = trig.split(FieldSep);
        const QString S = deviceBefore(field(f, 2));
        const QString S2 = field(f, 3).trimmed().isEmpty() ? QString() : deviceBefore(field(f, 3));
        const QString conj = field(f, 4) != QLatin1String("0") ? QStringLiteral(" and ") : QStringLiteral(" or ");
        // A check box counts as set for any text but "0". The lambda serves the two minute fields
        // as well, where an empty text therefore also counts as set.
        const auto set = [&](int i) { return field(f, i) != QLatin1String("0"); };
        // Follows the rule of the evaluation: a second sensor means an average unless a delta
        // condition uses it for the comparison.
        QString s = S2.isEmpty() || set(12) || set(13) ? S : QStringLiteral("Average of ") + S + QStringLiteral(" and ") + S2;
        bool any = false;
        // The conditions' words begin with a blank and the conjunction ends
        // with one; the sentence keeps a single blank between them.
        const auto condition = [&](const QString &words) {
            // " and " loses its last blank before words that start with one. An AND trigger on R5
            // with two limits reads "R5 increases to 75 and decreases to 60".
            if (any)
                s += words.startsWith(u' ') ? conj.chopped(1) : conj;
            s += words;
            any = true;
        };
        // The rate is written first and so needs no conjunction, but it sets any, which makes the
        // next condition put one in front.
        if (!field(f, 5).isEmpty()) {
            s += QStringLiteral(" changes at ") + f[5] + QStringLiteral(" per minute");
            any = true;
        }
        if (set(8)) condition(QStringLiteral(" increases to ") + field(f, 6));
        if (set(9)) condition(QStringLiteral(" decreases to ") + field(f, 7));
        // The lower limit is field 7 and the upper one field 6, so the numbers are swapped to let
        // the range read from low to high.
        if (set(10)) condition(QStringLiteral(" Goes Outside Range ") + field(f, 7) + QStringLiteral(" to ") + field(f, 6));
        if (set(11)) condition(QStringLiteral(" Goes Inside Range ") + field(f, 7) + QStringLiteral(" to ") + field(f, 6));
        if (set(12)) condition(QStringLiteral(" vs. ") + S2 + QStringLiteral(" delta increases to ") + field(f, 6));
        if (set(13)) condition(QStringLiteral(" vs. ") + S2 + QStringLiteral(" delta decreases to ") + field(f, 7));
        // "0" drops the phrase, while an empty field is shown as "0 minutes".
        if (set(14)) {
            const QString persist = f[14].isEmpty() ? QStringLiteral("0") : f[14];
            s += QStringLiteral(" and persists for ") + persist + minutes(f[14]);
        }
        // Here "0" leaves the phrase out, and an empty field says there is no retrigger.
        if (set(15))
            s += f[15].isEmpty() ? QStringLiteral(" with no retrigger")
                                 : QStringLiteral(" with retrigger after ") + f[15] + minutes(f[15]);
        return s;
    } catch (const std::exception &e) {
        logEditorError(ctx, QStringLiteral(" TriggerUIFormat "), QStringLiteral(" Error:"),
                       QStringLiteral(" TriggerUIFormat Error:"), e);
        return QString();
    }
}

void ModifyTriggerUI(PluginContext &ctx, host::FormControls &controls)
{
    try {
        // Controls are changed one after another, so if a position fails, those before it keep
        // their new places and the rest stay as they were.
        for (const Placement &p : kTriggerPlacement) {
            host::FormControl &c = controls.Item(p.position);
            if (p.position == RateBox) {
                // Relies on the table order: the label at position 6 has already been moved to
                // 2500, which puts the box at 3900, in line with the two limit boxes.
                c.setLeft(controls.Item(6).Left() + 1400);
                // Text that is not a number is cleared from the rate box when the form is laid
                // out.
                if (!IsNumeric(c.text()))
                    c.setText(QString());
            } else if (p.left != Keep) {
                c.setLeft(p.left);
            }
            if (p.top != Keep)
                c.setTop(p.top);
            if (p.width != Keep)
                c.setWidth(p.width);
            if (p.alignment != Keep)
                c.setAlignment(p.alignment);
        }
    } catch (const std::exception &e) {
        logEditorError(ctx, QStringLiteral("ModifyTriggerUI: "), QStringLiteral(" Error"),
                       QStringLiteral("ModifyTriggerUI:"), e);
    }
}

bool ValidateExpression(PluginContext &ctx, const QString &text)
{
    bool valid = true;
    try {
        // An empty text is valid because a trigger need not use every field. Text that starts with
        // a digit is accepted here without its operands being looked up.
        if (text.isEmpty() || IsNumeric(text) || (text[0] >= u'0' && text[0] <= u'9'))
            return true;
        static const QString separators = QStringLiteral("+-/*() ");
        QString operand;
        // Runs one step past the end and supplies a blank there, so the last operand is closed and
        // tested like the others. "R20 - 5" gives "R20", which must be a known device, and "5",
        // which is a number.
        for (qsizetype i = 0; i <= text.size(); ++i) {
            const QChar ch = i < text.size() ? text[i] : QChar(u' ');
            if (!separators.contains(ch)) {
                operand += ch;
                continue;
            }
            // Neighbouring separators, as in ") * ", leave an empty operand between them, which is
            // passed over.
            if (!operand.isEmpty() && !IsNumeric(operand) && hsDeviceExists(ctx, operand) == -1) {
                valid = false;
                break;
            }
            operand.clear();
        }
    } catch (const std::exception &e) {
        // When the host cannot be asked, valid is still true, so the text is accepted and the
        // failure is just logged.
        LogMessage(ctx, kLogSource, QStringLiteral("ValidateExpression"), e);
    }
    return valid;
}

QVariant ValidateTriggerUI(PluginContext &ctx, const QString &trigstr)
{
    try {
        const QStringList f = trigstr.split(FieldSep);
        QString messages;
        // The three checks run independently, so one answer can carry several messages. An empty
        // answer means that none of them objected.
        if (!ValidateExpression(ctx, field(f, 5)))
            messages += QStringLiteral("[Rate of Change is not a valid expression]");
        if (!ValidateExpression(ctx, field(f, 6)))
            messages += QStringLiteral("[Upper Limit is not numeric or a defined device]");
        if (!ValidateExpression(ctx, field(f, 7)))
            messages += QStringLiteral("[Lower Limit is not numeric or a defined device]");
        // Editing a trigger need not change the number of events, so the count test alone could
        // miss it. The flag is set even when there are messages, but not when a field was missing,
        // since that throws earlier.
        ctx.control.TriggersDirty = true;
        return QVariant(messages);
    } catch (const std::exception &e) {
        logEditorError(ctx, QStringLiteral("ValidateTriggerUI "), QStringLiteral(" Error:"),
                       QStringLiteral("ValidateTriggerUI Error:"), e);
        // A failure answers with an empty text, the same as when no check objected; the log line
        // is the one sign of it.
        return QVariant(QString());
    }
}
