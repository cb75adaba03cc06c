#pragma once
// Fixed tables of the forecast data: the columns of the forecast table, the
// forecast items that can be kept in host devices, and the value types of
// the other weather plug-in's station devices. Built once, never changed.

#include <QtGlobal>
#include <array>

namespace forecast {

// Columns of the forecast table after ID, in table order.
inline constexpr std::array<const char *, 12> NimbrixVariables{
    "Time", "V_Temp", "v_CIcon", "vWindS", "vWindD", "vBarometer",
    "vHumidity", "v_Real", "vUV", "vVisibility", "v_LastUp", "v_Forecast"};

// SensorType of each value the other weather plug-in keeps per station, in
// unit order (unit j + 1 holds entry j).
inline constexpr std::array<qint16, 15> NimbrixElementType{0, 1, 2, 3, 4, 5, 8, 6, 0, 0, 28, 27, 0, 26, 28};

inline constexpr int ForecastItems = 17;

// Label, SensorType and column of each forecast item.
inline constexpr std::array<const char *, ForecastItems> ForecastVDLabel{
    "Wind Speed", "Humidity", "Barometric Pressure", "UV Index", "Visibility", "Real Feel",
    "Current Temperature", "1 Day Max", "2 Day Max", "3 Day Max", "4 Day Max", "5 Day Max",
    "1 Day Min", "2 Day Min", "3 Day Min", "4 Day Min", "5 Day Min"};
inline constexpr std::array<qint16, ForecastItems> ForecastVDType{2, 6, 8, 13, 14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
inline constexpr std::array<const char *, ForecastItems> ForecastVDColumn{
    "vWindS", "vHumidity", "vBarometer", "vUV", "vVisibility", "v_Real", "V_Temp",
    "v_Forecast", "v_Forecast", "v_Forecast", "v_Forecast", "v_Forecast",
    "v_Forecast", "v_Forecast", "v_Forecast", "v_Forecast", "v_Forecast"};

// The first seven items are the value columns that the expansion turns
// into whole numbers (the reading times 100).
inline constexpr int ValueColumns = 7;

// The daily comparison table of the sensor database; R1..R14 after the date.
// Its columns are named by this fixed prefix, not by the sensor table's
// TemperatureFieldPrefix: the table is made once and filled for years, so a
// changed prefix must not cut the chart off from it. The builder, the
// statistics pass and the chart all read these names.
inline constexpr char ComparisonTable[] = "tblTemperatureForecast";
inline constexpr char ComparisonColumnPrefix[] = "R";
inline constexpr int ComparisonColumns = 14;

} // namespace forecast
