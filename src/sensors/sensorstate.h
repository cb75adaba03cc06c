#pragma once
// The sensor model and 1-Wire bus state.

struct SensorState
{
};
