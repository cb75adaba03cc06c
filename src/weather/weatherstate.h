#pragma once
// Weather and external data state.

struct WeatherState
{
};
