#pragma once
// Constant tables shared by the sensor layer, the weather sources, the
// triggers and the pages. Indexes count from 0. (The sensor type table and
// the wind-vane table live with the sensor layer.)

#include <array>

namespace tables {

// Wind-direction names in the order of their bearings; the 17th closes the
// circle, so bearing / 22.5 rounded indexes the table directly.
inline constexpr std::array<const char *, 17> CompassName{
    "N", "NNE", "NE", "ENE", "E", "ESE", "SE", "SSE", "S", "SSW", "SW", "WSW", "W", "WNW", "NW", "NNW", "N"};

// Variable names of the other weather plug-in, in the column order of the
// forecast table.
inline constexpr std::array<const char *, 12> NimbrixVariables{
    "Time", "V_Temp", "v_CIcon", "vWindS", "vWindD", "vBarometer", "vHumidity", "v_Real", "vUV", "vVisibility",
    "v_LastUp", "v_Forecast"};

// The 17 forecast items: label, source variable and sensor type.
inline constexpr std::array<const char *, 17> ForecastVDLabel{
    "Wind Speed", "Humidity", "Barometric Pressure", "UV Index", "Visibility", "Real Feel",
    "Current Temperature", "1 Day Max", "2 Day Max", "3 Day Max", "4 Day Max", "5 Day Max",
    "1 Day Min", "2 Day Min", "3 Day Min", "4 Day Min", "5 Day Min"};
inline constexpr std::array<const char *, 17> ForecastVDColumn{
    "vWindS", "vHumidity", "vBarometer", "vUV", "vVisibility", "v_Real", "V_Temp",
    "v_Forecast", "v_Forecast", "v_Forecast", "v_Forecast", "v_Forecast",
    "v_Forecast", "v_Forecast", "v_Forecast", "v_Forecast", "v_Forecast"};
inline constexpr std::array<int, 17> ForecastVDType{2, 6, 8, 13, 14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Graph styles of the main and groups pages.
inline constexpr std::array<const char *, 6> GraphStyleNames{"Table", "Color", "Line", "LinSel", "LinTab", "All"};

// Sensor type of each of the other weather plug-in's 15 values per station;
// entries of type 28 (Text) are skipped by every user.
inline constexpr std::array<int, 15> NimbrixElementType{0, 1, 2, 3, 4, 5, 8, 6, 0, 0, 28, 27, 0, 26, 28};

// Bit n of a byte.
inline constexpr std::array<int, 8> BitMask{1, 2, 4, 8, 16, 32, 64, 128};

// The degree sign of reading texts (Latin-1 code 176).
inline constexpr char16_t DegreeSign = 0xB0;

// Condition texts of an action row.
inline constexpr std::array<const char *, 13> LimitCondition{
    "Below Lower Limit (LL)", "Above Lower Limit (LL)", "Below Upper Limit (UL)", "Above Upper Limit (UL)",
    "Within 1% of Lower Limit (LL)", "Within 5% of Lower Limit (LL)", "Within 10% of Lower Limit (LL)",
    "Within 20% of Lower Limit (LL)", "Within 30% of Lower Limit (LL)", "Within 40% of Lower Limit (LL)",
    "Within 50% of Lower Limit (LL)", "Off", "On"};

// Continuation texts of an action row.
inline constexpr std::array<const char *, 5> ContinueOption{
    "", "Only when Event is Triggered", "For One On/Off or Off/On Cycle",
    "Until Device is Manually Turned On or Off", "Forever"};

// Names of the error status devices, units 60 to 63 of the first house code.
inline constexpr int FirstStatusUnit = 60;
inline constexpr std::array<const char *, 4> StatusDeviceName{
    "Composite Error Rate", "DS9097 Error Count", "TEMP05 Error Count", "Sensor Error Count"};

} // namespace tables
