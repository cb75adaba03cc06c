#pragma once
// Serial board state.

struct SerialState
{
};
