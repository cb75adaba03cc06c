/*
 * Works out which controls of the setup form are enabled or visible, and writes the answer to the
 * form. EnableInputsOf() gathers check boxes, texts and sensor counts into plain values,
 * EnableControls() turns those into a ControlStates without touching the form, and ApplyStates()
 * carries the result over. Inside EnableControls() one Pass goes through a chain of steps that
 * starts from a mostly disabled state, and a later step overrides an earlier one. The three click
 * functions at the end update a few controls directly, without a full pass.
 */
#include "ui/setup/enabling.h"

#include "core/plugincontext.h"
#include "ui/setup/setupcatalog.h"
#include "ui/setup/setupform.h"

#include <initializer_list>

namespace {

QString m(const char *a, int i) { return member(a, i); }

// Collects the states while the steps run. Setting a name again replaces its earlier value, so the
// last step to write a control decides it.
class Pass
{
public:
    ControlStates s;
    void set(const QString &name, bool on) { s.enabled.insert(name, on); }
    void set(std::initializer_list<QString> names, bool on)
    {
        for (const QString &n : names)
            set(n, on);
    }
    // Both ends are included: 0 to 4 writes five elements.
    void setRange(const char *array, int first, int last, bool on)
    {
        for (int i = first; i <= last; ++i)
            set(m(array, i), on);
    }
};

QString q(const char *s) { return QLatin1String(s); }

// Has to run first, because the later steps mostly switch things on and rely on the false written
// here for whatever they leave alone. A control that a later step writes in every case, such as
// SQLSource or MetricTemp, needs no entry. A new control that is only ever set to true further
// down does need one, or it would have no state at all when its condition is false.
void reset(Pass &p)
{
    // The empty suffix stands for the first CSV source, whose control names carry no number:
    // CSVFilename, CSVFilename2, CSVFilename3.
    for (const QString &s : {QString(), q("2"), q("3")}) {
        p.set({q("CSVFilename") + s, q("CSVSampleInterval") + s, q("CSVNoDelete") + s, q("CSVMinutesLabel") + s,
               q("CSVIntervalLabel") + s},
              false);
    }
    p.set({q("AlarmingSwitches"), m("T05MinutesLabel", 0), m("T05MinutesLabel", 1), q("T05IntervalLabel"),
           q("DSMinutesLabel"), m("DSIntervalLabel", 0), m("DSIntervalLabel", 1), q("aCK1610Port"), q("aQuasarPort"),
           q("aQuasarSampleInterval"), q("aCK1610SampleInterval"), q("ForecastMinutesLabel"), q("MetricInTemp"),
           q("RawData"), q("T05SampleInterval"), q("Temp05CommPort"), q("cmdReset"), q("usePreviousOnBadReadings"),
           q("DSSampleInterval"), q("DS9097CommPort"), q("DataCollectionInterval"), q("DataCollectionIntervalLabel"),
           q("ForecastUpdateInterval"), q("aLabelRetry"), q("aForecastRetry")},
          false);
    p.set({q("CSVLabel"), q("CSVLabel2"), q("CSVLabel3"), q("CSVFormat"), q("CSVFormat2"), q("CSVFormat3"),
           m("HumidityTrendLabel", 0), q("HumiditySensitivity"), q("HumidityTrendSuffix"), q("RainTrendLabel"),
           q("RainSensitivity"), q("RainTrendSuffix"), q("BarometerTrendLabel"), q("BarometerSensitivity"),
           q("BarometerTrendSuffix"), q("FastWeightLabel"), q("SlowWeightLabel"), q("FastWeight"), q("SlowWeight")},
          false);
    p.set({q("Temp05Version5"), q("VersionAfter416OrUsingV1"), m("VersionIdLabel", 0), m("VersionIdLabel", 1)}, false);
    p.set({q("UseSQL"), q("Database"), q("TemperatureTable"), q("DateFieldName"), q("TemperatureFieldPrefix"),
           q("DatabaseName"), q("ForecastTable"), q("WeedLastDays"), q("WeedMaxInterval"), q("WeedFirstDays"),
           q("SelectivelyRemoveRecords"), q("CompactAndRepair"), q("DeleteAndRecreate"), q("RestoreFromBackup"),
           q("DeleteBackup")},
          false);
    p.setRange("ManageDBLabel", 0, 4, false);
    p.set({m("aUseWeatherXML", 0), m("aUseWeatherXML", 1), q("MetricForecast"), q("GetForecast"), q("excludeCredits"),
           q("myACCID"), q("City"), q("RadarURL"), q("BigRadarURL"), q("LocalHumidityDevice2"), q("LocalHumidityDevice"),
           q("LocalTemperatureDevice"), q("ShowOnlyWebData"), q("myACCIDLabel"), q("CityLabel"), q("RadarURLLabel"),
           q("BigRadarURLLabel"), q("LocalHumidityDevice2Label"), q("LocalHumidityDeviceLabel")},
          false);
    p.setRange("LocalTemperatureDeviceLabel", 0, 3, false);
    // Visibility, caption and width start from the case without a Temp05 board; temp05() replaces
    // all of them when the board is in use.
    p.s.visible.insert(q("DataCollectionInterval"), true);
    p.s.visible.insert(q("DataCollectionIntervalLabel"), true);
    p.s.useDatabaseCaption = q(kUseDatabaseShort);
    p.s.useDatabaseWidth = 4335;
}

void temp05(Pass &p, const EnableInputs &in)
{
    // These names are missing from reset(), so both branches below must write them.
    const QStringList boardSettings{q("Version_Id"), q("DisableWindow"), q("RelayDelayLabel"), q("RelayCommandDelay"),
                                    q("WDTString"), q("WDTLabel")};
    if (!in.UseTemp05) {
        for (const QString &n : boardSettings)
            p.set(n, false);
        return;
    }
    p.set({m("T05MinutesLabel", 0), q("T05IntervalLabel")}, true);
    // Hiding is independent of enabling. With UseTemp05 and UseDatabase both on, database() still
    // enables these two controls, but they stay out of sight.
    p.s.visible.insert(q("DataCollectionInterval"), false);
    p.s.visible.insert(q("DataCollectionIntervalLabel"), false);
    p.s.useDatabaseCaption = q(kUseDatabaseLong);
    p.s.useDatabaseWidth = 8775;
    p.set({q("MetricInTemp"), q("MetricTemp"), q("usePreviousOnBadReadings"), q("RawData"), q("T05SampleInterval"),
           q("Temp05CommPort"), q("cmdReset"), q("Temp05Version5")},
          true);
    // With Temp05Version5 checked nothing is written, and the false from reset() stands.
    if (!in.Temp05Version5)
        p.set(q("VersionAfter416OrUsingV1"), true);
    p.set({m("VersionIdLabel", 0), m("VersionIdLabel", 1)}, true);
    for (const QString &n : boardSettings)
        p.set(n, true);
}

// Adds the controls of each source in use. Several are shared: RawData and
// usePreviousOnBadReadings are enabled by temp05() as well as by UseDS9097, so either one is
// enough. That works because a source that is off leaves shared controls alone; writing false for
// them here would undo what temp05() enabled.
void sources(Pass &p, const EnableInputs &in)
{
    if (in.aUseQuasar)
        p.set({m("VersionIdLabel", 1), m("DSIntervalLabel", 1), q("aQuasarPort"), q("aQuasarSampleInterval"),
               m("T05MinutesLabel", 1)},
              true);
    if (in.aUseCK1610)
        p.set({q("aCK1610Port"), q("aCK1610SampleInterval")}, true);
    if (in.UseDS9097) {
        p.set({q("AlarmingSwitches"), q("Poll9x9x"), q("DSMinutesLabel"), m("DSIntervalLabel", 0), q("MetricTemp"),
               q("DS9097SwitchInterval"), q("usePreviousOnBadReadings"), q("RawData"), q("DS9097SwitchIntervalLabel"),
               q("DSSampleInterval"), q("DS9097CommPort")},
              true);
    } else {
        // No other step writes these three, so switching them off cannot take them from another
        // source.
        p.set({q("Poll9x9x"), q("DS9097SwitchInterval"), q("DS9097SwitchIntervalLabel")}, false);
    }
    // Same order as in.UseCSV: index 1 goes with suffix 2, so UseCSV[1] enables CSVFilename2,
    // CSVFormat2 and the rest of that group.
    const QString suffix[3] = {QString(), q("2"), q("3")};
    for (int i = 0; i < 3; ++i) {
        if (!in.UseCSV[i])
            continue;
        const QString &s = suffix[i];
        p.set({q("CSVFilename") + s, q("CSVSampleInterval") + s, q("CSVNoDelete") + s, q("CSVMinutesLabel") + s,
               q("CSVIntervalLabel") + s, q("CSVLabel") + s, q("CSVFormat") + s},
              true);
    }
}

// Enables the table, field and weeding controls while the database is in use.
// DataCollectionInterval is enabled here too, although whether it can be seen was settled in
// temp05().
void database(Pass &p, const EnableInputs &in)
{
    if (in.UseDatabase) {
        p.set({q("DataCollectionIntervalLabel"), q("DataCollectionInterval"), q("Database"), q("TemperatureTable"),
               q("DateFieldName"), q("TemperatureFieldPrefix"), q("WeedLastDays"), q("WeedMaxInterval"),
               q("WeedFirstDays"), q("SelectivelyRemoveRecords"), q("UseSQL")},
              true);
        // Compacting, recreating and the backup controls are offered only without SQL; otherwise
        // they keep the false from reset().
        if (!in.UseSQL)
            p.set({q("CompactAndRepair"), q("DeleteAndRecreate"), q("RestoreFromBackup"), q("DeleteBackup")}, true);
        p.setRange("ManageDBLabel", 0, 4, true);
    }
    // Follows UseSQL alone, whatever UseDatabase says, which is the same rule UseSQLClick()
    // applies.
    p.set(q("SQLSource"), in.UseSQL);
    // Elements 0 to 35 are enabled unconditionally.
    for (int n = 0; n < 36; ++n)
        p.set({m("isOutput", n), m("ReversePolarity", n)}, true);
}

// When the forecast is off, only the names that reset() does not cover have to be disabled before
// returning. When it is on, the general controls are enabled together, and the trend controls
// depend on there being a sensor of their kind. DatabaseName and ForecastTable belong to this
// step, not to database().
void forecast(Pass &p, const EnableInputs &in)
{
    if (!in.UseForecast) {
        for (int n = 0; n < kForecastItems; ++n)
            p.set({m("ForecastVirtualDeviceCode", n), m("ForecastVirtualDevice", n), m("ForecastChart", n)}, false);
        p.set({q("ForecastUseLabel1"), q("ForecastUseLabel2"), q("ForecastUseLabel3")}, false);
        return;
    }
    p.set({m("aUseWeatherXML", 0), m("aUseWeatherXML", 1), q("ForecastMinutesLabel"), q("MetricForecast"),
           q("ForecastUpdateInterval"), q("aForecastRetry"), q("aLabelRetry"), q("DatabaseName"), q("ForecastTable"),
           q("GetForecast"), q("myACCID"), q("City"), q("RadarURL"), q("BigRadarURL"), q("LocalHumidityDevice2"),
           q("LocalHumidityDevice"), q("LocalTemperatureDevice"), q("ShowOnlyWebData"), q("myACCIDLabel"),
           q("CityLabel"), q("excludeCredits"), q("RadarURLLabel"), q("BigRadarURLLabel"),
           q("LocalHumidityDevice2Label"), q("LocalHumidityDeviceLabel")},
          true);
    p.setRange("LocalTemperatureDeviceLabel", 0, 3, true);
    // Humidity needs a second condition besides the sensor count: a local device must also be
    // filled in. With a count of 2 and an empty LocalHumidityDevice2 the three controls stay
    // disabled.
    if (in.humidityCount > 0 && in.LocalHumidityDevice2Set)
        p.set({m("HumidityTrendLabel", 0), q("HumiditySensitivity"), q("HumidityTrendSuffix")}, true);
    if (in.rainTodayCount > 0)
        p.set({q("RainTrendLabel"), q("RainSensitivity"), q("RainTrendSuffix")}, true);
    if (in.barometerCount > 0)
        p.set({q("BarometerTrendLabel"), q("BarometerSensitivity"), q("BarometerTrendSuffix"), q("FastWeightLabel"),
               q("SlowWeightLabel"), q("FastWeight"), q("SlowWeight")},
              true);
    for (int n = 0; n < kForecastItems; ++n)
        p.set({m("ForecastVirtualDeviceCode", n), m("ForecastVirtualDevice", n), m("ForecastChart", n)}, true);
    p.set({q("ForecastUseLabel1"), q("ForecastUseLabel2"), q("ForecastUseLabel3")}, true);
}

// Writes each of its controls on every run, true or false, so none of them depends on reset().
void enableWeather(Pass &p, const EnableInputs &in)
{
    p.set(q("ResetHighWind"), in.highWindSet);
    p.set({q("MinimumHumiditySuffix"), q("MinimumHumidity"), m("LimitHumidity", 0), m("LimitHumidity", 1),
           q("forceHumidityScale")},
          in.humidityCount > 0);
    p.set({q("MetricRain"), q("MetricBaro"), m("MetricWind", 0), m("MetricWind", 1)}, true);
    // Direction sensors alone do not enable the north setting; UseDS9097 must be on as well.
    const bool vane = in.windDirectionCount > 0 && in.UseDS9097;
    p.set({q("NorthDirection"), q("NorthDirectionLabel")}, vane);
    p.set(q("MetricTemp"), true);
}

} // namespace

// The order matters: reset() comes before everything that enables, and temp05() and sources() add
// to each other's results. The outcome depends only on the inputs, so the same inputs give the
// same states.
ControlStates EnableControls(const EnableInputs &in)
{
    Pass p;
    reset(p);
    // The condition is inverted: creating devices is possible only while no base code is set.
    p.set(m("CreatePluginDevices", 0), !in.baseCodeSet);
    temp05(p, in);
    sources(p, in);
    database(p, in);
    forecast(p, in);
    p.set(q("ResetErrorCount"), in.statusDevicesExist);
    enableWeather(p, in);
    return p.s;
}

// The only place where the pass's inputs are read from the form and the plugin context. A new
// condition in one of the steps needs its value filled in here.
EnableInputs EnableInputsOf(const SetupForm &f, const PluginContext &ctx)
{
    EnableInputs in;
    in.UseTemp05 = f.checked(q("UseTemp05"));
    in.aUseQuasar = f.checked(q("aUseQuasar"));
    in.aUseCK1610 = f.checked(q("aUseCK1610"));
    in.UseDS9097 = f.checked(q("UseDS9097"));
    in.UseCSV = {f.checked(q("UseCSV")), f.checked(q("UseCSV2")), f.checked(q("UseCSV3"))};
    in.UseDatabase = f.checked(q("UseDatabase"));
    in.UseSQL = f.checked(q("UseSQL"));
    in.UseForecast = f.checked(q("UseForecast"));
    in.Temp05Version5 = f.checked(q("Temp05Version5"));
    in.LocalHumidityDevice2Set = !f.text(q("LocalHumidityDevice2")).isEmpty();
    in.baseCodeSet = !ctx.core.gBaseCode.isEmpty();
    in.statusDevicesExist = ctx.core.StatusDevicesExist;
    in.highWindSet = !ctx.settings.High_Wind.isEmpty();
    // The subscript selects the sensor type, so these numbers have to agree with the code that
    // fills SensorTypeCount.
    in.windDirectionCount = ctx.sensors.SensorTypeCount[1];
    in.rainTodayCount = ctx.sensors.SensorTypeCount[4];
    in.humidityCount = ctx.sensors.SensorTypeCount[6];
    in.barometerCount = ctx.sensors.SensorTypeCount[8];
    return in;
}

void ApplyStates(SetupForm &form, const ControlStates &states)
{
    for (auto it = states.enabled.constBegin(); it != states.enabled.constEnd(); ++it) {
        // Names the form does not have are skipped, so the steps may list a control that is absent
        // from it. The visibility loop below has no such check, so names put there must exist on
        // the form.
        if (form.has(it.key()))
            form.setEnabled(it.key(), it.value());
    }
    for (auto it = states.visible.constBegin(); it != states.visible.constEnd(); ++it)
        form.setVisible(it.key(), it.value());
    // Caption and width change as a pair, since the long caption comes with the larger width.
    form.setText(q("UseDatabase"), states.useDatabaseCaption);
    form.setWidth(q("UseDatabase"), states.useDatabaseWidth);
}

// Keeps SQLSource in step with the check box, by the rule at the end of database().
void UseSQLClick(SetupForm &form)
{
    form.setEnabled(q("SQLSource"), form.checked(q("UseSQL")));
}

// The inverse of the check box, as in temp05(): checking version 5 disables the question about
// older versions.
void Temp05Version5Click(SetupForm &form)
{
    form.setEnabled(q("VersionAfter416OrUsingV1"), !form.checked(q("Temp05Version5")));
}

// Handles the same three controls as the humidity group in forecast(); a control added to one list
// belongs in the other too.
void LocalHumidityDevice2Click(SetupForm &form)
{
    const bool on = !form.text(q("LocalHumidityDevice2")).isEmpty();
    for (const QString &n : {m("HumidityTrendLabel", 0), q("HumiditySensitivity"), q("HumidityTrendSuffix")})
        form.setEnabled(n, on);
}
