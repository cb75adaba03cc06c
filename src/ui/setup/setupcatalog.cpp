/*
 * Describes the setup window as plain data: an ordered list of tabs, where a tab is a title plus
 * rows of control specs, and a spec is a kind, a name and a caption. One builder per populated tab
 * assembles its rows from short factory helpers, and SetupTabs() runs the builders on first use,
 * adds the tabs that have a title but no rows, and keeps the result for later calls. The controls
 * outside the tabs and a list of chart key names come from two further functions that cache in the
 * same way. Nothing here creates a widget or reads a setting, so callers get only names, captions
 * and their order.
 */
#include "ui/setup/setupcatalog.h"


namespace {

// The factories differ only in the kind they stamp on the spec and in whether they take a caption.
// Their one-letter names keep the long tables below readable, and the unnamed namespace keeps such
// short names from clashing with other source files.
ControlSpec C(const QString &n, const QString &c) { return {ControlKind::Check, n, c}; }
// Text specs have an empty caption, so the words that explain a field must come from a
// neighbouring spec, in most rows the label beside it.
ControlSpec T(const QString &n) { return {ControlKind::Text, n, QString()}; }
ControlSpec L(const QString &n, const QString &c) { return {ControlKind::Label, n, c}; }
ControlSpec B(const QString &n, const QString &c) { return {ControlKind::Button, n, c}; }
ControlSpec O(const QString &n, const QString &c) { return {ControlKind::Option, n, c}; }
// Like text fields, combos carry no caption. The spec has no place for the list entries either, so
// this catalogue does not say what can be chosen.
ControlSpec K(const QString &n) { return {ControlKind::Combo, n, QString()}; }
// Short form of member(), which turns a base name and an index into one control name. The index
// belongs to the name, not to the position on screen, so rows may use the indexes in any order,
// and renumbering one changes which control the spec refers to.
QString m(const char *a, int i) { return member(a, i); }

// Builds the first tab, with the data sources at the top, then output units, bad readings, general
// options and debugging. Indexed label names are shared with other tabs: DSIntervalLabel 0, 1 and
// 4 are used here while 2 and 3 sit on the devices tab, so a free-looking index must be checked
// against the whole catalogue before it is used.
TabSpec interfaceTab()
{
    // The title is set here and the row list starts empty; the statements below append to it, so
    // their order is the order of the rows.
    TabSpec t{QStringLiteral("Interface / Main"), {}};
    // The type is spelled out in front of the braces because a bare braced list cannot be an
    // operand of the << operator. Each such list is appended as one row, even when it holds a
    // single label.
    t.rows << QList<ControlSpec>{L(m("Label16", 3), QStringLiteral("Data Collection Methods"))};
    // The row reads as a sentence, with captions and fields alternating, so moving one spec breaks
    // the wording. The interval here is in minutes, and the last checkbox picks the unit of
    // incoming temperatures only; the output unit has its own checkbox, MetricTemp, further down.
    t.rows << QList<ControlSpec>{C(QStringLiteral("UseTemp05"), QStringLiteral("Use Temp0x to Collect Data on Comm Port")),
                                 T(QStringLiteral("Temp05CommPort")),
                                 L(QStringLiteral("T05IntervalLabel"), QStringLiteral("at Update Interval")),
                                 T(QStringLiteral("T05SampleInterval")),
                                 L(m("T05MinutesLabel", 0), QStringLiteral("Minutes  and use")),
                                 C(QStringLiteral("MetricInTemp"), QStringLiteral("C for Temp Input (unchecked for F)"))};
    // Two different time units share this row: DSSampleInterval is captioned in seconds and
    // DS9097SwitchInterval in milliseconds. Code that handles these fields must not treat them
    // alike, nor like the minutes of the row above.
    t.rows << QList<ControlSpec>{C(QStringLiteral("UseDS9097"), QStringLiteral("Use DS9x9x to Collect Data on Comm Port")),
                                 T(QStringLiteral("DS9097CommPort")),
                                 L(m("DSIntervalLabel", 0), QStringLiteral("at Update Interval")),
                                 T(QStringLiteral("DSSampleInterval")),
                                 L(QStringLiteral("DSMinutesLabel"), QStringLiteral("Seconds and poll switches at")),
                                 T(QStringLiteral("DS9097SwitchInterval")),
                                 L(QStringLiteral("DS9097SwitchIntervalLabel"), QStringLiteral("millisecs")),
                                 C(QStringLiteral("AlarmingSwitches"), QStringLiteral("Poll only Alarming Switches"))};
    // Borrows index 1 of both DSIntervalLabel and T05MinutesLabel, although the row belongs to
    // neither of those sources. The base name of a label therefore says nothing reliable about the
    // row it stands in.
    t.rows << QList<ControlSpec>{C(QStringLiteral("aUseQuasar"), QStringLiteral("Quasar 3145 Temperature Logger on Port")),
                                 T(QStringLiteral("aQuasarPort")),
                                 L(m("DSIntervalLabel", 1), QStringLiteral("at Update Interval")),
                                 T(QStringLiteral("aQuasarSampleInterval")),
                                 L(m("T05MinutesLabel", 1), QStringLiteral("Minutes"))};
    // Makes one row per delimited input file by adding a suffix to every name. The first file has
    // no suffix and the others have 2 and 3, so the checkboxes are UseCSV, UseCSV2 and UseCSV3;
    // there is no name ending in 1. The format fields on the devices tab follow the same scheme,
    // so a fourth file would need a new row there as well.
    for (const QString &s : {QString(), QStringLiteral("2"), QStringLiteral("3")}) {
        t.rows << QList<ControlSpec>{C(QStringLiteral("UseCSV") + s, QStringLiteral("Use Delimited File with File Path")),
                                     T(QStringLiteral("CSVFilename") + s),
                                     L(QStringLiteral("CSVIntervalLabel") + s, QStringLiteral("Read at Interval")),
                                     T(QStringLiteral("CSVSampleInterval") + s),
                                     L(QStringLiteral("CSVMinutesLabel") + s, QStringLiteral("Minutes")),
                                     C(QStringLiteral("CSVNoDelete") + s, QStringLiteral("Do not delete after reading"))};
    }
    // The unit label is T05MinutesLabel with index 3, but its caption is Seconds. Go by the
    // caption and not by the name when working with aCK1610SampleInterval.
    t.rows << QList<ControlSpec>{C(QStringLiteral("aUseCK1610"), QStringLiteral("CK1610 Octal Relay and Quad Input on Port")),
                                 T(QStringLiteral("aCK1610Port")),
                                 L(m("DSIntervalLabel", 4), QStringLiteral("at input poll interval")),
                                 T(QStringLiteral("aCK1610SampleInterval")),
                                 L(m("T05MinutesLabel", 3), QStringLiteral("Seconds"))};
    t.rows << QList<ControlSpec>{C(QStringLiteral("UseDatabase"), QStringLiteral("Transfer Mapped Virtual Devices to Database at Interval")),
                                 T(QStringLiteral("DataCollectionInterval")),
                                 L(QStringLiteral("DataCollectionIntervalLabel"), QStringLiteral("Minutes"))};
    // Holds two separate numbers: the regular update interval in minutes, and a retry count whose
    // retries are one minute apart according to the last caption.
    t.rows << QList<ControlSpec>{C(QStringLiteral("UseForecast"), QStringLiteral("Collect Forecast data at Update Interval")),
                                 T(QStringLiteral("ForecastUpdateInterval")),
                                 L(QStringLiteral("ForecastMinutesLabel"), QStringLiteral("Minutes with ")),
                                 T(QStringLiteral("aForecastRetry")),
                                 L(QStringLiteral("aLabelRetry"), QStringLiteral("1-Minute Interval Retries"))};
    t.rows << QList<ControlSpec>{L(m("Label1", 0), QStringLiteral("Store and Display Sensor Data in English units except the following:"))};
    // Each box switches one quantity away from English units, as the heading row above announces,
    // so all four left clear means English units throughout. MetricWind is indexed because its
    // second member lives on the devices tab, where it has an unrelated meaning.
    t.rows << QList<ControlSpec>{C(QStringLiteral("MetricTemp"), QStringLiteral("C for Temp Output")),
                                 C(m("MetricWind", 0), QStringLiteral("KPH  for Wind Output")),
                                 C(QStringLiteral("MetricRain"), QStringLiteral("mm for Rain Output")),
                                 C(QStringLiteral("MetricBaro"), QStringLiteral("mmHg for Baro Output"))};
    // LimitHumidity is a pair of checkboxes with different meanings: index 0 caps humidity at
    // 100%, while index 1 accepts 35% as a valid reading. The percent signs are plain text, since
    // arg() is not applied to these captions.
    t.rows << QList<ControlSpec>{L(m("Label16", 0), QStringLiteral("Handle Bad Readings")),
                                 C(QStringLiteral("usePreviousOnBadReadings"), QStringLiteral("Use Previous on Bad Reading")),
                                 C(m("LimitHumidity", 0), QStringLiteral("Limit Humidity to 100%")),
                                 T(QStringLiteral("MinimumHumidity")),
                                 L(QStringLiteral("MinimumHumiditySuffix"), QStringLiteral("Minimum Reasonable Humidity")),
                                 C(m("LimitHumidity", 1), QStringLiteral("Consider 35% Humidity as Valid"))};
    // A mixed row of general options. The label for aIterationInterval is T05MinutesLabel with
    // index 2, yet its caption gives the rate in seconds.
    t.rows << QList<ControlSpec>{L(m("Label16", 1), QStringLiteral("Other")),
                                 C(QStringLiteral("EnableTriggers"), QStringLiteral("Enable Temperature Control Triggers and Actions")),
                                 T(QStringLiteral("aIterationInterval")),
                                 L(m("T05MinutesLabel", 2), QStringLiteral("Iteration Rate (Secs)")),
                                 C(QStringLiteral("NormalPriority"), QStringLiteral("Run at Normal Priority")),
                                 C(QStringLiteral("aIncludeInMenu"), QStringLiteral("Include in Host Menu")),
                                 T(QStringLiteral("decimalCharacter")),
                                 L(QStringLiteral("decimalCharacterLabel"), QStringLiteral("Character to replace decimal point (\".\")"))};
    // DebugLog 0 and 1 are two independent logs. The four specs at the end are buttons, which
    // stand for actions, so unlike the checkboxes beside them they hold no value to load or save.
    t.rows << QList<ControlSpec>{L(m("Label16", 2), QStringLiteral("Debug")),
                                 C(m("DebugLog", 0), QStringLiteral("General Debug Log")),
                                 C(m("DebugLog", 1), QStringLiteral("Special  Debug Log")),
                                 C(QStringLiteral("aShowRawData"), QStringLiteral("Raw Data on Startup")),
                                 B(QStringLiteral("RawData"), QStringLiteral("Show Raw Data")),
                                 B(QStringLiteral("ResetErrorCount"), QStringLiteral("Reset Error Counts")),
                                 B(QStringLiteral("cmdReset"), QStringLiteral("Reset Comm Port")),
                                 B(QStringLiteral("Poll9x9x"), QStringLiteral("Poll for 9x9x Ports"))};
    return t;
}

// Builds the tab for the Temp0x and Relay05 hardware: first the characteristics of the Temp05
// interface, then those of the relay unit. Most rows hold one setting, and text fields come before
// their labels here, the reverse of the devices and database tabs.
TabSpec temp0xTab()
{
    TabSpec t{QStringLiteral("Temp0x/Relay05"), {}};
    t.rows << QList<ControlSpec>{L(m("Label2", 0), QStringLiteral("Temp 05 Interface Characteristics"))};
    t.rows << QList<ControlSpec>{C(QStringLiteral("Temp05Version5"), QStringLiteral("Temp08 or Temp05 Version 5"))};
    t.rows << QList<ControlSpec>{C(QStringLiteral("VersionAfter416OrUsingV1"), QStringLiteral("Recent WS1 Version"))};
    t.rows << QList<ControlSpec>{C(QStringLiteral("DisableWindow"), QStringLiteral("Disable Echo Popup Window"))};
    t.rows << QList<ControlSpec>{C(QStringLiteral("UseRelay05"), QStringLiteral("Relay05 Connected"))};
    t.rows << QList<ControlSpec>{T(QStringLiteral("RelayCommandDelay")),
                                 L(QStringLiteral("RelayDelayLabel"), QStringLiteral("Command Delay (milliseconds)"))};
    t.rows << QList<ControlSpec>{T(QStringLiteral("WDTString")),
                                 L(QStringLiteral("WDTLabel"), QStringLiteral("Character(s) to send to Temp05 for Watchdog"))};
    t.rows << QList<ControlSpec>{T(QStringLiteral("Version_Id")), L(m("VersionIdLabel", 0), QStringLiteral("Version Id Device"))};
    // This label explains the field in the row that follows, not one beside it, so the two rows
    // have to stay next to each other.
    t.rows << QList<ControlSpec>{L(m("VersionIdLabel", 1), QStringLiteral("Temp05 / 08 / Quasar 3145 Version"))};
    t.rows << QList<ControlSpec>{T(QStringLiteral("Temp05Version"))};
    t.rows << QList<ControlSpec>{L(m("Label2", 7), QStringLiteral("Relay 05 Interface Characteristics"))};
    t.rows << QList<ControlSpec>{L(m("R05Label", 6), QStringLiteral("Put in Data base"))};
    // Adds one checkbox per relay. Names count from 0 and captions from 1, so index 0 reads "Send
    // Relay 1 Status Changes to Database tblRelay1" and index 7 ends in tblRelay8. A single arg()
    // call is enough because it replaces both occurrences of %1.
    for (int i = 0; i < 8; ++i) {
        t.rows << QList<ControlSpec>{C(m("Relay05ToDb", i), QStringLiteral("Send Relay %1 Status Changes to Database tblRelay%1").arg(i + 1))};
    }
    return t;
}

// Builds the tab for new-device defaults, calibration, trend sensitivity, wind and counters, and
// the layout of the delimited files. It takes seven of the sixteen Label17 indexes; the display
// and forecast tabs use the other nine, so the range 0 to 15 has no gap and no repeat.
TabSpec devicesTab()
{
    TabSpec t{QStringLiteral("Devices/Files"), {}};
    t.rows << QList<ControlSpec>{L(m("Label17", 4), QStringLiteral("Virtual Device Information to use when new sensors are detected"))};
    t.rows << QList<ControlSpec>{B(m("CreatePluginDevices", 0), QStringLiteral("Create Plugin House Code and Devices"))};
    t.rows << QList<ControlSpec>{L(QStringLiteral("Label53"), QStringLiteral("Default Device Location for New Sensors")),
                                 T(QStringLiteral("TemperatureDeviceLocation")),
                                 L(QStringLiteral("Label64"), QStringLiteral("Default House Code for New Sensors")),
                                 T(QStringLiteral("TemperatureHouse"))};
    // Barometer calibration is a pair under one base name: aBaroCal 0 is the slope and aBaroCal 1
    // the offset. Swapping the indexes would exchange the two values without any compile error.
    t.rows << QList<ControlSpec>{L(m("Label17", 15), QStringLiteral("Barometer Calibration")),
                                 L(m("DSIntervalLabel", 2), QStringLiteral("Slope")), T(m("aBaroCal", 0)),
                                 L(m("DSIntervalLabel", 3), QStringLiteral("Offset")), T(m("aBaroCal", 1))};
    // aThermostatRange holds minimum, maximum and delta at indexes 0, 1 and 2. Their labels are
    // HumidityTrendLabel 1 to 3, offset by one because index 0 labels the humidity sensitivity
    // further down.
    t.rows << QList<ControlSpec>{L(QStringLiteral("Frame1"), QStringLiteral("New Thermostat Device")),
                                 L(m("HumidityTrendLabel", 1), QStringLiteral("Min")), T(m("aThermostatRange", 0)),
                                 L(m("HumidityTrendLabel", 2), QStringLiteral("Max")), T(m("aThermostatRange", 1)),
                                 L(m("HumidityTrendLabel", 3), QStringLiteral("Delta")), T(m("aThermostatRange", 2)),
                                 B(m("CreatePluginDevices", 1), QStringLiteral("CreateThermostat Device"))};
    // The checkbox selects between two kinds of calibration: ticked means a bias, clear means an
    // average.
    t.rows << QList<ControlSpec>{L(m("Label17", 2), QStringLiteral("Humidity")),
                                 C(QStringLiteral("aHumidityCal"), QStringLiteral("Calibration is Bias rather than Average"))};
    t.rows << QList<ControlSpec>{L(m("Label17", 10), QStringLiteral("Sensitivity of Trend Arrows for Local Sensors")),
                                 L(QStringLiteral("FastWeightLabel"), QStringLiteral("Fast Weight")), T(QStringLiteral("FastWeight")),
                                 L(QStringLiteral("SlowWeightLabel"), QStringLiteral("Slow Weight")), T(QStringLiteral("SlowWeight"))};
    // The three sensitivities look alike but use different scales: pixels per hour for each inch
    // of rain, each percent of humidity and each unit of barometer reading. The suffix labels are
    // the only place where the unit is given, so keep each one directly after its field.
    t.rows << QList<ControlSpec>{L(QStringLiteral("RainTrendLabel"), QStringLiteral("Rain Rate")), T(QStringLiteral("RainSensitivity")),
                                 L(QStringLiteral("RainTrendSuffix"), QStringLiteral("pixels / in / hr")),
                                 L(m("HumidityTrendLabel", 0), QStringLiteral("Humidity")), T(QStringLiteral("HumiditySensitivity")),
                                 L(QStringLiteral("HumidityTrendSuffix"), QStringLiteral("pixels / % / hr")),
                                 L(QStringLiteral("BarometerTrendLabel"), QStringLiteral("Barometer")), T(QStringLiteral("BarometerSensitivity")),
                                 L(QStringLiteral("BarometerTrendSuffix"), QStringLiteral("pixels / hg / hr"))};
    // The checkbox named MetricWind with index 1 reverses the wind direction and has nothing to do
    // with units. Only index 0, on the first tab, chooses KPH.
    t.rows << QList<ControlSpec>{L(m("Label17", 11), QStringLiteral("Wind")),
                                 B(QStringLiteral("ResetHighWind"), QStringLiteral("Reset High Wind")),
                                 C(m("MetricWind", 1), QStringLiteral("Reverse Wind Direction")),
                                 L(QStringLiteral("Label51"), QStringLiteral("High Wind Device")), T(QStringLiteral("High_Wind"))};
    t.rows << QList<ControlSpec>{L(QStringLiteral("NorthDirectionLabel"), QStringLiteral("DS9x9x North Direction Index")),
                                 T(QStringLiteral("NorthDirection")),
                                 L(m("lWindOn", 0), QStringLiteral("Wind \"On\" Threshold")), T(QStringLiteral("aWindOn")),
                                 L(m("lWindOn", 1), QStringLiteral("Wind Speed Calibration")), T(QStringLiteral("aWindCalibration"))};
    // The second caption is a heading for two columns, with the gap between Count and Rate made
    // from spaces. The three rows below must therefore keep the count field first and the rate
    // field second.
    t.rows << QList<ControlSpec>{L(m("Label17", 12), QStringLiteral("Counters")),
                                 L(m("lWindOn", 5), QStringLiteral("Count          Rate"))};
    // All counter calibrations share aRainCal, with counts at 0 to 2 and rates three places
    // higher. Rain uses 0 and 3, water flow 1 and 4, and watts 2 and 5. The watt row is shown
    // first although it has the highest indexes, so the row order must not be used to work out an
    // index.
    t.rows << QList<ControlSpec>{L(m("lWindOn", 4), QStringLiteral("Watt Calibration")), T(m("aRainCal", 2)), T(m("aRainCal", 5))};
    t.rows << QList<ControlSpec>{L(m("lWindOn", 2), QStringLiteral("Rain Count Calibration")), T(m("aRainCal", 0)), T(m("aRainCal", 3))};
    t.rows << QList<ControlSpec>{L(m("lWindOn", 3), QStringLiteral("Water Flow Calibration")), T(m("aRainCal", 1)), T(m("aRainCal", 4))};
    // The compiler joins the two adjacent literals into one caption, so the space at the end of
    // the first piece is needed to keep DatabaseField and SensorType apart. The text documents the
    // order of the parts expected in the three format fields below.
    t.rows << QList<ControlSpec>{L(m("Label17", 5), QStringLiteral("Delimited Text File Format (Delimiter VirtualDevice DatabaseField "
                                                                   "SensorType EnableDisplay   e.g.  ;B1;Temp1;0;1;B2,Wind,1,1)"))};
    // These three format fields pair up with the file rows on the first tab by suffix: none, 2 and
    // 3. The caption says Input File 1 although the names carry no number.
    t.rows << QList<ControlSpec>{L(QStringLiteral("CSVLabel"), QStringLiteral("Input File 1")), T(QStringLiteral("CSVFormat"))};
    t.rows << QList<ControlSpec>{L(QStringLiteral("CSVLabel2"), QStringLiteral("Input File 2")), T(QStringLiteral("CSVFormat2"))};
    t.rows << QList<ControlSpec>{L(QStringLiteral("CSVLabel3"), QStringLiteral("Input File 3")), T(QStringLiteral("CSVFormat3"))};
    return t;
}

// Builds the tab for the sensor database, the forecast database, the SQL server choice and table
// maintenance. The fields called Database and DatabaseName are easy to confuse: the first is the
// sensor database and the second the forecast one.
TabSpec databaseTab()
{
    TabSpec t{QStringLiteral("Database"), {}};
    t.rows << QList<ControlSpec>{L(m("Label6", 0), QStringLiteral("Local Sensor Database Parameters"))};
    t.rows << QList<ControlSpec>{L(m("Label1", 1), QStringLiteral("Sensor Database")), T(QStringLiteral("Database"))};
    t.rows << QList<ControlSpec>{L(m("Label2", 1), QStringLiteral("Sensor Table")), T(QStringLiteral("TemperatureTable"))};
    t.rows << QList<ControlSpec>{L(m("Label3", 2), QStringLiteral("Date Field Name")), T(QStringLiteral("DateFieldName"))};
    t.rows << QList<ControlSpec>{L(m("Label5", 1), QStringLiteral("Default Field Prefix")), T(QStringLiteral("TemperatureFieldPrefix"))};
    t.rows << QList<ControlSpec>{L(m("Label16", 5), QStringLiteral("Forecast / Web Database Parameters"))};
    t.rows << QList<ControlSpec>{L(QStringLiteral("Label36"), QStringLiteral("Forecast Database")), T(QStringLiteral("DatabaseName"))};
    t.rows << QList<ControlSpec>{L(QStringLiteral("Label37"), QStringLiteral("ForecastTable")), T(QStringLiteral("ForecastTable"))};
    t.rows << QList<ControlSpec>{L(m("Label6", 1), QStringLiteral("Database Provider"))};
    t.rows << QList<ControlSpec>{C(QStringLiteral("UseSQL"), QStringLiteral("Use SQL with Server")), T(QStringLiteral("SQLSource"))};
    t.rows << QList<ControlSpec>{L(m("Label6", 2), QStringLiteral("Manage Sensor Table in Database"))};
    // This row and the next form one thinning rule out of three numbers: the age at which removal
    // starts, the age from which the last interval applies, and the minutes per record kept. The
    // label indexes follow no reading order (0, 1, then 4, 2, 3), so check the caption before
    // moving a label.
    t.rows << QList<ControlSpec>{L(m("ManageDBLabel", 0), QStringLiteral("Start selectively removing records more than ")),
                                 T(QStringLiteral("WeedFirstDays")), L(m("ManageDBLabel", 1), QStringLiteral("days old"))};
    t.rows << QList<ControlSpec>{L(m("ManageDBLabel", 4), QStringLiteral("For records over ")), T(QStringLiteral("WeedLastDays")),
                                 L(m("ManageDBLabel", 2), QStringLiteral("days old keep one record every")),
                                 T(QStringLiteral("WeedMaxInterval")), L(m("ManageDBLabel", 3), QStringLiteral("minutes"))};
    t.rows << QList<ControlSpec>{L(m("ManageDBLabel", 5), QStringLiteral("Note that 10, 30, and 60 minute intervals with same first "
                                                                         "and last record range provide quick thinning"))};
    // From here on the rows are buttons for maintenance work on the sensor database. The catalogue
    // gives only their names and captions; any confirmation or check has to happen where the
    // clicks are handled.
    t.rows << QList<ControlSpec>{B(QStringLiteral("SelectivelyRemoveRecords"), QStringLiteral("Selectively Remove Records from Sensor Database"))};
    t.rows << QList<ControlSpec>{B(QStringLiteral("CompactAndRepair"), QStringLiteral("Compact and Repair Sensor Database"))};
    t.rows << QList<ControlSpec>{B(QStringLiteral("DeleteAndRecreate"), QStringLiteral("Delete and Recreate Sensor Table"))};
    t.rows << QList<ControlSpec>{B(QStringLiteral("RestoreFromBackup"), QStringLiteral("Restore Sensor Database  from Backup"))};
    t.rows << QList<ControlSpec>{B(QStringLiteral("DeleteBackup"), QStringLiteral("Delete Sensor Database  Backup"))};
    return t;
}

// Builds the largest tab: page styling, virtual device format, content selection, chart
// parameters, client screens and user labels. Related values often share a base name, and the
// index alone tells a colour from a size or a left value from a right one.
TabSpec displayTab()
{
    TabSpec t{QStringLiteral("Display"), {}};
    t.rows << QList<ControlSpec>{L(m("Label17", 13), QStringLiteral("Characteristics of Web Page"))};
    t.rows << QList<ControlSpec>{L(m("Label17", 1), QStringLiteral("Style Sheet")), T(QStringLiteral("StyleSheet")),
                                 L(m("Label18", 1), QStringLiteral("Background")), T(QStringLiteral("bca"))};
    // TableFontColor is not only a colour: index 0 is the colour and index 1 the size. The
    // textColor fields below follow the same pattern for 0 and 1, then use 2 and 3 for the
    // forecast high and low colours.
    t.rows << QList<ControlSpec>{L(m("Label48", 5), QStringLiteral("Table Font Color")), T(m("TableFontColor", 0)),
                                 L(m("Label48", 1), QStringLiteral("Size")), T(m("TableFontColor", 1))};
    t.rows << QList<ControlSpec>{L(m("Label48", 0), QStringLiteral("Text Font Color")), T(m("textColor", 0)),
                                 L(m("Label48", 2), QStringLiteral("Size")), T(m("textColor", 1))};
    t.rows << QList<ControlSpec>{L(m("Label48", 3), QStringLiteral("Forecast High Color")), T(m("textColor", 2)),
                                 L(m("Label48", 4), QStringLiteral("Low")), T(m("textColor", 3))};
    // The only option buttons in the catalogue, offering three alternatives for the page header.
    // Their indexes 0 to 2 follow the order shown. The group title is an ordinary label spec even
    // though it is named Frame2.
    t.rows << QList<ControlSpec>{L(QStringLiteral("Frame2"), QStringLiteral("Page Header")),
                                 O(m("CompatibilityMode", 0), QStringLiteral("Internally Generated")),
                                 O(m("CompatibilityMode", 1), QStringLiteral("Includes Generated")),
                                 O(m("CompatibilityMode", 2), QStringLiteral("HS2 Generated"))};
    t.rows << QList<ControlSpec>{L(m("Label15", 0), QStringLiteral("Virtual Device Format")),
                                 C(QStringLiteral("UseHTML"), QStringLiteral("HTML with Icons")),
                                 C(QStringLiteral("OnlyTemperatureIcon"), QStringLiteral("Only Temperature Icon"))};
    t.rows << QList<ControlSpec>{T(QStringLiteral("GUIColor")), L(QStringLiteral("Label7"), QStringLiteral("Text Color")),
                                 T(QStringLiteral("iconPixels")), L(QStringLiteral("iconPixelsLabel"), QStringLiteral("Number of Pixels for Icon")),
                                 T(QStringLiteral("SignificantDigits")),
                                 L(QStringLiteral("Label4"), QStringLiteral("Significant Digits for Temperature Displays"))};
    t.rows << QList<ControlSpec>{L(QStringLiteral("Label50"), QStringLiteral("Content Selection")),
                                 C(QStringLiteral("ShowOnlyDeviceName"), QStringLiteral("Always Show Only Device Name")),
                                 C(QStringLiteral("excludeHeaderAndFooter"), QStringLiteral("Exclude Header and Footer")),
                                 C(QStringLiteral("showTemperatureDataPoints"), QStringLiteral("Show data points for temperature lines"))};
    t.rows << QList<ControlSpec>{C(QStringLiteral("aConnectDots"), QStringLiteral("Always connect dots on line charts")),
                                 C(QStringLiteral("forceHumidityScale"), QStringLiteral("Force Humidity Scale to 100%")),
                                 C(QStringLiteral("RetainSettingByClient"), QStringLiteral("Retain Settings per Client"))};
    t.rows << QList<ControlSpec>{C(QStringLiteral("alwaysShowGraph"), QStringLiteral("Always Draw Line Chart on First Access")),
                                 C(QStringLiteral("AllowLocalHostForTouchscreen"), QStringLiteral("Localhost for Touchscreen")),
                                 C(QStringLiteral("aExcludeLinks"), QStringLiteral("Exclude Header Links"))};
    t.rows << QList<ControlSpec>{L(QStringLiteral("Label27"), QStringLiteral("Display Mode Defaults")),
                                 L(QStringLiteral("Label23"), QStringLiteral("Device Display Order")), T(QStringLiteral("DisplayOrder")),
                                 L(QStringLiteral("Label22"), QStringLiteral("Refresh Images after every")),
                                 T(QStringLiteral("RefreshImageRate")), L(QStringLiteral("Label24"), QStringLiteral("database updates"))};
    t.rows << QList<ControlSpec>{L(QStringLiteral("Label28"), QStringLiteral("Color Intensity Chart Parameters")),
                                 L(QStringLiteral("Label21"), QStringLiteral("Graph Color Base")), T(QStringLiteral("GraphColorBase")),
                                 L(QStringLiteral("Label20"), QStringLiteral("Max Vertical Pixels")), T(QStringLiteral("MaxVerticalPixels")),
                                 C(QStringLiteral("aReverseLegend"), QStringLiteral("Black X-Axis Scale"))};
    t.rows << QList<ControlSpec>{L(m("Label15", 1), QStringLiteral("Line Chart Parameters"))};
    // The next four rows form a grid with three columns. aSymbolSize runs down the middle as 0 and
    // 1 for the left and right symbol size, then 2 and 3 for the left and right delta.
    // LegendHeight, in the right column, holds the vertical start of the inner chart at 0 and the
    // horizontal start at 1.
    t.rows << QList<ControlSpec>{L(m("Label38", 0), QStringLiteral("Width of Temperature Lines")), T(m("LineWidth", 0)),
                                 L(m("Label17", 6), QStringLiteral("Symbol Size L")), T(m("aSymbolSize", 0)),
                                 L(m("Label38", 4), QStringLiteral("Inner Chart Vertical Start")), T(m("LegendHeight", 0))};
    t.rows << QList<ControlSpec>{L(m("Label38", 1), QStringLiteral("Width of Other Lines")), T(m("LineWidth", 1)),
                                 L(m("Label17", 7), QStringLiteral("Symbol Size R")), T(m("aSymbolSize", 1)),
                                 L(m("Label38", 5), QStringLiteral("Inner Chart Horizontal Start")), T(m("LegendHeight", 1))};
    t.rows << QList<ControlSpec>{L(QStringLiteral("Label29"), QStringLiteral("Verical Spacing for Discretes")), T(QStringLiteral("DiscreteSpacing")),
                                 L(m("Label17", 8), QStringLiteral("Symbol Delta L")), T(m("aSymbolSize", 2)),
                                 L(m("Label38", 2), QStringLiteral("Border RGB Color")), T(m("LineChartBackground", 0))};
    // The first label continues the caption above it: the discrete spacing is a percentage. It has
    // no field of its own, which is why two labels follow each other here.
    t.rows << QList<ControlSpec>{L(QStringLiteral("Label39"), QStringLiteral("(percent)")),
                                 L(m("Label17", 9), QStringLiteral("Symbol Delta R")), T(m("aSymbolSize", 3)),
                                 L(m("Label38", 3), QStringLiteral("Center RGB Color")), T(m("LineChartBackground", 1))};
    t.rows << QList<ControlSpec>{L(m("Label16", 4), QStringLiteral("Cllient Screen Size")), L(QStringLiteral("Label35"), QStringLiteral("IP")),
                                 L(QStringLiteral("Label46"), QStringLiteral("Chart Width"))};
    // Adds one row per client profile: a text field for the address and a combo for the screen,
    // tied together by the same index. The row count follows kClientProfiles, so changing that
    // constant changes the names offered here too.
    for (int i = 0; i < kClientProfiles; ++i)
        t.rows << QList<ControlSpec>{T(m("ClientIP", i)), K(m("ClientScreen", i))};
    t.rows << QList<ControlSpec>{L(QStringLiteral("Label33"), QStringLiteral("User Defined Chart Labels"))};
    for (int i = 0; i < 4; ++i)
        t.rows << QList<ControlSpec>{T(m("UserDefinedLabel", i))};
    return t;
}

// Captions for the chart checkboxes, looked up by forecast item number. Items 0 to 6 are current
// readings, 7 to 11 are the forecast days, and 12 to 16 have no text because they share a row with
// a captioned day. The position is the item number, so inserting a caption in the middle would
// shift all later ones. If kForecastItems grew without a new entry here, the extra slots would be
// null pointers.
const char *const kItemCaptions[kForecastItems] = {
    "Wind Speed", "Humidity", "Barometric Pres", "UV Index", "Visibility", "Real Feel", "Current Temp",
    "Forecast 1 Day", "Forecast 2 Day", "Forecast 3 Day", "Forecast 4 Day", "Forecast 5 Day",
    "", "", "", "", ""};

// Returns the three controls of one forecast item: a checkbox without text, the virtual device
// code and the captioned chart checkbox, all with the same index. The argument is used to index
// kItemCaptions without a check, so it must lie from 0 to kForecastItems - 1.
QList<ControlSpec> itemControls(int i)
{
    return {C(m("ForecastVirtualDevice", i), QString()), T(m("ForecastVirtualDeviceCode", i)),
            C(m("ForecastChart", i), QString::fromLatin1(kItemCaptions[i]))};
}

// Builds the forecast tab: location, page preferences, the local sensors shown with the forecast,
// the forecast source, and finally one block of item rows. Those last rows depend on the numbering
// used in kItemCaptions.
TabSpec forecastTab()
{
    TabSpec t{QStringLiteral("Forecast"), {}};
    t.rows << QList<ControlSpec>{L(m("Label17", 0), QStringLiteral("Forecast Location Information"))};
    t.rows << QList<ControlSpec>{T(QStringLiteral("myACCID")), L(QStringLiteral("myACCIDLabel"), QStringLiteral("NWS Site ID")),
                                 T(QStringLiteral("City")), L(QStringLiteral("CityLabel"), QStringLiteral("City"))};
    t.rows << QList<ControlSpec>{T(QStringLiteral("RadarURL")), L(QStringLiteral("RadarURLLabel"), QStringLiteral("Radar URL"))};
    t.rows << QList<ControlSpec>{T(QStringLiteral("BigRadarURL")), L(QStringLiteral("BigRadarURLLabel"), QStringLiteral("Alt Radar URL"))};
    t.rows << QList<ControlSpec>{L(m("Label17", 14), QStringLiteral("Forecast.asp  Display Preferences")),
                                 C(QStringLiteral("ShowOnlyWebData"), QStringLiteral("Do not Display Local Wind, Rain, and Baro")),
                                 C(QStringLiteral("MetricForecast"), QStringLiteral("Show Temperature in Centigrade")),
                                 C(QStringLiteral("excludeCredits"), QStringLiteral("Exclude Footer Credits"))};
    t.rows << QList<ControlSpec>{B(QStringLiteral("GetForecast"), QStringLiteral("Get Forecast Now"))};
    t.rows << QList<ControlSpec>{L(QStringLiteral("Label45"), QStringLiteral("Sensor Virtual Devices for Forecast Display and Controls"))};
    t.rows << QList<ControlSpec>{L(m("LocalTemperatureDeviceLabel", 0), QStringLiteral("Temperature")), T(QStringLiteral("LocalTemperatureDevice")),
                                 L(m("LocalTemperatureDeviceLabel", 1), QStringLiteral("Days Rain")), T(QStringLiteral("LocalRainDevice"))};
    t.rows << QList<ControlSpec>{L(QStringLiteral("LocalHumidityDeviceLabel"), QStringLiteral("Humidity Out")), T(QStringLiteral("LocalHumidityDevice")),
                                 L(m("LocalTemperatureDeviceLabel", 2), QStringLiteral("Wind Speed")), T(QStringLiteral("LocalWindDevice"))};
    t.rows << QList<ControlSpec>{L(QStringLiteral("LocalHumidityDevice2Label"), QStringLiteral("Humidity In")), T(QStringLiteral("LocalHumidityDevice2")),
                                 L(m("LocalTemperatureDeviceLabel", 3), QStringLiteral("Barometer")), T(QStringLiteral("LocalBarometerDevice"))};
    // The two sources are checkboxes rather than option buttons, so the control kind itself does
    // not stop both from being ticked.
    t.rows << QList<ControlSpec>{L(m("Label31", 2), QStringLiteral("Forecast Source")),
                                 C(m("aUseWeatherXML", 0), QStringLiteral("Get From WeatherXML File")),
                                 C(m("aUseWeatherXML", 1), QStringLiteral("Get From NWS (NOAA) Site"))};
    t.rows << QList<ControlSpec>{L(m("Label31", 1), QStringLiteral("Nimbrix")), C(QStringLiteral("useNimbrix"), QStringLiteral("Use Nimbrix")),
                                 C(QStringLiteral("AverageSites"), QStringLiteral("Average Readings from Multiple Sites"))};
    // Three column headings for the item rows that follow. They match the order in which
    // itemControls() returns its specs: store checkbox, device code, chart checkbox.
    t.rows << QList<ControlSpec>{L(m("Label17", 3), QStringLiteral("Use Forecast Data")),
                                 L(QStringLiteral("ForecastUseLabel1"), QStringLiteral("Store in Virtual Devce Min     Max")),
                                 L(QStringLiteral("ForecastUseLabel2"), QStringLiteral("Virtual Device Min   Max")),
                                 L(QStringLiteral("ForecastUseLabel3"), QStringLiteral("Show in  ASP    Min  Max"))};
    // The seven current readings get a row each, with three controls per row.
    for (int i = 0; i < 7; ++i)
        t.rows << itemControls(i);
    // Puts two items side by side for each forecast day, joined into one row of six controls. Day
    // 0 combines items 12 and 7, and day 4 combines 16 and 11, so together with the loop above
    // every item from 0 to 16 appears exactly once. The item from 12 up comes first and has no
    // caption; the day text stands at the right end of the row.
    for (int day = 0; day < 5; ++day)
        t.rows << (itemControls(12 + day) + itemControls(7 + day));
    return t;
}

} // namespace

// Returns the complete tab list in display order. Callers share one constant list by reference,
// which stays valid until the program shuts down, so there is no need to copy it.
const QList<TabSpec> &SetupTabs()
{
    // The lambda runs on the first call only, and C++ guarantees that this initialisation happens
    // once even with several threads. Building inside a lambda lets the list be filled by loops
    // and still be const afterwards.
    static const QList<TabSpec> tabs = [] {
        // Position matters: the six populated tabs take 0 to 5, User/Misc is 6, Analog (1) to (4)
        // are 7 to 10, and Discrete (1) to (3) are 11 to 13. A tab inserted earlier would move all
        // that follow. From User/Misc onwards the row lists are empty, so code that walks the tabs
        // must accept a tab without rows.
        QList<TabSpec> t{interfaceTab(), temp0xTab(), devicesTab(), databaseTab(), displayTab(), forecastTab(),
                         TabSpec{QStringLiteral("User/Misc"), {}}};
        for (int i = 1; i <= 4; ++i)
            t << TabSpec{QStringLiteral("Analog (%1)").arg(i), {}};
        for (int i = 1; i <= 3; ++i)
            t << TabSpec{QStringLiteral("Discrete (%1)").arg(i), {}};
        return t;
    }();
    return tabs;
}

// Returns the controls that belong to the window itself and not to a tab. They are kept apart so
// that a walk over SetupTabs() does not meet them; code that needs every control has to go through
// both lists.
const QList<ControlSpec> &SetupFrameControls()
{
    // OKButton carries the caption Update, so look it up by name and not by its text. The two
    // labels start with empty captions.
    static const QList<ControlSpec> controls{B(QStringLiteral("OKButton"), QStringLiteral("Update")),
                                             B(QStringLiteral("CancelButton"), QStringLiteral("Cancel")),
                                             L(QStringLiteral("HouseCode"), QString()),
                                             L(QStringLiteral("lblver"), QString())};
    return controls;
}

// Returns eight key names for client chart settings, as bare strings rather than control specs.
// The order is not uniform: the overall pair has height before width, while the last pair has
// width before height, so code that uses positions must not assume one pattern.
const QStringList &ChartListKeys()
{
    static const QStringList keys{QStringLiteral("ClientChartLegendSize"),   QStringLiteral("ClientChartUpdateTimeSize"),
                                  QStringLiteral("ClientChartAxisTitleSize"), QStringLiteral("ClientChartAxisSize"),
                                  QStringLiteral("ClientChartOverallHeight"), QStringLiteral("ClientChartOverallWidth"),
                                  QStringLiteral("ClientChartWidth"),         QStringLiteral("ClientChartHeight")};
    return keys;
}
