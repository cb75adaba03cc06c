#pragma once
// Trigger and device control state.

struct ControlState
{
};
